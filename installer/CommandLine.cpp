#include "installer/CommandLine.h"

namespace {

// Whether Argument is the switch Name ("quiet", "log") after "/" or "-", in
// any case; ASCII only, as the switches are.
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

} // namespace

TCommandLine ParseCommandLine(int Count, const char* const* Arguments)
{
    TCommandLine result;
    bool logged = false;
    // The whole line is read even after a fault, so that a /quiet anywhere
    // keeps the refusal off the screen.
    for (int i = 0; i < Count; ++i) {
        const char* argument = Arguments[i];
        if (IsSwitch(argument, "quiet")) {
            if (result.Quiet) result.Valid = false;
            result.Quiet = true;
        } else if (IsSwitch(argument, "log") && !logged && i + 1 < Count && *Arguments[i + 1] != '\0' &&
                   !IsSwitch(Arguments[i + 1], "quiet") && !IsSwitch(Arguments[i + 1], "log")) {
            logged = true;
            result.LogPath = Arguments[++i];
        } else {
            result.Valid = false;
        }
    }
    if (!result.Valid) result.LogPath = nullptr;
    return result;
}
