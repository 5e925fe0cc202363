#include "installer/StagedFiles.h"

#include "distribution/EntryName.h"
#include "installer/SetupLog.h"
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
// itself, not its target), as it was opened, and to Info what the system
// tells of it; gives the path's length, 0 when it cannot be opened or named
// in NameSize characters (Info is then not written, or only in part).
DWORD OpenedName(const char* Path, DWORD Flags, char* Name, BY_HANDLE_FILE_INFORMATION& Info)
{
    const TPlainFile file(CreateFileA(Path, FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | Flags, nullptr));
    const DWORD length = file && GetFileInformationByHandle(file.Get(), &Info)
        ? GetFinalPathNameByHandleA(file.Get(), Name, NameSize, FILE_NAME_OPENED)
        : 0;
    return length < NameSize ? length : 0;
}

// Writes the data of the file at Path through to the disk; false when it
// cannot be opened or flushed.
bool Flushed(const std::string& Path)
{
    const TPlainFile file(
        CreateFileA(Path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file && StagedFileHooks.FlushFileBuffers(file.Get());
}

// Logs one step: What and the path it concerns. One function for all the
// steps, so that the text is put together in one place only.
__attribute__((noinline)) void LogStep(const char* What, const std::string& Path)
{
    WriteLog(What + Path);
}

// Renames From to To, which must not exist, logging the step.
bool MoveLogged(const std::string& From, const std::string& To)
{
    const bool moved = StagedFileHooks.MoveFileExA(From.c_str(), To.c_str(), 0);
    LogStep(moved ? "Moved to its new name: " : "Cannot move: ", From);
    return moved;
}

} // namespace

TStagedFiles::TStagedFiles(std::string Folder) : Folder(std::move(Folder))
{
}

TStagedFiles::~TStagedFiles()
{
    Discard();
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

bool TStagedFiles::RemoveLeftovers() const
{
    // A name is deleted only when the system names its file by that very
    // name: Wine resolves a link of the host's file system to its target for
    // every call, a deletion and an attribute change too, so that such a link
    // cannot go without its target; it stays, and the run stops. A Windows
    // link is opened as itself, names itself, and goes. So does a hard link,
    // the file's other name keeping it, unless it is read-only: its
    // attribute, which must be cleared before the deletion, is the other
    // name's too. The folder is opened through its links, as the names in
    // it are; its full path and a backslash are followed by each name in turn.
    char expected[NameSize + MAX_PATH];
    BY_HANDLE_FILE_INFORMATION info;
    DWORD folderLength = OpenedName(Folder.c_str(), 0, expected, info);
    if (folderLength > 0 && expected[folderLength - 1] != '\\') expected[folderLength++] = '\\';
    const auto namesItself = [&expected, folderLength, &info](const std::string& Path, const char* Name) {
        char named[NameSize];
        const DWORD length = OpenedName(Path.c_str(), FILE_FLAG_OPEN_REPARSE_POINT, named, info);
        lstrcpynA(expected + folderLength, Name, MAX_PATH);
        // Info is read only once the name is known, and so written.
        return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, named, length, expected, -1) == CSTR_EQUAL &&
            (info.nNumberOfLinks == 1 || !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY));
    };

    const std::string journal = PathOf(JournalName);
    if (Exists(journal)) {
        LogStep("Taking back the moves of an ended run: ", journal);
        std::vector<std::string> names;
        if (!namesItself(journal, JournalName) || !ReadJournal(names)) {
            LogStep("Cannot read the journal, the files stay: ", journal);
            return false;
        }
        if (!Undo(names)) return false;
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
            !DeleteTemporary(path)) {
            LogStep("Cannot free the temporary name ", path);
            freed = false;
        }
    } while (FindNextFileA(search.Get(), &found));
    return freed;
}

std::string TStagedFiles::Stage(const std::string& Name)
{
    Targets.push_back(Name);
    const std::string path = TemporaryPath(Targets.size() - 1, ".new");
    // Created new and through no link, so that what another user put at the
    // name since RemoveLeftovers (in a folder that others can write) is
    // never written through; the download then replaces this empty file of
    // the run's own.
    const TPlainFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) LogStep("Cannot create the staged file ", path);
    return file ? path : std::string();
}

bool TStagedFiles::ReadJournal(std::vector<std::string>& Names) const
{
    // The journal lies in a folder that other users may write: it is read
    // through no link, and only plain names of this folder count, so that it
    // moves no file elsewhere. Its lines end in a line feed each; a last line
    // without one was cut off before any move was made.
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
        if (!IsSafeEntryName(Folder, name) || name.find_first_of("\\/") != std::string::npos) return false;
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
    LogStep(flushed ? "Wrote the journal " : "Cannot write the journal ", PathOf(JournalName));
    return flushed;
}

bool TStagedFiles::Move(std::size_t Index) const
{
    const std::string target = PathOf(Targets[Index]);
    // A folder at the target would be moved aside whole; it stops the commit instead.
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        LogStep("A folder stands at ", target);
        return false;
    }
    // The earlier file is renamed, not copied: it keeps its data, times and
    // attributes (read-only too) for the undo. A file that another program
    // holds open without sharing its deletion cannot be renamed, which stops
    // the commit before anything of this entry has changed.
    return (attributes == INVALID_FILE_ATTRIBUTES || MoveLogged(target, TemporaryPath(Index, ".old"))) &&
        MoveLogged(TemporaryPath(Index, ".new"), target);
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
        if ((!Exists(staged) && Exists(target) && !MoveLogged(target, staged)) ||
            (Exists(aside) && !MoveLogged(aside, target))) {
            LogStep("Cannot put the earlier files back; the journal stays: ", Folder);
            return false;
        }
    }
    if (!DeleteTemporary(PathOf(JournalName))) {
        LogStep("Cannot delete the journal; it stays: ", Folder);
        return false;
    }
    LogStep("The earlier files are back in ", Folder);
    return true;
}

bool TStagedFiles::Commit()
{
    LogStep("Putting the files in place in ", Folder);
    Journaled = true;
    // The new files' data are on the disk before the first move, as the
    // journal is: the file system keeps its names, not the data written
    // under them, through a power cut, and once the journal is gone the
    // earlier files go.
    bool moved = true;
    for (std::size_t i = 0; moved && i < Targets.size(); ++i) moved = Flushed(TemporaryPath(i, ".new"));
    moved = moved && WriteJournal();
    for (std::size_t i = 0; moved && i < Targets.size(); ++i) moved = Move(i);
    // The commit is complete once the journal is gone; the files set aside
    // are then of no more use, and one that cannot be deleted is a leftover.
    if (moved && DeleteTemporary(PathOf(JournalName))) {
        Journaled = false;
        const std::size_t count = Targets.size();
        Targets.clear();
        for (std::size_t i = 0; i < count; ++i) DeleteTemporary(TemporaryPath(i, ".old"));
        LogStep("All files are in place in ", Folder);
        return true;
    }
    Journaled = !Undo(Targets);
    Discard();
    return false;
}

void TStagedFiles::Discard()
{
    if (!Journaled) {
        for (std::size_t i = 0; i < Targets.size(); ++i) StagedFileHooks.DeleteFileA(TemporaryPath(i, ".new").c_str());
    }
    Targets.clear();
}
