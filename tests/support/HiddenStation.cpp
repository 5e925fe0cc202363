// Runs a program in a window station that no screen shows, as a service or
// the system account of a management agent runs it: nobody could see or
// answer its windows. Used by the end-to-end tests.
//
//   HiddenStation SECONDS PROGRAM [ARGUMENTS...]
//
// Makes a new window station and its desktop, starts PROGRAM on that desktop
// and prints "visible N" (the station's WSF_VISIBLE flag as the program would
// read it) and "exit CODE" once it has ended; exits 0 then, 1 when PROGRAM
// did not end within SECONDS (it is ended), 2 when the station, the desktop
// or the program cannot be had. Each argument is passed in double quotes.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: HiddenStation SECONDS PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const HWINSTA own = GetProcessWindowStation();
    const HWINSTA station = CreateWindowStationA("VeltoHiddenStation", 0, GENERIC_ALL, nullptr);
    if (station == nullptr || !SetProcessWindowStation(station)) {
        std::fprintf(stderr, "HiddenStation: no window station (error %lu)\n", GetLastError());
        return 2;
    }
    const HDESK desktop = CreateDesktopA("Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    USEROBJECTFLAGS flags{};
    DWORD size = 0;
    GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &size);
    SetProcessWindowStation(own);
    if (desktop == nullptr) {
        std::fprintf(stderr, "HiddenStation: no desktop (error %lu)\n", GetLastError());
        return 2;
    }
    std::printf("visible %d\n", (flags.dwFlags & WSF_VISIBLE) ? 1 : 0);
    std::string command;
    for (int i = 2; i < argc; ++i) command += std::string(i > 2 ? " \"" : "\"") + argv[i] + "\"";
    char place[] = "VeltoHiddenStation\\Default";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = place;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "HiddenStation: cannot start %s (error %lu)\n", argv[2], GetLastError());
        return 2;
    }
    const bool ended = WaitForSingleObject(process.hProcess, static_cast<DWORD>(std::atoi(argv[1])) * 1000) == 0;
    if (!ended) TerminateProcess(process.hProcess, 1);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("exit %lu\n", code);
    return ended ? 0 : 1;
}
