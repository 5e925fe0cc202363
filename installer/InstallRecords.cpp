#include "installer/InstallRecords.h"

#include "installer/SetupLog.h"

namespace {

const char* const SystemKey = "Software\\Microsoft\\Windows\\CurrentVersion";
const char* const UninstallKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO";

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
    const bool wroteFolder = !Registry.ValueExists(FolderRecord) || !IsFullPath(Registry.ReadString(FolderRecord));
    if (wroteFolder) {
        Registry.WriteString(FolderRecord, DefaultFolder);
        WriteLogFormat("wrote record %s: %s", FolderRecord, DefaultFolder.c_str());
    }
    const std::string folder = Registry.ReadString(FolderRecord);
    WriteLogFormat("read record %s: %s", FolderRecord, folder.c_str());
    return {count, folder, wroteCount, wroteFolder};
}

void WriteUninstallEntry(TRegistry& Registry, const TInstallRecords& Records)
{
    Registry.CloseKey();
    // A key that cannot be opened makes the first write raise.
    (void)Registry.OpenKey(UninstallKey, true);
    Registry.WriteString("DisplayName", "VELTO");
    Registry.WriteString("UninstallString", "\"" + Records.Folder + "\\uninstall.exe\" VELTO");
    Registry.WriteInteger(CountRecord, static_cast<int32_t>(static_cast<uint32_t>(Records.Count) + 1u));
    WriteLogFormat("wrote the uninstall entry");
}

void UndoRecords(TRegistry& Registry, const TInstallRecords& Records)
{
    if (Records.WroteCount && Registry.DeleteValue(CountRecord)) WriteLogFormat("removed record %s", CountRecord);
    if (Records.WroteFolder && Registry.DeleteValue(FolderRecord)) WriteLogFormat("removed record %s", FolderRecord);
}
