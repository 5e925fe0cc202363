#pragma once

#include <windows.h>

#include <optional>
#include <string>

// What both programs read of the records to find the product's folders.

// A value as the registry stores it: its type and its bytes.
struct TStoredValue {
    DWORD Type;
    std::string Bytes;
};

// Value Name of the open Key as stored; none when it is missing or cannot be
// read. Raises only when memory runs out.
std::optional<TStoredValue> ReadStoredValue(HKEY Key, const char* Name);

// Whether Folder is a full path: a drive letter with ":\", or "\\server\share"
// alone or followed by "\" (no device path such as "\\.\" or "\\?\"). Never
// fails.
bool IsFullPath(const std::string& Folder);

// The folders that may hold product files, for a run that ended before it
// read them: the folder of a first installation (Common Files, then
// "\Tessmar"; empty when the system names no Common Files folder) into
// DefaultFolder and the folder that the install key records into
// RecordedFolder, the default one again when the key records none or one
// that is no full path. Reads and writes nothing else, and logs nothing.
// False when either value is there but cannot be read as text. Raises only
// when memory runs out.
bool ReadProductFolders(std::string& DefaultFolder, std::string& RecordedFolder);

// Places the run's log (PlaceLog), judged against Folder (the install folder
// that the run knows; "" when it knows none) and the folders that the records
// name (ReadProductFolders), so that the log replaces no product file on any
// path of the run; when those records cannot be read the place cannot be
// judged and the log ends unwritten. Never fails.
void PlaceLogBesideProduct(const char* Folder) noexcept;
