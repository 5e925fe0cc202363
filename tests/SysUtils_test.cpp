#include "vcl/SysUtils.h"

#include "vcl/Exception.h"

#include <gtest/gtest.h>

TEST(StrToInt, AcceptedForms)
{
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"12345", 12345},
        {"  42", 42},
        {"+7", 7},
        {"-7", -7},
        {"   -0", 0},
        {"007", 7}, // leading zeros are not octal
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"+0002147483647", 2147483647},
        {"-00000000002147483648", INT32_MIN},
        {"$1F", 31},
        {"x1f", 31},
        {"X1F", 31},
        {"0x1f", 31},
        {"0XaBc", 0xABC},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", INT32_MIN},
        {"$FFFFFFFF", -1},
        {"-$FFFFFFFF", 1},
        {"-$80000000", INT32_MIN},
        {"-0x10", -16},
        {" +$10", 16},
        {"$000000000000FFFFFFFF", -1}, // leading zeros do not count toward 8 digits
        {"0x0", 0},
    };
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
        } catch (const Exception& e) {
            ADD_FAILURE() << c.text << ": " << e.Message;
        }
    }
}

TEST(StrToInt, RefusedFormsRaiseWithTheText)
{
    const std::string cases[] = {
        "",
        " ",
        "+",
        "-",
        "+-1",
        "--1",
        "1 ",  // nothing may trail
        "\t1", // only spaces lead
        "1\r",
        "12a",
        "1.0",
        "2147483648",
        "-2147483649",
        "99999999999999999999",
        "$",
        "0x",
        "x",
        "$-1",
        "$1FFFFFFFF", // nine significant digits
        "$1G",
        "00x10",
        "0$10",
        "1e3",
        std::string("1\0", 2),
    };
    for (const std::string& text : cases) {
        try {
            const std::int32_t value = StrToInt(text);
            ADD_FAILURE() << testing::PrintToString(text) << " gave " << value;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, "'" + text + "' is not a valid integer value");
        }
    }
}

TEST(IntToStr, DecimalForms)
{
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0"},
        {10, "10"},
        {7, "7"},
        {65535, "65535"},
        {1000000000, "1000000000"},
        {2147483647, "2147483647"},
        {-45, "-45"},
        {-2147483647 - 1, "-2147483648"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(IntToStr(value), text) << value;
}
