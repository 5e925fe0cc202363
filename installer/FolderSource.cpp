#include "installer/FolderSource.h"

#include "vcl/SystemHandles.h"
#include "web/ResponseLimit.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The longest full name that the system gives for an open file or folder,
// its NUL included, and the size of each read.
constexpr DWORD NameSize = 2 * MAX_PATH;
constexpr DWORD ReadSize = 65536;

// Gives false, with Agent's outcome that of a read that failed with Error.
bool FailedRead(TWebAgent& Agent, DWORD Error)
{
    Agent.Failure = TFailure::Local;
    Agent.SystemError = Error;
    return false;
}

} // namespace

TFolderSource::TFolderSource(std::string Path) : Folder(std::move(Path))
{
}

std::string TFolderSource::PathOf(const std::string& Name) const
{
    std::string path = Folder.back() == '\\' ? Folder + Name : Folder + '\\' + Name;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

bool TFolderSource::Read(const std::string& Path, HANDLE File, TWebAgent& Agent) const
{
    Agent.Status = 0;
    Agent.Received = 0;
    Agent.FileBytes = 0;
    Agent.RetryAfter = -1;
    // The file counts only when the system names it by the folder's own name
    // (as the system names the folder, through whatever the administrator's
    // path leads through), a backslash and the entry's name: a link in a
    // sub-folder, or a file that Wine reaches through a link of the host's
    // file system whatever the flags say, is named by where it leads. The
    // file itself is opened as it stands, a link as a link, and shared for
    // reading only, so that nothing writes it while it is read; a file of a
    // second name could be one that only the elevated run may read,
    // linked into a folder that others can write.
    const TPlainFile folder(CreateFileA(Folder.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder) return FailedRead(Agent, GetLastError());
    const TPlainFile file(CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return FailedRead(Agent, GetLastError());
    char expected[NameSize + MAX_PATH];
    char named[NameSize];
    DWORD length = GetFinalPathNameByHandleA(folder.Get(), expected, NameSize, FILE_NAME_OPENED);
    BY_HANDLE_FILE_INFORMATION info;
    // The name's part of Path, after the folder and its separator.
    const std::size_t at = Folder.size() + (Folder.back() == '\\' ? 0 : 1);
    if (length == 0 || length >= NameSize || Path.size() <= at || Path.size() - at >= MAX_PATH ||
        !GetFileInformationByHandle(file.Get(), &info)) {
        return FailedRead(Agent, GetLastError());
    }
    if (expected[length - 1] != '\\') expected[length++] = '\\';
    lstrcpynA(expected + length, Path.c_str() + at, MAX_PATH);
    const DWORD namedLength = GetFinalPathNameByHandleA(file.Get(), named, NameSize, FILE_NAME_OPENED);
    if (info.nNumberOfLinks != 1 ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) || namedLength == 0 ||
        namedLength >= NameSize ||
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, named, static_cast<int>(namedLength), expected, -1) !=
            CSTR_EQUAL) {
        return FailedRead(Agent, ERROR_CANT_ACCESS_FILE);
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const bool inMemory = File == INVALID_HANDLE_VALUE;
    if (inMemory && size > MaxResponseBytes) return FailedRead(Agent, ERROR_FILE_TOO_LARGE);
    LARGE_INTEGER start{};
    if (!inMemory && (!SetFilePointerEx(File, start, nullptr, FILE_BEGIN) || !SetEndOfFile(File)))
        return FailedRead(Agent, GetLastError());

    // The bytes go as a request's do: each read to the body sink first, then
    // into the file with a report, or into Response up to the first NUL. A
    // file that grows while it is read cannot: it is shared for reading only.
    if (Agent.BodySink != nullptr) Agent.BodySink->Restart();
    if (inMemory) Agent.Response.clear();
    std::vector<char> buffer(ReadSize);
    bool textEnded = false;
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.Get(), buffer.data(), ReadSize, &count, nullptr)) return FailedRead(Agent, GetLastError());
        if (count == 0) break;
        Agent.Received += count;
        if (Agent.BodySink != nullptr && !Agent.BodySink->Take(buffer.data(), count)) return FailedRead(Agent, 0);
        if (inMemory) {
            if (Agent.Received > MaxResponseBytes) {
                Agent.Response.clear();
                return FailedRead(Agent, ERROR_FILE_TOO_LARGE);
            }
            if (textEnded) continue;
            const char* const end = static_cast<const char*>(std::memchr(buffer.data(), '\0', count));
            textEnded = end != nullptr;
            Agent.Response.append(buffer.data(), textEnded ? static_cast<std::size_t>(end - buffer.data()) : count);
            continue;
        }
        DWORD wrote = 0;
        if (!WriteFile(File, buffer.data(), count, &wrote, nullptr) || wrote != count)
            return FailedRead(Agent, GetLastError());
        Agent.FileBytes += wrote;
        if (Agent.OnProgress) {
            Agent.OnProgress(static_cast<std::int32_t>(wrote), static_cast<std::int32_t>(Agent.FileBytes),
                             static_cast<std::int32_t>(size));
        }
    }
    Agent.Status = 200;
    Agent.Failure = TFailure::None;
    Agent.SystemError = 0;
    return true;
}
