// The kept files' hashes on the real platform: files hashed side by side on
// several threads each get their own verdict, whatever thread took them, and
// the bytes reported add up to the bytes hashed.

#include "installer/KeptHashes.h"
#include "installer/Sha256.h"
#include "vcl/SystemHandles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A file of the test under the system's temporary folder, removed at its end.
struct TTestFile {
    TTestFile(const std::string& Name, const std::string& Bytes)
    {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        Path = std::string(folder) + Name;
        TPlainFile out(CreateFileA(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD wrote = 0;
        EXPECT_TRUE(
            out &&
            (Bytes.empty() || WriteFile(out.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &wrote, nullptr)));
    }
    ~TTestFile() { DeleteFileA(Path.c_str()); }
    std::string Path;
};

// Bytes that differ from file to file and from block to block.
std::string Pattern(std::size_t Length, unsigned Seed)
{
    std::string bytes(Length, '\0');
    for (std::size_t i = 0; i < Length; ++i) bytes[i] = static_cast<char>((i * 131 + Seed * 7919 + i / 4096) % 251);
    return bytes;
}

TSha256Digest DigestOf(HCRYPTPROV Context, const std::string& Bytes)
{
    TSha256 hash;
    hash.Restart(Context);
    (void)hash.Take(Bytes.data(), static_cast<DWORD>(Bytes.size()));
    TSha256Digest digest{};
    EXPECT_TRUE(hash.Finish(digest));
    return digest;
}

TEST(KeptHashesTest, EachFileGetsItsOwnVerdictAndTheReportsAddUpToTheBytesHashed)
{
    TCryptContext context;
    ASSERT_TRUE(CryptAcquireContextA(context.Receive(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
    constexpr std::size_t block = TKeptHashes::BlockBytes;
    // More files than threads, so that each thread takes several; lengths
    // about the reads' block.
    const struct {
        const char* name;
        std::size_t length;   // of the file
        std::int64_t offLine; // the line's length is the file's plus this
        bool otherBytes;      // the line's hash is that of other bytes of its length
        bool matches;
    } cases[] = {
        {"empty", 0, 0, false, true},
        {"one byte", 1, 0, false, true},
        {"one block", block, 0, false, true},
        {"a block and a byte", block + 1, 0, false, true},
        {"three blocks and some", 3 * block + 5, 0, false, true},
        {"other bytes of its length", 2 * block, 0, true, false},
        {"one byte longer than its line", block + 1, -1, false, false},
        {"one byte shorter than its line", 5000, 1, false, false},
        {"two blocks and some", 2 * block + 7, 0, false, true},
        {"many blocks", 9 * block, 0, false, true},
    };
    std::vector<TTestFile> files;
    std::vector<TSealFile> lines;
    files.reserve(std::size(cases));
    lines.reserve(std::size(cases));
    for (const auto& c : cases) {
        const unsigned seed = static_cast<unsigned>(files.size());
        const std::string bytes = Pattern(c.length, seed);
        files.emplace_back("velto-kept-" + std::to_string(seed) + ".bin", bytes);
        const std::size_t lineLength = static_cast<std::size_t>(static_cast<std::int64_t>(c.length) + c.offLine);
        const std::string lined = c.otherBytes ? Pattern(lineLength, seed + 100) : Pattern(lineLength, seed);
        lines.push_back({DigestOf(context.Get(), lined), lineLength, c.name});
    }
    std::vector<TPlainFile> handles;
    std::vector<TKeptFile> kept(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        handles.emplace_back(
            CreateFileA(files[i].Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(handles.back());
        kept[i].File = handles.back().Get();
        kept[i].Line = &lines[i];
    }
    std::int64_t reported = 0;
    int reports = 0;
    TKeptHashes(context.Get(), kept.data(), kept.size()).Run([&](std::int32_t Bytes) {
        EXPECT_GT(Bytes, 0);
        reported += Bytes;
        ++reports;
    });
    std::int64_t hashed = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(kept[i].Matches, cases[i].matches);
        // A file is read to its end, or to the read that takes it past its line.
        if (cases[i].offLine >= 0) {
            EXPECT_EQ(kept[i].Hashed, cases[i].length);
        }
        hashed += static_cast<std::int64_t>(kept[i].Hashed);
    }
    EXPECT_EQ(reported, hashed);
    EXPECT_GE(reports, 1);
}

TEST(KeptHashesTest, NoFilesReportNothing)
{
    TCryptContext context;
    ASSERT_TRUE(CryptAcquireContextA(context.Receive(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
    int reports = 0;
    TKeptHashes(context.Get(), nullptr, 0).Run([&](std::int32_t) { ++reports; });
    EXPECT_EQ(reports, 0);
}

} // namespace
