#include "vcl/Exception.h"
#include "vcl/Form.h"
#include "vcl/ProgressBar.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

// A bar with its window, so that every case checks what the bar shows as
// well as what it reads back.
class ProgressBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Bar = std::make_unique<TProgressBar>(&Form);
        Bar->SetBounds(0, 0, 100, 13);
        Form.Handle();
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
    Bar->SetPosition(GetParam().Position);
    EXPECT_EQ(Bar->Position(), GetParam().Expected);
    EXPECT_EQ(Shown(), GetParam().Expected);
    EXPECT_EQ(ShownMax(), GetParam().Max);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressBarPosition, ::testing::Values(
    TPositionCase{100, 40, 40},
    TPositionCase{100, 100, 100},
    TPositionCase{100, 101, 100},
    TPositionCase{0, 5, 0},
    TPositionCase{100, -1, 0},
    TPositionCase{INT32_MAX, INT32_MAX, INT32_MAX}));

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
    Bar->SetPosition(20);
    try {
        Bar->SetMax(-1);
        FAIL() << "no error raised";
    } catch (const Exception& Error) {
        EXPECT_EQ(Error.Message, "TProgressBar property out of range");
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

// The bar may leave the control's own position behind by less than a pixel,
// never by what the user could see: after every step the control fills the
// same width as the bar's position gives, and at the end it holds the
// position exactly.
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
        Bar->SetPosition(position);
        ASSERT_EQ(filled(Shown()), filled(position)) << "at " << position;
    }
    Bar->SetPosition(GetParam().Max);
    EXPECT_EQ(Shown(), GetParam().Max);
    Bar->SetPosition(0);
    EXPECT_EQ(Shown(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressBarSteps, ::testing::Values(
    TStepCase{50, 1},            // fewer positions than pixels: each one is shown
    TStepCase{1000, 3},          // several positions to a pixel
    TStepCase{1 << 26, 4096},    // a download's chunks, many to a pixel
    TStepCase{INT32_MAX, 1 << 22}));

} // namespace
