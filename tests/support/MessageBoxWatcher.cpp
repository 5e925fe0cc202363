#include "tests/support/MessageBoxWatcher.h"

namespace {

BOOL CALLBACK FindDialog(HWND Window, LPARAM Found) noexcept
{
    char className[16] = "";
    GetClassNameA(Window, className, sizeof className);
    if (lstrcmpA(className, "#32770") != 0 || !IsWindowVisible(Window)) return TRUE;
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
    auto* read = reinterpret_cast<TBoxReading*>(Reading);
    try {
        char className[16] = "";
        GetClassNameA(Window, className, sizeof className);
        if (lstrcmpiA(className, "Static") != 0) return TRUE;
        if ((GetWindowLongA(Window, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            read->Box->HasIcon = read->Box->HasIcon || SendMessageA(Window, STM_GETICON, 0, 0) != 0;
            return TRUE;
        }
        char text[1024] = "";
        GetWindowTextA(Window, text, sizeof text);
        if (text[0]) read->Box->Text = text;
        return TRUE;
    } catch (...) {
        read->Failure = std::current_exception();
        return FALSE;
    }
}

} // namespace

HWND FindMessageBox(DWORD ThreadId)
{
    HWND found = nullptr;
    EnumThreadWindows(ThreadId, &FindDialog, reinterpret_cast<LPARAM>(&found));
    return found;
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
        for (int attempt = 0; attempt < 1000; ++attempt) {
            HWND box = FindMessageBox(FThreadId);
            if (!box) {
                Sleep(20);
                continue;
            }
            char caption[256] = "";
            GetWindowTextA(box, caption, sizeof caption);
            FSeen.Caption = caption;
            FSeen.Owner = GetWindow(box, GW_OWNER);
            TBoxReading reading{&FSeen, nullptr};
            EnumChildWindows(box, &ReadStatic, reinterpret_cast<LPARAM>(&reading));
            if (reading.Failure) std::rethrow_exception(reading.Failure);
            for (HWND window : FWindows) FSeen.Enabled.push_back(IsWindowEnabled(window) != FALSE);
            FSeen.Seen = true;
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
            return;
        }
    } catch (...) {
        FFailure = std::current_exception();
    }
}
