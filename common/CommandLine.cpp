#include "common/CommandLine.h"

namespace {

// The switches after "/" or "-"; "log" takes a PATH after it.
const char* const Switches[] = {"quiet", "passive", "norestart", "?", "help", "log"};
constexpr int LogSwitch = 5;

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
    for (int i = 0; i <= LogSwitch; ++i)
        if (IsSwitch(Argument, Switches[i])) return i;
    return -1;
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
        } else {
            result.Valid = false;
        }
    }
    if (result.Quiet && (result.Passive || result.Help)) result.Valid = false;
    if (!result.Valid) {
        result.LogPath = nullptr;
        result.Help = false;
    }
    return result;
}
