#include "vcl/Bevel.h"

#include "vcl/PaintDC.h"

namespace {
const char BevelClassName[] = "TBevel";
}

TBevel::TBevel(TWinControl* Parent) : TWinControl(Parent)
{
    RegisterOwnClass(BevelClassName, CS_HREDRAW);
}

TWinControl::TCreateParams TBevel::CreateParams()
{
    return {BevelClassName, WS_CHILD | WS_VISIBLE, 0, Parent()->Handle()};
}

void TBevel::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_PAINT)
        WMPaint();
    else
        TWinControl::WndProc(Message);
}

void TBevel::WMPaint()
{
    const TPaintDC paint(WindowHandle());
    HDC dc = paint.Get();
    RECT bounds{};
    GetClientRect(WindowHandle(), &bounds);
    FillRect(dc, &bounds, GetSysColorBrush(COLOR_BTNFACE));
    const RECT shadow{0, 0, bounds.right, 1};
    const RECT highlight{0, 1, bounds.right, 2};
    FillRect(dc, &shadow, GetSysColorBrush(COLOR_BTNSHADOW));
    FillRect(dc, &highlight, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
}
