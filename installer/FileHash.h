#pragma once

#include "distribution/Seal.h"
#include "installer/Sha256.h"
#include "web/BodySink.h"

#include <windows.h>

#include <cstdint>

// The check of one file's body against its seal line, on the thread that
// reads the body: it counts and hashes every byte as the agent reads it and
// refuses the body as soon as it passes the line's length.
class TFileHash final : public TBodySink {
public:
    // Checks nothing yet: Matches fails until Start. Never fails.
    TFileHash() noexcept = default;
    TFileHash(const TFileHash&) = delete;
    TFileHash& operator=(const TFileHash&) = delete;

    // Starts the hash of a body in Context (a PROV_RSA_AES context that must
    // outlive it) that may be up to Bound bytes long. A start that fails
    // makes Matches fail. Never fails.
    void Start(HCRYPTPROV Context, std::uint64_t Bound) noexcept;
    // Counts the Count bytes at Data and hashes them; false when they take
    // the body past its bound. Never fails.
    bool Take(const void* Data, DWORD Count) noexcept override;
    // Drops the bytes so far, for a body that starts again from its first
    // byte; the bound stays. Never fails.
    void Restart() noexcept override;
    // Whether the bytes taken since Start (or the last Restart) have Line's
    // length and SHA-256; false when they do not or a step of the hash
    // failed. The hash takes no more bytes after it.
    [[nodiscard]] bool Matches(const TSealFile& Line) noexcept;

private:
    TSha256 Hash;
    std::uint64_t Bound = 0;
    std::uint64_t Length = 0;
};
