// The reading of setup.exe's command line, from the arguments as the run time
// splits them.

#include "installer/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TCommandLineCase {
    const char* Name;
    std::vector<std::string> Arguments;
    bool Valid;
    bool Quiet;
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
    EXPECT_EQ(read.Quiet, c.Quiet);
    EXPECT_EQ(read.LogPath ? std::string(read.LogPath) : std::string("(none)"),
              c.LogPath.empty() ? "(none)" : c.LogPath);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    testing::Values(
        TCommandLineCase{"Nothing", {}, true, false, ""}, TCommandLineCase{"Quiet", {"/quiet"}, true, true, ""},
        TCommandLineCase{"QuietInCapitals", {"/QUIET"}, true, true, ""},
        TCommandLineCase{"QuietWithDash", {"-Quiet"}, true, true, ""},
        TCommandLineCase{"Log", {"/log", "C:\\logs\\setup.log"}, true, false, "C:\\logs\\setup.log"},
        TCommandLineCase{
            "LogPathWithSpaces", {"-LOG", "C:\\My Logs\\setup log.txt"}, true, false, "C:\\My Logs\\setup log.txt"},
        TCommandLineCase{"BothInEitherOrder", {"/log", "a.log", "/quiet"}, true, true, "a.log"},
        TCommandLineCase{"BothQuietFirst", {"-quiet", "/Log", "a.log"}, true, true, "a.log"},
        TCommandLineCase{"LogPathThatLooksLikeASwitchOfNoOne", {"/log", "-x.log"}, true, false, "-x.log"},
        TCommandLineCase{"Unknown", {"/help"}, false, false, ""},
        TCommandLineCase{"QuestionMark", {"/?"}, false, false, ""},
        TCommandLineCase{"UnknownBesideQuiet", {"/passive", "/quiet"}, false, true, ""},
        TCommandLineCase{"BareWord", {"quiet"}, false, false, ""},
        TCommandLineCase{"SlashAlone", {"/"}, false, false, ""},
        TCommandLineCase{"SwitchWithMore", {"/quieter"}, false, false, ""},
        TCommandLineCase{"SwitchCut", {"/quie"}, false, false, ""},
        TCommandLineCase{"LogWithoutPath", {"/log"}, false, false, ""},
        TCommandLineCase{"LogWithEmptyPath", {"/log", ""}, false, false, ""},
        TCommandLineCase{"LogFollowedByQuiet", {"/log", "/quiet"}, false, true, ""},
        TCommandLineCase{"LogFollowedByLog", {"/log", "-LOG", "a.log"}, false, false, ""},
        TCommandLineCase{"LogTwice", {"/log", "a.log", "/log", "b.log"}, false, false, ""},
        TCommandLineCase{"QuietTwice", {"/quiet", "/quiet"}, false, true, ""},
        TCommandLineCase{"PathWithoutLog", {"/quiet", "a.log"}, false, true, ""}),
    [](const testing::TestParamInfo<TCommandLineCase>& Info) { return std::string(Info.param.Name); });

} // namespace
