// The reading of setup.exe's command line, from the arguments as the run time
// splits them.

#include "common/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The switches that stand on a line, besides /log.
enum TSwitches : unsigned { None = 0, Quiet = 1, Passive = 2, NoRestart = 4, Help = 8 };

struct TCommandLineCase {
    const char* Name;
    std::vector<std::string> Arguments;
    bool Valid;
    unsigned Switches; // TSwitches
    std::string LogPath;
};

class CommandLine : public testing::TestWithParam<TCommandLineCase> {};

TEST_P(CommandLine, TellsWhatTheRunIsAskedFor)
{
    const TCommandLineCase& c = GetParam();
    std::vector<const char*> arguments;
    for (const std::string& argument : c.Arguments) arguments.push_back(argument.c_str());
    const TCommandLine read = ParseCommandLine(static_cast<int>(arguments.size()), arguments.data());
    EXPECT_EQ(read.Valid, c.Valid);
    EXPECT_EQ(read.Quiet, (c.Switches & Quiet) != 0);
    EXPECT_EQ(read.Passive, (c.Switches & Passive) != 0);
    EXPECT_EQ(read.NoRestart, (c.Switches & NoRestart) != 0);
    EXPECT_EQ(read.Help, (c.Switches & Help) != 0);
    EXPECT_EQ(read.LogPath ? std::string(read.LogPath) : std::string("(none)"),
              c.LogPath.empty() ? "(none)" : c.LogPath);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    testing::Values(
        TCommandLineCase{"Nothing", {}, true, None, ""}, TCommandLineCase{"Quiet", {"/quiet"}, true, Quiet, ""},
        TCommandLineCase{"QuietInCapitals", {"/QUIET"}, true, Quiet, ""},
        TCommandLineCase{"QuietWithDash", {"-Quiet"}, true, Quiet, ""},
        TCommandLineCase{"Log", {"/log", "C:\\logs\\setup.log"}, true, None, "C:\\logs\\setup.log"},
        TCommandLineCase{
            "LogPathWithSpaces", {"-LOG", "C:\\My Logs\\setup log.txt"}, true, None, "C:\\My Logs\\setup log.txt"},
        TCommandLineCase{"BothInEitherOrder", {"/log", "a.log", "/quiet"}, true, Quiet, "a.log"},
        TCommandLineCase{"BothQuietFirst", {"-quiet", "/Log", "a.log"}, true, Quiet, "a.log"},
        TCommandLineCase{"LogPathThatLooksLikeASwitchOfNoOne", {"/log", "-x.log"}, true, None, "-x.log"},
        TCommandLineCase{"Unknown", {"/install"}, false, None, ""},
        TCommandLineCase{"UnknownBesideQuiet", {"/install", "/quiet"}, false, Quiet, ""},
        TCommandLineCase{"UnknownBesidePassive", {"-Passive", "/x"}, false, Passive, ""},
        TCommandLineCase{"Passive", {"/passive"}, true, Passive, ""},
        TCommandLineCase{"PassiveInCapitalsWithLog", {"-PASSIVE", "/log", "p.log"}, true, Passive, "p.log"},
        TCommandLineCase{"NoRestart", {"/norestart"}, true, NoRestart, ""},
        TCommandLineCase{"NoRestartInAnyCase", {"-NoRestart"}, true, NoRestart, ""},
        TCommandLineCase{"NoRestartQuiet", {"/norestart", "/quiet", "/log", "a.log"}, true, Quiet | NoRestart, "a.log"},
        TCommandLineCase{"NoRestartPassive", {"/passive", "/NORESTART"}, true, Passive | NoRestart, ""},
        TCommandLineCase{"QuestionMark", {"/?"}, true, Help, ""},
        TCommandLineCase{"HelpWithDash", {"-Help"}, true, Help, ""},
        TCommandLineCase{"HelpBesidePassive", {"/passive", "/?"}, true, Passive | Help, ""},
        TCommandLineCase{"HelpBesideLog", {"/?", "/log", "a.log"}, true, Help, "a.log"},
        TCommandLineCase{"QuietAndPassive", {"/quiet", "/passive"}, false, Quiet | Passive, ""},
        TCommandLineCase{"PassiveAndQuiet", {"-passive", "-QUIET"}, false, Quiet | Passive, ""},
        TCommandLineCase{"HelpAndQuiet", {"/?", "/quiet"}, false, Quiet, ""},
        TCommandLineCase{"HelpTwice", {"/?", "/help"}, false, None, ""},
        TCommandLineCase{"PassiveTwice", {"/passive", "/Passive"}, false, Passive, ""},
        TCommandLineCase{"NoRestartTwice", {"/norestart", "-norestart"}, false, NoRestart, ""},
        TCommandLineCase{"NoRestartCut", {"/norestar"}, false, None, ""},
        TCommandLineCase{"LogFollowedByPassive", {"/log", "/passive"}, false, Passive, ""},
        TCommandLineCase{"LogFollowedByHelp", {"/log", "-?"}, false, None, ""},
        TCommandLineCase{"LogFollowedByNoRestart", {"/log", "/NoRestart", "a.log"}, false, NoRestart, ""},
        TCommandLineCase{"BareWord", {"quiet"}, false, None, ""},
        TCommandLineCase{"SlashAlone", {"/"}, false, None, ""},
        TCommandLineCase{"SwitchWithMore", {"/quieter"}, false, None, ""},
        TCommandLineCase{"SwitchCut", {"/quie"}, false, None, ""},
        TCommandLineCase{"LogWithoutPath", {"/log"}, false, None, ""},
        TCommandLineCase{"LogWithEmptyPath", {"/log", ""}, false, None, ""},
        TCommandLineCase{"LogFollowedByQuiet", {"/log", "/quiet"}, false, Quiet, ""},
        TCommandLineCase{"LogFollowedByLog", {"/log", "-LOG", "a.log"}, false, None, ""},
        TCommandLineCase{"LogTwice", {"/log", "a.log", "/log", "b.log"}, false, None, ""},
        TCommandLineCase{"QuietTwice", {"/quiet", "/quiet"}, false, Quiet, ""},
        TCommandLineCase{"PathWithoutLog", {"/quiet", "a.log"}, false, Quiet, ""}),
    [](const testing::TestParamInfo<TCommandLineCase>& Info) { return std::string(Info.param.Name); });

} // namespace
