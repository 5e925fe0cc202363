#include "vcl/Application.h"

#include "vcl/CommonControls.h"
#include "vcl/ErrorReport.h"
#include "vcl/Exception.h"

#include <commctrl.h>

#include <cstdlib>

namespace {

const char ApplicationClassName[] = "TApplication";

std::string ProgramFileName()
{
    char Path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, Path, MAX_PATH);
    return Path;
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
        for (HWND Window : FWindows) EnableWindow(Window, FALSE);
    }
    ~TDisabledWindows()
    {
        for (HWND Window : FWindows)
            if (IsWindow(Window)) EnableWindow(Window, TRUE);
    }
    TDisabledWindows(const TDisabledWindows&) = delete;
    TDisabledWindows& operator=(const TDisabledWindows&) = delete;

private:
    // The enumeration runs in the system's frames, which no exception may cross:
    // a failure is kept for the constructor and ends the enumeration.
    static BOOL CALLBACK Collect(HWND Window, LPARAM Self) noexcept
    {
        auto* This = reinterpret_cast<TDisabledWindows*>(Self);
        try {
            if (Window != This->FSkip && IsWindowVisible(Window) && IsWindowEnabled(Window))
                This->FWindows.push_back(Window);
            return TRUE;
        } catch (...) {
            This->FFailure = std::current_exception();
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

TApplication* TApplicationInstance::operator->() const
{
    static TApplication Instance;
    return &Instance;
}

std::string TitleFromFileName(const std::string& Path)
{
    const std::size_t Folder = Path.find_last_of("\\/:");
    std::string Name = Path.substr(Folder == std::string::npos ? 0 : Folder + 1);
    Name = Name.substr(0, Name.find('.'));
    if (Name.empty()) return Name;
    const char* Rest = CharNextA(Name.c_str());
    const auto First = static_cast<DWORD>(Rest - Name.c_str());
    CharLowerBuffA(&Name[First], static_cast<DWORD>(Name.size()) - First);
    return Name;
}

TApplication::TApplication() : FTitle(TitleFromFileName(ProgramFileName()))
{
    const HINSTANCE Instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA Class{};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = &TApplication::StdWndProc;
    Class.hInstance = Instance;
    Class.hIcon = LoadIconA(Instance, "MAINICON");
    if (!Class.hIcon) Class.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    Class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    Class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    Class.lpszClassName = ApplicationClassName;
    RegisterClassExA(&Class);

    const int32_t Left = GetSystemMetrics(SM_CXSCREEN) / 2;
    const int32_t Top = GetSystemMetrics(SM_CYSCREEN) / 2;
    HWND Window = CreateWindowExA(0, ApplicationClassName, FTitle.c_str(),
        WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
        Left, Top, 0, 0, nullptr, nullptr, Instance, this);
    if (!Window) throw Exception("Error creating window");
    FHandle.Reset(Window);
    HMENU Menu = GetSystemMenu(Window, FALSE);
    for (UINT Command : {SC_MAXIMIZE, SC_SIZE, SC_MOVE}) DeleteMenu(Menu, Command, MF_BYCOMMAND);
    SetErrorReport(&ReportToApplication);
}

// The forms go while the application's report is still set: an error raised
// as they go is shown by it.
TApplication::~TApplication()
{
    DestroyForms();
    SetErrorReport(nullptr);
}

void TApplication::Initialize()
{
    InitSystemCommonControls(ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES);
}

void TApplication::AddForm(std::unique_ptr<TForm> Form)
{
    TForm* Added = Form.get();
    FForms.push_back(std::move(Form));
    Added->SetOwnerWindow(Handle());
    Added->AfterConstruction();
    if (!FMainForm) {
        FMainForm = Added;
        Added->MakeMainForm([this] { Terminate(); });
    }
    Added->Handle();
}

void TApplication::Run()
{
    if (FMainForm) {
        STARTUPINFOA Startup{};
        Startup.cb = sizeof Startup;
        GetStartupInfoA(&Startup);
        ShowMainForm((Startup.dwFlags & STARTF_USESHOWWINDOW) ? Startup.wShowWindow : SW_SHOWNORMAL);
    }
    while (!FTerminated) {
        try {
            MSG Message;
            if (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE))
                ProcessMessage(Message);
            else {
                DrawPending();
                WaitMessage();
            }
        } catch (const std::exception& Error) {
            HandleException(Error);
        } catch (...) {
            HandleException(UnknownError());
        }
    }
}

void TApplication::ShowMainForm(int32_t ShowCommand)
{
    HWND Form = FMainForm->Handle();
    if (ShowCommand == SW_SHOWMINNOACTIVE) {
        FMainFormPending = true;
        ShowWindow(Handle(), SW_SHOWMINNOACTIVE);
        return;
    }
    ShowWindow(Handle(), SW_SHOWNA);
    ShowWindow(Form, ShowCommand == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

void TApplication::ProcessMessages()
{
    DrawPending();
    MSG Message;
    while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) ProcessMessage(Message);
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
    for (const auto& Form : FForms) Form->DrawPending();
}

void TApplication::Terminate()
{
    PostQuitMessage(0);
}

// The report runs inside window procedures and the loop, so nothing may leave
// it: when its text or the list of windows to disable cannot be had (no
// memory), the box shows the bare message and disables nothing. Everything
// that can fail comes before the box is shown, so it is shown once.
void TApplication::HandleException(const std::exception& Error) noexcept
{
    DrawPending();
    HWND Active = GetActiveWindow();
    HWND Focused = GetFocus();
    try {
        std::string Text = Error.what();
        if (!Text.empty() && static_cast<unsigned char>(Text.back()) > '.') Text += '.';
        TDisabledWindows Disabled(Handle());
        MessageBoxA(Handle(), Text.c_str(), FTitle.c_str(), MB_OK | MB_ICONSTOP);
    } catch (...) {
        MessageBoxA(Handle(), Error.what(), FTitle.c_str(), MB_OK | MB_ICONSTOP);
    }
    if (Active && IsWindow(Active)) SetActiveWindow(Active);
    if (Focused && IsWindow(Focused)) SetFocus(Focused);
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
    auto* This = reinterpret_cast<TApplication*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
    if (!This || Msg == WM_NCDESTROY) return DefWindowProcA(Window, Msg, WParam, LParam);
    try {
        return This->WndProc(Window, Msg, WParam, LParam);
    } catch (const std::exception& Error) {
        This->HandleException(Error);
    } catch (...) {
        This->HandleException(UnknownError());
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
        if (LOWORD(WParam) != WA_INACTIVE && FMainForm && IsWindowVisible(FMainForm->Handle())
            && IsWindowEnabled(FMainForm->Handle())) {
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
    DestroyForms();
    std::exit(0);
}
