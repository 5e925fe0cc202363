#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/WindowText.h"
#include "installer/Unit1.h"
#include "vcl/Application.h"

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
    auto* Taken = reinterpret_cast<MSG*>(Message);
    if (Code == HC_ACTION && Removed == PM_REMOVE && Taken->message == WM_STARTSETUP) {
        Taken->message = WM_NULL;
        try {
            StartMessages.push_back(*Taken);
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
    RECT Bounds{};
    GetWindowRect(Window, &Bounds);
    MapWindowPoints(HWND_DESKTOP, GetParent(Window), reinterpret_cast<POINT*>(&Bounds), 2);
    return Bounds;
}

LOGFONTA FontOf(HWND Window)
{
    LOGFONTA Font{};
    GetObjectA(reinterpret_cast<HGDIOBJ>(SendMessageA(Window, WM_GETFONT, 0, 0)), sizeof Font, &Font);
    return Font;
}

TEST(SetupWindow, IsABorderlessPopupAtTheTopLeftCornerOwnedByTheApplication)
{
    HWND Window = SetupWindow->Handle();
    RECT Bounds{};
    GetWindowRect(Window, &Bounds);
    EXPECT_EQ(Bounds.left, 0);
    EXPECT_EQ(Bounds.top, 0);
    EXPECT_EQ(Bounds.right, 397);
    EXPECT_EQ(Bounds.bottom, 184);
    RECT Client{};
    GetClientRect(Window, &Client);
    EXPECT_EQ(Client.right, 397);
    EXPECT_EQ(Client.bottom, 184);

    const DWORD Style = static_cast<DWORD>(GetWindowLongA(Window, GWL_STYLE));
    EXPECT_TRUE(Style & WS_POPUP);
    EXPECT_TRUE(Style & WS_VISIBLE);
    EXPECT_EQ(Style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u);
    const DWORD ExStyle = static_cast<DWORD>(GetWindowLongA(Window, GWL_EXSTYLE));
    EXPECT_EQ(ExStyle & (WS_EX_TOPMOST | WS_EX_APPWINDOW | WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE), 0u);
    EXPECT_EQ(GetWindow(Window, GW_OWNER), Application->Handle());
    EXPECT_EQ(TextOf(Window), "");
    EXPECT_EQ(Application->MainForm(), SetupWindow);

    const LOGFONTA Font = FontOf(SetupWindow->StaticText1->Handle());
    EXPECT_STREQ(Font.lfFaceName, "MS Sans Serif");
    EXPECT_EQ(Font.lfHeight, -11);
    EXPECT_EQ(Font.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(Font.lfWeight, FW_NORMAL);
    EXPECT_EQ(FontOf(SetupWindow->StaticTitle->Handle()).lfWeight, FW_BOLD);
}

struct TPartCase {
    const char* Name;
    TWinControl* (*Part)();
    TWinControl* (*Parent)();
    const char* ClassName;
    RECT Bounds;        // left, top, width, height; width 0 for a text that sizes itself
    const char* Text;   // code page 949
};

TWinControl* Window() { return SetupWindow; }
TWinControl* Outter() { return SetupWindow->Outter; }
TWinControl* Inner() { return SetupWindow->Inner; }

const TPartCase PartCases[] = {
    {"Outter", Outter, Window, "TPanel", {0, 0, 397, 184}, ""},
    {"Inner", Inner, Outter, "TPanel", {2, 2, 393, 180}, ""},
    {"StaticTitle", [] { return static_cast<TWinControl*>(SetupWindow->StaticTitle); }, Inner, "Static",
        {16, 15, 0, 17}, "VELTO \xBC\xB3\xC4\xA1 \xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5"},
    {"HLine", [] { return static_cast<TWinControl*>(SetupWindow->HLine); }, Inner, "TBevel", {16, 32, 361, 8}, ""},
    {"CheckBox1", [] { return static_cast<TWinControl*>(SetupWindow->CheckBox1); }, Inner, "Button",
        {32, 48, 17, 17}, ""},
    {"CheckBox2", [] { return static_cast<TWinControl*>(SetupWindow->CheckBox2); }, Inner, "Button",
        {32, 72, 17, 17}, ""},
    {"CheckBox3", [] { return static_cast<TWinControl*>(SetupWindow->CheckBox3); }, Inner, "Button",
        {32, 96, 17, 17}, ""},
    {"Progress", [] { return static_cast<TWinControl*>(SetupWindow->Progress); }, Inner, "msctls_progress32",
        {32, 152, 329, 13}, ""},
    {"StaticProgress", [] { return static_cast<TWinControl*>(SetupWindow->StaticProgress); }, Inner, "Static",
        {32, 128, 0, 17}, "\xBC\xB3\xC4\xA1 \xC1\xF8\xC7\xE0\xB7\xFC"},
    {"StaticText1", [] { return static_cast<TWinControl*>(SetupWindow->StaticText1); }, Inner, "Static",
        {50, 50, 0, 17},
        "\xBC\xB3\xC4\xA1\xB5\xC8 \xC6\xC4\xC0\xCF \xB9\xD7 \xBC\xB3\xC4\xA1\xBF\xA1 \xC7\xCA\xBF\xE4\xC7\xD1 "
        "\xB5\xF0\xBD\xBA\xC5\xA9 \xB0\xF8\xB0\xA3 \xC8\xAE\xC0\xCE"},
    {"StaticText2", [] { return static_cast<TWinControl*>(SetupWindow->StaticText2); }, Inner, "Static",
        {50, 74, 0, 17}, "\xBC\xB3\xC4\xA1\xBF\xA1 \xC7\xCA\xBF\xE4\xC7\xD1 \xC6\xC4\xC0\xCF\xC0\xBB \xBA\xB9\xBB\xE7"},
    {"StaticText3", [] { return static_cast<TWinControl*>(SetupWindow->StaticText3); }, Inner, "Static",
        {50, 98, 0, 17}, "\xBB\xF5\xB7\xCE\xBF\xEE \xBC\xB3\xC1\xA4\xC0\xBB \xC0\xFA\xC0\xE5\xC7\xCF\xB0\xED \xC0\xFB\xBF\xEB"},
};

class SetupWindowPart : public ::testing::TestWithParam<TPartCase> {};

TEST_P(SetupWindowPart, StandsWhereTheDescriptionPutsItWithItsText)
{
    const TPartCase& Case = GetParam();
    HWND Part = Case.Part()->Handle();
    EXPECT_EQ(GetParent(Part), Case.Parent()->Handle());
    EXPECT_EQ(ClassOf(Part), Case.ClassName);
    EXPECT_EQ(TextOf(Part), Case.Text);

    int32_t Width = Case.Bounds.right;
    int32_t Height = Case.Bounds.bottom;
    if (Width == 0) {
        // Sized to its text in its own font, plus four border widths each way.
        HDC DC = GetDC(Part);
        HGDIOBJ Old = SelectObject(DC, reinterpret_cast<HGDIOBJ>(SendMessageA(Part, WM_GETFONT, 0, 0)));
        SIZE Extent{};
        GetTextExtentPoint32A(DC, Case.Text, lstrlenA(Case.Text), &Extent);
        TEXTMETRICA Metrics{};
        GetTextMetricsA(DC, &Metrics);
        SelectObject(DC, Old);
        ReleaseDC(Part, DC);
        Width = Extent.cx + 4 * GetSystemMetrics(SM_CXBORDER);
        if (Metrics.tmHeight != 13) Height = Extent.cy + 4 * GetSystemMetrics(SM_CYBORDER);
    }
    const RECT Bounds = RectInParent(Part);
    EXPECT_EQ(Bounds.left, Case.Bounds.left);
    EXPECT_EQ(Bounds.top, Case.Bounds.top);
    EXPECT_EQ(Bounds.right - Bounds.left, Width);
    EXPECT_EQ(Bounds.bottom - Bounds.top, Height);
    EXPECT_EQ(Case.Part()->Left(), Case.Bounds.left);
    EXPECT_EQ(Case.Part()->Width(), Width);
}

INSTANTIATE_TEST_SUITE_P(Parts, SetupWindowPart, ::testing::ValuesIn(PartCases),
    [](const ::testing::TestParamInfo<TPartCase>& Info) { return std::string(Info.param.Name); });

TEST(SetupWindow, MarksAreDisabledBoxesWithoutTextThatShowTheCheckedState)
{
    for (TCheckBox* Box : {SetupWindow->CheckBox1, SetupWindow->CheckBox2, SetupWindow->CheckBox3}) {
        HWND Handle = Box->Handle();
        EXPECT_FALSE(IsWindowEnabled(Handle));
        EXPECT_EQ(GetWindowLongA(Handle, GWL_STYLE) & BS_TYPEMASK, BS_CHECKBOX);
        EXPECT_FALSE(Box->Checked());
        for (bool Checked : {true, true, false, false}) {
            Box->SetChecked(Checked);
            EXPECT_EQ(Box->Checked(), Checked);
            EXPECT_EQ(SendMessageA(Handle, BM_GETCHECK, 0, 0), Checked ? BST_CHECKED : BST_UNCHECKED);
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
    HWND Other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 300, 100, 100,
        nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(Other);
    SetActiveWindow(Other);
    Application->ProcessMessages();
    EXPECT_EQ(GetActiveWindow(), Other);
    SetActiveWindow(SetupWindow->Handle());
    Application->ProcessMessages();
    EXPECT_EQ(GetActiveWindow(), SetupWindow->Handle());
    DestroyWindow(Other);

    // A message box opened and closed over the window.
    {
        TMessageBoxWatcher Watcher(GetCurrentThreadId());
        MessageBoxA(SetupWindow->Handle(), "box", "Error", MB_OK);
        EXPECT_TRUE(Watcher.Result().Seen);
    }
    Application->ProcessMessages();
    EXPECT_EQ(GetActiveWindow(), SetupWindow->Handle());

    EXPECT_EQ(TakenStartMessages().size(), 1u);
}

struct TProgressCase {
    int32_t Max;
    std::vector<int32_t> Chunks;
    int32_t Expected;
};

class DownloadProgress : public ::testing::TestWithParam<TProgressCase> {};

TEST_P(DownloadProgress, AdvancesTheBarByEachChunkUpToItsMaximum)
{
    TProgressBar* Bar = SetupWindow->Progress;
    Bar->SetMax(0);
    Bar->SetMax(GetParam().Max);
    int32_t Done = 0;
    for (int32_t Chunk : GetParam().Chunks) {
        Done += Chunk;
        SetupWindow->DownloadProgress(Chunk, Done, 12345);
    }
    EXPECT_EQ(Bar->Position(), GetParam().Expected);
    // A position the bar holds back between repaints goes to the control
    // when the application pumps the messages.
    Application->ProcessMessages();
    EXPECT_EQ(SendMessageA(Bar->Handle(), PBM_GETPOS, 0, 0), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Chunks, DownloadProgress, ::testing::Values(
    TProgressCase{1000, {100, 250, 0}, 350},
    TProgressCase{1000, {999, 1}, 1000},
    TProgressCase{1000, {600, 600}, 1000},
    TProgressCase{0, {4096}, 0},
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
