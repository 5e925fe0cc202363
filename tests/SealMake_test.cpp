#include "distribution/Seal.h"
#include "publish/SealMake.h"

#include <gtest/gtest.h>

#include <stdexcept>

// The default serial follows the clock in minutes from 2026-01-01 UTC, so
// that seals made from fresh folders never repeat one, and passes the serial
// of the seal it replaces when that is as large.
TEST(SealMake, DefaultSerialGrowsWithTheClockAndPassesTheEarlierSeal)
{
    const std::int64_t epoch = SecondsSinceEpoch(2026, 1, 1, 0, 0, 0);
    const std::int64_t lateIn2026 = SecondsSinceEpoch(2026, 12, 17, 18, 35, 0);
    struct Row {
        const char* name;
        std::int64_t now;
        std::uint32_t earlier;
        std::uint32_t serial;
    };
    const Row rows[] = {
        {"at the epoch, no seal before", epoch, 0, 1},
        {"a clock before the epoch", SecondsSinceEpoch(2025, 6, 1, 12, 0, 0), 0, 1},
        {"a clock before the epoch, a seal before", SecondsSinceEpoch(2025, 6, 1, 12, 0, 0), 9, 10},
        {"within the second minute", epoch + 119, 0, 1},
        {"the third minute begins", epoch + 120, 0, 2},
        {"no seal before", lateIn2026, 0, 505115},
        {"an earlier seal of a smaller serial", lateIn2026, 7, 505115},
        {"an earlier seal of the same minute", lateIn2026, 505115, 505116},
        {"an earlier seal ahead of the clock", lateIn2026, 4000000000u, 4000000001u},
        {"the serial before the last", lateIn2026, 4294967294u, 4294967295u},
        {"the last second a seal can expire", SecondsSinceEpoch(9999, 12, 31, 23, 59, 59), 0, 4193917919u},
    };
    for (const Row& r : rows) EXPECT_EQ(DefaultSerial(r.now, r.earlier), r.serial) << r.name;
    EXPECT_THROW(DefaultSerial(lateIn2026, 4294967295u), std::runtime_error);
}
