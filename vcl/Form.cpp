#include "vcl/Form.h"

namespace {
const char FormClassName[] = "TForm";
}

TForm::TForm() : TWinControl(nullptr)
{
    RegisterOwnClass(FormClassName, CS_DBLCLKS);
}

TForm::~TForm()
{
    while (!FComponents.empty()) FComponents.pop_back();
    while (!FFonts.empty()) FFonts.pop_back();
}

void TForm::AfterConstruction()
{
    if (OnCreate) OnCreate(this);
}

void TForm::SetOwnerWindow(HWND Owner) noexcept
{
    FOwnerWindow = Owner;
}

void TForm::MakeMainForm(std::function<void()> Terminate) noexcept
{
    FTerminate = std::move(Terminate);
}

void TForm::Close()
{
    DrawPending();
    if (FTerminate)
        FTerminate();
    else if (HandleAllocated())
        ShowWindow(WindowHandle(), SW_HIDE);
}

void TForm::SetMessageHandler(UINT Msg, TMessageHandler Handler)
{
    for (const auto& entry : FMessageHandlers) {
        if (entry->first == Msg) {
            entry->second = std::move(Handler);
            return;
        }
    }
    FMessageHandlers.push_back(std::make_unique<std::pair<UINT, TMessageHandler>>(Msg, std::move(Handler)));
}

TFont* TForm::AdoptFont(std::unique_ptr<TFont> Font)
{
    FFonts.push_back(std::move(Font));
    return FFonts.back().get();
}

TWinControl::TCreateParams TForm::CreateParams()
{
    return {FormClassName, WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, FOwnerWindow};
}

void TForm::WndProc(TMessage& Message)
{
    for (const auto& entry : FMessageHandlers) {
        if (entry->first == Message.Msg) {
            // The entry, not the list, is called: a handler that adds one
            // moves the list but not the entry.
            TMessageHandler& handler = entry->second;
            handler(Message);
            return;
        }
    }
    switch (Message.Msg) {
    case WM_ACTIVATE:
        WMActivate(Message);
        break;
    case WM_CLOSE:
        Close();
        break;
    default:
        TWinControl::WndProc(Message);
    }
}

void TForm::WMActivate(TMessage& Message)
{
    TWinControl::WndProc(Message);
    if (LOWORD(Message.WParam) == WA_INACTIVE || FActivated) return;
    FActivated = true;
    if (OnActivate) OnActivate(this);
}
