#include "common/CommandLine.h"

namespace {

// The switches after "/" or "-"; those from FirstValued up to TimeoutSwitch
// take a value after them, "timeout" its SECONDS.
const char* const Switches[] = {"quiet", "passive", "norestart", "?", "help", "log", "source", "layout", "timeout"};
constexpr int FirstValued = 5;
constexpr int TimeoutSwitch = 8;

// The length of Lower (ASCII, in lower case) when Text begins with it, its
// letters in either case; 0 when it does not.
int FoldedPrefix(const char* Text, const char* Lower) noexcept
{
    int length = 0;
    for (; Lower[length] != '\0'; ++length) {
        char c = Text[length];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != Lower[length]) return 0;
    }
    return length;
}

// Whether Argument is the switch Name after "/" or "-", in any case; ASCII
// only, as the switches are.
bool IsSwitch(const char* Argument, const char* Name)
{
    if (*Argument != '/' && *Argument != '-') return false;
    const int length = FoldedPrefix(Argument + 1, Name);
    return length > 0 && Argument[1 + length] == '\0';
}

// The index of Argument's switch in Switches; -1 for anything else.
int SwitchOf(const char* Argument)
{
    for (int i = 0; i <= TimeoutSwitch; ++i)
        if (IsSwitch(Argument, Switches[i])) return i;
    return -1;
}

// The seconds that Text gives, decimal digits only, 1 to MaxTimeoutSeconds;
// 0 for anything else.
unsigned SecondsOf(const char* Text)
{
    unsigned seconds = 0;
    for (; *Text != '\0'; ++Text) {
        if (*Text < '0' || *Text > '9') return 0;
        seconds = seconds * 10 + static_cast<unsigned>(*Text - '0');
        if (seconds > MaxTimeoutSeconds) return 0;
    }
    return seconds;
}

} // namespace

TCommandLine ParseCommandLine(int Count, const char* const* Arguments)
{
    TCommandLine result;
    // "/?" and "/help" are one switch.
    bool* const flags[] = {&result.Quiet, &result.Passive, &result.NoRestart, &result.Help, &result.Help};
    const char** const values[] = {&result.LogPath, &result.Source, &result.Layout};
    // The whole line is read even after a fault, so that a /quiet or a
    // /passive anywhere keeps the refusal off the screen.
    for (int i = 0; i < Count; ++i) {
        const int found = SwitchOf(Arguments[i]);
        if (found >= 0 && found < FirstValued) {
            if (*flags[found]) result.Valid = false;
            *flags[found] = true;
        } else if (found >= FirstValued && found < TimeoutSwitch && *values[found - FirstValued] == nullptr &&
                   i + 1 < Count && *Arguments[i + 1] != '\0' && SwitchOf(Arguments[i + 1]) < 0) {
            *values[found - FirstValued] = Arguments[++i];
        } else if (found == TimeoutSwitch && result.TimeoutSeconds == 0 && i + 1 < Count &&
                   SecondsOf(Arguments[i + 1]) != 0) {
            result.TimeoutSeconds = SecondsOf(Arguments[++i]);
        } else {
            result.Valid = false;
        }
    }
    if (result.Quiet && (result.Passive || result.Help)) result.Valid = false;
    if (!result.Valid) {
        result.LogPath = nullptr;
        result.Source = nullptr;
        result.Layout = nullptr;
        result.TimeoutSeconds = 0;
        result.Help = false;
    }
    return result;
}

TLocationKind LocationKind(const char* Location) noexcept
{
    // The scheme in any case, as URLs take it.
    return FoldedPrefix(Location, "https://") ? TLocationKind::Https
        : FoldedPrefix(Location, "http://")   ? TLocationKind::Http
                                              : TLocationKind::Folder;
}

bool SourceAllowed(const char* Location, const char* Host, bool Sealed) noexcept
{
    return Sealed || LocationKind(Location) != TLocationKind::Http || LocationKind(Host) != TLocationKind::Https;
}
