#include "vcl/Exception.h"
#include "vcl/Form.h"
#include "vcl/ProgressBar.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The time that the bars of these tests are timed by, set by each test.
DWORD Now = 0;
DWORD WINAPI ScriptedClock()
{
    return Now;
}

// A bar with its window, so that every case checks what the bar shows as
// well as what it reads back. Its clock stands still unless a test moves it.
class ProgressBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Now = 1000;
        Bar = std::make_unique<TProgressBar>(&Form);
        Bar->SetClock(&ScriptedClock);
        Bar->SetBounds(0, 0, 100, 13);
        Form.Handle();
    }
    // Sets the position after a pause long enough for the bar to repaint.
    void SetPositionLater(int32_t Position)
    {
        Now += TProgressBar::RepaintInterval;
        Bar->SetPosition(Position);
    }
    int32_t Shown() const { return static_cast<int32_t>(SendMessageA(Bar->Handle(), PBM_GETPOS, 0, 0)); }
    int32_t ShownMax() const { return static_cast<int32_t>(SendMessageA(Bar->Handle(), PBM_GETRANGE, FALSE, 0)); }

    TForm Form;
    std::unique_ptr<TProgressBar> Bar;
};

struct TPositionCase {
    int32_t Max;
    int32_t Position;
    int32_t Expected;
};

class ProgressBarPosition : public ProgressBarTest, public ::testing::WithParamInterface<TPositionCase> {};

TEST_P(ProgressBarPosition, IsHeldInsideTheRange)
{
    Bar->SetMax(GetParam().Max);
    SetPositionLater(GetParam().Position);
    EXPECT_EQ(Bar->Position(), GetParam().Expected);
    EXPECT_EQ(Shown(), GetParam().Expected);
    EXPECT_EQ(ShownMax(), GetParam().Max);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressBarPosition,
                         ::testing::Values(TPositionCase{100, 40, 40}, TPositionCase{100, 100, 100},
                                           TPositionCase{100, 101, 100}, TPositionCase{0, 5, 0},
                                           TPositionCase{100, -1, 0}, TPositionCase{INT32_MAX, INT32_MAX, INT32_MAX}));

TEST_F(ProgressBarTest, StartsEmptyWithTheRangeZeroToZero)
{
    EXPECT_EQ(Bar->Max(), 0);
    EXPECT_EQ(Bar->Position(), 0);
    EXPECT_EQ(ShownMax(), 0);
    EXPECT_EQ(GetWindowLongA(Bar->Handle(), GWL_STYLE) & (PBS_SMOOTH | PBS_VERTICAL), 0) << "horizontal, in blocks";
}

TEST_F(ProgressBarTest, RefusesAMaximumBelowZeroAndKeepsTheOldOne)
{
    Bar->SetMax(50);
    SetPositionLater(20);
    try {
        Bar->SetMax(-1);
        FAIL() << "no error raised";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message, "TProgressBar property out of range");
    }
    EXPECT_EQ(Bar->Max(), 50);
    EXPECT_EQ(Bar->Position(), 20);
}

TEST_F(ProgressBarTest, LoweringTheMaximumBelowThePositionMovesThePositionBack)
{
    Bar->SetMax(50);
    Bar->SetPosition(40);
    Bar->SetMax(30);
    EXPECT_EQ(Bar->Position(), 30);
    EXPECT_EQ(Shown(), 30);
}

// Set at least a repaint interval apart, the bar may leave the control's own
// position behind by less than a pixel, never by what the user could see:
// after every step the control fills the same width as the bar's position
// gives, and at the end it holds the position exactly.
struct TStepCase {
    int32_t Max;
    int32_t Step;
};

class ProgressBarSteps : public ProgressBarTest, public ::testing::WithParamInterface<TStepCase> {};

TEST_P(ProgressBarSteps, DrawTheWidthOfEveryPosition)
{
    RECT client{};
    GetClientRect(Bar->Handle(), &client);
    const auto filled = [&](int32_t Position) {
        return static_cast<int64_t>(Position) * client.right / GetParam().Max;
    };
    Bar->SetMax(GetParam().Max);
    for (int64_t step = 0; step < GetParam().Max; step += GetParam().Step) {
        const int32_t position = static_cast<int32_t>(step);
        SetPositionLater(position);
        ASSERT_EQ(filled(Shown()), filled(position)) << "at " << position;
    }
    SetPositionLater(GetParam().Max);
    EXPECT_EQ(Shown(), GetParam().Max);
    SetPositionLater(0);
    EXPECT_EQ(Shown(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressBarSteps,
                         ::testing::Values(TStepCase{50, 1},         // fewer positions than pixels: each one is shown
                                           TStepCase{1000, 3},       // several positions to a pixel
                                           TStepCase{1 << 26, 4096}, // a download's chunks, many to a pixel
                                           TStepCase{INT32_MAX, 1 << 22}));

// Positions set in quick succession: the control repaints at most once in
// the repaint interval, a new width after a quiet spell and either end of the
// range at once, and DrawPending gives it the exact position held back. The
// bar is 100 pixels wide with a range of 1000, ten positions to a pixel; the
// maximum is set at 1000 ms.
struct TTimedStep {
    DWORD At; // the clock when the position is set, in ms
    int32_t Position;
    int32_t Drawn; // the control's position afterwards
};

struct TTimedCase {
    const char* What;
    std::vector<TTimedStep> Steps;
};

class ProgressBarTiming : public ProgressBarTest, public ::testing::WithParamInterface<TTimedCase> {};

TEST_P(ProgressBarTiming, RepaintsAtMostOncePerInterval)
{
    RECT client{};
    GetClientRect(Bar->Handle(), &client);
    ASSERT_EQ(client.right, 100) << "the cases assume ten positions to a pixel";
    Bar->SetMax(1000);
    for (const TTimedStep& step : GetParam().Steps) {
        Now = step.At;
        Bar->SetPosition(step.Position);
        ASSERT_EQ(Shown(), step.Drawn) << "position " << step.Position << " at " << step.At << " ms";
    }
    Form.DrawPending();
    EXPECT_EQ(Shown(), Bar->Position()) << "nothing stays pending";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressBarTiming,
    ::testing::Values(
        TTimedCase{"a new width waits for the interval since the last repaint",
                   {{1010, 300, 0}, {1079, 400, 0}, {1080, 500, 500}, {1100, 600, 500}, {1160, 650, 650}}},
        TTimedCase{"after a quiet spell a new width is drawn at once",
                   {{5000, 300, 300}, {5001, 400, 300}, {9000, 401, 401}}},
        TTimedCase{"positions within the drawn pixel are no change and need no repaint",
                   {{1500, 303, 303}, {1501, 309, 303}, {1502, 305, 303}}},
        TTimedCase{"either end of the range is drawn at once", {{1001, 1000, 1000}, {1002, 500, 1000}, {1003, 0, 0}}},
        TTimedCase{"a position beyond the maximum is the full bar, drawn at once", {{1001, 5000, 1000}}}));

TEST_F(ProgressBarTest, TheIntervalIsMeasuredAcrossTheClockWrappingAround)
{
    Now = 0xFFFFFFF0u;
    Bar->SetMax(1000);
    Now = 0xFFFFFFF0u + TProgressBar::RepaintInterval - 1;
    Bar->SetPosition(500);
    EXPECT_EQ(Shown(), 0);
    Now = 0xFFFFFFF0u + TProgressBar::RepaintInterval;
    Bar->SetPosition(600);
    EXPECT_EQ(Shown(), 600);
}

// What the form draws when it closes or is asked to is the bar's exact
// position, held back by less than a pixel or by the interval alike.
TEST_F(ProgressBarTest, DrawPendingAndClosingGiveTheControlTheExactPosition)
{
    Bar->SetMax(1000);
    for (const int32_t position : {7, 300, 999}) {
        SCOPED_TRACE(position);
        Bar->SetPosition(position);
        ASSERT_NE(Shown(), position) << "held back";
        Form.DrawPending();
        EXPECT_EQ(Shown(), position);
    }
    Bar->SetPosition(400);
    Form.Close();
    EXPECT_EQ(Shown(), 400);
}

} // namespace
