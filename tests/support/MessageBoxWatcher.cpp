#include "tests/support/MessageBoxWatcher.h"

namespace {

BOOL CALLBACK FindDialog(HWND Window, LPARAM Found) noexcept
{
    char ClassName[16] = "";
    GetClassNameA(Window, ClassName, sizeof ClassName);
    if (lstrcmpA(ClassName, "#32770") != 0 || !IsWindowVisible(Window)) return TRUE;
    *reinterpret_cast<HWND*>(Found) = Window;
    return FALSE;
}

// What ReadStatic fills in, and the failure that ended it.
struct TBoxReading {
    TSeenBox* Box;
    std::exception_ptr Failure;
};

// Collects the box's text (the static control that is not the icon) and
// whether it shows an icon. Runs in the system's frames: a failure is kept
// and ends the enumeration.
BOOL CALLBACK ReadStatic(HWND Window, LPARAM Reading) noexcept
{
    auto* Read = reinterpret_cast<TBoxReading*>(Reading);
    try {
        char ClassName[16] = "";
        GetClassNameA(Window, ClassName, sizeof ClassName);
        if (lstrcmpiA(ClassName, "Static") != 0) return TRUE;
        if ((GetWindowLongA(Window, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            Read->Box->HasIcon = Read->Box->HasIcon || SendMessageA(Window, STM_GETICON, 0, 0) != 0;
            return TRUE;
        }
        char Text[1024] = "";
        GetWindowTextA(Window, Text, sizeof Text);
        if (Text[0]) Read->Box->Text = Text;
        return TRUE;
    } catch (...) {
        Read->Failure = std::current_exception();
        return FALSE;
    }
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
    if (FFailure) std::rethrow_exception(FFailure);
    return FSeen;
}

void TMessageBoxWatcher::Watch() noexcept
{
    try {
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
            TBoxReading Reading{&FSeen, nullptr};
            EnumChildWindows(Box, &ReadStatic, reinterpret_cast<LPARAM>(&Reading));
            if (Reading.Failure) std::rethrow_exception(Reading.Failure);
            for (HWND Window : FWindows) FSeen.Enabled.push_back(IsWindowEnabled(Window) != FALSE);
            FSeen.Seen = true;
            PostMessageA(Box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(Box, IDOK)));
            return;
        }
    } catch (...) {
        FFailure = std::current_exception();
    }
}
