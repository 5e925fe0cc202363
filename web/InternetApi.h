#pragma once

#include <windows.h>
#include <wininet.h>

// The internet and file functions that the web agent calls, with their Win32
// types. The program binds the table from the system folder at start; tests
// put a scripted fake in its place.
struct TInternetApi {
    decltype(&::InternetOpenA) InternetOpenA = nullptr;
    decltype(&::InternetConnectA) InternetConnectA = nullptr;
    decltype(&::HttpOpenRequestA) HttpOpenRequestA = nullptr;
    decltype(&::HttpSendRequestA) HttpSendRequestA = nullptr;
    decltype(&::HttpQueryInfoA) HttpQueryInfoA = nullptr;
    decltype(&::InternetReadFile) InternetReadFile = nullptr;
    decltype(&::InternetCloseHandle) InternetCloseHandle = nullptr;
    decltype(&::CreateFileA) CreateFileA = nullptr;
    decltype(&::WriteFile) WriteFile = nullptr;
    decltype(&::CloseHandle) CloseHandle = nullptr;
    decltype(&::GetLastError) GetLastError = nullptr;
};

// The table that TWebAgent calls through; empty until it is bound.
extern TInternetApi InternetApi;

// Fills Api from wininet.dll and kernel32.dll as found in the system folder
// only, never from the program's own folder or the current one, so that a
// DLL planted beside the program cannot stand in for them. Gives false, and
// leaves Api unchanged, when a DLL or one of its functions cannot be had.
bool BindSystemInternetApi(TInternetApi& Api);
