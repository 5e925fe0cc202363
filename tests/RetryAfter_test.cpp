#include "web/RetryAfter.h"

#include <gtest/gtest.h>

namespace {

// Fri, 18 Dec 2026 03:00:00 GMT, the time every case is judged at.
constexpr std::int64_t Now = 1797562800;

struct TRetryAfterCase {
    const char* name;
    const char* value;
    std::int32_t seconds;
};

const TRetryAfterCase RetryAfterCases[] = {
    {"delta-seconds", "5", 5},
    {"zero", "0", 0},
    {"leading zeros", "007", 7},
    {"the cap itself", "60", 60},
    {"beyond the cap", "3600", 60},
    {"digits beyond 64 bits wait the cap, never wrap", "99999999999999999999999", 60},
    {"spaces around the digits", " \t12 ", 12},
    {"a date 30 s ahead", "Fri, 18 Dec 2026 03:00:30 GMT", 30},
    {"a date an hour ahead waits the cap", "Fri, 18 Dec 2026 04:00:00 GMT", 60},
    {"a date now", "Fri, 18 Dec 2026 03:00:00 GMT", 0},
    {"a past date", "Thu, 17 Dec 2026 03:00:30 GMT", 0},
    {"a date at a year's end", "Thu, 31 Dec 2026 23:59:59 GMT", 60},
    {"a wrong weekday is passed over", "Mon, 18 Dec 2026 03:00:20 GMT", 20},
    {"the RFC 850 form", "Friday, 18-Dec-26 03:00:45 GMT", 45},
    {"a year before 1970", "Thu, 01 Jan 1969 00:00:00 GMT", -1},
    {"the asctime form", "Fri Dec 18 03:00:15 2026", 15},
    {"the asctime form with a one-digit day", "Tue Dec  1 03:00:15 2026", 0},
    {"29 February of a leap year, past", "Tue, 29 Feb 2028 00:00:00 GMT", 60},
    {"a letter after the digits", "4abc", -1},
    {"a sign", "-5", -1},
    {"a plus sign", "+5", -1},
    {"a fraction", "1.5", -1},
    {"no digits", "abc", -1},
    {"empty", "", -1},
    {"spaces only", "  ", -1},
    {"a zone other than GMT", "Fri, 18 Dec 2026 03:00:30 UTC", -1},
    {"a month in lower case", "Fri, 18 dec 2026 03:00:30 GMT", -1},
    {"a one-digit day in the fixed form", "Fri, 8 Dec 2026 03:00:30 GMT", -1},
    {"no such day", "Thu, 31 Nov 2026 03:00:30 GMT", -1},
    {"29 February of a common year", "Sun, 29 Feb 2026 03:00:30 GMT", -1},
    {"an hour beyond 23", "Fri, 18 Dec 2026 24:00:30 GMT", -1},
    {"text after the date", "Fri, 18 Dec 2026 03:00:30 GMT x", -1},
    {"a date cut short", "Fri, 18 Dec 2026 03:00", -1},
};

TEST(RetryAfter, GivesTheWaitOrNone)
{
    for (const TRetryAfterCase& each : RetryAfterCases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(RetryAfterSeconds(each.value, Now), each.seconds);
    }
}

} // namespace
