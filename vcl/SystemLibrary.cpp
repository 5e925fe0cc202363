#include "vcl/SystemLibrary.h"

#include <string>

namespace {

// Whether SetDefaultDllDirectories took. LoadLibraryExA understands
// LOAD_LIBRARY_SEARCH_SYSTEM32 exactly where that function exists: both came
// with the same update of Windows 7.
bool SearchRestricted = false;

} // namespace

bool RestrictDllSearchToSystemFolder(HMODULE Kernel)
{
    decltype(&::SetDefaultDllDirectories) setDefault = nullptr;
    SearchRestricted = Kernel != nullptr && BindFunction(Kernel, "SetDefaultDllDirectories", setDefault) &&
        setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
    return SearchRestricted;
}

HMODULE LoadSystemLibrary(const char* Name)
{
    if (SearchRestricted) return ::LoadLibraryExA(Name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A full path names the one file. With the altered search path, the DLLs
    // that it imports are searched from its own folder, the system folder,
    // instead of from the program's folder.
    char folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::string path = std::string(folder, length) + "\\" + Name;
    return ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
