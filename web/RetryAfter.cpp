#include "web/RetryAfter.h"

#include "distribution/Seal.h"
#include "web/RetryPolicy.h"

#include <string_view>

namespace {

const char* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const DayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const LongDayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// A date as an HTTP-date spells it, its parts as digits: the year of four,
// the month's of two (from 01), the day's of two (a leading space a 0) and the
// time as "HH:MM:SS".
struct TDate {
    std::string_view Year;
    char Month[2] = {'0', '0'};
    char Day[2] = {'0', '0'};
    std::string_view Time;
};

// Reads an HTTP-date's parts in turn; each gives false, leaving the reader
// anywhere, when the text does not hold that part where it stands.
class TDateReader {
public:
    explicit TDateReader(std::string_view Text) noexcept : FText(Text) {}

    // The text Expected, compared exactly (the date's names are
    // case-sensitive).
    bool Word(std::string_view Expected) noexcept
    {
        if (FText.substr(FPosition, Expected.size()) != Expected) return false;
        FPosition += Expected.size();
        return true;
    }
    // Count bytes, whatever they are, into Part.
    bool Part(std::size_t Count, std::string_view& Part) noexcept
    {
        if (FText.size() - FPosition < Count) return false;
        Part = FText.substr(FPosition, Count);
        FPosition += Count;
        return true;
    }
    // One of the names of Names (Count of them).
    bool OneOf(const char* const* Names, int Count) noexcept
    {
        for (int i = 0; i < Count; ++i)
            if (Word(Names[i])) return true;
        return false;
    }
    // A month's name, as its two digits into Date.
    bool Month(TDate& Date) noexcept
    {
        for (int i = 0; i < 12; ++i) {
            if (Word(MonthNames[i])) {
                Date.Month[0] = static_cast<char>('0' + (i + 1) / 10);
                Date.Month[1] = static_cast<char>('0' + (i + 1) % 10);
                return true;
            }
        }
        return false;
    }
    // Two bytes of a day into Date, a leading space standing for a 0.
    bool Day(TDate& Date) noexcept
    {
        std::string_view day;
        if (!Part(2, day)) return false;
        Date.Day[0] = day[0] == ' ' ? '0' : day[0];
        Date.Day[1] = day[1];
        return true;
    }
    // Whether the whole text has been read.
    bool AtEnd() const noexcept { return FPosition == FText.size(); }

private:
    std::string_view FText;
    std::size_t FPosition = 0;
};

// The weekday of each form is read but not checked against the date: a
// server's wrong weekday does not make its date unreadable.

// "Sun, 06 Nov 1994 08:49:37 GMT", the form that servers send.
bool ReadFixdate(std::string_view Text, TDate& Date) noexcept
{
    TDateReader in(Text);
    return in.OneOf(DayNames, 7) && in.Word(", ") && in.Day(Date) && in.Word(" ") && in.Month(Date) && in.Word(" ") &&
        in.Part(4, Date.Year) && in.Word(" ") && in.Part(8, Date.Time) && in.Word(" GMT") && in.AtEnd();
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year is of this century:
// the dates that matter here are today's.
bool ReadRfc850(std::string_view Text, TDate& Date, char* Year) noexcept
{
    TDateReader in(Text);
    std::string_view year;
    if (!(in.OneOf(LongDayNames, 7) && in.Word(", ") && in.Day(Date) && in.Word("-") && in.Month(Date) &&
          in.Word("-") && in.Part(2, year) && in.Word(" ") && in.Part(8, Date.Time) && in.Word(" GMT") && in.AtEnd()))
        return false;
    Year[0] = '2';
    Year[1] = '0';
    Year[2] = year[0];
    Year[3] = year[1];
    Date.Year = std::string_view(Year, 4);
    return true;
}

// "Sun Nov  6 08:49:37 1994": the day two digits or a space and one digit.
bool ReadAsctime(std::string_view Text, TDate& Date) noexcept
{
    TDateReader in(Text);
    return in.OneOf(DayNames, 7) && in.Word(" ") && in.Month(Date) && in.Word(" ") && in.Day(Date) && in.Word(" ") &&
        in.Part(8, Date.Time) && in.Word(" ") && in.Part(4, Date.Year) && in.AtEnd();
}

// The HTTP-date Text as seconds since 1970 into When; false when it is in
// none of its three forms or names no time of the calendar (each part is
// read by its position, one form after another, and every form reads every
// part). The parts are judged as the seal's times are, put together in the
// seal's form.
bool ParseHttpDate(std::string_view Text, std::int64_t& When)
{
    TDate date;
    char year[4];
    if (!ReadFixdate(Text, date) && !ReadRfc850(Text, date, year) && !ReadAsctime(Text, date)) return false;
    std::string stamp(date.Year);
    stamp += '-';
    stamp.append(date.Month, 2);
    stamp += '-';
    stamp.append(date.Day, 2);
    stamp += 'T';
    stamp += date.Time;
    stamp += 'Z';
    return ParseSealTime(stamp, When);
}

} // namespace

std::int32_t RetryAfterSeconds(const std::string& Value, std::int64_t Now)
{
    std::string_view text(Value);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return -1;
    if (text.find_first_not_of("0123456789") == std::string_view::npos) {
        // Digits beyond the cap are read no further: any number of them is
        // a long wait, never one that wraps.
        std::uint32_t seconds = 0;
        for (const char digit : text) {
            seconds = seconds * 10 + static_cast<std::uint32_t>(digit - '0');
            if (seconds >= MaxRetryAfterSeconds) return static_cast<std::int32_t>(MaxRetryAfterSeconds);
        }
        return static_cast<std::int32_t>(seconds);
    }
    std::int64_t when = 0;
    if (!ParseHttpDate(text, when)) return -1;
    if (when <= Now) return 0;
    return when - Now >= MaxRetryAfterSeconds ? static_cast<std::int32_t>(MaxRetryAfterSeconds)
                                              : static_cast<std::int32_t>(when - Now);
}
