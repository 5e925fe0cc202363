#pragma once

#include <windows.h>

// The device context of one WM_PAINT: BeginPaint when made, EndPaint when it goes.
//
// Not a TUniqueHandle: EndPaint gives the context back only with the window
// and the PAINTSTRUCT that BeginPaint filled in, and a close function of that
// template receives the handle alone.
class TPaintDC {
public:
    // Begins painting Window; Get() is null when BeginPaint failed.
    explicit TPaintDC(HWND Window) : FWindow(Window), FDC(BeginPaint(Window, &FPaint)) {}
    // Ends the painting; never fails.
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
