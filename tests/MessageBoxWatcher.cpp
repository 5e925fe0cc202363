#include "MessageBoxWatcher.h"

namespace {

BOOL CALLBACK FindDialog(HWND Window, LPARAM Found)
{
    char ClassName[16] = "";
    GetClassNameA(Window, ClassName, sizeof ClassName);
    if (lstrcmpA(ClassName, "#32770") != 0 || !IsWindowVisible(Window)) return TRUE;
    *reinterpret_cast<HWND*>(Found) = Window;
    return FALSE;
}

// Collects the box's text (the static control that is not the icon) and
// whether it shows an icon.
BOOL CALLBACK ReadStatic(HWND Window, LPARAM Seen)
{
    auto* Box = reinterpret_cast<TSeenBox*>(Seen);
    char ClassName[16] = "";
    GetClassNameA(Window, ClassName, sizeof ClassName);
    if (lstrcmpiA(ClassName, "Static") != 0) return TRUE;
    if ((GetWindowLongA(Window, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        Box->HasIcon = Box->HasIcon || SendMessageA(Window, STM_GETICON, 0, 0) != 0;
        return TRUE;
    }
    char Text[1024] = "";
    GetWindowTextA(Window, Text, sizeof Text);
    if (Text[0]) Box->Text = Text;
    return TRUE;
}

} // namespace

HWND FindMessageBox(DWORD ThreadId)
{
    HWND Found = nullptr;
    EnumThreadWindows(ThreadId, &FindDialog, reinterpret_cast<LPARAM>(&Found));
    return Found;
}

TMessageBoxWatcher::TMessageBoxWatcher(DWORD ThreadId, std::vector<HWND> Windows)
    : FThreadId(ThreadId), FWindows(std::move(Windows)), FThread([this] { Watch(); })
{
}

TMessageBoxWatcher::~TMessageBoxWatcher()
{
    if (FThread.joinable()) FThread.join();
}

TSeenBox TMessageBoxWatcher::Result()
{
    if (FThread.joinable()) FThread.join();
    return FSeen;
}

void TMessageBoxWatcher::Watch()
{
    for (int Attempt = 0; Attempt < 1000; ++Attempt) {
        HWND Box = FindMessageBox(FThreadId);
        if (!Box) {
            Sleep(20);
            continue;
        }
        char Caption[256] = "";
        GetWindowTextA(Box, Caption, sizeof Caption);
        FSeen.Caption = Caption;
        FSeen.Owner = GetWindow(Box, GW_OWNER);
        EnumChildWindows(Box, &ReadStatic, reinterpret_cast<LPARAM>(&FSeen));
        for (HWND Window : FWindows) FSeen.Enabled.push_back(IsWindowEnabled(Window) != FALSE);
        FSeen.Seen = true;
        PostMessageA(Box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(Box, IDOK)));
        return;
    }
}
