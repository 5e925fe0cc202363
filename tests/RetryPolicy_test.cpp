#include "web/RetryPolicy.h"

#include <gtest/gtest.h>

namespace {

struct TRetryCase {
    const char* name;
    TFailure failure;
    std::uint32_t status;
    std::uint32_t systemError;
    std::int32_t retryAfter;
    int tryNumber;
    bool again;
    std::uint32_t waitSeconds;
};

const TRetryCase RetryCases[] = {
    {"a reset before the answer, first try", TFailure::NoAnswer, 0, 12030, -1, 1, true, 1},
    {"no connection, second try", TFailure::NoAnswer, 0, 12029, -1, 2, true, 2},
    {"no answer in time, third try", TFailure::NoAnswer, 0, 12002, -1, 3, true, 4},
    {"the fourth try is the last", TFailure::NoAnswer, 0, 12002, -1, 4, false, 0},
    {"a certificate from an unknown CA", TFailure::NoAnswer, 0, 12045, -1, 1, false, 0},
    {"a certificate for another name", TFailure::NoAnswer, 0, 12038, -1, 1, false, 0},
    {"an expired certificate", TFailure::NoAnswer, 0, 12037, -1, 1, false, 0},
    {"no secure channel", TFailure::NoAnswer, 0, 12175, -1, 1, false, 0},
    {"a failed handshake", TFailure::NoAnswer, 0, 12157, -1, 1, false, 0},
    {"408", TFailure::Status, 408, 0, -1, 1, true, 1},
    {"429 with Retry-After 5", TFailure::Status, 429, 0, 5, 1, true, 5},
    {"500", TFailure::Status, 500, 0, -1, 2, true, 2},
    {"502", TFailure::Status, 502, 0, -1, 3, true, 4},
    {"503 with Retry-After 3", TFailure::Status, 503, 0, 3, 1, true, 3},
    {"503 with Retry-After 0", TFailure::Status, 503, 0, 0, 2, true, 0},
    {"503 with Retry-After 60", TFailure::Status, 503, 0, 60, 1, true, 60},
    {"503 with Retry-After beyond 60 s waits 60 s", TFailure::Status, 503, 0, 3600, 1, true, 60},
    {"503 on the last try", TFailure::Status, 503, 0, 3, 4, false, 0},
    {"504", TFailure::Status, 504, 0, -1, 1, true, 1},
    {"404", TFailure::Status, 404, 0, -1, 1, false, 0},
    {"403", TFailure::Status, 403, 0, -1, 1, false, 0},
    {"401", TFailure::Status, 401, 0, -1, 1, false, 0},
    {"407, the proxy asks for credentials", TFailure::Status, 407, 0, -1, 1, false, 0},
    {"302", TFailure::Status, 302, 0, -1, 1, false, 0},
    {"304", TFailure::Status, 304, 0, -1, 1, false, 0},
    {"501", TFailure::Status, 501, 0, -1, 1, false, 0},
    {"no status could be read", TFailure::Status, 0, 0, -1, 1, false, 0},
    {"a body cut short", TFailure::BrokeOff, 200, 12030, -1, 1, true, 1},
    {"Retry-After means nothing beside a 200 cut short", TFailure::BrokeOff, 200, 0, 30, 2, true, 2},
    {"a body cut short on the last try", TFailure::BrokeOff, 200, 0, -1, 4, false, 0},
    {"a stall", TFailure::Stall, 200, 0, -1, 1, true, 1},
    {"a stall, third try", TFailure::Stall, 0, 12002, -1, 3, true, 4},
    {"the destination file failed", TFailure::Local, 200, 112, -1, 1, false, 0},
    {"a body beyond its bound", TFailure::Local, 200, 0, -1, 1, false, 0},
    {"no failure", TFailure::None, 200, 0, -1, 1, false, 0},
    {"a try number below 1", TFailure::Stall, 0, 0, -1, 0, false, 0},
};

class RetryPolicyTable : public testing::TestWithParam<TRetryCase> {};

TEST_P(RetryPolicyTable, Decides)
{
    const TRetryCase& c = GetParam();
    const TRetryDecision decision = DecideRetry(c.failure, c.status, c.systemError, c.retryAfter, c.tryNumber);
    EXPECT_EQ(decision.Again, c.again);
    EXPECT_EQ(decision.WaitSeconds, c.waitSeconds);
}

std::string CaseName(const testing::TestParamInfo<TRetryCase>& Info)
{
    std::string name;
    for (const char* p = Info.param.name; *p != '\0'; ++p) {
        const char ch = *p;
        name += (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ? ch : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RetryPolicyTable, testing::ValuesIn(RetryCases), CaseName);

// A resource is asked for at most MaxTries times, after waits of 1, 2 and 4 s.
TEST(RetryPolicy, EveryTransientFailureEndsAfterFourTriesWithWaitsOfOneTwoAndFourSeconds)
{
    std::vector<std::uint32_t> waits;
    int tries = 1;
    for (;; ++tries) {
        const TRetryDecision decision = DecideRetry(TFailure::BrokeOff, 200, 0, -1, tries);
        if (!decision.Again) break;
        waits.push_back(decision.WaitSeconds);
    }
    EXPECT_EQ(tries, 4);
    EXPECT_EQ(waits, (std::vector<std::uint32_t>{1, 2, 4}));
}

} // namespace
