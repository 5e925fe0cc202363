#include "tests/support/FakeInternet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

TFakeInternet* TFakeInternet::Active = nullptr;

namespace {

std::string Text(const char* Value)
{
    return Value == nullptr ? "null" : "\"" + std::string(Value) + "\"";
}

std::string Text(const void* Value, DWORD Length)
{
    return Value == nullptr ? "null" : "\"" + std::string(static_cast<const char*>(Value), Length) + "\"";
}

std::string Hex(DWORD Value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(Value));
    return text;
}

std::string Ptr(const void* Value)
{
    return Value == nullptr ? "null" : "ptr";
}

} // namespace

// The functions that the fake table points at; each records its call on the
// active fake and plays back what the script gives.
struct TFakeEntries {
    static TFakeInternet& Fake() { return *TFakeInternet::Active; }

    static HINTERNET WINAPI InternetOpenA(LPCSTR Agent, DWORD Access, LPCSTR Proxy, LPCSTR Bypass, DWORD Flags)
    {
        TFakeInternet& f = Fake();
        f.Calls.push_back("InternetOpenA(" + Text(Agent) + ", " + std::to_string(Access) + ", " + Text(Proxy) + ", " +
                          Text(Bypass) + ", " + Hex(Flags) + ")");
        if (f.TakeFailure("InternetOpenA")) return nullptr;
        return &f.NewHandle("session");
    }

    static HINTERNET WINAPI InternetConnectA(HINTERNET Session, LPCSTR Server, INTERNET_PORT Port, LPCSTR User,
                                             LPCSTR Password, DWORD Service, DWORD Flags, DWORD_PTR Context)
    {
        TFakeInternet& f = Fake();
        TFakeInternet::THandle* session = f.Find(Session, "session");
        f.Calls.push_back("InternetConnectA(" + (session ? session->Name : "bad") + ", " + Text(Server) + ", " +
                          std::to_string(Port) + ", " + Text(User) + ", " + Text(Password) + ", " +
                          std::to_string(Service) + ", " + Hex(Flags) + ", " + std::to_string(Context) + ")");
        if (session == nullptr || f.TakeFailure("InternetConnectA")) return nullptr;
        return &f.NewHandle("connect");
    }

    static HINTERNET WINAPI HttpOpenRequestA(HINTERNET Connect, LPCSTR Verb, LPCSTR Object, LPCSTR Version,
                                             LPCSTR Referrer, LPCSTR* Accept, DWORD Flags, DWORD_PTR Context)
    {
        TFakeInternet& f = Fake();
        TFakeInternet::THandle* connect = f.Find(Connect, "connect");
        std::string accept = "null";
        if (Accept != nullptr) {
            accept = "[";
            for (LPCSTR* type = Accept; *type != nullptr; ++type) accept += (type == Accept ? "" : ", ") + Text(*type);
            accept += "]";
        }
        f.Calls.push_back("HttpOpenRequestA(" + (connect ? connect->Name : "bad") + ", " + Text(Verb) + ", " +
                          Text(Object) + ", " + Text(Version) + ", " + Text(Referrer) + ", " + accept + ", " +
                          Hex(Flags) + ", " + std::to_string(Context) + ")");
        if (connect == nullptr || f.TakeFailure("HttpOpenRequestA")) return nullptr;
        TFakeInternet::THandle& request = f.NewHandle("request");
        const std::string object = Object == nullptr ? "" : Object;
        auto queued = f.Queued.find(object);
        auto found = f.Server.find(object);
        if (queued != f.Queued.end() && !queued->second.empty()) {
            request.Response = queued->second.front();
            queued->second.pop_front();
        } else if (found != f.Server.end()) {
            request.Response = found->second;
        } else {
            request.Response.Status = 404;
        }
        return &request;
    }

    static BOOL WINAPI HttpSendRequestA(HINTERNET Request, LPCSTR Headers, DWORD HeadersLength, LPVOID Body,
                                        DWORD BodyLength)
    {
        TFakeInternet& f = Fake();
        TFakeInternet::THandle* request = f.Find(Request, "request");
        f.Calls.push_back("HttpSendRequestA(" + (request ? request->Name : "bad") + ", " +
                          Text(Headers, HeadersLength) + ", " + std::to_string(HeadersLength) + ", " +
                          Text(Body, BodyLength) + ", " + std::to_string(BodyLength) + ")");
        if (request == nullptr || f.TakeFailure("HttpSendRequestA")) return FALSE;
        request->Sent = true;
        return TRUE;
    }

    static BOOL WINAPI HttpQueryInfoA(HINTERNET Request, DWORD Level, LPVOID Buffer, LPDWORD Length, LPDWORD Index)
    {
        TFakeInternet& f = Fake();
        TFakeInternet::THandle* request = f.Find(Request, "request");
        f.Calls.push_back("HttpQueryInfoA(" + (request ? request->Name : "bad") + ", " + Hex(Level) + ", " +
                          (Length ? std::to_string(*Length) : "null") + ", " +
                          (Index ? std::to_string(*Index) : "null") + ")");
        if (request == nullptr || f.TakeFailure("HttpQueryInfoA")) return FALSE;
        if (!request->Sent) {
            f.LastError = ERROR_INTERNET_INCORRECT_HANDLE_STATE;
            return FALSE;
        }
        const auto header = request->Response.Headers.find(Level & HTTP_QUERY_HEADER_MASK);
        if ((Level & HTTP_QUERY_FLAG_NUMBER) == 0) {
            if (header == request->Response.Headers.end()) {
                f.LastError = ERROR_HTTP_HEADER_NOT_FOUND;
                return FALSE;
            }
            if (*Length <= header->second.size()) {
                *Length = static_cast<DWORD>(header->second.size() + 1);
                f.LastError = ERROR_INSUFFICIENT_BUFFER;
                return FALSE;
            }
            std::memcpy(Buffer, header->second.c_str(), header->second.size() + 1);
            *Length = static_cast<DWORD>(header->second.size());
            return TRUE;
        }
        std::optional<DWORD> value;
        if ((Level & HTTP_QUERY_HEADER_MASK) == HTTP_QUERY_STATUS_CODE) value = request->Response.Status;
        if ((Level & HTTP_QUERY_HEADER_MASK) == HTTP_QUERY_CONTENT_LENGTH) value = request->Response.Length;
        if (header != request->Response.Headers.end() && !header->second.empty() &&
            header->second.find_first_not_of("0123456789") == std::string::npos)
            value = static_cast<DWORD>(std::stoul(header->second));
        if (!value) {
            f.LastError = ERROR_HTTP_HEADER_NOT_FOUND;
            return FALSE;
        }
        if (*Length < sizeof(DWORD)) {
            *Length = sizeof(DWORD);
            f.LastError = ERROR_INSUFFICIENT_BUFFER;
            return FALSE;
        }
        std::memcpy(Buffer, &*value, sizeof(DWORD));
        *Length = sizeof(DWORD);
        return TRUE;
    }

    static BOOL WINAPI InternetReadFile(HINTERNET Request, LPVOID Buffer, DWORD Size, LPDWORD Read)
    {
        TFakeInternet& f = Fake();
        TFakeInternet::THandle* request = f.Find(Request, "request");
        std::string line = "InternetReadFile(" + (request ? request->Name : "bad") + ", " + std::to_string(Size) + ")";
        *Read = 0;
        const TFakeResponse* response = request ? &request->Response : nullptr;
        if (response == nullptr || !request->Sent ||
            (response->FailReadAt && request->Offset >= *response->FailReadAt)) {
            f.Calls.push_back(line + " = fail");
            f.LastError = ERROR_INTERNET_CONNECTION_RESET;
            return FALSE;
        }
        std::size_t count = std::min<std::size_t>(Size, response->Body.size() - request->Offset);
        if (request->Reads < response->ReadSizes.size())
            count = std::min<std::size_t>(count, response->ReadSizes[request->Reads]);
        if (response->FailReadAt) count = std::min(count, *response->FailReadAt - request->Offset);
        std::memcpy(Buffer, response->Body.data() + request->Offset, count);
        request->Offset += count;
        ++request->Reads;
        *Read = static_cast<DWORD>(count);
        f.Calls.push_back(line + " = " + std::to_string(count));
        return TRUE;
    }

    static BOOL WINAPI InternetSetOptionA(HINTERNET Handle, DWORD Option, LPVOID Buffer, DWORD Length)
    {
        TFakeInternet& f = Fake();
        TFakeInternet::THandle* handle = f.Find(Handle, "");
        DWORD value = 0;
        if (Length == sizeof value) std::memcpy(&value, Buffer, sizeof value);
        f.Calls.push_back("InternetSetOptionA(" + (handle ? handle->Name : "bad") + ", " + std::to_string(Option) +
                          ", " + std::to_string(value) + ")");
        return handle != nullptr;
    }

    static BOOL WINAPI InternetQueryDataAvailable(HINTERNET Request, LPDWORD Available, DWORD, DWORD_PTR)
    {
        TFakeInternet& f = Fake();
        TFakeInternet::THandle* request = f.Find(Request, "request");
        const std::string line = "InternetQueryDataAvailable(" + (request ? request->Name : "bad") + ")";
        *Available = 0;
        if (request == nullptr || !request->Sent || f.TakeFailure("InternetQueryDataAvailable")) {
            f.Calls.push_back(line + " = fail");
            f.LastError = ERROR_INTERNET_CONNECTION_RESET;
            return FALSE;
        }
        const TFakeResponse& response = request->Response;
        std::size_t count = response.Body.size() - std::min(request->Offset, response.Body.size());
        if (request->Reads < response.ReadSizes.size())
            count = std::min<std::size_t>(count, response.ReadSizes[request->Reads]);
        if (response.FailReadAt)
            count =
                *response.FailReadAt > request->Offset ? std::min(count, *response.FailReadAt - request->Offset) : 0;
        *Available = static_cast<DWORD>(count);
        f.Calls.push_back(line + " = " + std::to_string(count));
        return TRUE;
    }

    static BOOL WINAPI InternetCloseHandle(HINTERNET Handle)
    {
        TFakeInternet& f = Fake();
        TFakeInternet::THandle* handle = f.Find(Handle, "");
        f.Calls.push_back("InternetCloseHandle(" + (handle ? handle->Name : "bad") + ")");
        if (handle == nullptr) {
            f.LastError = ERROR_INVALID_HANDLE;
            return FALSE;
        }
        handle->Open = false;
        return TRUE;
    }

    static HANDLE WINAPI CreateFileA(LPCSTR Name, DWORD Access, DWORD Share, LPSECURITY_ATTRIBUTES Security,
                                     DWORD Disposition, DWORD Attributes, HANDLE Template)
    {
        TFakeInternet& f = Fake();
        f.Calls.push_back("CreateFileA(" + Text(Name) + ", " + Hex(Access) + ", " + std::to_string(Share) + ", " +
                          Ptr(Security) + ", " + std::to_string(Disposition) + ", " + Hex(Attributes) + ", " +
                          Ptr(Template) + ")");
        if (f.TakeFailure("CreateFileA")) {
            f.LastError = ERROR_ACCESS_DENIED;
            return INVALID_HANDLE_VALUE;
        }
        HANDLE file = ::CreateFileA(Name, Access, Share, Security, Disposition, Attributes, Template);
        if (file == INVALID_HANDLE_VALUE) {
            f.LastError = ::GetLastError();
            return file;
        }
        f.Files[file] = "file" + std::to_string(++f.Opened["file"]);
        return file;
    }

    static BOOL WINAPI WriteFile(HANDLE File, LPCVOID Data, DWORD Count, LPDWORD Written, LPOVERLAPPED Overlapped)
    {
        TFakeInternet& f = Fake();
        const std::string line = "WriteFile(" + f.FileName(File) + ", " + std::to_string(Count) + ")";
        DWORD limit = Count;
        if (f.TakeFailure("WriteFile")) {
            f.Calls.push_back(line + " = fail");
            *Written = 0;
            f.LastError = ERROR_DISK_FULL;
            return FALSE;
        }
        if (!f.ShortWrites.empty()) {
            limit = std::min(Count, f.ShortWrites.front());
            f.ShortWrites.erase(f.ShortWrites.begin());
        }
        const BOOL ok = ::WriteFile(File, Data, limit, Written, Overlapped);
        f.Calls.push_back(line + " = " + (ok ? std::to_string(*Written) : "fail"));
        if (!ok) f.LastError = ::GetLastError();
        return ok;
    }

    static BOOL WINAPI CloseHandle(HANDLE Handle)
    {
        TFakeInternet& f = Fake();
        f.Calls.push_back("CloseHandle(" + f.FileName(Handle) + ")");
        f.Files.erase(Handle);
        return ::CloseHandle(Handle);
    }

    static DWORD WINAPI GetLastError()
    {
        TFakeInternet& f = Fake();
        f.Calls.push_back("GetLastError() = " + std::to_string(f.LastError));
        return f.LastError;
    }
};

TFakeResponse FakeFile(const std::string& Body)
{
    TFakeResponse response;
    response.Length = static_cast<DWORD>(Body.size());
    response.Body = Body;
    return response;
}

TFakeInternet::TFakeInternet() : Previous(InternetApi), PreviousFileHooks(FileHooks)
{
    if (Active != nullptr) throw std::logic_error("only one TFakeInternet may live at a time");
    Active = this;
    InternetApi.InternetOpenA = &TFakeEntries::InternetOpenA;
    InternetApi.InternetConnectA = &TFakeEntries::InternetConnectA;
    InternetApi.HttpOpenRequestA = &TFakeEntries::HttpOpenRequestA;
    InternetApi.HttpSendRequestA = &TFakeEntries::HttpSendRequestA;
    InternetApi.HttpQueryInfoA = &TFakeEntries::HttpQueryInfoA;
    InternetApi.InternetReadFile = &TFakeEntries::InternetReadFile;
    InternetApi.InternetCloseHandle = &TFakeEntries::InternetCloseHandle;
    InternetApi.InternetSetOptionA = &TFakeEntries::InternetSetOptionA;
    InternetApi.InternetQueryDataAvailable = &TFakeEntries::InternetQueryDataAvailable;
    FileHooks.CreateFileA = &TFakeEntries::CreateFileA;
    FileHooks.WriteFile = &TFakeEntries::WriteFile;
    FileHooks.CloseHandle = &TFakeEntries::CloseHandle;
    FileHooks.GetLastError = &TFakeEntries::GetLastError;
}

TFakeInternet::~TFakeInternet()
{
    for (auto& file : Files) ::CloseHandle(file.first);
    InternetApi = Previous;
    FileHooks = PreviousFileHooks;
    Active = nullptr;
}

void TFakeInternet::FailNext(const std::string& Function)
{
    ++PendingFailures[Function];
}

void TFakeInternet::ShortWriteNext(DWORD Written)
{
    ShortWrites.push_back(Written);
}

std::vector<std::string> TFakeInternet::CallsOf(const std::string& Function) const
{
    std::vector<std::string> lines;
    for (const std::string& line : Calls) {
        if (line.compare(0, Function.size() + 1, Function + "(") == 0) lines.push_back(line);
    }
    return lines;
}

int TFakeInternet::OpenHandles() const
{
    return static_cast<int>(std::count_if(Handles.begin(), Handles.end(), [](const THandle& h) { return h.Open; }));
}

TFakeInternet::THandle& TFakeInternet::NewHandle(const std::string& Kind)
{
    Handles.emplace_back();
    Handles.back().Name = Kind + std::to_string(++Opened[Kind]);
    return Handles.back();
}

TFakeInternet::THandle* TFakeInternet::Find(HINTERNET Handle, const char* Kind)
{
    for (THandle& h : Handles) {
        if (&h == Handle) {
            const bool kindFits = Kind[0] == '\0' || h.Name.compare(0, std::strlen(Kind), Kind) == 0;
            if (!h.Open || !kindFits) break;
            return &h;
        }
    }
    LastError = ERROR_INVALID_HANDLE;
    return nullptr;
}

bool TFakeInternet::TakeFailure(const std::string& Function)
{
    auto pending = PendingFailures.find(Function);
    if (pending == PendingFailures.end() || pending->second == 0) return false;
    --pending->second;
    LastError = ERROR_INTERNET_CANNOT_CONNECT;
    return true;
}

std::string TFakeInternet::FileName(HANDLE File)
{
    auto found = Files.find(File);
    return found == Files.end() ? "bad" : found->second;
}
