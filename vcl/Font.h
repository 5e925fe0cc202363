#pragma once

#include "vcl/UniqueHandle.h"

#include <windows.h>

#include <cstdint>
#include <string>

// The screen's density in pixels per inch (96 on an ordinary screen).
int32_t ScreenPixelsPerInch();

// A font of the user interface, owning its GDI font handle. The character
// height is given in pixels for a screen of 96 pixels per inch and scales with
// the screen's density.
class TFont {
public:
    // Creates the font; throws Exception("Font creation failed") when the
    // system refuses it.
    TFont(const char* Name, int32_t Height, bool Bold);
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    // The GDI font handle; valid for the font's lifetime.
    HFONT Handle() const { return FHandle.Get(); }
    // The height of a line of text in this font, in pixels (13 for the
    // window font on a screen of 96 pixels per inch).
    int32_t TextHeight() const;
    // The extent of Text (bytes in the ANSI code page) in this font.
    SIZE TextExtent(const std::string& Text) const;

private:
    TUniqueHandle<HFONT, &::DeleteObject> FHandle;
};
