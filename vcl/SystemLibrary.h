#pragma once

#include <windows.h>

// The DLLs that the program calls without importing them come from the system
// folder only, never from the folder that the program was started from (a
// downloads folder, where anyone may have left a DLL) or the current one.

// Restricts this process's search for a DLL loaded by name, its own loads and
// those that the system's libraries make later, to the system folder, through
// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) as exported by Kernel
// (kernel32.dll; a module without the function takes the other way). Gives
// whether the restriction took; when it did not (Windows 7 without update
// KB2533623 lacks the function), LoadSystemLibrary loads by full path instead.
[[nodiscard]] bool RestrictDllSearchToSystemFolder(HMODULE Kernel);

// Loads Name, a DLL's file name such as "wininet.dll", from the system folder
// only: with LOAD_LIBRARY_SEARCH_SYSTEM32 when RestrictDllSearchToSystemFolder
// took, otherwise by its full path there. The module stays loaded for the life
// of the process. Gives null when it cannot be loaded from there.
HMODULE LoadSystemLibrary(const char* Name);

// Looks up Name in Module into Function, typed as the function itself (its
// calling convention included). Gives false, and leaves Function unchanged,
// when Module lacks it.
template <typename TFunction> bool BindFunction(HMODULE Module, const char* Name, TFunction& Function)
{
    // GetProcAddress gives every function under one generic type; the address
    // goes back to the function's own type.
    FARPROC address = ::GetProcAddress(Module, Name);
    if (address == nullptr) return false;
    Function = reinterpret_cast<TFunction>(reinterpret_cast<void*>(address));
    return true;
}
