#include "vcl/ProgressBar.h"

#include "vcl/CommonControls.h"
#include "vcl/Exception.h"

#include <commctrl.h>

#include <algorithm>

namespace {
const int32_t Minimum = 0;

std::string OutOfRange(const char* ClassName)
{
    return std::string(ClassName) + " property out of range";
}

// Numerator / Divisor rounded down, for a quotient that fits in 32 bits (a
// larger one faults). On i686 that is one divl, where the 64-bit division of
// the compiler's run time would be linked for it.
uint32_t DivideTo32(uint64_t Numerator, uint32_t Divisor)
{
#if defined(__i386__)
    uint32_t quotient = 0;
    uint32_t remainder = 0;
    asm("divl %4"
        : "=a"(quotient), "=d"(remainder)
        : "a"(static_cast<uint32_t>(Numerator)), "d"(static_cast<uint32_t>(Numerator >> 32)), "rm"(Divisor));
    return quotient;
#else
    return static_cast<uint32_t>(Numerator / Divisor);
#endif
}
} // namespace

TProgressBar::TProgressBar(TWinControl* Parent) : TWinControl(Parent)
{
}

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
    if (!HandleAllocated() || FPosition == FShown) return;
    const bool atEnd = FPosition == Minimum || FPosition == FMax;
    if (!atEnd && Width() == FSameWidth && FPosition >= FSameFrom && FPosition < FSameTo) return;
    // A repaint takes far longer than a chunk's read and write: within the
    // interval the position waits, and the one that stands when it has
    // passed, or when the application draws what is pending, is drawn.
    if (!atEnd && FClock() - FShownAt < RepaintInterval) return;
    SendMessageA(WindowHandle(), PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
    Shown();
}

void TProgressBar::DrawOwnPending() noexcept
{
    if (!HandleAllocated() || FPosition == FShown) return;
    SendMessageA(WindowHandle(), PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
    Shown();
}

// The class is registered before the bar is made; when that fails, creating the
// bar fails and is reported as any control that cannot be made.
TWinControl::TCreateParams TProgressBar::CreateParams()
{
    (void)InitSystemCommonControls(ICC_PROGRESS_CLASS);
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
    Shown();
}

void TProgressBar::Shown()
{
    FShown = FPosition;
    FShownAt = FClock();
    FSameWidth = Width();
    FSameFrom = FSameTo = FShown;
    RECT client{};
    GetClientRect(WindowHandle(), &client);
    if (client.right <= 0 || FMax <= Minimum) return;
    const uint32_t width = static_cast<uint32_t>(client.right);
    const uint32_t range = static_cast<uint32_t>(FMax - Minimum);
    // Position p fills p * width / range pixels (rounded down): the first
    // position that fills n pixels is n * range / width, rounded up. With
    // FShown within the range, filled is at most width, and the quotients
    // below are at most 2 * range + 1: each fits in 32 bits.
    const uint32_t filled = DivideTo32(static_cast<uint64_t>(FShown - Minimum) * width, range);
    FSameFrom = static_cast<int32_t>(Minimum + DivideTo32(static_cast<uint64_t>(filled) * range + width - 1, width));
    FSameTo = static_cast<int32_t>(
        std::min<int64_t>(Minimum + DivideTo32(static_cast<uint64_t>(filled + 1) * range + width - 1, width), FMax));
}
