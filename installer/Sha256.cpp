#include "installer/Sha256.h"

void TSha256::Restart(HCRYPTPROV Context) noexcept
{
    HashContext = Context;
    Restart();
}

void TSha256::Restart() noexcept
{
    FLength = 0;
    Failed = !CryptCreateHash(HashContext, CALG_SHA_256, 0, 0, Hash.Receive());
    // A failed call may leave any value in the place.
    if (Failed) (void)Hash.Release();
}

bool TSha256::Take(const void* Data, DWORD Count) noexcept
{
    FLength += Count;
    if (!Failed && !CryptHashData(Hash.Get(), static_cast<const BYTE*>(Data), Count, 0)) Failed = true;
    return true;
}

bool TSha256::Finish(TSha256Digest& Digest) noexcept
{
    DWORD length = static_cast<DWORD>(Digest.size());
    if (Failed || !CryptGetHashParam(Hash.Get(), HP_HASHVAL, Digest.data(), &length, 0) || length != Digest.size()) {
        Failed = true;
    }
    return !Failed;
}
