#include "installer/SealKey.h"

#include <algorithm>

TSealKey::TSealKey(const unsigned char* Blob, DWORD Length) noexcept
{
    if (!CryptAcquireContextA(FContext.Receive(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
        // A failed call may leave any value in the place.
        (void)FContext.Release();
        return;
    }
    if (!CryptImportKey(FContext.Get(), Blob, Length, 0, 0, Key.Receive())) (void)Key.Release();
}

bool TSealKey::Verifies(const char* Data, std::size_t Length, std::vector<unsigned char>& Signature) const noexcept
{
    if (!Ready() || Signature.empty() || Length > MAXDWORD) return false;
    TCryptHash hash;
    if (!CryptCreateHash(FContext.Get(), CALG_SHA_256, 0, 0, hash.Receive())) {
        (void)hash.Release();
        return false;
    }
    if (!CryptHashData(hash.Get(), reinterpret_cast<const BYTE*>(Data), static_cast<DWORD>(Length), 0)) return false;
    // CryptoAPI reads a signature as a little-endian number.
    std::reverse(Signature.begin(), Signature.end());
    return CryptVerifySignatureA(hash.Get(), Signature.data(), static_cast<DWORD>(Signature.size()), Key.Get(), nullptr,
                                 0);
}
