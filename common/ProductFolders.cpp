/*
 * Reads where the product's files live from HKEY_LOCAL_MACHINE. ReadText builds on ReadStoredValue
 * to give string values with trailing NULs cut. ReadProductFolders uses it for Common Files and
 * the recorded install folder, and IsFullPath decides whether the record can be used.
 * PlaceLogBesideProduct passes the result to PlaceLog.
 */
#include "common/ProductFolders.h"

#include "common/RecordNames.h"
#include "common/SetupLog.h"
#include "vcl/ErrorReport.h"
#include "vcl/SystemHandles.h"

namespace {

// Value Name of the key Path under HKEY_LOCAL_MACHINE as text, a REG_SZ or
// REG_EXPAND_SZ (unexpanded) without its NULs at the end, as TRegistry reads
// it: Missing when the key or the value is not there; false when it is there
// but cannot be read or is of another type.
bool ReadText(const char* Path, const char* Name, std::string& Text, bool& Missing)
{
    HKEY key = nullptr;
    // A key that fails to open for any reason counts as missing, not as a read failure.
    Missing = RegOpenKeyExA(HKEY_LOCAL_MACHINE, Path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS;
    if (Missing) return true;
    const TKeyHandle opened(key);
    DWORD type = REG_NONE;
    DWORD size = 0;
    // This size query only tells a missing value from a present one; ReadStoredValue then queries
    // it again from the start.
    const LONG status = RegQueryValueExA(key, Name, nullptr, &type, nullptr, &size);
    Missing = status == ERROR_FILE_NOT_FOUND;
    if (Missing) return true;
    const std::optional<TStoredValue> value = status == ERROR_SUCCESS ? ReadStoredValue(key, Name) : std::nullopt;
    if (!value || (value->Type != REG_SZ && value->Type != REG_EXPAND_SZ)) return false;
    Text = value->Bytes;
    while (!Text.empty() && Text.back() == '\0') Text.pop_back();
    return true;
}

} // namespace

std::optional<TStoredValue> ReadStoredValue(HKEY Key, const char* Name)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The first call gives the size, and the second fills a buffer of that size.
    if (RegQueryValueExA(Key, Name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::string bytes(size, '\0');
    if (RegQueryValueExA(Key, Name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The second call sets size to the bytes it wrote, which may be fewer than the buffer holds.
    bytes.resize(size);
    return TStoredValue{type, std::move(bytes)};
}

bool IsFullPath(const std::string& Folder)
{
    // OR-ing with 0x20 folds upper-case ASCII letters to lower case, so 'C' and 'c' both pass.
    const auto letter = [](char C) { return (C | 0x20) >= 'a' && (C | 0x20) <= 'z'; };
    if (Folder.size() >= 3 && letter(Folder[0]) && Folder.compare(1, 2, ":\\") == 0) return true;
    if (Folder.compare(0, 2, "\\\\") != 0) return false;
    const std::size_t share = Folder.find('\\', 2);
    // For "\\srv\share" the search finds the backslash at index 5. An empty server name (share 2)
    // and the device prefixes "." and "?" are refused.
    if (share == std::string::npos || share == 2 || Folder.compare(2, share - 2, ".") == 0 ||
        Folder.compare(2, share - 2, "?") == 0)
        return false;
    // The share name needs at least one character after its backslash, and it must not begin with
    // another backslash.
    return share + 1 < Folder.size() && Folder[share + 1] != '\\';
}

bool ReadProductFolders(std::string& DefaultFolder, std::string& RecordedFolder)
{
    bool missing = false;
    if (!ReadText(SystemKey, "CommonFilesDir", DefaultFolder, missing)) return false;
    // When the system names no Common Files folder, the default stays empty, and RecordedFolder
    // may then fall back to that empty string.
    DefaultFolder = missing ? std::string() : DefaultFolder + "\\Tessmar";
    if (!ReadText(InstallKey, FolderRecord, RecordedFolder, missing)) return false;
    if (missing || !IsFullPath(RecordedFolder)) RecordedFolder = DefaultFolder;
    return true;
}

void PlaceLogBesideProduct(const char* Folder) noexcept
{
    try {
        std::string defaultFolder;
        std::string recordedFolder;
        if (ReadProductFolders(defaultFolder, recordedFolder))
            PlaceLog({Folder, defaultFolder.c_str(), recordedFolder.c_str()});
        else
            PlaceLog({nullptr});
    } catch (...) {
        // Nothing may escape a noexcept function, so any exception, bad_alloc included, ends here.
        ReportCurrentException();
    }
}
