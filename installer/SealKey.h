#pragma once

#include "vcl/SystemHandles.h"

#include <cstddef>
#include <vector>

// A public key built into the program: Length bytes of a CryptoAPI
// PUBLICKEYBLOB at Blob, and at Name the 8 bytes by which a seal's key line
// names it (TSealKeyName). Length is 0 for a key that the build has not.
struct TSealKeyBlob {
    const unsigned char* Blob;
    DWORD Length;
    const unsigned char* Name;
};

// The publisher's RSA public key in a verify-only CryptoAPI context
// (PROV_RSA_AES, which has SHA-256), which the seal's hashes use too.
class TSealKey {
public:
    // Acquires the context and imports Blob, Length bytes of a CryptoAPI
    // PUBLICKEYBLOB. Ready() is false when either fails.
    TSealKey(const unsigned char* Blob, DWORD Length) noexcept;
    TSealKey(const TSealKey&) = delete;
    TSealKey& operator=(const TSealKey&) = delete;

    [[nodiscard]] bool Ready() const noexcept { return static_cast<bool>(Key); }
    // The context; 0 when it could not be acquired.
    HCRYPTPROV Context() const noexcept { return FContext.Get(); }
    // Whether Signature, big-endian as OpenSSL writes it, is the key's
    // RSASSA-PKCS1-v1_5 SHA-256 signature of the Length bytes at Data. False
    // when it is not, the key is not ready or a call fails. Signature is
    // left reversed, little-endian as CryptoAPI reads it.
    [[nodiscard]] bool Verifies(const char* Data, std::size_t Length,
                                std::vector<unsigned char>& Signature) const noexcept;

private:
    TCryptContext FContext;
    TCryptKey Key;
};
