#pragma once

#include "vcl/Control.h"

// A check box without text, the square box at its left, disabled so that it
// only shows its state (a set mark shows greyed).
class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TWinControl* Parent);

    [[nodiscard]] bool Checked() const { return FChecked; }
    // Sets the checked state; setting the state the box has already changes nothing.
    void SetChecked(bool Checked);

protected:
    TCreateParams CreateParams() override;
    void HandleCreated() override;

private:
    bool FChecked = false;
};
