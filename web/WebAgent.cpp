#include "web/WebAgent.h"

#include "diag/Debug.h"
#include "web/FileHooks.h"
#include "web/InternetApi.h"
#include "web/ResponseLimit.h"
#include "web/TransferSettings.h"

#include <cstring>
#include <vector>

namespace {

// Closes the request handle held in an agent's field, which clears it; never
// fails.
void CloseRequestField(TInternetHandle* Field) noexcept
{
    Field->Reset();
}

// Holds an agent's request field while the call that opened the request runs,
// and closes and clears it when that call ends, however it ends.
using TRequestGuard = TUniqueHandle<TInternetHandle*, &CloseRequestField>;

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

bool TWebAgent::Failed()
{
    SystemError = FileHooks.GetLastError();
    return false;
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
    SystemError = 0;
    if (!URI.Parse(URL)) return false;
    if ((URI.Host != URI.PrevHost || !hConnect) && !Connect()) return Failed();

    const bool post = !PostData.empty();
    const char* acceptTypes[] = {AcceptType.c_str(), nullptr};
    const DWORD flags = RequestFlags | (URI.Secure ? SecureFlags : 0);
    hRequest.Reset(InternetApi.HttpOpenRequestA(hConnect.Get(), post ? "POST" : "GET", URI.Document.c_str(),
                                                HttpVersion.c_str(), URI.Referrer.c_str(), acceptTypes, flags, 0));
    if (!hRequest) return Failed();
    const TRequestGuard requestGuard(&hRequest);

    const bool sent = post
        ? InternetApi.HttpSendRequestA(hRequest.Get(), PostHeaders.c_str(), static_cast<DWORD>(PostHeaders.size()),
                                       const_cast<char*>(PostData.data()), static_cast<DWORD>(PostData.size()))
        : InternetApi.HttpSendRequestA(hRequest.Get(), nullptr, 0, nullptr, 0);
    if (!sent) return Failed();

    if (!QueryNumber(HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_STATUS_CODE, Status) || Status < 200 || Status > 299) {
        DebugPrint("HTTP_QUERY_STATUS_CODE : [%3d]", {static_cast<std::int32_t>(Status)}, 0);
        return false;
    }

    DWORD announced = 0;
    const bool hasLength = QueryNumber(HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_CONTENT_LENGTH, announced);
    return ReadBody(FileName, File, ChunkSizeFor(announced), hasLength, announced);
}

bool TWebAgent::ReadBody(const std::string& FileName, HANDLE File, DWORD ChunkSize, bool HasLength, DWORD Announced)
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
    if (File == INVALID_HANDLE_VALUE && !inMemory) {
        file.Reset(FileHooks.CreateFileA(FileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_ARCHIVE, nullptr));
        if (!file) return Failed();
        File = file.Get();
    }
    const std::int32_t total = static_cast<std::int32_t>(Announced);
    // The bytes written so far, a 32-bit count that wraps past 4 GiB as the
    // reports' other 32-bit values do.
    std::uint32_t done = 0;
    // In memory the text ends at the body's first 0 byte, wherever the reads
    // split the body; the bytes after it are read and dropped.
    bool textEnded = false;
    for (;;) {
        DWORD count = 0;
        if (!InternetApi.InternetReadFile(hRequest.Get(), buffer.data(), ChunkSize, &count)) return Failed();
        if (count == 0) break;
        Received += count;
        if (BodySink != nullptr && !BodySink->Take(buffer.data(), count)) return false;
        if (!inMemory) {
            DWORD written = 0;
            if (!FileHooks.WriteFile(File, buffer.data(), count, &written, nullptr) || written != count) {
                return Failed();
            }
            done += written;
            Progress(static_cast<std::int32_t>(written), static_cast<std::int32_t>(done), total);
            continue;
        }
        if (Received > MaxResponseBytes) {
            Response.clear();
            return false;
        }
        if (textEnded) continue;
        const char* const end = static_cast<const char*>(std::memchr(buffer.data(), '\0', count));
        textEnded = end != nullptr;
        Response.append(buffer.data(), textEnded ? static_cast<std::size_t>(end - buffer.data()) : count);
    }
    return !HasLength || Received >= Announced;
}
