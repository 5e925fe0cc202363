#include "vcl/Font.h"

#include "vcl/Exception.h"

namespace {

// The screen's device context for measuring, with Font (when not null)
// selected into it; both are given back when it goes.
class TMeasureDC {
public:
    explicit TMeasureDC(HFONT Font) : FDC(GetDC(nullptr)), FOld(Font ? SelectObject(FDC, Font) : nullptr) {}
    ~TMeasureDC()
    {
        if (FOld) SelectObject(FDC, FOld);
        ReleaseDC(nullptr, FDC);
    }
    TMeasureDC(const TMeasureDC&) = delete;
    TMeasureDC& operator=(const TMeasureDC&) = delete;
    HDC Get() const { return FDC; }

private:
    HDC FDC;
    HGDIOBJ FOld;
};

} // namespace

int32_t ScreenPixelsPerInch()
{
    const TMeasureDC DC(nullptr);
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
    FHandle = CreateFontIndirectA(&Description);
    if (!FHandle) throw Exception("Font creation failed");
}

TFont::~TFont()
{
    DeleteObject(FHandle);
}

int32_t TFont::TextHeight() const
{
    TMeasureDC DC(FHandle);
    TEXTMETRICA Metrics{};
    GetTextMetricsA(DC.Get(), &Metrics);
    return Metrics.tmHeight;
}

SIZE TFont::TextExtent(const std::string& Text) const
{
    TMeasureDC DC(FHandle);
    SIZE Extent{0, 0};
    GetTextExtentPoint32A(DC.Get(), Text.c_str(), static_cast<int>(Text.size()), &Extent);
    if (Text.empty()) Extent.cy = TextHeight();
    return Extent;
}
