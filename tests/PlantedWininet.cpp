// A stand-in wininet.dll of the kind an attacker leaves in a downloads folder
// beside setup.exe: it exports the functions that the web agent binds, plus
// VeltoPlanted, by which a test tells it apart from the system's WinInet.
// Every function fails, so nothing could work through it by accident.
#include <windows.h>

extern "C" {

__declspec(dllexport) DWORD VeltoPlanted = 1;

__declspec(dllexport) void* WINAPI InternetOpenA(const char*, DWORD, const char*, const char*, DWORD)
{
    return nullptr;
}

__declspec(dllexport) void* WINAPI InternetConnectA(void*, const char*, WORD, const char*, const char*, DWORD, DWORD,
                                                    DWORD_PTR)
{
    return nullptr;
}

__declspec(dllexport) void* WINAPI HttpOpenRequestA(void*, const char*, const char*, const char*, const char*,
                                                    const char**, DWORD, DWORD_PTR)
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
