#include "web/InternetApi.h"

#include "vcl/SystemLibrary.h"

TInternetApi InternetApi;

bool BindSystemInternetApi(TInternetApi& Api)
{
    HMODULE wininet = LoadSystemLibrary("wininet.dll");
    HMODULE kernel32 = LoadSystemLibrary("kernel32.dll");
    if (wininet == nullptr || kernel32 == nullptr) return false;

    TInternetApi bound;
    const bool complete =
        BindFunction(wininet, "InternetOpenA", bound.InternetOpenA) &&
        BindFunction(wininet, "InternetConnectA", bound.InternetConnectA) &&
        BindFunction(wininet, "HttpOpenRequestA", bound.HttpOpenRequestA) &&
        BindFunction(wininet, "HttpSendRequestA", bound.HttpSendRequestA) &&
        BindFunction(wininet, "HttpQueryInfoA", bound.HttpQueryInfoA) &&
        BindFunction(wininet, "InternetReadFile", bound.InternetReadFile) &&
        BindFunction(wininet, "InternetCloseHandle", bound.InternetCloseHandle) &&
        BindFunction(kernel32, "CreateFileA", bound.CreateFileA) &&
        BindFunction(kernel32, "WriteFile", bound.WriteFile) &&
        BindFunction(kernel32, "CloseHandle", bound.CloseHandle) &&
        BindFunction(kernel32, "GetLastError", bound.GetLastError);
    if (!complete) return false;
    Api = bound;
    return true;
}
