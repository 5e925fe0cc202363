#pragma once

#include <windows.h>

// What a web agent hands every byte of a body to as it reads it (TWebAgent's
// BodySink), before the byte is written or kept.
class TBodySink {
public:
    // Takes the Count bytes at Data; false refuses the body, and the agent
    // then fails the request without writing or keeping these bytes. Never
    // fails.
    [[nodiscard]] virtual bool Take(const void* Data, DWORD Count) noexcept = 0;

protected:
    ~TBodySink() = default;
};
