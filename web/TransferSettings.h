#pragma once

#include <windows.h>
#include <wininet.h>

// How the web agent asks for a response and reads its body. The download
// benchmark's bare loop (bench/BareLoop.cpp) uses the same, so that it
// measures the same transfer without the agent around it.

// Every response comes from the server (INTERNET_FLAG_RELOAD) and stays out
// of the cache (INTERNET_FLAG_NO_CACHE_WRITE).
constexpr DWORD RequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
static_assert(RequestFlags == 0x84000000, "request flags");

// A secure request goes over TLS with WinInet's certificate checks and
// follows no redirect: WinInet would follow one to a plain http:// URL and
// send the request there in the clear. The redirect's status is then refused
// like every status outside 200-299.
constexpr DWORD SecureFlags = INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_AUTO_REDIRECT;

constexpr DWORD SmallChunk = 1024;
constexpr DWORD LargeChunk = 4096;
constexpr DWORD LargeBodyFrom = 65535; // announced lengths from here on are read in large chunks

// The size of the reads of a body announced as Announced bytes (0 when no
// length was announced); never fails.
constexpr DWORD ChunkSizeFor(DWORD Announced)
{
    return Announced >= LargeBodyFrom ? LargeChunk : SmallChunk;
}
