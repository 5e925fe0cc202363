#include "publish/NameRules.h"

#include <gtest/gtest.h>

namespace {

using Kinds = std::vector<TProblem>;

Kinds KindsOf(const TFindings& Findings)
{
    Kinds kinds;
    for (const TFinding& f : Findings) kinds.push_back(f.Problem);
    return kinds;
}

} // namespace

TEST(CheckEntryName, FindsWhatTheInstallerOrWindowsDoesWithTheName)
{
    using P = TProblem;
    struct Case { std::string name; Kinds kinds; bool lookedUp; };
    const Case cases[] = {
        {"setup.exe", {}, true},
        {"Velto Data.dat", {}, true},
        {"a..b", {}, true},
        {"", {P::EmptyName}, false},
        {"..", {P::RefusedName}, false},
        {"..\\x", {P::RefusedName}, false},
        {"/etc/passwd", {P::RefusedName}, false},
        {"C:x", {P::RefusedName}, false},
        {"bin\\a.dll", {P::SubFolderName}, false},
        {"bin/a.dll", {P::SubFolderName}, false},
        {"a\tb", {P::BadCharacter}, false},
        {"a?b", {P::BadCharacter}, false},
        {"a#b", {P::BadCharacter}, false},
        {"100%.txt", {P::BadCharacter}, false},
        {"a*", {P::BadCharacter}, false},
        {"con", {P::ReservedName}, true},
        {"NUL.txt", {P::ReservedName}, true},
        {"Com7.log", {P::ReservedName}, true},
        {"lpt0", {}, true},
        {"console", {}, true},
        {"velto.dat.", {P::TrailingDotOrSpace}, true},
        {"velto.dat ", {P::TrailingDotOrSpace}, true},
        {"aux .", {P::ReservedName, P::TrailingDotOrSpace}, true},
        {"\xbc\xb3\xc4\xa1.txt", {P::NonAsciiName}, true},
    };
    for (const Case& c : cases) {
        TFindings findings;
        EXPECT_EQ(CheckEntryName(c.name, 3, findings), c.lookedUp) << testing::PrintToString(c.name);
        EXPECT_EQ(KindsOf(findings), c.kinds) << testing::PrintToString(c.name);
        for (const TFinding& f : findings) EXPECT_EQ(f.Line, 3);
    }
}
