#pragma once

#include "vcl/Registry.h"

#include <cstdint>
#include <optional>
#include <string>

// Where the product's records of its installations stand: the install key
// under HKEY_LOCAL_MACHINE, and the names of its values. The uninstall entry
// records the install count under the same name, one higher.

// The install key, which the sequence creates when it is missing.
constexpr char InstallKey[] = "Software\\Tessmar\\Velto";
// The install count (REG_DWORD): 0 where the files are to be fetched.
constexpr char CountRecord[] = "Arc";
// The install folder (REG_SZ), a full path.
constexpr char FolderRecord[] = "Path";
// The serial of the seal of the last sealed installation (REG_DWORD).
constexpr char SerialRecord[] = "Serial";

// A value as the registry stores it: its type and its bytes.
struct TStoredValue {
    DWORD Type;
    std::string Bytes;
};

// What the install key records, the install count and the install folder,
// which of the two this run wrote because they were missing, and the folder
// record that the run replaced because it was no full path.
struct TInstallRecords {
    int32_t Count;
    std::string Folder;
    bool WroteCount;
    bool WroteFolder;
    std::optional<TStoredValue> EarlierFolder;
};

// The folder of a first installation: Common Files, then "\Tessmar". False
// when the system key cannot be opened or holds no Common Files folder.
bool ReadDefaultFolder(std::string& Folder);

// Whether Folder is a full path: a drive letter with ":\", or "\\server\share"
// alone or followed by "\" (no device path such as "\\.\" or "\\?\"). Never
// fails.
bool IsFullPath(const std::string& Folder);

// Opens the install key of Registry (creating it when missing), writes the
// records that are missing and reads both; a folder that is no full path
// counts as missing and DefaultFolder is written in its place, the value it
// replaces kept as it was stored. The install key stays the open key. Raises
// the registry's errors.
TInstallRecords ReadInstallRecords(TRegistry& Registry, const std::string& DefaultFolder);

// Records the product in the system's list of installed programs, the
// install count one higher; the uninstall entry becomes Registry's open key.
// Raises the registry's errors.
void WriteUninstallEntry(TRegistry& Registry, const TInstallRecords& Records);

// Puts back the records of Registry's open key (the install key) that a run
// changed: those it wrote go, a folder record that it replaced is stored
// again as it was, those it found stay. A removal or a write that fails is
// passed over, and a second call changes nothing more. Never raises.
void UndoRecords(TRegistry& Registry, const TInstallRecords& Records);
