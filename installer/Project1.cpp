#include "installer/Unit1.h"
#include "vcl/Application.h"
#include "vcl/ErrorReport.h"
#include "vcl/SystemLibrary.h"
#include "web/InternetApi.h"

#include <windows.h>

// The program's entry: builds the setup window and runs the message loop until
// it is closed. The exit code is 0 whatever the installation's outcome.
// Before anything else, and so before the application object makes the first
// window, DLLs loaded by name are restricted to the system folder: the program
// is started from a downloads folder and runs elevated. The internet functions
// come from the system folder too; when they cannot be had, every request
// fails and the installation reports it. An error that ends the program goes
// to the error report, which is the application's own once it exists; one
// that is no std::exception as UnknownError.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    RestrictDllSearchToSystemFolder(GetModuleHandleA("kernel32.dll"));
    BindSystemInternetApi(InternetApi);
    try {
        Application->Initialize();
        Application->CreateForm(SetupWindow);
        Application->Run();
    } catch (...) {
        ReportCurrentException();
    }
    return 0;
}
