#pragma once

#include "vcl/Control.h"

// A left-aligned text without border on its parent's colour. It sizes itself
// to its text when its window is made: the text's width and height, each plus
// four times the system's border width.
class TStaticText : public TWinControl {
public:
    explicit TStaticText(TWinControl* Parent);

protected:
    TCreateParams CreateParams() override;
    void HandleCreated() override;
};
