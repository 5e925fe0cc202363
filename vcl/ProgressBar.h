#pragma once

#include "vcl/Control.h"

#include <cstdint>

// A horizontal progress bar drawn in blocks, with the range from 0 to Max.
// It holds its position inside the range.
class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TWinControl* Parent);

    int32_t Max() const { return FMax; }
    // Sets the maximum; a position beyond it moves back to it. A maximum below
    // the minimum 0 throws Exception("TProgressBar property out of range") and
    // changes nothing.
    void SetMax(int32_t Max);
    int32_t Position() const { return FPosition; }
    // Sets the position, held inside the range: beyond the maximum it shows a
    // full bar and reads back as the maximum. The control is told only when
    // the bar it draws changes (its filled width in pixels moves, or the
    // position reaches either end of the range): every update repaints the
    // control at once, and a download sets the position once per chunk. In
    // between, the control's own position may trail by less than a pixel's
    // worth.
    void SetPosition(int32_t Position);

protected:
    TCreateParams CreateParams() override;
    void HandleCreated() override;

private:
    // Sends the range and the position to the control, when it exists.
    void UpdateControl();
    // Notes FPosition as the control's position and the positions that fill
    // the same width of its client area as that one, so that a new position
    // among them needs no update.
    void Shown();

    int32_t FMax = 0;
    int32_t FPosition = 0;
    int32_t FShown = 0;       // the position the control was last given
    int32_t FSameFrom = 0;    // the positions from FSameFrom up to below FSameTo
    int32_t FSameTo = 0;      // fill the control as far as FShown does
    int32_t FSameWidth = -1;  // the control's Width() when those were taken
};
