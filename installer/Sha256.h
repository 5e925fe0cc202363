#pragma once

#include "installer/CryptHandle.h"
#include "installer/Seal.h"

#include <cstdint>

// A SHA-256 over bytes given piece by piece, through CryptoAPI, and the count
// of those bytes.
class TSha256 {
public:
    // Starts a hash in Context, a PROV_RSA_AES context that must outlive it.
    // A start that fails makes Finish fail.
    explicit TSha256(HCRYPTPROV Context) noexcept;
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    // Adds Count bytes at Data; a failure makes Finish fail. Never raises.
    void Add(const void* Data, DWORD Count) noexcept;
    // The bytes added so far.
    std::uint64_t Length() const noexcept { return FLength; }
    // The digest of the bytes added. False when a step failed. The hash takes
    // no more bytes after it.
    bool Finish(TSha256Digest& Digest) noexcept;

private:
    TCryptHash Hash;
    bool Failed;
    std::uint64_t FLength = 0;
};
