#include "diag/Debug.h"

#include "Settings.h"

#if VELTO_DEBUG_TRACE

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Formats Format with Args, one integer per directive, never reading past Args.
std::string FormatLine(const char* Format, std::initializer_list<std::int32_t> Args)
{
    std::string line;
    const std::int32_t* next = Args.begin();
    for (const char* p = Format; *p != '\0'; ++p) {
        if (*p != '%') {
            line += *p;
            continue;
        }
        if (p[1] == '%') {
            line += '%';
            ++p;
            continue;
        }
        const char* start = p++;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '0' || *p == '#') ++p;
        int widthDigits = 0;
        while (*p >= '0' && *p <= '9' && widthDigits < 3) {
            ++p;
            ++widthDigits;
        }
        const bool known = *p == 'd' || *p == 'i' || *p == 'u' || *p == 'x' || *p == 'X';
        if (!known || next == Args.end()) {
            line.append(start, *p == '\0' ? p : p + 1);
            if (*p == '\0') break;
            continue;
        }
        char directive[16];
        std::snprintf(directive, sizeof directive, "%.*s", static_cast<int>(p + 1 - start), start);
        char piece[64];
        std::snprintf(piece, sizeof piece, directive, *next++);
        line += piece;
    }
    return line;
}

} // namespace

void DebugPrint(const char* Format, std::initializer_list<std::int32_t> Args, std::int32_t Channel)
{
    if (Format == nullptr || Channel != 0) return;
    std::string line = FormatLine(Format, Args) + "\n";
#ifdef _WIN32
    OutputDebugStringA(line.c_str());
#else
    std::fputs(line.c_str(), stderr);
#endif
}

#else

void DebugPrint(const char*, std::initializer_list<std::int32_t>, std::int32_t)
{
}

#endif
