#include "vcl/SysUtils.h"

#include "vcl/Exception.h"

namespace {

[[noreturn]] void ConvertError(const std::string& S)
{
    throw Exception("'" + S + "' is not a valid integer value");
}

// The value of one hexadecimal digit, or -1 for any other byte.
int HexDigit(char C)
{
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

} // namespace

std::int32_t StrToInt(const std::string& S)
{
    std::string::size_type pos = 0;
    const std::string::size_type len = S.size();
    while (pos < len && S[pos] == ' ') ++pos;

    bool negative = false;
    if (pos < len && (S[pos] == '+' || S[pos] == '-')) negative = S[pos++] == '-';

    bool hex = false;
    if (pos < len && (S[pos] == '$' || S[pos] == 'x' || S[pos] == 'X')) {
        hex = true;
        ++pos;
    } else if (pos + 1 < len && S[pos] == '0' && (S[pos + 1] == 'x' || S[pos + 1] == 'X')) {
        hex = true;
        pos += 2;
    }

    if (pos == len) ConvertError(S);

    if (hex) {
        std::uint32_t value = 0;
        int significant = 0;
        for (; pos < len; ++pos) {
            const int digit = HexDigit(S[pos]);
            if (digit < 0) ConvertError(S);
            if (value != 0 || digit != 0) ++significant;
            if (significant > 8) ConvertError(S);
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        // Negation in unsigned arithmetic wraps as two's complement does.
        if (negative) value = 0u - value;
        return static_cast<std::int32_t>(value);
    }

    // The magnitude is capped just past the largest one a sign can carry.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (; pos < len; ++pos) {
        if (S[pos] < '0' || S[pos] > '9') ConvertError(S);
        magnitude = magnitude * 10 + (S[pos] - '0');
        if (magnitude > limit) ConvertError(S);
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::string IntToStr(std::int32_t Value)
{
    std::uint32_t magnitude = Value < 0 ? 0u - static_cast<std::uint32_t>(Value) : static_cast<std::uint32_t>(Value);
    // Written from the end: at most ten digits and the sign.
    char text[11];
    char* first = text + sizeof text;
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (Value < 0) *--first = '-';
    return std::string(first, text + sizeof text);
}
