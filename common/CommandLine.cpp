#include "common/CommandLine.h"

namespace {

// The switches after "/" or "-", each with the flag it sets (an index into
// the flags of ParseCommandLine: msiexec's spellings set those of the
// switches they stand for); "log" takes a PATH after it.
const char* const Switches[] = {"quiet", "passive", "norestart", "?", "help", "q", "qn", "qb", "log"};
const unsigned char FlagOf[] = {0, 1, 2, 3, 3, 0, 0, 1};
constexpr int LogSwitch = 8;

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
    bool* const flags[] = {&result.Quiet, &result.Passive, &result.NoRestart, &result.Help};
    // The whole line is read even after a fault, so that a /quiet or a
    // /passive anywhere keeps the refusal off the screen and a /log anywhere
    // still has it logged.
    const auto fault = [&result](const char* Argument) {
        result.Valid = false;
        if (!result.Unknown) result.Unknown = Argument;
    };
    for (int i = 0; i < Count; ++i) {
        const int found = SwitchOf(Arguments[i]);
        if (found >= 0 && found < LogSwitch) {
            bool& flag = *flags[FlagOf[found]];
            if (flag) fault(Arguments[i]);
            flag = true;
        } else if (found == LogSwitch && !logged && i + 1 < Count && *Arguments[i + 1] != '\0' &&
                   SwitchOf(Arguments[i + 1]) < 0) {
            logged = true;
            result.LogPath = Arguments[++i];
        } else {
            fault(Arguments[i]);
        }
    }
    if (result.Quiet && (result.Passive || result.Help)) fault(result.Help ? "/?" : "/passive");
    if (!result.Valid) result.Help = false;
    return result;
}
