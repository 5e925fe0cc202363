#include "Settings.h"
#include "common/CommandLine.h"
#include "common/ExitCode.h"
#include "common/NamespaceApi.h"
#include "common/OneCopyGuard.h"
#include "common/ProductFolders.h"
#include "common/SetupLog.h"
#include "common/WindowStation.h"
#include "installer/StartSetup.h"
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

// "알 수 없는 명령줄입니다." CR LF, then the help (HelpText), in code page 949.
constexpr char UsageText[] =
    "\xBE\xCB \xBC\xF6 \xBE\xF8\xB4\xC2 \xB8\xED\xB7\xC9\xC1\xD9\xC0\xD4\xB4\xCF\xB4\xD9.\r\n"
    // "사용법: setup [/quiet | /passive] [/norestart] [/log 경로] [/timeout 초] [/source 위치] [/layout 폴더]"
    "\xBB\xE7\xBF\xEB\xB9\xFD: setup [/quiet | /passive] [/norestart] [/log \xB0\xE6\xB7\xCE] [/timeout \xC3\xCA] "
    "[/source \xC0\xA7\xC4\xA1] [/layout \xC6\xFA\xB4\xF5]\r\n"
    // "/quiet: 아무것도 표시하지 않고 설치"
    "/quiet: \xBE\xC6\xB9\xAB\xB0\xCD\xB5\xB5 \xC7\xA5\xBD\xC3\xC7\xCF\xC1\xF6 \xBE\xCA\xB0\xED \xBC\xB3\xC4\xA1\r\n"
    // "/passive: 진행률만 표시하고 묻지 않음"
    "/passive: \xC1\xF8\xC7\xE0\xB7\xFC\xB8\xB8 \xC7\xA5\xBD\xC3\xC7\xCF\xB0\xED \xB9\xAF\xC1\xF6 \xBE\xCA\xC0\xBD\r\n"
    // "/norestart: 컴퓨터를 다시 시작하지 않음"
    "/norestart: \xC4\xC4\xC7\xBB\xC5\xCD\xB8\xA6 \xB4\xD9\xBD\xC3 \xBD\xC3\xC0\xDB\xC7\xCF\xC1\xF6 "
    "\xBE\xCA\xC0\xBD\r\n"
    // "/log 경로: 실행 기록을 파일에 저장"
    "/log \xB0\xE6\xB7\xCE: \xBD\xC7\xC7\xE0 \xB1\xE2\xB7\xCF\xC0\xBB \xC6\xC4\xC0\xCF\xBF\xA1 \xC0\xFA\xC0\xE5\r\n"
    // "/timeout 초: 설치 전체의 제한 시간 (초)"
    "/timeout \xC3\xCA: \xBC\xB3\xC4\xA1 \xC0\xFC\xC3\xBC\xC0\xC7 \xC1\xA6\xC7\xD1 \xBD\xC3\xB0\xA3 (\xC3\xCA)\r\n"
    // "/source 위치: 이 위치(URL 또는 폴더)에서 설치"
    "/source \xC0\xA7\xC4\xA1: \xC0\xCC \xC0\xA7\xC4\xA1(URL \xB6\xC7\xB4\xC2 \xC6\xFA\xB4\xF5)\xBF\xA1\xBC\xAD "
    "\xBC\xB3\xC4\xA1\r\n"
    // "/layout 폴더: 설치하지 않고 설치 파일을 폴더에 받기"
    "/layout \xC6\xFA\xB4\xF5: \xBC\xB3\xC4\xA1\xC7\xCF\xC1\xF6 \xBE\xCA\xB0\xED \xBC\xB3\xC4\xA1 "
    "\xC6\xC4\xC0\xCF\xC0\xBB \xC6\xFA\xB4\xF5\xBF\xA1 \xB9\xDE\xB1\xE2\r\n"
    // "/?, /help: 이 도움말"
    "/?, /help: \xC0\xCC \xB5\xB5\xBF\xF2\xB8\xBB\r\n"
    // "종료 코드: 0 완료, 1603 설치 실패, 1618 다른 설치가 실행 중, 1639 잘못된 명령줄"
    "\xC1\xBE\xB7\xE1 \xC4\xDA\xB5\xE5: 0 \xBF\xCF\xB7\xE1, 1603 "
    "\xBC\xB3\xC4\xA1 \xBD\xC7\xC6\xD0, 1618 \xB4\xD9\xB8\xA5 \xBC\xB3\xC4\xA1\xB0\xA1 \xBD\xC7\xC7\xE0 \xC1\xDF, 1639 "
    "\xC0\xDF\xB8\xF8\xB5\xC8 \xB8\xED\xB7\xC9\xC1\xD9";
// The help that /? shows: the switches and the exit codes, the part of
// UsageText after its first line.
constexpr std::size_t UsageLineLength = 26;
static_assert(UsageText[UsageLineLength - 1] == '\n', "the help follows the first line");
const char* const HelpText = UsageText + UsageLineLength;

bool Quiet = false;
// /timeout SECONDS: the run's time, 0 for none.
unsigned TimeoutSeconds = 0;
// /passive: the window, but no box and no report that waits for the user.
bool Passive = false;
// /source and /layout.
TRunPlaces Places;
// The application's own report, once the application exists; null before.
TErrorReport ShownReport = nullptr;

// The program's error report from its start: every error that reaches the top
// of the program is logged, and shown unless the run is quiet or passive, by
// the application's report once it exists. Before that, the report's own box
// shows it: this report steps aside for it, since ReportError would come back
// here. A passive run closes its window instead of showing the report, so
// that the program ends.
void LogAndReport(const std::exception& Error) noexcept
{
    WriteLogFormat("error: %s", Error.what());
    if (Quiet) return;
    if (Passive) {
        if (SetupWindow) SetupWindow->Close();
        return;
    }
    if (ShownReport) {
        ShownReport(Error);
        return;
    }
    SetErrorReport(nullptr);
    ReportError(Error);
}

// The log's last line, at the program's exit however it exits (an end of the
// session exits from inside the message loop); a log whose place was never
// judged, since the run ended before it read the install folder (an early
// error, a second copy), is judged now against the folders that the records
// name, read for it alone, and gets no place when one of them is there but
// cannot be read.
void LogExitCode() noexcept
{
    WriteLogFormat("exit code %d", ExitCode);
    PlaceLogBesideProduct("");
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
    SetupWindow->Passive = Passive;
    SetupWindow->TimeoutSeconds = TimeoutSeconds;
    SetupWindow->Places = Places;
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
// ends the program with ExitInvalidCommandLine, in a box unless /quiet or
// /passive stands on it, before anything else is done, and is logged when
// the line's /log can be read; so does a /source that the build may not take
// (SourceAllowed); /? shows the help and ends it with ExitSuccess. In a
// window station that no screen shows (a service, the system account)
// nobody could answer a window or a box: the run is quiet whatever the line
// asks. The program never restarts the machine, so
// /norestart is only logged. A second copy ends with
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
    const TCommandLine commandLine = ParseCommandLine(__argc - 1, __argv + 1, TProgram::Setup);
    const bool seen = HasVisibleWindowStation();
    Quiet = commandLine.Quiet || !seen;
    Passive = commandLine.Passive && seen;
    TimeoutSeconds = commandLine.TimeoutSeconds;
    Places = TRunPlaces{commandLine.Source, commandLine.Layout};
    if (commandLine.LogPath) OpenLog(commandLine.LogPath);
    WriteLogFormat("setup " VELTO_VERSION ", command line: %s", GetCommandLineA());
    if (!seen) WriteLogFormat("not on a visible window station: run as /quiet");
    // A source that the build may not take is refused as the command line
    // is: the line itself is at fault, and no later run of it can succeed.
    const bool sourceRefused =
        commandLine.Source != nullptr && !SourceAllowed(commandLine.Source, VELTO_SETUP_HOST, VELTO_SEALED != 0);
    if (!commandLine.Valid || sourceRefused) {
        if (sourceRefused)
            WriteFailure(0, "failed: this setup is built for https and takes no http source \"%s\": nothing done",
                         commandLine.Source);
        else
            WriteFailure(0, "failed: unknown argument \"%s\": nothing done", commandLine.Unknown);
        ExitCode = ExitInvalidCommandLine;
        LogExitCode();
        if (!Quiet && !Passive) MessageBoxA(nullptr, UsageText, "Error", MB_OK | MB_ICONSTOP);
        return ExitInvalidCommandLine;
    }
    if (commandLine.Help) {
        if (seen) MessageBoxA(nullptr, HelpText, "VELTO", MB_OK | MB_ICONINFORMATION);
        return ExitSuccess;
    }
    ExitCode = ExitInstallFailure;
    std::atexit(&LogExitCode);
    if (commandLine.NoRestart) WriteLogFormat("/norestart: setup never restarts the machine");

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
