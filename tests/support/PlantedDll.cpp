// A stand-in DLL of the kind an attacker leaves in a downloads folder beside
// setup.exe, built under the name of each DLL that a program or the system's
// libraries may look for there. Loaded, it leaves a marker file beside itself
// (its own path followed by ".loaded"), as planted code running with the
// program's rights could do anything. It exports VeltoPlanted, by which a test
// tells it apart from the system's DLL, and the WinInet functions that the web
// agent binds; every one fails, so nothing could work through it by accident.
#include <windows.h>

extern "C" {

BOOL WINAPI DllMain(HINSTANCE Module, DWORD Reason, void*)
{
    if (Reason != DLL_PROCESS_ATTACH) return TRUE;
    const char suffix[] = ".loaded";
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(Module, path, MAX_PATH);
    if (length == 0 || length + sizeof suffix > MAX_PATH) return TRUE;
    lstrcpyA(path + length, suffix);
    HANDLE marker = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    return TRUE;
}

__declspec(dllexport) DWORD VeltoPlanted = 1;

__declspec(dllexport) void* WINAPI InternetOpenA(const char*, DWORD, const char*, const char*, DWORD)
{
    return nullptr;
}

__declspec(dllexport) void* WINAPI
    InternetConnectA(void*, const char*, WORD, const char*, const char*, DWORD, DWORD, DWORD_PTR)
{
    return nullptr;
}

__declspec(dllexport) void* WINAPI
    HttpOpenRequestA(void*, const char*, const char*, const char*, const char*, const char**, DWORD, DWORD_PTR)
{
    return nullptr;
}

__declspec(dllexport) BOOL WINAPI HttpSendRequestA(void*, const char*, DWORD, void*, DWORD)
{
    return FALSE;
}

__declspec(dllexport) BOOL WINAPI HttpQueryInfoA(void*, DWORD, void*, DWORD*, DWORD*)
{
    return FALSE;
}

__declspec(dllexport) BOOL WINAPI InternetReadFile(void*, void*, DWORD, DWORD*)
{
    return FALSE;
}

__declspec(dllexport) BOOL WINAPI InternetCloseHandle(void*)
{
    return FALSE;
}

} // extern "C"
