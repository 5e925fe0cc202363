#pragma once

#include "vcl/UniqueHandle.h"

#include <windows.h>

// The platform calls of the web agent that tests replace, so that a test can
// make a destination file fail to open, a write fail or fall short, and answer
// the last error of the internet calls that its fake stands in for.
struct TFileHooks {
    decltype(&::CreateFileA) CreateFileA = &::CreateFileA;
    decltype(&::WriteFile) WriteFile = &::WriteFile;
    decltype(&::CloseHandle) CloseHandle = &::CloseHandle;
    decltype(&::GetLastError) GetLastError = &::GetLastError;
};

// The hooks the web agent calls; the program keeps the defaults.
extern TFileHooks FileHooks;

// Closes File through FileHooks.CloseHandle; never fails (what the system
// reports is not looked at).
inline void CloseHookedFile(HANDLE File) noexcept
{
    FileHooks.CloseHandle(File);
}

// A file opened through FileHooks, closed through them when its owner ends;
// INVALID_HANDLE_VALUE when none is held.
using TFileHandle = TUniqueHandle<HANDLE, &CloseHookedFile, -1>;
