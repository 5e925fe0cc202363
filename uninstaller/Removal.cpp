#include "uninstaller/Removal.h"

#include "common/SetupLog.h"
#include "distribution/EntryName.h"

#include <windows.h>

namespace {

// The longest final path taken, with its NUL.
constexpr DWORD PathSize = 2 * MAX_PATH;

// The final path of the open Handle, every link on its way followed, in the
// plain form ("C:\..." rather than "\\?\C:\..."); empty when it cannot be had.
std::string FinalPath(HANDLE Handle)
{
    char path[PathSize];
    const DWORD length = GetFinalPathNameByHandleA(Handle, path, PathSize, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= PathSize) return std::string();
    const char* plain = path;
    if (length >= 4 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\') plain += 4;
    return plain;
}

bool SameText(const std::string& Left, const std::string& Right)
{
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, Left.data(), static_cast<int>(Left.size()), Right.data(),
                          static_cast<int>(Right.size())) == CSTR_EQUAL;
}

// A plain entry name: one part, which setup.exe would also have installed.
bool IsPlainName(const std::string& Folder, const std::string& Name)
{
    return Name.find_first_of("\\/") == std::string::npos && IsSafeEntryName(Folder, Name);
}

// Deletes the open file through its handle: it goes when the handle closes.
bool DeleteThrough(HANDLE File)
{
    FILE_DISPOSITION_INFO dispose{TRUE};
    return SetFileInformationByHandle(File, FileDispositionInfo, &dispose, sizeof dispose);
}

// Has the system delete Path when it restarts; the name was checked to be a
// plain file of the folder first.
TRemoval RemoveAtRestart(const std::string& Path)
{
    if (MoveFileExA(Path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        WriteLogFormat("in use, deleted when the system restarts: %s", Path.c_str());
        return TRemoval::AtRestart;
    }
    WriteFailure(GetLastError(), "failed: in use, and cannot be deleted at the restart: %s", Path.c_str());
    return TRemoval::Failed;
}

} // namespace

// The folder is opened as it stands (FILE_FLAG_OPEN_REPARSE_POINT) and shared
// for neither deletion nor renaming; its final path must be the long form of
// the path asked for, which it is not when the folder or one on its way is a
// link or a junction (or, under Wine, a link of the host's file system, which
// it resolves even so).
TRemovalFolder::TRemovalFolder(const std::string& Folder) noexcept
{
    try {
        TPlainFile handle(CreateFileA(Folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!handle) {
            WriteFailure(GetLastError(), "the install folder cannot be opened: %s", Folder.c_str());
            return;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        char asked[PathSize];
        const DWORD length = GetLongPathNameA(Folder.c_str(), asked, PathSize);
        std::string path = FinalPath(handle.Get());
        if (!GetFileInformationByHandle(handle.Get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || length == 0 || length >= PathSize ||
            path.empty() || !SameText(path, asked)) {
            WriteFailure(0, "failed: the install folder is a link or a junction, or no folder: %s", Folder.c_str());
            return;
        }
        FHandle = std::move(handle);
        FPath = std::move(path);
    } catch (...) {
        FHandle.Reset();
        WriteFailure(0, "failed: out of memory");
    }
}

// A name is opened with the right to delete it and without following a link;
// what stands there decides:
// - a link or junction (a reparse point) goes itself, never its target;
// - a folder stays: nothing is deleted recursively;
// - a name whose final path is not in the folder is a link that the system
//   resolves (Wine's links of the host): it stays, since deleting it there
//   would delete its target;
// - a second hard link goes as a name, the file's other names keep it; one
//   that is read-only stays, since its attribute is the other names' too;
// - a file held open without sharing its deletion (or a running program) is
//   checked as above through a handle that asks for no access, and deleted
//   when the system restarts.
TRemoval TRemovalFolder::Remove(const std::string& Name) const
{
    if (!IsPlainName(FPath, Name)) {
        WriteFailure(0, "refused, no plain entry name: %s", Name.c_str());
        return TRemoval::Kept;
    }
    const std::string path = FPath + "\\" + Name;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    TPlainFile file(CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share, nullptr,
                                OPEN_EXISTING, flags, nullptr));
    DWORD error = file ? 0 : GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return TRemoval::Absent;
    const bool inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (inUse)
        file.Reset(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, flags, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.Get(), &info)) {
        WriteFailure(error ? error : GetLastError(), "failed: cannot open %s", path.c_str());
        return TRemoval::Failed;
    }
    const DWORD attributes = info.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (!inUse && DeleteThrough(file.Get())) {
            WriteLogFormat("removed the link itself: %s", path.c_str());
            return TRemoval::Removed;
        }
        WriteFailure(GetLastError(), "failed: cannot remove the link %s", path.c_str());
        return TRemoval::Failed;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        WriteLogFormat("kept, a folder: %s", path.c_str());
        return TRemoval::Kept;
    }
    const std::string final = FinalPath(file.Get());
    if (final.size() <= FPath.size() || !SameText(final.substr(0, FPath.size() + 1), FPath + "\\")) {
        WriteLogFormat("kept, it leads out of the folder: %s", path.c_str());
        return TRemoval::Kept;
    }
    const bool readOnly = attributes & FILE_ATTRIBUTE_READONLY;
    if (info.nNumberOfLinks > 1 && readOnly) {
        WriteLogFormat("kept, a read-only hard link of a file elsewhere: %s", path.c_str());
        return TRemoval::Kept;
    }
    if (inUse) {
        file.Reset();
        return RemoveAtRestart(path);
    }
    if (readOnly) {
        FILE_BASIC_INFO basic{};
        const DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
        basic.FileAttributes = writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL;
        (void)SetFileInformationByHandle(file.Get(), FileBasicInfo, &basic, sizeof basic);
    }
    if (DeleteThrough(file.Get())) {
        WriteLogFormat(info.nNumberOfLinks > 1 ? "removed the hard link %s" : "removed %s", path.c_str());
        return TRemoval::Removed;
    }
    // A program that runs from the file is held as an image, which refuses
    // the deletion rather than the opening.
    error = GetLastError();
    file.Reset();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return RemoveAtRestart(path);
    WriteFailure(error, "failed: cannot delete %s", path.c_str());
    return TRemoval::Failed;
}

bool TRemovalFolder::RemoveIfEmpty() noexcept
{
    FHandle.Reset();
    if (FPath.empty()) return false;
    if (RemoveDirectoryA(FPath.c_str())) {
        WriteLogFormat("removed the install folder %s", FPath.c_str());
        return true;
    }
    WriteFailure(GetLastError(), "kept the install folder %s", FPath.c_str());
    return false;
}
