#include "vcl/Control.h"

#include "vcl/ErrorReport.h"
#include "vcl/Exception.h"
#include "vcl/Font.h"
#include "vcl/WindowClass.h"

#include <algorithm>

TWinControl::TWinControl(TWinControl* Parent) : FParent(Parent)
{
    if (FParent) FParent->FChildren.push_back(this);
}

TWinControl::~TWinControl()
{
    FHandle.Reset();
    if (FParent) {
        auto& siblings = FParent->FChildren;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

HWND TWinControl::Handle()
{
    if (!HandleAllocated()) CreateHandle();
    return FHandle.Get();
}

void TWinControl::CreateHandle()
{
    const TCreateParams params = CreateParams();
    HWND window = CreateWindowExA(params.ExStyle, params.ClassName, FText.c_str(), params.Style, FLeft, FTop, FWidth,
                                  FHeight, params.Parent, nullptr, GetModuleHandleA(nullptr), this);
    if (!window) throw Exception("Error creating window");
    FHandle.Reset(window);
    if (TFont* f = Font()) SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(f->Handle()), FALSE);
    HandleCreated();
    for (TWinControl* child : FChildren) child->Handle();
    Realign();
}

void TWinControl::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height)
{
    FLeft = Left;
    FTop = Top;
    FWidth = Width;
    FHeight = Height;
    if (HandleAllocated())
        SetWindowPos(FHandle.Get(), nullptr, Left, Top, Width, Height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWinControl::SetAlign(TAlign Align)
{
    FAlign = Align;
    if (FParent) FParent->Realign();
}

TFont* TWinControl::Font() const
{
    if (FFont) return FFont;
    return FParent ? FParent->Font() : nullptr;
}

void TWinControl::SetFont(TFont* Font)
{
    FFont = Font;
    if (HandleAllocated() && FFont)
        SendMessageA(FHandle.Get(), WM_SETFONT, reinterpret_cast<WPARAM>(FFont->Handle()), TRUE);
}

void TWinControl::SetText(const std::string& Text)
{
    FText = Text;
    if (HandleAllocated()) SetWindowTextA(FHandle.Get(), FText.c_str());
}

void TWinControl::DrawPending() noexcept
{
    DrawOwnPending();
    for (TWinControl* child : FChildren) child->DrawPending();
}

void TWinControl::Resized()
{
    RECT bounds{};
    GetWindowRect(FHandle.Get(), &bounds);
    FWidth = bounds.right - bounds.left;
    FHeight = bounds.bottom - bounds.top;
    Realign();
}

void TWinControl::Realign()
{
    if (!HandleAllocated()) return;
    RECT client{};
    GetClientRect(FHandle.Get(), &client);
    const int32_t frame = FrameWidth();
    for (TWinControl* child : FChildren)
        if (child->FAlign == TAlign::Client)
            child->SetBounds(frame, frame, std::max<int32_t>(client.right - 2 * frame, 0),
                             std::max<int32_t>(client.bottom - 2 * frame, 0));
}

void TWinControl::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_SIZE) Resized();
    Message.Result = DefWindowProcA(FHandle.Get(), Message.Msg, Message.WParam, Message.LParam);
}

void TWinControl::RegisterOwnClass(const char* ClassName, UINT Style)
{
    RegisterWindowClass(ClassName, &TWinControl::StdWndProc, Style, nullptr);
}

// Runs in the system's frames, which no exception may cross (the i686 build's
// unwinder cannot pass them).
LRESULT CALLBACK TWinControl::StdWndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) noexcept
{
    if (Msg == WM_NCCREATE) {
        auto* control = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTA*>(LParam)->lpCreateParams);
        SetWindowLongPtrA(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
        control->FHandle.Reset(Window);
    }
    auto* control = reinterpret_cast<TWinControl*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
    if (!control) return DefWindowProcA(Window, Msg, WParam, LParam);
    if (Msg == WM_NCDESTROY) {
        SetWindowLongPtrA(Window, GWLP_USERDATA, 0);
        control->FHandle.Release();
        return DefWindowProcA(Window, Msg, WParam, LParam);
    }
    TMessage message{Msg, WParam, LParam, 0};
    try {
        control->WndProc(message);
    } catch (...) {
        ReportCurrentException();
    }
    return message.Result;
}
