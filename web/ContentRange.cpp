#include "web/ContentRange.h"

namespace {

// Reads the decimal number at Text[Position...] up to the first other byte
// into Value and moves Position past it; false when no digit stands there or
// the number passes 64 bits.
bool ReadNumber(const std::string& Text, std::size_t& Position, std::uint64_t& Value) noexcept
{
    const std::size_t start = Position;
    Value = 0;
    while (Position < Text.size() && Text[Position] >= '0' && Text[Position] <= '9') {
        const std::uint64_t digit = static_cast<std::uint64_t>(Text[Position] - '0');
        if (Value > (UINT64_MAX - digit) / 10) return false;
        Value = Value * 10 + digit;
        ++Position;
    }
    return Position > start;
}

// The decimal form of Value.
std::string Decimal(std::uint64_t Value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + Value % 10));
        Value /= 10;
    } while (Value != 0);
    return digits;
}

} // namespace

std::string RangeHeaders(std::uint64_t From, const std::string& Validator)
{
    std::string headers = "Range: bytes=" + Decimal(From) + "-";
    if (!Validator.empty()) headers += "\r\nIf-Range: " + Validator;
    return headers;
}

bool ContentRangeContinues(const std::string& Value, std::uint64_t From, std::uint64_t ExpectedTotal) noexcept
{
    static const char unit[] = "bytes ";
    if (Value.compare(0, sizeof unit - 1, unit) != 0) return false;
    std::size_t position = sizeof unit - 1;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
    if (!ReadNumber(Value, position, first) || position >= Value.size() || Value[position++] != '-' ||
        !ReadNumber(Value, position, last) || position >= Value.size() || Value[position++] != '/' ||
        !ReadNumber(Value, position, total) || position != Value.size())
        return false;
    return first == From && total == ExpectedTotal && first <= last && last + 1 == total;
}
