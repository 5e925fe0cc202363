#pragma once

#include "vcl/Control.h"

// A rule along the top of its area: a line in the button-shadow colour with a
// line in the button-highlight colour directly below it, each 1 pixel high
// and as long as the control is wide.
class TBevel : public TWinControl {
public:
    explicit TBevel(TWinControl* Parent);

protected:
    TCreateParams CreateParams() override;
    void WndProc(TMessage& Message) override;

private:
    void WMPaint();
};
