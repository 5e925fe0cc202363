#pragma once

#include <cstdint>

// What ended one try of a request, as the retry policy sorts it.
enum class TFailure {
    None,     // the try succeeded
    Local,    // on this side: no session, the destination file, a body beyond its bound, a URL without a host
    NoAnswer, // the request or its answer did not go through: no connection, a reset, a refused certificate
    Status,   // the server answered a status outside 200-299
    BrokeOff, // the body ended before its announced length, a read failed, or a resumed answer did not fit
    Stall,    // no byte for the receive time-out, or less than StallBytes in StallMs of a body
};

// The bound of every resource's requests: the first try and three more.
constexpr int MaxTries = 4;
// The longest wait that a server's Retry-After may ask for, in seconds.
constexpr std::uint32_t MaxRetryAfterSeconds = 60;

// Whether a resource is asked for once more, and after how many seconds.
struct TRetryDecision {
    bool Again = false;
    std::uint32_t WaitSeconds = 0;
};

// The decision after try Try (1 for the first) of a resource failed with
// Failure: the status of the answer (0 when none came), the system's error
// code of the call that failed (0 when none did) and the answer's
// Retry-After in seconds (-1 when it gave none or no number). Never fails.
TRetryDecision DecideRetry(TFailure Failure, std::uint32_t Status, std::uint32_t SystemError, std::int32_t RetryAfter,
                           int Try) noexcept;
