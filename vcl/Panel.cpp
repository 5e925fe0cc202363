#include "vcl/Panel.h"

#include "vcl/PaintDC.h"

namespace {

const char PanelClassName[] = "TPanel";

// Draws Width rings of a bevel inside Bounds and shrinks Bounds past them.
void DrawBevel(HDC DC, RECT& Bounds, TBevelCut Cut, int32_t Width)
{
    if (Cut == TBevelCut::None) return;
    const HBRUSH TopLeft = GetSysColorBrush(Cut == TBevelCut::Raised ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW);
    const HBRUSH BottomRight = GetSysColorBrush(Cut == TBevelCut::Raised ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
    for (int32_t Ring = 0; Ring < Width; ++Ring) {
        const RECT Top{Bounds.left, Bounds.top, Bounds.right - 1, Bounds.top + 1};
        const RECT Left{Bounds.left, Bounds.top, Bounds.left + 1, Bounds.bottom - 1};
        const RECT Bottom{Bounds.left, Bounds.bottom - 1, Bounds.right, Bounds.bottom};
        const RECT Right{Bounds.right - 1, Bounds.top, Bounds.right, Bounds.bottom};
        FillRect(DC, &Top, TopLeft);
        FillRect(DC, &Left, TopLeft);
        FillRect(DC, &Bottom, BottomRight);
        FillRect(DC, &Right, BottomRight);
        InflateRect(&Bounds, -1, -1);
    }
}

} // namespace

TPanel::TPanel(TWinControl* Parent) : TWinControl(Parent)
{
    RegisterOwnClass(PanelClassName, CS_HREDRAW | CS_VREDRAW);
}

void TPanel::SetFrame(TBevelCut Outer, TBevelCut Inner, int32_t BevelWidth, int32_t BorderWidth)
{
    FOuter = Outer;
    FInner = Inner;
    FBevelWidth = BevelWidth;
    FBorderWidth = BorderWidth;
    if (HandleAllocated()) InvalidateRect(WindowHandle(), nullptr, TRUE);
}

TWinControl::TCreateParams TPanel::CreateParams()
{
    return {PanelClassName, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT,
        Parent()->Handle()};
}

int32_t TPanel::FrameWidth() const
{
    const int32_t Bevels = (FOuter != TBevelCut::None ? 1 : 0) + (FInner != TBevelCut::None ? 1 : 0);
    return Bevels * FBevelWidth + FBorderWidth;
}

void TPanel::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_PAINT:
        WMPaint();
        break;
    case WM_CTLCOLORSTATIC:
        WMCtlColorStatic(Message);
        break;
    default:
        TWinControl::WndProc(Message);
    }
}

void TPanel::WMPaint()
{
    const TPaintDC Paint(WindowHandle());
    HDC DC = Paint.Get();
    RECT Bounds{};
    GetClientRect(WindowHandle(), &Bounds);
    FillRect(DC, &Bounds, GetSysColorBrush(COLOR_BTNFACE));
    DrawBevel(DC, Bounds, FOuter, FBevelWidth);
    InflateRect(&Bounds, -FBorderWidth, -FBorderWidth);
    DrawBevel(DC, Bounds, FInner, FBevelWidth);
}

void TPanel::WMCtlColorStatic(TMessage& Message)
{
    HDC DC = reinterpret_cast<HDC>(Message.WParam);
    SetTextColor(DC, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(DC, GetSysColor(COLOR_BTNFACE));
    Message.Result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}
