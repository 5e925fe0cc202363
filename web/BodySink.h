#pragma once

#include <windows.h>

// What a web agent hands every byte of a body to as it reads it (TWebAgent's
// BodySink), before the byte is written or kept.
class TBodySink {
public:
    // Takes the Count bytes at Data; never fails.
    virtual void Take(const void* Data, DWORD Count) noexcept = 0;

protected:
    ~TBodySink() = default;
};
