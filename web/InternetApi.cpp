#include "web/InternetApi.h"

#include "vcl/SystemLibrary.h"

TInternetApi InternetApi;

bool BindSystemInternetApi(TInternetApi& Api)
{
    HMODULE wininet = LoadSystemLibrary("wininet.dll");
    if (wininet == nullptr) return false;

    TInternetApi bound;
    const bool complete = BindFunction(wininet, "InternetOpenA", bound.InternetOpenA) &&
        BindFunction(wininet, "InternetConnectA", bound.InternetConnectA) &&
        BindFunction(wininet, "HttpOpenRequestA", bound.HttpOpenRequestA) &&
        BindFunction(wininet, "HttpSendRequestA", bound.HttpSendRequestA) &&
        BindFunction(wininet, "HttpQueryInfoA", bound.HttpQueryInfoA) &&
        BindFunction(wininet, "InternetReadFile", bound.InternetReadFile) &&
        BindFunction(wininet, "InternetCloseHandle", bound.InternetCloseHandle) &&
        BindFunction(wininet, "InternetSetOptionA", bound.InternetSetOptionA) &&
        BindFunction(wininet, "InternetQueryDataAvailable", bound.InternetQueryDataAvailable);
    if (!complete) return false;
    Api = bound;
    return true;
}
