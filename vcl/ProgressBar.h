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
    // full bar and reads back as the maximum.
    void SetPosition(int32_t Position);

protected:
    TCreateParams CreateParams() override;
    void HandleCreated() override;

private:
    void UpdateControl();

    int32_t FMax = 0;
    int32_t FPosition = 0;
};
