#pragma once

#include <openssl/types.h>

#include <string>

// A key held in a PKCS#11 token (a USB token through OpenSC, an HSM, a cloud
// key service's module), named by a pkcs11: URI and reached through OpenSSL's
// pkcs11 engine (libp11). The engine loads the module named by the
// environment variable VELTO_SEAL_PKCS11_MODULE, or, without it, p11-kit's
// proxy, which reaches every module registered with p11-kit. A private key is
// only used inside the token: signing sends the digest in and the signature
// out. The token's PIN comes from the environment variable VELTO_SEAL_PIN
// or, when that is not set, is asked for on the terminal; it is never
// printed or kept.
class TTokenKey {
public:
    // Whether Key names a key in a token (begins with "pkcs11:"). Never fails.
    static bool Names(const std::string& Key) noexcept;

    // Loads the private key (Private) or the public key at Uri. Raises
    // std::runtime_error with the reason when the engine or its module does
    // not load, the PIN is refused or the token holds no such key.
    TTokenKey(const std::string& Uri, bool Private);
    ~TTokenKey();
    TTokenKey(const TTokenKey&) = delete;
    TTokenKey& operator=(const TTokenKey&) = delete;

    // The key, usable while this object lives. Never fails.
    EVP_PKEY* Get() const noexcept { return Key; }

private:
    ENGINE* Engine = nullptr;
    EVP_PKEY* Key = nullptr;
};
