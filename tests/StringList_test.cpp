#include "vcl/StringList.h"

#include "vcl/Exception.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& Text)
{
    TStringList list;
    list.SetText(Text);
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
}

} // namespace

TEST(TStringList, SplitsAtEveryKindOfBreak)
{
    using L = std::vector<std::string>;
    struct Case {
        std::string text;
        L lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        // LF then CR: the CR starts a second break, so an empty line between.
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        {"\r\n\r\na", {"", "", "a"}},
        // Only the final break adds no line; lines are never trimmed.
        {"a\r\n\r\n", {"a", ""}},
        {" a \t\r\n b", {" a \t", " b"}},
        // A NUL ends the text, also right after a break.
        {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
        {std::string("a\r\0\nb", 5), {"a"}},
        {std::string("\0a", 2), {}},
        // Bytes above 127 (code page 949) are ordinary bytes.
        {"\xb0\xa1\r\n\xff", {"\xb0\xa1", "\xff"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Lines(c.text), c.lines) << testing::PrintToString(c.text);
    }
}

TEST(TStringList, SetTextReplacesTheLines)
{
    TStringList list;
    list.SetText("a\nb\nc");
    list.SetText("d");
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], "d");
}

TEST(TStringList, IndexOutsideTheListRaises)
{
    TStringList list;
    list.SetText("a\nb");
    for (std::int32_t index : {-1, 2, 2147483647}) {
        try {
            list.Strings(index);
            ADD_FAILURE() << index;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
}
