#pragma once

#include "distribution/Seal.h"
#include "vcl/FunctionRef.h"
#include "vcl/SystemHandles.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// An installed file that a sealed run may keep: open for reading at its
// start, and the seal line it must match. TKeptHashes fills in the rest.
struct TKeptFile {
    HANDLE File = INVALID_HANDLE_VALUE;
    const TSealFile* Line = nullptr;
    std::uint64_t Hashed = 0; // the bytes hashed
    bool Matches = false;     // whether it has exactly the length and SHA-256 of Line
};

// Hashes the installed files that a sealed run may keep, several at once:
// each on one of up to MaxThreads threads (no more than the processors),
// through CryptoAPI SHA-256 in reads of BlockBytes, so that the kept files
// take the time of the hash on that many processors rather than on one.
class TKeptHashes {
public:
    // For the Count files at Files, hashed in Context, a PROV_RSA_AES context;
    // both must outlive Run. Starts nothing.
    TKeptHashes(HCRYPTPROV Context, TKeptFile* Files, std::size_t Count) noexcept;
    TKeptHashes(const TKeptHashes&) = delete;
    TKeptHashes& operator=(const TKeptHashes&) = delete;

    // Reads and hashes every file to its end (never beyond one byte past its
    // line's length) and sets its Hashed and Matches, while the calling
    // thread waits in WaitAnswering and hands Progress the bytes hashed
    // since its last call, at least every TRequestWorker::ServeIntervalMs and
    // once at the end; Progress must not raise. Where no thread can be
    // started the calling thread hashes the files itself, answering nothing
    // meanwhile. Never fails: a file that cannot be read or hashed does not
    // match.
    void Run(TFunctionRef<void(std::int32_t Bytes)> Progress) noexcept;

    static constexpr DWORD MaxThreads = 4;
    static constexpr DWORD BlockBytes = 1 << 20;

private:
    static DWORD WINAPI ThreadMain(LPVOID Self) noexcept;
    // Takes the next file not yet taken and hashes it, until none is left.
    void HashFiles() noexcept;

    const HCRYPTPROV FContext;
    TKeptFile* const FFiles;
    const std::size_t FCount;
    std::atomic<std::size_t> FNext{0};     // the next file to take
    std::atomic<std::uint32_t> FHashed{0}; // the bytes hashed that Progress has not had
};
