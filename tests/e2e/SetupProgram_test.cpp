// The real setup program under Wine: its windows as another program sees
// them, the show state it is started with, and how it ends.
#include "tests/support/PngFile.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/WindowText.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

namespace {

// A path of the build tree as Wine's programs name it.
std::string WinePath(std::string Path)
{
    for (char& C : Path)
        if (C == '/') C = '\\';
    return "Z:" + Path;
}

RECT RectOf(HWND Window)
{
    RECT Bounds{};
    GetWindowRect(Window, &Bounds);
    return Bounds;
}

RECT RectInParent(HWND Window)
{
    RECT Bounds = RectOf(Window);
    MapWindowPoints(HWND_DESKTOP, GetParent(Window), reinterpret_cast<POINT*>(&Bounds), 2);
    return Bounds;
}

// The first child of Parent (direct children only) of the window class ClassName.
HWND ChildOf(HWND Parent, const char* ClassName)
{
    for (HWND Child = GetWindow(Parent, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
        if (ClassOf(Child) == ClassName) return Child;
    return nullptr;
}

// Waits up to about 20 s for Condition to hold; gives whether it did.
template <class F> bool WaitFor(F Condition)
{
    for (int Attempt = 0; Attempt < 400; ++Attempt) {
        if (Condition()) return true;
        Sleep(50);
    }
    return Condition();
}

struct TWindowSearch {
    DWORD ProcessId;
    std::vector<HWND> Found;
    std::exception_ptr Failure;
};

// Runs in the system's frames: a failure is kept and ends the enumeration.
BOOL CALLBACK CollectWindow(HWND Window, LPARAM Param) noexcept
{
    auto* Search = reinterpret_cast<TWindowSearch*>(Param);
    try {
        DWORD Owner = 0;
        GetWindowThreadProcessId(Window, &Owner);
        if (Owner == Search->ProcessId) Search->Found.push_back(Window);
        return TRUE;
    } catch (...) {
        Search->Failure = std::current_exception();
        return FALSE;
    }
}

// The top-level windows of one process.
std::vector<HWND> TopLevelWindows(DWORD ProcessId)
{
    TWindowSearch Search{ProcessId, {}, nullptr};
    EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&Search));
    if (Search.Failure) std::rethrow_exception(Search.Failure);
    return Search.Found;
}

// Whether the shell gives Window a taskbar button: a visible unowned window
// that is no tool window, or any window marked as an application window.
bool HasTaskbarEntry(HWND Window)
{
    const LONG ExStyle = GetWindowLongA(Window, GWL_EXSTYLE);
    if (!IsWindowVisible(Window)) return false;
    if (ExStyle & WS_EX_APPWINDOW) return true;
    return !GetWindow(Window, GW_OWNER) && !(ExStyle & WS_EX_TOOLWINDOW);
}

// One run of the real program, started as SETUP.EXE from a folder of its own
// with the given show state. The program is ended by force if a test leaves
// it running.
class TSetupRun {
public:
    explicit TSetupRun(WORD ShowCommand)
    {
        char Temp[MAX_PATH] = "";
        GetTempPathA(MAX_PATH, Temp);
        FFolder =
            std::string(Temp) + "velto-setup-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++Runs);
        CreateDirectoryA(FFolder.c_str(), nullptr);
        FProgram = FFolder + "\\SETUP.EXE";
        CopyFileA(WinePath(SETUP_EXE).c_str(), FProgram.c_str(), FALSE);

        STARTUPINFOA Startup{};
        Startup.cb = sizeof Startup;
        Startup.dwFlags = STARTF_USESHOWWINDOW;
        Startup.wShowWindow = ShowCommand;
        std::string CommandLine = "\"" + FProgram + "\"";
        Started = CreateProcessA(FProgram.c_str(), &CommandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                 FFolder.c_str(), &Startup, &FProcess) != FALSE;
        if (Started) WaitFor([this] { return FindWindows(); });
    }

    ~TSetupRun()
    {
        if (Started) {
            if (WaitForSingleObject(FProcess.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(FProcess.hProcess, 1);
                WaitForSingleObject(FProcess.hProcess, 10000);
            }
            CloseHandle(FProcess.hThread);
            CloseHandle(FProcess.hProcess);
        }
        DeleteFileA(FProgram.c_str());
        RemoveDirectoryA(FFolder.c_str());
    }
    TSetupRun(const TSetupRun&) = delete;
    TSetupRun& operator=(const TSetupRun&) = delete;

    // Waits for the program to end, pressing OK on any box it shows
    // meanwhile; gives its exit code, or STILL_ACTIVE when it did not end
    // within about 60 s.
    DWORD ExitCode()
    {
        for (int Attempt = 0; Attempt < 600; ++Attempt) {
            if (WaitForSingleObject(FProcess.hProcess, 100) == WAIT_OBJECT_0) break;
            for (HWND Window : TopLevelWindows(FProcess.dwProcessId))
                if (ClassOf(Window) == "#32770" && IsWindowVisible(Window))
                    PostMessageA(Window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        DWORD Code = STILL_ACTIVE;
        GetExitCodeProcess(FProcess.hProcess, &Code);
        return Code;
    }

    // The window that the setup window's thread has active, or null.
    HWND ActiveWindow() const
    {
        GUITHREADINFO Info{};
        Info.cbSize = sizeof Info;
        return GetGUIThreadInfo(FProcess.dwThreadId, &Info) ? Info.hwndActive : nullptr;
    }

    DWORD ProcessId() const { return FProcess.dwProcessId; }
    const std::string& Program() const { return FProgram; }

    bool Started = false;
    HWND Application = nullptr;
    HWND Form = nullptr;

private:
    bool FindWindows()
    {
        for (HWND Window : TopLevelWindows(FProcess.dwProcessId)) {
            if (ClassOf(Window) == "TApplication") Application = Window;
            if (ClassOf(Window) == "TForm") Form = Window;
        }
        return Application && Form;
    }

    static int Runs;
    std::string FFolder;
    std::string FProgram;
    PROCESS_INFORMATION FProcess{};
};
int TSetupRun::Runs = 0;

// The screen's pixels under Bounds: three bytes (red, green, blue) per pixel,
// rows from the top.
std::vector<uint8_t> CaptureScreen(const RECT& Bounds)
{
    std::vector<uint8_t> Rgb;
    for (const uint32_t Pixel : CapturePixels(nullptr, Bounds))
        Rgb.insert(Rgb.end(),
                   {static_cast<uint8_t>(Pixel >> 16), static_cast<uint8_t>(Pixel >> 8), static_cast<uint8_t>(Pixel)});
    return Rgb;
}

// A pixel of the window's frame or rule and the system colour it must show.
struct TFramePixel {
    int32_t X, Y;
    int32_t Colour;
    const char* What;
};

const TFramePixel FramePixels[] = {
    {0, 0, COLOR_BTNHIGHLIGHT, "raised outer bevel, top left"},
    {396, 183, COLOR_BTNSHADOW, "raised outer bevel, bottom right"},
    {1, 1, COLOR_BTNFACE, "border in the panel's colour"},
    {2, 2, COLOR_BTNSHADOW, "inner panel's lowered bevel, top left"},
    {394, 181, COLOR_BTNHIGHLIGHT, "inner panel's lowered bevel, bottom right"},
    {18, 34, COLOR_BTNSHADOW, "rule under the title, first line"},
    {378, 34, COLOR_BTNSHADOW, "rule under the title, first line, last pixel"},
    {18, 35, COLOR_BTNHIGHLIGHT, "rule under the title, second line"},
    {18, 36, COLOR_BTNFACE, "below the rule"},
    {379, 34, COLOR_BTNFACE, "beyond the rule's end"},
};

TEST(SetupProgram, ShowsItsBorderlessWindowAtTheCornerWithOneTaskbarEntryTitledSetup)
{
    TSetupRun Run(SW_SHOWNORMAL);
    ASSERT_TRUE(Run.Started);
    ASSERT_TRUE(Run.Form && Run.Application);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(Run.Form); }));

    const RECT Bounds = RectOf(Run.Form);
    EXPECT_EQ(Bounds.left, 0);
    EXPECT_EQ(Bounds.top, 0);
    EXPECT_EQ(Bounds.right, 397);
    EXPECT_EQ(Bounds.bottom, 184);
    const DWORD Style = static_cast<DWORD>(GetWindowLongA(Run.Form, GWL_STYLE));
    EXPECT_TRUE(Style & WS_POPUP);
    EXPECT_EQ(Style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU), 0u);
    EXPECT_EQ(GetWindow(Run.Form, GW_OWNER), Run.Application);
    EXPECT_TRUE(WaitFor([&] { return Run.ActiveWindow() == Run.Form; })) << "shown normally, it is activated";

    // The installation's own error box has no owner and so an entry of its
    // own; it is no part of the window's and the application's.
    std::vector<HWND> Entries;
    for (HWND Window : TopLevelWindows(Run.ProcessId()))
        if (HasTaskbarEntry(Window) && ClassOf(Window) != "#32770") Entries.push_back(Window);
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_EQ(Entries[0], Run.Application);
    EXPECT_EQ(TextOf(Run.Application), "Setup");

    // Paints the window and its parts now, inside the program, before the capture.
    RedrawWindow(Run.Form, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const std::vector<uint8_t> Shot = CaptureScreen(Bounds);
    EXPECT_TRUE(WritePng(WinePath(SETUP_SCREENSHOT), 397, 184, Shot));
    for (const TFramePixel& Pixel : FramePixels) {
        const COLORREF Expected = GetSysColor(Pixel.Colour);
        const size_t At = (static_cast<size_t>(Pixel.Y) * 397 + static_cast<size_t>(Pixel.X)) * 3;
        EXPECT_EQ(RGB(Shot[At], Shot[At + 1], Shot[At + 2]), Expected) << Pixel.What;
    }
}

TEST(SetupProgram, CarriesOneIconOf32By32PixelsIn24BitsAsMAINICON)
{
    HMODULE Program = LoadLibraryExA(WinePath(SETUP_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(Program);
    HRSRC Group = FindResourceA(Program, "MAINICON", MAKEINTRESOURCEA(14));
    ASSERT_TRUE(Group) << "RT_GROUP_ICON MAINICON";
    const auto* Directory = static_cast<const BYTE*>(LockResource(LoadResource(Program, Group)));
    ASSERT_TRUE(Directory);
    const WORD Count = *reinterpret_cast<const WORD*>(Directory + 4);
    EXPECT_EQ(Count, 1);
    const BYTE* Entry = Directory + 6;
    EXPECT_EQ(Entry[0], 32);
    EXPECT_EQ(Entry[1], 32);
    EXPECT_EQ(*reinterpret_cast<const WORD*>(Entry + 6), 24);
    FreeLibrary(Program);
}

TEST(SetupProgram, StartedMaximisedFillsTheScreenWithThePanelsWhileThePartsKeepTheirPlaces)
{
    TSetupRun Run(SW_SHOWMAXIMIZED);
    ASSERT_TRUE(Run.Form);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(Run.Form) && IsZoomed(Run.Form); }));
    RECT Client{};
    GetClientRect(Run.Form, &Client);
    EXPECT_GT(Client.right, 397);
    EXPECT_GT(Client.bottom, 184);

    HWND Outter = ChildOf(Run.Form, "TPanel");
    ASSERT_TRUE(Outter);
    HWND Inner = ChildOf(Outter, "TPanel");
    ASSERT_TRUE(Inner);
    // The program lays the panels out as it handles the change of size, which
    // may still be under way when the window reads as maximised.
    EXPECT_TRUE(WaitFor([&] {
        const RECT Bounds = RectInParent(Inner);
        return Bounds.right == Client.right - 2 && Bounds.bottom == Client.bottom - 2;
    }));
    const RECT OutterBounds = RectInParent(Outter);
    EXPECT_EQ(OutterBounds.right, Client.right);
    EXPECT_EQ(OutterBounds.bottom, Client.bottom);
    const RECT InnerBounds = RectInParent(Inner);
    EXPECT_EQ(InnerBounds.left, 2);
    EXPECT_EQ(InnerBounds.top, 2);
    EXPECT_EQ(InnerBounds.right, Client.right - 2);
    EXPECT_EQ(InnerBounds.bottom, Client.bottom - 2);

    HWND Bar = ChildOf(Inner, "msctls_progress32");
    ASSERT_TRUE(Bar);
    const RECT BarBounds = RectInParent(Bar);
    EXPECT_EQ(BarBounds.left, 32);
    EXPECT_EQ(BarBounds.top, 152);
    EXPECT_EQ(BarBounds.right - BarBounds.left, 329);
}

TEST(SetupProgram, StartedMinimisedShowsOnlyItsTaskbarEntryUntilRestored)
{
    TSetupRun Run(SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(Run.Form && Run.Application);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(Run.Application) != FALSE; }));
    // A message answered by the application's window: the loop runs and has
    // handled everything posted before it.
    DWORD_PTR Answer = 0;
    ASSERT_TRUE(SendMessageTimeoutA(Run.Application, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &Answer));
    EXPECT_TRUE(IsWindowVisible(Run.Application));
    EXPECT_FALSE(IsWindowVisible(Run.Form));
    EXPECT_NE(Run.ActiveWindow(), Run.Form);

    PostMessageA(Run.Application, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(Run.Form); }));
    EXPECT_FALSE(IsIconic(Run.Application));
    const RECT Bounds = RectOf(Run.Form);
    EXPECT_EQ(Bounds.left, 0);
    EXPECT_EQ(Bounds.top, 0);
    EXPECT_EQ(Bounds.right, 397);
    EXPECT_EQ(Bounds.bottom, 184);
    EXPECT_TRUE(WaitFor([&] { return Run.ActiveWindow() == Run.Form; }));
}

// The screen density that programs started from now on see, set in the
// prefix's user settings for the time of a test and taken back after.
class TScreenDensity {
public:
    explicit TScreenDensity(DWORD PixelsPerInch)
    {
        RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &FKey,
                        nullptr);
        DWORD Size = sizeof FOld;
        FHadOld = RegQueryValueExA(FKey, "LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&FOld), &Size) ==
            ERROR_SUCCESS;
        RegSetValueExA(FKey, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&PixelsPerInch), 4);
    }
    ~TScreenDensity()
    {
        if (FHadOld)
            RegSetValueExA(FKey, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&FOld), 4);
        else
            RegDeleteValueA(FKey, "LogPixels");
        RegCloseKey(FKey);
    }
    TScreenDensity(const TScreenDensity&) = delete;
    TScreenDensity& operator=(const TScreenDensity&) = delete;

private:
    HKEY FKey = nullptr;
    DWORD FOld = 0;
    bool FHadOld = false;
};

TEST(SetupProgram, OnADenserScreenScalesEveryPlaceAndSizeByTheWindowFontsTextHeight)
{
    TScreenDensity Density(120);
    TSetupRun Run(SW_SHOWNORMAL);
    ASSERT_TRUE(Run.Form);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(Run.Form); }));

    // The text height that the width implies; every other size must agree with it.
    const RECT Bounds = RectOf(Run.Form);
    int32_t TextHeight = 13;
    while (TextHeight < 40 && MulDiv(397, TextHeight, 13) != Bounds.right - Bounds.left) ++TextHeight;
    ASSERT_GT(TextHeight, 13) << "the window font grows with the density";
    ASSERT_LT(TextHeight, 40);
    const auto Scaled = [&](int32_t Value) { return MulDiv(Value, TextHeight, 13); };
    EXPECT_EQ(Bounds.left, 0);
    EXPECT_EQ(Bounds.top, 0);
    EXPECT_EQ(Bounds.bottom - Bounds.top, Scaled(184));

    HWND Inner = ChildOf(ChildOf(Run.Form, "TPanel"), "TPanel");
    ASSERT_TRUE(Inner);
    const struct {
        const char* ClassName;
        RECT Expected;
    } Parts[] = {
        {"TBevel", {Scaled(16), Scaled(32), Scaled(16) + Scaled(361), Scaled(32) + Scaled(8)}},
        {"Button", {Scaled(32), Scaled(48), Scaled(32) + Scaled(17), Scaled(48) + Scaled(17)}},
        {"msctls_progress32", {Scaled(32), Scaled(152), Scaled(32) + Scaled(329), Scaled(152) + Scaled(13)}},
    };
    for (const auto& Part : Parts) {
        HWND Window = ChildOf(Inner, Part.ClassName);
        ASSERT_TRUE(Window) << Part.ClassName;
        const RECT Actual = RectInParent(Window);
        EXPECT_EQ(Actual.left, Part.Expected.left) << Part.ClassName;
        EXPECT_EQ(Actual.top, Part.Expected.top) << Part.ClassName;
        EXPECT_EQ(Actual.right, Part.Expected.right) << Part.ClassName;
        EXPECT_EQ(Actual.bottom, Part.Expected.bottom) << Part.ClassName;
    }
}

// The ways a run ends before its installation completes (no server answers
// this program's host while this test runs); each must end the program with
// the exit code of an installation that did not complete.
struct TEndCase {
    const char* Name;
    void (*End)(const TSetupRun& Run);
};

const TEndCase EndCases[] = {
    {"CloseCommandOfTheTaskbarEntry",
     [](const TSetupRun& Run) { PostMessageA(Run.Application, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"CloseRequestToTheWindow", [](const TSetupRun& Run) { PostMessageA(Run.Form, WM_CLOSE, 0, 0); }},
    {"EndOfTheSession",
     [](const TSetupRun& Run) {
         DWORD_PTR Result = 0;
         SendMessageTimeoutA(Run.Application, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000, &Result);
     }},
};

class SetupProgramEnd : public ::testing::TestWithParam<TEndCase> {};

TEST_P(SetupProgramEnd, EndsTheProgramWithTheExitCodeOfAnIncompleteInstallation)
{
    TSetupRun Run(SW_SHOWNORMAL);
    ASSERT_TRUE(Run.Form && Run.Application);
    GetParam().End(Run);
    EXPECT_EQ(Run.ExitCode(), 1603u);
}

INSTANTIATE_TEST_SUITE_P(Ways, SetupProgramEnd, ::testing::ValuesIn(EndCases),
                         [](const ::testing::TestParamInfo<TEndCase>& Info) { return std::string(Info.param.Name); });

} // namespace
