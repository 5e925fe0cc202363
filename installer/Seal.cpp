#include "installer/Seal.h"

#include <cstring>

namespace {

// The value of hex digit Digit (either case); -1 for any other byte.
int HexValue(char Digit)
{
    if (Digit >= '0' && Digit <= '9') return Digit - '0';
    if (Digit >= 'a' && Digit <= 'f') return Digit - 'a' + 10;
    if (Digit >= 'A' && Digit <= 'F') return Digit - 'A' + 10;
    return -1;
}

// Decodes Text, an even number of hex digits, into Bytes; false for any
// other text.
bool DecodeHex(const std::string& Text, std::vector<unsigned char>& Bytes)
{
    if (Text.size() % 2 != 0) return false;
    Bytes.clear();
    for (std::string::size_type i = 0; i < Text.size(); i += 2) {
        const int high = HexValue(Text[i]);
        const int low = HexValue(Text[i + 1]);
        if (high < 0 || low < 0) return false;
        Bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

// Decodes exactly 64 hex digits into Digest.
bool DecodeDigest(const std::string& Text, TSha256Digest& Digest)
{
    std::vector<unsigned char> bytes;
    if (Text.size() != 2 * Digest.size() || !DecodeHex(Text, bytes)) return false;
    std::memcpy(Digest.data(), bytes.data(), Digest.size());
    return true;
}

// Reads Text, decimal digits without a leading 0 (but "0" itself), as a
// number of at most Max; false for any other text.
bool DecodeNumber(const std::string& Text, std::uint64_t Max, std::uint64_t& Number)
{
    if (Text.empty() || Text.size() > 20 || (Text[0] == '0' && Text.size() > 1)) return false;
    Number = 0;
    for (const char digit : Text) {
        if (digit < '0' || digit > '9') return false;
        const std::uint64_t value = static_cast<std::uint64_t>(digit - '0');
        if (Number > (Max - value) / 10) return false;
        Number = Number * 10 + value;
    }
    return true;
}

// Reads the Count decimal digits at Text[At] into Value, which must then lie
// in Low to High.
bool DecodeField(const std::string& Text, std::string::size_type At, std::string::size_type Count, int Low, int High,
                 int& Value)
{
    Value = 0;
    for (std::string::size_type i = At; i < At + Count; ++i) {
        if (Text[i] < '0' || Text[i] > '9') return false;
        Value = Value * 10 + (Text[i] - '0');
    }
    return Value >= Low && Value <= High;
}

} // namespace

bool ParseSealTime(const std::string& Text, std::int64_t& Seconds)
{
    if (Text.size() != 20 || Text[4] != '-' || Text[7] != '-' || Text[10] != 'T' || Text[13] != ':' ||
        Text[16] != ':' || Text[19] != 'Z') {
        return false;
    }
    int year, month, day, hour, minute, second;
    if (!DecodeField(Text, 0, 4, 1970, 9999, year) || !DecodeField(Text, 5, 2, 1, 12, month) ||
        !DecodeField(Text, 8, 2, 1, 31, day) || !DecodeField(Text, 11, 2, 0, 23, hour) ||
        !DecodeField(Text, 14, 2, 0, 59, minute) || !DecodeField(Text, 17, 2, 0, 59, second)) {
        return false;
    }
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > monthDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    Seconds = SecondsSinceEpoch(year, month, day, hour, minute, second);
    return true;
}

namespace {

// Splits Line, "<Keyword> <rest>", giving the rest; false when Line does not
// begin with Keyword and a space or the rest is empty.
bool TakeKeyword(const std::string& Line, const char* Keyword, std::string& Rest)
{
    const std::string::size_type length = std::strlen(Keyword);
    if (Line.size() <= length + 1 || Line.compare(0, length, Keyword) != 0 || Line[length] != ' ') return false;
    Rest = Line.substr(length + 1);
    return true;
}

// Reads "<hash> <length> <name>"; the name is the rest of the line and may
// hold spaces, but is not empty.
bool DecodeFileLine(const std::string& Rest, TSealFile& File)
{
    const std::string::size_type hashEnd = Rest.find(' ');
    if (hashEnd == std::string::npos || !DecodeDigest(Rest.substr(0, hashEnd), File.Hash)) return false;
    const std::string::size_type lengthEnd = Rest.find(' ', hashEnd + 1);
    if (lengthEnd == std::string::npos || lengthEnd + 1 == Rest.size()) return false;
    File.Name = Rest.substr(lengthEnd + 1);
    return DecodeNumber(Rest.substr(hashEnd + 1, lengthEnd - hashEnd - 1), UINT64_MAX, File.Length);
}

} // namespace

std::int64_t SecondsSinceEpoch(int Year, int Month, int Day, int Hour, int Minute, int Second)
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

bool ParseSeal(const std::string& Text, TSeal& Seal, int& FaultLine)
{
    FaultLine = 0;
    if (Text.size() > MaxSealBytes) return false;
    Seal = TSeal();
    bool signedAll = false;
    std::string::size_type at = 0;
    for (int line = 1;; ++line) {
        FaultLine = line;
        if (at == Text.size()) return signedAll;
        if (signedAll) return false;
        const std::string::size_type end = Text.find("\r\n", at);
        if (end == std::string::npos) return false;
        const std::string text = Text.substr(at, end - at);
        if (text.find_first_of("\r\n") != std::string::npos) return false;
        std::string rest;
        std::uint64_t number = 0;
        bool good;
        if (line == 1) {
            good = text == "velto-seal 1";
        } else if (line == 2) {
            good = TakeKeyword(text, "serial", rest) && DecodeNumber(rest, UINT32_MAX, number) && number >= 1;
            Seal.Serial = static_cast<std::uint32_t>(number);
        } else if (line == 3) {
            good = TakeKeyword(text, "expires", rest) && ParseSealTime(rest, Seal.Expires);
        } else if (line == 4) {
            good = TakeKeyword(text, "manifest", rest) && DecodeDigest(rest, Seal.ManifestHash);
        } else if (TakeKeyword(text, "file", rest)) {
            Seal.Files.emplace_back();
            good = DecodeFileLine(rest, Seal.Files.back());
        } else {
            Seal.SignedLength = at;
            good = TakeKeyword(text, "signature", rest) && DecodeHex(rest, Seal.Signature);
            signedAll = true;
        }
        if (!good) return false;
        at = end + 2;
    }
}

std::string SealMismatch(const TSeal& Seal, const TSha256Digest& ManifestHash, const TManifest& Manifest,
                         std::int64_t Now, std::uint32_t RecordedSerial)
{
    if (Seal.ManifestHash != ManifestHash) return "setup.ini is not the manifest that the seal names";
    if (Seal.Expires <= Now) return "the seal has expired";
    if (Seal.Serial < RecordedSerial) {
        return "the seal's serial " + std::to_string(Seal.Serial) + " is below the installed " +
               std::to_string(RecordedSerial);
    }
    if (Seal.Files.size() != static_cast<std::size_t>(Manifest.EntryCount())) {
        return "the seal names " + std::to_string(Seal.Files.size()) + " files, the manifest " +
               std::to_string(Manifest.EntryCount());
    }
    for (std::int32_t entry = 0; entry < Manifest.EntryCount(); ++entry) {
        if (Seal.Files[static_cast<std::size_t>(entry)].Name != Manifest.Name(entry)) {
            return "the seal's file line " + std::to_string(entry + 1) + " does not name '" + Manifest.Name(entry) +
                   "'";
        }
    }
    return "";
}
