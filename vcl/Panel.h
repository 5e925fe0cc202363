#pragma once

#include "vcl/Control.h"

// The look of one bevel of a panel.
enum class TBevelCut { None, Lowered, Raised };

// A rectangular area in the button-face colour, framed by an outer bevel, a
// border in the panel's colour and an inner bevel, each of which may be absent.
// Children aligned to fill it keep clear of that frame.
class TPanel : public TWinControl {
public:
    explicit TPanel(TWinControl* Parent);

    // Sets the frame: outer and inner bevel, the width of each bevel and the
    // width of the border between them.
    void SetFrame(TBevelCut Outer, TBevelCut Inner, int32_t BevelWidth, int32_t BorderWidth);

protected:
    TCreateParams CreateParams() override;
    int32_t FrameWidth() const override;
    void WndProc(TMessage& Message) override;

private:
    void WMPaint();
    void WMCtlColorStatic(TMessage& Message);

    TBevelCut FOuter = TBevelCut::Raised;
    TBevelCut FInner = TBevelCut::None;
    int32_t FBevelWidth = 1;
    int32_t FBorderWidth = 0;
};
