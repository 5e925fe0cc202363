#include "vcl/Panel.h"

#include "vcl/PaintDC.h"

namespace {

const char PanelClassName[] = "TPanel";

// Draws Width rings of a bevel inside Bounds and shrinks Bounds past them.
void DrawBevel(HDC DC, RECT& Bounds, TBevelCut Cut, int32_t Width)
{
    if (Cut == TBevelCut::None) return;
    const HBRUSH topLeft = GetSysColorBrush(Cut == TBevelCut::Raised ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW);
    const HBRUSH bottomRight = GetSysColorBrush(Cut == TBevelCut::Raised ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
    for (int32_t ring = 0; ring < Width; ++ring) {
        const RECT top{Bounds.left, Bounds.top, Bounds.right - 1, Bounds.top + 1};
        const RECT left{Bounds.left, Bounds.top, Bounds.left + 1, Bounds.bottom - 1};
        const RECT bottom{Bounds.left, Bounds.bottom - 1, Bounds.right, Bounds.bottom};
        const RECT right{Bounds.right - 1, Bounds.top, Bounds.right, Bounds.bottom};
        FillRect(DC, &top, topLeft);
        FillRect(DC, &left, topLeft);
        FillRect(DC, &bottom, bottomRight);
        FillRect(DC, &right, bottomRight);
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
    const int32_t bevels = (FOuter != TBevelCut::None ? 1 : 0) + (FInner != TBevelCut::None ? 1 : 0);
    return bevels * FBevelWidth + FBorderWidth;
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
    const TPaintDC paint(WindowHandle());
    HDC dc = paint.Get();
    RECT bounds{};
    GetClientRect(WindowHandle(), &bounds);
    FillRect(dc, &bounds, GetSysColorBrush(COLOR_BTNFACE));
    DrawBevel(dc, bounds, FOuter, FBevelWidth);
    InflateRect(&bounds, -FBorderWidth, -FBorderWidth);
    DrawBevel(dc, bounds, FInner, FBevelWidth);
}

void TPanel::WMCtlColorStatic(TMessage& Message)
{
    HDC dc = reinterpret_cast<HDC>(Message.WParam);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    Message.Result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}
