// The sample distribution's stand-in for Velto's uninstaller: the uninstall
// entry that setup.exe writes points to it. It only says what it is.

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    MessageBoxA(nullptr, "This is the sample distribution's uninstaller; it removes nothing.", "Velto sample",
                MB_OK | MB_ICONINFORMATION);
    return 0;
}
