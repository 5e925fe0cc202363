#include "installer/CommandLine.h"

namespace {

// Whether Argument is the switch Name ("quiet", "log") after "/" or "-", in
// any case; ASCII only, as the switches are.
bool IsSwitch(const std::string& Argument, const char* Name)
{
    if (Argument.empty() || (Argument[0] != '/' && Argument[0] != '-')) return false;
    std::size_t i = 1;
    for (; Name[i - 1] != '\0'; ++i) {
        if (i >= Argument.size()) return false;
        char c = Argument[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != Name[i - 1]) return false;
    }
    return i == Argument.size();
}

} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& Arguments)
{
    TCommandLine result;
    bool logged = false;
    // The whole line is read even after a fault, so that a /quiet anywhere
    // keeps the refusal off the screen.
    for (std::size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& argument = Arguments[i];
        if (IsSwitch(argument, "quiet")) {
            if (result.Quiet) result.Valid = false;
            result.Quiet = true;
        } else if (IsSwitch(argument, "log") && !logged && i + 1 < Arguments.size() && !Arguments[i + 1].empty()
                   && !IsSwitch(Arguments[i + 1], "quiet") && !IsSwitch(Arguments[i + 1], "log")) {
            logged = true;
            result.LogPath = Arguments[++i];
        } else {
            result.Valid = false;
        }
    }
    if (!result.Valid) result.LogPath.clear();
    return result;
}
