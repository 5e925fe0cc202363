#pragma once

#include <windows.h>

// Owns one window handle and destroys the window with it. Empty (null) when no
// window is held.
class TWindowHandle {
public:
    TWindowHandle() = default;
    explicit TWindowHandle(HWND Handle) : FHandle(Handle) {}
    ~TWindowHandle() { Reset(); }
    TWindowHandle(const TWindowHandle&) = delete;
    TWindowHandle& operator=(const TWindowHandle&) = delete;

    // The held window, or null.
    HWND Get() const { return FHandle; }
    // Destroys the held window, if any, and holds Handle instead.
    void Reset(HWND Handle = nullptr)
    {
        if (Handle == FHandle) return;
        if (FHandle && IsWindow(FHandle)) DestroyWindow(FHandle);
        FHandle = Handle;
    }
    // Forgets the window without destroying it: for a window the system has
    // already destroyed.
    void Release() { FHandle = nullptr; }

private:
    HWND FHandle = nullptr;
};
