#pragma once

#include "web/FileHooks.h"
#include "web/InternetApi.h"

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One response of the fake server.
struct TFakeResponse {
    std::optional<DWORD> Status = 200; // none: the status query fails (ERROR_HTTP_HEADER_NOT_FOUND)
    std::optional<DWORD> Length;       // the announced length; none: the length query fails
    std::string Body;                  // the bytes that the reads deliver, whatever Length says
    std::vector<DWORD> ReadSizes;      // counts that successive reads deliver at most; later reads give what is asked
    std::optional<std::size_t> FailReadAt; // reads deliver the body up to this offset, the next read fails
    std::map<DWORD, std::string> Headers;  // text headers by info level (HTTP_QUERY_ETAG, ...); a number
                                           // query of one of them reads its digits
};

// A 200 response whose announced length is the size of Body.
TFakeResponse FakeFile(const std::string& Body);

// A scripted stand-in for WinInet and the file functions. While it lives, the
// global InternetApi table and FileHooks point at it (the previous ones come
// back when it ends); only one may live at a time.
//
// It records every call, in order, as one line in Calls, for example
//   InternetOpenA("Mozilla/4.0 ...", 0, null, null, 0x0)
//   InternetConnectA(session1, "srv", 80, "anonymous", "PxWald", 3, 0x0, 0)
//   HttpOpenRequestA(connect1, "GET", "/a", "HTTP/1.0", "", ["*/*"], 0x84400000, 0)
//   HttpSendRequestA(request1, null, 0, null, 0)
//   HttpQueryInfoA(request1, 0x20000013, 0, 0)      (level, length and index on entry)
//   GetLastError() = 122
//   InternetSetOptionA(request1, 2, 30000)           (option and value)
//   InternetQueryDataAvailable(request1) = 452      (bytes the next read may take, or "= fail")
//   InternetReadFile(request1, 1024) = 452          (bytes asked = bytes given, or "= fail")
//   CreateFileA("C:\\x\\a.bin", 0x40000000, 0, null, 2, 0x20, null)
//   WriteFile(file1, 452) = 452
//   CloseHandle(file1)
//   InternetCloseHandle(request1)
// Texts are quoted, null pointers read null; handles are named by kind and
// the order of opening (session1, connect1, request1, file1, ...); a handle
// that is not open reads "bad" and makes the call fail.
//
// It acts as a small server: HttpOpenRequestA takes the first response that
// Queued holds for the object name, else looks the name up in Server; an
// unknown object answers 404 with no body. Data is available up to the next
// read's scripted size (ReadSizes) or failure. Numeric header queries
// behave as WinInet's: a buffer length below 4 fails with
// ERROR_INSUFFICIENT_BUFFER and sets the length to 4.
//
// Destination files are written for real through the system's CreateFileA,
// WriteFile and CloseHandle, so the files land on disk.
class TFakeInternet {
public:
    TFakeInternet();
    ~TFakeInternet();
    TFakeInternet(const TFakeInternet&) = delete;
    TFakeInternet& operator=(const TFakeInternet&) = delete;

    // Makes the next call of Function (one of the table's names) fail:
    // a null handle, FALSE, or INVALID_HANDLE_VALUE for CreateFileA, with a
    // fitting error for GetLastError. Several calls queue several failures.
    void FailNext(const std::string& Function);
    // Makes the next WriteFile write only Written bytes and report that.
    void ShortWriteNext(DWORD Written);
    // The lines of Calls that begin with Function.
    std::vector<std::string> CallsOf(const std::string& Function) const;
    // Internet handles (sessions, connections, requests) open now.
    int OpenHandles() const;

    std::map<std::string, TFakeResponse> Server;             // responses by object name
    std::map<std::string, std::deque<TFakeResponse>> Queued; // responses served once each, before Server's
    std::vector<std::string> Calls;                          // every call, in order

private:
    friend struct TFakeEntries; // the functions that the table points at

    struct THandle {
        std::string Name; // session1, connect2, ...
        bool Open = true;
        bool Sent = false;      // a request after HttpSendRequestA
        TFakeResponse Response; // what a request serves
        std::size_t Offset = 0; // body bytes delivered
        std::size_t Reads = 0;  // reads made
    };
    static TFakeInternet* Active;
    THandle& NewHandle(const std::string& Kind);
    THandle* Find(HINTERNET Handle, const char* Kind);
    bool TakeFailure(const std::string& Function);
    std::string FileName(HANDLE File);

    DWORD LastError = 0;
    std::map<std::string, int> PendingFailures;
    std::vector<DWORD> ShortWrites;
    std::deque<THandle> Handles;
    std::map<std::string, int> Opened; // handles opened so far, by kind
    std::map<HANDLE, std::string> Files;
    TInternetApi Previous;
    TFileHooks PreviousFileHooks;
};
