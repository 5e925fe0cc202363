#pragma once

#include <windows.h>

// The device context of one WM_PAINT: BeginPaint when made, EndPaint when it goes.
class TPaintDC {
public:
    explicit TPaintDC(HWND Window) : FWindow(Window), FDC(BeginPaint(Window, &FPaint)) {}
    ~TPaintDC() { EndPaint(FWindow, &FPaint); }
    TPaintDC(const TPaintDC&) = delete;
    TPaintDC& operator=(const TPaintDC&) = delete;

    // The context to draw with; null when BeginPaint failed.
    HDC Get() const { return FDC; }

private:
    HWND FWindow;
    PAINTSTRUCT FPaint{};
    HDC FDC;
};
