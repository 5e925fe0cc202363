#include "web/InternetApi.h"

TInternetApi InternetApi;

namespace {

// Looks up Name in Module into Function; false when the module lacks it.
// GetProcAddress gives every function under one generic type, so the address
// goes back to the function's own type (its calling convention included).
template <typename TFunction>
bool BindFunction(HMODULE Module, const char* Name, TFunction& Function)
{
    FARPROC address = ::GetProcAddress(Module, Name);
    if (address == nullptr) return false;
    Function = reinterpret_cast<TFunction>(reinterpret_cast<void*>(address));
    return true;
}

} // namespace

bool BindSystemInternetApi(TInternetApi& Api)
{
    // The modules stay loaded for the life of the process: the table may be
    // used until the program ends.
    HMODULE wininet = ::LoadLibraryExA("wininet.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE kernel32 = ::LoadLibraryExA("kernel32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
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
