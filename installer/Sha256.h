#pragma once

#include "distribution/Seal.h"
#include "vcl/SystemHandles.h"
#include "web/BodySink.h"

#include <windows.h>

#include <cstdint>

// A SHA-256 over bytes given piece by piece, through CryptoAPI, and the count
// of those bytes.
class TSha256 : public TBodySink {
public:
    // Holds no hash: Finish fails until Restart.
    TSha256() noexcept = default;
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    // Drops the hash held and starts a new one in Context, a PROV_RSA_AES
    // context that must outlive it. A start that fails makes Finish fail.
    void Restart(HCRYPTPROV Context) noexcept;
    // Drops the hash held and starts a new one in the context of the last
    // Restart(Context); one that fails, or no context, makes Finish fail.
    void Restart() noexcept override;
    // Adds Count bytes at Data and takes the body on; a failure makes Finish
    // fail. Never raises.
    bool Take(const void* Data, DWORD Count) noexcept override;
    // The bytes added so far.
    std::uint64_t Length() const noexcept { return FLength; }
    // The digest of the bytes added. False when a step failed. The hash takes
    // no more bytes after it.
    [[nodiscard]] bool Finish(TSha256Digest& Digest) noexcept;

private:
    TCryptHash Hash;
    HCRYPTPROV HashContext = 0;
    bool Failed = true;
    std::uint64_t FLength = 0;
};
