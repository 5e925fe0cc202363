#pragma once

#include "vcl/UniqueHandle.h"

#include <windows.h>
#include <wininet.h>

// The internet functions that the web agent calls, with their Win32 types.
// The program binds the table from the system folder at start; tests put a
// scripted fake in its place.
struct TInternetApi {
    decltype(&::InternetOpenA) InternetOpenA = nullptr;
    decltype(&::InternetConnectA) InternetConnectA = nullptr;
    decltype(&::HttpOpenRequestA) HttpOpenRequestA = nullptr;
    decltype(&::HttpSendRequestA) HttpSendRequestA = nullptr;
    decltype(&::HttpQueryInfoA) HttpQueryInfoA = nullptr;
    decltype(&::InternetReadFile) InternetReadFile = nullptr;
    decltype(&::InternetCloseHandle) InternetCloseHandle = nullptr;
    decltype(&::InternetSetOptionA) InternetSetOptionA = nullptr;
    decltype(&::InternetQueryDataAvailable) InternetQueryDataAvailable = nullptr;
};

// The table that TWebAgent calls through; empty until it is bound.
extern TInternetApi InternetApi;

// Fills Api from wininet.dll as found in the system folder only, never from
// the program's own folder or the current one, so that a DLL planted beside
// the program cannot stand in for it. Gives false, and leaves Api unchanged,
// when the DLL or one of its functions cannot be had.
[[nodiscard]] bool BindSystemInternetApi(TInternetApi& Api);

// Closes Handle through the table's InternetCloseHandle; never fails (what
// WinInet reports is not looked at).
inline void CloseInternetHandle(HINTERNET Handle) noexcept
{
    InternetApi.InternetCloseHandle(Handle);
}

// An internet handle (a session, a connection or a request) opened through
// the table, closed through it when its owner ends; null when none is held.
using TInternetHandle = TUniqueHandle<HINTERNET, &CloseInternetHandle>;
