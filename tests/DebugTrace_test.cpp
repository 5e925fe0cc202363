// The tracing configuration: each call writes one formatted line to the
// debugger output (stderr off Windows), and never reads past the values given.

#include "diag/Debug.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
std::string DebuggerOutput;

// Takes the text of OutputDebugStringA as a debugger would and lets the
// program go on. Runs in the system's frames: a failure is kept for Trace.
std::exception_ptr TakeFailure;
LONG CALLBACK TakeDebugString(EXCEPTION_POINTERS* Info) noexcept
{
    const EXCEPTION_RECORD* record = Info->ExceptionRecord;
    if (record->ExceptionCode != DBG_PRINTEXCEPTION_C || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    try {
        DebuggerOutput += reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    } catch (...) {
        TakeFailure = std::current_exception();
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

std::string Trace(const char* Format, std::initializer_list<std::int32_t> Args, std::int32_t Channel)
{
    DebuggerOutput.clear();
    PVOID handler = AddVectoredExceptionHandler(1, &TakeDebugString);
    DebugPrint(Format, Args, Channel);
    RemoveVectoredExceptionHandler(handler);
    if (TakeFailure) std::rethrow_exception(std::exchange(TakeFailure, nullptr));
    return DebuggerOutput;
}
#else
std::string Trace(const char* Format, std::initializer_list<std::int32_t> Args, std::int32_t Channel)
{
    testing::internal::CaptureStderr();
    DebugPrint(Format, Args, Channel);
    return testing::internal::GetCapturedStderr();
}
#endif

TEST(DebugTrace, WritesOneFormattedLine)
{
    struct Case {
        const char* format;
        std::initializer_list<std::int32_t> args;
        std::int32_t channel;
        const char* line;
    };
    const Case cases[] = {
        {"HTTP_QUERY_STATUS_CODE : [%3d]", {404}, 0, "HTTP_QUERY_STATUS_CODE : [404]\n"},
        {"HTTP_QUERY_STATUS_CODE : [%3d]", {7}, 0, "HTTP_QUERY_STATUS_CODE : [  7]\n"},
        {"HTTP_QUERY_STATUS_CODE : [%3d]", {0}, 0, "HTTP_QUERY_STATUS_CODE : [  0]\n"},
        {"%-4d|%04x|%X|%u", {5, 255, 171, 9}, 0, "5   |00ff|AB|9\n"},
        {"100%% of %d", {3}, 0, "100% of 3\n"},
        {"%d and %d", {1}, 0, "1 and %d\n"},
        {"%s %n %p", {1, 2, 3}, 0, "%s %n %p\n"},
        {"ends in %", {1}, 0, "ends in %\n"},
        {"any line", {}, 1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Trace(c.format, c.args, c.channel), c.line) << c.format;
}

} // namespace
