#include "publish/TemporaryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::string SystemMessage(DWORD Code)
{
    return std::system_category().message(static_cast<int>(Code));
}

// CREATE_NEW fails for any existing name, a link included; the link itself is
// opened, never its target.
bool CreateAndWrite(const std::filesystem::path& Path, const std::string& Content, bool& Created, std::string& Error)
{
    const HANDLE file = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Error = SystemMessage(GetLastError());
        return false;
    }
    Created = true;
    bool written = true;
    for (std::size_t done = 0; written && done < Content.size();) {
        DWORD count = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(Content.size() - done, 1 << 20));
        written = WriteFile(file, Content.data() + done, chunk, &count, nullptr) && count > 0;
        if (!written) Error = SystemMessage(GetLastError());
        done += count;
    }
    if (!CloseHandle(file) && written) {
        Error = SystemMessage(GetLastError());
        written = false;
    }
    return written;
}
#else
// O_EXCL with O_CREAT fails for any existing name, a link included, and
// O_NOFOLLOW says the same for the link should the system differ.
bool CreateAndWrite(const std::filesystem::path& Path, const std::string& Content, bool& Created, std::string& Error)
{
    const int file = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0) {
        Error = std::strerror(errno);
        return false;
    }
    Created = true;
    bool written = true;
    for (std::size_t done = 0; written && done < Content.size();) {
        const ssize_t count = write(file, Content.data() + done, Content.size() - done);
        written = count > 0;
        if (!written) Error = count < 0 ? std::strerror(errno) : "nothing written";
        if (written) done += static_cast<std::size_t>(count);
    }
    if (close(file) != 0 && written) {
        Error = std::strerror(errno);
        written = false;
    }
    return written;
}
#endif

} // namespace

TTemporaryFile::TTemporaryFile(std::filesystem::path Path) : Path(std::move(Path))
{
}

TTemporaryFile::~TTemporaryFile()
{
    std::error_code ignored;
    if (Created) std::filesystem::remove(Path, ignored);
}

bool TTemporaryFile::Write(const std::string& Content, std::string& Error)
{
    return CreateAndWrite(Path, Content, Created, Error);
}

bool TTemporaryFile::RenameTo(const std::filesystem::path& Target, std::string& Error)
{
    std::error_code ec;
    std::filesystem::rename(Path, Target, ec);
    if (ec) {
        Error = ec.message();
        return false;
    }
    Created = false;
    return true;
}
