// TWebAgent with the system's WinInet against the loopback server
// tools/serve.py, which the CTest fixture starts. VELTO_SERVE_DIR names the
// fixture's folder (a Unix path, seen through Wine's Z: drive): the served
// root, the port file and the request log.
#include "tests/support/FileContent.h"
#include "web/InternetApi.h"
#include "web/WebAgent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using TReport = std::tuple<std::int32_t, std::int32_t, std::int32_t>;

const std::string UserAgentHeader = "\"User-Agent\": \"Mozilla/4.0 (compatible; MSIE 5.01; Windows NT 5.0)\"";

bool Exists(const std::string& Path)
{
    return GetFileAttributesA(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Size bytes of every value, 0 included, from a fixed seed.
std::string RandomBytes(std::size_t Size, std::uint32_t Seed)
{
    std::mt19937 random(Seed);
    std::string bytes(Size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

class WebAgentWine : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(BindSystemInternetApi(InternetApi));
        const char* dir = std::getenv("VELTO_SERVE_DIR");
        ASSERT_NE(dir, nullptr) << "VELTO_SERVE_DIR is not set; run through ctest";
        Dir = std::string("Z:") + dir;
        for (char& c : Dir) {
            if (c == '/') c = '\\';
        }
        const std::string port = FileContent(Dir + "\\port");
        ASSERT_FALSE(port.empty());
        Host = "127.0.0.1:" + std::to_string(std::stoi(port));
        Agent.OnProgress = [this](std::int32_t c, std::int32_t d, std::int32_t t) { Reports.emplace_back(c, d, t); };
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        Temp = temp;
    }

    // Places Content at Path (from "/") on the server.
    void Serve(const std::string& Path, const std::string& Content)
    {
        std::string local = Dir + "\\root" + Path;
        for (char& c : local) {
            if (c == '/') c = '\\';
        }
        for (std::size_t slash = local.find('\\', Dir.size() + 1); slash != std::string::npos;
             slash = local.find('\\', slash + 1)) {
            CreateDirectoryA(local.substr(0, slash).c_str(), nullptr);
        }
        WriteFileContent(local, Content);
    }

    // The server's log line of the last request for Path.
    std::string LoggedRequest(const std::string& Path)
    {
        std::ifstream log(Dir + "\\requests.log");
        std::string line, found;
        while (std::getline(log, line)) {
            if (line.find("\"path\": \"" + Path + "\"") != std::string::npos) found = line;
        }
        return found;
    }

    // Checks that Reports describe one transfer of Size bytes, each chunk at
    // most Chunk, each carrying Total.
    void ExpectReportsAddUp(std::size_t Size, std::int32_t Total, std::int32_t Chunk)
    {
        std::int32_t done = 0;
        for (const TReport& report : Reports) {
            EXPECT_GT(std::get<0>(report), 0);
            EXPECT_LE(std::get<0>(report), Chunk);
            done += std::get<0>(report);
            EXPECT_EQ(std::get<1>(report), done);
            EXPECT_EQ(std::get<2>(report), Total);
        }
        EXPECT_EQ(done, std::int32_t(Size));
    }

    std::string Dir;
    std::string Host;
    std::string Temp;
    TWebAgent Agent;
    std::vector<TReport> Reports;
};

TEST_F(WebAgentWine, ManifestArrivesInMemoryWithTheFixedHeaders)
{
    const std::string manifest = "a.dll\r\n2500\r\nb.dat\r\n70000\r\n";
    Serve("/velto/setup/setup.ini", manifest);

    ASSERT_TRUE(Agent.Request(Host + "/velto/setup/setup.ini", "", ""));

    EXPECT_EQ(Agent.Response, manifest);
    EXPECT_TRUE(Reports.empty());
    const std::string logged = LoggedRequest("/velto/setup/setup.ini");
    EXPECT_NE(logged.find("\"method\": \"GET\""), std::string::npos) << logged;
    EXPECT_NE(logged.find("\"version\": \"HTTP/1.0\""), std::string::npos) << logged;
    EXPECT_NE(logged.find("\"Accept\": \"*/*\""), std::string::npos) << logged;
    EXPECT_NE(logged.find(UserAgentHeader), std::string::npos) << logged;
    EXPECT_EQ(logged.find("Referer"), std::string::npos) << logged;
}

// Bodies of every size class land byte for byte, in reads of the chunk size
// that the announced length selects, with reports that add up.
TEST_F(WebAgentWine, FileBodiesArriveWholeWithReportsThatAddUp)
{
    struct Case {
        const char* path;
        std::size_t size;
        bool announced; // the server sends a Content-Length
        std::int32_t chunk;
    };
    const Case cases[] = {
        {"/big.bin", 3 * 1024 * 1024 + 17, true, 4096},
        {"/small.bin", 2500, true, 1024},
        {"/nolength.bin", 70000, false, 1024},
        {"/empty.bin", 0, true, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Reports.clear();
        const std::string body = RandomBytes(c.size, static_cast<std::uint32_t>(c.size));
        Serve(c.path, body);
        const std::string file = Temp + "wine" + std::string(c.path + 1);
        WriteFileContent(file, "an older and longer content of the destination file");

        ASSERT_TRUE(Agent.Request(Host + c.path, "", file));

        EXPECT_TRUE(FileContent(file) == body) << "file differs";
        ExpectReportsAddUp(c.size, c.announced ? std::int32_t(c.size) : 0, c.chunk);
        EXPECT_EQ(Agent.Response, "");
        DeleteFileA(file.c_str());
    }
}

TEST_F(WebAgentWine, SecondFileGoesOverTheSameConnectionWithAReferrer)
{
    const std::string first = RandomBytes(200000, 1), second = RandomBytes(90000, 2);
    Serve("/velto/setup/first.bin", first);
    Serve("/velto/setup/second.bin", second);
    const std::string file1 = Temp + "first.bin", file2 = Temp + "second.bin";
    ASSERT_TRUE(Agent.Request(Host + "/velto/setup/first.bin", "", file1));
    const HINTERNET session = Agent.hSession.Get(), connection = Agent.hConnect.Get();
    Reports.clear();

    ASSERT_TRUE(Agent.Request(Host + "/velto/setup/second.bin", "", file2));

    EXPECT_EQ(Agent.hSession, session);
    EXPECT_EQ(Agent.hConnect, connection);
    EXPECT_TRUE(FileContent(file1) == first);
    EXPECT_TRUE(FileContent(file2) == second);
    ExpectReportsAddUp(second.size(), std::int32_t(second.size()), 4096);
    const std::string logged = LoggedRequest("/velto/setup/second.bin");
    EXPECT_NE(logged.find("\"Referer\": \"HTTP://" + Host + "/velto/setup/first.bin\""), std::string::npos) << logged;
    DeleteFileA(file1.c_str());
    DeleteFileA(file2.c_str());
}

// A refused status creates no file and leaves an existing one as it was.
TEST_F(WebAgentWine, RefusedStatusLeavesTheDestinationAlone)
{
    struct Case {
        const char* path;
        bool existing;
    };
    const Case cases[] = {{"/forced404.bin", false}, {"/forced500.bin", true}, {"/absent.bin", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (std::string(c.path) != "/absent.bin") Serve(c.path, "a body that must not arrive");
        const std::string file = Temp + "refused" + std::string(c.path + 1);
        DeleteFileA(file.c_str());
        if (c.existing) WriteFileContent(file, "old");
        Agent.Response = "before";

        EXPECT_FALSE(Agent.Request(Host + c.path, "", file));
        EXPECT_FALSE(Agent.Request(Host + c.path, "", ""));

        EXPECT_EQ(Exists(file), c.existing);
        if (c.existing) {
            EXPECT_EQ(FileContent(file), "old");
        }
        EXPECT_EQ(Agent.Response, "before");
        EXPECT_TRUE(Reports.empty());
        EXPECT_EQ(Agent.hRequest, nullptr);
        DeleteFileA(file.c_str());
    }
}

// The server announces 300000 bytes and closes the connection after 100000.
TEST_F(WebAgentWine, ConnectionCutInTheBodyIsAFailure)
{
    Serve("/cut.bin", RandomBytes(300000, 3));
    const std::string file = Temp + "cut.bin";

    EXPECT_FALSE(Agent.Request(Host + "/cut.bin", "", file));
    EXPECT_FALSE(Agent.Request(Host + "/cut.bin", "", ""));

    ASSERT_FALSE(Reports.empty());
    EXPECT_LE(std::get<1>(Reports.back()), 100000);
    DeleteFileA(file.c_str());
}

// A body into memory is bounded at 1 MiB, with and without an announced
// length, and its text ends at its first 0 byte, as WinInet splits the reads.
TEST_F(WebAgentWine, MemoryBodyIsBoundedAndEndsAtItsFirstZeroByte)
{
    const std::size_t bound = 1048576;
    const std::string head = "a.dll\r\n2500\r\n";
    const std::string atBound = head + std::string(1, '\0') + RandomBytes(bound - head.size() - 1, 4);
    struct Case {
        const char* path;
        std::string body;
        bool result;
        const char* response; // afterwards
    };
    const Case cases[] = {
        {"/bound.ini", atBound, true, "a.dll\r\n2500\r\n"},
        {"/bound-nolength.ini", atBound, true, "a.dll\r\n2500\r\n"},
        {"/over.ini", atBound + "x", false, "before"},
        {"/over-nolength.ini", atBound + "x", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Serve(c.path, c.body);
        Agent.Response = "before";

        EXPECT_EQ(Agent.Request(Host + c.path, "", ""), c.result);

        EXPECT_EQ(Agent.Response, c.response);
        EXPECT_EQ(Agent.hRequest, nullptr);
    }
}

TEST_F(WebAgentWine, PostCarriesItsBodyAndContentType)
{
    Serve("/form", "accepted");

    ASSERT_TRUE(Agent.Request(Host + "/form", "name=velto&v=1", ""));

    EXPECT_EQ(Agent.Response, "accepted");
    const std::string logged = LoggedRequest("/form");
    EXPECT_NE(logged.find("\"method\": \"POST\""), std::string::npos) << logged;
    EXPECT_NE(logged.find("\"Content-Type\": \"application/x-www-form-urlencoded\""), std::string::npos) << logged;
    EXPECT_NE(logged.find("\"body\": \"name=velto&v=1\""), std::string::npos) << logged;
}

// No wait of a request lasts: a server that answers nothing, one whose body
// stops and one whose body trickles below 1 KiB in 30 s each end the try
// within about a minute, as a stall or a broken body, never a hang.
TEST_F(WebAgentWine, EveryWaitIsBounded)
{
    struct Case {
        const char* path;
        TFailure failure;
        std::uint64_t kept; // the bytes kept for a resumed request
    };
    const Case cases[] = {
        {"/silent.bin", TFailure::NoAnswer, 0},
        {"/goes-silent.bin", TFailure::BrokeOff, 5000},
        {"/trickle.bin", TFailure::Stall, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Serve(c.path, RandomBytes(20000, 7));
        const std::string file = Temp + std::string(c.path + 1);
        const DWORD start = GetTickCount();

        EXPECT_FALSE(Agent.Request(Host + c.path, "", file));

        const DWORD elapsed = GetTickCount() - start;
        EXPECT_GE(elapsed, 25000u) << "the bound is 30 s";
        EXPECT_LT(elapsed, 90000u);
        EXPECT_EQ(Agent.Failure, c.failure);
        if (c.failure == TFailure::Stall) {
            EXPECT_LT(Agent.Received, 1024u * 2);
            EXPECT_GT(Agent.Partial.Bytes, 0u) << "a stalled body is resumed";
        } else {
            EXPECT_EQ(Agent.Partial.Bytes, c.kept);
        }
        DeleteFileA(file.c_str());
    }
}

// The real server's ranges: a body reset after 20000 bytes is asked for from
// there with the first answer's ETag, and the 206 completes the file.
TEST_F(WebAgentWine, AResetBodyResumesWithARange)
{
    const std::string body = RandomBytes(70000, 8);
    Serve("/reset.bin", body);
    const std::string file = Temp + "reset.bin";

    EXPECT_FALSE(Agent.Request(Host + "/reset.bin", "", file));
    EXPECT_EQ(Agent.Failure, TFailure::BrokeOff);
    EXPECT_EQ(Agent.Partial.Bytes, 20000u);
    EXPECT_EQ(Agent.Partial.Total, 70000u);
    ASSERT_EQ(Agent.Partial.Validator.front(), '"') << "the ETag";
    const std::string validator = Agent.Partial.Validator;
    Reports.clear();

    ASSERT_TRUE(Agent.Request(Host + "/reset.bin", "", file));

    const std::string content = FileContent(file);
    EXPECT_EQ(content.size(), body.size());
    EXPECT_TRUE(content == body) << "the file differs from the served body";
    EXPECT_EQ(Agent.Status, 206u);
    const std::string logged = LoggedRequest("/reset.bin");
    EXPECT_NE(logged.find("\"Range\": \"bytes=20000-\""), std::string::npos) << logged;
    std::string escaped;
    for (const char ch : validator) escaped += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    EXPECT_NE(logged.find("\"If-Range\": \"" + escaped + "\""), std::string::npos) << logged;
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(std::get<1>(Reports.front()) - std::get<0>(Reports.front()), 20000);
    EXPECT_EQ(Reports.back(), TReport(std::get<0>(Reports.back()), 70000, 70000));
    DeleteFileA(file.c_str());
}

} // namespace
