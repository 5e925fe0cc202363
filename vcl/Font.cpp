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
    TMeasureDC DC(GetDC(nullptr));
    if (!DC) return DC;
    SaveDC(DC.Get());
    if (Font) SelectObject(DC.Get(), Font);
    return DC;
}

} // namespace

int32_t ScreenPixelsPerInch()
{
    const TMeasureDC DC = MeasureDC(nullptr);
    return GetDeviceCaps(DC.Get(), LOGPIXELSY);
}

TFont::TFont(const std::string& Name, int32_t Height, bool Bold)
{
    LOGFONTA Description{};
    Description.lfHeight = MulDiv(Height, ScreenPixelsPerInch(), 96);
    Description.lfWeight = Bold ? FW_BOLD : FW_NORMAL;
    Description.lfCharSet = DEFAULT_CHARSET;
    Description.lfOutPrecision = OUT_DEFAULT_PRECIS;
    Description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    Description.lfQuality = DEFAULT_QUALITY;
    Description.lfPitchAndFamily = DEFAULT_PITCH;
    lstrcpynA(Description.lfFaceName, Name.c_str(), LF_FACESIZE);
    FHandle.Reset(CreateFontIndirectA(&Description));
    if (!FHandle) throw Exception("Font creation failed");
}

int32_t TFont::TextHeight() const
{
    const TMeasureDC DC = MeasureDC(FHandle.Get());
    TEXTMETRICA Metrics{};
    GetTextMetricsA(DC.Get(), &Metrics);
    return Metrics.tmHeight;
}

SIZE TFont::TextExtent(const std::string& Text) const
{
    const TMeasureDC DC = MeasureDC(FHandle.Get());
    SIZE Extent{0, 0};
    GetTextExtentPoint32A(DC.Get(), Text.c_str(), static_cast<int>(Text.size()), &Extent);
    if (Text.empty()) Extent.cy = TextHeight();
    return Extent;
}
