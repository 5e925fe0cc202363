#pragma once

#include <windows.h>

// What a web agent hands every byte of a body to as it reads it (TWebAgent's
// BodySink), before the byte is written or kept. A body that continues an
// earlier one (a resumed file) follows its bytes without a Restart.
class TBodySink {
public:
    // Takes the Count bytes at Data; false refuses the body, and the agent
    // then fails the request without writing or keeping these bytes. Never
    // fails.
    [[nodiscard]] virtual bool Take(const void* Data, DWORD Count) noexcept = 0;
    // Drops every byte taken so far, for a body that starts again from its
    // first byte; never fails.
    virtual void Restart() noexcept = 0;

protected:
    ~TBodySink() = default;
};
