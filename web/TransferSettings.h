#pragma once

#include <windows.h>
#include <wininet.h>

// How the web agent asks for a response and reads its body. The download
// benchmark's bare loop (bench/BareLoop.cpp) makes its requests the same way,
// so that it measures the same transfer without the agent around it.

// What every request says of itself: the session's User-Agent text, the
// version of the request line and the one media range of the accept list.
constexpr char RequestUserAgent[] = "Mozilla/4.0 (compatible; MSIE 5.01; Windows NT 5.0)";
constexpr char RequestHttpVersion[] = "HTTP/1.0";
constexpr char RequestAcceptType[] = "*/*";

// Every response comes from the server (INTERNET_FLAG_RELOAD) and stays out
// of the cache (INTERNET_FLAG_NO_CACHE_WRITE), and every request asks for its
// connection to be kept alive (INTERNET_FLAG_KEEP_CONNECTION: WinInet sends
// "Connection: Keep-Alive" and, where the answer says so too, sends the next
// request over the same connection).
constexpr DWORD RequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
static_assert(RequestFlags == 0x84400000, "request flags");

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
constexpr DWORD ChunkSizeFor(DWORD Announced) noexcept
{
    return Announced >= LargeBodyFrom ? LargeChunk : SmallChunk;
}

// The bounds of a request's waits. WinInet gives up a connection that is not
// made in ConnectTimeoutMs and a send or a receive that moves no byte in
// SendTimeoutMs or ReceiveTimeoutMs; a body that delivers fewer than
// StallBytes in StallMs is given up by the agent. Each ends the try as a
// stall or a failed answer, which the retry policy tries again.
constexpr DWORD ConnectTimeoutMs = 30000;
constexpr DWORD SendTimeoutMs = 30000;
constexpr DWORD ReceiveTimeoutMs = 30000;
constexpr DWORD StallBytes = 1024;
constexpr DWORD StallMs = 30000;

// The bound of a try as a whole, which the agent keeps itself, whatever
// WinInet's time-outs do: the connection and the answer's header together
// within HeaderDeadlineMs of the try's start (a header sent a byte at a time,
// a connection that is never answered), and from RateFloorAfterMs into a body
// on, at least RateFloorBytes in every RateFloorMs (4 KiB/s). Either ends the
// try as unanswered or stalled, which the retry policy tries again.
constexpr DWORD HeaderDeadlineMs = 30000;
constexpr DWORD RateFloorAfterMs = 60000;
constexpr DWORD RateFloorMs = 60000;
constexpr DWORD RateFloorBytes = 4096 * (RateFloorMs / 1000);
