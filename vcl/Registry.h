#pragma once

#include "vcl/SystemHandles.h"

#include <windows.h>

#include <cstdint>
#include <string>

// The registry accessor: holds at most one open key under a root key and reads
// and writes its values. Every key is opened or created with KEY_ALL_ACCESS.
// A key path that begins with "\" is taken from the root, the backslash
// dropped; any other path is taken from the open key if there is one, else
// from the root. Errors are raised as Exception with the value's name or the
// key's path as the caller passed it. The open key is closed when the
// accessor ends.
class TRegistry {
public:
    // Starts with the root HKEY_CURRENT_USER and no open key.
    TRegistry() = default;
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // The root key that absolute paths, and relative ones while no key is
    // open, are taken from.
    HKEY RootKey() const { return FRootKey; }
    // Sets the root key; a different root closes the open key.
    void SetRootKey(HKEY Value);

    // The open key's handle, or null when no key is open.
    HKEY CurrentKey() const { return FCurrentKey.Get(); }

    // Opens Key (creating it and any missing parents as non-volatile keys with
    // default security when CanCreate) and makes it the open key, closing the
    // one open before. Returns false when the key cannot be opened (or
    // created) with full access; the open key stays as it was then.
    [[nodiscard]] bool OpenKey(const char* Key, bool CanCreate);
    // Creates Key and any missing parents, and closes it again: the open key
    // does not change. Raises "Failed to create key <Key>" on failure.
    void CreateKey(const char* Key);
    // Closes the open key, if any, without flushing it.
    void CloseKey();

    // True when the open key holds a value Name of any type and length; false
    // when it does not, or when no key is open.
    [[nodiscard]] bool ValueExists(const char* Name) const;
    // A REG_SZ or REG_EXPAND_SZ value as stored (no expansion), cut at its
    // first NUL byte; empty when the value is missing, holds no data, or no
    // key is open. Raises "Failed to get data for '<Name>'" when the read
    // fails and "Invalid data type for '<Name>'" for a value of another type
    // that holds data.
    std::string ReadString(const char* Name) const;
    // A REG_DWORD value (one shorter than 4 bytes is zero-extended). Raises
    // "Failed to get data for '<Name>'" when the value is missing, holds more
    // than 4 bytes or no key is open, and "Invalid data type for '<Name>'"
    // for a value of another type of at most 4 bytes.
    std::int32_t ReadInteger(const char* Name) const;
    // Creates or replaces Name as REG_SZ, its terminating NUL stored too.
    // Raises "Failed to set data for '<Name>'" on failure or with no open key.
    void WriteString(const char* Name, const std::string& Value);
    // Creates or replaces Name as a REG_DWORD of 4 bytes. Raises
    // "Failed to set data for '<Name>'" on failure or with no open key.
    void WriteInteger(const char* Name, std::int32_t Value);
    // Deletes the value Name from the open key; false when that fails or no
    // key is open. Never raises.
    [[nodiscard]] bool DeleteValue(const char* Name) noexcept;
    // Deletes Key, which must have no subkeys, with its values; false when
    // that fails. A key path is taken as OpenKey takes it. Never raises.
    [[nodiscard]] bool DeleteKey(const char* Key) noexcept;

private:
    // The key that Key is taken from, and Key without a leading "\".
    HKEY BaseKey(const char* Key) const;
    static const char* SubPath(const char* Key);

    HKEY FRootKey = HKEY_CURRENT_USER;
    TKeyHandle FCurrentKey;
};
