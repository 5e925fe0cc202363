#include "installer/KeptHashes.h"

#include "installer/RequestWorker.h"
#include "installer/Sha256.h"

#include <algorithm>
#include <memory>
#include <new>

TKeptHashes::TKeptHashes(HCRYPTPROV Context, TKeptFile* Files, std::size_t Count) noexcept
    : FContext(Context), FFiles(Files), FCount(Count)
{
}

DWORD WINAPI TKeptHashes::ThreadMain(LPVOID Self) noexcept
{
    static_cast<TKeptHashes*>(Self)->HashFiles();
    return 0;
}

// Each thread has a hash of its own; the context is shared, which CryptoAPI
// allows for the hashes made in it. A thread that cannot have its block
// takes no file: the others hash them.
void TKeptHashes::HashFiles() noexcept
{
    const std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[BlockBytes]);
    if (!block) return;
    TSha256 hash;
    for (std::size_t at; (at = FNext.fetch_add(1)) < FCount;) {
        TKeptFile& file = FFiles[at];
        hash.Restart(FContext);
        bool read = true;
        DWORD count = 0;
        while (hash.Length() <= file.Line->Length &&
               (read = ReadFile(file.File, block.get(), BlockBytes, &count, nullptr)) && count > 0) {
            (void)hash.Take(block.get(), count);
            FHashed.fetch_add(count, std::memory_order_relaxed);
        }
        file.Hashed = hash.Length();
        TSha256Digest digest;
        file.Matches = read && hash.Length() == file.Line->Length && hash.Finish(digest) && digest == file.Line->Hash;
    }
}

void TKeptHashes::Run(TFunctionRef<void(std::int32_t Bytes)> Progress) noexcept
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::size_t wanted = std::min<std::size_t>({MaxThreads, system.dwNumberOfProcessors, FCount});
    TKernelHandle threads[MaxThreads];
    HANDLE running[MaxThreads];
    DWORD count = 0;
    for (std::size_t i = 0; i < wanted; ++i) {
        threads[count].Reset(CreateThread(nullptr, 0, &TKeptHashes::ThreadMain, this, 0, nullptr));
        if (!threads[count]) continue;
        running[count] = threads[count].Get();
        ++count;
    }
    if (count == 0) HashFiles();
    // A thread's handle is signalled once it has ended, and stays so: each
    // goes from the wait once it has.
    while (count > 0) {
        const DWORD ended = WaitAnswering(TRequestWorker::ServeIntervalMs, running, count);
        if (ended < count) running[ended] = running[--count];
        if (const std::uint32_t bytes = FHashed.exchange(0, std::memory_order_relaxed))
            Progress(static_cast<std::int32_t>(bytes));
    }
    if (const std::uint32_t bytes = FHashed.exchange(0, std::memory_order_relaxed))
        Progress(static_cast<std::int32_t>(bytes));
}
