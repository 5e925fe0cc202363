// Starts a program, watches its top-level windows while it runs and tells
// what it saw. Used by the end-to-end tests, which run it in the same Wine
// prefix as the program under test.
//
//   RunWatch SECONDS ACTION PROGRAM [ARGUMENTS...]
//
// Every 20 ms it looks at the windows of the program: it prints
// "visible N CLASS" the first time a window of that class is visible, and for
// a message box "box N caption: <hex>" and "box N text: <hex>" (the ANSI
// bytes), then presses its OK button. N is 1 for the program, 2 for its second
// copy. At the end of each copy it prints "bar N POSITION MAXIMUM", what the
// progress bar of its visible window last answered (when it did), and then
// "exit N CODE". ACTION:
//   none         nothing more
//   close-box    after the first box, the close command of the program's taskbar entry
//   close        that close command 3 s after the program's window appeared
//   second       once the program's window is shown, this probe takes the
//                foreground with a window of its own and starts a second copy
//                with the same arguments; when that copy has ended it prints
//                "foreground 1" when the first copy's window is in front
// An argument that holds a space, or is empty, is quoted on the command line.
// Exits 0 when every copy ended within SECONDS, 1 otherwise (they are ended).

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

struct TCopy {
    PROCESS_INFORMATION Process{};
    bool Running = false;
    std::set<std::string> Seen; // classes of the windows seen visible
    std::set<HWND> Boxes;       // boxes already printed
    LRESULT BarPosition = -1;   // what its progress bar last showed, -1 before it was seen
    LRESULT BarMaximum = -1;
};

TCopy Copies[2];
std::string CommandLine;
const char* Program = nullptr;

void PrintHex(int Copy, const char* Label, const char* Text)
{
    std::printf("box %d %s:", Copy, Label);
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(Text); *c; ++c) std::printf(" %02X", *c);
    std::printf("\n");
}

bool Start(TCopy& Copy)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string line = CommandLine;
    Copy.Running = CreateProcessA(Program, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &Copy.Process) != FALSE;
    return Copy.Running;
}

// The copy whose process owns Window, or null.
TCopy* CopyOf(HWND Window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(Window, &process);
    for (TCopy& copy : Copies)
        if (copy.Running && copy.Process.dwProcessId == process) return &copy;
    return nullptr;
}

int BoxesSeen = 0;

// Notes the position and maximum of Window, when it is a progress bar, in the
// copy Copy (an LPARAM), when the bar answers both.
BOOL CALLBACK LookAtBar(HWND Window, LPARAM Copy) noexcept
{
    char name[64] = "";
    GetClassNameA(Window, name, sizeof name);
    if (std::string(name) != "msctls_progress32") return TRUE;
    TCopy* copy = reinterpret_cast<TCopy*>(Copy);
    // A message that the bar does not answer gives no reading: one sent while
    // the program is destroying its window waits until the bar is gone and
    // then fails, and SendMessage would give 0 for it.
    DWORD_PTR position = 0;
    DWORD_PTR maximum = 0;
    if (SendMessageTimeoutA(Window, PBM_GETPOS, 0, 0, SMTO_NORMAL, 5000, &position) &&
        SendMessageTimeoutA(Window, PBM_GETRANGE, FALSE, 0, SMTO_NORMAL, 5000, &maximum)) {
        copy->BarPosition = static_cast<LRESULT>(position);
        copy->BarMaximum = static_cast<LRESULT>(maximum);
    }
    return FALSE;
}

BOOL CALLBACK Look(HWND Window, LPARAM) noexcept
{
    TCopy* copy = CopyOf(Window);
    if (!copy || !IsWindowVisible(Window)) return TRUE;
    const int number = copy == &Copies[0] ? 1 : 2;
    char name[256] = "";
    GetClassNameA(Window, name, sizeof name);
    if (copy->Seen.insert(name).second) std::printf("visible %d %s\n", number, name);
    EnumChildWindows(Window, &LookAtBar, reinterpret_cast<LPARAM>(copy));
    if (std::string(name) == "#32770" && copy->Boxes.insert(Window).second) {
        char text[1024] = "";
        GetWindowTextA(Window, text, sizeof text);
        PrintHex(number, "caption", text);
        GetDlgItemTextA(Window, 0xFFFF, text, sizeof text);
        PrintHex(number, "text", text);
        PostMessageA(Window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        ++BoxesSeen;
    }
    std::fflush(stdout);
    return TRUE;
}

// The first copy's window of class Name, or null.
HWND FindOfFirst(const char* Name)
{
    for (HWND window = FindWindowExA(nullptr, nullptr, Name, nullptr); window;
         window = FindWindowExA(nullptr, window, Name, nullptr))
        if (CopyOf(window) == &Copies[0]) return window;
    return nullptr;
}

void CloseFirst()
{
    PostMessageA(FindOfFirst("TApplication"), WM_SYSCOMMAND, SC_CLOSE, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: RunWatch SECONDS ACTION PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const int ticks = std::atoi(argv[1]) * 50;
    const std::string action = argv[2];
    Program = argv[3];
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i > 3) CommandLine += ' ';
        const bool quote = argument.empty() || argument.find(' ') != std::string::npos;
        CommandLine += quote ? "\"" + argument + "\"" : argument;
    }
    if (!Start(Copies[0])) {
        std::fprintf(stderr, "RunWatch: cannot start %s\n", Program);
        return 1;
    }
    int shownAt = -1;
    bool acted = false;
    int tick = 0;
    for (; tick < ticks && (Copies[0].Running || Copies[1].Running); ++tick) {
        EnumWindows(&Look, 0);
        HWND form = FindOfFirst("TForm");
        if (shownAt < 0 && form && IsWindowVisible(form)) shownAt = tick;
        if (!acted && action == "close-box" && BoxesSeen > 0) {
            acted = true;
            Sleep(200);
            CloseFirst();
        }
        if (!acted && action == "close" && shownAt >= 0 && tick - shownAt >= 150) {
            acted = true;
            CloseFirst();
        }
        if (!acted && action == "second" && shownAt >= 0) {
            acted = true;
            HWND own = CreateWindowExA(0, "STATIC", "RunWatch", WS_POPUP | WS_VISIBLE, 500, 500, 50, 50, nullptr,
                                       nullptr, nullptr, nullptr);
            SetForegroundWindow(own);
            if (!Start(Copies[1])) std::printf("second copy not started\n");
        }
        for (int i = 0; i < 2; ++i) {
            TCopy& copy = Copies[i];
            if (!copy.Running || WaitForSingleObject(copy.Process.hProcess, 0) != WAIT_OBJECT_0) continue;
            DWORD code = 0;
            GetExitCodeProcess(copy.Process.hProcess, &code);
            if (copy.BarMaximum >= 0) {
                std::printf("bar %d %d %d\n", i + 1, static_cast<int>(copy.BarPosition),
                            static_cast<int>(copy.BarMaximum));
            }
            std::printf("exit %d %lu\n", i + 1, static_cast<unsigned long>(code));
            if (i == 1) {
                Sleep(300);
                HWND front = GetForegroundWindow();
                if (front && CopyOf(front) == &Copies[0]) std::printf("foreground 1\n");
            }
            std::fflush(stdout);
            copy.Running = false;
        }
        Sleep(20);
    }
    bool ended = true;
    for (TCopy& copy : Copies) {
        if (!copy.Running) continue;
        ended = false;
        TerminateProcess(copy.Process.hProcess, 1);
        std::printf("timeout\n");
    }
    return ended ? 0 : 1;
}
