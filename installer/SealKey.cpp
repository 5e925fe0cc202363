#include "installer/SealKey.h"

TSealKey::TSealKey(const unsigned char* Blob, DWORD Length) noexcept
{
    if (!CryptAcquireContextA(FContext.Receive(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
        FContext.Forget();
        return;
    }
    if (!CryptImportKey(FContext.Get(), Blob, Length, 0, 0, Key.Receive())) Key.Forget();
}

bool TSealKey::Verifies(const char* Data, std::size_t Length, const std::vector<unsigned char>& Signature) const
    noexcept
{
    if (!Ready() || Signature.empty() || Length > MAXDWORD) return false;
    TCryptHash hash;
    if (!CryptCreateHash(FContext.Get(), CALG_SHA_256, 0, 0, hash.Receive())) {
        hash.Forget();
        return false;
    }
    if (!CryptHashData(hash.Get(), reinterpret_cast<const BYTE*>(Data), static_cast<DWORD>(Length), 0)) return false;
    // CryptoAPI reads a signature as a little-endian number.
    const std::vector<BYTE> reversed(Signature.rbegin(), Signature.rend());
    return CryptVerifySignatureA(hash.Get(), reversed.data(), static_cast<DWORD>(reversed.size()), Key.Get(), nullptr,
                                 0);
}
