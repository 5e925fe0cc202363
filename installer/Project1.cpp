#include "installer/Unit1.h"
#include "vcl/Application.h"

#include <windows.h>

// The program's entry: builds the setup window and runs the message loop until
// it is closed. The exit code is 0 whatever the installation's outcome.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    try {
        Application->Initialize();
        Application->CreateForm(SetupWindow);
        Application->Run();
    } catch (const std::exception& Error) {
        Application->HandleException(Error);
    }
    return 0;
}
