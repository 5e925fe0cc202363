#pragma once

#include "web/BodySink.h"
#include "web/InternetApi.h"
#include "web/ParseURI.h"
#include "web/RetryPolicy.h"

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Progress hooks, called after every write to a destination file with the
// bytes that write wrote, the bytes written so far in this transfer and the
// announced length (0 when the server announced none).
typedef void (*TProgressProc)(std::int32_t Chunk, std::int32_t Done, std::int32_t Total);
typedef std::function<void(std::int32_t Chunk, std::int32_t Done, std::int32_t Total)> TProgressEvent;

// What a file request left in its file when its body broke off: the bytes
// written (Bytes, from the body's first), the body's whole length as its first
// answer announced it, and that answer's ETag (a strong one), else its
// Last-Modified, else empty.
struct TPartialFile {
    std::string FileName;               // the file by its name; empty: none
    HANDLE File = INVALID_HANDLE_VALUE; // the open file instead; neither: nothing to resume
    std::uint64_t Bytes = 0;
    std::uint64_t Total = 0;
    std::string Validator;
};

// The HTTP client: one blocking transaction per Request through WinInet (the
// InternetApi table), the body into Response or into a file (through
// FileHooks). The session and the connection stay open while consecutive URLs
// name the same host, and WinInet keeps the connection under it alive
// between requests where the server allows. Every wait of a request is
// bounded (TransferSettings.h): a connection, a send and each receive by
// WinInet's time-outs, the connection and the header together by the thread
// that waits for the request (Expire), a body that trickles or crawls by the
// agent.
class TWebAgent {
public:
    // Opens nothing; the first Request opens the session.
    TWebAgent();
    TWebAgent(const TWebAgent&) = delete;
    TWebAgent& operator=(const TWebAgent&) = delete;

    // Carries out one GET (PostData empty) or POST of URL. With FileName empty
    // the body goes into Response, up to its first 0 byte (the bytes after it
    // are read and dropped), else into that file, created or replaced, with a
    // progress report after every write. Gives true when the status was 2xx
    // and the whole body arrived (and, with a file, was written whole); false
    // when the URL has no host, a step fails, the status is refused, a read or
    // a write fails, the BodySink refuses the body, the file cannot be
    // created, the body ends before its announced length, the body stalls
    // (fewer than StallBytes in StallMs, or below the rate floor), Expire
    // ended the try, or a body into memory is announced
    // or read beyond
    // MaxResponseBytes (web/ResponseLimit.h): announced, it is not read and
    // Response stays as it was; read, Response is left empty. Failure then
    // says what kind of failure it was.
    //
    // When Partial names FileName, the request asks for the rest of the body
    // (Range from Partial.Bytes, If-Range with Partial.Validator): a 206 whose
    // Content-Range continues Partial goes on writing the file after its
    // Bytes, and the reports' Done counts from there; a 200 writes the file
    // again from its first byte; any other 2xx answer fails the try
    // (BrokeOff) and clears Partial. After a file request whose body broke
    // off or stalled after some bytes, with a length announced, Partial holds
    // what is in the file; after any other outcome of a body it is cleared;
    // a failure before the body leaves it as it was. An error that a progress
    // hook raises passes to the caller, after the request handle and the file
    // are closed.
    bool Request(const std::string& URL, const std::string& PostData, const std::string& FileName);
    // Carries out one GET or POST of URL as Request does with a file, but
    // writes the body into File, a file that the caller opened for writing
    // and keeps, with no call that opens or closes a file: from its first
    // byte, the file emptied first, or, when Partial names File, the rest of
    // the body after the bytes that it holds. Gives what Request gives
    // (false, besides, when File is INVALID_HANDLE_VALUE); bytes written
    // before a failure stay in File.
    bool Request(const std::string& URL, const std::string& PostData, HANDLE File);
    // Closes hConnect and then hSession, those that are open, and clears them.
    void CloseConnection();
    // From the thread that waits for a Request running on another: ends the
    // try when it waits in a WinInet call and either Cancel is true or it has
    // not had the answer's header HeaderDeadlineMs after it began. The call
    // is left to return by itself (WinInet may not end it sooner); the try
    // then fails at once, without another call, with TimedOut set (as
    // unanswered when it had no header). Gives whether it ended the try; the
    // caller then need not wait for the Request to return, which ends before
    // it touches a body when the try had no header. Never fails.
    bool Expire(bool Cancel) noexcept;

    TURI URI; // splits every URL; remembers the previous host and URL
    // The handles, each closed where the agent lets it go. They are declared
    // in the order they are opened, so that the agent's end closes the
    // request, then the connection, then the session.
    TInternetHandle hSession;      // the internet session, null when none is open
    TInternetHandle hConnect;      // the connection to URI's host, null when none is open
    TInternetHandle hRequest;      // the request in progress; null outside Request
    const std::string AcceptType;  // the one media range of every request's accept list
    const std::string UserAgent;   // the session's User-Agent text
    const std::string HttpVersion; // the version of every request line
    const std::string PostHeaders; // the extra header of every POST, without a line end
    std::string Response;          // the body of the last request made into memory
    // What the last Request saw, for the run's log: the answer's status (0
    // when none came), the body's bytes received, and the system's error code
    // of the system call that failed it (0 when none did).
    DWORD Status = 0;
    std::uint64_t Received = 0;
    DWORD SystemError = 0;
    // What ended the last Request (None when it succeeded), and the
    // Retry-After of a refused answer in seconds (-1 when it gave none).
    TFailure Failure = TFailure::None;
    std::int32_t RetryAfter = -1;
    bool TimedOut = false;                  // Expire ended the last Request
    TPartialFile Partial;                   // what the next Request into Partial's file continues
    std::uint64_t FileBytes = 0;            // the bytes in the file after the last Request into one
    TProgressProc OnProgressProc = nullptr; // called first with each report, when set
    TProgressEvent OnProgress;              // called second with each report, when set
    TBodySink* BodySink = nullptr;          // takes every body byte read (after a NUL too), when set; restarted
                                            // at every body that starts at its first byte

private:
    // The transaction of both Requests: into File when it is not
    // INVALID_HANDLE_VALUE, else as Request with FileName.
    bool Transfer(const std::string& URL, const std::string& PostData, const std::string& FileName, HANDLE File);
    // Opens a new session and a connection to URI's host; false when either
    // fails or the InternetApi table is not bound, leaving no connection (and
    // no session when the session failed).
    bool Connect();
    // Reads the numeric header Level of hRequest into Value, asking a second
    // time when the first call refuses its buffer length; false, with Value
    // 0, when it cannot be read.
    bool QueryNumber(DWORD Level, DWORD& Value);
    // Reads the text header Level of hRequest (at most 255 bytes); empty when
    // it cannot be read.
    std::string QueryText(DWORD Level);
    // Reads the body into File when that is not INVALID_HANDLE_VALUE, else
    // into FileName when that is not empty, else into Response, in reads of
    // at most ChunkSize, each of the bytes that have arrived; a file is
    // written after its first From bytes (From 0: emptied first), and Total
    // goes into the reports. False, with Failure set, when a read, the file
    // or a write fails, BodySink refuses the body, fewer bytes than Announced
    // arrive, the body stalls or a body into memory passes MaxResponseBytes.
    bool ReadBody(const std::string& FileName, HANDLE File, DWORD ChunkSize, bool HasLength, DWORD Announced,
                  std::uint64_t From, std::uint64_t Total);
    // Keeps the last error of the system call that just failed in
    // SystemError and Kind in Failure; gives false.
    bool Failed(TFailure Kind);
    // Sets Partial after a file's body that ended early with From + Written
    // bytes in the file; clears it when nothing can be resumed.
    void KeepPartial(const std::string& FileName, HANDLE File, std::uint64_t Bytes, bool HasLength, std::uint64_t Total,
                     bool Continued);
    // Sends one report to OnProgressProc and then OnProgress, each when set.
    void Progress(std::int32_t Chunk, std::int32_t Done, std::int32_t Total);
    // Makes Call, a WinInet call on hRequest that may block, open to Expire
    // while it runs, and gives its result; false, with TimedOut set, when
    // Expire ended it.
    template <typename TCall> bool Watched(TCall Call);

    // Set while a call of Watched runs: whichever of Watched and Expire
    // clears it decides whether the try was ended.
    std::atomic<bool> FInCall{false};
    std::atomic<DWORD> FTryStart{0};      // GetTickCount at the start of the try
    std::atomic<bool> FHeaderDone{false}; // the try's answer has its header
};
