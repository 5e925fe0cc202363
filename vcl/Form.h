#pragma once

#include "vcl/Control.h"
#include "vcl/Font.h"
#include "vcl/Message.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TForm;

// An event that tells which form raised it.
using TNotifyEvent = std::function<void(TForm* Sender)>;
// A handler of one window message.
using TMessageHandler = std::function<void(TMessage& Message)>;

// A top-level window: a borderless pop-up, owned by the application's window
// once the application has added it, so it has no taskbar entry of its own. It
// owns the parts and fonts given to it and destroys them with itself, the
// parts first.
class TForm : public TWinControl {
public:
    TForm();
    ~TForm() override;

    // Fired once, by AfterConstruction, when the form is fully built and not yet shown.
    TNotifyEvent OnCreate;
    // Fired the first time the form becomes the active window; never again.
    TNotifyEvent OnActivate;

    // Completes the construction: fires OnCreate. The application calls it
    // right after constructing a form.
    void AfterConstruction();
    // Gives the form the window that owns its window; the application that
    // adds the form sets its own, before the form's window is made. A form
    // given none has no owner. Never fails.
    void SetOwnerWindow(HWND Owner) noexcept;
    // Makes the form the main form: closing it calls Terminate, which ends the
    // application's message loop. The application sets it on the first form
    // it adds. Never fails.
    void MakeMainForm(std::function<void()> Terminate) noexcept;
    // Closes the form, once it has drawn what it holds back. The main form
    // tells the application to terminate and stays on the screen until the
    // message loop ends; another form is hidden.
    void Close();
    // Makes Handler the handler of the window message Msg, replacing any before.
    void SetMessageHandler(UINT Msg, TMessageHandler Handler);

protected:
    // Takes ownership of a part of the form and gives it back for the field.
    template <class T> T* Adopt(std::unique_ptr<T> Part)
    {
        T* result = Part.get();
        FComponents.push_back(std::move(Part));
        return result;
    }
    // Takes ownership of a font that parts of the form draw with.
    TFont* AdoptFont(std::unique_ptr<TFont> Font);

    TCreateParams CreateParams() override;
    void WndProc(TMessage& Message) override;

private:
    void WMActivate(TMessage& Message);

    // A handful of messages at most, so a list searched in order; each handler
    // stays where it is while others are added, as one of them may add one.
    std::vector<std::unique_ptr<std::pair<UINT, TMessageHandler>>> FMessageHandlers;
    std::vector<std::unique_ptr<TWinControl>> FComponents;
    std::vector<std::unique_ptr<TFont>> FFonts;
    HWND FOwnerWindow = nullptr;
    std::function<void()> FTerminate;
    bool FActivated = false;
};
