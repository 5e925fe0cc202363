#include "vcl/Application.h"

#include "vcl/CommonControls.h"
#include "vcl/ErrorReport.h"
#include "vcl/Exception.h"
#include "vcl/WindowClass.h"

#include <commctrl.h>

#include <cstdlib>

namespace {

const char ApplicationClassName[] = "TApplication";

std::string ProgramFileName()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// The windows of this thread that are visible and enabled, except Skip;
// disables them and enables them again when it goes. Raises what failed while
// they were collected (no memory for the list), with none of them disabled.
class TDisabledWindows {
public:
    explicit TDisabledWindows(HWND Skip) : FSkip(Skip)
    {
        EnumThreadWindows(GetCurrentThreadId(), &TDisabledWindows::Collect, reinterpret_cast<LPARAM>(this));
        if (FFailure) std::rethrow_exception(FFailure);
        for (HWND window : FWindows) EnableWindow(window, FALSE);
    }
    ~TDisabledWindows()
    {
        for (HWND window : FWindows)
            if (IsWindow(window)) EnableWindow(window, TRUE);
    }
    TDisabledWindows(const TDisabledWindows&) = delete;
    TDisabledWindows& operator=(const TDisabledWindows&) = delete;

private:
    // The enumeration runs in the system's frames, which no exception may cross:
    // a failure is kept for the constructor and ends the enumeration.
    static BOOL CALLBACK Collect(HWND Window, LPARAM Self) noexcept
    {
        auto* self = reinterpret_cast<TDisabledWindows*>(Self);
        try {
            if (Window != self->FSkip && IsWindowVisible(Window) && IsWindowEnabled(Window))
                self->FWindows.push_back(Window);
            return TRUE;
        } catch (...) {
            self->FFailure = std::current_exception();
            return FALSE;
        }
    }

    HWND FSkip;
    std::vector<HWND> FWindows;
    std::exception_ptr FFailure;
};

// The report that the application sets while it exists: its own.
void ReportToApplication(const std::exception& Error) noexcept
{
    Application->HandleException(Error);
}

} // namespace

const TApplicationInstance Application;
int32_t ExitCode = 0;

TApplication* TApplicationInstance::operator->() const
{
    static TApplication instance;
    return &instance;
}

std::string TitleFromFileName(const std::string& Path)
{
    const std::size_t folder = Path.find_last_of("\\/:");
    const std::size_t start = folder == std::string::npos ? 0 : folder + 1;
    // Without a period the rest of the path is the name (substr stops at its end).
    std::string name = Path.substr(start, Path.find('.', start) - start);
    if (name.empty()) return name;
    const char* rest = CharNextA(name.c_str());
    const auto first = static_cast<DWORD>(rest - name.c_str());
    CharLowerBuffA(&name[first], static_cast<DWORD>(name.size()) - first);
    return name;
}

TApplication::TApplication() : FTitle(TitleFromFileName(ProgramFileName()))
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    HICON icon = LoadIconA(instance, "MAINICON");
    if (!icon) icon = LoadIconA(nullptr, IDI_APPLICATION);
    RegisterWindowClass(ApplicationClassName, &TApplication::StdWndProc, 0, icon);

    const int32_t left = GetSystemMetrics(SM_CXSCREEN) / 2;
    const int32_t top = GetSystemMetrics(SM_CYSCREEN) / 2;
    HWND window = CreateWindowExA(0, ApplicationClassName, FTitle.c_str(),
                                  WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, left, top, 0,
                                  0, nullptr, nullptr, instance, this);
    if (!window) throw Exception("Error creating window");
    FHandle.Reset(window);
    HMENU menu = GetSystemMenu(window, FALSE);
    for (UINT command : {SC_MAXIMIZE, SC_SIZE, SC_MOVE}) DeleteMenu(menu, command, MF_BYCOMMAND);
    SetErrorReport(&ReportToApplication);
}

// The forms go while the application's report is still set: an error raised
// as they go is shown by it.
TApplication::~TApplication()
{
    DestroyForms();
    SetErrorReport(nullptr);
}

// A registration that fails is not reported here: creating the progress bar
// then fails, and that failure is reported where the window is made.
void TApplication::Initialize()
{
    (void)InitSystemCommonControls(ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES);
}

void TApplication::AddForm(std::unique_ptr<TForm> Form)
{
    TForm* added = Form.get();
    FForms.push_back(std::move(Form));
    added->SetOwnerWindow(Handle());
    added->AfterConstruction();
    if (!FMainForm) {
        FMainForm = added;
        added->MakeMainForm([this] { Terminate(); });
    }
    added->Handle();
}

void TApplication::Run()
{
    if (FMainForm) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        GetStartupInfoA(&startup);
        ShowMainForm((startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL);
    }
    while (!FTerminated) {
        try {
            MSG message;
            if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                ProcessMessage(message);
            else {
                DrawPending();
                WaitMessage();
            }
        } catch (...) {
            ReportCurrentException();
        }
    }
}

void TApplication::ShowMainForm(int32_t ShowCommand)
{
    HWND form = FMainForm->Handle();
    if (ShowCommand == SW_SHOWMINNOACTIVE) {
        FMainFormPending = true;
        ShowWindow(Handle(), SW_SHOWMINNOACTIVE);
        return;
    }
    ShowWindow(Handle(), SW_SHOWNA);
    ShowWindow(form, ShowCommand == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

void TApplication::ProcessMessages()
{
    DrawPending();
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ProcessMessage(message);
}

void TApplication::ProcessMessage(const MSG& Message)
{
    if (Message.message == WM_QUIT) {
        FTerminated = true;
        return;
    }
    TranslateMessage(&Message);
    DispatchMessageA(&Message);
}

void TApplication::DrawPending() noexcept
{
    for (const auto& form : FForms) form->DrawPending();
}

void TApplication::Terminate()
{
    PostQuitMessage(0);
}

// The report runs inside window procedures and the loop, so nothing may leave
// it. The text and the list of windows need memory; both are had before the
// box is shown, so that a failure falls back before it and the box is shown
// once.
void TApplication::HandleException(const std::exception& Error) noexcept
{
    DrawPending();
    HWND active = GetActiveWindow();
    HWND focused = GetFocus();
    try {
        std::string text = Error.what();
        if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
        TDisabledWindows disabled(Handle());
        MessageBoxA(Handle(), text.c_str(), FTitle.c_str(), MB_OK | MB_ICONSTOP);
    } catch (...) {
        MessageBoxA(Handle(), Error.what(), FTitle.c_str(), MB_OK | MB_ICONSTOP);
    }
    if (active && IsWindow(active)) SetActiveWindow(active);
    if (focused && IsWindow(focused)) SetFocus(focused);
}

void TApplication::Minimize()
{
    ShowOwnedPopups(Handle(), FALSE);
    ShowWindow(Handle(), SW_MINIMIZE);
}

void TApplication::Restore()
{
    ShowWindow(Handle(), SW_RESTORE);
    if (FMainFormPending) {
        FMainFormPending = false;
        ShowWindow(FMainForm->Handle(), SW_SHOWNORMAL);
    } else {
        ShowOwnedPopups(Handle(), TRUE);
    }
    if (FMainForm && IsWindowVisible(FMainForm->Handle())) SetActiveWindow(FMainForm->Handle());
}

void TApplication::DestroyForms()
{
    FMainForm = nullptr;
    while (!FForms.empty()) FForms.pop_back();
}

// Runs in the system's frames, which no exception may cross (the i686 build's
// unwinder cannot pass them): every error goes to the report here.
LRESULT CALLBACK TApplication::StdWndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) noexcept
{
    if (Msg == WM_NCCREATE)
        SetWindowLongPtrA(Window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(LParam)->lpCreateParams));
    auto* self = reinterpret_cast<TApplication*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
    if (!self || Msg == WM_NCDESTROY) return DefWindowProcA(Window, Msg, WParam, LParam);
    try {
        return self->WndProc(Window, Msg, WParam, LParam);
    } catch (...) {
        ReportCurrentException();
    }
    return 0;
}

LRESULT TApplication::WndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam)
{
    switch (Msg) {
    case WM_SYSCOMMAND:
        WMSysCommand(WParam, LParam);
        return 0;
    case WM_CLOSE:
        if (FMainForm) FMainForm->Close();
        return 0;
    case WM_ENDSESSION:
        WMEndSession(WParam);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(WParam) != WA_INACTIVE && FMainForm && IsWindowVisible(FMainForm->Handle()) &&
            IsWindowEnabled(FMainForm->Handle())) {
            SetActiveWindow(FMainForm->Handle());
            return 0;
        }
        break;
    }
    return DefWindowProcA(Window, Msg, WParam, LParam);
}

void TApplication::WMSysCommand(WPARAM Command, LPARAM Position)
{
    switch (Command & 0xFFF0) {
    case SC_MINIMIZE:
        Minimize();
        break;
    case SC_RESTORE:
        Restore();
        break;
    case SC_CLOSE:
        if (FMainForm) FMainForm->Close();
        break;
    default:
        DefWindowProcA(Handle(), WM_SYSCOMMAND, Command, Position);
    }
}

void TApplication::WMEndSession(WPARAM Ending)
{
    if (!Ending) return;
    if (OnEndSession) OnEndSession();
    DestroyForms();
    std::exit(ExitCode);
}
