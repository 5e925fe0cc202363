#include "installer/BodyHandOff.h"

#include <algorithm>
#include <cstring>

TBodyHandOff::TBodyHandOff(TBodySink& Target)
    : FTarget(Target),
      FRing(RingBytes),
      FReady(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      FRoom(CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
}

bool TBodyHandOff::Take(const void* Data, DWORD Count) noexcept
{
    if (!FReady || !FRoom) {
        (void)FTarget.Take(Data, Count);
        return true;
    }
    const char* data = static_cast<const char*>(Data);
    while (Count > 0) {
        const std::uint32_t taken = FTaken.load(std::memory_order_relaxed);
        std::uint32_t room = RingBytes - (taken - FPassed.load(std::memory_order_acquire));
        if (room == 0) {
            // The flag is set before room is looked at once more, and Drain
            // looks at the flag after it made room: one of the two sees the
            // other, so no wait outlasts the room made.
            FWaiting.store(true);
            room = RingBytes - (taken - FPassed.load());
            if (room == 0) {
                SetEvent(FReady.Get());
                WaitForSingleObject(FRoom.Get(), INFINITE);
            }
            FWaiting.store(false);
            continue;
        }
        const std::uint32_t at = taken % RingBytes;
        const std::uint32_t piece = std::min({static_cast<std::uint32_t>(Count), room, RingBytes - at});
        std::memcpy(&FRing[at], data, piece);
        FTaken.store(taken + piece, std::memory_order_release);
        data += piece;
        Count -= piece;
        // The window's thread is woken once for every ReadyBytes, not for
        // every read: each signal is a call into the system.
        if (taken + piece - FSignalled >= ReadyBytes) {
            FSignalled = taken + piece;
            SetEvent(FReady.Get());
        }
    }
    return true;
}

void TBodyHandOff::Restart() noexcept
{
    // Drain stores FPassed only after Target has taken the bytes, so once it
    // equals FTaken, Target is idle until the next Take: this thread may
    // restart it.
    while (FReady && FRoom && FPassed.load() != FTaken.load(std::memory_order_relaxed)) {
        FWaiting.store(true);
        if (FPassed.load() != FTaken.load(std::memory_order_relaxed)) {
            SetEvent(FReady.Get());
            WaitForSingleObject(FRoom.Get(), INFINITE);
        }
        FWaiting.store(false);
    }
    FTarget.Restart();
}

void TBodyHandOff::Drain() noexcept
{
    for (;;) {
        const std::uint32_t passed = FPassed.load(std::memory_order_relaxed);
        const std::uint32_t taken = FTaken.load(std::memory_order_acquire);
        if (passed == taken) return;
        const std::uint32_t at = passed % RingBytes;
        const std::uint32_t piece = std::min(taken - passed, RingBytes - at);
        (void)FTarget.Take(&FRing[at], piece);
        FPassed.store(passed + piece);
        if (FWaiting.exchange(false)) SetEvent(FRoom.Get());
    }
}
