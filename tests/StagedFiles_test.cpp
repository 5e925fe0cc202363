// The swap of the staged files against the real file system, with the moves,
// deletions, attribute changes and flushes failing from each call in turn on
// (the undo's too), or the run ending at each call in turn; a fresh instance over the same folder then finds every final name
// with its earlier file or the whole new set in place.

#include "installer/StagedFileHooks.h"
#include "installer/StagedFiles.h"
#include "tests/support/FileContent.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// What ends a run at a hooked call in the middle of the swap: unwound like a
// run that was killed, nothing of the swap runs after it.
struct TEnded {};

enum class TKind { Move, Delete, Attributes, Flush };
enum class THow { Fails, Ends };

// The hooked calls that go wrong: of Kind, the At-th and every later one
// fail, or the run ends at the At-th; Struck once one went wrong.
struct TFault {
    TKind Kind;
    THow How;
    int At;
    int Calls[4];
    bool Struck;
};
TFault Fault{};

// Counts a call of Kind; true when it must fail, after throwing when the run
// must end there instead.
bool Strikes(TKind Kind)
{
    if (Fault.Kind != Kind || ++Fault.Calls[static_cast<int>(Kind)] < Fault.At) return false;
    if (Fault.How == THow::Ends) {
        if (Fault.Struck) return false;
        Fault.Struck = true;
        throw TEnded();
    }
    Fault.Struck = true;
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

BOOL WINAPI HookedMove(LPCSTR From, LPCSTR To, DWORD Flags)
{
    return !Strikes(TKind::Move) && MoveFileExA(From, To, Flags);
}

BOOL WINAPI HookedDelete(LPCSTR Path)
{
    return !Strikes(TKind::Delete) && DeleteFileA(Path);
}

BOOL WINAPI HookedAttributes(LPCSTR Path, DWORD Attributes)
{
    return !Strikes(TKind::Attributes) && SetFileAttributesA(Path, Attributes);
}

BOOL WINAPI HookedFlush(HANDLE File)
{
    return !Strikes(TKind::Flush) && FlushFileBuffers(File);
}

// A move by handle counts with the moves by name.
BOOL WINAPI HookedRename(HANDLE File, FILE_INFO_BY_HANDLE_CLASS Class, LPVOID Information, DWORD Size)
{
    return !Strikes(TKind::Move) && SetFileInformationByHandle(File, Class, Information, Size);
}

using TFiles = std::map<std::string, std::string>;

// The earlier installation (a.exe read-only) and the files of the run, in
// the order staged: b.dat is listed twice, c.txt is new, and two entries lie
// in a sub-folder that exists, one of them new.
const TFiles Earlier = {{"a.exe", "earlier a"}, {"b.dat", "earlier b"}, {"sub", "folder"}, {"sub\\x.dat", "earlier x"}};
const std::vector<std::pair<std::string, std::string>> Staged = {{"a.exe", "new a"},         {"b.dat", "new b, first"},
                                                                 {"sub\\x.dat", "new x"},    {"c.txt", "new c"},
                                                                 {"b.dat", "new b, second"}, {"sub\\y.txt", "new y"}};
const TFiles NewSet = {{"a.exe", "new a"}, {"b.dat", "new b, second"}, {"c.txt", "new c"},
                       {"sub", "folder"},  {"sub\\x.dat", "new x"},    {"sub\\y.txt", "new y"}};

std::string TestFolder()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return std::string(temp) + "velto-staged";
}

// The files of Folder and its sub-folders by name ("sub\\x.dat"), "folder"
// for a sub-folder.
TFiles FolderFiles(const std::string& Folder, const std::string& Prefix = "")
{
    TFiles files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((Folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = Folder + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files[Prefix + name] = "folder";
            files.merge(FolderFiles(path, Prefix + name + "\\"));
        } else {
            files[Prefix + name] = FileContent(path);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

// Empties Folder (read-only files and sub-folders too) and makes it.
void EmptyFolder(const std::string& Folder)
{
    CreateDirectoryA(Folder.c_str(), nullptr);
    const TFiles files = FolderFiles(Folder);
    // The longest names first: a sub-folder's files before the sub-folder.
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        const std::string path = Folder + "\\" + file->first;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (file->second == "folder") RemoveDirectoryA(path.c_str());
        DeleteFileA(path.c_str());
    }
}

// Writes the files in Folder, sub-folders ("folder") too.
void WriteFiles(const std::string& Folder, const TFiles& Files)
{
    for (const auto& [name, content] : Files) {
        const std::string path = Folder + "\\" + name;
        if (content == "folder")
            CreateDirectoryA(path.c_str(), nullptr);
        else
            WriteFileContent(path, content);
    }
}

// Whether Name is the name under which a set-aside file in use waits for the
// restart: "~velto#<n>.old." and 16 hexadecimal digits.
bool IsWaitingName(const std::string& Name)
{
    const std::size_t dot = Name.find(".old.");
    return Name.rfind("~velto#", 0) == 0 && dot != std::string::npos && Name.size() == dot + 5 + 16 &&
        Name.find_first_not_of("0123456789ABCDEF", dot + 5) == std::string::npos;
}

// Files without those that wait for the restart, which are deleted.
TFiles WithoutWaiting(const std::string& Folder, TFiles Files)
{
    for (auto file = Files.begin(); file != Files.end();) {
        if (!IsWaitingName(file->first)) {
            ++file;
            continue;
        }
        const std::string path = Folder + "\\" + file->first;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
        file = Files.erase(file);
    }
    return Files;
}

// Stages the file for Name and writes Content through the handle that Stage
// gives, as the download does, recording its length.
void StageFile(TStagedFiles& Staged, const std::string& Name, const std::string& Content)
{
    const HANDLE file = Staged.Stage(Name);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, Content.data(), static_cast<DWORD>(Content.size()), &written, nullptr)) << Name;
    Staged.Written(written);
}

struct TSwapCase {
    const char* Name;
    TKind Kind;
    THow How;
};

class StagedFilesSwap : public testing::TestWithParam<TSwapCase> {
protected:
    void TearDown() override
    {
        StagedFileHooks = TStagedFileHooks();
        EmptyFolder(Folder);
        RemoveDirectoryA(Folder.c_str());
    }

    const std::string Folder = TestFolder();
};

struct CaseName {
    std::string operator()(const testing::TestParamInfo<TSwapCase>& Info) const { return Info.param.Name; }
};

} // namespace

TEST_P(StagedFilesSwap, LeavesTheEarlierFilesOrTheWholeNewSet)
{
    const TSwapCase& c = GetParam();
    for (int at = 1;; ++at) {
        SCOPED_TRACE("call " + std::to_string(at));
        EmptyFolder(Folder);
        WriteFiles(Folder, Earlier);
        SetFileAttributesA((Folder + "\\a.exe").c_str(), FILE_ATTRIBUTE_READONLY);

        bool committed = false;
        bool ended = false;
        Fault = {c.Kind, c.How, at, {}, false};
        StagedFileHooks = {&HookedMove, &HookedDelete, &HookedAttributes, &HookedFlush, &HookedRename};
        try {
            TStagedFiles staged(Folder);
            ASSERT_TRUE(staged.RemoveLeftovers());
            for (const auto& [name, content] : Staged) StageFile(staged, name, content);
            committed = staged.Commit();
        } catch (const TEnded&) {
            ended = true;
        }
        StagedFileHooks = TStagedFileHooks();

        EXPECT_TRUE(TStagedFiles(Folder).RemoveLeftovers());
        // A set-aside file that could not be deleted once the new set was
        // in place waits for the restart under a name of its own.
        const TFiles after = WithoutWaiting(Folder, FolderFiles(Folder));
        if (ended) {
            EXPECT_TRUE(after == Earlier || after == NewSet);
        } else {
            EXPECT_EQ(after, committed ? NewSet : Earlier);
        }
        if (after == Earlier) {
            EXPECT_TRUE(GetFileAttributesA((Folder + "\\a.exe").c_str()) & FILE_ATTRIBUTE_READONLY);
        }
        // The last round is the one whose fault no call reached.
        if (!Fault.Struck) {
            EXPECT_TRUE(committed);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachCallInTurn, StagedFilesSwap,
                         testing::Values(TSwapCase{"MoveFails", TKind::Move, THow::Fails},
                                         TSwapCase{"RunEndsAtAMove", TKind::Move, THow::Ends},
                                         TSwapCase{"DeletionFails", TKind::Delete, THow::Fails},
                                         TSwapCase{"RunEndsAtADeletion", TKind::Delete, THow::Ends},
                                         TSwapCase{"ClearingReadOnlyFails", TKind::Attributes, THow::Fails},
                                         TSwapCase{"RunEndsAtClearingReadOnly", TKind::Attributes, THow::Ends},
                                         TSwapCase{"FlushFails", TKind::Flush, THow::Fails},
                                         TSwapCase{"RunEndsAtAFlush", TKind::Flush, THow::Ends}),
                         CaseName());

// The files written through to the disk before the first move, by name.
std::vector<std::string> FlushedBeforeAMove;
bool Moved = false;

BOOL WINAPI NoteFlush(HANDLE File)
{
    char path[MAX_PATH];
    const DWORD length = GetFinalPathNameByHandleA(File, path, sizeof path, FILE_NAME_OPENED);
    const std::string name(path, length < sizeof path ? length : 0);
    if (!Moved) FlushedBeforeAMove.push_back(name.substr(name.rfind('\\') + 1));
    return FlushFileBuffers(File);
}

BOOL WINAPI NoteMove(LPCSTR From, LPCSTR To, DWORD Flags)
{
    Moved = true;
    return MoveFileExA(From, To, Flags);
}

BOOL WINAPI NoteRename(HANDLE File, FILE_INFO_BY_HANDLE_CLASS Class, LPVOID Information, DWORD Size)
{
    Moved = true;
    return SetFileInformationByHandle(File, Class, Information, Size);
}

// A power cut keeps the file system's names, not the data written under
// them: every new file's data and the journal are on the disk before any
// name changes, so that a file put in place holds its bytes.
TEST(StagedFilesCommit, PutsNothingInPlaceBeforeTheDataAndTheJournalAreOnTheDisk)
{
    const std::string folder = TestFolder();
    EmptyFolder(folder);
    WriteFiles(folder, Earlier);
    StagedFileHooks.FlushFileBuffers = &NoteFlush;
    StagedFileHooks.MoveFileExA = &NoteMove;
    StagedFileHooks.SetFileInformationByHandle = &NoteRename;
    {
        TStagedFiles staged(folder);
        ASSERT_TRUE(staged.RemoveLeftovers());
        for (const auto& [name, content] : Staged) StageFile(staged, name, content);
        EXPECT_TRUE(staged.Commit());
    }
    StagedFileHooks = TStagedFileHooks();
    EXPECT_EQ(FlushedBeforeAMove,
              (std::vector<std::string>{"~velto#0.new", "~velto#1.new", "~velto#2.new", "~velto#3.new", "~velto#4.new",
                                        "~velto#5.new", "~velto#journal"}));
    EXPECT_EQ(FolderFiles(folder), NewSet);
    EmptyFolder(folder);
    RemoveDirectoryA(folder.c_str());
}

// A hard link at a temporary name goes, the file's other name keeping it;
// one to a read-only file stays, since clearing its attribute would clear the
// other name's too, and the run stops. The other file keeps its bytes and its
// attribute either way.
TEST(StagedFilesLeftovers, AHardLinkGoesUnlessItsFileIsReadOnly)
{
    const std::string folder = TestFolder();
    const std::string outside = folder + "-outside";
    const std::string other = outside + "\\other.dat";
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        EmptyFolder(folder);
        EmptyFolder(outside);
        WriteFileContent(other, "another user's file");
        if (readOnly) SetFileAttributesA(other.c_str(), FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(CreateHardLinkA((folder + "\\~velto#1.new").c_str(), other.c_str(), nullptr));
        EXPECT_EQ(TStagedFiles(folder).RemoveLeftovers(), !readOnly);
        EXPECT_EQ(FolderFiles(folder).size(), readOnly ? 1u : 0u);
        EXPECT_EQ(FolderFiles(outside), (TFiles{{"other.dat", "another user's file"}}));
        EXPECT_EQ(GetFileAttributesA(other.c_str()) & FILE_ATTRIBUTE_READONLY,
                  readOnly ? DWORD{FILE_ATTRIBUTE_READONLY} : DWORD{0});
    }
    EmptyFolder(folder);
    EmptyFolder(outside);
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(outside.c_str());
}

// What stands at a temporary name and cannot go, and a journal that names a
// file outside the folder, stop the run before it fetches anything; the files
// stay as they are.
TEST(StagedFilesLeftovers, ThatCannotGoFailTheRun)
{
    const std::string folder = TestFolder();
    EmptyFolder(folder);
    CreateDirectoryA((folder + "\\~VELTO#2.NEW").c_str(), nullptr);
    WriteFileContent(folder + "\\~Velto#0.OLD", "left over");
    SetFileAttributesA((folder + "\\~Velto#0.OLD").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(TStagedFiles(folder).RemoveLeftovers());
    EXPECT_EQ(FolderFiles(folder), (TFiles{{"~VELTO#2.NEW", "folder"}}));

    EmptyFolder(folder);
    WriteFileContent(folder + "\\~velto#journal", "..\\outside.txt\n");
    WriteFileContent(folder + "\\~velto#0.old", "set aside");
    EXPECT_FALSE(TStagedFiles(folder).RemoveLeftovers());
    EXPECT_EQ(FolderFiles(folder), (TFiles{{"~velto#journal", "..\\outside.txt\n"}, {"~velto#0.old", "set aside"}}));

    EmptyFolder(folder);
    RemoveDirectoryA(folder.c_str());
}
