#pragma once

#include "vcl/Message.h"
#include "vcl/WindowHandle.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class TFont;

// How a control follows its parent's size: not at all, or filling the
// parent's client area inside the parent's frame.
enum class TAlign { None, Client };

// The base of every windowed part of the user interface: a window with a
// parent, bounds, a font and a text. The handle is made on demand, the
// parent's first, and with it the handles of the children. Copying is deleted.
class TWinControl {
public:
    // A control inside Parent (null for a top-level window).
    explicit TWinControl(TWinControl* Parent);
    virtual ~TWinControl();
    TWinControl(const TWinControl&) = delete;
    TWinControl& operator=(const TWinControl&) = delete;

    // The window handle, created (with the parent's and the children's) when
    // missing; throws Exception("Error creating window") when that fails.
    HWND Handle();
    [[nodiscard]] bool HandleAllocated() const { return FHandle.Get() != nullptr; }
    TWinControl* Parent() const { return FParent; }

    int32_t Left() const { return FLeft; }
    int32_t Top() const { return FTop; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // Moves and sizes the control, relative to its parent's client area.
    void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
    void SetLeft(int32_t Left) { SetBounds(Left, FTop, FWidth, FHeight); }
    void SetTop(int32_t Top) { SetBounds(FLeft, Top, FWidth, FHeight); }
    void SetAlign(TAlign Align);

    // The font the control draws with: its own when set, else its parent's.
    TFont* Font() const;
    // Gives the control a font of its own (not owned; it must outlive the control).
    void SetFont(TFont* Font);
    // The text, bytes in the ANSI code page.
    const std::string& Text() const { return FText; }
    void SetText(const std::string& Text);

    // Gives the windows of the control and its children what they hold back
    // (a bar's position between two repaints), so that they show their state.
    void DrawPending() noexcept;

protected:
    struct TCreateParams {
        const char* ClassName;
        DWORD Style;
        DWORD ExStyle;
        HWND Parent;
    };
    // The window class and styles the handle is made with.
    virtual TCreateParams CreateParams() = 0;
    // Runs once the handle exists and has its font and text.
    virtual void HandleCreated() {}
    // Gives the window what this control alone holds back; the default holds nothing.
    virtual void DrawOwnPending() noexcept {}
    // The width of the frame inside the client area that aligned children keep clear of.
    virtual int32_t FrameWidth() const { return 0; }
    // Handles a message for a window of one of the library's own classes; the
    // default lays out the aligned children on WM_SIZE and passes every
    // message to DefWindowProcA.
    virtual void WndProc(TMessage& Message);
    // The window handle if it exists, else null; creates nothing.
    HWND WindowHandle() const { return FHandle.Get(); }

    // Registers a window class of the library's own, whose windows send their
    // messages to WndProc. Safe to call more than once.
    static void RegisterOwnClass(const char* ClassName, UINT Style);

private:
    // The window procedure of the library's own classes: dispatches to WndProc
    // and hands every error raised there to ReportError (one that is no
    // std::exception as UnknownError); nothing leaves it.
    static LRESULT CALLBACK StdWndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) noexcept;
    void CreateHandle();
    void Resized();
    void Realign();

    TWinControl* FParent;
    std::vector<TWinControl*> FChildren;
    TWindowHandle FHandle;
    TAlign FAlign = TAlign::None;
    TFont* FFont = nullptr;
    std::string FText;
    int32_t FLeft = 0;
    int32_t FTop = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
};
