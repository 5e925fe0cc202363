#pragma once

#include <atomic>
#include <cstdint>

// The bytes that a download writes on the worker's thread, handed to the
// window's thread in batches: the worker adds each chunk as it is written,
// the window's thread takes what has come since it last took. Nothing is
// locked and nothing waits.
class TProgressHandOff {
public:
    // Adds Chunk, the bytes of one write, from the worker's thread; never
    // fails. The sum wraps as the reports' 32-bit values do.
    void Add(std::int32_t Chunk) noexcept
    {
        FPending.fetch_add(static_cast<std::uint32_t>(Chunk), std::memory_order_relaxed);
    }
    // The bytes added since the last Take (0 when none), from the window's
    // thread; never fails.
    std::int32_t Take() noexcept { return static_cast<std::int32_t>(FPending.exchange(0, std::memory_order_relaxed)); }

private:
    std::atomic<std::uint32_t> FPending{0};
};
