#pragma once

#include "installer/SetupView.h"
#include "installer/StartSetup.h"
#include "vcl/Bevel.h"
#include "vcl/CheckBox.h"
#include "vcl/Form.h"
#include "vcl/Message.h"
#include "vcl/Panel.h"
#include "vcl/ProgressBar.h"
#include "vcl/StaticText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// The window's private message that starts the installation; both parameters 0.
constexpr UINT WM_STARTSETUP = WM_USER + 100;

// The setup window: a borderless window at the top-left corner of the screen
// with a title, three step marks with their texts and a progress bar. It posts
// WM_STARTSETUP to itself when it is first activated and runs the installation
// (RunInstallation) in the handler of that message, as the sequence's view. It
// owns its parts.
class TSetupWindow final : public TSetupView, public TForm {
public:
    // Builds the window and its parts from the window's description.
    TSetupWindow();

    TPanel* Outter;
    TPanel* Inner;
    TStaticText* StaticTitle;
    TBevel* HLine;
    TCheckBox* CheckBox1;
    TCheckBox* CheckBox2;
    TCheckBox* CheckBox3;
    TProgressBar* Progress;
    TStaticText* StaticProgress;
    TStaticText* StaticText1;
    TStaticText* StaticText2;
    TStaticText* StaticText3;

    // Set before the installation starts when nothing is to appear on the
    // screen; the handler of WM_STARTSETUP passes it to the sequence.
    bool Quiet = false;
    // Set before the installation starts when the window is to show the run
    // but nothing that waits for the user: the sequence shows no box, and the
    // window closes also where the sequence stopped early.
    bool Passive = false;
    // The run's time in seconds (/timeout), 0 for none; the handler of
    // WM_STARTSETUP passes it to the sequence.
    unsigned TimeoutSeconds = 0;
    // Set before the installation starts: where the run takes the
    // distribution from and whether it lays it out rather than installs it.
    TRunPlaces Places;

    // Creation event: moves the window to the screen's top-left corner.
    void FormCreate(TForm* Sender);
    // Activation event: posts WM_STARTSETUP to the window's own handle.
    void FormActivate(TForm* Sender);
    // Handler of WM_STARTSETUP: runs the installation sequence
    // (RunInstallation) with the window as its view, and closes the window
    // when the sequence ran to its end, or, Passive, when it returned. Raises
    // what the sequence raises, and the window then stays open. Runs the
    // sequence once in the window's life: a later message, posted or sent,
    // during the sequence or after it, is logged and does nothing else.
    void WMStartSetup(TMessage& Message);

    // The sequence's calls (TSetupView): the marks are CheckBox1 to
    // CheckBox3, the bar is Progress; DrawPending is the form's own
    // (TWinControl::DrawPending) and ProcessMessages the application's.
    void MarkStep(int32_t Step, bool Checked) override;
    void AddToProgressMax(int32_t Size) override;
    void DownloadProgress(int32_t Chunk, int32_t Done, int32_t Total) override;
    void DrawPending() noexcept override;
    void ProcessMessages() override;

private:
    static constexpr std::size_t PartCount = 12;
    using TBuiltParts = std::array<TWinControl*, PartCount>;
    // Builds part Index of the description into a control of class T, placed
    // and owned by the window (Place). Raises the errors of the control's calls.
    template <class T> T* Build(TBuiltParts& Built, std::size_t Index);
    // Places Control as part Index of the description (bounds, text, font,
    // alignment), records it in Built and takes ownership of it. Raises the
    // errors of the control's calls.
    void Place(std::unique_ptr<TWinControl> Control, TBuiltParts& Built, std::size_t Index);
    // A position or size of the description, scaled to the screen's density.
    int32_t Scaled(int32_t Value) const;

    TFont* FWindowFont;
    TFont* FTitleFont;
    int32_t FScaleNumerator;
    bool FStarted = false; // the sequence has been started
};

// The one setup window; the application owns it.
extern TSetupWindow* SetupWindow;
