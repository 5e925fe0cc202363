#pragma once

#include <cstdint>

// What the installation sequence shows while it runs: three step marks and a
// progress bar, and the pumping that lets the screen follow them. The setup
// window (TSetupWindow) is the program's view; the sequence's tests give it
// one that records the calls. The sequence reaches the window through these
// calls alone.
class TSetupView {
public:
    TSetupView(const TSetupView&) = delete;
    TSetupView& operator=(const TSetupView&) = delete;

    // Sets step mark Step (1, 2 or 3) checked or cleared; the screen shows
    // it at the next pump. Never fails.
    virtual void MarkStep(int32_t Step, bool Checked) = 0;
    // Adds Size to the bar's maximum with 32-bit wrap-around (AddSize).
    // Raises Exception("TProgressBar property out of range") when the
    // maximum would fall below 0, and leaves the maximum as it was.
    virtual void AddToProgressMax(int32_t Size) = 0;
    // Progress report of a download: advances the bar by Chunk, held inside
    // the bar's range; Done and Total are not used. Never fails.
    virtual void DownloadProgress(int32_t Chunk, int32_t Done, int32_t Total) = 0;
    // Draws at once what the view holds back (the bar's position between its
    // repaints), for a time in which the sequence pumps nothing. Never fails.
    virtual void DrawPending() noexcept = 0;
    // Draws what is held back, then dispatches every message waiting in the
    // thread's queue and returns when none is left; never waits. Never fails.
    virtual void ProcessMessages() = 0;

protected:
    TSetupView() = default;
    // Not deleted through the interface: whoever makes a view owns it.
    ~TSetupView() = default;
};
