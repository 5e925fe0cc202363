#include "installer/Unit1.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/WindowText.h"
#include "vcl/Application.h"
#include "vcl/Exception.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

namespace {

// Every WM_STARTSETUP that the thread takes from its queue, swallowed so that
// the installation never runs in these tests; what failed while recording one.
std::vector<MSG> StartMessages;
std::exception_ptr StartMessageFailure;

// Runs in the system's frames: a failure is kept for the test that reads the record.
LRESULT CALLBACK CountStartSetup(int Code, WPARAM Removed, LPARAM Message) noexcept
{
    auto* taken = reinterpret_cast<MSG*>(Message);
    if (Code == HC_ACTION && Removed == PM_REMOVE && taken->message == WM_STARTSETUP) {
        taken->message = WM_NULL;
        try {
            StartMessages.push_back(*taken);
        } catch (...) {
            StartMessageFailure = std::current_exception();
        }
    }
    return CallNextHookEx(nullptr, Code, Removed, Message);
}

// The WM_STARTSETUP messages taken so far; raises what failed while recording them.
const std::vector<MSG>& TakenStartMessages()
{
    if (StartMessageFailure) std::rethrow_exception(StartMessageFailure);
    return StartMessages;
}

// The program's start without its message loop: the setup window created as
// the main form and shown normally, and the messages pumped.
class SetupWindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Hook = SetWindowsHookExA(WH_GETMESSAGE, &CountStartSetup, nullptr, GetCurrentThreadId());
        Application->Initialize();
        Application->CreateForm(SetupWindow);
        Application->ShowMainForm(SW_SHOWNORMAL);
        Application->ProcessMessages();
    }
    void TearDown() override { UnhookWindowsHookEx(Hook); }

private:
    HHOOK Hook = nullptr;
};
const auto* const Environment = ::testing::AddGlobalTestEnvironment(new SetupWindowEnvironment);

RECT RectInParent(HWND Window)
{
    RECT bounds{};
    GetWindowRect(Window, &bounds);
    MapWindowPoints(HWND_DESKTOP, GetParent(Window), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

LOGFONTA FontOf(HWND Window)
{
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HGDIOBJ>(SendMessageA(Window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
}

TEST(SetupWindow, IsABorderlessPopupAtTheTopLeftCornerOwnedByTheApplication)
{
    HWND window = SetupWindow->Handle();
    RECT bounds{};
    GetWindowRect(window, &bounds);
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.top, 0);
    EXPECT_EQ(bounds.right, 397);
    EXPECT_EQ(bounds.bottom, 184);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 397);
    EXPECT_EQ(client.bottom, 184);

    const DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u);
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
    EXPECT_EQ(exStyle & (WS_EX_TOPMOST | WS_EX_APPWINDOW | WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE), 0u);
    EXPECT_EQ(GetWindow(window, GW_OWNER), Application->Handle());
    EXPECT_EQ(TextOf(window), "");
    EXPECT_EQ(Application->MainForm(), SetupWindow);

    const LOGFONTA font = FontOf(SetupWindow->StaticText1->Handle());
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_EQ(FontOf(SetupWindow->StaticTitle->Handle()).lfWeight, FW_BOLD);
}

struct TPartCase {
    const char* Name;
    TWinControl* (*Part)();
    TWinControl* (*Parent)();
    const char* ClassName;
    RECT Bounds;      // left, top, width, height; width 0 for a text that sizes itself
    const char* Text; // code page 949
};

TWinControl* Window()
{
    return SetupWindow;
}
TWinControl* Outter()
{
    return SetupWindow->Outter;
}
TWinControl* Inner()
{
    return SetupWindow->Inner;
}

const TPartCase PartCases[] = {
    {"Outter", Outter, Window, "TPanel", {0, 0, 397, 184}, ""},
    {"Inner", Inner, Outter, "TPanel", {2, 2, 393, 180}, ""},
    {"StaticTitle",
     [] { return static_cast<TWinControl*>(SetupWindow->StaticTitle); },
     Inner,
     "Static",
     {16, 15, 0, 17},
     "VELTO \xBC\xB3\xC4\xA1 \xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5"},
    {"HLine", [] { return static_cast<TWinControl*>(SetupWindow->HLine); }, Inner, "TBevel", {16, 32, 361, 8}, ""},
    {"CheckBox1",
     [] { return static_cast<TWinControl*>(SetupWindow->CheckBox1); },
     Inner,
     "Button",
     {32, 48, 17, 17},
     ""},
    {"CheckBox2",
     [] { return static_cast<TWinControl*>(SetupWindow->CheckBox2); },
     Inner,
     "Button",
     {32, 72, 17, 17},
     ""},
    {"CheckBox3",
     [] { return static_cast<TWinControl*>(SetupWindow->CheckBox3); },
     Inner,
     "Button",
     {32, 96, 17, 17},
     ""},
    {"Progress",
     [] { return static_cast<TWinControl*>(SetupWindow->Progress); },
     Inner,
     "msctls_progress32",
     {32, 152, 329, 13},
     ""},
    {"StaticProgress",
     [] { return static_cast<TWinControl*>(SetupWindow->StaticProgress); },
     Inner,
     "Static",
     {32, 128, 0, 17},
     "\xBC\xB3\xC4\xA1 \xC1\xF8\xC7\xE0\xB7\xFC"},
    {"StaticText1",
     [] { return static_cast<TWinControl*>(SetupWindow->StaticText1); },
     Inner,
     "Static",
     {50, 50, 0, 17},
     "\xBC\xB3\xC4\xA1\xB5\xC8 \xC6\xC4\xC0\xCF \xB9\xD7 \xBC\xB3\xC4\xA1\xBF\xA1 \xC7\xCA\xBF\xE4\xC7\xD1 "
     "\xB5\xF0\xBD\xBA\xC5\xA9 \xB0\xF8\xB0\xA3 \xC8\xAE\xC0\xCE"},
    {"StaticText2",
     [] { return static_cast<TWinControl*>(SetupWindow->StaticText2); },
     Inner,
     "Static",
     {50, 74, 0, 17},
     "\xBC\xB3\xC4\xA1\xBF\xA1 \xC7\xCA\xBF\xE4\xC7\xD1 \xC6\xC4\xC0\xCF\xC0\xBB \xBA\xB9\xBB\xE7"},
    {"StaticText3",
     [] { return static_cast<TWinControl*>(SetupWindow->StaticText3); },
     Inner,
     "Static",
     {50, 98, 0, 17},
     "\xBB\xF5\xB7\xCE\xBF\xEE \xBC\xB3\xC1\xA4\xC0\xBB \xC0\xFA\xC0\xE5\xC7\xCF\xB0\xED \xC0\xFB\xBF\xEB"},
};

class SetupWindowPart : public ::testing::TestWithParam<TPartCase> {};

TEST_P(SetupWindowPart, StandsWhereTheDescriptionPutsItWithItsText)
{
    const TPartCase& Case = GetParam();
    HWND part = Case.Part()->Handle();
    EXPECT_EQ(GetParent(part), Case.Parent()->Handle());
    EXPECT_EQ(ClassOf(part), Case.ClassName);
    EXPECT_EQ(TextOf(part), Case.Text);

    int32_t width = Case.Bounds.right;
    int32_t height = Case.Bounds.bottom;
    if (width == 0) {
        // Sized to its text in its own font, plus four border widths each way.
        HDC dc = GetDC(part);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(part, WM_GETFONT, 0, 0)));
        SIZE extent{};
        GetTextExtentPoint32A(dc, Case.Text, lstrlenA(Case.Text), &extent);
        TEXTMETRICA metrics{};
        GetTextMetricsA(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(part, dc);
        width = extent.cx + 4 * GetSystemMetrics(SM_CXBORDER);
        if (metrics.tmHeight != 13) height = extent.cy + 4 * GetSystemMetrics(SM_CYBORDER);
    }
    const RECT bounds = RectInParent(part);
    EXPECT_EQ(bounds.left, Case.Bounds.left);
    EXPECT_EQ(bounds.top, Case.Bounds.top);
    EXPECT_EQ(bounds.right - bounds.left, width);
    EXPECT_EQ(bounds.bottom - bounds.top, height);
    EXPECT_EQ(Case.Part()->Left(), Case.Bounds.left);
    EXPECT_EQ(Case.Part()->Width(), width);
}

INSTANTIATE_TEST_SUITE_P(Parts, SetupWindowPart, ::testing::ValuesIn(PartCases),
                         [](const ::testing::TestParamInfo<TPartCase>& Info) { return std::string(Info.param.Name); });

TEST(SetupWindow, MarksAreDisabledBoxesWithoutTextThatShowTheCheckedState)
{
    for (TCheckBox* box : {SetupWindow->CheckBox1, SetupWindow->CheckBox2, SetupWindow->CheckBox3}) {
        HWND handle = box->Handle();
        EXPECT_FALSE(IsWindowEnabled(handle));
        EXPECT_EQ(GetWindowLongA(handle, GWL_STYLE) & BS_TYPEMASK, BS_CHECKBOX);
        EXPECT_FALSE(box->Checked());
        for (bool checked : {true, true, false, false}) {
            box->SetChecked(checked);
            EXPECT_EQ(box->Checked(), checked);
            EXPECT_EQ(SendMessageA(handle, BM_GETCHECK, 0, 0), checked ? BST_CHECKED : BST_UNCHECKED);
        }
    }
}

TEST(SetupWindow, PostsStartSetupOnceOnItsFirstActivationOnly)
{
    ASSERT_EQ(TakenStartMessages().size(), 1u);
    EXPECT_EQ(TakenStartMessages()[0].hwnd, SetupWindow->Handle());
    EXPECT_EQ(TakenStartMessages()[0].wParam, 0u);
    EXPECT_EQ(TakenStartMessages()[0].lParam, 0);
    EXPECT_EQ(GetActiveWindow(), SetupWindow->Handle());
    EXPECT_EQ(GetFocus(), SetupWindow->Handle()) << "no part takes the focus";

    // Another program's window taking the activation and giving it back.
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 300, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(other);
    SetActiveWindow(other);
    Application->ProcessMessages();
    EXPECT_EQ(GetActiveWindow(), other);
    SetActiveWindow(SetupWindow->Handle());
    Application->ProcessMessages();
    EXPECT_EQ(GetActiveWindow(), SetupWindow->Handle());
    DestroyWindow(other);

    // A message box opened and closed over the window.
    {
        TMessageBoxWatcher watcher(GetCurrentThreadId());
        MessageBoxA(SetupWindow->Handle(), "box", "Error", MB_OK);
        EXPECT_TRUE(watcher.Result().Seen);
    }
    Application->ProcessMessages();
    EXPECT_EQ(GetActiveWindow(), SetupWindow->Handle());

    EXPECT_EQ(TakenStartMessages().size(), 1u);
}

// The window as the sequence's view: step N is CheckBoxN, and no other.
TEST(SetupWindow, MarkStepSetsAndClearsTheMarkOfThatStepOnly)
{
    const TCheckBox* const marks[] = {SetupWindow->CheckBox1, SetupWindow->CheckBox2, SetupWindow->CheckBox3};
    for (int32_t step = 1; step <= 3; ++step) {
        SetupWindow->MarkStep(step, true);
        for (int32_t other = 1; other <= 3; ++other) EXPECT_EQ(marks[other - 1]->Checked(), other == step) << step;
        SetupWindow->MarkStep(step, false);
        EXPECT_FALSE(marks[step - 1]->Checked()) << step;
    }
}

// The sizes add up into the bar's maximum with 32-bit wrap-around; one that
// would take it below 0 raises the bar's range error and leaves it.
TEST(SetupWindow, AddToProgressMaxAddsEachSizeAndKeepsTheMaximumOnARangeError)
{
    TProgressBar* bar = SetupWindow->Progress;
    bar->SetMax(0);
    SetupWindow->AddToProgressMax(5000);
    SetupWindow->AddToProgressMax(70000);
    EXPECT_EQ(bar->Max(), 75000);
    for (int32_t size : {-75001, INT32_MAX}) {
        try {
            SetupWindow->AddToProgressMax(size);
            ADD_FAILURE() << size << ": no error raised";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message, "TProgressBar property out of range") << size;
        }
        EXPECT_EQ(bar->Max(), 75000) << size;
    }
    SetupWindow->AddToProgressMax(-75000);
    EXPECT_EQ(bar->Max(), 0);
}

struct TProgressCase {
    int32_t Max;
    std::vector<int32_t> Chunks;
    int32_t Expected;
};

class DownloadProgress : public ::testing::TestWithParam<TProgressCase> {};

TEST_P(DownloadProgress, AdvancesTheBarByEachChunkUpToItsMaximum)
{
    TProgressBar* bar = SetupWindow->Progress;
    bar->SetMax(0);
    bar->SetMax(GetParam().Max);
    int32_t done = 0;
    for (int32_t chunk : GetParam().Chunks) {
        done += chunk;
        SetupWindow->DownloadProgress(chunk, done, 12345);
    }
    EXPECT_EQ(bar->Position(), GetParam().Expected);
    // A position the bar holds back between repaints goes to the control
    // when the application pumps the messages.
    Application->ProcessMessages();
    EXPECT_EQ(SendMessageA(bar->Handle(), PBM_GETPOS, 0, 0), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Chunks, DownloadProgress,
                         ::testing::Values(TProgressCase{1000, {100, 250, 0}, 350}, TProgressCase{1000, {999, 1}, 1000},
                                           TProgressCase{1000, {600, 600}, 1000}, TProgressCase{0, {4096}, 0},
                                           TProgressCase{INT32_MAX, {INT32_MAX, INT32_MAX}, INT32_MAX}));

// Runs last: closing the main form ends the application.
TEST(SetupWindowZ, ClosingItTerminatesTheApplicationAndTheWindowStaysUntilTheLoopEnds)
{
    ASSERT_FALSE(Application->Terminated());
    SetupWindow->Close();
    EXPECT_TRUE(IsWindowVisible(SetupWindow->Handle()));
    Application->ProcessMessages();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_TRUE(IsWindowVisible(SetupWindow->Handle()));
}

} // namespace
