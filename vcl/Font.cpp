#include "vcl/Font.h"

#include "vcl/Exception.h"

namespace {

// Restores the state that MeasureDC saved, which takes the font it selected
// out again, and gives the screen's context back; never fails.
void RestoreScreenDC(HDC DC) noexcept
{
    RestoreDC(DC, -1);
    ReleaseDC(nullptr, DC);
}

// The screen's device context for measuring, given back with its state
// restored when it goes.
using TMeasureDC = TUniqueHandle<HDC, &RestoreScreenDC>;

// The screen's context with its state saved and Font (when not null) selected
// into it; holds nothing when the system gives no context. The state is saved
// so that giving the context back takes the font out first: a font must not
// stay selected into a context when it is deleted.
TMeasureDC MeasureDC(HFONT Font)
{
    TMeasureDC dc(GetDC(nullptr));
    if (!dc) return dc;
    SaveDC(dc.Get());
    if (Font) SelectObject(dc.Get(), Font);
    return dc;
}

} // namespace

int32_t ScreenPixelsPerInch()
{
    const TMeasureDC dc = MeasureDC(nullptr);
    return GetDeviceCaps(dc.Get(), LOGPIXELSY);
}

TFont::TFont(const char* Name, int32_t Height, bool Bold)
{
    LOGFONTA description{};
    description.lfHeight = MulDiv(Height, ScreenPixelsPerInch(), 96);
    description.lfWeight = Bold ? FW_BOLD : FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfOutPrecision = OUT_DEFAULT_PRECIS;
    description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    description.lfQuality = DEFAULT_QUALITY;
    description.lfPitchAndFamily = DEFAULT_PITCH;
    lstrcpynA(description.lfFaceName, Name, LF_FACESIZE);
    FHandle.Reset(CreateFontIndirectA(&description));
    if (!FHandle) throw Exception("Font creation failed");
}

int32_t TFont::TextHeight() const
{
    const TMeasureDC dc = MeasureDC(FHandle.Get());
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc.Get(), &metrics);
    return metrics.tmHeight;
}

SIZE TFont::TextExtent(const std::string& Text) const
{
    const TMeasureDC dc = MeasureDC(FHandle.Get());
    SIZE extent{0, 0};
    GetTextExtentPoint32A(dc.Get(), Text.c_str(), static_cast<int>(Text.size()), &extent);
    if (Text.empty()) extent.cy = TextHeight();
    return extent;
}
