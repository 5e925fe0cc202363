// Holds a file open the way a running program holds its own files, while
// another program runs. Used by the end-to-end tests to keep an installed file
// busy during an installation.
//
//   FileHolder [/share-read] PATH PROGRAM [ARGUMENTS...]
//
// Opens PATH for reading, sharing it with no other opener (with /share-read:
// with other readers only), runs PROGRAM with ARGUMENTS to its end, closes
// PATH and exits with PROGRAM's exit code; exits 2 when PATH cannot be opened
// or PROGRAM cannot be started. Each argument is passed in double quotes.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const bool shareRead = argc > 1 && std::strcmp(argv[1], "/share-read") == 0;
    const int first = shareRead ? 2 : 1;
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: FileHolder [/share-read] PATH PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const HANDLE held = CreateFileA(argv[first], GENERIC_READ, shareRead ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "FileHolder: cannot open %s (error %lu)\n", argv[first], GetLastError());
        return 2;
    }
    std::string command;
    for (int i = first + 1; i < argc; ++i) command += std::string(i > first + 1 ? " \"" : "\"") + argv[i] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "FileHolder: cannot start %s (error %lu)\n", argv[first + 1], GetLastError());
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
