#include "vcl/Registry.h"

#include "vcl/Exception.h"

#include <cstring>

void TRegistry::SetRootKey(HKEY Value)
{
    if (Value == FRootKey) return;
    CloseKey();
    FRootKey = Value;
}

HKEY TRegistry::BaseKey(const std::string& Key) const
{
    const bool fromRoot = !Key.empty() && Key[0] == '\\';
    return fromRoot || !FCurrentKey ? FRootKey : FCurrentKey.Get();
}

std::string TRegistry::SubPath(const std::string& Key)
{
    return !Key.empty() && Key[0] == '\\' ? Key.substr(1) : Key;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate)
{
    HKEY opened = nullptr;
    LONG status;
    if (CanCreate) {
        DWORD disposition = 0;
        status = RegCreateKeyExA(BaseKey(Key), SubPath(Key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &opened, &disposition);
    } else {
        status = RegOpenKeyExA(BaseKey(Key), SubPath(Key).c_str(), 0, KEY_ALL_ACCESS, &opened);
    }
    if (status != ERROR_SUCCESS) return false;
    FCurrentKey.Reset(opened);
    return true;
}

void TRegistry::CreateKey(const std::string& Key)
{
    HKEY created = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(BaseKey(Key), SubPath(Key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &created, &disposition) != ERROR_SUCCESS)
        throw Exception("Failed to create key " + Key);
    // Closed again on return: the open key does not change.
    const TKeyHandle createdKey(created);
}

void TRegistry::CloseKey()
{
    FCurrentKey.Reset();
}

bool TRegistry::ValueExists(const std::string& Name) const
{
    if (!FCurrentKey) return false;
    return RegQueryValueExA(FCurrentKey.Get(), Name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string TRegistry::ReadString(const std::string& Name) const
{
    if (!FCurrentKey) return std::string();
    DWORD size = 0;
    if (RegQueryValueExA(FCurrentKey.Get(), Name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size == 0)
        return std::string();
    std::string data(size, '\0');
    DWORD type = REG_NONE;
    if (RegQueryValueExA(FCurrentKey.Get(), Name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) !=
        ERROR_SUCCESS)
        throw Exception("Failed to get data for '" + Name + "'");
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw Exception("Invalid data type for '" + Name + "'");
    data.resize(size);
    const std::string::size_type nul = data.find('\0');
    if (nul != std::string::npos) data.resize(nul);
    return data;
}

std::int32_t TRegistry::ReadInteger(const std::string& Name) const
{
    BYTE data[4] = {0, 0, 0, 0};
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    if (!FCurrentKey || RegQueryValueExA(FCurrentKey.Get(), Name.c_str(), nullptr, &type, data, &size) != ERROR_SUCCESS)
        throw Exception("Failed to get data for '" + Name + "'");
    if (type != REG_DWORD) throw Exception("Invalid data type for '" + Name + "'");
    std::int32_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value)
{
    if (!FCurrentKey ||
        RegSetValueExA(FCurrentKey.Get(), Name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                       static_cast<DWORD>(Value.size() + 1)) != ERROR_SUCCESS)
        throw Exception("Failed to set data for '" + Name + "'");
}

void TRegistry::WriteInteger(const std::string& Name, std::int32_t Value)
{
    if (!FCurrentKey ||
        RegSetValueExA(FCurrentKey.Get(), Name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value),
                       sizeof Value) != ERROR_SUCCESS)
        throw Exception("Failed to set data for '" + Name + "'");
}

bool TRegistry::DeleteValue(const std::string& Name)
{
    return FCurrentKey && RegDeleteValueA(FCurrentKey.Get(), Name.c_str()) == ERROR_SUCCESS;
}

bool TRegistry::DeleteKey(const std::string& Key)
{
    return RegDeleteKeyA(BaseKey(Key), SubPath(Key).c_str()) == ERROR_SUCCESS;
}
