#include "distribution/CodePage.h"
#include "distribution/EntryName.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using F = TNameFault;
using Faults = std::vector<TNameFault>;

// The install folder of a 64-bit program on an English Windows: 37 bytes.
const std::string Folder = "C:\\Program Files\\Common Files\\Tessmar";

struct Case {
    std::string name;
    Faults faults;
};

// Every rule with names that break it and close names that pass. The Korean
// bytes are code page 949: "\xbc\xb3\xc4\xa1" is two syllables, "\xa9\xf6" a
// superscript one.
const Case Cases[] = {
    {"setup.exe", {}},
    {"", {F::Empty}},

    {"\\a", {F::Rooted}},
    {"/a", {F::Rooted}},
    {"a\\b", {}},
    {"a/b.txt", {}},
    {"C:\\x", {F::Colon}},
    {"a:b", {F::Colon}},
    {"a;b", {}},

    {"\xbc\xb3\xc4\xa1.txt", {}},
    {"..\x81", {F::NotInCodePage}},       // an unpaired lead byte after ".."
    {"\xbc\xb3\xc4", {F::NotInCodePage}}, // the last syllable cut
    {"\x81\\a", {F::NotInCodePage}},      // a lead byte before a separator swallows nothing
    {"\xb0\x41", {}},                     // a letter as a trail byte
    {"\xff", {F::NotInCodePage}},
    {"\x80", {}},                     // mapped to U+0080
    {"\xa2\xe8", {F::NotInCodePage}}, // a pair the code page leaves unmapped
    {"\xc9\xa1", {}},                 // a user-defined character
    {"\\\xff:", {F::Rooted, F::Colon, F::NotInCodePage}},

    {"a\tb", {F::BadCharacter}},
    {"a\x1f", {F::BadCharacter}},
    {"a\x7f", {}},
    {"a b", {}},
    {"a<b", {F::BadCharacter}},
    {"a>b", {F::BadCharacter}},
    {"a\"b", {F::BadCharacter}},
    {"a|b", {F::BadCharacter}},
    {"a?b", {F::BadCharacter}},
    {"a*b", {F::BadCharacter}},
    {"x@evil.example", {F::BadCharacter}},
    {"x.evil.example", {}},
    {"a#b", {F::BadCharacter}},
    {"100%.txt", {F::BadCharacter}},
    {"100-.txt", {}},

    {"..", {F::DotsOnlyPart}},
    {"...", {F::DotsOnlyPart}},
    {".. ", {F::DotsOnlyPart}},
    {" ", {F::DotsOnlyPart}},
    {"..\\a", {F::DotsOnlyPart}},
    {"a/../b", {F::DotsOnlyPart}},
    {"a\\..", {F::DotsOnlyPart}},
    {"a\\\\b", {F::DotsOnlyPart}}, // an empty part
    {"a\\", {F::DotsOnlyPart}},
    {"..a", {}},
    {"a..b", {}},
    {".a", {}},

    {"a.", {F::TrailingDotOrSpace}},
    {"a ", {F::TrailingDotOrSpace}},
    {"a.\\b", {F::TrailingDotOrSpace}},
    {"a.b", {}},
    {" a", {}},

    {"NUL", {F::DeviceName}},
    {"nul.txt", {F::DeviceName}},
    {"nul .txt", {F::DeviceName}},
    {"COM1", {F::DeviceName}},
    {"com9.log", {F::DeviceName}},
    {"Lpt1", {F::DeviceName}},
    {"CON", {F::DeviceName}},
    {"prn.dat", {F::DeviceName}},
    {"aux", {F::DeviceName}},
    {"CONIN$", {F::DeviceName}},
    {"conout$.txt", {F::DeviceName}},
    {"COM\xa9\xf6", {F::DeviceName}},
    {"a\\nul", {F::DeviceName}},
    {"aux .", {F::TrailingDotOrSpace, F::DeviceName}},
    {"lpt0", {}},
    {"com10", {}},
    {"console", {}},
    {"nula.txt", {}},
    {"conin", {}},
    {"a\\nulx", {}},
    {"nul\\..", {F::DotsOnlyPart, F::DeviceName}},

    // The short-name form, which can name a long-named file of the folder.
    {"README~1.TXT", {F::ShortName}},
    {"velto~12", {F::ShortName}},
    {"a~1.d", {F::ShortName}},
    {"bin\\PROGRA~1\\x", {F::ShortName}},
    {"\xbc\xb3~3.dat", {F::ShortName}},
    {"abcdef~9.txt", {F::ShortName}},
    {"abcdefg~1.txt", {}}, // seven characters before the "~"
    {"readme~1.text", {}}, // a longer extension
    {"readme~1.a.b", {}},
    {"readme~a.txt", {}},
    {"readme~.txt", {}},
    {"~1.txt", {}},
    {"a~1b.txt", {}},

    // The folder, "\" and the name together: 259 bytes pass, 260 do not.
    {std::string(221, 'a'), {}},
    {std::string(222, 'a'), {F::TooLong}},
    {std::string(110, 'a') + "\xbc\xb3" + std::string(109, 'a'), {}},
    {std::string(110, 'a') + "\xbc\xb3" + std::string(110, 'a'), {F::TooLong}},
};

} // namespace

// The same table holds on the host, where the C library converts code page
// 949, and under Wine, where the system does.
TEST(EntryNameFaults, EveryRuleWithNamesThatBreakItAndNamesThatPass)
{
    for (const Case& c : Cases) {
        EXPECT_EQ(EntryNameFaults(Folder, c.name, KoreanCodePage), c.faults) << testing::PrintToString(c.name);
    }
}

// One fold of every conversion result of the single bytes and of the byte
// pairs of code page 949, as Windows (Wine here) gives them: the host's
// converter must agree with it on all of them, not only on the table above.
TEST(DecodeCodePage, KoreanAgreesWithWindowsOnEveryByteAndPair)
{
    std::uint64_t fold = 1469598103934665603ull;
    const auto mix = [&fold](std::uint32_t Value) { fold = (fold ^ Value) * 1099511628211ull; };
    const auto mixResult = [&mix](const std::string& Text) {
        std::u16string wide;
        const bool converted = DecodeCodePage(KoreanCodePage, Text, wide);
        mix(converted ? 1u : 0u);
        if (!converted) return;
        for (const char16_t unit : wide) mix(unit);
    };
    for (std::uint32_t lead = 0; lead < 256; ++lead) {
        const std::string one(1, static_cast<char>(lead));
        mixResult(one);
        if (lead < 0x80) continue;
        for (std::uint32_t trail = 0; trail < 256; ++trail) {
            const std::string pair = one + static_cast<char>(trail);
            mixResult(pair);
        }
    }
    EXPECT_EQ(fold, 3868587156581289262ull);
}

#ifdef _WIN32
// The installer's own test reads the system's code page, 949 in the test
// prefix: it refuses exactly the names that the table refuses.
TEST(IsSafeEntryName, JudgesInTheSystemCodePage)
{
    ASSERT_EQ(GetACP(), 949u);
    for (const Case& c : Cases) {
        EXPECT_EQ(IsSafeEntryName(Folder, c.name), c.faults.empty()) << testing::PrintToString(c.name);
    }
}
#endif
