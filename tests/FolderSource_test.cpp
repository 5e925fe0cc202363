// A distribution folder read in place of a server, on the real platform: each
// name leaves the agent's outcome as a request of the same bytes would, its
// text up to the first NUL, its bytes through the body sink and the progress
// reports; a second name of a file, a file beyond the bound of a text and a
// refusal of the sink fail the read with their own codes.

#include "installer/FolderSource.h"
#include "tests/support/FileContent.h"
#include "vcl/SystemHandles.h"
#include "web/ResponseLimit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Takes every byte of a body, or refuses the first when Refuse.
class TRecordingSink final : public TBodySink {
public:
    bool Take(const void* Data, DWORD Count) noexcept override
    {
        Bytes.append(static_cast<const char*>(Data), Count);
        return !Refuse;
    }
    void Restart() noexcept override { Bytes.clear(); }
    std::string Bytes;
    bool Refuse = false;
};

struct TReadCase {
    const char* Name;
    const char* Entry;  // the name read
    bool IntoMemory;    // into Response rather than a file
    bool RefusedBySink; // the body sink refuses the first bytes
    bool Done;          // what Read gives
    DWORD SystemError;  // the agent's after it
    const char* Text;   // Response after it (when IntoMemory)
};

// The folder: "velto.dat" (150,000 bytes), "sub\part.bin", "setup.ini" with
// a NUL in it, "big.seal" one byte beyond the bound, "linked.dat" of two
// names, beside the test's temporary folder.
class FolderSourceTable : public testing::TestWithParam<TReadCase> {
protected:
    static void SetUpTestSuite()
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        Folder = std::string(temp) + "velto-source";
        CreateDirectoryA(Folder.c_str(), nullptr);
        CreateDirectoryA((Folder + "\\sub").c_str(), nullptr);
        for (std::size_t i = 0; i < 150000; ++i) Data += static_cast<char>(i * 7 % 251);
        WriteFileContent(Folder + "\\velto.dat", Data);
        WriteFileContent(Folder + "\\sub\\part.bin", "part");
        WriteFileContent(Folder + "\\setup.ini", std::string("velto.dat\r\n150000\r\n\0after", 26));
        WriteFileContent(Folder + "\\big.seal", std::string(MaxResponseBytes + 1, 'x'));
        WriteFileContent(Folder + "\\other.dat", "linked");
        ASSERT_TRUE(CreateHardLinkA((Folder + "\\linked.dat").c_str(), (Folder + "\\other.dat").c_str(), nullptr));
    }

    static std::string Folder;
    static std::string Data;
};
std::string FolderSourceTable::Folder;
std::string FolderSourceTable::Data;

TEST_P(FolderSourceTable, LeavesTheAgentAsARequestOfTheSameBytes)
{
    const TReadCase& c = GetParam();
    TWebAgent agent;
    TRecordingSink sink;
    sink.Refuse = c.RefusedBySink;
    agent.BodySink = &sink;
    agent.Response = "kept";
    std::int64_t reported = 0;
    std::int32_t lastDone = 0;
    agent.OnProgress = [&](std::int32_t Chunk, std::int32_t Done, std::int32_t) {
        reported += Chunk;
        lastDone = Done;
    };
    const std::string target = Folder + "\\target.new";
    const TPlainFile file(c.IntoMemory ? INVALID_HANDLE_VALUE
                                       : CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                                     nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD wrote = 0;
    ASSERT_TRUE(c.IntoMemory || WriteFile(file.Get(), "stale bytes", 11, &wrote, nullptr));

    const TFolderSource source(Folder);
    EXPECT_EQ(source.Read(source.PathOf(c.Entry), c.IntoMemory ? INVALID_HANDLE_VALUE : file.Get(), agent), c.Done);
    EXPECT_EQ(agent.SystemError, c.SystemError);
    EXPECT_EQ(agent.Failure, c.Done ? TFailure::None : TFailure::Local);
    EXPECT_EQ(agent.Status, c.Done ? 200u : 0u);
    if (c.IntoMemory) {
        EXPECT_EQ(agent.Response, c.Text);
        return;
    }
    const std::string expected = FileContent(source.PathOf(c.Entry));
    if (c.Done) {
        EXPECT_EQ(sink.Bytes, expected);
        EXPECT_EQ(agent.FileBytes, expected.size());
        EXPECT_EQ(reported, static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(lastDone, static_cast<std::int32_t>(expected.size()));
        EXPECT_TRUE(FileContent(target) == expected) << "the file is not the folder's, its stale bytes gone";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, FolderSourceTable,
    testing::Values(TReadCase{"FileIntoFile", "velto.dat", false, false, true, 0, ""},
                    TReadCase{"NameWithSlash", "sub/part.bin", false, false, true, 0, ""},
                    TReadCase{"Missing", "missing.dat", false, false, false, ERROR_FILE_NOT_FOUND, ""},
                    TReadCase{"SecondName", "linked.dat", false, false, false, ERROR_CANT_ACCESS_FILE, ""},
                    TReadCase{"RefusedBySink", "velto.dat", false, true, false, 0, ""},
                    TReadCase{"TextUpToItsNul", "setup.ini", true, false, true, 0, "velto.dat\r\n150000\r\n"},
                    TReadCase{"TextBeyondTheBound", "big.seal", true, false, false, ERROR_FILE_TOO_LARGE, "kept"}),
    [](const testing::TestParamInfo<TReadCase>& Info) { return std::string(Info.param.Name); });

} // namespace
