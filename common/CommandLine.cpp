#include "common/CommandLine.h"

namespace {

// The switches after "/" or "-"; "log" takes a PATH after it, "timeout" its
// SECONDS.
const char* const Switches[] = {"quiet", "passive", "norestart", "?", "help", "log", "timeout"};
constexpr int LogSwitch = 5;
constexpr int TimeoutSwitch = 6;

// Whether Argument is the switch Name after "/" or "-", in any case; ASCII
// only, as the switches are.
bool IsSwitch(const char* Argument, const char* Name)
{
    if (*Argument != '/' && *Argument != '-') return false;
    for (++Argument; *Name != '\0'; ++Argument, ++Name) {
        char c = *Argument;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *Name) return false;
    }
    return *Argument == '\0';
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
    bool logged = false;
    // "/?" and "/help" are one switch.
    bool* const flags[] = {&result.Quiet, &result.Passive, &result.NoRestart, &result.Help, &result.Help};
    // The whole line is read even after a fault, so that a /quiet or a
    // /passive anywhere keeps the refusal off the screen.
    for (int i = 0; i < Count; ++i) {
        const int found = SwitchOf(Arguments[i]);
        if (found >= 0 && found < LogSwitch) {
            if (*flags[found]) result.Valid = false;
            *flags[found] = true;
        } else if (found == LogSwitch && !logged && i + 1 < Count && *Arguments[i + 1] != '\0' &&
                   SwitchOf(Arguments[i + 1]) < 0) {
            logged = true;
            result.LogPath = Arguments[++i];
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
        result.TimeoutSeconds = 0;
        result.Help = false;
    }
    return result;
}
