#pragma once

#include "vcl/Control.h"

#include <cstdint>

// A horizontal progress bar drawn in blocks, with the range from 0 to Max.
// It holds its position inside the range.
class TProgressBar : public TWinControl {
public:
    // Milliseconds from some start, as GetTickCount gives them; they may wrap.
    using TClock = decltype(&::GetTickCount);
    // The least time between two repaints that a new position asks for.
    static constexpr DWORD RepaintInterval = 80;

    explicit TProgressBar(TWinControl* Parent);

    int32_t Max() const { return FMax; }
    // Sets the maximum and shows it with the position at once; a position
    // beyond it moves back to it. A maximum below the minimum 0 throws
    // Exception("TProgressBar property out of range") and changes nothing.
    void SetMax(int32_t Max);
    int32_t Position() const { return FPosition; }
    // Sets the position, held inside the range: beyond the maximum it shows a
    // full bar and reads back as the maximum. The control, which repaints on
    // every update, is told when the position reaches either end of the
    // range, and otherwise only when the width it fills changes and
    // RepaintInterval has passed since it was last told: a download sets the
    // position once per chunk. A position held back waits for the next
    // update or for DrawPending.
    void SetPosition(int32_t Position);
    // The clock the repaints are timed by; GetTickCount unless a test sets one.
    void SetClock(TClock Clock) { FClock = Clock; }

protected:
    TCreateParams CreateParams() override;
    void HandleCreated() override;
    // Gives the control a pending position.
    void DrawOwnPending() noexcept override;

private:
    // Sends the range and the position to the control, when it exists.
    void UpdateControl();
    // Notes FPosition as the control's position, the time it was given, and
    // the positions that fill the same width of its client area as that one,
    // so that a new position among them needs no update.
    void Shown();

    TClock FClock = &::GetTickCount;
    int32_t FMax = 0;
    int32_t FPosition = 0;
    int32_t FShown = 0;      // the position the control was last given
    DWORD FShownAt = 0;      // FClock() when it was given
    int32_t FSameFrom = 0;   // the positions from FSameFrom up to below FSameTo
    int32_t FSameTo = 0;     // fill the control as far as FShown does
    int32_t FSameWidth = -1; // the control's Width() when those were taken
};
