#include "web/ContentRange.h"

#include <gtest/gtest.h>

TEST(RangeHeaders, AskForTheRestWithTheValidatorWhenThereIsOne)
{
    EXPECT_EQ(RangeHeaders(20000, "\"abc\""), "Range: bytes=20000-\r\nIf-Range: \"abc\"");
    EXPECT_EQ(RangeHeaders(1, "Tue, 15 Dec 2026 10:00:00 GMT"),
              "Range: bytes=1-\r\nIf-Range: Tue, 15 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(RangeHeaders(4294967296ull, ""), "Range: bytes=4294967296-");
}

TEST(ContentRange, ContinuesOnlyARangeFromTheBreakToTheEndOfTheFirstTotal)
{
    struct Case {
        const char* value;
        std::uint64_t from;
        std::uint64_t total;
        bool continues;
    };
    const Case cases[] = {
        {"bytes 20000-65999/66000", 20000, 66000, true},
        {"bytes 1-1/2", 1, 2, true},
        {"bytes 4294967296-4294967299/4294967300", 4294967296ull, 4294967300ull, true},
        {"bytes 20001-65999/66000", 20000, 66000, false}, // another start
        {"bytes 0-65999/66000", 20000, 66000, false},
        {"bytes 20000-65999/67000", 20000, 66000, false}, // another total: the file changed
        {"bytes 20000-65998/66000", 20000, 66000, false}, // not to the end
        {"bytes 20000-66000/66001", 20000, 66000, false},
        {"bytes 20000-65999/*", 20000, 66000, false},
        {"bytes */66000", 20000, 66000, false},
        {"items 20000-65999/66000", 20000, 66000, false},
        {"Bytes 20000-65999/66000", 20000, 66000, false},
        {"bytes 20000-65999/66000 ", 20000, 66000, false},
        {"bytes 20000 -65999/66000", 20000, 66000, false},
        {"bytes 20000-65999", 20000, 66000, false},
        {"bytes -65999/66000", 20000, 66000, false},
        {"bytes 20000-19999/66000", 20000, 66000, false},
        {"bytes 18446744073709551616-1/2", 0, 2, false}, // beyond 64 bits
        {"", 20000, 66000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ContentRangeContinues(c.value, c.from, c.total), c.continues) << c.value;
    }
}
