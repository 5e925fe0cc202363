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
    const TPaintDC Paint(WindowHandle());
    HDC DC = Paint.Get();
    RECT Bounds{};
    GetClientRect(WindowHandle(), &Bounds);
    FillRect(DC, &Bounds, GetSysColorBrush(COLOR_BTNFACE));
    const RECT Shadow{0, 0, Bounds.right, 1};
    const RECT Highlight{0, 1, Bounds.right, 2};
    FillRect(DC, &Shadow, GetSysColorBrush(COLOR_BTNSHADOW));
    FillRect(DC, &Highlight, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
}
