// The installation sequence against the real registry of the test prefix and
// the real file system, with the scripted stand-in for WinInet as the server.
// It runs with a view that records what the sequence shows, and in the setup
// window where the test is about what the window draws or does.

#include "common/ExitCode.h"
#include "installer/InstallRecords.h"
#include "installer/SetupHooks.h"
#include "installer/SetupView.h"
#include "installer/StartSetup.h"
#include "installer/Unit1.h"
#include "tests/support/FakeInternet.h"
#include "tests/support/FileContent.h"
#include "tests/support/FolderFiles.h"
#include "tests/support/RegistryValues.h"
#include "tests/support/ScreenPixels.h"
#include "vcl/Application.h"
#include "vcl/Exception.h"
#include "web/RetryPolicy.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const char* const UninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO";
const char* const SystemKey = "Software\\Microsoft\\Windows\\CurrentVersion";
const std::string Base = "/velto/setup/";

// "설치를 진행할 수 없습니다." CR "인터넷 연결을 확인해보세요." in code page 949.
const std::string ErrorText =
    "\xBC\xB3\xC4\xA1\xB8\xA6 \xC1\xF8\xC7\xE0\xC7\xD2 \xBC\xF6 \xBE\xF8\xBD\xC0\xB4\xCF\xB4\xD9.\r"
    "\xC0\xCE\xC5\xCD\xB3\xDD \xBF\xAC\xB0\xE1\xC0\xBB \xC8\xAE\xC0\xCE\xC7\xD8\xBA\xB8\xBC\xBC\xBF\xE4.";

std::string CommonFiles()
{
    return ReadText(SystemKey, "CommonFilesDir").value_or("");
}

bool FileExists(const std::string& Path)
{
    return GetFileAttributesA(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes a folder with the files in it.
void RemoveFolder(const std::string& Folder)
{
    for (const auto& [name, content] : FolderFiles(Folder)) DeleteFileA((Folder + "\\" + name).c_str());
    RemoveDirectoryA(Folder.c_str());
}

// The pixels of a window's client area as they were last drawn.
std::vector<uint32_t> DrawnPixels(HWND Window)
{
    RECT client{};
    GetClientRect(Window, &client);
    return CapturePixels(Window, client);
}

// Whether the bar as drawn shows its position: the same pixels as a progress
// control of the same size that is given the bar's range and position.
testing::AssertionResult DrawnAsPositioned(TProgressBar& Bar)
{
    RECT bounds{};
    GetWindowRect(Bar.Handle(), &bounds);
    HWND reference = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_POPUP, 0, 0, bounds.right - bounds.left,
                                     bounds.bottom - bounds.top, nullptr, nullptr, nullptr, nullptr);
    SendMessageA(reference, PBM_SETRANGE32, 0, Bar.Max());
    SendMessageA(reference, PBM_SETPOS, static_cast<WPARAM>(Bar.Position()), 0);
    ShowWindow(reference, SW_SHOWNOACTIVATE);
    UpdateWindow(reference);
    const std::vector<uint32_t> expected = DrawnPixels(reference);
    DestroyWindow(reference);
    const std::vector<uint32_t> drawn = DrawnPixels(Bar.Handle());
    if (!expected.empty() && drawn == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the bar is not drawn at its position " << Bar.Position() << " of "
                                       << Bar.Max();
}

// A clock that stands still: a bar timed by it repaints only at either end
// of its range and where the window draws what is pending.
DWORD WINAPI StoppedClock()
{
    return 0;
}

// What the sequence showed in its error box, and what still stood then.
struct TBoxSeen {
    HWND Owner;
    std::string Text;
    std::string Caption;
    UINT Style;
    bool RecordsStood;
    std::size_t FilesStood; // files in the install folder
    bool BarDrawnAsPositioned;
};

// A body of Size bytes without 0 bytes.
std::string Body(std::size_t Size, char Seed)
{
    std::string body(Size, Seed);
    for (std::size_t i = 0; i < Size; ++i) body[i] = static_cast<char>('a' + (i * 7 + Seed) % 26);
    return body;
}

// A view that records what the sequence asks of it, in order, into Calls:
// "mark N" and "clear N" for step mark N set and cleared, "max +N" for N added
// to the bar's maximum, "advance N" for the chunks of the downloads that
// follow each other, added up, "draw" and "pump"; a chunk that moves the bar
// back or not at all is recorded on its own as "chunk N". Max adds up the
// sizes added to the maximum.
class TRecordingView : public TSetupView {
public:
    explicit TRecordingView(std::vector<std::string>& Record) : Calls(Record) {}

    void MarkStep(int32_t Step, bool Checked) override
    {
        Calls.push_back((Checked ? "mark " : "clear ") + std::to_string(Step));
    }
    void AddToProgressMax(int32_t Size) override
    {
        Max += Size;
        Calls.push_back("max +" + std::to_string(Size));
    }
    void DownloadProgress(int32_t Chunk, int32_t, int32_t) override
    {
        if (Chunk <= 0) {
            Calls.push_back("chunk " + std::to_string(Chunk));
            return;
        }
        if (Calls.empty() || Calls.size() != FAdvanceEnd) {
            Calls.emplace_back();
            FAdvanceEnd = Calls.size();
            FChunks = 0;
        }
        FChunks += Chunk;
        Calls.back() = "advance " + std::to_string(FChunks);
    }
    void DrawPending() noexcept override { Calls.push_back("draw"); }
    void ProcessMessages() override { Calls.push_back("pump"); }

    std::vector<std::string>& Calls;
    int64_t Max = 0;

private:
    std::size_t FAdvanceEnd = 0; // the size of Calls after the last advance
    int64_t FChunks = 0;         // the chunks of that advance
};

// The calls of a pause of Steps steps: a sleep of 256 ms, as the fixture's
// hook records it, then a pump, each step.
std::vector<std::string> Paused(int Steps)
{
    std::vector<std::string> calls;
    for (int i = 0; i < Steps; ++i) calls.insert(calls.end(), {"sleep 256", "pump"});
    return calls;
}

// Parts of a record of calls, one after the other.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> Parts)
{
    std::vector<std::string> calls;
    for (const std::vector<std::string>& part : Parts) calls.insert(calls.end(), part.begin(), part.end());
    return calls;
}

class StartSetup : public testing::Test {
protected:
    void SetUp() override
    {
        Calls.clear();
        Boxes.clear();
        Folder = CommonFiles() + "\\Tessmar";
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Tessmar");
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, UninstallKey);
        RemoveFolder(Folder);
        Active = this;
        SetupHooks.Sleep = &RecordSleep;
        SetupHooks.MessageBoxA = &RecordBox;
        ExitCode = ExitInstallFailure; // as the program's entry sets it
    }

    // The pause's sleep: recorded as "sleep N" among the calls, not slept.
    static void WINAPI RecordSleep(DWORD Ms) { Active->Calls.push_back("sleep " + std::to_string(Ms)); }

    // The error box: recorded as "box" among the calls and with what still
    // stood when it came up, and answered at once.
    static int WINAPI RecordBox(HWND Owner, LPCSTR Text, LPCSTR Caption, UINT Style)
    {
        Active->Calls.push_back("box");
        Active->Boxes.push_back({Owner, Text, Caption, Style, ReadDword(InstallKey, CountRecord).has_value(),
                                 FolderFiles(Active->Folder).size(),
                                 Active->Window && DrawnAsPositioned(*Active->Window->Progress)});
        return IDOK;
    }

    void TearDown() override
    {
        SetupHooks = TSetupHooks();
        Active = nullptr;
    }

    // Serves a manifest of Lines, joined by CR LF, and Files by name.
    void Serve(const std::vector<std::string>& Lines, const std::vector<std::pair<std::string, std::string>>& Files)
    {
        std::string manifest;
        for (const std::string& line : Lines) manifest += line + "\r\n";
        Fake.Server[Base + "setup.ini"] = FakeFile(manifest);
        for (const auto& [name, body] : Files) Fake.Server[Base + name] = FakeFile(body);
    }

    // Serves the given files with a manifest that lists each with its size.
    void ServeListed(const std::vector<std::pair<std::string, std::string>>& Files)
    {
        std::vector<std::string> lines;
        for (const auto& [name, body] : Files) {
            lines.push_back(name);
            lines.push_back(std::to_string(body.size()));
        }
        Serve(lines, Files);
    }

    // The objects requested from the server, in order.
    std::vector<std::string> Requested() const
    {
        std::vector<std::string> documents;
        for (const std::string& call : Fake.CallsOf("HttpOpenRequestA")) {
            const std::size_t start = call.find("\"GET\", \"") + 8;
            documents.push_back(call.substr(start, call.find('"', start) - start));
        }
        return documents;
    }

    std::vector<std::string> Documents(const std::vector<std::string>& Names) const
    {
        std::vector<std::string> documents{Base + "setup.ini"};
        for (const std::string& name : Names) documents.push_back(Base + name);
        return documents;
    }

    // Runs the sequence with a new recording view, the calls recorded
    // afresh; gives whether it ran to its end, so that the window would
    // close.
    bool Run()
    {
        Calls.clear();
        View = std::make_unique<TRecordingView>(Calls);
        return RunInstallation(*View, TRunMode::Window);
    }

    // A new setup window, shown, for the sequence to run in.
    TSetupWindow& ShowWindowToRunIn()
    {
        Window = std::make_unique<TSetupWindow>();
        ShowWindow(Window->Handle(), SW_SHOWNOACTIVATE);
        return *Window;
    }

    // Runs the sequence as the program does: the window's handler of WM_STARTSETUP.
    void RunInWindow()
    {
        TMessage message{WM_STARTSETUP, 0, 0, 0};
        Window->WMStartSetup(message);
    }

    // The step marks that the recorded run set and cleared, in order.
    std::vector<std::string> Marks() const
    {
        std::vector<std::string> marks;
        for (const std::string& call : Calls)
            if (call.rfind("mark ", 0) == 0 || call.rfind("clear ", 0) == 0) marks.push_back(call);
        return marks;
    }

    std::size_t SleepCount() const
    {
        std::size_t count = 0;
        for (const std::string& call : Calls) count += call.rfind("sleep ", 0) == 0;
        return count;
    }

    bool Marked(const TCheckBox* Box) const { return Box->Checked(); }
    bool Closed() const { return !IsWindowVisible(Window->Handle()); }

    static StartSetup* Active;
    std::string Folder;
    TFakeInternet Fake;
    std::vector<std::string> Calls; // of the view and the hooks
    std::unique_ptr<TRecordingView> View;
    std::unique_ptr<TSetupWindow> Window;
    std::vector<TBoxSeen> Boxes;
    HANDLE Held = INVALID_HANDLE_VALUE; // a file the test holds open during a run
};
StartSetup* StartSetup::Active = nullptr;

// Whether, at the first message that the sequence answered, a session end
// would have undone the run's records, or none stood yet.
bool UndoneAtFirstAnswer = false;

void CALLBACK SeeWhetherUndone(HWND, UINT, UINT_PTR Timer, DWORD) noexcept
{
    KillTimer(nullptr, Timer);
    UndoneAtFirstAnswer =
        !ReadDword(InstallKey, CountRecord).has_value() || static_cast<bool>(Application->OnEndSession);
}

// Names each case of a table after its Name, so that the test's name tells the case.
struct CaseName {
    template <class T> std::string operator()(const testing::TestParamInfo<T>& Info) const { return Info.param.Name; }
};

const std::vector<std::pair<std::string, std::string>> ThreeFiles = {
    {"velto.exe", Body(5000, 'a')}, {"velto.dat", Body(70000, 'b')}, {"uninstall.exe", Body(1200, 'c')}};

// A quiet run answers its first messages once it has written its records
// and made the folder: a log-off that comes then undoes them, as one during
// the downloads does. The timer is due before the run starts.
TEST_F(StartSetup, SessionEndUndoesTheRecordsFromTheFirstAnsweredMessageOn)
{
    ServeListed(ThreeFiles);
    ShowWindowToRunIn().Quiet = true;
    UndoneAtFirstAnswer = false;
    ASSERT_NE(SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &SeeWhetherUndone), 0u);
    Sleep(50);
    RunInWindow();
    EXPECT_TRUE(UndoneAtFirstAnswer);
    EXPECT_EQ(ExitCode, ExitSuccess);
}

TEST_F(StartSetup, FirstInstallationFetchesEveryFileAndRegisters)
{
    ServeListed(ThreeFiles);
    const bool ranToItsEnd = Run();

    EXPECT_EQ(Requested(), Documents({"velto.exe", "velto.dat", "uninstall.exe"}));
    // The manifest's agent and the one worker of this build each keep one
    // session and one connection for all their requests.
    EXPECT_EQ(Fake.CallsOf("InternetOpenA").size(), 2u);
    EXPECT_EQ(Fake.CallsOf("InternetConnectA").size(), 2u);
    for (const auto& [name, body] : ThreeFiles) EXPECT_EQ(FileContent(Folder + "\\" + name), body) << name;

    EXPECT_EQ(ReadDword(InstallKey, CountRecord), 0u);
    EXPECT_EQ(ReadText(InstallKey, FolderRecord), Folder);
    EXPECT_EQ(ReadText(UninstallKey, "DisplayName"), "VELTO");
    EXPECT_EQ(ReadText(UninstallKey, "UninstallString"), "\"" + Folder + "\\uninstall.exe\" VELTO");
    EXPECT_EQ(ReadDword(UninstallKey, CountRecord), 1u);

    EXPECT_EQ(Calls,
              Joined({Paused(8),
                      {"mark 1", "pump", "max +5000", "max +70000", "max +1200", "advance 76200", "mark 2", "pump",
                       "mark 3", "pump"},
                      Paused(4)}))
        << "8 pause steps before, 4 after";
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(ranToItsEnd);
}

TEST_F(StartSetup, SecondRunInstallsAgainIntoTheSameFolder)
{
    ServeListed(ThreeFiles);
    Run();
    Fake.Calls.clear();
    const std::vector<std::pair<std::string, std::string>> updated = {
        {"velto.exe", Body(4000, 'x')}, {"velto.dat", Body(80000, 'y')}, {"uninstall.exe", Body(1200, 'z')}};
    ServeListed(updated);
    Run();

    EXPECT_EQ(Requested(), Documents({"velto.exe", "velto.dat", "uninstall.exe"}));
    EXPECT_EQ(ReadDword(InstallKey, CountRecord), 0u);
    EXPECT_EQ(ReadDword(UninstallKey, CountRecord), 1u);
    EXPECT_EQ(FolderFiles(Folder), (std::map<std::string, std::string>(updated.begin(), updated.end())))
        << "the new files replace the old ones, and nothing else stays";
}

// An install count written from outside: no request at all, only the
// uninstall entry, its count one higher with 32-bit wrap-around.
struct TRecordedCountCase {
    const char* Name;
    DWORD Count;
    DWORD Written;
};

class StartSetupRecordedCount : public StartSetup, public testing::WithParamInterface<TRecordedCountCase> {};

TEST_P(StartSetupRecordedCount, OnlyWritesTheUninstallEntry)
{
    const DWORD count = GetParam().Count;
    Store(InstallKey, CountRecord, Number(count));
    Store(InstallKey, FolderRecord, Text("C:\\Elsewhere\\Velto"));
    const bool ranToItsEnd = Run();

    EXPECT_TRUE(Fake.Calls.empty());
    EXPECT_EQ(ReadDword(InstallKey, CountRecord), count);
    EXPECT_EQ(ReadDword(UninstallKey, CountRecord), GetParam().Written);
    EXPECT_EQ(ReadText(UninstallKey, "UninstallString"), "\"C:\\Elsewhere\\Velto\\uninstall.exe\" VELTO");
    EXPECT_FALSE(FileExists("C:\\Elsewhere\\Velto")) << "no folder is made";
    EXPECT_EQ(Calls, Joined({Paused(8), {"mark 1", "pump", "mark 2", "pump", "mark 3", "pump"}, Paused(4)}))
        << "every mark, and nothing on the bar";
    EXPECT_TRUE(ranToItsEnd);
}

INSTANTIATE_TEST_SUITE_P(Counts, StartSetupRecordedCount,
                         testing::Values(TRecordedCountCase{"Five", 5, 6},
                                         TRecordedCountCase{"LargestWrapsToZero", 0xFFFFFFFF, 0},
                                         TRecordedCountCase{"PastTheLargestSigned", 0x7FFFFFFF, 0x80000000}),
                         CaseName());

TEST_F(StartSetup, WithoutCommonFilesNothingHappensAfterThePause)
{
    const std::string commonFiles = CommonFiles();
    ASSERT_EQ(RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, SystemKey, "CommonFilesDir"), ERROR_SUCCESS);
    ServeListed(ThreeFiles);
    const bool ranToItsEnd = Run();
    Store(SystemKey, "CommonFilesDir", Text(commonFiles));

    EXPECT_EQ(Calls, Paused(8)) << "no mark";
    EXPECT_FALSE(KeyExists(InstallKey));
    EXPECT_TRUE(Fake.Calls.empty());
    EXPECT_TRUE(Boxes.empty());
    EXPECT_FALSE(ranToItsEnd) << "the window stays open";
}

TEST_F(StartSetup, EmptyCommonFilesGivesARootFolder)
{
    const std::string commonFiles = CommonFiles();
    Store(SystemKey, "CommonFilesDir", Text(""));
    Store(InstallKey, CountRecord, Number(1));
    Run();
    Store(SystemKey, "CommonFilesDir", Text(commonFiles));
    EXPECT_EQ(ReadText(InstallKey, FolderRecord), "\\Tessmar");
}

// A recorded folder that is no full path counts as none: the default folder
// is recorded and registered in its place; a full one is kept.
struct TRecordedFolderCase {
    const char* Name;
    const char* Path;
    bool Kept;
};

class StartSetupRecordedFolder : public StartSetup, public testing::WithParamInterface<TRecordedFolderCase> {};

TEST_P(StartSetupRecordedFolder, IsKeptOnlyWhenItIsAFullPath)
{
    const TRecordedFolderCase& c = GetParam();
    Store(InstallKey, CountRecord, Number(1));
    Store(InstallKey, FolderRecord, Text(c.Path));
    Run();
    const std::string folder = c.Kept ? c.Path : Folder;
    EXPECT_EQ(ReadText(InstallKey, FolderRecord), folder);
    EXPECT_EQ(ReadText(UninstallKey, "UninstallString"), "\"" + folder + "\\uninstall.exe\" VELTO");
}

INSTANTIATE_TEST_SUITE_P(Paths, StartSetupRecordedFolder,
                         testing::Values(TRecordedFolderCase{"Empty", "", false},
                                         TRecordedFolderCase{"Relative", "Velto", false},
                                         TRecordedFolderCase{"DriveRelative", "C:Velto", false},
                                         TRecordedFolderCase{"FromTheRoot", "\\Velto", false},
                                         TRecordedFolderCase{"ServerWithoutShare", "\\\\server\\", false},
                                         TRecordedFolderCase{"DevicePath", "\\\\.\\C:\\Velto", false},
                                         TRecordedFolderCase{"Drive", "D:\\Velto", true},
                                         TRecordedFolderCase{"DriveRoot", "d:\\", true},
                                         TRecordedFolderCase{"Share", "\\\\server\\share\\Velto", true},
                                         TRecordedFolderCase{"ShareAlone", "\\\\server\\share", true}),
                         CaseName());

// The manifest's shape: its lines in pairs of name and size, at least six.
struct TManifestCase {
    const char* Name;
    std::string Manifest;
    bool Installs;
    std::vector<std::string> Fetched;
    int32_t Max;
};

class StartSetupManifest : public StartSetup, public testing::WithParamInterface<TManifestCase> {};

TEST_P(StartSetupManifest, FetchesWhatItListsAndInstallsWhenWellShaped)
{
    const TManifestCase& c = GetParam();
    Fake.Server[Base + "setup.ini"] = FakeFile(c.Manifest);
    for (const char* name : {"a", "b", "c", "d", ""}) Fake.Server[Base + name] = FakeFile(std::string(name) + "!");
    const bool ranToItsEnd = Run();

    EXPECT_EQ(Requested(), Documents(c.Fetched));
    EXPECT_EQ(View->Max, c.Max);
    EXPECT_EQ(ReadText(UninstallKey, "DisplayName").has_value(), c.Installs);
    EXPECT_EQ(Boxes.size(), c.Installs ? 0u : 1u);
    EXPECT_TRUE(ranToItsEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, StartSetupManifest,
    testing::Values(TManifestCase{"SixLines", "a\r\n1\r\nb\r\n2\r\nc\r\n3\r\n", true, {"a", "b", "c"}, 6},
                    // The last entry has no size.
                    TManifestCase{"SevenLines", "a\r\n1\r\nb\r\n2\r\nc\r\n3\r\nd", true, {"a", "b", "c", "d"}, 6},
                    // LF, CR and CR LF breaks; LF then CR gives an empty name, which is refused.
                    TManifestCase{"MixedBreaks", "a\n1\rb\r\n2\n\r3\nc", false, {"a", "b", "c"}, 6},
                    TManifestCase{"NulByteEndsIt", "a\n1\nb\n2\nc\n3\n\0d\n4\n"s, true, {"a", "b", "c"}, 6},
                    TManifestCase{"FiveLines", "a\r\n1\r\nb\r\n2\r\nc\r\n", false, {}, 0},
                    TManifestCase{"Empty", "", false, {}, 0}),
    CaseName());

// Five lines name three files, none of which was fetched: the files of
// those names that were there stay as they were.
TEST_F(StartSetup, ShortManifestLeavesTheFilesItNames)
{
    Fake.Server[Base + "setup.ini"] = FakeFile("a\r\n1\r\nb\r\n2\r\nc\r\n");
    CreateDirectoryA(Folder.c_str(), nullptr);
    const std::map<std::string, std::string> before = {{"a", "old a"}, {"b", "old b"}, {"foreign", "mine"}};
    for (const auto& [name, content] : before) WriteFileContent(Folder + "\\" + name, content);
    Run();
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(FolderFiles(Folder), before);
}

// A size line that is no integer, or a maximum below 0, raises before any
// file is requested; the window stays open with step 1 marked.
struct TBadSizesCase {
    const char* Name;
    std::vector<std::string> Sizes;
    const char* Message;
};

class StartSetupBadSizes : public StartSetup, public testing::WithParamInterface<TBadSizesCase> {};

TEST_P(StartSetupBadSizes, EndTheSequenceWithAnError)
{
    const TBadSizesCase& c = GetParam();
    Serve({"a", c.Sizes[0], "b", c.Sizes[1], "c", c.Sizes[2]}, {});
    ShowWindowToRunIn();
    try {
        RunInWindow();
        ADD_FAILURE() << "no error raised";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message, c.Message);
    }
    EXPECT_EQ(Requested(), Documents({}));
    EXPECT_TRUE(Marked(Window->CheckBox1));
    EXPECT_TRUE(Boxes.empty());
    EXPECT_FALSE(Closed());
    EXPECT_EQ(ReadDword(InstallKey, CountRecord), 0u) << "the records stay";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StartSetupBadSizes,
    testing::Values(TBadSizesCase{"LetterAfterTheDigits", {"12", "7x", "1"}, "'7x' is not a valid integer value"},
                    TBadSizesCase{"SpacesAround", {"12", " 7 ", "1"}, "' 7 ' is not a valid integer value"},
                    TBadSizesCase{"EmptyLine", {"12", "", "1"}, "'' is not a valid integer value"},
                    TBadSizesCase{"Negative", {"-1", "1", "1"}, "TProgressBar property out of range"},
                    TBadSizesCase{"SumPastTheLargest", {"2147483647", "1", "1"}, "TProgressBar property out of range"}),
    CaseName());

TEST_F(StartSetup, AcceptedSizeFormsFeedTheMaximum)
{
    Serve({"a", "  +10", "b", "$1F", "c", "0x10"}, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    Run();
    EXPECT_EQ(View->Max, 10 + 31 + 16);
    EXPECT_TRUE(ReadText(UninstallKey, "DisplayName").has_value());
}

// A name that leads out of the install folder is neither requested nor
// deleted; the other entries are still fetched, then everything rolls back.
TEST_F(StartSetup, RefusedNameFailsTheInstallationWithoutTouchingIt)
{
    const std::string outside = CommonFiles() + "\\evil.bin";
    WriteFileContent(outside, "keep me");
    Serve({"a.bin", "1", "..\\evil.bin", "1", "c.bin", "1"}, {{"a.bin", "a"}, {"c.bin", "c"}});
    Fake.Server[Base + "..\\evil.bin"] = FakeFile("evil");
    Run();

    EXPECT_EQ(Requested(), Documents({"a.bin", "c.bin"}));
    EXPECT_EQ(FileContent(outside), "keep me");
    EXPECT_FALSE(FileExists(Folder + "\\a.bin") || FileExists(Folder + "\\c.bin"));
    EXPECT_EQ(Boxes.size(), 1u);
    DeleteFileA(outside.c_str());
}

// Names that would write to a device, fetch from another host, leave the
// folder or name another file: none is requested, none is deleted in the
// rollback (the file "a" that "a." would name stays), and the installation
// rolls back.
TEST_F(StartSetup, HostileNamesAreNeitherRequestedNorDeleted)
{
    const std::vector<std::string> hostile = {"NUL", "nul.txt", "COM1", "x@evil.example", "..\x81", "a.",
                                              "...", ".. ",     "x#y",  "100%41"};
    std::vector<std::string> lines = {"a.bin", "1"};
    for (const std::string& name : hostile) {
        lines.push_back(name);
        lines.push_back("1");
    }
    lines.push_back("c.bin");
    lines.push_back("1");
    Serve(lines, {{"a.bin", "a"}, {"c.bin", "c"}});
    for (const std::string& name : hostile) Fake.Server[Base + name] = FakeFile("x");
    CreateDirectoryA(Folder.c_str(), nullptr);
    WriteFileContent(Folder + "\\a", "keep me");
    const bool ranToItsEnd = Run();

    EXPECT_EQ(Requested(), Documents({"a.bin", "c.bin"}));
    EXPECT_EQ(Fake.CallsOf("InternetConnectA").size(), 2u) << "no other host: the manifest's and the worker's";
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(FileContent(Folder + "\\a"), "keep me");
    EXPECT_FALSE(FileExists(Folder + "\\a.bin") || FileExists(Folder + "\\c.bin"));
    EXPECT_FALSE(ReadDword(InstallKey, CountRecord).has_value());
    EXPECT_TRUE(ranToItsEnd);
}

// One file of five fails: all five are requested, and the rollback, after the
// box, removes the records, all five files and the empty folder.
TEST_F(StartSetup, OneFailingFileRollsBackAllOfThem)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (char c = '1'; c <= '5'; ++c) files.push_back({std::string("f") + c, Body(3000, c)});
    ServeListed(files);
    Fake.Server.erase(Base + "f3");
    const bool ranToItsEnd = Run();

    EXPECT_EQ(Requested(), Documents({"f1", "f2", "f3", "f4", "f5"}));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Owner, nullptr);
    EXPECT_EQ(Boxes[0].Text, ErrorText);
    EXPECT_EQ(Boxes[0].Text.size(), 54u);
    EXPECT_EQ(Boxes[0].Caption, "Error");
    EXPECT_EQ(Boxes[0].Style, static_cast<UINT>(MB_OK));
    EXPECT_TRUE(Boxes[0].RecordsStood) << "the box comes before any removal";
    EXPECT_EQ(Boxes[0].FilesStood, 5u) << "every file staged, the one that did not come empty";

    EXPECT_TRUE(KeyExists(InstallKey));
    EXPECT_FALSE(ReadDword(InstallKey, CountRecord).has_value());
    EXPECT_FALSE(ReadText(InstallKey, FolderRecord).has_value());
    EXPECT_FALSE(FileExists(Folder));
    EXPECT_FALSE(KeyExists(UninstallKey));
    // What is held back is drawn before the box; step 1 is cleared after
    // it, and the bar keeps the bytes written.
    EXPECT_EQ(Calls,
              Joined({Paused(8),
                      {"mark 1", "pump", "max +3000", "max +3000", "max +3000", "max +3000", "max +3000",
                       "advance 12000", "draw", "box", "clear 1", "pump"},
                      Paused(4)}));
    EXPECT_TRUE(ranToItsEnd);
}

TEST_F(StartSetup, FailedManifestRollsBackTheRecordsOnly)
{
    // Every try of the four goes unanswered.
    for (int i = 0; i < MaxTries; ++i) Fake.FailNext("HttpSendRequestA");
    const bool ranToItsEnd = Run();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_TRUE(Boxes[0].RecordsStood);
    EXPECT_TRUE(KeyExists(InstallKey));
    EXPECT_FALSE(ReadDword(InstallKey, CountRecord).has_value());
    EXPECT_FALSE(FileExists(Folder));
    EXPECT_EQ(Requested(), std::vector<std::string>(MaxTries, Base + "setup.ini"));
    EXPECT_TRUE(ranToItsEnd);
}

// A file that arrives cut short counts as failed, like one that never came.
TEST_F(StartSetup, CutShortFileRollsBack)
{
    ServeListed(ThreeFiles);
    Fake.Server[Base + "velto.dat"].Body.resize(1000);
    Run();
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_FALSE(FileExists(Folder));
}

// A reinstallation that fails where no real server can make it fail: a write
// to the disk, or the move of a file over the earlier one. The earlier
// installation stays whole: its files, its records and its uninstall entry;
// the files the run fetched are gone, also one that was new and had already
// been moved into place when a later move failed.
enum class TSpoil { DiskFull, ShortWrite, HeldOpen, FolderInTheWay };

struct TSpoilCase {
    const char* Name;
    TSpoil Spoil;
};

class StartSetupFailedReinstallation : public StartSetup, public testing::WithParamInterface<TSpoilCase> {};

TEST_P(StartSetupFailedReinstallation, LeavesTheEarlierOne)
{
    const std::vector<std::pair<std::string, std::string>> updated = {{"velto.exe", Body(4000, 'x')},
                                                                      {"new.txt", "new"},
                                                                      {"velto.dat", Body(80000, 'y')},
                                                                      {"uninstall.exe", Body(1300, 'z')},
                                                                      {"tools", "a file where a folder stands"}};
    ServeListed(ThreeFiles);
    Run();
    WriteFileContent(Folder + "\\notes.txt", "the user's own");
    const std::map<std::string, std::string> before = FolderFiles(Folder);
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(ReadDword(UninstallKey, CountRecord), 1u);

    Fake.Calls.clear();
    ServeListed(updated);
    switch (GetParam().Spoil) {
    case TSpoil::DiskFull:
        Fake.FailNext("WriteFile");
        break;
    case TSpoil::ShortWrite:
        Fake.ShortWriteNext(10);
        break;
    case TSpoil::HeldOpen:
        Held = CreateFileA((Folder + "\\uninstall.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(Held, INVALID_HANDLE_VALUE);
        break;
    case TSpoil::FolderInTheWay:
        ASSERT_TRUE(CreateDirectoryA((Folder + "\\tools").c_str(), nullptr));
        break;
    }
    Boxes.clear();
    const bool ranToItsEnd = Run();
    if (Held != INVALID_HANDLE_VALUE) CloseHandle(Held);
    Held = INVALID_HANDLE_VALUE;

    EXPECT_EQ(Requested(), Documents({"velto.exe", "new.txt", "velto.dat", "uninstall.exe", "tools"}));
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(FolderFiles(Folder), before) << "the earlier files, and no temporary one";
    EXPECT_EQ(ReadDword(InstallKey, CountRecord), 0u);
    EXPECT_EQ(ReadText(InstallKey, FolderRecord), Folder);
    EXPECT_EQ(ReadText(UninstallKey, "DisplayName"), "VELTO");
    EXPECT_EQ(ReadText(UninstallKey, "UninstallString"), "\"" + Folder + "\\uninstall.exe\" VELTO");
    EXPECT_EQ(ReadDword(UninstallKey, CountRecord), 1u);
    EXPECT_EQ(Marks(), (std::vector<std::string>{"mark 1", "clear 1"}));
    EXPECT_TRUE(ranToItsEnd);
    RemoveDirectoryA((Folder + "\\tools").c_str());
}

INSTANTIATE_TEST_SUITE_P(Spoils, StartSetupFailedReinstallation,
                         testing::Values(TSpoilCase{"DiskFull", TSpoil::DiskFull},
                                         TSpoilCase{"WriteFallsShort", TSpoil::ShortWrite},
                                         // The earlier uninstall.exe is held open without sharing.
                                         TSpoilCase{"EarlierFileHeldOpen", TSpoil::HeldOpen},
                                         // A folder stands at the last name.
                                         TSpoilCase{"FolderInTheWay", TSpoil::FolderInTheWay}),
                         CaseName());

// What a run that was ended midway left under the temporary names goes with
// the next run, also when that one fails at once; a file link goes itself,
// the file it points to stays, and so do files whose names only look alike.
// The link is a hard link: Wine's CreateSymbolicLinkA reports success and
// makes nothing.
struct TLeftoversCase {
    const char* Name;
    bool ManifestArrives;
};

class StartSetupLeftovers : public StartSetup, public testing::WithParamInterface<TLeftoversCase> {};

TEST_P(StartSetupLeftovers, OfAnEndedRunGo)
{
    const bool manifestArrives = GetParam().ManifestArrives;
    const std::string outside = CommonFiles() + "\\outside.bin";
    WriteFileContent(outside, "keep me");
    CreateDirectoryA(Folder.c_str(), nullptr);
    for (const char* name : {"~velto#0.new", "~velto#0.old", "~velto#17.new", "~velto#3.old"})
        WriteFileContent(Folder + "\\" + name, "left over");
    const std::map<std::string, std::string> foreign = {
        {"~velto#x.new", "mine"}, {"~velto#1.new.txt", "mine"}, {"velto#1.new", "mine"}};
    for (const auto& [name, content] : foreign) WriteFileContent(Folder + "\\" + name, content);
    ASSERT_TRUE(CreateHardLinkA((Folder + "\\~velto#1.new").c_str(), outside.c_str(), nullptr));
    if (manifestArrives) {
        ServeListed(ThreeFiles);
    } else {
        Fake.FailNext("HttpSendRequestA");
    }
    Run();

    std::map<std::string, std::string> expected = foreign;
    if (manifestArrives) expected.insert(ThreeFiles.begin(), ThreeFiles.end());
    EXPECT_EQ(FolderFiles(Folder), expected);
    EXPECT_EQ(FileContent(outside), "keep me");
    DeleteFileA(outside.c_str());
}

INSTANTIATE_TEST_SUITE_P(NextRuns, StartSetupLeftovers,
                         testing::Values(TLeftoversCase{"RunSucceeds", true}, TLeftoversCase{"ManifestFails", false}),
                         CaseName());

// While the error box is up and when the window closes, the bar as drawn
// shows its position, although the downloads went too fast for it to repaint.
struct TBarCase {
    const char* Name;
    std::optional<std::string> Missing; // a listed file the server does not have
    std::size_t CutTo;                  // the last file's body, cut to this length
    std::size_t Boxes;
};

class StartSetupBar : public StartSetup, public testing::WithParamInterface<TBarCase> {};

TEST_P(StartSetupBar, IsDrawnAtItsPositionWhenTheBoxIsUpAndAtTheEnd)
{
    const TBarCase& c = GetParam();
    ShowWindowToRunIn().Progress->SetClock(&StoppedClock);
    std::vector<std::pair<std::string, std::string>> files;
    for (char n = '1'; n <= '5'; ++n) files.push_back({std::string("f") + n, Body(3000, n)});
    ServeListed(files);
    if (c.Missing) Fake.Server.erase(Base + *c.Missing);
    Fake.Server[Base + "f5"].Body.resize(c.CutTo);
    RunInWindow();

    ASSERT_EQ(Boxes.size(), c.Boxes);
    if (c.Boxes > 0) {
        EXPECT_LT(Window->Progress->Position(), Window->Progress->Max()) << "a bar short of its end";
        EXPECT_TRUE(Boxes[0].BarDrawnAsPositioned) << "while the box is up";
    }
    // The closed window is hidden; shown again, it draws what its bar
    // was given when it closed.
    ASSERT_TRUE(Closed());
    ShowWindow(Window->Handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(Window->Handle());
    EXPECT_TRUE(DrawnAsPositioned(*Window->Progress)) << "at the end";
}

INSTANTIATE_TEST_SUITE_P(Runs, StartSetupBar,
                         testing::Values(TBarCase{"OneFileAmongFiveFails", "f3", 3000, 1},
                                         TBarCase{"LastFileCutShort", std::nullopt, 1000, 1},
                                         TBarCase{"EveryFileArrives", std::nullopt, 3000, 0}),
                         CaseName());

// The exit code that each outcome leaves, with the window, with the window
// but unattended (Passive) and without it (Quiet): a quiet run neither pauses
// nor shows its box, a passive one pauses and shows no box, and both roll back
// all the same. The window closes unless the sequence raised or, in the
// window alone, stopped early.
enum class TOutcome { Complete, FailedFile, FailedManifest, RaisedError, EarlyReturn, AlreadyInstalled };

struct TOutcomeCase {
    const char* Name;
    TOutcome Outcome;
    TRunMode Mode;
    int32_t ExitCode;
    std::size_t Sleeps;
    std::size_t Boxes;
};

class StartSetupOutcome : public StartSetup, public testing::WithParamInterface<TOutcomeCase> {};

TEST_P(StartSetupOutcome, SetsTheExitCode)
{
    const TOutcomeCase& c = GetParam();
    const std::string commonFiles = CommonFiles();
    ServeListed(ThreeFiles);
    if (c.Outcome == TOutcome::FailedFile) Fake.Server.erase(Base + "velto.dat");
    // A status that is not tried again: the outcome alone counts here.
    if (c.Outcome == TOutcome::FailedManifest) Fake.Server[Base + "setup.ini"].Status = 404;
    if (c.Outcome == TOutcome::RaisedError) Serve({"a", "1", "b", "7x", "c", "1"}, {});
    if (c.Outcome == TOutcome::EarlyReturn) {
        ASSERT_EQ(RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, SystemKey, "CommonFilesDir"), ERROR_SUCCESS);
    }
    if (c.Outcome == TOutcome::AlreadyInstalled) Store(InstallKey, CountRecord, Number(3));
    TSetupWindow& window = ShowWindowToRunIn();
    window.Quiet = c.Mode == TRunMode::Quiet;
    window.Passive = c.Mode == TRunMode::Passive;
    try {
        RunInWindow();
        EXPECT_NE(c.Outcome, TOutcome::RaisedError) << "no error raised";
    } catch (const Exception&) {
        EXPECT_EQ(c.Outcome, TOutcome::RaisedError);
    }
    if (c.Outcome == TOutcome::EarlyReturn) Store(SystemKey, "CommonFilesDir", Text(commonFiles));

    EXPECT_EQ(ExitCode, c.ExitCode);
    EXPECT_EQ(SleepCount(), c.Sleeps);
    EXPECT_EQ(Boxes.size(), c.Boxes);
    EXPECT_EQ(Closed(),
              c.Outcome != TOutcome::RaisedError &&
                  (c.Outcome != TOutcome::EarlyReturn || c.Mode == TRunMode::Passive));
    if (c.Outcome == TOutcome::FailedFile || c.Outcome == TOutcome::FailedManifest) {
        EXPECT_FALSE(ReadDword(InstallKey, CountRecord).has_value()) << "rolled back";
        EXPECT_FALSE(FileExists(Folder)) << "rolled back";
    }
    EXPECT_EQ(KeyExists(UninstallKey), c.ExitCode == ExitSuccess);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, StartSetupOutcome,
    testing::Values(
        TOutcomeCase{"Complete", TOutcome::Complete, TRunMode::Window, ExitSuccess, 12, 0},
        TOutcomeCase{"CompleteQuiet", TOutcome::Complete, TRunMode::Quiet, ExitSuccess, 0, 0},
        TOutcomeCase{"CompletePassive", TOutcome::Complete, TRunMode::Passive, ExitSuccess, 12, 0},
        TOutcomeCase{"FailedFile", TOutcome::FailedFile, TRunMode::Window, ExitInstallFailure, 12, 1},
        TOutcomeCase{"FailedFileQuiet", TOutcome::FailedFile, TRunMode::Quiet, ExitInstallFailure, 0, 0},
        TOutcomeCase{"FailedFilePassive", TOutcome::FailedFile, TRunMode::Passive, ExitInstallFailure, 12, 0},
        TOutcomeCase{"FailedManifestQuiet", TOutcome::FailedManifest, TRunMode::Quiet, ExitInstallFailure, 0, 0},
        TOutcomeCase{"FailedManifestPassive", TOutcome::FailedManifest, TRunMode::Passive, ExitInstallFailure, 12, 0},
        TOutcomeCase{"RaisedErrorQuiet", TOutcome::RaisedError, TRunMode::Quiet, ExitInstallFailure, 0, 0},
        TOutcomeCase{"RaisedErrorPassive", TOutcome::RaisedError, TRunMode::Passive, ExitInstallFailure, 8, 0},
        TOutcomeCase{"EarlyReturn", TOutcome::EarlyReturn, TRunMode::Window, ExitInstallFailure, 8, 0},
        TOutcomeCase{"EarlyReturnQuiet", TOutcome::EarlyReturn, TRunMode::Quiet, ExitInstallFailure, 0, 0},
        TOutcomeCase{"EarlyReturnPassive", TOutcome::EarlyReturn, TRunMode::Passive, ExitInstallFailure, 8, 0},
        TOutcomeCase{"AlreadyInstalledQuiet", TOutcome::AlreadyInstalled, TRunMode::Quiet, ExitSuccess, 0, 0},
        TOutcomeCase{"AlreadyInstalledPassive", TOutcome::AlreadyInstalled, TRunMode::Passive, ExitSuccess, 12, 0}),
    CaseName());

} // namespace

namespace {

// A transient failure on the way: what the server answers first, the
// requests that follow, the waits between them, the extra headers of the
// last request of velto.dat, and the outcome.
struct TRetryRunCase {
    const char* Name;
    std::vector<std::pair<std::string, TFakeResponse>> First; // answered once each, in order, before the files
    bool VeltoDatMissing;
    std::vector<std::string> Requested; // names after setup.ini's first request
    DWORD WaitedMs;
    const char* LastRangeOfVeltoDat; // nullptr: no extra header
    bool Installed;
};

TFakeResponse Answer(DWORD Status, const char* RetryAfter = nullptr)
{
    TFakeResponse response;
    response.Status = Status;
    if (RetryAfter != nullptr) response.Headers[HTTP_QUERY_RETRY_AFTER] = RetryAfter;
    return response;
}

TFakeResponse CutAt(std::size_t Offset, const char* ETag)
{
    TFakeResponse response = FakeFile(Body(70000, 'b'));
    response.FailReadAt = Offset;
    if (ETag != nullptr) response.Headers[HTTP_QUERY_ETAG] = ETag;
    return response;
}

TFakeResponse RestFrom(std::size_t Offset)
{
    TFakeResponse response = FakeFile(Body(70000, 'b').substr(Offset));
    response.Status = 206;
    response.Headers[HTTP_QUERY_CONTENT_RANGE] = "bytes " + std::to_string(Offset) + "-69999/70000";
    return response;
}

const TRetryRunCase RetryRunCases[] = {
    {"ManifestBusyWithRetryAfterThenServed",
     {{"setup.ini", Answer(503, "3")}},
     false,
     {"setup.ini", "velto.exe", "velto.dat", "uninstall.exe"},
     3000,
     nullptr,
     true},
    {"FileBrokeOffThenResumedBy206",
     {{"velto.dat", CutAt(20000, "\"v7\"")}, {"velto.dat", RestFrom(20000)}},
     false,
     {"velto.exe", "velto.dat", "velto.dat", "uninstall.exe"},
     1000,
     "Range: bytes=20000-\r\nIf-Range: \"v7\"",
     true},
    {"FileBrokeOffThenServedWholeAgain",
     {{"velto.dat", CutAt(20000, "\"v7\"")}},
     false,
     {"velto.exe", "velto.dat", "velto.dat", "uninstall.exe"},
     1000,
     "Range: bytes=20000-\r\nIf-Range: \"v7\"",
     true},
    {"FileBrokeOffTwiceResumedTwice",
     {{"velto.dat", CutAt(20000, "\"v7\"")},
      {"velto.dat",
       [] {
           TFakeResponse rest = RestFrom(20000);
           rest.FailReadAt = 10000;
           return rest;
       }()},
      {"velto.dat", RestFrom(30000)}},
     false,
     {"velto.exe", "velto.dat", "velto.dat", "velto.dat", "uninstall.exe"},
     3000,
     "Range: bytes=30000-\r\nIf-Range: \"v7\"",
     true},
    {"FileBusyFourTimesFails",
     {{"velto.dat", Answer(503)}, {"velto.dat", Answer(502)}, {"velto.dat", Answer(500)}, {"velto.dat", Answer(504)}},
     false,
     {"velto.exe", "velto.dat", "velto.dat", "velto.dat", "velto.dat", "uninstall.exe"},
     7000,
     nullptr,
     false},
    {"MissingFileIsNotTriedAgain", {}, true, {"velto.exe", "velto.dat", "uninstall.exe"}, 0, nullptr, false},
    {"ProxyCredentialsAreNotTriedAgain",
     {{"velto.dat", Answer(407)}},
     false,
     {"velto.exe", "velto.dat", "uninstall.exe"},
     0,
     nullptr,
     false},
};

class StartSetupRetry : public StartSetup, public testing::WithParamInterface<TRetryRunCase> {};

TEST_P(StartSetupRetry, TriesAgainWhatIsTransient)
{
    const TRetryRunCase& c = GetParam();
    ServeListed(ThreeFiles);
    if (c.VeltoDatMissing) Fake.Server.erase(Base + "velto.dat");
    for (const auto& [name, response] : c.First) Fake.Queued[Base + name].push_back(response);
    const bool ranToItsEnd = Run();

    std::vector<std::string> requested = Documents({});
    for (const std::string& name : c.Requested) requested.push_back(Base + name);
    EXPECT_EQ(Requested(), requested);
    DWORD waited = 0;
    std::int64_t advanced = 0;
    for (const std::string& call : Calls) {
        if (call.rfind("sleep ", 0) == 0 && call != "sleep 256") waited += std::stoul(call.substr(6));
        if (call.rfind("advance ", 0) == 0) advanced += std::stoll(call.substr(8));
    }
    EXPECT_EQ(waited, c.WaitedMs);
    // The extra headers of the last request of velto.dat.
    std::string lastOfVeltoDat;
    const std::vector<std::string> opens = Fake.CallsOf("HttpOpenRequestA");
    const std::vector<std::string> sends = Fake.CallsOf("HttpSendRequestA");
    for (std::size_t i = 0; i < opens.size() && i < sends.size(); ++i)
        if (opens[i].find(", \"" + Base + "velto.dat\", ") != std::string::npos) lastOfVeltoDat = sends[i];
    const std::string headers = c.LastRangeOfVeltoDat ? "\"" + std::string(c.LastRangeOfVeltoDat) + "\"" : "null";
    EXPECT_NE(lastOfVeltoDat.find(", " + headers + ", "), std::string::npos) << lastOfVeltoDat;
    EXPECT_EQ(KeyExists(UninstallKey), c.Installed);
    if (c.Installed) {
        for (const auto& [name, body] : ThreeFiles) EXPECT_EQ(FileContent(Folder + "\\" + name), body) << name;
        EXPECT_EQ(advanced, 76200) << "the bar counts every byte once";
    } else {
        EXPECT_FALSE(FileExists(Folder)) << "rolled back";
    }
    EXPECT_TRUE(ranToItsEnd);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartSetupRetry, testing::ValuesIn(RetryRunCases),
                         [](const testing::TestParamInfo<TRetryRunCase>& Info) { return Info.param.Name; });

} // namespace
