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
    std::string Unknown = "";    // the argument named as not understood
    unsigned TimeoutSeconds = 0; // /timeout's, 0: none
};

// A value that the line gave, "(none)" for none.
std::string Given(const char* Value)
{
    return Value ? std::string(Value) : std::string("(none)");
}

// The line's arguments as ParseCommandLine takes them.
TCommandLine Parsed(const std::vector<std::string>& Arguments)
{
    std::vector<const char*> arguments;
    for (const std::string& argument : Arguments) arguments.push_back(argument.c_str());
    return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data(), TProgram::Setup);
}

class CommandLine : public testing::TestWithParam<TCommandLineCase> {};

TEST_P(CommandLine, TellsWhatTheRunIsAskedFor)
{
    const TCommandLineCase& c = GetParam();
    const TCommandLine read = Parsed(c.Arguments);
    EXPECT_EQ(read.Valid, c.Valid);
    EXPECT_EQ(read.Quiet, (c.Switches & Quiet) != 0);
    EXPECT_EQ(read.Passive, (c.Switches & Passive) != 0);
    EXPECT_EQ(read.NoRestart, (c.Switches & NoRestart) != 0);
    EXPECT_EQ(read.Help, (c.Switches & Help) != 0);
    EXPECT_EQ(Given(read.LogPath), c.LogPath.empty() ? "(none)" : c.LogPath);
    EXPECT_EQ(read.Unknown ? std::string(read.Unknown) : std::string(), c.Unknown);
    EXPECT_EQ(read.TimeoutSeconds, c.TimeoutSeconds);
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
        TCommandLineCase{"Unknown", {"/install"}, false, None, "", "/install"},
        TCommandLineCase{"UnknownBesideQuiet", {"/install", "/quiet"}, false, Quiet, "", "/install"},
        TCommandLineCase{"UnknownBesidePassive", {"-Passive", "/x"}, false, Passive, "", "/x"},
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
        TCommandLineCase{"QuietAndPassive", {"/quiet", "/passive"}, false, Quiet | Passive, "", "/passive"},
        TCommandLineCase{"PassiveAndQuiet", {"-passive", "-QUIET"}, false, Quiet | Passive, "", "/passive"},
        TCommandLineCase{"HelpAndQuiet", {"/?", "/quiet"}, false, Quiet, "", "/?"},
        TCommandLineCase{"HelpTwice", {"/?", "/help"}, false, None, "", "/help"},
        TCommandLineCase{"PassiveTwice", {"/passive", "/Passive"}, false, Passive, "", "/Passive"},
        TCommandLineCase{"NoRestartTwice", {"/norestart", "-norestart"}, false, NoRestart, "", "-norestart"},
        TCommandLineCase{"NoRestartCut", {"/norestar"}, false, None, "", "/norestar"},
        TCommandLineCase{"LogFollowedByPassive", {"/log", "/passive"}, false, Passive, "", "/log"},
        TCommandLineCase{"LogFollowedByHelp", {"/log", "-?"}, false, None, "", "/log"},
        TCommandLineCase{"LogFollowedByNoRestart", {"/log", "/NoRestart", "a.log"}, false, NoRestart, "", "/log"},
        TCommandLineCase{"BareWord", {"quiet"}, false, None, "", "quiet"},
        TCommandLineCase{"SlashAlone", {"/"}, false, None, "", "/"},
        TCommandLineCase{"SwitchWithMore", {"/quieter"}, false, None, "", "/quieter"},
        TCommandLineCase{"SwitchCut", {"/quie"}, false, None, "", "/quie"},
        TCommandLineCase{"LogWithoutPath", {"/log"}, false, None, "", "/log"},
        TCommandLineCase{"LogWithEmptyPath", {"/log", ""}, false, None, "", "/log"},
        TCommandLineCase{"LogFollowedByQuiet", {"/log", "/quiet"}, false, Quiet, "", "/log"},
        TCommandLineCase{"LogFollowedByLog", {"/log", "-LOG", "a.log"}, false, None, "a.log", "/log"},
        TCommandLineCase{"LogTwice", {"/log", "a.log", "/log", "b.log"}, false, None, "a.log", "/log"},
        TCommandLineCase{"QuietTwice", {"/quiet", "/quiet"}, false, Quiet, "", "/quiet"},
        TCommandLineCase{"MsiQuiet", {"/q"}, true, Quiet, ""},
        TCommandLineCase{"MsiQuietNoUi", {"/QN", "/log", "a.log"}, true, Quiet, "a.log"},
        TCommandLineCase{"MsiBasicUi", {"-qb"}, true, Passive, ""},
        TCommandLineCase{"MsiQuietBesideQuiet", {"/quiet", "/qn"}, false, Quiet, "", "/qn"},
        TCommandLineCase{"MsiQuietAndBasicUi", {"/qn", "/qb"}, false, Quiet | Passive, "", "/passive"},
        TCommandLineCase{"MsiFullUiIsUnknown", {"/qf"}, false, None, "", "/qf"},
        TCommandLineCase{"InstallersSilentIsUnknown", {"/S", "/log", "s.log"}, false, None, "s.log", "/S"},
        TCommandLineCase{"UnknownStillLogsQuietly",
                         {"/verysilent", "/quiet", "/log", "v.log"},
                         false,
                         Quiet,
                         "v.log",
                         "/verysilent"},
        TCommandLineCase{"PathWithoutLog", {"/quiet", "a.log"}, false, Quiet, "", "a.log"},
        // The run's time: decimal digits, 1 s to a week, once.
        TCommandLineCase{"Timeout", {"/quiet", "/TIMEOUT", "900"}, true, Quiet, "", "", 900},
        TCommandLineCase{
            "TimeoutOfAWeekWithLog", {"-timeout", "604800", "/log", "a.log"}, true, None, "a.log", "", 604800},
        TCommandLineCase{"TimeoutBeyondAWeek", {"/timeout", "604801"}, false, None, "", "/timeout"},
        TCommandLineCase{"TimeoutOfNoTime", {"/timeout", "0"}, false, None, "", "/timeout"},
        TCommandLineCase{"TimeoutNotDecimal", {"/timeout", "15m"}, false, None, "", "/timeout"},
        TCommandLineCase{"TimeoutSigned", {"/timeout", "+60"}, false, None, "", "/timeout"},
        TCommandLineCase{"TimeoutWithoutSeconds", {"/quiet", "/timeout"}, false, Quiet, "", "/timeout"},
        TCommandLineCase{"TimeoutTwice", {"/timeout", "60", "/timeout", "60"}, false, None, "", "/timeout"},
        TCommandLineCase{"TimeoutOverflowing", {"/timeout", "99999999999999999999"}, false, None, "", "/timeout"}),
    [](const testing::TestParamInfo<TCommandLineCase>& Info) { return std::string(Info.param.Name); });

// uninstall.exe takes the switches that both programs share, and none of
// those that only an installation has.
TEST(CommandLine, UninstallTakesOnlyTheSharedSwitches)
{
    const char* const shared[] = {"/qn", "/norestart", "/log", "u.log"};
    EXPECT_TRUE(ParseCommandLine(4, shared, TProgram::Uninstall).Valid);
    const char* const setupOnly[][2] = {{"/timeout", "60"}, {"/source", "D:\\velto"}, {"/layout", "D:\\velto"}};
    for (const auto& arguments : setupOnly) {
        const TCommandLine read = ParseCommandLine(2, arguments, TProgram::Uninstall);
        EXPECT_FALSE(read.Valid) << arguments[0];
        EXPECT_STREQ(read.Unknown, arguments[0]);
        EXPECT_TRUE(ParseCommandLine(2, arguments, TProgram::Setup).Valid) << arguments[0];
    }
}

// The switches that take a value: /source and /layout as /log, each once,
// none of them kept from a line that is refused.
struct TValuesCase {
    const char* Name;
    std::vector<std::string> Arguments;
    bool Valid;
    const char* LogPath;
    const char* Source;
    const char* Layout;
};

class CommandLineValues : public testing::TestWithParam<TValuesCase> {};

TEST_P(CommandLineValues, GivesEachValueOfItsSwitch)
{
    const TValuesCase& c = GetParam();
    const TCommandLine read = Parsed(c.Arguments);
    EXPECT_EQ(read.Valid, c.Valid);
    EXPECT_EQ(Given(read.LogPath), Given(c.LogPath));
    EXPECT_EQ(Given(read.Source), Given(c.Source));
    EXPECT_EQ(Given(read.Layout), Given(c.Layout));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineValues,
    testing::Values(
        TValuesCase{"SourceShare", {"/source", "\\\\server\\velto"}, true, nullptr, "\\\\server\\velto", nullptr},
        TValuesCase{"LayoutFromSourceQuietLogged",
                    {"-LAYOUT", "D:\\velto", "/quiet", "/Source", "https://mirror/velto", "/log", "a.log"},
                    true,
                    "a.log",
                    "https://mirror/velto",
                    "D:\\velto"},
        TValuesCase{"SourceTwice", {"/source", "a", "/source", "b"}, false, nullptr, nullptr, nullptr},
        TValuesCase{"SourceWithoutLocation", {"/quiet", "/source"}, false, nullptr, nullptr, nullptr},
        TValuesCase{"LayoutFollowedBySource", {"/layout", "/source", "x"}, false, nullptr, nullptr, nullptr},
        TValuesCase{
            "LayoutBesideUnknown", {"/layout", "x", "/log", "a.log", "/install"}, false, "a.log", nullptr, nullptr}),
    [](const testing::TestParamInfo<TValuesCase>& Info) { return std::string(Info.param.Name); });

// Which /source a build takes: a sealed one any, another no http:// one when
// it fetches over https://.
struct TSourceCase {
    const char* Name;
    const char* Location;
    const char* Host;
    bool Sealed;
    TLocationKind Kind;
    bool Allowed;
};

class SourceAllowedTable : public testing::TestWithParam<TSourceCase> {};

TEST_P(SourceAllowedTable, RefusesOnlyAPlainHttpSourceOfAnUnsealedHttpsBuild)
{
    const TSourceCase& c = GetParam();
    EXPECT_EQ(LocationKind(c.Location), c.Kind);
    EXPECT_EQ(SourceAllowed(c.Location, c.Host, c.Sealed), c.Allowed);
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceAllowedTable,
                         testing::Values(TSourceCase{"HttpForHttpsBuild", "http://mirror/velto",
                                                     "https://dl.example.com", false, TLocationKind::Http, false},
                                         TSourceCase{"HttpInCapitalsForHttpsInCapitals", "HTTP://mirror",
                                                     "HTTPS://dl.example.com", false, TLocationKind::Http, false},
                                         TSourceCase{"HttpForSealedHttpsBuild", "http://mirror",
                                                     "https://dl.example.com", true, TLocationKind::Http, true},
                                         TSourceCase{"HttpsForHttpsBuild", "https://mirror", "https://dl.example.com",
                                                     false, TLocationKind::Https, true},
                                         TSourceCase{"HttpsForPlainBuild", "Https://mirror", "127.0.0.1:18080", false,
                                                     TLocationKind::Https, true},
                                         TSourceCase{"HttpForBuildWithoutScheme", "http://mirror",
                                                     "dist.tessmar.example", false, TLocationKind::Http, true},
                                         TSourceCase{"ShareForHttpsBuild", "\\\\server\\velto",
                                                     "https://dl.example.com", false, TLocationKind::Folder, true},
                                         TSourceCase{"FolderNamedLikeAScheme", "http", "https://dl.example.com", false,
                                                     TLocationKind::Folder, true},
                                         TSourceCase{"SchemeWithoutSlashes", "http:mirror", "https://dl.example.com",
                                                     false, TLocationKind::Folder, true}),
                         [](const testing::TestParamInfo<TSourceCase>& Info) { return std::string(Info.param.Name); });

} // namespace
