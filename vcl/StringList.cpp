#include "vcl/StringList.h"

#include "vcl/Exception.h"
#include "vcl/SysUtils.h"

#include <algorithm>

void TStringList::SetText(const std::string& Text)
{
    FLines.clear();
    // Whatever follows the first NUL byte is not part of the text.
    const std::string::size_type end = std::min(Text.find('\0'), Text.size());
    std::string::size_type pos = 0;
    while (pos < end) {
        const std::string::size_type start = pos;
        while (pos < end && Text[pos] != '\r' && Text[pos] != '\n') ++pos;
        FLines.emplace_back(Text, start, pos - start);
        if (pos < end && Text[pos] == '\r') ++pos;
        if (pos < end && Text[pos] == '\n') ++pos;
    }
}

std::int32_t TStringList::Count() const
{
    return static_cast<std::int32_t>(FLines.size());
}

const std::string& TStringList::Strings(std::int32_t Index) const
{
    if (Index < 0 || Index >= Count()) throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
    return FLines[static_cast<std::size_t>(Index)];
}
