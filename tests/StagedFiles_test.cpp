// The swap of the staged files against the real file system, with the moves,
// deletions, attribute changes and flushes failing from each call in turn on
// (the undo's too), or the run ending at each call in turn; a fresh instance over the same folder then finds every final name
// with its earlier file or the whole new set in place.

#include "common/SetupLog.h"
#include "installer/StagedFileHooks.h"
#include "installer/StagedFiles.h"
#include "tests/support/FileContent.h"
#include "tests/support/FolderFiles.h"
#include "tests/support/RegistryValues.h"
#include "vcl/SystemHandles.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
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

// Empties Folder (read-only files and sub-folders too) and makes it.
void EmptyFolder(const std::string& Folder)
{
    CreateDirectoryA(Folder.c_str(), nullptr);
    const TFiles files = FolderTree(Folder);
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
    Staged.Written(file, written);
}

// Over the earlier installation and Beside, freshly written in an emptied
// Folder, stages Files (name and content) in turn in one run and gives
// whether the commit succeeded.
bool CommitOverEarlier(const std::string& Folder, const std::vector<std::pair<std::string, std::string>>& Files,
                       const TFiles& Beside = {})
{
    EmptyFolder(Folder);
    WriteFiles(Folder, Earlier);
    WriteFiles(Folder, Beside);
    TStagedFiles staged(Folder);
    EXPECT_TRUE(staged.RemoveLeftovers());
    for (const auto& [name, content] : Files) StageFile(staged, name, content);
    return staged.Commit();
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
        const TFiles after = WithoutWaiting(Folder, FolderTree(Folder));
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
    EXPECT_EQ(FolderTree(folder), NewSet);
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
        EXPECT_EQ(FolderTree(folder).size(), readOnly ? 1u : 0u);
        EXPECT_EQ(FolderTree(outside), (TFiles{{"other.dat", "another user's file"}}));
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
    EXPECT_EQ(FolderTree(folder), (TFiles{{"~VELTO#2.NEW", "folder"}}));

    EmptyFolder(folder);
    WriteFileContent(folder + "\\~velto#journal", "..\\outside.txt\n");
    WriteFileContent(folder + "\\~velto#0.old", "set aside");
    EXPECT_FALSE(TStagedFiles(folder).RemoveLeftovers());
    EXPECT_EQ(FolderTree(folder), (TFiles{{"~velto#journal", "..\\outside.txt\n"}, {"~velto#0.old", "set aside"}}));

    EmptyFolder(folder);
    RemoveDirectoryA(folder.c_str());
}

// A journal that cannot be read goes, with the staged files, when no file
// stands set aside beside it (a power cut while it was written): nothing
// had moved, and every later run would stop at it.
TEST(StagedFilesLeftovers, AJournalThatCannotBeReadGoesWhenNoFileIsSetAside)
{
    const std::string folder = TestFolder();
    for (const char* journal : {"a.exe\nb.d\x01t\n", "", "\0\0\0\0", "..\\outside.txt\n"}) {
        SCOPED_TRACE(journal);
        EmptyFolder(folder);
        WriteFiles(folder, Earlier);
        WriteFileContent(folder + "\\~velto#journal", journal);
        WriteFileContent(folder + "\\~velto#0.new", "staged");
        EXPECT_TRUE(TStagedFiles(folder).RemoveLeftovers());
        EXPECT_EQ(FolderTree(folder), Earlier);
    }
    EmptyFolder(folder);
    RemoveDirectoryA(folder.c_str());
}

// From Stage to its move no other opener can write the staged file, delete
// or rename it, or put another file at its name (a hard link to a file
// elsewhere), nor rename the folder: what the run wrote through the handle
// is what is put in place, and the file elsewhere keeps its bytes.
TEST(StagedFilesHandle, NoOtherFileOrByteComesBetweenStageAndTheMove)
{
    const std::string folder = TestFolder();
    const std::string outside = folder + "-outside";
    const std::string other = outside + "\\other.dat";
    EmptyFolder(folder);
    EmptyFolder(outside);
    WriteFiles(folder, Earlier);
    WriteFileContent(other, "another user's file");
    {
        TStagedFiles staged(folder);
        ASSERT_TRUE(staged.RemoveLeftovers());
        const HANDLE file = staged.Stage("a.exe");
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const std::string path = folder + "\\~velto#0.new";
        const auto tryEverything = [&] {
            EXPECT_FALSE(DeleteFileA(path.c_str()));
            EXPECT_FALSE(MoveFileExA(path.c_str(), (folder + "\\moved.dat").c_str(), 0));
            EXPECT_FALSE(CreateHardLinkA(path.c_str(), other.c_str(), nullptr));
            const HANDLE writer =
                CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
            if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
            EXPECT_FALSE(MoveFileExA(folder.c_str(), (folder + "-moved").c_str(), 0));
        };
        tryEverything(); // before the download
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, "new a", 5, &written, nullptr));
        staged.Written(file, written);
        tryEverything(); // between the download's check and the move
        EXPECT_TRUE(staged.Commit());
    }
    TFiles expected = Earlier;
    expected["a.exe"] = "new a";
    EXPECT_EQ(WithoutWaiting(folder, FolderTree(folder)), expected);
    EXPECT_EQ(FolderTree(outside), (TFiles{{"other.dat", "another user's file"}}));
    EmptyFolder(folder);
    EmptyFolder(outside);
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(outside.c_str());
}

// A staged file whose length is not the one recorded for it (more or fewer
// bytes than the download wrote, or none recorded) puts nothing in place.
TEST(StagedFilesHandle, AFileOfAnotherLengthThanWrittenStopsTheCommit)
{
    struct Case {
        const char* Name;
        const char* Extra;     // written after the length is recorded
        std::int64_t Recorded; // the length recorded, -1: none
    };
    const Case cases[] = {
        {"more bytes than recorded", "and more", 5},
        {"fewer bytes than recorded", "", 6},
        {"no length recorded", "", -1},
    };
    const std::string folder = TestFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EmptyFolder(folder);
        WriteFiles(folder, Earlier);
        {
            TStagedFiles staged(folder);
            ASSERT_TRUE(staged.RemoveLeftovers());
            StageFile(staged, "c.txt", "new c");
            const HANDLE file = staged.Stage("a.exe");
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(file, "new a", 5, &written, nullptr));
            if (c.Recorded >= 0) staged.Written(file, static_cast<std::uint64_t>(c.Recorded));
            ASSERT_TRUE(WriteFile(file, c.Extra, lstrlenA(c.Extra), &written, nullptr));
            EXPECT_FALSE(staged.Commit());
        }
        EXPECT_EQ(FolderTree(folder), Earlier);
    }
    EmptyFolder(folder);
    RemoveDirectoryA(folder.c_str());
}

// The set-aside files that a running program holds, as it holds its own EXE
// or DLL: renamed, they cannot be deleted (ERROR_ACCESS_DENIED). Wine
// deletes a file that a program maps once the mapping ends and reports
// success at once, so the deletion is refused here by name.
const std::vector<std::string> InUse = {"~velto#0.old", "~velto#7.old"};

BOOL WINAPI DeleteUnlessInUse(LPCSTR Path)
{
    const std::string path = Path;
    for (const std::string& name : InUse) {
        if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    return DeleteFileA(Path);
}

// A set-aside file in use once its journal is gone, after the commit or
// found by a later run, waits for the restart under a name that no run
// looks for, the system told to delete it then, and the runs go on.
TEST(StagedFilesLeftovers, ASetAsideFileInUseWaitsForTheRestart)
{
    const std::string folder = TestFolder();
    StagedFileHooks.DeleteFileA = &DeleteUnlessInUse;
    EXPECT_TRUE(CommitOverEarlier(folder, {{"b.dat", "new b"}}));
    WriteFileContent(folder + "\\~velto#7.old", "left by an earlier run");
    EXPECT_TRUE(TStagedFiles(folder).RemoveLeftovers());
    EXPECT_TRUE(TStagedFiles(folder).RemoveLeftovers());
    StagedFileHooks = TStagedFileHooks();

    std::map<std::string, std::string> waiting;
    for (const auto& [name, content] : FolderTree(folder)) {
        if (IsWaitingName(name)) waiting[name.substr(0, name.find(".old.") + 4)] = name;
    }
    EXPECT_EQ(waiting.size(), 2u);
    EXPECT_EQ(FileContent(folder + "\\" + waiting["~velto#0.old"]), "earlier b");
    EXPECT_EQ(FileContent(folder + "\\" + waiting["~velto#7.old"]), "left by an earlier run");
    const std::optional<TStored> pending =
        ReadStored("System\\CurrentControlSet\\Control\\Session Manager", "PendingFileRenameOperations");
    EXPECT_TRUE(pending && pending->Type == REG_MULTI_SZ);
    const std::string operations = pending ? pending->Bytes : "";
    for (const auto& [name, path] : waiting) EXPECT_NE(operations.find(path), std::string::npos) << name;

    TFiles expected = Earlier;
    expected["b.dat"] = "new b";
    EXPECT_EQ(WithoutWaiting(folder, FolderTree(folder)), expected);
    EmptyFolder(folder);
    RemoveDirectoryA(folder.c_str());
}

// What needs a person is named in the log, and each failure carries the
// system's code of the call that failed: a journal that cannot be read beside
// set-aside files names each of them; a staged file that cannot be made
// because a file stands at its name says ERROR_FILE_EXISTS (80). Every step
// of a swap names its file by the entry's name, the temporary name in
// brackets: a commit whose earlier file is in use at its deletion, and one
// whose second move finds a folder, which takes back the first.
TEST(StagedFilesLog, NamesTheEntriesWhatNeedsAPersonAndTheSystemsCode)
{
    const std::string folder = TestFolder();
    const std::string log = folder + "-log.txt";
    EmptyFolder(folder);
    OpenLog(log.c_str());
    PlaceLog("");
    WriteFileContent(folder + "\\~velto#journal", "a\x01\n");
    WriteFileContent(folder + "\\~velto#0.old", "set aside");
    WriteFileContent(folder + "\\~velto#2.old", "set aside");
    EXPECT_FALSE(TStagedFiles(folder).RemoveLeftovers());
    EmptyFolder(folder);
    {
        TStagedFiles staged(folder);
        EXPECT_TRUE(staged.RemoveLeftovers());
        WriteFileContent(folder + "\\~velto#0.new", "planted");
        EXPECT_EQ(staged.Stage("a.exe"), INVALID_HANDLE_VALUE);
    }
    StagedFileHooks.DeleteFileA = &DeleteUnlessInUse;
    EXPECT_TRUE(CommitOverEarlier(folder, {{"a.exe", "new a"}}));
    StagedFileHooks = TStagedFileHooks();
    EXPECT_FALSE(CommitOverEarlier(folder, {{"b.dat", "new b"}, {"c.txt", "new c"}}, {{"c.txt", "folder"}}));
    // The run's log is held open with the right to remove it, so only a
    // reader that shares deletion may read it while it is open.
    std::string text(4096, '\0');
    const TPlainFile reader(CreateFileA(log.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    DWORD read = 0;
    ASSERT_TRUE(reader && ReadFile(reader.Get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr));
    text.resize(read);
    for (const std::string& line :
         {"Needs a person: " + folder + "\\~velto#0.old\r\n", "Needs a person: " + folder + "\\~velto#2.old\r\n",
          "Cannot create the staged file " + folder + "\\~velto#0.new (system error 80)\r\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    // The swaps' lines, each in turn, without the time stamps.
    std::vector<std::string> swaps;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::size_t time = text.find(' ', at);
        const std::string line = text.substr(text.find(' ', time + 1) + 1, end - text.find(' ', time + 1) - 1);
        if (!swaps.empty() || line.rfind("Putting the files in place", 0) == 0) swaps.push_back(line);
    }
    const std::vector<std::string> expected = {
        "Putting the files in place in " + folder,
        "Wrote the journal " + folder + "\\~velto#journal",
        "Set aside the earlier a.exe [~velto#0.old]",
        "Moved in a.exe [~velto#0.new]",
        "Cannot delete, in use: a.exe [~velto#0.old] (system error 5)",
        "Set aside, to be deleted when the system restarts: a.exe [~velto#0.old.",
        "All files are in place in " + folder,
        "Putting the files in place in " + folder,
        "Wrote the journal " + folder + "\\~velto#journal",
        "Set aside the earlier b.dat [~velto#0.old]",
        "Moved in b.dat [~velto#0.new]",
        "A folder stands at the name of c.txt",
        "Took back b.dat [~velto#0.new]",
        "Put back the earlier b.dat [~velto#0.old]",
        "The earlier files are back in " + folder,
    };
    ASSERT_EQ(swaps.size(), expected.size()) << text;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The set-aside name's time is the run's own.
        EXPECT_EQ(swaps[i].substr(0, expected[i].back() == '.' ? expected[i].size() : std::string::npos), expected[i])
            << text;
    }
    EmptyFolder(folder);
    RemoveDirectoryA(folder.c_str());
}
