#include "installer/InstallRecords.h"

#include "common/SetupLog.h"

namespace {

const char* const SystemKey = "Software\\Microsoft\\Windows\\CurrentVersion";

// Value Name of Key as stored; none when it is missing or cannot be read.
std::optional<TStoredValue> ReadStoredValue(HKEY Key, const char* Name)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(Key, Name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::string bytes(size, '\0');
    if (RegQueryValueExA(Key, Name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    bytes.resize(size);
    return TStoredValue{type, std::move(bytes)};
}

// Writes Text as the REG_SZ value Name of Registry's open key. Out of line, so
// that the entry's calls make no text of their own: setup.exe stays smaller.
// Raises the registry's error.
__attribute__((noinline)) void WriteText(TRegistry& Registry, const char* Name, const char* Text)
{
    Registry.WriteString(Name, Text);
}

} // namespace

bool ReadDefaultFolder(std::string& Folder)
{
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(SystemKey, false) || !registry.ValueExists("CommonFilesDir")) {
        WriteLogFormat("the system names no Common Files folder: nothing done");
        return false;
    }
    Folder = registry.ReadString("CommonFilesDir") + "\\Tessmar";
    return true;
}

bool IsFullPath(const std::string& Folder)
{
    const auto letter = [](char C) { return (C | 0x20) >= 'a' && (C | 0x20) <= 'z'; };
    if (Folder.size() >= 3 && letter(Folder[0]) && Folder.compare(1, 2, ":\\") == 0) return true;
    if (Folder.compare(0, 2, "\\\\") != 0) return false;
    const std::size_t share = Folder.find('\\', 2);
    if (share == std::string::npos || share == 2 || Folder.compare(2, share - 2, ".") == 0 ||
        Folder.compare(2, share - 2, "?") == 0)
        return false;
    return share + 1 < Folder.size() && Folder[share + 1] != '\\';
}

// Out of line: inlined into the sequence it makes setup.exe larger.
__attribute__((noinline)) TInstallRecords ReadInstallRecords(TRegistry& Registry, const std::string& DefaultFolder)
{
    if (!Registry.OpenKey(InstallKey, false)) {
        Registry.CreateKey(InstallKey);
        // A key that was just created but cannot be opened makes the first
        // write below raise, which fails the run there.
        (void)Registry.OpenKey(InstallKey, false);
    }
    const bool wroteCount = !Registry.ValueExists(CountRecord);
    if (wroteCount) {
        Registry.WriteInteger(CountRecord, 0);
        WriteLogFormat("wrote record %s: 0", CountRecord);
    }
    const int32_t count = Registry.ReadInteger(CountRecord);
    WriteLogFormat("read record %s: %d", CountRecord, count);
    // A folder record that is no full path is kept as stored, type and bytes,
    // so that an undo puts it back exactly.
    std::optional<TStoredValue> earlierFolder;
    const bool foundFolder = Registry.ValueExists(FolderRecord);
    const bool wroteFolder = !foundFolder || !IsFullPath(Registry.ReadString(FolderRecord));
    if (wroteFolder) {
        if (foundFolder) earlierFolder = ReadStoredValue(Registry.CurrentKey(), FolderRecord);
        Registry.WriteString(FolderRecord, DefaultFolder);
        WriteLogFormat("wrote record %s: %s", FolderRecord, DefaultFolder.c_str());
    }
    const std::string folder = Registry.ReadString(FolderRecord);
    WriteLogFormat("read record %s: %s", FolderRecord, folder.c_str());
    return {count, folder, wroteCount, wroteFolder, std::move(earlierFolder)};
}

std::uint64_t InstalledBytes(const std::string& Folder, const TManifest& Manifest)
{
    std::uint64_t bytes = 0;
    for (int32_t entry = 0; entry < Manifest.EntryCount(); ++entry) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA((Folder + "\\" + Manifest.Name(entry)).c_str(), GetFileExInfoStandard, &data))
            bytes += static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    }
    return bytes;
}

// Out of line: inlined into the sequence it makes setup.exe larger.
__attribute__((noinline)) void WriteUninstallEntry(TRegistry& Registry, const TInstallRecords& Records,
                                                   const TInstalledRelease* Release)
{
    Registry.CloseKey();
    // A key that cannot be opened makes the first write raise.
    (void)Registry.OpenKey(UninstallKey, true);
    const std::string uninstaller = Records.Folder + "\\uninstall.exe";
    WriteText(Registry, "DisplayName", "VELTO");
    WriteText(Registry, "UninstallString", ("\"" + uninstaller + "\" VELTO").c_str());
    Registry.WriteInteger(CountRecord, static_cast<int32_t>(static_cast<uint32_t>(Records.Count) + 1u));
    WriteText(Registry, "Publisher", "Tessmar");
    WriteText(Registry, "InstallLocation", Records.Folder.c_str());
    WriteText(Registry, "DisplayIcon", uninstaller.c_str());
    Registry.WriteInteger("NoModify", 1);
    Registry.WriteInteger("NoRepair", 1);
    if (Release) {
        // The size in KiB, rounded up, as far as a REG_DWORD holds it.
        const std::uint64_t kib = (Release->Bytes + 1023) / 1024;
        Registry.WriteInteger("EstimatedSize", static_cast<int32_t>(kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : kib));
        SYSTEMTIME today;
        GetLocalTime(&today);
        char date[16];
        wsprintfA(date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
        WriteText(Registry, "InstallDate", date);
        const TReleaseVersion& version = Release->Version;
        if (version.Text.empty()) {
            // Such a build cannot know which release the server held: a
            // version that an earlier run wrote would be wrong now. A value
            // that is not there is not deleted, which is what is wanted.
            for (const char* name : {"DisplayVersion", "VersionMajor", "VersionMinor"})
                (void)Registry.DeleteValue(name);
        } else {
            WriteText(Registry, "DisplayVersion", version.Text.c_str());
            Registry.WriteInteger("VersionMajor", version.Major);
            Registry.WriteInteger("VersionMinor", version.Minor);
        }
    }
    WriteLogFormat("wrote the uninstall entry");
}

void UndoRecords(TRegistry& Registry, const TInstallRecords& Records)
{
    if (Records.WroteCount && Registry.DeleteValue(CountRecord)) WriteLogFormat("removed record %s", CountRecord);
    if (!Records.WroteFolder) return;
    if (!Records.EarlierFolder) {
        if (Registry.DeleteValue(FolderRecord)) WriteLogFormat("removed record %s", FolderRecord);
        return;
    }
    const TStoredValue& earlier = *Records.EarlierFolder;
    if (Registry.CurrentKey() &&
        RegSetValueExA(Registry.CurrentKey(), FolderRecord, 0, earlier.Type,
                       reinterpret_cast<const BYTE*>(earlier.Bytes.data()),
                       static_cast<DWORD>(earlier.Bytes.size())) == ERROR_SUCCESS)
        WriteLogFormat("put back record %s as it was", FolderRecord);
}
