#pragma once

#include <windows.h>

// The time that an administrator gives a run as a whole (/timeout): none, or
// a number of seconds from the moment it is made.
class TRunDeadline {
public:
    // Starts the run's time now; Seconds 0: the run has no deadline. Never
    // fails.
    explicit TRunDeadline(DWORD Seconds) noexcept : FStart(GetTickCount()), FMs(Seconds * 1000) {}

    // Whether the run has a deadline and it has passed. Never fails.
    bool Passed() const noexcept { return FMs != 0 && GetTickCount() - FStart >= FMs; }
    // The milliseconds left before the deadline, at most Ms (all of Ms
    // without a deadline). Never fails.
    DWORD Left(DWORD Ms) const noexcept
    {
        if (FMs == 0) return Ms;
        const DWORD passed = GetTickCount() - FStart;
        const DWORD left = passed >= FMs ? 0 : FMs - passed;
        return left < Ms ? left : Ms;
    }
    // The seconds given, 0 for none. Never fails.
    DWORD Seconds() const noexcept { return FMs / 1000; }

private:
    DWORD FStart;
    DWORD FMs;
};
