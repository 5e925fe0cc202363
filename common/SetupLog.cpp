#include "common/SetupLog.h"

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

// Path, as GetFinalPathNameByHandleA or a caller that names a \\?\ path
// spells it, in the plain form of a full path into Plain (MAX_PATH
// characters): "\\?\C:\..." as "C:\...", "\\?\UNC\server\..." as
// "\\server\...". False when it is longer.
bool PlainPath(const char* Path, char* Plain)
{
    const char* rest = Path;
    const char* lead = "";
    if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, Path, 8, "\\\\?\\UNC\\", 8) == CSTR_EQUAL) {
        rest = Path + 8;
        lead = "\\\\";
    } else if (CompareStringA(LOCALE_INVARIANT, 0, Path, 4, "\\\\?\\", 4) == CSTR_EQUAL) {
        rest = Path + 4;
    }
    if (lstrlenA(lead) + lstrlenA(rest) >= MAX_PATH) return false;
    lstrcpyA(Plain, lead);
    lstrcatA(Plain, rest);
    return true;
}

// The path that the open file or folder Handle has once every link and
// junction on its way is followed, in the plain form, into Final (MAX_PATH
// characters); false when it cannot be had.
bool FinalPath(HANDLE Handle, char* Final)
{
    char path[MAX_PATH + 8];
    const DWORD length = GetFinalPathNameByHandleA(Handle, path, sizeof path, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return length != 0 && length < sizeof path && PlainPath(path, Final);
}

// Whether Path lies inside Folder, compared case-insensitively as Windows
// compares names.
bool Inside(const char* Path, const char* Folder)
{
    const int length = lstrlenA(Folder);
    return length > 0 && lstrlenA(Path) > length &&
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, Path, length, Folder, length) == CSTR_EQUAL &&
        (Folder[length - 1] == '\\' || Path[length] == '\\');
}

// Whether the open log file File may be written: no link itself, the file
// that the path asked for names when every link and junction in its folders
// is followed (its final path is the long form of that path), and not inside
// Folder, the install folder, as that folder's own final path has it (as
// spelt, when it cannot be opened).
bool MayWrite(HANDLE File, const char* Folder)
{
    BY_HANDLE_FILE_INFORMATION info{};
    char final[MAX_PATH];
    char asked[MAX_PATH];
    char path[MAX_PATH];
    if (!GetFileInformationByHandle(File, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        info.nNumberOfLinks > 1 || !FinalPath(File, final)) {
        return false;
    }
    const DWORD length = GetLongPathNameA(LogPath, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || !PlainPath(path, asked) ||
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, final, -1, asked, -1) != CSTR_EQUAL) {
        return false;
    }
    if (*Folder == '\0') return true;
    char folder[MAX_PATH];
    const TPlainFile opened(CreateFileA(Folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!(opened && FinalPath(opened.Get(), folder)) && !(FullPath(Folder, path) && PlainPath(path, folder))) {
        return false;
    }
    return !Inside(final, folder);
}

// The file is opened as it stands, a link itself and not what it points to
// (FILE_FLAG_OPEN_REPARSE_POINT), and emptied only once MayWrite has passed
// it: a link planted at the log's path or in a folder on its way would
// otherwise have the elevated program write over another file, and a short
// name or a \\?\ path would place the log inside the install folder. A file
// that this attempt created is removed again, through its handle, when it
// may not be written. Gives no file when the log may not or cannot be
// written.
TPlainFile OpenLogFile(const char* Folder)
{
    const DWORD attributes = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    TPlainFile file(
        CreateFileA(LogPath, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW, attributes, nullptr));
    const bool created = static_cast<bool>(file);
    if (!created && GetLastError() == ERROR_FILE_EXISTS) {
        file.Reset(CreateFileA(LogPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, attributes, nullptr));
    }
    if (!file) return TPlainFile();
    if (!MayWrite(file.Get(), Folder)) {
        FILE_DISPOSITION_INFO remove{TRUE};
        if (created) SetFileInformationByHandle(file.Get(), FileDispositionInfo, &remove, sizeof remove);
        return TPlainFile();
    }
    if (!SetEndOfFile(file.Get())) return TPlainFile();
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
