#include "common/CommandLine.h"

namespace {

// The switches after "/" or "-"; those from FirstValued on take a value
// after them.
const char* const Switches[] = {"quiet", "passive", "norestart", "?", "help", "log", "source", "layout"};
constexpr int FirstValued = 5;
constexpr int SwitchCount = 8;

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
    for (int i = 0; i < SwitchCount; ++i)
        if (IsSwitch(Argument, Switches[i])) return i;
    return -1;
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
        } else if (found >= FirstValued && *values[found - FirstValued] == nullptr && i + 1 < Count &&
                   *Arguments[i + 1] != '\0' && SwitchOf(Arguments[i + 1]) < 0) {
            *values[found - FirstValued] = Arguments[++i];
        } else {
            result.Valid = false;
        }
    }
    if (result.Quiet && (result.Passive || result.Help)) result.Valid = false;
    if (!result.Valid) {
        result.LogPath = nullptr;
        result.Source = nullptr;
        result.Layout = nullptr;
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
