#pragma once

#include "vcl/UniqueHandle.h"

#include <windows.h>

// Destroys Window unless the system has already destroyed it (with its
// parent, say); never fails.
inline void DestroyLiveWindow(HWND Window) noexcept
{
    if (IsWindow(Window)) DestroyWindow(Window);
}

// Owns one window handle and destroys the window with it. Empty (null) when no
// window is held; Release forgets a window that the system has already
// destroyed.
using TWindowHandle = TUniqueHandle<HWND, &DestroyLiveWindow>;
