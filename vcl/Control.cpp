#include "vcl/Control.h"

#include "vcl/ErrorReport.h"
#include "vcl/Exception.h"
#include "vcl/Font.h"

#include <algorithm>

TWinControl::TWinControl(TWinControl* Parent) : FParent(Parent)
{
    if (FParent) FParent->FChildren.push_back(this);
}

TWinControl::~TWinControl()
{
    FHandle.Reset();
    if (FParent) {
        auto& Siblings = FParent->FChildren;
        Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
    }
}

HWND TWinControl::Handle()
{
    if (!HandleAllocated()) CreateHandle();
    return FHandle.Get();
}

void TWinControl::CreateHandle()
{
    const TCreateParams Params = CreateParams();
    HWND Window = CreateWindowExA(Params.ExStyle, Params.ClassName, FText.c_str(), Params.Style,
        FLeft, FTop, FWidth, FHeight, Params.Parent, nullptr, GetModuleHandleA(nullptr), this);
    if (!Window) throw Exception("Error creating window");
    FHandle.Reset(Window);
    if (TFont* F = Font()) SendMessageA(Window, WM_SETFONT, reinterpret_cast<WPARAM>(F->Handle()), FALSE);
    HandleCreated();
    for (TWinControl* Child : FChildren) Child->Handle();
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
    for (TWinControl* Child : FChildren) Child->DrawPending();
}

void TWinControl::Resized()
{
    RECT Bounds{};
    GetWindowRect(FHandle.Get(), &Bounds);
    FWidth = Bounds.right - Bounds.left;
    FHeight = Bounds.bottom - Bounds.top;
    Realign();
}

void TWinControl::Realign()
{
    if (!HandleAllocated()) return;
    RECT Client{};
    GetClientRect(FHandle.Get(), &Client);
    const int32_t Frame = FrameWidth();
    for (TWinControl* Child : FChildren)
        if (Child->FAlign == TAlign::Client)
            Child->SetBounds(Frame, Frame, std::max<int32_t>(Client.right - 2 * Frame, 0),
                std::max<int32_t>(Client.bottom - 2 * Frame, 0));
}

void TWinControl::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_SIZE) Resized();
    Message.Result = DefWindowProcA(FHandle.Get(), Message.Msg, Message.WParam, Message.LParam);
}

void TWinControl::RegisterOwnClass(const char* ClassName, UINT Style)
{
    WNDCLASSEXA Class{};
    Class.cbSize = sizeof Class;
    if (GetClassInfoExA(GetModuleHandleA(nullptr), ClassName, &Class)) return;
    Class.style = Style;
    Class.lpfnWndProc = &TWinControl::StdWndProc;
    Class.hInstance = GetModuleHandleA(nullptr);
    Class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    Class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    Class.lpszClassName = ClassName;
    RegisterClassExA(&Class);
}

// Runs in the system's frames, which no exception may cross (the i686 build's
// unwinder cannot pass them).
LRESULT CALLBACK TWinControl::StdWndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) noexcept
{
    if (Msg == WM_NCCREATE) {
        auto* Control = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTA*>(LParam)->lpCreateParams);
        SetWindowLongPtrA(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Control));
        Control->FHandle.Reset(Window);
    }
    auto* Control = reinterpret_cast<TWinControl*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
    if (!Control) return DefWindowProcA(Window, Msg, WParam, LParam);
    if (Msg == WM_NCDESTROY) {
        SetWindowLongPtrA(Window, GWLP_USERDATA, 0);
        Control->FHandle.Release();
        return DefWindowProcA(Window, Msg, WParam, LParam);
    }
    TMessage Message{Msg, WParam, LParam, 0};
    try {
        Control->WndProc(Message);
    } catch (const std::exception& Error) {
        ReportError(Error);
    } catch (...) {
        ReportError(UnknownError());
    }
    return Message.Result;
}
