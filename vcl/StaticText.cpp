#include "vcl/StaticText.h"

#include "vcl/Font.h"

TStaticText::TStaticText(TWinControl* Parent) : TWinControl(Parent)
{
}

TWinControl::TCreateParams TStaticText::CreateParams()
{
    return {"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, Parent()->Handle()};
}

void TStaticText::HandleCreated()
{
    const TFont* textFont = Font();
    if (!textFont) return;
    const SIZE extent = textFont->TextExtent(Text());
    SetBounds(Left(), Top(), extent.cx + 4 * GetSystemMetrics(SM_CXBORDER),
              extent.cy + 4 * GetSystemMetrics(SM_CYBORDER));
}
