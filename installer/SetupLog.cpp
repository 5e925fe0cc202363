#include "installer/SetupLog.h"

#include "vcl/UniqueHandle.h"

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <memory>

namespace {

using TLogFile = TUniqueHandle<HANDLE, &::CloseHandle, -1>;

// Off: no log, or it ended; Holding: lines wait in Held until the log's
// place is known; Writing: lines go to File.
enum class TLogState { Off, Holding, Writing };

TLogState State = TLogState::Off;
std::string LogPath; // the log's full path
std::string Held;    // UTF-8 lines that wait for PlaceLog
TLogFile File;
uint32_t Lost = 0;   // lines since the last one written that could not be

// Path made full from the current folder; empty when it cannot be.
std::string FullPath(const std::string& Path)
{
    const DWORD size = GetFullPathNameA(Path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::string();
    std::string full(size, '\0');
    const DWORD length = GetFullPathNameA(Path.c_str(), size, &full[0], nullptr);
    full.resize(length < size ? length : 0);
    return full;
}

// Text in the ANSI code page as UTF-8, every control character (a line break
// in a value read from the registry or the server) as "?", so that one event
// stays one line.
std::string Utf8Line(const std::string& Ansi)
{
    const int ansiSize = static_cast<int>(Ansi.size());
    const int wideSize = MultiByteToWideChar(CP_ACP, 0, Ansi.data(), ansiSize, nullptr, 0);
    const std::unique_ptr<wchar_t[]> wide(new wchar_t[static_cast<std::size_t>(wideSize) + 1]);
    MultiByteToWideChar(CP_ACP, 0, Ansi.data(), ansiSize, wide.get(), wideSize);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.get(), wideSize, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.get(), wideSize, &utf8[0], size, nullptr, nullptr);
    for (char& c : utf8)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return utf8;
}

// Writes Lines to the file, said first how many lines were lost before
// them, if any; a write that fails or falls short counts one more lost.
void WriteHeld(const std::string& Lines)
{
    char note[64] = "";
    if (Lost != 0) wsprintfA(note, "(%lu earlier lines of the log could not be written)\r\n", Lost);
    const std::string text = note + Lines;
    DWORD written = 0;
    if (WriteFile(File.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size())
        Lost = 0;
    else
        ++Lost;
}

// The file is opened as it stands, a link itself and not what it points to
// (FILE_FLAG_OPEN_REPARSE_POINT), and emptied only once it is known to be no
// link: a link planted at the log's path would otherwise have the elevated
// program write over another file. The log's place is compared with the
// install folder as full paths, case-insensitively as Windows compares names.
// Gives no file when the log may not or cannot be written.
TLogFile OpenLogFile(const std::string& Folder)
{
    std::string folder = Folder.empty() ? std::string() : FullPath(Folder);
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    const int length = static_cast<int>(folder.size());
    if (!folder.empty() && LogPath.size() > folder.size() &&
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, LogPath.data(), length, folder.data(), length) == CSTR_EQUAL)
        return TLogFile();
    TLogFile file(CreateFileA(LogPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || info.nNumberOfLinks > 1 ||
        !SetEndOfFile(file.Get()))
        return TLogFile();
    return file;
}

} // namespace

void OpenLog(const std::string& Path) noexcept
{
    try {
        LogPath = FullPath(Path);
        State = LogPath.empty() ? TLogState::Off : TLogState::Holding;
    } catch (...) {
        State = TLogState::Off;
    }
}

// Every failure of the log is its own: it is counted or ends the log, and
// never reaches the run.
void WriteLog(const std::string& Line) noexcept
{
    if (State == TLogState::Off) return;
    try {
        SYSTEMTIME time;
        GetLocalTime(&time);
        char stamp[32];
        wsprintfA(stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", time.wYear, time.wMonth, time.wDay, time.wHour,
                  time.wMinute, time.wSecond, time.wMilliseconds);
        const std::string text = stamp + Utf8Line(Line) + "\r\n";
        if (State == TLogState::Holding)
            Held += text;
        else
            WriteHeld(text);
    } catch (...) {
        ++Lost;
    }
}

// wvsprintfA writes at most 1024 characters and their NUL.
void WriteLogFormat(const char* Format, ...) noexcept
{
    if (State == TLogState::Off) return;
    char line[1025];
    va_list values;
    va_start(values, Format);
    wvsprintfA(line, Format, values);
    va_end(values);
    try {
        WriteLog(line);
    } catch (...) {
        ++Lost;
    }
}

void PlaceLog(const std::string& Folder) noexcept
{
    if (State != TLogState::Holding) return;
    State = TLogState::Off;
    try {
        File = OpenLogFile(Folder);
        if (File) {
            State = TLogState::Writing;
            WriteHeld(Held);
        }
    } catch (...) {
    }
    Held = std::string();
}
