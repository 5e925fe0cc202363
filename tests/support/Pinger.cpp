// Asks a program's windows whether they still respond, the way the system
// does before it calls a window "Not Responding", while the program runs.
// Used by the end-to-end tests to see that setup.exe answers all along its
// downloads.
//
//   Pinger PROGRAM [END | post AT | send AT]
//
// Runs PROGRAM and, every 250 ms until it ends, sends WM_NULL with
// SendMessageTimeout (1 s, SMTO_ABORTIFHUNG) to one of its top-level windows,
// when it has one; a window that is gone after an unanswered ping does not
// count. With END, after that many pings it ends the session for PROGRAM as
// a log-off does: WM_ENDSESSION (TRUE, ENDSESSION_LOGOFF) to each of its
// top-level windows. With post AT, after that many pings it posts the setup
// window's start message (WM_STARTSETUP) six times to each of them; with
// send AT it sends it once to each (SendMessageTimeout, 60 s) and prints
// "sent T" once that returned, T as below. Prints a line "answered T" or "unanswered T" for each
// ping, T the time it was sent in seconds since 1970 (the host's clock under
// Wine), and exits with PROGRAM's exit code; exits 2 when PROGRAM cannot be
// started.

#include "installer/Unit1.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TSearch {
    DWORD Process;
    std::vector<HWND> Found;
};

BOOL CALLBACK FindWindowsOf(HWND Window, LPARAM Search) noexcept
{
    auto* search = reinterpret_cast<TSearch*>(Search);
    DWORD process = 0;
    GetWindowThreadProcessId(Window, &process);
    if (process == search->Process) search->Found.push_back(Window);
    return TRUE;
}

// The time now in seconds since 1970.
double UnixTime()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<double>(ticks - 116444736000000000ull) / 1e7;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: Pinger PROGRAM [END | post AT | send AT]\n");
        return 2;
    }
    std::string command = std::string("\"") + argv[1] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "Pinger: cannot start %s (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    const int end = argc == 3 ? std::atoi(argv[2]) : -1;
    const std::string start = argc == 4 ? argv[2] : "";
    const int startAt = argc == 4 ? std::atoi(argv[3]) : -1;
    int pings = 0;
    while (WaitForSingleObject(process.hProcess, 250) == WAIT_TIMEOUT) {
        TSearch search{process.dwProcessId, {}};
        EnumWindows(&FindWindowsOf, reinterpret_cast<LPARAM>(&search));
        if (search.Found.empty()) continue;
        DWORD_PTR result = 0;
        if (pings == end) {
            for (HWND window : search.Found)
                SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &result);
            continue;
        }
        if (pings == startAt) {
            for (HWND window : search.Found) {
                if (start == "send") {
                    SendMessageTimeoutA(window, WM_STARTSETUP, 0, 0, SMTO_NORMAL, 60000, &result);
                    std::printf("sent %.3f\n", UnixTime());
                } else {
                    for (int i = 0; i < 6; ++i) PostMessageA(window, WM_STARTSETUP, 0, 0);
                }
            }
        }
        const HWND window = search.Found.front();
        const double sent = UnixTime();
        const bool answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0;
        if (!answered && !IsWindow(window)) continue;
        ++pings;
        std::printf("%s %.3f\n", answered ? "answered" : "unanswered", sent);
    }
    DWORD code = 2;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
