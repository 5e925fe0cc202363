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
    struct Case {
        std::string name;
        Kinds kinds;
        bool lookedUp;
    };
    const Case cases[] = {
        {"setup.exe", {}, true},
        {"Velto Data.dat", {}, true},
        {"a..b", {}, true},
        {"", {P::EmptyName}, false},
        {"..", {P::DotsOnlyPart}, false},
        {"..\\x", {P::DotsOnlyPart}, false},
        {"...", {P::DotsOnlyPart}, false},
        {"/etc/passwd", {P::RefusedName}, false},
        {"C:x", {P::RefusedName}, false},
        {"bin\\a.dll", {P::SubFolderName}, false},
        {"bin/a.dll", {P::SubFolderName}, false},
        {"a\tb", {P::BadCharacter}, false},
        {"a?b", {P::BadCharacter}, false},
        {"a#b", {P::BadCharacter}, false},
        {"100%.txt", {P::BadCharacter}, false},
        {"a*", {P::BadCharacter}, false},
        {"x@evil.example", {P::BadCharacter}, false},
        {"con", {P::ReservedName}, false},
        {"NUL.txt", {P::ReservedName}, false},
        {"Com7.log", {P::ReservedName}, false},
        {"lpt0", {}, true},
        {"console", {}, true},
        {"README~1.TXT", {P::ShortName}, false},
        {"velto.dat.", {P::TrailingDotOrSpace}, false},
        {"velto.dat ", {P::TrailingDotOrSpace}, false},
        {"aux .", {P::TrailingDotOrSpace, P::ReservedName}, false},
        {"\xbc\xb3\xc4\xa1.txt", {P::NonAsciiName}, true},           // Korean in code page 949
        {"\xec\x84\xa4\xec\xb9\x98.txt", {P::NotInCodePage}, false}, // the same in UTF-8
        {"..\x81", {P::NotInCodePage}, false},
        // JudgedInstallFolder has 43 bytes: with "\" and the name 259 pass.
        {std::string(215, 'a'), {}, true},
        {std::string(216, 'a'), {P::NameTooLong}, false},
    };
    for (const Case& c : cases) {
        TFindings findings;
        EXPECT_EQ(CheckEntryName(c.name, 3, findings), c.lookedUp) << testing::PrintToString(c.name);
        EXPECT_EQ(KindsOf(findings), c.kinds) << testing::PrintToString(c.name);
        for (const TFinding& f : findings) {
            EXPECT_EQ(f.Line, 3);
            EXPECT_EQ(IsError(f.Problem), f.Problem != P::NonAsciiName) << f.Text;
        }
    }
}

// A name in a sub-folder tells what the installer does with it: the file
// installs where the sub-folder exists, and fails where it does not.
TEST(CheckEntryName, SaysWhatANameInASubFolderDoes)
{
    TFindings findings;
    EXPECT_FALSE(CheckEntryName("bin\\a.dll", 5, findings));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].Text,
              "name 'bin\\a.dll' lies in a sub-folder, which the installer does not create: the file installs where "
              "the sub-folder exists in the install folder already, and the installation fails where it does not");
}

// Names in code page 949 that Windows takes for one file fold to one text;
// letters without a case partner, and different letters, stay apart.
TEST(FoldCase, GivesOneTextExactlyForTheNamesOfOneFile)
{
    struct Case {
        const char* what;
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {"ASCII", "Velto.DAT", "velto.dat", true},
        {"full-width Latin", "\xa3\xc1.dat", "\xa3\xe1.dat", true},
        {"Greek", "\xa5\xc1\xa5\xd2.dat", "\xa5\xe1\xa5\xf2.dat", true},
        {"Cyrillic", "\xac\xa1\xac\xa7.dat", "\xac\xd1\xac\xd7.dat", true},
        {"Roman numerals", "\xa5\xb0.txt", "\xa5\xa1.txt", true},
        {"Latin ligature and stroke", "\xa8\xa1\xa8\xa9", "\xa9\xa1\xa9\xa9", true},
        {"dotless i and I", "f\xa9\xa5le", "FILE", true},
        {"full-width and ASCII", "\xa3\xc1.dat", "a.dat", false},
        {"Greek and Cyrillic", "\xa5\xc1", "\xac\xa1", false},
        {"multiplication and division signs", "\xa1\xbf", "\xa1\xc0", false},
        {"Hangul", "\xb0\xa1", "\xb0\xa2", false},
        {"no text of the code page", "A\xff", "a\xff", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.same) << c.what;
    }
    EXPECT_EQ(FoldCase("UNINSTALL.EXE"), u"uninstall.exe");
}
