#include "tests/support/DistFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace {

struct Outcome {
    int exitCode;
    std::string output;
};

// Runs the tool with Arguments and gives its exit code and standard output.
Outcome RunTool(const std::string& Arguments)
{
    Outcome outcome{-1, ""};
    FILE* pipe = popen((std::string(VELTO_DIST) + " " + Arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace

TEST(VeltoDist, ExitCodeTellsWhetherAnInstallationWouldSucceed)
{
    TDistFolder dist;
    dist.File("setup.exe", 5);
    dist.File("velto.dat", 3);
    const std::string folder = "'" + dist.Name() + "'";
    struct Step {
        std::string arguments;
        int exitCode;
        const char* says;
    };
    const Step steps[] = {
        {"", 2, "usage: velto-dist make DIR | velto-dist check DIR"},
        {"check", 2, "usage:"},
        {"lint " + folder, 2, "usage:"},
        {"check " + folder, 1, "setup.ini: error: cannot read"},
        {"make " + folder, 1, "setup.ini: error: the manifest has 4 lines"},
        {"check " + folder, 1, "cannot read"},
    };
    for (const Step& s : steps) {
        const Outcome o = RunTool(s.arguments);
        EXPECT_EQ(o.exitCode, s.exitCode) << s.arguments << "\n" << o.output;
        EXPECT_NE(o.output.find(s.says), std::string::npos) << s.arguments << "\n" << o.output;
    }

    dist.File("uninstall.exe", 2);
    const Step after[] = {
        {"make " + folder, 0, "0 error(s), 0 warning(s): setup.ini written"},
        {"check " + folder, 0, "0 error(s), 0 warning(s): an installation from this folder would succeed"},
    };
    for (const Step& s : after) {
        const Outcome o = RunTool(s.arguments);
        EXPECT_EQ(o.exitCode, s.exitCode) << s.arguments << "\n" << o.output;
        EXPECT_NE(o.output.find(s.says), std::string::npos) << s.arguments << "\n" << o.output;
    }
    dist.Text("setup.ini", "setup.exe\r\n5\r\nvelto.dat\r\n4\r\nuninstall.exe\r\n2\r\n");
    const Outcome o = RunTool("check " + folder);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.output.find("setup.ini:4: error: size 4 differs from the 3 bytes of 'velto.dat'"), std::string::npos)
        << o.output;
}
