#include "distribution/CodePage.h"

#include <iconv.h>

namespace {

// One byte pair of code page 949 through the C library's converter; 0 when it
// maps nothing.
char16_t DecodeKoreanPair(unsigned char Lead, unsigned char Trail)
{
    // The converter is opened once and kept for the life of the program.
    static const iconv_t converter = iconv_open("UTF-16LE", "CP949");
    if (converter == reinterpret_cast<iconv_t>(-1)) return 0;
    char in[2] = {static_cast<char>(Lead), static_cast<char>(Trail)};
    unsigned char out[4] = {};
    char* inPos = in;
    char* outPos = reinterpret_cast<char*>(out);
    std::size_t inLeft = sizeof in;
    std::size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inPos, &inLeft, &outPos, &outLeft) == static_cast<std::size_t>(-1)) return 0;
    if (inLeft != 0 || outLeft != 2) return 0;
    return static_cast<char16_t>(out[0] | (out[1] << 8));
}

// Code page 949 as Windows maps it. The C library's table agrees with it on
// every byte pair but two ranges, which Windows maps and the library does not:
// the single byte 0x80, and the rows C9 and FE of user-defined characters,
// which go to the private-use area from U+E000 on.
bool DecodeKorean(const std::string& Text, std::u16string& Wide)
{
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const unsigned char lead = static_cast<unsigned char>(Text[i]);
        if (lead <= 0x80) {
            Wide.push_back(lead);
            continue;
        }
        if (lead == 0xFF || i + 1 == Text.size()) return false;
        const unsigned char trail = static_cast<unsigned char>(Text[++i]);
        char16_t unit = 0;
        if ((lead == 0xC9 || lead == 0xFE) && trail >= 0xA1 && trail <= 0xFE) {
            unit = static_cast<char16_t>((lead == 0xC9 ? 0xE000 : 0xE05E) + (trail - 0xA1));
        } else {
            unit = DecodeKoreanPair(lead, trail);
        }
        if (unit == 0) return false;
        Wide.push_back(unit);
    }
    return true;
}

} // namespace

bool DecodeCodePage(std::uint32_t CodePage, const std::string& Text, std::u16string& Wide)
{
    Wide.clear();
    return CodePage == KoreanCodePage && DecodeKorean(Text, Wide);
}
