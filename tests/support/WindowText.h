#pragma once

#include <windows.h>

#include <string>

// A window's class name, as the tests compare it.
inline std::string ClassOf(HWND Window)
{
    char Name[64] = "";
    GetClassNameA(Window, Name, sizeof Name);
    return Name;
}

// A window's text in the ANSI code page.
inline std::string TextOf(HWND Window)
{
    char Text[256] = "";
    GetWindowTextA(Window, Text, sizeof Text);
    return Text;
}
