#include "installer/EntryName.h"

#include <gtest/gtest.h>

TEST(IsSafeEntryName, RefusesNamesThatLeaveTheFolder)
{
    struct Case { const char* name; bool safe; };
    const Case cases[] = {
        {"setup.exe", true},
        {"uninstall.exe", true},
        {"", true},
        {"a..b", true},
        {"...", true},
        {"..a", true},
        {"a\\b", true},  // a separator inside stays below the folder
        {"a/b.txt", true},
        {"\\a", false},
        {"/a", false},
        {"C:\\x", false},
        {"a:b", false},  // also an NTFS stream name
        {":", false},
        {"..", false},
        {"..\\a", false},
        {"../a", false},
        {"a\\..", false},
        {"a/..", false},
        {"a\\..\\b", false},
        {"a/../b", false},
        {"a\\../b", false},
        {"a\\\\..", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << c.name;
    }
}
