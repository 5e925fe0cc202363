#include "vcl/StaticText.h"

#include "vcl/Font.h"

TStaticText::TStaticText(TWinControl* Parent) : TWinControl(Parent) {}

TWinControl::TCreateParams TStaticText::CreateParams()
{
    return {"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, Parent()->Handle()};
}

void TStaticText::HandleCreated()
{
    const TFont* TextFont = Font();
    if (!TextFont) return;
    const SIZE Extent = TextFont->TextExtent(Text());
    SetBounds(Left(), Top(), Extent.cx + 4 * GetSystemMetrics(SM_CXBORDER),
        Extent.cy + 4 * GetSystemMetrics(SM_CYBORDER));
}
