#include "Settings.h"
#include "installer/CommandLine.h"
#include "installer/ExitCode.h"
#include "installer/NamespaceApi.h"
#include "installer/OneCopyGuard.h"
#include "installer/SetupLog.h"
#include "installer/Unit1.h"
#include "vcl/Application.h"
#include "vcl/ErrorReport.h"
#include "vcl/SystemLibrary.h"
#include "web/InternetApi.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

// The property that marks the setup window of a copy that shows one, so that
// a second copy can find it among the windows of every program.
const char WindowMark[] = "VeltoSetupWindow";

// "알 수 없는 명령줄입니다." CR LF "사용법: [/quiet] [/log 경로]" in code page 949.
const char UsageText[] = "\xBE\xCB \xBC\xF6 \xBE\xF8\xB4\xC2 \xB8\xED\xB7\xC9\xC1\xD9\xC0\xD4\xB4\xCF\xB4\xD9.\r\n"
                         "\xBB\xE7\xBF\xEB\xB9\xFD: [/quiet] [/log \xB0\xE6\xB7\xCE]";

bool Quiet = false;
// The application's own report, once the application exists; null before.
TErrorReport ShownReport = nullptr;

// The program's error report from its start: every error that reaches the top
// of the program is logged, and shown unless the run is quiet, by the
// application's report once it exists. Before that, the report's own box
// shows it: this report steps aside for it, since ReportError would come back
// here.
void LogAndReport(const std::exception& Error) noexcept
{
    WriteLogFormat("error: %s", Error.what());
    if (Quiet) return;
    if (ShownReport) {
        ShownReport(Error);
        return;
    }
    SetErrorReport(nullptr);
    ReportError(Error);
}

// The log's last line, at the program's exit however it exits (an end of the
// session exits from inside the message loop); a log whose place was never
// known, since the run ended before the install folder was, is written now.
void LogExitCode() noexcept
{
    WriteLogFormat("exit code %d", ExitCode);
    PlaceLog("");
}

// Brings the setup window of the copy that runs to the front, restoring it
// first when that copy is minimised; the enumeration ends at the first one.
BOOL CALLBACK RaiseSetupWindow(HWND Window, LPARAM) noexcept
{
    if (!GetPropA(Window, WindowMark)) return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(Window, &process);
    AllowSetForegroundWindow(process);
    HWND owner = GetWindow(Window, GW_OWNER);
    if (owner && IsIconic(owner)) PostMessageA(owner, WM_SYSCOMMAND, SC_RESTORE, 0);
    SetForegroundWindow(Window);
    return FALSE;
}

// The run after the command line was read and the machine's one copy
// secured: the setup window, shown with its message loop, or with /quiet
// never shown, the sequence started at once and the program ended after it.
void RunSetup()
{
    Application->Initialize();
    ShownReport = SetErrorReport(&LogAndReport);
    Application->CreateForm(SetupWindow);
    if (Quiet) {
        SetupWindow->Quiet = true;
        TMessage message{WM_STARTSETUP, 0, 0, 0};
        SetupWindow->WMStartSetup(message);
        return;
    }
    SetPropA(SetupWindow->Handle(), WindowMark, SetupWindow->Handle());
    Application->Run();
}

} // namespace

// The program's entry. It reads the command line first: one it does not know
// ends the program with ExitInvalidCommandLine, in a box unless /quiet stands
// on it, before anything else is done. A second copy ends with
// ExitAnotherInstallation, having brought the first one's window to the
// front; so does a copy that cannot take the machine's one-copy guard.
// Otherwise the exit code is ExitInstallFailure until the sequence completes
// the installation (ExitCode, which an end of the session exits with too).
// Before any window exists, DLLs loaded by name are restricted to the system
// folder: the program is started from a downloads folder and runs elevated.
// The internet functions come from the system folder too; when they cannot be
// had, every request fails and the installation reports it. An error that
// ends the program is logged and goes to the error report, which is the
// application's own once it exists; one that is no std::exception as
// UnknownError.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    (void)RestrictDllSearchToSystemFolder(kernel);
    const TCommandLine commandLine = ParseCommandLine(__argc - 1, __argv + 1);
    Quiet = commandLine.Quiet;
    if (!commandLine.Valid) {
        if (!Quiet) MessageBoxA(nullptr, UsageText, "Error", MB_OK | MB_ICONSTOP);
        return ExitInvalidCommandLine;
    }
    ExitCode = ExitInstallFailure;
    std::atexit(&LogExitCode);
    if (commandLine.LogPath) OpenLog(commandLine.LogPath);
    WriteLogFormat("setup " VELTO_VERSION ", command line: %s", GetCommandLineA());

    BindNamespaceApi(kernel, NamespaceApi);
    const TOneCopyGuard running;
    if (!running.Held()) {
        WriteLogFormat(
            running.SystemError() == ERROR_ALREADY_EXISTS
                ? "another copy of setup is running: nothing done"
                : "failed: the guard against a second copy could not be had (system error %lu): nothing done",
            running.SystemError());
        if (!Quiet) EnumWindows(&RaiseSetupWindow, 0);
        ExitCode = ExitAnotherInstallation;
        return ExitCode;
    }

    (void)BindSystemInternetApi(InternetApi);
    SetErrorReport(&LogAndReport);
    try {
        RunSetup();
    } catch (...) {
        ReportCurrentException();
    }
    return ExitCode;
}
