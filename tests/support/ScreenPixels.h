#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// The pixels under Bounds of Window's client area (null: of the screen) as
// they were last drawn, one 32-bit value each (blue, green and red from the
// lowest byte), rows from the top; all zero where they cannot be read.
inline std::vector<uint32_t> CapturePixels(HWND Window, const RECT& Bounds)
{
    const int32_t width = Bounds.right - Bounds.left;
    const int32_t height = Bounds.bottom - Bounds.top;
    HDC source = GetDC(Window);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, Bounds.left, Bounds.top, SRCCOPY);
    GdiFlush();
    const auto* first = static_cast<const uint32_t*>(bits);
    std::vector<uint32_t> pixels(first, first + width * height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(Window, source);
    return pixels;
}
