// uninstall.exe, the program that removes the product: started as the
// uninstall entry names it ("<folder>\uninstall.exe" VELTO [switches]), it
// runs a copy of itself from a folder of its own (SelfCopy.h), which removes
// the installation (Uninstallation.h) and tells the first program its exit
// code.

#include "Settings.h"
#include "common/CommandLine.h"
#include "common/ExitCode.h"
#include "common/NamespaceApi.h"
#include "common/OneCopyGuard.h"
#include "common/ProductFolders.h"
#include "common/SetupLog.h"
#include "common/WindowStation.h"
#include "uninstaller/SelfCopy.h"
#include "uninstaller/Uninstallation.h"
#include "vcl/ErrorReport.h"
#include "vcl/SystemLibrary.h"

#include <windows.h>

namespace {

// The name of the product that the entry's command line gives first.
const char ProductName[] = "VELTO";
const char Caption[] = "VELTO";

// "VELTO를 제거하시겠습니까?" in code page 949, as the product's other texts.
constexpr char QuestionText[] = "VELTO\xB8\xA6 \xC1\xA6\xB0\xC5\xC7\xCF\xBD\xC3\xB0\xDA\xBD\xC0\xB4\xCF\xB1\xEE?";
// "알 수 없는 명령줄입니다." CR LF, then the help (HelpText).
constexpr char UsageText[] =
    "\xBE\xCB \xBC\xF6 \xBE\xF8\xB4\xC2 \xB8\xED\xB7\xC9\xC1\xD9\xC0\xD4\xB4\xCF\xB4\xD9.\r\n"
    // "사용법: uninstall VELTO [/quiet | /passive] [/norestart] [/log 경로]"
    "\xBB\xE7\xBF\xEB\xB9\xFD: uninstall VELTO [/quiet | /passive] [/norestart] [/log \xB0\xE6\xB7\xCE]\r\n"
    // "/quiet: 아무것도 표시하지 않고 제거"
    "/quiet: \xBE\xC6\xB9\xAB\xB0\xCD\xB5\xB5 \xC7\xA5\xBD\xC3\xC7\xCF\xC1\xF6 \xBE\xCA\xB0\xED \xC1\xA6\xB0\xC5\r\n"
    // "/passive: 묻지 않고 제거"
    "/passive: \xB9\xAF\xC1\xF6 \xBE\xCA\xB0\xED \xC1\xA6\xB0\xC5\r\n"
    // "/norestart: 컴퓨터를 다시 시작하지 않음"
    "/norestart: \xC4\xC4\xC7\xBB\xC5\xCD\xB8\xA6 \xB4\xD9\xBD\xC3 \xBD\xC3\xC0\xDB\xC7\xCF\xC1\xF6 "
    "\xBE\xCA\xC0\xBD\r\n"
    // "/log 경로: 실행 기록을 파일에 저장"
    "/log \xB0\xE6\xB7\xCE: \xBD\xC7\xC7\xE0 \xB1\xE2\xB7\xCF\xC0\xBB \xC6\xC4\xC0\xCF\xBF\xA1 \xC0\xFA\xC0\xE5\r\n"
    // "/?, /help: 이 도움말"
    "/?, /help: \xC0\xCC \xB5\xB5\xBF\xF2\xB8\xBB\r\n"
    // "종료 코드: 0 완료, 3010 다시 시작하면 완료, 1602 취소, 1603 실패, 1605 설치되지 않음,
    // 1618 다른 설치가 실행 중, 1639 잘못된 명령줄"
    "\xC1\xBE\xB7\xE1 \xC4\xDA\xB5\xE5: 0 \xBF\xCF\xB7\xE1, 3010 \xB4\xD9\xBD\xC3 \xBD\xC3\xC0\xDB\xC7\xCF\xB8\xE9 "
    "\xBF\xCF\xB7\xE1, 1602 \xC3\xEB\xBC\xD2, 1603 \xBD\xC7\xC6\xD0, 1605 \xBC\xB3\xC4\xA1\xB5\xC7\xC1\xF6 "
    "\xBE\xCA\xC0\xBD, 1618 \xB4\xD9\xB8\xA5 \xBC\xB3\xC4\xA1\xB0\xA1 \xBD\xC7\xC7\xE0 \xC1\xDF, 1639 "
    "\xC0\xDF\xB8\xF8\xB5\xC8 \xB8\xED\xB7\xC9\xC1\xD9";
constexpr std::size_t UsageLineLength = 26;
static_assert(UsageText[UsageLineLength - 1] == '\n', "the help follows the first line");
const char* const HelpText = UsageText + UsageLineLength;

// The box that ends a windowed run, by its exit code.
struct TClosingBox {
    std::int32_t Code;
    const char* Text;
    UINT Icon;
};
const TClosingBox ClosingBoxes[] = {
    // "VELTO를 제거했습니다."
    {ExitSuccess, "VELTO\xB8\xA6 \xC1\xA6\xB0\xC5\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9.", MB_ICONINFORMATION},
    // "VELTO를 제거했습니다. 컴퓨터를 다시 시작하면 제거가 완료됩니다."
    {ExitRebootRequired,
     "VELTO\xB8\xA6 \xC1\xA6\xB0\xC5\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9. \xC4\xC4\xC7\xBB\xC5\xCD\xB8\xA6 "
     "\xB4\xD9\xBD\xC3 "
     "\xBD\xC3\xC0\xDB\xC7\xCF\xB8\xE9 \xC1\xA6\xB0\xC5\xB0\xA1 \xBF\xCF\xB7\xE1\xB5\xCB\xB4\xCF\xB4\xD9.",
     MB_ICONINFORMATION},
    // "설치된 VELTO가 없습니다."
    {ExitNothingToRemove, "\xBC\xB3\xC4\xA1\xB5\xC8 VELTO\xB0\xA1 \xBE\xF8\xBD\xC0\xB4\xCF\xB4\xD9.",
     MB_ICONINFORMATION},
    // "다른 설치 또는 제거가 실행 중입니다. 나중에 다시 실행하세요."
    {ExitAnotherInstallation,
     "\xB4\xD9\xB8\xA5 \xBC\xB3\xC4\xA1 \xB6\xC7\xB4\xC2 \xC1\xA6\xB0\xC5\xB0\xA1 \xBD\xC7\xC7\xE0 "
     "\xC1\xDF\xC0\xD4\xB4\xCF\xB4\xD9. "
     "\xB3\xAA\xC1\xDF\xBF\xA1 \xB4\xD9\xBD\xC3 \xBD\xC7\xC7\xE0\xC7\xCF\xBC\xBC\xBF\xE4.",
     MB_ICONWARNING},
    // "VELTO를 모두 제거하지 못했습니다. 다시 실행하면 나머지를 제거합니다."
    {ExitInstallFailure,
     "VELTO\xB8\xA6 \xB8\xF0\xB5\xCE \xC1\xA6\xB0\xC5\xC7\xCF\xC1\xF6 \xB8\xF8\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9. "
     "\xB4\xD9\xBD\xC3 "
     "\xBD\xC7\xC7\xE0\xC7\xCF\xB8\xE9 \xB3\xAA\xB8\xD3\xC1\xF6\xB8\xA6 \xC1\xA6\xB0\xC5\xC7\xD5\xB4\xCF\xB4\xD9.",
     MB_ICONSTOP},
};

// What the copy does under its one-copy guard: asks first unless Unattended
// (No: ExitUserRefused), removes the installation, and shows how it ended
// unless Unattended. Gives the exit code and, in Folder, the install folder.
std::int32_t Uninstall(bool Unattended, std::string& Folder)
{
    BindNamespaceApi(GetModuleHandleA("kernel32.dll"), NamespaceApi);
    const TOneCopyGuard running;
    std::int32_t code = ExitSuccess;
    if (!running.Held()) {
        WriteFailure(running.SystemError(), "another setup or uninstall is running: nothing done");
        code = ExitAnotherInstallation;
    } else if (!HasInstallation()) {
        WriteLogFormat("nothing to remove: no install key and no uninstall entry");
        code = ExitNothingToRemove;
    } else if (!Unattended && MessageBoxA(nullptr, QuestionText, Caption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        WriteLogFormat("the user answered No: nothing done");
        return ExitUserRefused;
    } else {
        const TUninstallation done = RunUninstallation();
        Folder = done.Folder;
        code = done.ExitCode;
    }
    if (code == ExitRebootRequired) WriteLogFormat("a restart completes the removal; uninstall never restarts it");
    for (const TClosingBox& box : ClosingBoxes)
        if (!Unattended && box.Code == code) MessageBoxA(nullptr, box.Text, Caption, MB_OK | box.Icon);
    return code;
}

// The program's error report: an error that reaches the top of the program
// is logged; the run then ends with ExitInstallFailure, and no box waits for
// anyone.
void LogError(const std::exception& Error) noexcept
{
    WriteLogFormat("error: %s", Error.what());
}

} // namespace

// The program's entry. The first program reads the command line (one it
// does not know ends it with ExitInvalidCommandLine, logged when its /log can
// be read, in a box unless /quiet or /passive stands on it; /? shows the
// help), then runs its copy and exits with the copy's code. The copy takes
// the one-copy guard that setup.exe shares, removes the installation, and
// reports its code before it removes uninstall.exe. DLLs loaded by name are
// restricted to the system folder before anything else: the copy runs from
// a folder of the temporary folder. In a window station that no screen shows
// (the system account of a management agent) nobody could answer a box: the
// run is quiet whatever the line asks.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    (void)RestrictDllSearchToSystemFolder(GetModuleHandleA("kernel32.dll"));
    SetErrorReport(&LogError);
    std::int32_t code = ExitInstallFailure;
    try {
        TCopyHandles handles{};
        const bool copy = ReadCopyHandles(__argc - 1, __argv + 1, handles);
        // The copy's own switch and handles stand before the first program's arguments.
        const int skipped = copy ? 4 : 1;
        const bool named = __argc > skipped && lstrcmpiA(__argv[skipped], ProductName) == 0;
        const int first = skipped + (named ? 1 : 0);
        TCommandLine commandLine = ParseCommandLine(__argc - first, __argv + first, TProgram::Uninstall);
        if (!named && commandLine.Valid && !commandLine.Help) {
            commandLine.Valid = false;
            commandLine.Unknown = __argc > skipped ? __argv[skipped] : "(no product name)";
        }
        const bool seen = HasVisibleWindowStation();
        const bool unattended = commandLine.Quiet || commandLine.Passive || !seen;
        if (commandLine.LogPath) OpenLog(commandLine.LogPath);
        WriteLogFormat(copy ? "uninstall " VELTO_VERSION " (its copy), command line: %s"
                            : "uninstall " VELTO_VERSION ", command line: %s",
                       GetCommandLineA());
        if (!seen) WriteLogFormat("not on a visible window station: run as /quiet");
        if (commandLine.Help && !copy) {
            if (seen) MessageBoxA(nullptr, HelpText, Caption, MB_OK | MB_ICONINFORMATION);
            return ExitSuccess;
        }
        if (!commandLine.Valid) {
            WriteFailure(0, "failed: unknown argument \"%s\": nothing done", commandLine.Unknown);
            code = ExitInvalidCommandLine;
            if (!unattended) MessageBoxA(nullptr, UsageText, "Error", MB_OK | MB_ICONSTOP);
        } else if (!copy) {
            // The copy writes the log of a run that it started; this program
            // writes it only when it could not start the copy.
            if (RunCopy(__argc - 1, __argv + 1, code)) return code;
        } else {
            if (commandLine.NoRestart) WriteLogFormat("/norestart: uninstall never restarts the machine");
            std::string folder;
            code = Uninstall(unattended, folder);
            WriteLogFormat("exit code %d", code);
            PlaceLogBesideProduct(folder.c_str());
            FinishCopy(handles, code, folder);
            return code;
        }
    } catch (...) {
        ReportCurrentException();
    }
    WriteLogFormat("exit code %d", code);
    PlaceLogBesideProduct("");
    return code;
}
