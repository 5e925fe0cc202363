// The best plain transfer that WinInet gives, the yardstick of setup.exe's
// download pass: the same session, connection and request calls with the
// same flags as TWebAgent (web/TransferSettings.h), but the reads on one
// thread and the writes on another, each read as large as is useful, and
// nothing else between one read and the next.
//
//   BareLoop.exe BASEURL FOLDER NAME...
//
// Fetches BASEURL "setup.ini" into memory first (as the installer does, so
// that the connection is open), then BASEURL NAME into FOLDER\NAME for each
// NAME, and prints "bytes B seconds S" for the files, timed from the first
// file request to the close of the last file. Exit code 0 when every file
// arrived whole, 1 when one did not, 2 on wrong arguments or without WinInet.
#include "vcl/SystemHandles.h"
#include "web/FileHooks.h"
#include "web/InternetApi.h"
#include "web/ParseURI.h"
#include "web/TransferSettings.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The size of every read, and how many reads may wait for their write. Of the
// sizes measured under Wine on the loopback (a 64 MiB distribution, medians
// of 5), reads of 1 MiB were the fastest: 0.86 s, against 0.91 s for 256 KiB,
// 1.11 s for 4 MiB, 2.0 s for 64 KiB and 22 s for 4 KiB.
constexpr DWORD ReadSize = 1 << 20;
constexpr int Slots = 4;

// A read waiting for its write: Count bytes of Data for File (File null: the
// writer ends).
struct TSlot {
    std::vector<char> Data = std::vector<char>(ReadSize);
    DWORD Count = 0;
    HANDLE File = nullptr;
};

// The reads handed from the reading thread to the writing one: a ring of
// Slots buffers, Free counting those the reader may fill and Filled those the
// writer is to write, both in the ring's order; NextFill is the reader's
// place in it.
struct TPipe {
    TSlot Ring[Slots];
    int NextFill = 0;
    TKernelHandle Free{CreateSemaphoreA(nullptr, Slots, Slots, nullptr)};
    TKernelHandle Filled{CreateSemaphoreA(nullptr, 0, Slots, nullptr)};
    std::atomic<bool> WriteFailed{false};
};

// The writing thread: writes each filled slot to its file, in the ring's
// order, until a slot names no file; a short or failed write sets
// WriteFailed. Never fails.
DWORD WINAPI WriteSlots(void* Parameter) noexcept
{
    TPipe& pipe = *static_cast<TPipe*>(Parameter);
    for (int next = 0;; next = (next + 1) % Slots) {
        WaitForSingleObject(pipe.Filled.Get(), INFINITE);
        TSlot& slot = pipe.Ring[next];
        if (slot.File == nullptr) return 0;
        DWORD written = 0;
        if (!FileHooks.WriteFile(slot.File, slot.Data.data(), slot.Count, &written, nullptr) || written != slot.Count) {
            pipe.WriteFailed = true;
        }
        ReleaseSemaphore(pipe.Free.Get(), 1, nullptr);
    }
}

// Waits until the writer has written every slot handed to it; never fails.
void Drain(TPipe& Pipe) noexcept
{
    for (int i = 0; i < Slots; ++i) WaitForSingleObject(Pipe.Free.Get(), INFINITE);
    ReleaseSemaphore(Pipe.Free.Get(), Slots, nullptr);
}

// Reads a numeric header as the agent does: first with a length of 0, then,
// when that is refused for its length, with the buffer's real one. False when
// the header cannot be read.
bool QueryNumber(HINTERNET Request, DWORD Level, DWORD& Value)
{
    Value = 0;
    DWORD length = 0;
    DWORD index = 0;
    if (InternetApi.HttpQueryInfoA(Request, Level, &Value, &length, &index)) return true;
    const DWORD error = FileHooks.GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_HTTP_INVALID_HEADER) return false;
    length = sizeof Value;
    return InternetApi.HttpQueryInfoA(Request, Level, &Value, &length, &index) != FALSE;
}

// One GET of Uri's document on Connection, answered with a 2xx status; gives
// the request, or no handle when a step fails.
TInternetHandle Open(HINTERNET Connection, const TURI& Uri, DWORD& Announced, bool& HasLength)
{
    const char* acceptTypes[] = {RequestAcceptType, nullptr};
    TInternetHandle request(InternetApi.HttpOpenRequestA(Connection, "GET", Uri.Document.c_str(), RequestHttpVersion,
                                                         Uri.Referrer.c_str(), acceptTypes, RequestFlags, 0));
    DWORD status = 0;
    if (request.Get() == nullptr || !InternetApi.HttpSendRequestA(request.Get(), nullptr, 0, nullptr, 0) ||
        !QueryNumber(request.Get(), HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_STATUS_CODE, status) || status < 200 ||
        status > 299) {
        return TInternetHandle();
    }
    HasLength = QueryNumber(request.Get(), HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_CONTENT_LENGTH, Announced);
    return request;
}

// Uri's body into Body; false when a step fails or the body is short.
bool FetchText(HINTERNET Connection, const TURI& Uri, std::string& Body)
{
    DWORD announced = 0;
    bool hasLength = false;
    const TInternetHandle request = Open(Connection, Uri, announced, hasLength);
    if (request.Get() == nullptr) return false;
    std::vector<char> buffer(ReadSize);
    for (DWORD count = 0; InternetApi.InternetReadFile(request.Get(), buffer.data(), ReadSize, &count) && count > 0;) {
        Body.append(buffer.data(), count);
    }
    return !hasLength || Body.size() >= announced;
}

// Uri's body into the file FileName, read here and written by Pipe's writer;
// adds the bytes read to Received. False when a step fails, a write fails or
// the body is short.
bool FetchFile(HINTERNET Connection, const TURI& Uri, const std::string& FileName, TPipe& Pipe, std::uint64_t& Received)
{
    DWORD announced = 0;
    bool hasLength = false;
    const TInternetHandle request = Open(Connection, Uri, announced, hasLength);
    if (request.Get() == nullptr) return false;
    const TFileHandle file(FileHooks.CreateFileA(FileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_ARCHIVE, nullptr));
    if (!file) return false;
    std::uint64_t received = 0;
    bool readFailed = false;
    for (;;) {
        WaitForSingleObject(Pipe.Free.Get(), INFINITE);
        TSlot& slot = Pipe.Ring[Pipe.NextFill];
        slot.Count = 0;
        const bool read = InternetApi.InternetReadFile(request.Get(), slot.Data.data(), ReadSize, &slot.Count);
        if (!read || slot.Count == 0) {
            // The slot goes back unfilled: the reader's place stays on it.
            readFailed = !read;
            ReleaseSemaphore(Pipe.Free.Get(), 1, nullptr);
            break;
        }
        received += slot.Count;
        slot.File = file.Get();
        Pipe.NextFill = (Pipe.NextFill + 1) % Slots;
        ReleaseSemaphore(Pipe.Filled.Get(), 1, nullptr);
    }
    // Every slot of this file is written before the file closes.
    Drain(Pipe);
    Received += received;
    return !readFailed && !Pipe.WriteFailed && (!hasLength || received >= announced);
}

double Seconds(LARGE_INTEGER From, LARGE_INTEGER To)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(To.QuadPart - From.QuadPart) / static_cast<double>(frequency.QuadPart);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || !BindSystemInternetApi(InternetApi)) {
        std::fprintf(stderr, "usage: BareLoop BASEURL FOLDER NAME... (needs the system's WinInet)\n");
        return 2;
    }
    const std::string base = argv[1];
    const std::string folder = argv[2];
    TURI uri;
    if (!uri.Parse(base + "setup.ini")) return 2;
    TInternetHandle session(
        InternetApi.InternetOpenA(RequestUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (session.Get() == nullptr) return 1;
    TInternetHandle connection(InternetApi.InternetConnectA(session.Get(), uri.Host.c_str(), uri.Port,
                                                            uri.UserName.c_str(), uri.Password.c_str(),
                                                            INTERNET_SERVICE_HTTP, 0, 0));
    if (connection.Get() == nullptr) return 1;
    std::string manifest;
    if (!FetchText(connection.Get(), uri, manifest)) return 1;

    TPipe pipe;
    if (!pipe.Free || !pipe.Filled) return 1;
    const TKernelHandle writer(CreateThread(nullptr, 0, &WriteSlots, &pipe, 0, nullptr));
    if (!writer) return 1;
    bool whole = true;
    std::uint64_t received = 0;
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    QueryPerformanceCounter(&start);
    for (int i = 3; i < argc; ++i) {
        // Each file's URL is the manifest's URL with another last part: it parses as that did.
        (void)uri.Parse(base + argv[i]);
        whole = FetchFile(connection.Get(), uri, folder + "\\" + argv[i], pipe, received) && whole;
    }
    QueryPerformanceCounter(&end);
    // A slot that names no file ends the writer; the ring is drained, so the reader's place is free.
    WaitForSingleObject(pipe.Free.Get(), INFINITE);
    pipe.Ring[pipe.NextFill].File = nullptr;
    ReleaseSemaphore(pipe.Filled.Get(), 1, nullptr);
    WaitForSingleObject(writer.Get(), INFINITE);
    std::printf("bytes %llu seconds %.6f\n", static_cast<unsigned long long>(received), Seconds(start, end));
    return whole ? 0 : 1;
}
