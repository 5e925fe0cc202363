#pragma once

#include "vcl/SystemHandles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <optional>
#include <string>

// The values of keys under HKEY_LOCAL_MACHINE as the registry stores them,
// read and written outside the code under test.

// A value as stored: its type and its bytes.
struct TStored {
    DWORD Type;
    std::string Bytes;
    bool operator==(const TStored& Other) const { return Type == Other.Type && Bytes == Other.Bytes; }
};
// The values of a key by name.
using TStoredValues = std::map<std::string, TStored>;

// A REG_SZ of Value with its terminating null.
inline TStored Text(const std::string& Value)
{
    return {REG_SZ, Value + '\0'};
}

// A REG_DWORD of Value.
inline TStored Number(DWORD Value)
{
    return {REG_DWORD, std::string(reinterpret_cast<const char*>(&Value), sizeof Value)};
}

// Whether Key exists.
inline bool KeyExists(const std::string& Key)
{
    TKeyHandle key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, Key.c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

// The value Name of Key, its bytes exactly as stored (an expandable text
// unexpanded, a text without a null as it is); none when the key or the value
// is missing.
inline std::optional<TStored> ReadStored(const std::string& Key, const std::string& Name)
{
    TKeyHandle key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Key.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
        key.Release();
        return std::nullopt;
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key.Get(), Name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::string bytes(size, '\0');
    if (RegQueryValueExA(key.Get(), Name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    bytes.resize(size);
    return TStored{type, bytes};
}

// Every value of Key; none when the key is missing.
inline std::optional<TStoredValues> ReadKey(const std::string& Key)
{
    TKeyHandle key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Key.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
        key.Release();
        return std::nullopt;
    }
    TStoredValues values;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameSize = sizeof name;
        char bytes[1024];
        DWORD size = sizeof bytes;
        DWORD type = 0;
        if (RegEnumValueA(key.Get(), index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(bytes), &size) !=
            ERROR_SUCCESS)
            break;
        values[name] = TStored{type, std::string(bytes, size)};
    }
    return values;
}

// Sets the value Name of Key (made when missing) to Value, or removes the
// value when Value is none; a failed write fails the test.
inline void Store(const std::string& Key, const std::string& Name, const std::optional<TStored>& Value)
{
    if (!Value) {
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, Key.c_str(), Name.c_str());
        return;
    }
    ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, Key.c_str(), Name.c_str(), Value->Type, Value->Bytes.data(),
                              static_cast<DWORD>(Value->Bytes.size())),
              ERROR_SUCCESS)
        << Key << "\\" << Name;
}

// Removes Key with everything below it; a key that is missing stays so.
inline void RemoveKey(const std::string& Key)
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, Key.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, Key.c_str());
}

// Makes Key hold Values and nothing else; a failed write fails the test.
inline void WriteKey(const std::string& Key, const TStoredValues& Values)
{
    RemoveKey(Key);
    for (const auto& [name, value] : Values) Store(Key, name, value);
}

// The REG_DWORD Name of Key; none when it is missing or of another type.
inline std::optional<DWORD> ReadDword(const std::string& Key, const std::string& Name)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, Key.c_str(), Name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// The text Name of Key as the system reads it (an expandable one expanded);
// none when it is missing, of another type or longer than 1 KiB.
inline std::optional<std::string> ReadText(const std::string& Key, const std::string& Name)
{
    char value[1024] = "";
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, Key.c_str(), Name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::string(value);
}
