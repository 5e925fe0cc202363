#include "common/CommandLine.h"

namespace {

// The switches after "/" or "-". Those before FirstValued are flags, each
// setting the flag that FlagOf gives (an index into the flags of
// ParseCommandLine: msiexec's spellings set those of the switches they stand
// for); those from FirstValued up to TimeoutSwitch take a value after them,
// "timeout" its SECONDS. Those from FirstSetupOnly on are setup.exe's alone.
const char* const Switches[] = {"quiet", "passive", "norestart", "?",      "help",   "q",
                                "qn",    "qb",      "log",       "source", "layout", "timeout"};
const unsigned char FlagOf[] = {0, 1, 2, 3, 3, 0, 0, 1};
constexpr int FirstValued = 8;
constexpr int FirstSetupOnly = 9;
constexpr int TimeoutSwitch = 11;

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

TCommandLine ParseCommandLine(int Count, const char* const* Arguments, TProgram Program)
{
    TCommandLine result;
    bool* const flags[] = {&result.Quiet, &result.Passive, &result.NoRestart, &result.Help};
    const char** const values[] = {&result.LogPath, &result.Source, &result.Layout};
    const int last = Program == TProgram::Setup ? TimeoutSwitch : FirstSetupOnly - 1;
    // The whole line is read even after a fault, so that a /quiet or a
    // /passive anywhere keeps the refusal off the screen and a /log anywhere
    // still has it logged.
    const auto fault = [&result](const char* Argument) {
        result.Valid = false;
        if (!result.Unknown) result.Unknown = Argument;
    };
    for (int i = 0; i < Count; ++i) {
        int found = SwitchOf(Arguments[i]);
        if (found > last) found = -1;
        if (found >= 0 && found < FirstValued) {
            bool& flag = *flags[FlagOf[found]];
            if (flag) fault(Arguments[i]);
            flag = true;
        } else if (found >= FirstValued && found < TimeoutSwitch && *values[found - FirstValued] == nullptr &&
                   i + 1 < Count && *Arguments[i + 1] != '\0' && SwitchOf(Arguments[i + 1]) < 0) {
            *values[found - FirstValued] = Arguments[++i];
        } else if (found == TimeoutSwitch && result.TimeoutSeconds == 0 && i + 1 < Count &&
                   SecondsOf(Arguments[i + 1]) != 0) {
            result.TimeoutSeconds = SecondsOf(Arguments[++i]);
        } else {
            fault(Arguments[i]);
        }
    }
    if (result.Quiet && (result.Passive || result.Help)) fault(result.Help ? "/?" : "/passive");
    if (!result.Valid) {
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
