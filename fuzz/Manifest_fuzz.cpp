// Feeds arbitrary bytes as a manifest to the line splitting, the integer
// conversion and the distribution tool's check, and checks what must hold
// for every input.
#include "publish/ManifestCheck.h"
#include "vcl/Exception.h"
#include "vcl/StringList.h"
#include "vcl/SysUtils.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

// The decimal value of a text of spaces, one optional sign and digits, when
// it fits in 64 bits; false for any other text.
bool PlainDecimal(const std::string& S, std::int64_t& Value)
{
    std::string::size_type pos = S.find_first_not_of(' ');
    if (pos == std::string::npos) return false;
    const bool negative = S[pos] == '-';
    if (S[pos] == '+' || S[pos] == '-') ++pos;
    if (pos == S.size() || S.size() - pos > 18) return false;
    Value = 0;
    for (; pos < S.size(); ++pos) {
        if (S[pos] < '0' || S[pos] > '9') return false;
        Value = Value * 10 + (S[pos] - '0');
    }
    if (negative) Value = -Value;
    return true;
}

void CheckConversion(const std::string& Line)
{
    std::int32_t value;
    try {
        value = StrToInt(Line);
    } catch (const Exception& e) {
        Require(e.Message == "'" + Line + "' is not a valid integer value");
        std::int64_t decimal;
        if (PlainDecimal(Line, decimal)) Require(decimal < INT32_MIN || decimal > INT32_MAX);
        return;
    }
    Require(StrToInt(std::to_string(value)) == value);
    std::int64_t decimal;
    if (PlainDecimal(Line, decimal)) Require(decimal == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TStringList lines;
    lines.SetText(text);

    std::string joined;
    for (std::int32_t i = 0; i < lines.Count(); ++i) {
        Require(lines[i].find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        joined += lines[i] + "\r\n";
        CheckConversion(lines[i]);
    }
    // Lines hold no break, so joining and splitting again gives them back.
    TStringList again;
    again.SetText(joined);
    Require(again.Count() == lines.Count());
    for (std::int32_t i = 0; i < lines.Count(); ++i) Require(again[i] == lines[i]);

    for (const TFinding& f : CheckManifest(text, "/nonexistent/velto-fuzz")) {
        Require(f.Line >= 0 && f.Line <= lines.Count() + 1 && !f.Text.empty());
    }
    return 0;
}
