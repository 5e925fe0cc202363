#include "distribution/Seal.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const std::string HashA(64, 'a');
const std::string HashB = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

// A seal as the publisher's tool writes it, two files, the second name with spaces.
std::string Lines(const std::vector<std::string>& Lines)
{
    std::string text;
    for (const std::string& line : Lines) text += line + "\r\n";
    return text;
}

std::vector<std::string> GoodLines()
{
    return {"velto-seal 1",
            "serial 7",
            "expires 2027-06-30T00:00:00Z",
            "manifest " + HashA,
            "file " + HashB + " 12 velto.dat",
            "file " + HashA + " 0 read me now.txt",
            "signature 01ff80"};
}

// One line of the good seal replaced (or, with an empty text, removed).
std::string With(std::size_t Line, const std::string& Text)
{
    std::vector<std::string> lines = GoodLines();
    if (Text.empty()) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(Line - 1));
    } else {
        lines[Line - 1] = Text;
    }
    return Lines(lines);
}

// The good seal with Line inserted after its expiry, where a version line stands.
std::string WithVersion(const std::string& Line)
{
    std::vector<std::string> lines = GoodLines();
    lines.insert(lines.begin() + 3, Line);
    return Lines(lines);
}

// The good seal with Line inserted before its signature, where a key line stands.
std::string WithKey(const std::string& Line)
{
    std::vector<std::string> lines = GoodLines();
    lines.insert(lines.end() - 1, Line);
    return Lines(lines);
}

struct ParseCase {
    const char* name;
    std::string text;
    bool valid;
    int faultLine; // when not valid
};

std::vector<ParseCase> ParseCases()
{
    const std::string good = Lines(GoodLines());
    std::string lfOnly = good;
    for (std::string::size_type at; (at = lfOnly.find("\r\n")) != std::string::npos;) lfOnly.erase(at, 1);
    return {
        {"good", good, true, 0},
        {"upper-case hex", With(4, "manifest " + std::string(64, 'F')), true, 0},
        {"highest serial", With(2, "serial 4294967295"), true, 0},
        {"leap day", With(3, "expires 2028-02-29T23:59:59Z"), true, 0},
        {"no file lines",
         Lines({"velto-seal 1", "serial 1", "expires 2027-06-30T00:00:00Z", "manifest " + HashA, "signature 00"}), true,
         0},
        {"lines ended by LF alone", lfOnly, false, 1},
        {"CR inside a line", With(2, "serial\r7"), false, 2},
        {"last line without its end", good.substr(0, good.size() - 2), false, 7},
        {"bytes after the signature line", good + "x", false, 8},
        {"a second signature", good + "signature 01\r\n", false, 8},
        {"an empty line after the signature", good + "\r\n", false, 8},
        {"other version", With(1, "velto-seal 2"), false, 1},
        {"serial 0", With(2, "serial 0"), false, 2},
        {"serial past 32 bits", With(2, "serial 4294967296"), false, 2},
        {"serial with a leading zero", With(2, "serial 07"), false, 2},
        {"serial with a sign", With(2, "serial +7"), false, 2},
        {"serial missing", With(2, ""), false, 2},
        {"no leap day in 2027", With(3, "expires 2027-02-29T00:00:00Z"), false, 3},
        {"hour 24", With(3, "expires 2027-06-30T24:00:00Z"), false, 3},
        {"time without the Z", With(3, "expires 2027-06-30T00:00:00"), false, 3},
        {"time with a space", With(3, "expires 2027-06-30 00:00:00Z"), false, 3},
        {"manifest hash one digit short", With(4, "manifest " + HashA.substr(1)), false, 4},
        {"manifest hash not hex", With(4, "manifest " + std::string(63, 'a') + "g"), false, 4},
        {"file line without a name", With(5, "file " + HashB + " 12"), false, 5},
        {"file line with an empty name", With(5, "file " + HashB + " 12 "), false, 5},
        {"file length not decimal", With(5, "file " + HashB + " 0x12 velto.dat"), false, 5},
        {"file length of 19 digits", With(5, "file " + HashB + " 9999999999999999999 velto.dat"), true, 0},
        {"file length of 20 digits", With(5, "file " + HashB + " 10000000000000000000 velto.dat"), false, 5},
        {"file hash short", With(5, "file " + HashB.substr(2) + " 12 velto.dat"), false, 5},
        {"another line", With(5, "comment 1"), false, 5},
        {"signature missing", With(7, ""), false, 7},
        {"signature empty", With(7, "signature "), false, 7},
        {"signature odd hex", With(7, "signature 01f"), false, 7},
        {"file line after the signature",
         Lines({"velto-seal 1", "serial 1", "expires 2027-06-30T00:00:00Z", "manifest " + HashA, "signature 00",
                "file " + HashA + " 1 a"}),
         false, 6},
        {"empty", "", false, 1},
        {"version", WithVersion("version 2.4.1"), true, 0},
        {"version of one number", WithVersion("version 7"), true, 0},
        {"version of four numbers at their highest", WithVersion("version 65535.65535.65535.65535"), true, 0},
        {"version of zeros", WithVersion("version 0.0"), true, 0},
        {"version of five numbers", WithVersion("version 1.2.3.4.5"), false, 4},
        {"version number past 65535", WithVersion("version 2.65536"), false, 4},
        {"version with a leading zero", WithVersion("version 2.04"), false, 4},
        {"version ending in a dot", WithVersion("version 2.4."), false, 4},
        {"version beginning with a dot", WithVersion("version .4"), false, 4},
        {"version with two dots", WithVersion("version 2..4"), false, 4},
        {"version with a letter", WithVersion("version 2.4b"), false, 4},
        {"version with a space", WithVersion("version 2.4 "), false, 4},
        {"version empty", WithVersion("version "), false, 4},
        {"version twice", Lines([] {
             std::vector<std::string> lines = GoodLines();
             lines.insert(lines.begin() + 3, {"version 1", "version 2"});
             return lines;
         }()),
         false, 5},
        {"version after the manifest line", Lines([] {
             std::vector<std::string> lines = GoodLines();
             lines.insert(lines.begin() + 4, "version 1");
             return lines;
         }()),
         false, 5},
        {"version before the expiry", Lines([] {
             std::vector<std::string> lines = GoodLines();
             lines.insert(lines.begin() + 2, "version 1");
             return lines;
         }()),
         false, 3},
        {"key", WithKey("key 0123456789abcdEF"), true, 0},
        {"key with a version",
         [] {
             std::vector<std::string> lines = GoodLines();
             lines.insert(lines.begin() + 3, "version 1");
             lines.insert(lines.end() - 1, "key 0123456789abcdef");
             return Lines(lines);
         }(),
         true, 0},
        {"key of 15 digits", WithKey("key 0123456789abcde"), false, 7},
        {"key of 17 digits", WithKey("key 0123456789abcdef0"), false, 7},
        {"key not hex", WithKey("key 0123456789abcdeg"), false, 7},
        {"key empty", WithKey("key "), false, 7},
        {"key twice", Lines([] {
             std::vector<std::string> lines = GoodLines();
             lines.insert(lines.end() - 1, {"key 0123456789abcdef", "key 0123456789abcdef"});
             return lines;
         }()),
         false, 8},
        {"key before a file line", Lines([] {
             std::vector<std::string> lines = GoodLines();
             lines.insert(lines.end() - 2, "key 0123456789abcdef");
             return lines;
         }()),
         false, 7},
        {"key in the manifest's place", Lines([] {
             std::vector<std::string> lines = GoodLines();
             lines.insert(lines.begin() + 3, "key 0123456789abcdef");
             return lines;
         }()),
         false, 4},
        {"longer than 1 MiB", With(7, "signature " + std::string(MaxSealBytes, '0')), false, 0},
    };
}

TEST(SealTest, ParsesOnlyTheWrittenForm)
{
    for (const ParseCase& c : ParseCases()) {
        SCOPED_TRACE(c.name);
        TSeal seal;
        int faultLine = -1;
        EXPECT_EQ(ParseSeal(c.text, seal, faultLine), c.valid);
        if (!c.valid) {
            EXPECT_EQ(faultLine, c.faultLine);
        }
    }
}

TEST(SealTest, GivesTheFieldsAndTheSignedBytes)
{
    const std::string text = Lines(GoodLines());
    TSeal seal;
    int faultLine;
    ASSERT_TRUE(ParseSeal(text, seal, faultLine));
    EXPECT_EQ(seal.Serial, 7u);
    EXPECT_EQ(seal.Expires, 1814313600);
    TSha256Digest manifestHash;
    manifestHash.fill(0xaa);
    EXPECT_EQ(seal.ManifestHash, manifestHash);
    ASSERT_EQ(seal.Files.size(), 2u);
    EXPECT_EQ(seal.Files[0].Hash[0], 0x00);
    EXPECT_EQ(seal.Files[0].Hash[31], 0xff);
    EXPECT_EQ(seal.Files[0].Length, 12u);
    EXPECT_EQ(seal.Files[0].Name, "velto.dat");
    EXPECT_EQ(seal.Files[1].Length, 0u);
    EXPECT_EQ(seal.Files[1].Name, "read me now.txt");
    EXPECT_EQ(seal.Signature, (std::vector<unsigned char>{0x01, 0xff, 0x80}));
    EXPECT_EQ(seal.SignedLength, text.find("signature"));
}

TEST(SealTest, GivesTheVersionAndItsFirstTwoNumbers)
{
    struct {
        std::string Line;
        std::string Text;
        std::uint16_t Major, Minor;
    } const cases[] = {
        {"version 2.4.1", "2.4.1", 2, 4}, {"version 7", "7", 7, 0}, {"version 65535.1.0.9", "65535.1.0.9", 65535, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        const std::string text = WithVersion(c.Line);
        TSeal seal;
        int faultLine;
        ASSERT_TRUE(ParseSeal(text, seal, faultLine));
        EXPECT_EQ(seal.Version.Text, c.Text);
        EXPECT_EQ(seal.Version.Major, c.Major);
        EXPECT_EQ(seal.Version.Minor, c.Minor);
        EXPECT_EQ(seal.Files.size(), 2u);
        EXPECT_EQ(seal.SignedLength, text.find("signature")) << "the version line is signed";
        // A seal read again without the line has none.
        ASSERT_TRUE(ParseSeal(Lines(GoodLines()), seal, faultLine));
        EXPECT_EQ(seal.Version.Text, "");
    }
}

TEST(SealTest, GivesTheNameOfTheSigningKey)
{
    const std::string text = WithKey("key 0123456789abcdEF");
    TSeal seal;
    int faultLine;
    ASSERT_TRUE(ParseSeal(text, seal, faultLine));
    EXPECT_TRUE(seal.NamesKey);
    EXPECT_EQ(seal.KeyName, (TSealKeyName{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}));
    EXPECT_EQ(seal.Files.size(), 2u);
    EXPECT_EQ(seal.SignedLength, text.find("signature")) << "the key line is signed";
    // The same seal object read again without the line names no key.
    ASSERT_TRUE(ParseSeal(Lines(GoodLines()), seal, faultLine));
    EXPECT_FALSE(seal.NamesKey);
}

TEST(SealTest, CountsSecondsFromTheEpoch)
{
    EXPECT_EQ(SecondsSinceEpoch(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(SecondsSinceEpoch(2000, 3, 1, 0, 0, 0), 951868800);
    EXPECT_EQ(SecondsSinceEpoch(2028, 2, 29, 23, 59, 59), 1835481599);
    EXPECT_EQ(SecondsSinceEpoch(9999, 12, 31, 23, 59, 59), 253402300799);
}

// A time written as a seal writes it reads back as the same second, at the
// ends of the range, across leap days and at the turn of a day.
TEST(SealTest, WritesATimeAsItIsRead)
{
    struct {
        std::int64_t Seconds;
        const char* Text;
    } const cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951868799, "2000-02-29T23:59:59Z"},
        {951868800, "2000-03-01T00:00:00Z"},
        {1835481599, "2028-02-29T23:59:59Z"},
        {4107542400, "2100-03-01T00:00:00Z"},
        {1767225600 + 3661, "2026-01-01T01:01:01Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatSealTime(c.Seconds), c.Text);
        std::int64_t seconds = -1;
        EXPECT_TRUE(ParseSealTime(c.Text, seconds) && seconds == c.Seconds) << c.Text;
    }
}

struct MismatchCase {
    const char* name;
    std::function<void(TSeal&)> spoil;
    std::string manifest;
    std::int64_t now;
    std::uint32_t recorded;
    std::string why; // empty: it seals the manifest
};

TEST(SealTest, SealsOnlyItsManifestInTimeAndOrder)
{
    const std::string manifest = "a.exe\r\n1\r\nb.dat\r\n2\r\nuninstall.exe\r\n3\r\n";
    const std::int64_t expires = 1814313600;
    const auto keep = [](TSeal&) {};
    const std::string lines = "the file lines are not the manifest's entries";
    const MismatchCase cases[] = {
        {"fits", keep, manifest, expires - 1, 7, ""},
        {"fits a lower recorded serial", keep, manifest, 0, 6, ""},
        {"other manifest hash", [](TSeal& S) { S.ManifestHash[5] ^= 1; }, manifest, 0, 0,
         "setup.ini is not the sealed manifest"},
        {"expired this second", keep, manifest, expires, 0, "the seal has expired"},
        {"expired", keep, manifest, expires + 86400, 0, "the seal has expired"},
        {"serial below the recorded one", keep, manifest, 0, 8, "serial 7 is below the installed 8"},
        {"serial far below the recorded one", [](TSeal& S) { S.Serial = 1; }, manifest, 0, 4294967295u,
         "serial 1 is below the installed 4294967295"},
        {"a file line missing", [](TSeal& S) { S.Files.pop_back(); }, manifest, 0, 0, lines},
        {"a file line extra", [](TSeal& S) { S.Files.push_back(S.Files[0]); }, manifest, 0, 0, lines},
        {"out of order", [](TSeal& S) { std::swap(S.Files[0], S.Files[1]); }, manifest, 0, 0, lines},
        {"a name in another case", [](TSeal& S) { S.Files[1].Name = "B.dat"; }, manifest, 0, 0, lines},
        {"a last entry without a size line", keep, manifest + "extra.txt\r\n", 0, 0, lines},
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSeal seal;
        seal.Serial = 7;
        seal.Expires = expires;
        seal.ManifestHash.fill(0x11);
        for (const char* name : {"a.exe", "b.dat", "uninstall.exe"}) seal.Files.push_back({{}, 1, name});
        c.spoil(seal);
        TSha256Digest manifestHash;
        manifestHash.fill(0x11);
        EXPECT_EQ(SealMismatch(seal, manifestHash, TManifest(c.manifest), c.now, c.recorded), c.why);
    }
}

} // namespace
