// The plain read loop over WinInet that setup.exe's download pass is measured
// against: the same session, connection and request calls with the same
// flags, the same chunk sizes and the same destination files as TWebAgent,
// with nothing between one read and the next but the write. What both must
// share comes from web/TransferSettings.h.
//
//   BareLoop.exe BASEURL FOLDER NAME...
//
// Fetches BASEURL "setup.ini" into memory first (as the installer does, so
// that the connection is open), then BASEURL NAME into FOLDER\NAME for each
// NAME, and prints "bytes B seconds S" for the files, timed from the first
// file request to the close of the last file. Exit code 0 when every file
// arrived whole, 1 when one did not, 2 on wrong arguments or without WinInet.
#include "web/FileHooks.h"
#include "web/InternetApi.h"
#include "web/ParseURI.h"
#include "web/TransferSettings.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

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

// One GET of Uri's document on Connection, the body into FileName (into
// Body when FileName is empty). Adds the bytes written to Written; false when
// a step fails or the body is short.
bool Fetch(HINTERNET Connection, const TURI& Uri, const std::string& FileName, std::string& Body,
           std::uint64_t& Written)
{
    const char* acceptTypes[] = {RequestAcceptType, nullptr};
    TInternetHandle request(InternetApi.HttpOpenRequestA(Connection, "GET", Uri.Document.c_str(), RequestHttpVersion,
                                                         Uri.Referrer.c_str(), acceptTypes, RequestFlags, 0));
    if (request.Get() == nullptr || !InternetApi.HttpSendRequestA(request.Get(), nullptr, 0, nullptr, 0)) return false;
    DWORD status = 0;
    if (!QueryNumber(request.Get(), HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_STATUS_CODE, status) || status < 200 ||
        status > 299) {
        return false;
    }
    DWORD announced = 0;
    const bool hasLength = QueryNumber(request.Get(), HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_CONTENT_LENGTH, announced);
    const DWORD chunk = ChunkSizeFor(announced);
    std::vector<char> buffer(chunk + 1);
    std::uint64_t received = 0;
    if (FileName.empty()) {
        for (DWORD count = 0; InternetApi.InternetReadFile(request.Get(), buffer.data(), chunk, &count) && count > 0;) {
            Body.append(buffer.data(), count);
            received += count;
        }
        return !hasLength || received >= announced;
    }
    const TFileHandle file(FileHooks.CreateFileA(FileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_ARCHIVE, nullptr));
    if (!file) return false;
    for (;;) {
        DWORD count = 0;
        if (!InternetApi.InternetReadFile(request.Get(), buffer.data(), chunk, &count)) return false;
        if (count == 0) break;
        received += count;
        DWORD written = 0;
        if (!FileHooks.WriteFile(file.Get(), buffer.data(), count, &written, nullptr) || written != count) {
            return false;
        }
        Written += written;
    }
    return !hasLength || received >= announced;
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
    std::uint64_t written = 0;
    if (!Fetch(connection.Get(), uri, "", manifest, written)) return 1;

    bool whole = true;
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    QueryPerformanceCounter(&start);
    for (int i = 3; i < argc; ++i) {
        // Each file's URL is the manifest's URL with another last part: it parses as that did.
        (void)uri.Parse(base + argv[i]);
        whole = Fetch(connection.Get(), uri, folder + "\\" + argv[i], manifest, written) && whole;
    }
    QueryPerformanceCounter(&end);
    std::printf("bytes %llu seconds %.6f\n", static_cast<unsigned long long>(written), Seconds(start, end));
    return whole ? 0 : 1;
}
