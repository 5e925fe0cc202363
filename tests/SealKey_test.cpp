#include "Settings.h"
#include "installer/SealKey.h"
#include "installer/Sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

// The sealed build's key against signatures that OpenSSL made of SIGNED_TEXT
// when the tests were built: SIGNATURE with the key's private half,
// OTHER_SIGNATURE with another key.

namespace {

std::string ReadFile(const char* Path)
{
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> Bytes(const std::string& Text)
{
    return std::vector<unsigned char>(Text.begin(), Text.end());
}

const unsigned char Blob[] = VELTO_SEAL_KEY_BLOB;

TEST(SealKeyTest, VerifiesOnlyTheKeysSignatureOfTheText)
{
    const std::string text = ReadFile(SIGNED_TEXT);
    const std::string signature = ReadFile(SIGNATURE);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(signature.size(), 384u);
    std::string otherText = text;
    otherText[0] ^= 1;
    std::string flipped = signature;
    flipped[100] ^= 1;
    const std::string reversed(signature.rbegin(), signature.rend());
    const struct {
        const char* name;
        std::string text;
        std::string signature;
        bool verifies;
    } cases[] = {
        {"OpenSSL's signature", text, signature, true},
        {"another text", otherText, signature, false},
        {"a byte of the signature flipped", text, flipped, false},
        {"the signature in CryptoAPI's order already", text, reversed, false},
        {"another key's signature", text, ReadFile(OTHER_SIGNATURE), false},
        {"one byte short", text, signature.substr(1), false},
        {"empty", text, "", false},
    };
    const TSealKey key(Blob, sizeof Blob - 1);
    ASSERT_TRUE(key.Ready());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = Bytes(c.signature);
        EXPECT_EQ(key.Verifies(c.text.data(), c.text.size(), bytes), c.verifies);
    }
}

TEST(SealKeyTest, RefusesABlobThatIsNoKey)
{
    const unsigned char garbage[] = "\x06\x02\x00\x00\x00\x24\x00\x00RSA1";
    const TSealKey key(garbage, sizeof garbage - 1);
    EXPECT_FALSE(key.Ready());
    std::vector<unsigned char> signature(384, 1);
    EXPECT_FALSE(key.Verifies("x", 1, signature));
}

TEST(SealKeyTest, HashesBytesGivenPieceByPiece)
{
    const TSealKey key(Blob, sizeof Blob - 1);
    TSha256 whole;
    TSha256 pieces;
    whole.Restart(key.Context());
    pieces.Restart(key.Context());
    whole.Take("abc", 3);
    pieces.Take("a", 1);
    pieces.Take("", 0);
    pieces.Take("bc", 2);
    TSha256Digest a, b;
    ASSERT_TRUE(whole.Finish(a));
    ASSERT_TRUE(pieces.Finish(b));
    // SHA-256("abc") of FIPS 180-2.
    const TSha256Digest abc = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                               0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                               0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    EXPECT_EQ(a, abc);
    EXPECT_EQ(b, abc);
    EXPECT_EQ(pieces.Length(), 3u);
    TSha256 unstarted;
    EXPECT_FALSE(unstarted.Finish(a));
}

} // namespace
