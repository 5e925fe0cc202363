#include "tests/support/FileContent.h"
#include "web/WebAgent.h"

#include "tests/support/FakeInternet.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using TReport = std::tuple<std::int32_t, std::int32_t, std::int32_t>;

const std::string OpenSession =
    R"x(InternetOpenA("Mozilla/4.0 (compatible; MSIE 5.01; Windows NT 5.0)", 0, null, null, 0x0))x";

std::string Connect(const std::string& Session, const std::string& Host, int Port)
{
    return "InternetConnectA(" + Session + ", \"" + Host + "\", " + std::to_string(Port) + ", \"" + DefaultUserName +
        "\", \"" + DefaultPassword + "\", 3, 0x0, 0)";
}

std::string OpenRequest(const std::string& Connection, const std::string& Document, const std::string& Referrer,
                        const std::string& Verb = "GET", const std::string& Flags = "0x84400000")
{
    return "HttpOpenRequestA(" + Connection + ", \"" + Verb + "\", \"" + Document + "\", \"HTTP/1.0\", \"" + Referrer +
        "\", [\"*/*\"], " + Flags + ", 0)";
}

// A body of Size bytes that holds no 0 byte, so that a cut or a reordering shows.
std::string Body(std::size_t Size)
{
    std::string body(Size, 'x');
    for (std::size_t i = 0; i < Size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return body;
}

std::string TempPath(const std::string& Name)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "velto-webagent-" + Name;
}

class WebAgentFake : public testing::Test {
protected:
    // Collects every report that reaches OnProgress.
    void RecordReports()
    {
        Agent.OnProgress = [this](std::int32_t c, std::int32_t d, std::int32_t t) { Reports.emplace_back(c, d, t); };
    }
    // The calls made since Mark.
    std::vector<std::string> CallsSince(std::size_t Mark) const
    {
        return std::vector<std::string>(Fake.Calls.begin() + static_cast<std::ptrdiff_t>(Mark), Fake.Calls.end());
    }

    TFakeInternet Fake; // declared first: the agent closes its handles through it
    TWebAgent Agent;
    std::vector<TReport> Reports;
};

TEST_F(WebAgentFake, FirstRequestOpensSessionAndConnectionAndReadsIntoMemory)
{
    Fake.Server["/velto/setup/setup.ini"] = FakeFile("a.dll\r\n12\r\n");
    Agent.Response = "before";

    ASSERT_TRUE(Agent.Request("srv/velto/setup/setup.ini", "", ""));

    const std::vector<std::string> expected = {
        OpenSession,
        Connect("session1", "srv", 80),
        OpenRequest("connect1", "/velto/setup/setup.ini", ""),
        // The bounds of the waits: connecting, sending, receiving.
        "InternetSetOptionA(request1, 2, 30000)",
        "InternetSetOptionA(request1, 5, 30000)",
        "InternetSetOptionA(request1, 6, 30000)",
        "HttpSendRequestA(request1, null, 0, null, 0)",
        "HttpQueryInfoA(request1, 0x20000013, 0, 0)",
        "GetLastError() = 122",
        "HttpQueryInfoA(request1, 0x20000013, 4, 0)",
        "HttpQueryInfoA(request1, 0x20000005, 0, 0)",
        "GetLastError() = 122",
        "HttpQueryInfoA(request1, 0x20000005, 4, 0)",
        // Each read asks for no more than has arrived, unless that is the
        // rest of the body.
        "InternetQueryDataAvailable(request1) = 11",
        "InternetReadFile(request1, 1024) = 11",
        "InternetQueryDataAvailable(request1) = 0",
        "InternetReadFile(request1, 1024) = 0",
        "InternetCloseHandle(request1)",
    };
    EXPECT_EQ(Fake.Calls, expected);
    EXPECT_EQ(Agent.Response, "a.dll\r\n12\r\n");
    EXPECT_EQ(Agent.hRequest, nullptr);
    EXPECT_NE(Agent.hSession, nullptr);
    EXPECT_NE(Agent.hConnect, nullptr);
    EXPECT_EQ(Fake.OpenHandles(), 2);
}

// The second of two requests: which handles it closes and opens, and the
// connection and referrer its request goes out with.
TEST(WebAgentConnection, SecondRequestReusesTheConnectionOnlyForTheSameHost)
{
    struct Case {
        const char* name;
        const char* second;
        std::vector<std::string> lifecycle;
    };
    const Case cases[] = {
        {"same host", "srv/b", {OpenRequest("connect1", "/b", "HTTP://srv:80/a")}},
        {"same host, other port", "srv:8080/b", {OpenRequest("connect1", "/b", "HTTP://srv:80/a")}},
        {"other host",
         "other/b",
         {"InternetCloseHandle(connect1)", "InternetCloseHandle(session1)", OpenSession,
          Connect("session2", "other", 80), OpenRequest("connect2", "/b", "HTTP://srv:80/a")}},
        {"host differing in case",
         "Srv/b",
         {"InternetCloseHandle(connect1)", "InternetCloseHandle(session1)", OpenSession, Connect("session2", "Srv", 80),
          OpenRequest("connect2", "/b", "HTTP://srv:80/a")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeInternet fake;
        TWebAgent agent;
        fake.Server["/a"] = FakeFile("1");
        fake.Server["/b"] = FakeFile("2");
        ASSERT_TRUE(agent.Request("srv/a", "", ""));
        const std::size_t mark = fake.Calls.size();

        ASSERT_TRUE(agent.Request(c.second, "", ""));

        std::vector<std::string> lifecycle;
        for (std::size_t i = mark; i < fake.Calls.size(); ++i) {
            const std::string& line = fake.Calls[i];
            if (line.rfind("InternetOpenA", 0) == 0 || line.rfind("InternetConnectA", 0) == 0 ||
                line.rfind("HttpOpenRequestA", 0) == 0 || line.rfind("InternetCloseHandle(s", 0) == 0 ||
                line.rfind("InternetCloseHandle(c", 0) == 0)
                lifecycle.push_back(line);
        }
        EXPECT_EQ(lifecycle, c.lifecycle);
        EXPECT_EQ(agent.Response, "2");
        EXPECT_EQ(fake.OpenHandles(), 2);
    }
}

TEST_F(WebAgentFake, UrlWithoutHostMakesNoCallAndChangesNothing)
{
    Agent.Response = "before";
    EXPECT_FALSE(Agent.Request("http:///x", "", TempPath("nohost")));
    EXPECT_TRUE(Fake.Calls.empty());
    EXPECT_EQ(Agent.Response, "before");
    EXPECT_EQ(Agent.hSession, nullptr);
}

// A step that fails before the body: false, the handles that survive, and
// neither Response nor an existing destination file touched.
TEST(WebAgentConnection, FailureBeforeTheBodyKeepsResponseAndFile)
{
    struct Case {
        const char* fail; // the function that fails, or nullptr for a refused status
        bool sessionOpen;
        bool connectionOpen;
    };
    const Case cases[] = {
        {"InternetOpenA", false, false},
        {"InternetConnectA", true, false},
        {"HttpOpenRequestA", true, true},
        {"HttpSendRequestA", true, true},
        {nullptr, true, true},
    };
    const std::string file = TempPath("untouched.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail ? c.fail : "status 404");
        TFakeInternet fake;
        TWebAgent agent;
        fake.Server["/f"] = FakeFile("new body");
        if (c.fail) fake.FailNext(c.fail);
        WriteFileContent(file, "old");
        agent.Response = "before";

        EXPECT_FALSE(agent.Request(c.fail ? "srv/f" : "srv/missing", "", file));

        EXPECT_EQ(agent.hSession != nullptr, c.sessionOpen);
        EXPECT_EQ(agent.hConnect != nullptr, c.connectionOpen);
        EXPECT_EQ(agent.hRequest, nullptr);
        EXPECT_EQ(fake.OpenHandles(), int(c.sessionOpen) + int(c.connectionOpen));
        EXPECT_TRUE(fake.CallsOf("CreateFileA").empty());
        EXPECT_TRUE(fake.CallsOf("InternetReadFile").empty());
        EXPECT_EQ(FileContent(file), "old");
        EXPECT_EQ(agent.Response, "before");
    }
    DeleteFileA(file.c_str());
}

// After a failed InternetConnectA the next call opens a new session and a new
// connection, even to the same host.
TEST_F(WebAgentFake, FailedConnectionIsOpenedAnewByTheNextCall)
{
    Fake.Server["/a"] = FakeFile("1");
    Fake.FailNext("InternetConnectA");
    ASSERT_FALSE(Agent.Request("srv/a", "", ""));
    const std::size_t mark = Fake.Calls.size();

    ASSERT_TRUE(Agent.Request("srv/a", "", ""));

    const std::vector<std::string> after = CallsSince(mark);
    const std::vector<std::string> opening(after.begin(), after.begin() + 4);
    EXPECT_EQ(opening,
              (std::vector<std::string>{"InternetCloseHandle(session1)", OpenSession, Connect("session2", "srv", 80),
                                        OpenRequest("connect1", "/a", "HTTP://srv:80/a")}));
}

// Only a status read as a number between 200 and 299 lets the body be read.
TEST_F(WebAgentFake, StatusOutside2xxIsRefusedBeforeTheBody)
{
    struct Case {
        std::optional<DWORD> status;
        bool accepted;
    };
    const Case cases[] = {{199, false}, {200, true},  {299, true},  {300, false},
                          {304, false}, {404, false}, {500, false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status ? std::to_string(*c.status) : "no status");
        const std::size_t mark = Fake.Calls.size();
        TFakeResponse response = FakeFile("body");
        response.Status = c.status;
        Fake.Server["/s"] = response;
        Agent.Response = "before";

        EXPECT_EQ(Agent.Request("srv/s", "", ""), c.accepted);

        EXPECT_EQ(Agent.Response, c.accepted ? "body" : "before");
        std::size_t reads = 0, lengthQueries = 0;
        for (const std::string& line : CallsSince(mark)) {
            reads += line.rfind("InternetReadFile", 0) == 0;
            lengthQueries += line.find("0x20000005") != std::string::npos;
        }
        EXPECT_EQ(reads > 0, c.accepted);
        EXPECT_EQ(lengthQueries > 0, c.accepted);
    }
}

// Only a refused buffer length repeats a query (shown in the first test): a
// missing status is asked for once and gives no number.
TEST_F(WebAgentFake, NumberQueryIsRepeatedOnlyWhenItsLengthIsRefused)
{
    TFakeResponse response = FakeFile("body");
    response.Status.reset();
    Fake.Server["/s"] = response;

    EXPECT_FALSE(Agent.Request("srv/s", "", ""));

    EXPECT_EQ(Fake.CallsOf("HttpQueryInfoA"), std::vector<std::string>{"HttpQueryInfoA(request1, 0x20000013, 0, 0)"});
    EXPECT_EQ(Fake.CallsOf("GetLastError"), std::vector<std::string>{"GetLastError() = 12150"});
}

// The read size follows the announced length; without one, reports carry a
// total of 0.
TEST_F(WebAgentFake, ChunkSizeFollowsTheAnnouncedLength)
{
    struct Case {
        std::optional<DWORD> length;
        std::size_t size;
        DWORD chunk;
    };
    const Case cases[] = {
        {65534, 65534, 1024}, {65535, 65535, 4096}, {65536, 65536, 4096}, {std::nullopt, 70000, 1024}};
    const std::string file = TempPath("chunks.bin");
    RecordReports();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::size_t mark = Fake.Calls.size();
        Reports.clear();
        TFakeResponse response = FakeFile(Body(c.size));
        response.Length = c.length;
        Fake.Server["/c"] = response;

        ASSERT_TRUE(Agent.Request("srv/c", "", file));

        // A read asks for the chunk, or, without a length, for the bytes that
        // have arrived when they are fewer (here the body's last ones).
        const std::string reads =
            "InternetReadFile(request" + std::to_string(Fake.CallsOf("HttpOpenRequestA").size()) + ", ";
        const std::size_t last = c.size % c.chunk;
        for (const std::string& line : CallsSince(mark)) {
            if (line.rfind("InternetReadFile", 0) != 0) continue;
            ASSERT_EQ(line.substr(0, reads.size()), reads);
            const std::string size = line.substr(reads.size(), line.find(')') - reads.size());
            const bool lastOfUnannounced = !c.length && size == std::to_string(last);
            EXPECT_TRUE(size == std::to_string(c.chunk) || lastOfUnannounced) << line;
        }
        ASSERT_FALSE(Reports.empty());
        EXPECT_EQ(std::get<2>(Reports.back()), c.length ? std::int32_t(*c.length) : 0);
        EXPECT_EQ(std::get<1>(Reports.back()), std::int32_t(c.size));
        EXPECT_EQ(FileContent(file), response.Body);
    }
    DeleteFileA(file.c_str());
}

// In memory the text ends at the body's first 0 byte however the reads split
// the body; what follows it is read and dropped.
TEST_F(WebAgentFake, MemoryTextEndsAtTheFirstZeroByteWhateverTheReads)
{
    struct Case {
        std::string body;
        std::vector<DWORD> reads;
        std::string text;
    };
    const Case cases[] = {
        {std::string("ab\0cdef", 7), {5, 2}, "ab"},
        {std::string("ab\0cdef", 7), {7}, "ab"},
        {std::string("ab\0cdef", 7), {2, 5}, "ab"},
        {std::string("ab\0cdef", 7), {1, 1, 1, 1, 1, 1, 1}, "ab"},
        {std::string("ab\0cd\0ef", 9), {4, 5}, "ab"},
        {std::string("\0abc", 4), {2, 2}, ""},
        {"abcdef", {2, 2, 2}, "abcdef"},
    };
    RecordReports();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reads));
        TFakeResponse response = FakeFile(c.body);
        response.ReadSizes = c.reads;
        Fake.Server["/m"] = response;

        ASSERT_TRUE(Agent.Request("srv/m", "", ""));

        EXPECT_EQ(Agent.Response, c.text);
    }
    EXPECT_TRUE(Reports.empty());
}

// A body into memory is bounded at 1 MiB: one announced beyond it is not read
// at all and leaves Response as it was; one read beyond it fails once the
// bound is passed and leaves Response empty. Files have no such bound.
TEST_F(WebAgentFake, MemoryBodyBeyondOneMebibyteFails)
{
    const std::size_t bound = 1048576;
    struct Case {
        const char* what;
        std::size_t size;
        std::optional<DWORD> length;
        bool inFile;
        bool result;
        const char* response; // afterwards; nullptr: the whole body
    };
    const Case cases[] = {
        {"announced at the bound", bound, DWORD(bound), false, true, nullptr},
        {"read to the bound without a length", bound, std::nullopt, false, true, nullptr},
        {"announced beyond the bound", bound + 1, DWORD(bound + 1), false, false, "before"},
        {"read beyond the bound without a length", 4 * bound, std::nullopt, false, false, ""},
        {"read beyond a smaller announced length", bound + 1, DWORD(1000), false, false, ""},
        {"into a file", bound + 1, DWORD(bound + 1), true, true, ""},
    };
    const std::string file = TempPath("bound.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t mark = Fake.Calls.size();
        TFakeResponse response = FakeFile(Body(c.size));
        response.Length = c.length;
        Fake.Server["/big"] = response;
        Agent.Response = "before";

        EXPECT_EQ(Agent.Request("srv/big", "", c.inFile ? file : ""), c.result);

        EXPECT_EQ(Agent.Response, c.response ? std::string(c.response) : response.Body);
        std::size_t read = 0;
        for (const std::string& line : CallsSince(mark)) {
            const std::size_t at = line.find(") = ");
            if (line.rfind("InternetReadFile", 0) == 0 && at != std::string::npos)
                read += std::stoul(line.substr(at + 4));
        }
        if (c.length && *c.length > bound && !c.inFile) {
            EXPECT_EQ(read, 0u) << "refused before reading";
        }
        if (!c.inFile) {
            EXPECT_LE(read, bound + 4096) << "no reading on past the bound";
        }
        EXPECT_EQ(Agent.hRequest, nullptr);
    }
    DeleteFileA(file.c_str());
}

TEST_F(WebAgentFake, FileModeReportsEveryWriteToBothHooksInOrder)
{
    static std::vector<std::string>* log = nullptr;
    std::vector<std::string> calls;
    log = &calls;
    Agent.OnProgressProc = [](std::int32_t c, std::int32_t d, std::int32_t t) {
        log->push_back("proc " + std::to_string(c) + " " + std::to_string(d) + " " + std::to_string(t));
    };
    Agent.OnProgress = [](std::int32_t c, std::int32_t d, std::int32_t t) {
        log->push_back("event " + std::to_string(c) + " " + std::to_string(d) + " " + std::to_string(t));
    };
    TFakeResponse response = FakeFile(Body(2500));
    response.ReadSizes = {1024, 1024, 452};
    Fake.Server["/velto/setup/a.dll"] = response;
    const std::string file = TempPath("a.dll");
    WriteFileContent(file, Body(5000));
    Agent.Response = "before";

    ASSERT_TRUE(Agent.Request("srv/velto/setup/a.dll", "", file));

    EXPECT_EQ(calls,
              (std::vector<std::string>{"proc 1024 1024 2500", "event 1024 1024 2500", "proc 1024 2048 2500",
                                        "event 1024 2048 2500", "proc 452 2500 2500", "event 452 2500 2500"}));
    EXPECT_EQ(FileContent(file), response.Body);
    EXPECT_EQ(Agent.Response, "");
    EXPECT_EQ(Fake.CallsOf("CreateFileA"),
              std::vector<std::string>{"CreateFileA(\"" + file + "\", 0x40000000, 0, null, 2, 0x20, null)"});
    const std::vector<std::string> tail(Fake.Calls.end() - 3, Fake.Calls.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"InternetReadFile(request1, 1024) = 0", "CloseHandle(file1)",
                                        "InternetCloseHandle(request1)"}));
    DeleteFileA(file.c_str());
}

TEST_F(WebAgentFake, PostSendsItsHeaderAndBody)
{
    Fake.Server["/form"] = FakeFile("ok");

    ASSERT_TRUE(Agent.Request("srv/form", "a=b", ""));

    EXPECT_EQ(Fake.CallsOf("HttpOpenRequestA"), std::vector<std::string>{OpenRequest("connect1", "/form", "", "POST")});
    EXPECT_EQ(Fake.CallsOf("HttpSendRequestA"),
              std::vector<std::string>{
                  "HttpSendRequestA(request1, \"Content-Type: application/x-www-form-urlencoded\", 47, \"a=b\", 3)"});
}

TEST_F(WebAgentFake, HttpsUrlAsksForASecureRequestWithoutRedirectsOnPort443)
{
    Fake.Server["/x"] = FakeFile("ok");

    ASSERT_TRUE(Agent.Request("https://srv/x", "", ""));

    EXPECT_EQ(Fake.CallsOf("InternetConnectA"), std::vector<std::string>{Connect("session1", "srv", 443)});
    EXPECT_EQ(Fake.CallsOf("HttpOpenRequestA"),
              std::vector<std::string>{OpenRequest("connect1", "/x", "", "GET", "0x84e00000")});
}

// Results of a file request once the status is accepted: a file that is
// created, replaced or emptied on success, and every fault that would leave a
// file missing or cut short gives false. The reports sent before a fault stand.
TEST_F(WebAgentFake, FileRequestResultsAndFaults)
{
    const std::string body = Body(2500);
    TFakeResponse chunked = FakeFile(body);
    chunked.ReadSizes = {1024, 1024, 452};
    TFakeResponse readFails = chunked; // without a length, so that only the failed read can tell
    readFails.Length.reset();
    readFails.FailReadAt = 2048;
    TFakeResponse cutShort = chunked;
    cutShort.Length = 3000;
    struct Case {
        const char* name;
        TFakeResponse response;
        const char* fail; // a file function that fails, or nullptr
        DWORD shortWrite; // bytes that the second write writes, or 0
        bool result;
        std::string content; // the file afterwards
        std::vector<TReport> reports;
    };
    const std::vector<Case> cases = {
        {"empty body empties the file", FakeFile(""), nullptr, 0, true, "", {}},
        {"replaces a longer file", FakeFile("new"), nullptr, 0, true, "new", {{3, 3, 3}}},
        {"file cannot be created", chunked, "CreateFileA", 0, false, "old file", {}},
        {"write fails", chunked, "WriteFile", 0, false, "", {}},
        {"second write is short", chunked, nullptr, 1000, false, body.substr(0, 2024), {{1024, 1024, 2500}}},
        {"read fails in the middle",
         readFails,
         nullptr,
         0,
         false,
         body.substr(0, 2048),
         {{1024, 1024, 0}, {1024, 2048, 0}}},
        {"body shorter than announced",
         cutShort,
         nullptr,
         0,
         false,
         body,
         {{1024, 1024, 3000}, {1024, 2048, 3000}, {452, 2500, 3000}}},
    };
    const std::string file = TempPath("result.bin");
    RecordReports();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t mark = Fake.Calls.size();
        Reports.clear();
        Fake.Server["/r"] = c.response;
        WriteFileContent(file, "old file");
        if (c.fail) Fake.FailNext(c.fail);
        if (c.shortWrite) {
            Fake.ShortWriteNext(1024);
            Fake.ShortWriteNext(c.shortWrite);
        }

        EXPECT_EQ(Agent.Request("srv/r", "", file), c.result);

        EXPECT_EQ(Reports, c.reports);
        std::vector<std::string> reads, closes;
        for (const std::string& line : CallsSince(mark)) {
            if (line.rfind("InternetReadFile", 0) == 0) reads.push_back(line);
            if (line.rfind("CloseHandle", 0) == 0 || line.rfind("InternetCloseHandle", 0) == 0) closes.push_back(line);
        }
        if (c.fail && std::string(c.fail) == "CreateFileA") {
            EXPECT_TRUE(reads.empty());
            EXPECT_EQ(closes.size(), 1u);
        } else {
            EXPECT_EQ(closes.size(), 2u);
            EXPECT_EQ(closes.front().rfind("CloseHandle(file", 0), 0u);
        }
        EXPECT_EQ(FileContent(file), c.content);
        EXPECT_EQ(Agent.hRequest, nullptr);
        EXPECT_EQ(Fake.OpenHandles(), 2);
    }
    DeleteFileA(file.c_str());
}

// In memory mode a body cut by a failed read or by its early end is refused.
TEST_F(WebAgentFake, MemoryRequestRefusesAnIncompleteBody)
{
    TFakeResponse readFails = FakeFile(Body(2500));
    readFails.Length.reset();
    readFails.FailReadAt = 1024;
    TFakeResponse cutShort = FakeFile(Body(2500));
    cutShort.Length = 2501;
    for (const TFakeResponse& response : {readFails, cutShort}) {
        Fake.Server["/m"] = response;
        EXPECT_FALSE(Agent.Request("srv/m", "", ""));
        EXPECT_EQ(Agent.hRequest, nullptr);
    }
}

// A file handed over is written from its first byte, what it held before
// replaced, and stays open, the caller's: the agent opens and closes no file;
// a refused answer writes nothing into it, and no file at all is no request.
TEST_F(WebAgentFake, WritesIntoAHandedOverFileAndLeavesItOpen)
{
    Fake.Server["/o"] = FakeFile(Body(2500));
    const std::string path = TempPath("handed.bin");
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "an earlier try's bytes", 22, &written, nullptr));

    EXPECT_TRUE(Agent.Request("srv/o", "", file));
    EXPECT_FALSE(Agent.Request("srv/missing", "", file));
    EXPECT_FALSE(Agent.Request("srv/o", "", INVALID_HANDLE_VALUE));

    EXPECT_TRUE(Fake.CallsOf("CreateFileA").empty());
    EXPECT_TRUE(Fake.CallsOf("CloseHandle").empty());
    EXPECT_EQ(Fake.CallsOf("HttpOpenRequestA").size(), 2u);
    EXPECT_TRUE(WriteFile(file, ":tail", 5, &written, nullptr)); // still open for its owner
    CloseHandle(file);
    EXPECT_EQ(FileContent(path), Body(2500) + ":tail");
    DeleteFileA(path.c_str());
}

// An error raised by a progress hook reaches the caller after the request
// handle and the file are closed; the agent stays usable.
TEST_F(WebAgentFake, ErrorFromAHookClosesRequestAndFile)
{
    Fake.Server["/h"] = FakeFile(Body(2500));
    Agent.OnProgress = [](std::int32_t, std::int32_t, std::int32_t) { throw std::runtime_error("hook"); };
    const std::string file = TempPath("hook.bin");

    EXPECT_THROW(Agent.Request("srv/h", "", file), std::runtime_error);

    const std::vector<std::string> tail(Fake.Calls.end() - 2, Fake.Calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"CloseHandle(file1)", "InternetCloseHandle(request1)"}));
    EXPECT_EQ(Agent.hRequest, nullptr);
    EXPECT_TRUE(DeleteFileA(file.c_str())); // not held open any more

    Agent.OnProgress = nullptr;
    EXPECT_TRUE(Agent.Request("srv/h", "", ""));
}

TEST_F(WebAgentFake, DestructionClosesConnectionThenSession)
{
    {
        TWebAgent agent;
        Fake.Server["/a"] = FakeFile("1");
        ASSERT_TRUE(agent.Request("srv/a", "", ""));
    }
    const std::vector<std::string> tail(Fake.Calls.end() - 2, Fake.Calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"InternetCloseHandle(connect1)", "InternetCloseHandle(session1)"}));
    EXPECT_EQ(Fake.OpenHandles(), 0);
}

// A sink that keeps what it was given since its last restart.
class TKeptBody : public TBodySink {
public:
    bool Take(const void* Data, DWORD Count) noexcept override
    {
        Bytes.append(static_cast<const char*>(Data), Count);
        return true;
    }
    void Restart() noexcept override
    {
        Bytes.clear();
        ++Restarts;
    }
    std::string Bytes;
    int Restarts = 0;
};

// What a failed try leaves for the next one, and how the next one goes on
// from it: a body that broke off after some bytes of an announced length is
// asked for from there, with the first answer's validator; a 206 that fits
// continues the file, the sink and the reports; a 200 starts all three again;
// a 206 that does not fit fails the try and drops the place.
TEST(WebAgentResume, ABrokenFileIsAskedForFromWhereItBroke)
{
    const std::string body = Body(3000);
    const auto first = [&](std::map<DWORD, std::string> Headers, std::optional<DWORD> Length = 3000) {
        TFakeResponse response = FakeFile(body);
        response.Length = Length;
        response.FailReadAt = 1000;
        response.Headers = std::move(Headers);
        return response;
    };
    const auto rest = [&](const std::string& Range) {
        TFakeResponse response = FakeFile(body.substr(1000));
        response.Status = 206;
        response.Headers[HTTP_QUERY_CONTENT_RANGE] = Range;
        return response;
    };
    struct Case {
        const char* name;
        TFakeResponse first;
        TFakeResponse second;
        const char* rangeSent; // the extra headers of the second request; nullptr: none
        bool secondSucceeds;
        int restarts;           // of the sink, both tries together
        std::int32_t resumedAt; // where the second try's reports start (Done - Chunk of its first)
    };
    const Case cases[] = {
        {"206 continues after the ETag", first({{HTTP_QUERY_ETAG, "\"v1\""}}), rest("bytes 1000-2999/3000"),
         "Range: bytes=1000-\r\nIf-Range: \"v1\"", true, 1, 1000},
        {"a weak ETag gives way to Last-Modified",
         first({{HTTP_QUERY_ETAG, "W/\"v1\""}, {HTTP_QUERY_LAST_MODIFIED, "Tue, 15 Dec 2026 10:00:00 GMT"}}),
         rest("bytes 1000-2999/3000"), "Range: bytes=1000-\r\nIf-Range: Tue, 15 Dec 2026 10:00:00 GMT", true, 1, 1000},
        {"no validator: Range alone", first({}), rest("bytes 1000-2999/3000"), "Range: bytes=1000-", true, 1, 1000},
        {"200 starts the file again", first({{HTTP_QUERY_ETAG, "\"v1\""}}), FakeFile(body),
         "Range: bytes=1000-\r\nIf-Range: \"v1\"", true, 2, 0},
        {"206 of another total fails the try", first({{HTTP_QUERY_ETAG, "\"v1\""}}), rest("bytes 1000-3999/4000"),
         "Range: bytes=1000-\r\nIf-Range: \"v1\"", false, 1, -1},
        {"206 from elsewhere fails the try", first({{HTTP_QUERY_ETAG, "\"v1\""}}), rest("bytes 0-2999/3000"),
         "Range: bytes=1000-\r\nIf-Range: \"v1\"", false, 1, -1},
        {"without a length nothing is resumed", first({{HTTP_QUERY_ETAG, "\"v1\""}}, std::nullopt), FakeFile(body),
         nullptr, true, 2, 0},
        {"a validator that could break the header is not sent", first({{HTTP_QUERY_ETAG, "\"v1\"\r\nX: y"}}),
         FakeFile(body), nullptr, true, 2, 0},
    };
    const std::string file = TempPath("resume.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeInternet fake;
        TWebAgent agent;
        TKeptBody kept;
        agent.BodySink = &kept;
        std::vector<TReport> reports;
        agent.OnProgress = [&](std::int32_t Chunk, std::int32_t Done, std::int32_t Total) {
            reports.emplace_back(Chunk, Done, Total);
        };
        fake.Queued["/f"] = {c.first, c.second};

        EXPECT_FALSE(agent.Request("srv/f", "", file));
        EXPECT_EQ(agent.Failure, TFailure::BrokeOff);
        EXPECT_EQ(agent.Partial.FileName, c.rangeSent ? file : "");
        EXPECT_EQ(FileContent(file), body.substr(0, 1000));
        reports.clear();

        EXPECT_EQ(agent.Request("srv/f", "", file), c.secondSucceeds);
        const std::vector<std::string> sends = fake.CallsOf("HttpSendRequestA");
        ASSERT_EQ(sends.size(), 2u);
        const std::string headers = c.rangeSent ? "\"" + std::string(c.rangeSent) + "\"" : "null";
        const std::size_t length = c.rangeSent ? std::string(c.rangeSent).size() : 0;
        EXPECT_EQ(sends[1], "HttpSendRequestA(request2, " + headers + ", " + std::to_string(length) + ", null, 0)");
        EXPECT_EQ(kept.Restarts, c.restarts);
        if (c.secondSucceeds) {
            EXPECT_EQ(FileContent(file), body);
            EXPECT_EQ(kept.Bytes, body) << "the sink holds the whole body once";
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(std::get<1>(reports.front()) - std::get<0>(reports.front()), c.resumedAt);
            EXPECT_EQ(reports.back(), TReport(std::get<0>(reports.back()), 3000, 3000));
            EXPECT_EQ(agent.Failure, TFailure::None);
            EXPECT_EQ(agent.Partial.FileName, "");
        } else {
            EXPECT_EQ(agent.Failure, TFailure::BrokeOff);
            EXPECT_EQ(agent.Partial.FileName, "") << "the next try starts from the first byte";
            EXPECT_TRUE(reports.empty());
        }
    }
    DeleteFileA(file.c_str());
}

// What ended a try, for the retry policy.
TEST(WebAgentFailure, EachTryEndsWithItsKind)
{
    struct Case {
        const char* name;
        TFakeResponse response;
        const char* failNext; // a function that fails, or nullptr
        TFailure failure;
        std::int32_t retryAfter;
    };
    TFakeResponse busy;
    busy.Status = 503;
    busy.Headers[HTTP_QUERY_RETRY_AFTER] = "7";
    TFakeResponse busyDated = busy;
    busyDated.Headers[HTTP_QUERY_RETRY_AFTER] = "Tue, 15 Dec 2026 10:00:00 GMT";
    TFakeResponse cut = FakeFile(Body(3000));
    cut.Body.resize(2000);
    TFakeResponse reset = FakeFile(Body(3000));
    reset.FailReadAt = 10;
    const Case cases[] = {
        {"success", FakeFile("abc"), nullptr, TFailure::None, -1},
        {"503 with Retry-After", busy, nullptr, TFailure::Status, 7},
        {"503 with a dated Retry-After", busyDated, nullptr, TFailure::Status, -1},
        {"the send fails", FakeFile("abc"), "HttpSendRequestA", TFailure::NoAnswer, -1},
        {"the body ends early", cut, nullptr, TFailure::BrokeOff, -1},
        {"a read fails", reset, nullptr, TFailure::BrokeOff, -1},
        {"asking what arrived fails", FakeFile("abc"), "InternetQueryDataAvailable", TFailure::BrokeOff, -1},
        {"the file cannot be made", FakeFile("abc"), "CreateFileA", TFailure::Local, -1},
        {"no session", FakeFile("abc"), "InternetOpenA", TFailure::Local, -1},
    };
    const std::string file = TempPath("kinds.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeInternet fake;
        TWebAgent agent;
        fake.Server["/k"] = c.response;
        if (c.failNext) fake.FailNext(c.failNext);
        EXPECT_EQ(agent.Request("srv/k", "", file), c.failure == TFailure::None);
        EXPECT_EQ(agent.Failure, c.failure);
        EXPECT_EQ(agent.RetryAfter, c.retryAfter);
    }
    DeleteFileA(file.c_str());
}

} // namespace

// Without the system's WinInet the table stays unbound: every request fails
// instead of calling through a null pointer.
TEST(WebAgentUnbound, RequestFailsWithoutCallingAnything)
{
    ASSERT_EQ(InternetApi.InternetOpenA, nullptr);
    TWebAgent agent;
    EXPECT_FALSE(agent.Request("srv/velto/setup/setup.ini", "", ""));
    EXPECT_EQ(agent.hSession, nullptr);
    EXPECT_EQ(agent.hConnect, nullptr);
}
