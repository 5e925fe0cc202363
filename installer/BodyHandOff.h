#pragma once

#include "vcl/SystemHandles.h"
#include "web/BodySink.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

// Hands the body bytes that a web agent reads on the worker's thread to
// another sink on the window's thread, through a ring of RingBytes, so that
// the other sink's work on one part of a body (a hash) overlaps the read of
// the next. The worker's Take copies the bytes in and waits only while the
// ring is full; the window's thread passes them on in Drain, in order, when
// Ready is signalled or whenever it likes.
class TBodyHandOff final : public TBodySink {
public:
    // A ring for Target, which takes the bytes on the thread that calls
    // Drain and must take every body (what it answers is not passed back). Raises std::bad_alloc when the ring cannot be had; without its
    // events it passes every byte to Target at once, on the worker's thread.
    explicit TBodyHandOff(TBodySink& Target);
    TBodyHandOff(const TBodyHandOff&) = delete;
    TBodyHandOff& operator=(const TBodyHandOff&) = delete;

    // Copies the Count bytes at Data into the ring, on the worker's thread,
    // waiting while it is full, and takes the body on; never fails.
    bool Take(const void* Data, DWORD Count) noexcept override;
    // Signalled when the ring holds ReadyBytes that Drain has not passed on,
    // or is full; null without the events.
    HANDLE Ready() const noexcept { return FReady.Get(); }
    // Waits, on the worker's thread, until Drain has passed on every byte
    // taken, then restarts Target there: the bytes of a body that starts
    // again never mix with those before. Never fails.
    void Restart() noexcept override;
    // Passes every byte that the ring holds to Target, in the order taken;
    // never fails. Once the worker's job has ended, nothing stays behind.
    void Drain() noexcept;

    static constexpr std::uint32_t RingBytes = 1 << 20;
    static constexpr std::uint32_t ReadyBytes = RingBytes / 4;

private:
    TBodySink& FTarget;
    std::vector<char> FRing;
    TKernelHandle FReady;
    TKernelHandle FRoom; // signalled when Drain made room for a waiting Take
    // The bytes taken into the ring and passed on, since its start; they wrap
    // at 2^32, a multiple of RingBytes.
    std::atomic<std::uint32_t> FTaken{0};
    std::atomic<std::uint32_t> FPassed{0};
    std::atomic<bool> FWaiting{false}; // Take waits for room
    std::uint32_t FSignalled = 0;      // FTaken when Ready was last signalled (the worker's own)
};
