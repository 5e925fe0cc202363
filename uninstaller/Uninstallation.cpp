#include "uninstaller/Uninstallation.h"

#include "common/ExitCode.h"
#include "common/ProductFolders.h"
#include "common/RecordNames.h"
#include "common/SetupLog.h"
#include "distribution/Manifest.h"
#include "uninstaller/Removal.h"
#include "vcl/SystemHandles.h"

#include <windows.h>

#include <vector>

namespace {

// The uninstall entry's key below HKEY_LOCAL_MACHINE.
const char* const EntryKey = UninstallKey + 1;
const char TessmarKey[] = "Software\\Tessmar";
// The largest record or manifest read: a list of names far beyond any
// distribution's.
constexpr DWORD LargestRead = 1 << 20;
const char UninstallerName[] = "uninstall.exe";

// Opens Key below HKEY_LOCAL_MACHINE for reading and writing; null when it
// is missing or cannot be opened.
TKeyHandle OpenMachineKey(const char* Key)
{
    TKeyHandle key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Key, 0, KEY_READ | KEY_WRITE, key.Receive()) != ERROR_SUCCESS) key.Release();
    return key;
}

// The bytes of value Name of Key when it is of Type and at most LargestRead
// bytes; empty otherwise.
std::string ReadValue(HKEY Key, const char* Name, DWORD Type)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (!Key || RegQueryValueExA(Key, Name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != Type ||
        size > LargestRead)
        return std::string();
    std::string bytes(size, '\0');
    if (RegQueryValueExA(Key, Name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) != ERROR_SUCCESS ||
        type != Type)
        return std::string();
    bytes.resize(size);
    return bytes;
}

// A REG_SZ value of Key, cut at its first NUL; empty when it is missing.
std::string ReadText(HKEY Key, const char* Name)
{
    const std::string bytes = ReadValue(Key, Name, REG_SZ);
    return bytes.substr(0, bytes.find('\0'));
}

// The names of the Files record, a REG_MULTI_SZ, into Names; false when the
// key has no such record.
bool ReadFilesRecord(HKEY Key, std::vector<std::string>& Names)
{
    const std::string bytes = ReadValue(Key, FilesRecord, REG_MULTI_SZ);
    if (bytes.empty()) return Key && RegQueryValueExA(Key, FilesRecord, nullptr, nullptr, nullptr, nullptr) == 0;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        if (end > start) Names.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// The names that the distribution's setup.ini in Folder lists, when one
// stands there as a plain file; none otherwise.
void ReadManifestNames(const std::string& Folder, std::vector<std::string>& Names)
{
    const TPlainFile file(CreateFileA((Folder + "\\setup.ini").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > LargestRead) return;
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!ReadFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) return;
    text.resize(read);
    const TManifest manifest(text);
    for (std::int32_t entry = 0; entry < manifest.EntryCount(); ++entry) Names.push_back(manifest.Name(entry));
}

// Writes Names as the Files record of Key, REG_MULTI_SZ.
void WriteFilesRecord(HKEY Key, const std::vector<std::string>& Names)
{
    std::string bytes;
    for (const std::string& name : Names) bytes.append(name).push_back('\0');
    bytes.push_back('\0');
    RegSetValueExA(Key, FilesRecord, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
}

// Deletes Key below HKEY_LOCAL_MACHINE when it holds neither values nor
// keys; false when it stays.
bool DeleteIfEmpty(const char* Key)
{
    DWORD keys = 1;
    DWORD values = 1;
    {
        const TKeyHandle key = OpenMachineKey(Key);
        if (!key ||
            RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr) != ERROR_SUCCESS)
            return false;
    }
    if (keys != 0 || values != 0 || RegDeleteKeyA(HKEY_LOCAL_MACHINE, Key) != ERROR_SUCCESS) return false;
    WriteLogFormat("removed the key HKLM\\%s", Key);
    return true;
}

} // namespace

bool HasInstallation() noexcept
{
    return OpenMachineKey(InstallKey) || OpenMachineKey(EntryKey);
}

TUninstallation RunUninstallation()
{
    TUninstallation result{ExitSuccess, std::string()};
    TKeyHandle install = OpenMachineKey(InstallKey);
    {
        const TKeyHandle entry = OpenMachineKey(EntryKey);
        result.Folder = ReadText(install.Get(), FolderRecord);
        if (result.Folder.empty()) result.Folder = ReadText(entry.Get(), "InstallLocation");
    }
    PlaceLogBesideProduct(result.Folder.c_str());
    std::vector<std::string> names;
    std::vector<std::string> left;
    if (!result.Folder.empty()) {
        WriteLogFormat("install folder %s", result.Folder.c_str());
        TRemovalFolder folder(result.Folder);
        if (!ReadFilesRecord(install.Get(), names)) {
            ReadManifestNames(result.Folder, names);
            WriteLogFormat(names.empty() ? "no record of the installed files and no setup.ini: only the records and "
                                           "the entry go"
                                         : "no record of the installed files: the names of the folder's setup.ini");
        }
        if (!folder.Opened()) left = names;
        for (const std::string& name : folder.Opened() ? names : std::vector<std::string>()) {
            if (lstrcmpiA(name.c_str(), UninstallerName) == 0) continue;
            const TRemoval removal = folder.Remove(name);
            if (removal == TRemoval::Failed) left.push_back(name);
            if (removal == TRemoval::AtRestart) result.ExitCode = ExitRebootRequired;
        }
    } else {
        WriteLogFormat("no install folder recorded: only the records and the entry go");
    }
    if (!left.empty()) {
        WriteFailure(0, "failed: %lu files stay; the records and the entry stay for the next run",
                     static_cast<unsigned long>(left.size()));
        if (install) WriteFilesRecord(install.Get(), left);
        result.ExitCode = ExitInstallFailure;
        return result;
    }
    if (install) {
        for (const char* record : {CountRecord, FolderRecord, SerialRecord, FilesRecord})
            if (RegDeleteValueA(install.Get(), record) == ERROR_SUCCESS) WriteLogFormat("removed record %s", record);
        install.Reset();
        if (DeleteIfEmpty(InstallKey)) (void)DeleteIfEmpty(TessmarKey);
    }
    if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, EntryKey) == ERROR_SUCCESS) {
        WriteLogFormat("removed the uninstall entry");
    } else if (OpenMachineKey(EntryKey)) {
        WriteFailure(GetLastError(), "failed: the uninstall entry cannot be removed");
        result.ExitCode = ExitInstallFailure;
    }
    return result;
}

void RemoveUninstaller(const std::string& Folder) noexcept
{
    if (Folder.empty()) return;
    try {
        TRemovalFolder folder(Folder);
        if (!folder.Opened()) return;
        (void)folder.Remove(UninstallerName);
        (void)folder.RemoveIfEmpty();
    } catch (...) {
        WriteFailure(0, "failed: out of memory");
    }
}
