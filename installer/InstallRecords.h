#pragma once

#include "common/RecordNames.h"
#include "distribution/Manifest.h"
#include "distribution/Seal.h"
#include "vcl/Registry.h"

#include <cstdint>
#include <optional>
#include <string>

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

// What a run that fetched the files knows of the release it installed.
struct TInstalledRelease {
    std::uint64_t Bytes;     // the installed files' bytes
    TReleaseVersion Version; // the seal's; empty Text when the build or its seal names none
};

// The bytes of the files that Manifest names, as they stand in Folder once
// they are in place (a name listed twice counts twice). A file that cannot be
// found counts 0; never fails.
std::uint64_t InstalledBytes(const std::string& Folder, const TManifest& Manifest);

// Records the product in the system's list of installed programs: its name,
// its uninstaller and the install count one higher, as every release has;
// the publisher, the install folder, the uninstaller as its icon, and no
// Change or Repair of its own. With Release (a run that fetched the files)
// also the installed size in KiB, today's local date and the release's
// version with its first two numbers, or, for a release without a version,
// the removal of those that an earlier run wrote. Without Release (a run that
// fetched nothing) the size, the date and the version stay as they are. The
// uninstall entry becomes Registry's open key. Raises the registry's errors.
void WriteUninstallEntry(TRegistry& Registry, const TInstallRecords& Records, const TInstalledRelease* Release);

// Puts back the records of Registry's open key (the install key) that a run
// changed: those it wrote go, a folder record that it replaced is stored
// again as it was, those it found stay. A removal or a write that fails is
// passed over, and a second call changes nothing more. Never raises.
void UndoRecords(TRegistry& Registry, const TInstallRecords& Records);
