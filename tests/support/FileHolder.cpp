// Holds a file open the way a running program holds its own files, without
// sharing it with any other opener, while another program runs. Used by the
// end-to-end tests to keep an installed file busy during an installation.
//
//   FileHolder PATH PROGRAM
//
// Opens PATH for reading with no sharing, runs PROGRAM to its end, closes
// PATH and exits with PROGRAM's exit code; exits 2 when PATH cannot be
// opened or PROGRAM cannot be started.

#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: FileHolder PATH PROGRAM\n");
        return 2;
    }
    const HANDLE held = CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "FileHolder: cannot open %s (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    std::string command = std::string("\"") + argv[2] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "FileHolder: cannot start %s (error %lu)\n", argv[2], GetLastError());
        CloseHandle(held);
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 2;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(held);
    return static_cast<int>(code);
}
