// Answers the message boxes of a program whose boxes may come from another
// process than the one started (uninstall.exe shows them from its copy).
// Used by the end-to-end tests, which run it in the same Wine prefix.
//
//   BoxAnswers SECONDS CAPTION ANSWER...
//
// Waits for each box captioned CAPTION in turn, prints "text: <hex bytes>"
// (its ANSI text) and presses the button ANSWER names (yes, no or ok; wait:
// none, the box stays for a later answer). Exits
// 0 once every ANSWER has been given, 1 when a box did not come within
// SECONDS of the one before.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: BoxAnswers SECONDS CAPTION ANSWER...\n");
        return 2;
    }
    const int tenths = std::atoi(argv[1]) * 10;
    for (int answer = 3; answer < argc; ++answer) {
        const int button = std::strcmp(argv[answer], "yes") == 0 ? IDYES
            : std::strcmp(argv[answer], "no") == 0               ? IDNO
                                                                 : IDOK;
        HWND box = nullptr;
        for (int i = 0; i < tenths && !(box && IsWindowVisible(box)); ++i) {
            Sleep(100);
            box = FindWindowA("#32770", argv[2]);
        }
        if (!box) {
            std::fprintf(stderr, "BoxAnswers: no box captioned '%s' for answer %d\n", argv[2], answer - 2);
            return 1;
        }
        char text[1024] = {};
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        std::printf("text:");
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) std::printf(" %02X", *c);
        std::printf("\n");
        std::fflush(stdout);
        if (std::strcmp(argv[answer], "wait") == 0) continue;
        SendMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        for (int i = 0; i < 50 && IsWindow(box); ++i) Sleep(100);
    }
    return 0;
}
