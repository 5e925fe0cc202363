#pragma once

#include <windows.h>

// Registers the window class ClassName of this program's module, unless it is
// registered already: windows of it send their messages to Procedure, have the
// arrow cursor, the button face as background, the class style Style and, when
// Icon is not null, that icon. Safe to call more than once; a class that cannot
// be registered shows when a window of it is created, which then fails.
void RegisterWindowClass(const char* ClassName, WNDPROC Procedure, UINT Style, HICON Icon) noexcept;
