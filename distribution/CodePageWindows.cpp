#include "distribution/CodePage.h"

#include <windows.h>

bool DecodeCodePage(std::uint32_t CodePage, const std::string& Text, std::u16string& Wide)
{
    Wide.clear();
    if (Text.empty()) return true;
    const int length = static_cast<int>(Text.size());
    const int needed = MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, Text.data(), length, nullptr, 0);
    if (needed <= 0) return false;
    Wide.resize(static_cast<std::size_t>(needed));
    return MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, Text.data(), length,
                               reinterpret_cast<wchar_t*>(&Wide[0]), needed) == needed;
}
