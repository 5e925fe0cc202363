#include "web/WebAgent.h"

#include "diag/Debug.h"
#include "vcl/ScopeExit.h"
#include "web/ContentRange.h"
#include "web/FileHooks.h"
#include "web/InternetApi.h"
#include "web/ResponseLimit.h"
#include "web/TransferSettings.h"

#include <cstring>
#include <vector>

namespace {

// Whether Text may stand in a request header as it is: printable ASCII
// only, so that a value from the server cannot break the header's line.
bool IsHeaderText(const std::string& Text)
{
    for (const char ch : Text)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) return false;
    return true;
}

} // namespace

TFileHooks FileHooks;

TWebAgent::TWebAgent()
    : AcceptType(RequestAcceptType),
      UserAgent(RequestUserAgent),
      HttpVersion(RequestHttpVersion),
      PostHeaders("Content-Type: application/x-www-form-urlencoded")
{
}

void TWebAgent::CloseConnection()
{
    hConnect.Reset();
    hSession.Reset();
}

bool TWebAgent::Connect()
{
    CloseConnection();
    // An unbound table (the system's WinInet could not be had) opens nothing.
    if (InternetApi.InternetOpenA == nullptr) return false;
    hSession.Reset(InternetApi.InternetOpenA(UserAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!hSession) return false;
    hConnect.Reset(InternetApi.InternetConnectA(hSession.Get(), URI.Host.c_str(), URI.Port, URI.UserName.c_str(),
                                                URI.Password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
    return static_cast<bool>(hConnect);
}

template <typename TCall> bool TWebAgent::Watched(TCall Call)
{
    FInCall.store(true);
    const bool done = Call();
    if (FInCall.exchange(false)) return done;
    TimedOut = true;
    return false;
}

// Whichever of Watched and Expire takes FInCall first decides: the try ends
// with the call's result, or as ended by Expire, whatever the call gives when
// it returns. WinInet under Wine ends no blocked call (a connection being
// made, a header being read) when its handle is closed from another thread,
// and the close itself may wait for the call: the request is left alone, and
// the thread that waits goes on without this try.
bool TWebAgent::Expire(bool Cancel) noexcept
{
    // The start is read after the flag, and the clock after the start: a try
    // that began meanwhile is never taken for an old one.
    if (!Cancel) {
        if (FHeaderDone.load()) return false;
        const DWORD start = FTryStart.load();
        if (GetTickCount() - start < HeaderDeadlineMs) return false;
    }
    return FInCall.exchange(false);
}

bool TWebAgent::QueryNumber(DWORD Level, DWORD& Value)
{
    Value = 0;
    DWORD length = 0;
    DWORD index = 0;
    if (InternetApi.HttpQueryInfoA(hRequest.Get(), Level, &Value, &length, &index)) return true;
    // The first call asks with a length of 0. Windows refuses that length with
    // ERROR_INSUFFICIENT_BUFFER; Wine refuses it with ERROR_HTTP_INVALID_HEADER
    // for every header but the status. Either way the number is asked for
    // once more with the buffer's real length. A missing header gives neither.
    const DWORD error = FileHooks.GetLastError();
    if (error == ERROR_INSUFFICIENT_BUFFER || error == ERROR_HTTP_INVALID_HEADER) {
        length = sizeof Value;
        if (InternetApi.HttpQueryInfoA(hRequest.Get(), Level, &Value, &length, &index)) return true;
    }
    Value = 0;
    return false;
}

void TWebAgent::Progress(std::int32_t Chunk, std::int32_t Done, std::int32_t Total)
{
    if (OnProgressProc != nullptr) OnProgressProc(Chunk, Done, Total);
    if (OnProgress) OnProgress(Chunk, Done, Total);
}

bool TWebAgent::Failed(TFailure Kind)
{
    SystemError = FileHooks.GetLastError();
    Failure = Kind;
    return false;
}

std::string TWebAgent::QueryText(DWORD Level)
{
    char text[256];
    DWORD length = sizeof text - 1;
    DWORD index = 0;
    if (!InternetApi.HttpQueryInfoA(hRequest.Get(), Level, text, &length, &index) || length >= sizeof text) return "";
    return std::string(text, length);
}

void TWebAgent::KeepPartial(const std::string& FileName, HANDLE File, std::uint64_t Bytes, bool HasLength,
                            std::uint64_t Total, bool Continued)
{
    if ((FileName.empty() && File == INVALID_HANDLE_VALUE) || Bytes == 0 || !HasLength ||
        (Failure != TFailure::BrokeOff && Failure != TFailure::Stall)) {
        Partial = TPartialFile();
        return;
    }
    // A continued body keeps the validator and the total of the answer that
    // began the file; a new one gives its own: a strong ETag, else the
    // Last-Modified date (a weak ETag may not stand in If-Range).
    if (!Continued) {
        std::string validator = QueryText(HTTP_QUERY_ETAG);
        if (validator.empty() || validator.compare(0, 2, "W/") == 0) validator = QueryText(HTTP_QUERY_LAST_MODIFIED);
        if (!IsHeaderText(validator)) {
            Partial = TPartialFile();
            return;
        }
        Partial.Validator = validator;
        Partial.Total = Total;
    }
    Partial.FileName = FileName;
    Partial.File = File;
    Partial.Bytes = Bytes;
}

bool TWebAgent::Request(const std::string& URL, const std::string& PostData, const std::string& FileName)
{
    return Transfer(URL, PostData, FileName, INVALID_HANDLE_VALUE);
}

bool TWebAgent::Request(const std::string& URL, const std::string& PostData, HANDLE File)
{
    if (File == INVALID_HANDLE_VALUE) return false;
    return Transfer(URL, PostData, std::string(), File);
}

bool TWebAgent::Transfer(const std::string& URL, const std::string& PostData, const std::string& FileName, HANDLE File)
{
    Status = 0;
    Received = 0;
    FileBytes = 0;
    SystemError = 0;
    Failure = TFailure::Local;
    RetryAfter = -1;
    TimedOut = false;
    FTryStart.store(GetTickCount());
    FHeaderDone.store(false);
    if (!URI.Parse(URL)) return false;
    if ((URI.Host != URI.PrevHost || !hConnect) && !Connect()) return Failed(TFailure::Local);

    const bool post = !PostData.empty();
    const char* acceptTypes[] = {AcceptType.c_str(), nullptr};
    const DWORD flags = RequestFlags | (URI.Secure ? SecureFlags : 0);
    hRequest.Reset(InternetApi.HttpOpenRequestA(hConnect.Get(), post ? "POST" : "GET", URI.Document.c_str(),
                                                HttpVersion.c_str(), URI.Referrer.c_str(), acceptTypes, flags, 0));
    if (!hRequest) return Failed(TFailure::Local);
    const TScopeExit closeRequest([this]() noexcept { hRequest.Reset(); });
    // The time-outs are set on the request: WinInet takes them from there for
    // its connection (Wine's ignores those of the session). A WinInet that
    // refuses one still carries the request, only without that bound.
    for (const auto& [option, milliseconds] : {std::pair{INTERNET_OPTION_CONNECT_TIMEOUT, ConnectTimeoutMs},
                                               std::pair{INTERNET_OPTION_SEND_TIMEOUT, SendTimeoutMs},
                                               std::pair{INTERNET_OPTION_RECEIVE_TIMEOUT, ReceiveTimeoutMs}}) {
        DWORD value = milliseconds;
        (void)InternetApi.InternetSetOptionA(hRequest.Get(), option, &value, sizeof value);
    }

    const bool resume = !post && Partial.Bytes > 0 &&
        (File != INVALID_HANDLE_VALUE ? Partial.File == File : !FileName.empty() && Partial.FileName == FileName);
    const std::string range = resume ? RangeHeaders(Partial.Bytes, Partial.Validator) : std::string();
    const bool sent = Watched([&] {
        return post
            ? InternetApi.HttpSendRequestA(hRequest.Get(), PostHeaders.c_str(), static_cast<DWORD>(PostHeaders.size()),
                                           const_cast<char*>(PostData.data()), static_cast<DWORD>(PostData.size()))
            : InternetApi.HttpSendRequestA(hRequest.Get(), resume ? range.c_str() : nullptr,
                                           static_cast<DWORD>(range.size()), nullptr, 0);
    });
    FHeaderDone.store(true);
    if (TimedOut) {
        SystemError = ERROR_INTERNET_TIMEOUT;
        Failure = TFailure::NoAnswer;
        return false;
    }
    if (!sent) return Failed(TFailure::NoAnswer);

    if (!QueryNumber(HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_STATUS_CODE, Status) || Status < 200 || Status > 299) {
        DebugPrint("HTTP_QUERY_STATUS_CODE : [%3d]", {static_cast<std::int32_t>(Status)}, 0);
        Failure = TFailure::Status;
        DWORD retryAfter = 0;
        if (Status != 0 && QueryNumber(HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_RETRY_AFTER, retryAfter))
            RetryAfter = static_cast<std::int32_t>(retryAfter > 0x7FFFFFFF ? 0x7FFFFFFF : retryAfter);
        return false;
    }

    DWORD announced = 0;
    const bool hasLength = QueryNumber(HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_CONTENT_LENGTH, announced);
    // A resumed file goes on only where the answer is the rest of the body
    // that the file began with; a 200 is the whole body, from its first byte.
    std::uint64_t from = 0;
    std::uint64_t total = announced;
    if (resume && Status == 206) {
        if (!ContentRangeContinues(QueryText(HTTP_QUERY_CONTENT_RANGE), Partial.Bytes, Partial.Total)) {
            Partial = TPartialFile();
            Failure = TFailure::BrokeOff;
            return false;
        }
        from = Partial.Bytes;
        total = Partial.Total;
    } else if (resume && Status != 200) {
        Partial = TPartialFile();
        Failure = TFailure::BrokeOff;
        return false;
    }
    return ReadBody(FileName, File, ChunkSizeFor(announced), hasLength, announced, from, total);
}

bool TWebAgent::ReadBody(const std::string& FileName, HANDLE File, DWORD ChunkSize, bool HasLength, DWORD Announced,
                         std::uint64_t From, std::uint64_t Total)
{
    const bool inMemory = File == INVALID_HANDLE_VALUE && FileName.empty();
    // A body announced beyond the bound is refused before it is read, and
    // Response stays as it was.
    if (inMemory && HasLength && Announced > MaxResponseBytes) return false;
    std::vector<char> buffer(ChunkSize);
    Response.clear();

    // A file named by the caller is opened only once the answer is accepted,
    // so that a refused one leaves it as it was; a handed-over one is the
    // caller's to close.
    TFileHandle file;
    HANDLE target = File; // where the bytes go
    if (File != INVALID_HANDLE_VALUE) {
        // A handed-over file is written from its first byte, emptied first,
        // or after the bytes that it holds of a resumed body.
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(From);
        if (!SetFilePointerEx(File, at, nullptr, FILE_BEGIN) || (From == 0 && !SetEndOfFile(File)))
            return Failed(TFailure::Local);
    } else if (!inMemory) {
        // The rest of a body is appended to the bytes that the file holds.
        file.Reset(From == 0 ? FileHooks.CreateFileA(FileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                     FILE_ATTRIBUTE_ARCHIVE, nullptr)
                             : FileHooks.CreateFileA(FileName.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING,
                                                     FILE_ATTRIBUTE_ARCHIVE, nullptr));
        if (!file) return Failed(TFailure::Local);
        target = file.Get();
    }
    if (From == 0 && BodySink != nullptr) BodySink->Restart();
    const std::int32_t total = static_cast<std::int32_t>(Total);
    // The bytes in the file so far, a 32-bit count that wraps past 4 GiB as
    // the reports' other 32-bit values do.
    std::uint32_t done = static_cast<std::uint32_t>(From);
    std::uint64_t written = 0; // by this request
    // What ends a body that ends early: a resumable file keeps its place.
    const auto endedEarly = [&] {
        KeepPartial(FileName, File, From + written, HasLength, Total, From != 0);
        return false;
    };
    // In memory the text ends at the body's first 0 byte, wherever the reads
    // split the body; the bytes after it are read and dropped.
    bool textEnded = false;
    // A read asks for no more than has arrived, so that it returns as soon as
    // bytes come and the agent sees a body that trickles: from Mark on, fewer
    // than StallBytes in StallMs is a stall. A connection that sends nothing
    // at all ends the wait for data with WinInet's receive time-out. From
    // RateFloorAfterMs on, fewer than RateFloorBytes in RateFloorMs is a
    // stall too: a body that keeps above the first bound may still crawl.
    const DWORD start = GetTickCount();
    DWORD mark = start;
    DWORD sinceMark = 0;
    DWORD floorMark = start + RateFloorAfterMs;
    DWORD sinceFloorMark = 0;
    for (;;) {
        DWORD available = 0;
        if (!Watched([&] { return InternetApi.InternetQueryDataAvailable(hRequest.Get(), &available, 0, 0); })) {
            Failed(TFailure::BrokeOff);
            return endedEarly();
        }
        // A read of ChunkSize blocks until that many bytes have come or the
        // body has ended: it is asked for when they are there, or when what
        // is there is the rest of an announced body.
        const bool restIsThere = HasLength && Received + available >= Announced;
        const DWORD wanted = available == 0 || available >= ChunkSize || restIsThere ? ChunkSize : available;
        DWORD count = 0;
        if (!Watched([&] { return InternetApi.InternetReadFile(hRequest.Get(), buffer.data(), wanted, &count); })) {
            Failed(TFailure::BrokeOff);
            return endedEarly();
        }
        if (count == 0) break;
        Received += count;
        if (BodySink != nullptr && !BodySink->Take(buffer.data(), count)) return false;
        if (!inMemory) {
            DWORD wrote = 0;
            if (!FileHooks.WriteFile(target, buffer.data(), count, &wrote, nullptr) || wrote != count) {
                return Failed(TFailure::Local);
            }
            done += wrote;
            written += wrote;
            Progress(static_cast<std::int32_t>(wrote), static_cast<std::int32_t>(done), total);
        } else if (Received > MaxResponseBytes) {
            Response.clear();
            return false;
        } else if (!textEnded) {
            const char* const end = static_cast<const char*>(std::memchr(buffer.data(), '\0', count));
            textEnded = end != nullptr;
            Response.append(buffer.data(), textEnded ? static_cast<std::size_t>(end - buffer.data()) : count);
        }
        sinceMark += count;
        const DWORD now = GetTickCount();
        if (sinceMark >= StallBytes) {
            mark = now;
            sinceMark = 0;
        } else if (now - mark >= StallMs) {
            Failure = TFailure::Stall;
            return endedEarly();
        }
        // The floor's stretch begins once the first RateFloorAfterMs have
        // passed; the bytes before count for nothing.
        if (now - start < RateFloorAfterMs) continue;
        sinceFloorMark += count;
        if (sinceFloorMark >= RateFloorBytes) {
            floorMark = now;
            sinceFloorMark = 0;
        } else if (now - floorMark >= RateFloorMs) {
            Failure = TFailure::Stall;
            return endedEarly();
        }
    }
    if (HasLength && Received < Announced) {
        Failure = TFailure::BrokeOff;
        return endedEarly();
    }
    Partial = TPartialFile();
    Failure = TFailure::None;
    FileBytes = From + written;
    return true;
}
