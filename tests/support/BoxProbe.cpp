// Waits for a message box with a given caption, prints its caption and text,
// and closes it with its OK button. Used by the end-to-end tests, which run it
// in the same Wine prefix as the program under test.
//
//   BoxProbe CAPTION SECONDS PROGRAM_TITLE [close]
//
// Prints "caption: <hex bytes>" and "text: <hex bytes>" (the ANSI bytes) and
// exits 0 once the box is closed; with "close", it then closes the program as
// the close command of its taskbar entry does. Exits 1 when no such box appears
// in time, or as soon as the program whose application window is titled
// PROGRAM_TITLE has come and gone without showing one.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void PrintHex(const char* Label, const std::string& Bytes)
{
    std::printf("%s:", Label);
    for (unsigned char c : Bytes) std::printf(" %02X", c);
    std::printf("\n");
}

// The text of the box's message: the static control that is not the icon.
std::string BoxText(HWND Box)
{
    char text[1024] = {};
    GetDlgItemTextA(Box, 0xFFFF, text, sizeof text);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const bool closeProgram = argc == 5 && std::string(argv[4]) == "close";
    if (argc != 4 && !closeProgram) {
        std::fprintf(stderr, "usage: BoxProbe CAPTION SECONDS PROGRAM_TITLE [close]\n");
        return 2;
    }
    const char* caption = argv[1];
    const int tenths = std::atoi(argv[2]) * 10;
    const char* programTitle = argv[3];
    bool programSeen = false;
    for (int i = 0; i < tenths; ++i) {
        const bool programRuns = FindWindowA(nullptr, programTitle) != nullptr;
        if (programSeen && !programRuns) break;
        programSeen = programSeen || programRuns;
        HWND box = FindWindowA("#32770", caption);
        if (box != nullptr && IsWindowVisible(box)) {
            char actual[256] = {};
            GetWindowTextA(box, actual, sizeof actual);
            PrintHex("caption", actual);
            PrintHex("text", BoxText(box));
            std::fflush(stdout);
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            while (IsWindow(box) && i++ < tenths) Sleep(100);
            if (IsWindow(box)) return 1;
            if (closeProgram) PostMessageA(FindWindowA("TApplication", programTitle), WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        }
        Sleep(100);
    }
    std::fprintf(stderr, "BoxProbe: no box captioned '%s'\n", caption);
    return 1;
}
