#include "vcl/ProgressBar.h"

#include "vcl/Exception.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>

namespace {
const int32_t Minimum = 0;

std::string OutOfRange(const char* ClassName)
{
    char Message[64];
    std::snprintf(Message, sizeof Message, "%s property out of range", ClassName);
    return Message;
}
} // namespace

TProgressBar::TProgressBar(TWinControl* Parent) : TWinControl(Parent) {}

void TProgressBar::SetMax(int32_t Max)
{
    if (Max < Minimum) throw Exception(OutOfRange("TProgressBar"));
    FMax = Max;
    FPosition = std::min(FPosition, FMax);
    UpdateControl();
}

void TProgressBar::SetPosition(int32_t Position)
{
    FPosition = std::clamp(Position, Minimum, FMax);
    if (!HandleAllocated()) return;
    const bool atEnd = FPosition == Minimum || FPosition == FMax;
    if (FPosition == FShown || (!atEnd && FilledWidth(FPosition) == FilledWidth(FShown))) return;
    SendMessageA(WindowHandle(), PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
    FShown = FPosition;
}

TWinControl::TCreateParams TProgressBar::CreateParams()
{
    INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&Controls);
    return {PROGRESS_CLASSA, WS_CHILD | WS_VISIBLE, 0, Parent()->Handle()};
}

void TProgressBar::HandleCreated()
{
    UpdateControl();
}

void TProgressBar::UpdateControl()
{
    if (!HandleAllocated()) return;
    SendMessageA(WindowHandle(), PBM_SETRANGE32, Minimum, FMax);
    SendMessageA(WindowHandle(), PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
    FShown = FPosition;
}

int32_t TProgressBar::FilledWidth(int32_t Position) const
{
    RECT client{};
    GetClientRect(WindowHandle(), &client);
    if (FMax <= Minimum || client.right <= 0) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(Position - Minimum) * client.right / (FMax - Minimum));
}
