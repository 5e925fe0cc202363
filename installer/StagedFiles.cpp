#include "installer/StagedFiles.h"

#include "common/SetupLog.h"
#include "distribution/EntryName.h"
#include "installer/StagedFileHooks.h"
#include "vcl/SystemHandles.h"
#include "web/ResponseLimit.h"

#include <windows.h>

#include <string_view>
#include <utility>

TStagedFileHooks StagedFileHooks;

namespace {

const char TemporaryPrefix[] = "~velto#";
const char JournalName[] = "~velto#journal";
// The length of a staged file for which none was recorded: no file has it.
constexpr std::uint64_t NoLength = ~std::uint64_t{0};

// Whether Name, a found file's name (at most MAX_PATH bytes with its 0), is
// one of the temporary names, in any case: the journal's, or the prefix,
// decimal digits and ".new" or ".old". Only the long name counts, so a
// foreign file whose short name happens to match stays. The temporary names
// are ASCII, and Windows matches them in any case: the name is compared with
// its ASCII letters in lower case.
bool IsTemporaryName(const char* Name)
{
    char folded[MAX_PATH];
    std::size_t size = 0;
    for (; Name[size] != '\0' && size < MAX_PATH - 1; ++size) {
        const char c = Name[size];
        folded[size] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view name(folded, size);
    if (name == JournalName) return true;
    const std::size_t prefix = sizeof TemporaryPrefix - 1;
    if (name.size() < prefix + 5 || name.substr(0, prefix) != TemporaryPrefix) return false;
    const std::size_t extension = name.size() - 4;
    if (name.substr(extension) != ".new" && name.substr(extension) != ".old") return false;
    // The extension's dot ends the digits.
    return name.find_first_not_of("0123456789", prefix) == extension;
}

bool Exists(const std::string& Path)
{
    return GetFileAttributesA(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Deletes the file or file link at Path; true when nothing stands there
// after. A read-only file can be renamed but not deleted, so its attribute is
// cleared first; a link's attributes are left alone.
bool DeleteTemporary(const std::string& Path)
{
    if (StagedFileHooks.DeleteFileA(Path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    const DWORD attributes = GetFileAttributesA(Path.c_str());
    const DWORD kept = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & kept) &&
        StagedFileHooks.SetFileAttributesA(Path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) &&
        StagedFileHooks.DeleteFileA(Path.c_str());
}

// The longest full path that OpenedName gives, and its NUL.
constexpr DWORD NameSize = 2 * MAX_PATH;

// Writes to Name the full path by which the system names the file, link or
// folder at Path, opened with Flags (FILE_FLAG_OPEN_REPARSE_POINT: a link
// itself, not its target), as it was opened (Kind FILE_NAME_OPENED) or in its
// long form (FILE_NAME_NORMALIZED), and to Info what the system tells of it;
// gives the path's length, 0 when it cannot be opened or named in NameSize
// characters (Info is then not written, or only in part).
DWORD OpenedName(const char* Path, DWORD Flags, char* Name, BY_HANDLE_FILE_INFORMATION& Info,
                 DWORD Kind = FILE_NAME_OPENED)
{
    const TPlainFile file(CreateFileA(Path, FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | Flags, nullptr));
    const DWORD length = file && GetFileInformationByHandle(file.Get(), &Info)
        ? GetFinalPathNameByHandleA(file.Get(), Name, NameSize, Kind)
        : 0;
    return length < NameSize ? length : 0;
}

// Logs one step: What and the path it concerns. One function for all the
// steps, so that the text is put together in one place only.
__attribute__((noinline)) void LogStep(const char* What, const std::string& Path)
{
    WriteLog(What + Path);
}

// Logs a step that failed, with Error, the system's code of the call that
// failed it (0: none).
__attribute__((noinline)) void LogFailedStep(DWORD Error, const char* What, const std::string& Path)
{
    WriteFailure(Error, "%s%s", What, Path.c_str());
}

// Logs a step of the swap: What and the file it concerns, the one at Path, a
// temporary name in the folder, that stands for the entry Entry: named by the
// entry's name, the temporary one in brackets, or by the temporary name alone
// when Entry is empty (a leftover of an ended run). A step that Failed
// carries Error, the system's code of the call that failed it (0: none).
__attribute__((noinline)) void LogNamedStep(bool Failed, DWORD Error, const char* What, const std::string& Entry,
                                            const std::string& Path)
{
    const char* const file = Path.c_str() + Path.find_last_of('\\') + 1;
    const char* const format = Entry.empty() ? "%s%s%s" : "%s%s [%s]";
    if (Failed)
        WriteFailure(Error, format, What, Entry.c_str(), file);
    else
        WriteLogFormat(format, What, Entry.c_str(), file);
}

// Renames From to To, which must not exist; logs the step as Done, or as
// Failed with the system's code, naming the file at Named (From or To) as
// the one of the entry Entry.
bool MoveLogged(const std::string& From, const std::string& To, const char* Done, const char* Failed,
                const std::string& Entry, const std::string& Named)
{
    if (StagedFileHooks.MoveFileExA(From.c_str(), To.c_str(), 0)) {
        LogNamedStep(false, 0, Done, Entry, Named);
        return true;
    }
    LogNamedStep(true, GetLastError(), Failed, Entry, Named);
    return false;
}

// Deletes the set-aside file at Path, the earlier file of the entry Entry
// (empty: a leftover whose entry is not known), or, when it cannot be deleted
// (a program that runs from it holds it), renames it to a name that no run
// looks for and has the system delete it when it restarts: it is renamed
// first, so that the deletion at the restart never meets a file that a later
// run put at the temporary name. Gives true when the temporary name is free
// after it.
bool RemoveSetAside(const std::string& Path, const std::string& Entry)
{
    if (DeleteTemporary(Path)) return true;
    const DWORD error = GetLastError();
    if (!Exists(Path)) return true;
    LogNamedStep(true, error, "Cannot delete, in use: ", Entry, Path);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    char suffix[24];
    wsprintfA(suffix, ".%08lX%08lX", now.dwHighDateTime, now.dwLowDateTime);
    const std::string aside = Path + suffix;
    if (!StagedFileHooks.MoveFileExA(Path.c_str(), aside.c_str(), 0)) {
        LogNamedStep(true, GetLastError(), "Cannot set aside, in use: ", Entry, Path);
        return false;
    }
    if (StagedFileHooks.MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        LogNamedStep(false, 0, "Set aside, to be deleted when the system restarts: ", Entry, aside);
    else
        LogNamedStep(true, GetLastError(), "Set aside, but cannot have it deleted when the system restarts: ", Entry,
                     aside);
    return true;
}

// Whether Name is a set-aside file's temporary name.
bool IsSetAsideName(const char* Name)
{
    const int length = lstrlenA(Name);
    return IsTemporaryName(Name) && lstrcmpiA(Name + length - 4, ".old") == 0;
}

} // namespace

TStagedFiles::TStagedFiles(std::string Folder) : Folder(std::move(Folder))
{
}

TStagedFiles::~TStagedFiles()
{
    Discard();
}

bool TStagedFiles::OpenFolder()
{
    if (FolderHandle) return true;
    // Opened as it stands, a link itself and not what it points to, and not
    // shared for deletion, so that it can be neither renamed nor replaced
    // while the run holds it (creating and renaming files in it needs its
    // sharing for writing). Wine resolves a link of the host's file system
    // even so; such a folder shows as one whose full path is not its
    // parent's and its own name, each in the long form (a short name in the
    // path asked for names the same folder).
    FolderHandle.Reset(CreateFileA(Folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!FolderHandle) {
        LogFailedStep(GetLastError(), "Cannot open the install folder ", Folder);
        return false;
    }
    std::string path = Folder;
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    const std::size_t cut = path.find_last_of("\\/");
    BY_HANDLE_FILE_INFORMATION info;
    WIN32_FIND_DATAA found;
    char expected[NameSize + MAX_PATH];
    char named[NameSize];
    DWORD length = 0;
    if (GetFileInformationByHandle(FolderHandle.Get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && cut != std::string::npos) {
        const TSearchHandle search(FindFirstFileA(path.c_str(), &found));
        length = search ? OpenedName(path.substr(0, cut + 1).c_str(), 0, expected, info, FILE_NAME_NORMALIZED) : 0;
    }
    if (length > 0) {
        if (expected[length - 1] != '\\') expected[length++] = '\\';
        lstrcpynA(expected + length, found.cFileName, MAX_PATH);
        const DWORD namedLength = GetFinalPathNameByHandleA(FolderHandle.Get(), named, NameSize, FILE_NAME_NORMALIZED);
        if (namedLength > 0 && namedLength < NameSize &&
            CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, named, static_cast<int>(namedLength), expected, -1) ==
                CSTR_EQUAL)
            return true;
    }
    LogFailedStep(0, "The install folder is a link or a junction, or cannot be named: ", Folder);
    FolderHandle.Reset();
    return false;
}

std::string TStagedFiles::TemporaryPath(std::size_t Index, const char* Extension) const
{
    char name[sizeof TemporaryPrefix + 24];
    wsprintfA(name, "%s%lu%s", TemporaryPrefix, static_cast<unsigned long>(Index), Extension);
    return PathOf(name);
}

std::string TStagedFiles::PathOf(const std::string& Name) const
{
    std::string path = Folder;
    path += '\\';
    path += Name;
    return path;
}

bool TStagedFiles::RemoveLeftovers()
{
    if (!OpenFolder()) return false;
    // A name is deleted only when the system names its file by that very
    // name: Wine resolves a link of the host's file system to its target for
    // every call, a deletion and an attribute change too, so that such a link
    // cannot go without its target; it stays, and the run stops. A Windows
    // link is opened as itself, names itself, and goes. So does a hard link,
    // the file's other name keeping it, unless it is read-only: its
    // attribute, which must be cleared before the deletion, is the other
    // name's too. The folder's full path, as the system names the folder
    // that the run holds, and a backslash are followed by each name in turn.
    char expected[NameSize + MAX_PATH];
    BY_HANDLE_FILE_INFORMATION info;
    DWORD folderLength = GetFinalPathNameByHandleA(FolderHandle.Get(), expected, NameSize, FILE_NAME_OPENED);
    if (folderLength >= NameSize) folderLength = 0;
    if (folderLength > 0 && expected[folderLength - 1] != '\\') expected[folderLength++] = '\\';
    const auto namesItself = [&expected, folderLength, &info](const std::string& Path, const char* Name) {
        char named[NameSize];
        const DWORD length = OpenedName(Path.c_str(), FILE_FLAG_OPEN_REPARSE_POINT, named, info);
        lstrcpynA(expected + folderLength, Name, MAX_PATH);
        // Info is read only once the name is known, and so written.
        return folderLength > 0 &&
            CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, named, static_cast<int>(length), expected, -1) ==
            CSTR_EQUAL &&
            (info.nNumberOfLinks == 1 || !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY));
    };

    const std::string journal = PathOf(JournalName);
    if (Exists(journal)) {
        LogStep("Taking back the moves of an ended run: ", journal);
        std::vector<std::string> names;
        if (namesItself(journal, JournalName) && ReadJournal(names)) {
            if (!Undo(names)) return false;
        } else {
            // The moves begin only once the journal is whole on the disk, and
            // the first move of an entry with an earlier file sets that file
            // aside: without a set-aside file no final name has changed (a
            // power cut while the journal was written), and the journal goes
            // with the staged files. A set-aside file's final name is only in
            // the journal.
            const std::vector<std::string> aside = SetAsideFiles();
            if (!aside.empty()) {
                LogFailedStep(0, "Cannot read the journal; a person must put back these earlier files of ", Folder);
                for (const std::string& name : aside) LogFailedStep(0, "Needs a person: ", PathOf(name));
                return false;
            }
            LogStep("Cannot read the journal, and no file is set aside: it goes with the staged files: ", journal);
        }
    }

    bool freed = true;
    WIN32_FIND_DATAA found;
    const TSearchHandle search(FindFirstFileA(PathOf(std::string(TemporaryPrefix) + "*").c_str(), &found));
    if (!search) return true;
    do {
        if (!IsTemporaryName(found.cFileName)) continue;
        // DeleteFileA removes a symbolic link itself, never the file it points to.
        const std::string path = PathOf(found.cFileName);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !namesItself(path, found.cFileName) ||
            !(IsSetAsideName(found.cFileName) ? RemoveSetAside(path, "") : DeleteTemporary(path))) {
            LogFailedStep(GetLastError(), "Cannot free the temporary name ", path);
            freed = false;
        }
    } while (FindNextFileA(search.Get(), &found));
    return freed;
}

std::vector<std::string> TStagedFiles::SetAsideFiles() const
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const TSearchHandle search(FindFirstFileA(PathOf(std::string(TemporaryPrefix) + "*").c_str(), &found));
    if (!search) return names;
    do {
        if (IsSetAsideName(found.cFileName)) names.push_back(found.cFileName);
    } while (FindNextFileA(search.Get(), &found));
    return names;
}

HANDLE TStagedFiles::Stage(const std::string& Name)
{
    Targets.push_back(Name);
    const std::string path = TemporaryPath(Targets.size() - 1, ".new");
    // Created new and through no link, so that what another user put at the
    // name since RemoveLeftovers (in a folder that others can write) is
    // never written through; open for its move too, and shared with readers
    // only, so that from here to its move no other program writes it,
    // deletes it or puts another file at its name.
    Files.push_back({TPlainFile(CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)),
                     NoLength});
    if (!Files.back().File) LogFailedStep(GetLastError(), "Cannot create the staged file ", path);
    return Files.back().File.Get();
}

void TStagedFiles::Written(HANDLE File, std::uint64_t Length) noexcept
{
    for (TStagedFile& staged : Files)
        if (staged.File && staged.File.Get() == File) staged.Length = Length;
}

bool TStagedFiles::ReadJournal(std::vector<std::string>& Names) const
{
    // The journal lies in a folder that other users may write: it is read
    // through no link, and only the names that the run itself accepts count,
    // so that it moves no file out of the folder. Its lines end in a line
    // feed each; a last line without one was cut off before any move was
    // made.
    const TPlainFile file(CreateFileA(PathOf(JournalName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > MaxResponseBytes) return false;
    std::string text(size.LowPart, '\0');
    DWORD count = 0;
    if (!ReadFile(file.Get(), &text[0], size.LowPart, &count, nullptr) || count != size.LowPart) return false;
    std::string name;
    for (const char c : text) {
        if (c != '\n') {
            name += c;
            continue;
        }
        if (!IsSafeEntryName(Folder, name)) return false;
        Names.push_back(name);
        name.clear();
    }
    return true;
}

bool TStagedFiles::WriteJournal() const
{
    // Created new and through no link: nothing stands at the name after
    // RemoveLeftovers, and what another user put there since is not written.
    const TPlainFile file(CreateFileA(PathOf(JournalName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    std::string text;
    for (const std::string& name : Targets) {
        text += name;
        text += '\n';
    }
    DWORD written = 0;
    const bool flushed = file &&
        WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size() && StagedFileHooks.FlushFileBuffers(file.Get());
    if (flushed)
        LogStep("Wrote the journal ", PathOf(JournalName));
    else
        LogFailedStep(GetLastError(), "Cannot write the journal ", PathOf(JournalName));
    return flushed;
}

bool TStagedFiles::Move(std::size_t Index)
{
    const std::string target = PathOf(Targets[Index]);
    // A folder at the target would be moved aside whole; it stops the commit instead.
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        LogFailedStep(0, "A folder stands at the name of ", Targets[Index]);
        return false;
    }
    // The earlier file is renamed, not copied: it keeps its data, times and
    // attributes (read-only too) for the undo. A file that another program
    // holds open without sharing its deletion cannot be renamed, which stops
    // the commit before anything of this entry has changed.
    const std::string aside = TemporaryPath(Index, ".old");
    return (attributes == INVALID_FILE_ATTRIBUTES ||
            MoveLogged(target, aside, "Set aside the earlier ", "Cannot set aside the earlier ", Targets[Index],
                       aside)) &&
        MoveIn(Index);
}

bool TStagedFiles::MoveIn(std::size_t Index)
{
    // The new name is a full path: the system makes the name given to a
    // rename by handle full from the current folder, as any other file name
    // (and then takes no root folder beside it). The folder that the run
    // holds cannot be renamed, so the path still names it.
    const std::string target = PathOf(Targets[Index]);
    const std::string source = TemporaryPath(Index, ".new");
    const int wideSize = MultiByteToWideChar(CP_ACP, 0, target.c_str(), -1, nullptr, 0);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + sizeof(WCHAR) * static_cast<std::size_t>(wideSize));
    FILE_RENAME_INFO* const rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    // In bytes, without the terminating 0 that the name keeps.
    rename->FileNameLength = static_cast<DWORD>(sizeof(WCHAR) * static_cast<std::size_t>(wideSize - 1));
    if (wideSize > 1 && MultiByteToWideChar(CP_ACP, 0, target.c_str(), -1, rename->FileName, wideSize) == wideSize &&
        StagedFileHooks.SetFileInformationByHandle(Files[Index].File.Get(), FileRenameInfo, rename,
                                                   static_cast<DWORD>(buffer.size()))) {
        // In place, it is let go of: a later entry of the same name moves
        // it aside by its name.
        Files[Index].File.Reset();
        LogNamedStep(false, 0, "Moved in ", Targets[Index], source);
        return true;
    }
    LogNamedStep(true, GetLastError(), "Cannot move in ", Targets[Index], source);
    return false;
}

bool TStagedFiles::Undo(const std::vector<std::string>& Names) const
{
    // Last first, so that a name listed twice gets back the file it held
    // before each of its moves, the earliest one last. Each index is taken
    // back as far as its move went, read from the names that stand: no
    // ".new" file means the new file was moved in, and it goes back to its
    // ".new" name (deleted only once the journal is gone, so that a second
    // undo from the journal finds every index as the first left it); a
    // ".old" file is the earlier file, which goes back over its final name.
    for (std::size_t i = Names.size(); i-- > 0;) {
        const std::string target = PathOf(Names[i]);
        const std::string staged = TemporaryPath(i, ".new");
        const std::string aside = TemporaryPath(i, ".old");
        if ((!Exists(staged) && Exists(target) &&
             !MoveLogged(target, staged, "Took back ", "Cannot take back ", Names[i], staged)) ||
            (Exists(aside) &&
             !MoveLogged(aside, target, "Put back the earlier ", "Cannot put back the earlier ", Names[i], aside))) {
            LogFailedStep(0, "Cannot put the earlier files back; the journal stays: ", Folder);
            return false;
        }
    }
    if (!DeleteTemporary(PathOf(JournalName))) {
        LogFailedStep(GetLastError(), "Cannot delete the journal; it stays: ", Folder);
        return false;
    }
    LogStep("The earlier files are back in ", Folder);
    return true;
}

bool TStagedFiles::Commit()
{
    LogStep("Putting the files in place in ", Folder);
    Journaled = true;
    // Each file is the one its handle wrote, of the length recorded for it;
    // its data are on the disk before the first move, as the journal is: the
    // file system keeps its names, not the data written under them, through
    // a power cut, and once the journal is gone the earlier files go.
    bool moved = static_cast<bool>(FolderHandle);
    for (std::size_t i = 0; moved && i < Files.size(); ++i) {
        LARGE_INTEGER size{};
        const HANDLE file = Files[i].File.Get();
        moved = file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &size) &&
            static_cast<std::uint64_t>(size.QuadPart) == Files[i].Length;
        if (!moved) {
            LogNamedStep(true, 0, "Not the length that was written: ", Targets[i], TemporaryPath(i, ".new"));
        } else if (!StagedFileHooks.FlushFileBuffers(file)) {
            LogNamedStep(true, GetLastError(), "Cannot write through to the disk: ", Targets[i],
                         TemporaryPath(i, ".new"));
            moved = false;
        }
    }
    moved = moved && WriteJournal();
    for (std::size_t i = 0; moved && i < Targets.size(); ++i) moved = Move(i);
    // The files are let go of before the undo, which moves them by name, and
    // before the set-aside files go.
    Files.clear();
    // The commit is complete once the journal is gone; the files set aside
    // are then of no more use, and one that cannot be deleted is a leftover.
    if (moved && DeleteTemporary(PathOf(JournalName))) {
        Journaled = false;
        for (std::size_t i = 0; i < Targets.size(); ++i) RemoveSetAside(TemporaryPath(i, ".old"), Targets[i]);
        Targets.clear();
        FolderHandle.Reset();
        LogStep("All files are in place in ", Folder);
        return true;
    }
    Journaled = !Undo(Targets);
    Discard();
    return false;
}

void TStagedFiles::Discard()
{
    Files.clear();
    if (!Journaled) {
        for (std::size_t i = 0; i < Targets.size(); ++i) StagedFileHooks.DeleteFileA(TemporaryPath(i, ".new").c_str());
    }
    Targets.clear();
    FolderHandle.Reset();
}
