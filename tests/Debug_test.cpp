#include "diag/Debug.h"

#include <gtest/gtest.h>

// The shipped build traces nothing: whatever the format and values, the call
// returns without output, including formats whose directives have no values.
TEST(DebugPrint, ShippedBuildWritesNothing)
{
    struct Case {
        const char* format;
        std::initializer_list<std::int32_t> args;
    };
    const Case cases[] = {
        {"HTTP_QUERY_STATUS_CODE : [%3d]", {404}},
        {"HTTP_QUERY_STATUS_CODE : [%3d]", {}},
        {"%s %s %n %d", {1}},
        {"", {1, 2, 3}},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        DebugPrint(c.format, c.args, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.format;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.format;
    }
}
