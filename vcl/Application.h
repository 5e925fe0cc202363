#pragma once

#include "vcl/Form.h"
#include "vcl/WindowHandle.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The code the program exits with: the program's entry returns it, and an
// end of the session, which ends the program from inside the message loop,
// exits with it. 0 until the program sets another.
extern int32_t ExitCode;

// The program's title from the path of its file: no folder, nothing from the
// first period on, every character after the first in lower case
// ("C:\\SETUP.EXE" gives "Setup").
std::string TitleFromFileName(const std::string& Path);

// The application object: its own zero-size window carries the program's one
// taskbar entry (title and icon MAINICON) and owns the forms. It runs the
// message loop, pumps messages on request and reports the errors that reach it:
// while it exists, its HandleException is the report of ReportError.
class TApplication {
public:
    // Creates the application's window, titled from the program's file name.
    // Throws Exception("Error creating window") when the window cannot be made.
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Prepares the common controls.
    void Initialize();
    // Constructs a form of class T, owned by the application, sets Reference
    // to it, gives it the application's window as its owner, fires its
    // OnCreate and creates its (hidden) window. The first form created becomes
    // the main form, whose closing terminates the application.
    template <class T> void CreateForm(T*& Reference)
    {
        auto form = std::make_unique<T>();
        Reference = form.get();
        AddForm(std::move(form));
    }
    // Shows the main form as the program was started to show it and runs the
    // message loop until the application terminates; before it waits for a
    // message the forms draw what they hold back. Errors raised in the loop
    // go to ReportError (ReportCurrentException) and the loop goes on.
    void Run();
    // Has the forms draw what they hold back (TWinControl::DrawPending), then
    // dispatches every message waiting in the thread's queue and returns when
    // none is left; never waits. A quit message taken here marks the
    // application as terminating and the pumping goes on.
    void ProcessMessages();
    // Posts the quit message; the loop ends when it is taken.
    void Terminate();
    [[nodiscard]] bool Terminated() const { return FTerminated; }
    // The top-level error report, once the forms have drawn what they hold
    // back: a box owned by the application's window with
    // the error's message (a "." added when its last byte is above 0x2E), the
    // title as caption, an OK button and the stop icon. The application's other
    // windows are disabled while it is open; afterwards they are enabled and the
    // window active before is activated again. Raises nothing: when the text or
    // the list of windows to disable cannot be had, it shows the bare message
    // and disables nothing.
    void HandleException(const std::exception& Error) noexcept;
    // Shows the main form as ShowCommand asks, as Run does at its start:
    // SW_SHOWMAXIMIZED maximised; SW_SHOWMINNOACTIVE only the taskbar entry,
    // minimised, the form hidden until Restore; any other state SW_SHOWNORMAL,
    // which activates the form.
    void ShowMainForm(int32_t ShowCommand);

    HWND Handle() const { return FHandle.Get(); }
    const std::string& Title() const { return FTitle; }
    TForm* MainForm() const { return FMainForm; }

    // Called when the session ends (log-off or shut-down), before the forms
    // are destroyed and the program ends, when set; it must not throw.
    std::function<void()> OnEndSession;

private:
    // Minimises the application to its taskbar entry, hiding its forms.
    void Minimize();
    // Restores the application from its taskbar entry and shows its forms
    // (the main form, if it was never shown, in the normal state, activated).
    void Restore();
    static LRESULT CALLBACK StdWndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) noexcept;
    LRESULT WndProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);
    void AddForm(std::unique_ptr<TForm> Form);
    void ProcessMessage(const MSG& Message);
    // Has every form draw what it holds back, so that they show their state.
    void DrawPending() noexcept;
    void WMSysCommand(WPARAM Command, LPARAM Position);
    void WMEndSession(WPARAM Ending);
    void DestroyForms();

    std::string FTitle;
    TWindowHandle FHandle;
    std::vector<std::unique_ptr<TForm>> FForms;
    TForm* FMainForm = nullptr;
    bool FMainFormPending = false;
    bool FTerminated = false;
};

// The way to the program's one application object (`Application->Run()`). The
// object is made on first use, not during static initialisation, so that the
// program's entry can restrict where DLLs are loaded from before any window
// exists; it is destroyed when the program ends. Use throws what the
// constructor throws while the object cannot be made.
struct TApplicationInstance {
    TApplication* operator->() const;
};
extern const TApplicationInstance Application;
