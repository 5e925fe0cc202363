#pragma once

#include <windows.h>

#include <string>

// A window's class name, as the tests compare it.
inline std::string ClassOf(HWND Window)
{
    char name[64] = "";
    GetClassNameA(Window, name, sizeof name);
    return name;
}

// A window's text in the ANSI code page.
inline std::string TextOf(HWND Window)
{
    char text[256] = "";
    GetWindowTextA(Window, text, sizeof text);
    return text;
}
