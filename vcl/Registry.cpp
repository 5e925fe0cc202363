#include "vcl/Registry.h"

#include "vcl/Exception.h"

#include <cstring>

namespace {

// Raises Exception with Text, then Name (a value's or a key's), then End:
// one place that builds the messages, rather than one at every raise.
[[noreturn]] void Raise(const char* Text, const char* Name, const char* End)
{
    throw Exception(std::string(Text) + Name + End);
}

} // namespace

void TRegistry::SetRootKey(HKEY Value)
{
    if (Value == FRootKey) return;
    CloseKey();
    FRootKey = Value;
}

HKEY TRegistry::BaseKey(const char* Key) const
{
    const bool fromRoot = Key[0] == '\\';
    return fromRoot || !FCurrentKey ? FRootKey : FCurrentKey.Get();
}

const char* TRegistry::SubPath(const char* Key)
{
    return Key[0] == '\\' ? Key + 1 : Key;
}

bool TRegistry::OpenKey(const char* Key, bool CanCreate)
{
    HKEY opened = nullptr;
    LONG status;
    if (CanCreate) {
        DWORD disposition = 0;
        status = RegCreateKeyExA(BaseKey(Key), SubPath(Key), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                 nullptr, &opened, &disposition);
    } else {
        status = RegOpenKeyExA(BaseKey(Key), SubPath(Key), 0, KEY_ALL_ACCESS, &opened);
    }
    if (status != ERROR_SUCCESS) return false;
    FCurrentKey.Reset(opened);
    return true;
}

void TRegistry::CreateKey(const char* Key)
{
    HKEY created = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(BaseKey(Key), SubPath(Key), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &created, &disposition) != ERROR_SUCCESS)
        Raise("Failed to create key ", Key, "");
    // Closed again on return: the open key does not change.
    const TKeyHandle createdKey(created);
}

void TRegistry::CloseKey()
{
    FCurrentKey.Reset();
}

bool TRegistry::ValueExists(const char* Name) const
{
    if (!FCurrentKey) return false;
    return RegQueryValueExA(FCurrentKey.Get(), Name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string TRegistry::ReadString(const char* Name) const
{
    if (!FCurrentKey) return std::string();
    DWORD size = 0;
    if (RegQueryValueExA(FCurrentKey.Get(), Name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return std::string();
    std::string data(size, '\0');
    DWORD type = REG_NONE;
    if (RegQueryValueExA(FCurrentKey.Get(), Name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) !=
        ERROR_SUCCESS)
        Raise("Failed to get data for '", Name, "'");
    if (type != REG_SZ && type != REG_EXPAND_SZ) Raise("Invalid data type for '", Name, "'");
    data.resize(size);
    const std::string::size_type nul = data.find('\0');
    if (nul != std::string::npos) data.resize(nul);
    return data;
}

std::int32_t TRegistry::ReadInteger(const char* Name) const
{
    BYTE data[4] = {0, 0, 0, 0};
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    if (!FCurrentKey || RegQueryValueExA(FCurrentKey.Get(), Name, nullptr, &type, data, &size) != ERROR_SUCCESS)
        Raise("Failed to get data for '", Name, "'");
    if (type != REG_DWORD) Raise("Invalid data type for '", Name, "'");
    std::int32_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

void TRegistry::WriteString(const char* Name, const std::string& Value)
{
    if (!FCurrentKey ||
        RegSetValueExA(FCurrentKey.Get(), Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                       static_cast<DWORD>(Value.size() + 1)) != ERROR_SUCCESS)
        Raise("Failed to set data for '", Name, "'");
}

void TRegistry::WriteInteger(const char* Name, std::int32_t Value)
{
    if (!FCurrentKey ||
        RegSetValueExA(FCurrentKey.Get(), Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), sizeof Value) !=
            ERROR_SUCCESS)
        Raise("Failed to set data for '", Name, "'");
}

bool TRegistry::DeleteValue(const char* Name) noexcept
{
    return FCurrentKey && RegDeleteValueA(FCurrentKey.Get(), Name) == ERROR_SUCCESS;
}

bool TRegistry::DeleteKey(const char* Key) noexcept
{
    return RegDeleteKeyA(BaseKey(Key), SubPath(Key)) == ERROR_SUCCESS;
}
