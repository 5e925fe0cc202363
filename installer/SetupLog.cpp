#include "installer/SetupLog.h"

#include "vcl/SystemHandles.h"

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <string>

namespace {

// Off: no log, or it ended; Holding: lines wait in Held until the log's
// place is known; Writing: lines go to File.
enum class TLogState { Off, Holding, Writing };

TLogState State = TLogState::Off;
char LogPath[MAX_PATH]; // the log's full path
std::string Held;       // UTF-8 lines that wait for PlaceLog
TPlainFile File;
DWORD Lost = 0; // lines since the last one written that could not be

// Path made full from the current folder into Full, MAX_PATH characters;
// false when it cannot be or is longer.
bool FullPath(const char* Path, char* Full)
{
    const DWORD length = GetFullPathNameA(Path, MAX_PATH, Full, nullptr);
    return length != 0 && length < MAX_PATH;
}

// Writes Size bytes of Bytes to the file, said first how many lines were
// lost before them, if any; a write that fails or falls short counts one
// more lost.
void WriteBytes(const char* Bytes, DWORD Size)
{
    DWORD written = 0;
    if (Lost != 0) {
        char note[64];
        const int length = wsprintfA(note, "(%lu earlier lines of the log could not be written)\r\n", Lost);
        WriteFile(File.Get(), note, static_cast<DWORD>(length), &written, nullptr);
    }
    if (WriteFile(File.Get(), Bytes, Size, &written, nullptr) && written == Size)
        Lost = 0;
    else
        ++Lost;
}

// Adds one line, Size bytes of Text in the ANSI code page, with the local
// time before it, as UTF-8; every control character (a line break in a value
// read from the registry or the server) becomes "?", so that one event stays
// one line. What fails is the log's own: the line is counted as lost.
void AddLine(const char* Text, int Size) noexcept
{
    if (State == TLogState::Off) return;
    try {
        const int wideSize = MultiByteToWideChar(CP_ACP, 0, Text, Size, nullptr, 0);
        // The buffers are strings, which the program links for its texts anyway.
        std::u16string wideText;
        wideText.resize(static_cast<std::size_t>(wideSize));
        wchar_t* const wide = reinterpret_cast<wchar_t*>(&wideText[0]);
        MultiByteToWideChar(CP_ACP, 0, Text, Size, wide, wideSize);
        const int utf8Size = WideCharToMultiByte(CP_UTF8, 0, wide, wideSize, nullptr, 0, nullptr, nullptr);
        std::string lineText;
        lineText.resize(static_cast<std::size_t>(utf8Size) + 40);
        char* const line = &lineText[0];
        SYSTEMTIME time;
        GetLocalTime(&time);
        const int stamp = wsprintfA(line, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", time.wYear, time.wMonth, time.wDay,
                                    time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
        char* const text = line + stamp;
        WideCharToMultiByte(CP_UTF8, 0, wide, wideSize, text, utf8Size, nullptr, nullptr);
        for (int i = 0; i < utf8Size; ++i)
            if (static_cast<unsigned char>(text[i]) < 0x20) text[i] = '?';
        text[utf8Size] = '\r';
        text[utf8Size + 1] = '\n';
        const DWORD length = static_cast<DWORD>(stamp + utf8Size + 2);
        if (State == TLogState::Holding)
            Held.append(line, length);
        else
            WriteBytes(line, length);
    } catch (...) {
        ++Lost;
    }
}

// The file is opened as it stands, a link itself and not what it points to
// (FILE_FLAG_OPEN_REPARSE_POINT), and emptied only once it is known to be no
// link: a link planted at the log's path would otherwise have the elevated
// program write over another file. The log's place is compared with the
// install folder as full paths, case-insensitively as Windows compares names.
// Gives no file when the log may not or cannot be written.
TPlainFile OpenLogFile(const char* Folder)
{
    char folder[MAX_PATH + 1];
    if (*Folder != '\0' && FullPath(Folder, folder)) {
        int length = lstrlenA(folder);
        if (folder[length - 1] != '\\') folder[length++] = '\\';
        if (lstrlenA(LogPath) > length &&
            CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, LogPath, length, folder, length) == CSTR_EQUAL)
            return TPlainFile();
    }
    TPlainFile file(CreateFileA(LogPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || info.nNumberOfLinks > 1 ||
        !SetEndOfFile(file.Get()))
        return TPlainFile();
    return file;
}

} // namespace

void OpenLog(const char* Path) noexcept
{
    State = FullPath(Path, LogPath) ? TLogState::Holding : TLogState::Off;
}

void WriteLog(const std::string& Line) noexcept
{
    AddLine(Line.data(), static_cast<int>(Line.size()));
}

// wvsprintfA writes at most 1024 characters and their NUL.
void WriteLogFormat(const char* Format, ...) noexcept
{
    if (State == TLogState::Off) return;
    char line[1025];
    va_list values;
    va_start(values, Format);
    const int length = wvsprintfA(line, Format, values);
    va_end(values);
    AddLine(line, length);
}

// The failure's text and its code after it in one buffer: wvsprintfA writes
// at most 1024 characters and their NUL, the code at most 27 more.
void WriteFailure(std::uint32_t SystemError, const char* Format, ...) noexcept
{
    if (State == TLogState::Off) return;
    char line[1060];
    va_list values;
    va_start(values, Format);
    int length = wvsprintfA(line, Format, values);
    va_end(values);
    if (SystemError != 0) length += wsprintfA(line + length, " (system error %lu)", static_cast<DWORD>(SystemError));
    AddLine(line, length);
}

void PlaceLog(const char* Folder) noexcept
{
    if (State != TLogState::Holding) return;
    State = TLogState::Off;
    File = OpenLogFile(Folder);
    if (File) {
        State = TLogState::Writing;
        WriteBytes(Held.data(), static_cast<DWORD>(Held.size()));
    }
    Held = std::string();
}
