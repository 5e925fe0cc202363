#include "web/RetryPolicy.h"

namespace {

// The statuses of a server or a gateway that is busy or briefly broken, which
// the same request may well pass a moment later: time-out, too many requests,
// internal error, bad gateway, unavailable, gateway time-out. Every other
// status (a missing file, a refusal, a redirect, a proxy that wants
// credentials) would come again.
bool IsTransientStatus(std::uint32_t Status) noexcept
{
    return Status == 408 || Status == 429 || Status == 500 || Status == 502 || Status == 503 || Status == 504;
}

// WinInet's codes (wininet.h) for a server certificate that the system
// refuses, or a secure channel it would not set up: asking again gets the
// same certificate.
bool IsCertificateError(std::uint32_t Error) noexcept
{
    switch (Error) {
    case 12037: // ERROR_INTERNET_SEC_CERT_DATE_INVALID
    case 12038: // ERROR_INTERNET_SEC_CERT_CN_INVALID
    case 12044: // ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED
    case 12045: // ERROR_INTERNET_INVALID_CA
    case 12055: // ERROR_INTERNET_SEC_CERT_ERRORS
    case 12056: // ERROR_INTERNET_SEC_CERT_NO_REV
    case 12057: // ERROR_INTERNET_SEC_CERT_REV_FAILED
    case 12157: // ERROR_INTERNET_SECURITY_CHANNEL_ERROR
    case 12169: // ERROR_INTERNET_SEC_INVALID_CERT
    case 12170: // ERROR_INTERNET_SEC_CERT_REVOKED
    case 12175: // ERROR_INTERNET_SECURE_FAILURE
        return true;
    default:
        return false;
    }
}

} // namespace

TRetryDecision DecideRetry(TFailure Failure, std::uint32_t Status, std::uint32_t SystemError, std::int32_t RetryAfter,
                           int Try) noexcept
{
    bool transient = false;
    switch (Failure) {
    case TFailure::NoAnswer:
        transient = !IsCertificateError(SystemError);
        break;
    case TFailure::Status:
        transient = IsTransientStatus(Status);
        break;
    case TFailure::BrokeOff:
    case TFailure::Stall:
        transient = true;
        break;
    case TFailure::None:
    case TFailure::Local:
        break;
    }
    TRetryDecision decision;
    if (!transient || Try < 1 || Try >= MaxTries) return decision;
    decision.Again = true;
    // 1 s, 2 s and 4 s after the first, second and third try, unless the
    // server said how long to stay away.
    decision.WaitSeconds = 1u << (Try - 1);
    if (Failure == TFailure::Status && RetryAfter >= 0) {
        const std::uint32_t asked = static_cast<std::uint32_t>(RetryAfter);
        decision.WaitSeconds = asked < MaxRetryAfterSeconds ? asked : MaxRetryAfterSeconds;
    }
    return decision;
}
