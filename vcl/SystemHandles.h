#pragma once

#include "vcl/UniqueHandle.h"

#include <windows.h>

#include <wincrypt.h>

// The handles of the system that the program holds and that a single system
// call closes, each an alias of TUniqueHandle. Windows only. The handles
// closed through a table or a hook (internet handles, the web agent's files)
// and the window (whose close needs a check first) keep their aliases beside
// the table, the hook and the window.

// A file or a folder opened with CreateFileA; INVALID_HANDLE_VALUE holds
// nothing.
using TPlainFile = TUniqueHandle<HANDLE, &::CloseHandle, -1>;
// A search of FindFirstFileA; INVALID_HANDLE_VALUE holds nothing.
using TSearchHandle = TUniqueHandle<HANDLE, &::FindClose, -1>;
// A kernel object whose creating call gives null on failure (a mutex, an
// event, a thread).
using TKernelHandle = TUniqueHandle<HANDLE, &::CloseHandle>;
// An open registry key.
using TKeyHandle = TUniqueHandle<HKEY, &::RegCloseKey>;

// CryptoAPI's closing calls; what CryptoAPI reports is not looked at.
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

// A CryptoAPI context, key and hash; 0 holds nothing.
using TCryptContext = TUniqueHandle<HCRYPTPROV, &ReleaseCryptContext>;
using TCryptKey = TUniqueHandle<HCRYPTKEY, &DestroyCryptKey>;
using TCryptHash = TUniqueHandle<HCRYPTHASH, &DestroyCryptHash>;
