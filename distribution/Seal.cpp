#include "distribution/Seal.h"

#include <string_view>

// The lines are read as views into the text: no line is copied but a file's
// name.

namespace {

using TView = std::string_view;

// The value of hex digit Digit (either case); -1 for any other byte.
int HexValue(char Digit)
{
    if (Digit >= '0' && Digit <= '9') return Digit - '0';
    if (Digit >= 'a' && Digit <= 'f') return Digit - 'a' + 10;
    if (Digit >= 'A' && Digit <= 'F') return Digit - 'A' + 10;
    return -1;
}

// Decodes Text, an even number of hex digits, into Count bytes at Bytes;
// false for any other text or another count.
bool DecodeHex(TView Text, unsigned char* Bytes, std::size_t Count)
{
    if (Text.size() != 2 * Count) return false;
    for (std::size_t i = 0; i < Count; ++i) {
        const int high = HexValue(Text[2 * i]);
        const int low = HexValue(Text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        Bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

// Reads Text, at most 19 decimal digits (which a 64-bit number always
// holds) without a leading 0 (but "0" itself), as a number of at most Max;
// false for any other text.
bool DecodeNumber(TView Text, std::uint64_t Max, std::uint64_t& Number)
{
    if (Text.empty() || Text.size() > 19 || (Text[0] == '0' && Text.size() > 1)) return false;
    Number = 0;
    for (const char digit : Text) {
        if (digit < '0' || digit > '9') return false;
        Number = Number * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    return Number <= Max;
}

// The six numbers of "YYYY-MM-DDTHH:MM:SSZ": where each begins, its count of
// digits and its range.
struct TTimeField {
    unsigned char At;
    unsigned char Count;
    short Low;
    short High;
};
const TTimeField TimeFields[] = {{0, 4, 1970, 9999}, {5, 2, 1, 12},  {8, 2, 1, 31},
                                 {11, 2, 0, 23},     {14, 2, 0, 59}, {17, 2, 0, 59}};

// Reads "YYYY-MM-DDTHH:MM:SSZ" into Seconds since 1970.
bool DecodeTime(TView Text, std::int64_t& Seconds)
{
    // Every "0" of the form stands for a decimal digit.
    const TView form = "0000-00-00T00:00:00Z";
    if (Text.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const bool digit = Text[i] >= '0' && Text[i] <= '9';
        if (form[i] == '0' ? !digit : Text[i] != form[i]) return false;
    }
    int values[6];
    for (int f = 0; f < 6; ++f) {
        const TTimeField& field = TimeFields[f];
        int value = 0;
        for (int i = field.At; i < field.At + field.Count; ++i) value = value * 10 + (Text[i] - '0');
        if (value < field.Low || value > field.High) return false;
        values[f] = value;
    }
    const int year = values[0], month = values[1], day = values[2];
    static const unsigned char monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > monthDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    Seconds = SecondsSinceEpoch(year, month, day, values[3], values[4], values[5]);
    return true;
}

// Splits Line, "<Keyword> <rest>", giving the rest; false when Line does not
// begin with Keyword and a space or the rest is empty.
bool TakeKeyword(TView Line, TView Keyword, TView& Rest)
{
    if (Line.size() <= Keyword.size() + 1 || Line.substr(0, Keyword.size()) != Keyword || Line[Keyword.size()] != ' ') {
        return false;
    }
    Rest = Line.substr(Keyword.size() + 1);
    return true;
}

// Reads "<hash> <length> <name>"; the name is the rest of the line and may
// hold spaces, but is not empty.
bool DecodeFileLine(TView Rest, TSealFile& File)
{
    const std::size_t hashEnd = Rest.find(' ');
    const std::size_t lengthEnd = Rest.find(' ', hashEnd + 1);
    if (hashEnd == TView::npos || lengthEnd == TView::npos || lengthEnd + 1 == Rest.size() ||
        !DecodeHex(Rest.substr(0, hashEnd), File.Hash.data(), File.Hash.size()) ||
        !DecodeNumber(Rest.substr(hashEnd + 1, lengthEnd - hashEnd - 1), UINT64_MAX, File.Length)) {
        return false;
    }
    File.Name.assign(Rest.substr(lengthEnd + 1));
    return true;
}

// Reads "<number>[.<number>]..." as a release's version; see ParseReleaseVersion.
bool DecodeVersion(TView Text, TReleaseVersion& Version)
{
    std::uint64_t numbers[4] = {0, 0, 0, 0};
    std::size_t at = 0;
    for (int i = 0;; ++i) {
        const std::size_t dot = Text.find('.', at);
        if (i == 4 || !DecodeNumber(Text.substr(at, dot - at), 65535, numbers[i])) return false;
        if (dot == TView::npos) break;
        at = dot + 1;
    }
    Version.Text.assign(Text);
    Version.Major = static_cast<std::uint16_t>(numbers[0]);
    Version.Minor = static_cast<std::uint16_t>(numbers[1]);
    return true;
}

} // namespace

bool ParseReleaseVersion(const std::string& Text, TReleaseVersion& Version)
{
    return DecodeVersion(Text, Version);
}

bool ParseSealTime(const std::string& Text, std::int64_t& Seconds)
{
    return DecodeTime(Text, Seconds);
}

namespace {

// The decimal form of Value. Written here rather than with std::to_string,
// whose tables make the installer larger.
std::string Decimal(std::uint32_t Value)
{
    char digits[10];
    std::size_t at = sizeof digits;
    do {
        digits[--at] = static_cast<char>('0' + Value % 10);
    } while ((Value /= 10) != 0);
    return std::string(digits + at, sizeof digits - at);
}

} // namespace

std::string FormatSealTime(std::int64_t Seconds)
{
    // Every division is of 32 bits, so that the installer's i686 build links
    // no 64-bit division of the run time: 86400 is 2^7 * 675, and a second of
    // 9999 shifted by 7 bits still fits.
    const std::uint32_t dayCount = static_cast<std::uint32_t>(Seconds >> 7) / 675;
    const std::uint32_t secondOfDay = static_cast<std::uint32_t>(Seconds - std::int64_t{dayCount} * 86400);
    // The civil date of the day count from 1970, in 400-year eras from March 1 of year 0.
    const std::uint32_t days = dayCount + 719468;
    const std::uint32_t era = days / 146097;
    const std::uint32_t dayOfEra = days - era * 146097;
    const std::uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::uint32_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::uint32_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::uint32_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const std::uint32_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // Written digit by digit: the installer links no printf of the C library.
    std::string text = "0000-00-00T00:00:00Z";
    const auto put = [&text](std::size_t End, std::uint32_t Value) {
        for (std::size_t at = End; Value != 0; Value /= 10) text[--at] = static_cast<char>('0' + Value % 10);
    };
    put(4, year);
    put(7, month);
    put(10, day);
    put(13, secondOfDay / 3600);
    put(16, secondOfDay / 60 % 60);
    put(19, secondOfDay % 60);
    return text;
}

std::int64_t SecondsSinceEpoch(int Year, int Month, int Day, int Hour, int Minute, int Second) noexcept
{
    // Days from 1970-01-01 to the date, counted in 400-year eras from March 1
    // of year 0, so that a leap day falls at the end of its year.
    const int year = Month <= 2 ? Year - 1 : Year;
    const int era = year / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
    return days * 86400 + Hour * 3600 + Minute * 60 + Second;
}

// Kept out of line: inlined into the installation sequence, which is large
// already, it makes setup.exe larger.
__attribute__((noinline)) bool ParseSeal(const std::string& Text, TSeal& Seal, int& FaultLine)
{
    FaultLine = 0;
    if (Text.size() > MaxSealBytes) return false;
    Seal.Files.clear();
    Seal.Version = TReleaseVersion();
    Seal.NamesKey = false;
    const TView text(Text);
    // 1 once the optional version line stands after the expiry.
    int versionLines = 0;
    bool signedAll = false;
    std::size_t at = 0;
    for (int line = 1;; ++line) {
        FaultLine = line;
        if (at == text.size()) return signedAll;
        const std::size_t end = text.find("\r\n", at);
        if (signedAll || end == TView::npos) return false;
        const TView current = text.substr(at, end - at);
        if (current.find_first_of("\r\n") != TView::npos) return false;
        TView rest;
        std::uint64_t number = 0;
        bool good;
        if (line == 1) {
            good = current == "velto-seal 1";
        } else if (line == 2) {
            good = TakeKeyword(current, "serial", rest) && DecodeNumber(rest, UINT32_MAX, number) && number >= 1;
            Seal.Serial = static_cast<std::uint32_t>(number);
        } else if (line == 3) {
            good = TakeKeyword(current, "expires", rest) && DecodeTime(rest, Seal.Expires);
        } else if (line == 4 && TakeKeyword(current, "version", rest)) {
            good = DecodeVersion(rest, Seal.Version);
            versionLines = 1;
        } else if (line == 4 + versionLines) {
            good = TakeKeyword(current, "manifest", rest) &&
                DecodeHex(rest, Seal.ManifestHash.data(), Seal.ManifestHash.size());
        } else if (!Seal.NamesKey && TakeKeyword(current, "file", rest)) {
            Seal.Files.emplace_back();
            good = DecodeFileLine(rest, Seal.Files.back());
        } else if (!Seal.NamesKey && TakeKeyword(current, "key", rest)) {
            // The key line stands after the file lines, once.
            good = DecodeHex(rest, Seal.KeyName.data(), Seal.KeyName.size());
            Seal.NamesKey = true;
        } else {
            Seal.SignedLength = at;
            good = TakeKeyword(current, "signature", rest) && rest.size() % 2 == 0;
            Seal.Signature = std::vector<unsigned char>(rest.size() / 2);
            good = good && DecodeHex(rest, Seal.Signature.data(), Seal.Signature.size());
            signedAll = true;
        }
        if (!good) return false;
        at = end + 2;
    }
}

std::string SealMismatch(const TSeal& Seal, const TSha256Digest& ManifestHash, const TManifest& Manifest,
                         std::int64_t Now, std::uint32_t RecordedSerial)
{
    if (Seal.ManifestHash != ManifestHash) return "setup.ini is not the sealed manifest";
    if (Seal.Expires <= Now) return "the seal has expired";
    if (Seal.Serial < RecordedSerial) {
        std::string reason = "serial ";
        reason += Decimal(Seal.Serial);
        reason += " is below the installed ";
        reason += Decimal(RecordedSerial);
        return reason;
    }
    bool matches = Seal.Files.size() == static_cast<std::size_t>(Manifest.EntryCount());
    for (std::size_t i = 0; matches && i < Seal.Files.size(); ++i) {
        matches = Seal.Files[i].Name == Manifest.Name(static_cast<std::int32_t>(i));
    }
    return matches ? std::string() : "the file lines are not the manifest's entries";
}
