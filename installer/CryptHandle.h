#pragma once

#include <windows.h>

#include <wincrypt.h>

// Owns one CryptoAPI handle (a context, a key or a hash) and gives it back
// with Close when the owner ends. CryptoAPI's handles are integers, which
// TUniqueHandle (pointer handles) cannot hold; 0 holds nothing. Move and copy
// are deleted: each handle lives in the one object that received it.
template <typename THandle, void (*Close)(THandle) noexcept> class TCryptHandle {
public:
    // Holds nothing; never fails.
    TCryptHandle() noexcept = default;
    // Gives the held handle back, if any.
    ~TCryptHandle() { Reset(); }
    TCryptHandle(const TCryptHandle&) = delete;
    TCryptHandle& operator=(const TCryptHandle&) = delete;

    // The held handle; 0 when none is held.
    THandle Get() const noexcept { return FHandle; }
    explicit operator bool() const noexcept { return FHandle != 0; }
    // Gives the held handle back, if any, and gives the place for the call
    // that creates the next one. Never fails.
    THandle* Receive() noexcept
    {
        Reset();
        return &FHandle;
    }
    // Lets go of what the place holds without closing it, after a creating
    // call that failed; never fails.
    void Forget() noexcept { FHandle = 0; }
    // Gives the held handle back, if any; never fails.
    void Reset() noexcept
    {
        if (FHandle != 0) Close(FHandle);
        FHandle = 0;
    }

private:
    THandle FHandle = 0;
};

// The closing calls of the three kinds; what CryptoAPI reports is not looked at.
inline void ReleaseCryptContext(HCRYPTPROV Context) noexcept
{
    CryptReleaseContext(Context, 0);
}
inline void DestroyCryptKey(HCRYPTKEY Key) noexcept
{
    CryptDestroyKey(Key);
}
inline void DestroyCryptHash(HCRYPTHASH Hash) noexcept
{
    CryptDestroyHash(Hash);
}

using TCryptContext = TCryptHandle<HCRYPTPROV, &ReleaseCryptContext>;
using TCryptKey = TCryptHandle<HCRYPTKEY, &DestroyCryptKey>;
using TCryptHash = TCryptHandle<HCRYPTHASH, &DestroyCryptHash>;
