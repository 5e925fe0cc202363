#include "distribution/Seal.h"
#include "tests/support/DistFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <vector>

namespace {

struct Outcome {
    int exitCode;
    std::string output;
};

// Runs the tool with Arguments, after the shell's words Before, and gives its
// exit code and its standard output and error.
Outcome RunTool(const std::string& Arguments, const std::string& Before = "")
{
    Outcome outcome{-1, ""};
    FILE* pipe = popen((Before + VELTO_DIST + " " + Arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Path in single quotes, one word for the shell.
std::string Quoted(const std::string& Path)
{
    return "'" + Path + "'";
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
        {"", 2, "usage: velto-dist make DIR [--uninstaller FILE]\n       velto-dist check DIR"},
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
    // Asked for, the usage goes to the standard output (the standard error
    // is dropped inside the braces) and the exit code is 0.
    const std::string usage = RunTool("").output;
    for (const char* help : {"--help", "-h"}) {
        const Outcome o = RunTool(std::string(help) + " 2>/dev/null; }", "{ ");
        EXPECT_EQ(o.exitCode, 0) << help << "\n" << o.output;
        EXPECT_EQ(o.output, usage) << help;
    }
    for (const char* wrong : {"--help make", "help", "-H", "-h -h"}) {
        const Outcome o = RunTool(wrong);
        EXPECT_EQ(o.exitCode, 2) << wrong << "\n" << o.output;
        EXPECT_EQ(o.output, usage) << wrong;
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

// make with --uninstaller puts the build's uninstall.exe into a folder that
// has none, and so into the manifest; one that the folder holds stays.
TEST(VeltoDist, MakeAddsTheUninstallerWhereNoneIs)
{
    TDistFolder build;
    build.Text("uninstall.exe", "the build's");
    const std::string uninstaller = Quoted(build.Name() + "/uninstall.exe");
    struct Case {
        const char* name;
        const char* present; // the folder's own uninstaller, by name; null: none
        std::string option;
        int exitCode;
        std::string listed; // the uninstaller's line pair in setup.ini
        std::string content;
    };
    const Case cases[] = {
        {"none, added", nullptr, "--uninstaller " + uninstaller, 0, "uninstall.exe\r\n11\r\n", "the build's"},
        {"its own stays", "uninstall.exe", "--uninstaller " + uninstaller, 0, "uninstall.exe\r\n3\r\n", "own"},
        {"its own in capitals stays", "Uninstall.EXE", "--uninstaller " + uninstaller, 0, "Uninstall.EXE\r\n3\r\n",
         "own"},
        {"none and no option", nullptr, "", 1, "", ""},
        {"a missing file", nullptr, "--uninstaller " + Quoted(build.Name() + "/missing.exe"), 1, "", ""},
    };
    for (const Case& c : cases) {
        TDistFolder dist;
        dist.File("velto.dat", 3);
        dist.File("velto.exe", 4);
        if (c.present) dist.Text(c.present, "own");
        const Outcome o = RunTool("make " + Quoted(dist.Name()) + " " + c.option);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.name << "\n" << o.output;
        if (c.exitCode != 0) {
            EXPECT_FALSE(std::filesystem::exists(dist.Path / "setup.ini")) << c.name;
            continue;
        }
        EXPECT_NE(dist.Read("setup.ini").find(c.listed), std::string::npos) << c.name << "\n" << dist.Read("setup.ini");
        EXPECT_EQ(dist.Read(c.present ? c.present : "uninstall.exe"), c.content) << c.name;
    }
}

namespace {

const std::string Keys = SEAL_KEYS;
const std::string SealKey = Keys + "/seal.key";
const std::string SealPub = Keys + "/seal.pub";
const std::string OtherPub = Keys + "/other.pub";
const std::int64_t Day = 86400;

// A folder of three files (setup.exe, uninstall.exe, velto.dat: the
// manifest's order) and its manifest, made by the tool.
class SealedDist : public TDistFolder {
public:
    SealedDist()
    {
        File("setup.exe", 5);
        File("velto.dat", 3);
        File("uninstall.exe", 2);
        EXPECT_EQ(RunTool("make " + Quoted(Name())).exitCode, 0);
    }
    // "seal DIR " + Options, or "check DIR " + Options.
    Outcome Seal(const std::string& Options) const { return RunTool("seal " + Quoted(Name()) + " " + Options); }
    Outcome Check(const std::string& Options) const { return RunTool("check " + Quoted(Name()) + " " + Options); }
    // The seal as ParseSeal reads it; a failure of the test when it does not.
    TSeal ReadSeal() const
    {
        TSeal seal;
        int faultLine = 0;
        EXPECT_TRUE(ParseSeal(Read("setup.seal"), seal, faultLine)) << "line " << faultLine;
        return seal;
    }
    // Rewrites setup.seal: Change gets its lines before the key line
    // (without CR LF), which are then signed again with the sealing key; the
    // key line stays after them unless KeyLine changes it ("": none).
    void Resign(
        const std::function<void(std::vector<std::string>&)>& Change,
        const std::function<void(std::string&)>& KeyLine = [](std::string&) {})
    {
        const std::string text = Read("setup.seal");
        std::vector<std::string> lines;
        std::string keyLine;
        for (std::size_t at = 0; at < text.size() && text.compare(at, 10, "signature ") != 0;) {
            const std::size_t end = text.find("\r\n", at);
            (text.compare(at, 4, "key ") == 0 ? keyLine : lines.emplace_back()) = text.substr(at, end - at);
            at = end + 2;
        }
        Change(lines);
        KeyLine(keyLine);
        if (!keyLine.empty()) lines.push_back(keyLine);
        std::string body;
        for (const std::string& line : lines) body += line + "\r\n";
        Text("body", body);
        const std::string signature = (Path / "body.sig").string();
        ASSERT_EQ(std::system((std::string(OPENSSL) + " dgst -sha256 -sign " + Quoted(SealKey) + " -out " +
                               Quoted(signature) + " " + Quoted((Path / "body").string()))
                                  .c_str()),
                  0);
        std::string hex;
        for (const unsigned char byte : Read("body.sig")) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        std::filesystem::remove(Path / "body");
        std::filesystem::remove(Path / "body.sig");
        Text("setup.seal", body + "signature " + hex + "\r\n");
    }
};

// The name by which a seal names the public key in the PEM file PublicKey:
// the first 16 hex digits of the SHA-256 of its DER form, as openssl gives them.
std::string KeyNameOf(const std::string& PublicKey)
{
    const std::string command = std::string(OPENSSL) + " pkey -pubin -in " + Quoted(PublicKey) + " -outform DER | " +
        OPENSSL + " dgst -sha256 -r";
    std::FILE* const pipe = popen(command.c_str(), "r");
    char digest[17] = {};
    const std::size_t read = pipe ? std::fread(digest, 1, 16, pipe) : 0;
    if (pipe) pclose(pipe);
    EXPECT_EQ(read, 16u) << command;
    return digest;
}

// The expiry that a run printed ("expires YYYY-MM-DDTHH:MM:SSZ"); -1 when it printed none.
std::int64_t PrintedExpiry(const std::string& Output)
{
    const std::size_t at = Output.find(", expires ");
    std::int64_t seconds = -1;
    if (at == std::string::npos || !ParseSealTime(Output.substr(at + 10, 20), seconds)) return -1;
    return seconds;
}

} // namespace

// The UTC minutes since 2026-01-01 at Now (seconds since 1970).
std::int64_t SerialMinutes(std::int64_t Now)
{
    return (Now - SecondsSinceEpoch(2026, 1, 1, 0, 0, 0)) / 60;
}

// One folder sealed again and again: each step's outcome, the serial that
// setup.seal holds after it (Clock: the minutes since 2026-01-01, or the
// earlier seal's + 1 when that is larger) and its expiry, in days from now (0:
// the date of Expires). A refused step leaves setup.seal byte for byte, and no
// step leaves setup.seal.new behind.
TEST(VeltoDistSeal, SerialAndExpiryFromTheOptionsOrTheExistingSeal)
{
    const std::uint32_t Clock = 0;
    SealedDist dist;
    const std::string key = "--key " + Quoted(SealKey) + " --no-version";
    const std::string takesSerial = "--serial takes a whole number from 1 to 4294967295";
    const std::string takesDays = "--days takes a whole number from 1 to 3650";
    struct Step {
        std::string options;
        int exitCode;
        std::string says;
        std::uint32_t serial; // of setup.seal afterwards
        int days;             // from now; 0: Expires
        const char* expires;
    };
    const Step steps[] = {
        {key, 0, "0 error(s), 0 warning(s): setup.seal written, serial ", Clock, 180, nullptr},
        {key, 0, "setup.seal written, serial ", Clock, 180, nullptr},
        {key + " --serial 41 --days 30", 0, "setup.seal written, serial 41, expires ", 41, 30, nullptr},
        {key, 0, "setup.seal written, serial ", Clock, 180, nullptr},
        {key + " --expires 2031-02-28", 0, ", expires 2031-02-28T00:00:00Z", Clock, 0, "2031-02-28T00:00:00Z"},
        {"--days 3650 " + key + " --serial 4000000000", 0, "serial 4000000000, expires ", 4000000000u, 3650, nullptr},
        {key + " --serial 0", 2, takesSerial, 4000000000u, 3650, nullptr},
        {key + " --serial 4294967296", 2, takesSerial, 4000000000u, 3650, nullptr},
        {key + " --serial 12x", 2, takesSerial, 4000000000u, 3650, nullptr},
        {key + " --serial -1", 2, takesSerial, 4000000000u, 3650, nullptr},
        {key + " --days 0", 2, takesDays, 4000000000u, 3650, nullptr},
        {key + " --days 3651", 2, takesDays, 4000000000u, 3650, nullptr},
        {key + " --days 10 --expires 2031-01-01", 2, "seal needs --key, and takes --expires or --days, not both",
         4000000000u, 3650, nullptr},
        {key + " --expires 2031-02-29", 2, "--expires takes a date, YYYY-MM-DD", 4000000000u, 3650, nullptr},
        {key + " --expires 2031-2-3", 2, "--expires takes a date, YYYY-MM-DD", 4000000000u, 3650, nullptr},
        {key + " --expires 2020-01-01", 2, "the expiry 2020-01-01T00:00:00Z is not in the future", 4000000000u, 3650,
         nullptr},
        {"--serial 5", 2, "seal needs --key", 4000000000u, 3650, nullptr},
        {key + " " + key, 2, "usage:", 4000000000u, 3650, nullptr},
        {key + " --serial", 2, "usage:", 4000000000u, 3650, nullptr},
        {key + " --force 1", 2, "usage:", 4000000000u, 3650, nullptr},
        {"--no-version --key " + Quoted(Keys + "/none.key"), 2, "cannot open the key", 4000000000u, 3650, nullptr},
        {"--no-version --key " + Quoted(SealPub), 2, "is no readable private key in PEM form", 4000000000u, 3650,
         nullptr},
        {key, 0, "setup.seal written, serial 4000000001, expires ", 4000000001u, 180, nullptr},
        {key + " --serial 4294967295", 0, "serial 4294967295, expires ", 4294967295u, 180, nullptr},
        {key, 2, "the existing seal has the last serial", 4294967295u, 180, nullptr},
    };
    for (const Step& s : steps) {
        const std::string before = dist.Read("setup.seal");
        const std::uint32_t earlier = before.empty() ? 0 : dist.ReadSeal().Serial;
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        const Outcome o = dist.Seal(s.options);
        const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
        EXPECT_EQ(o.exitCode, s.exitCode) << s.options << "\n" << o.output;
        EXPECT_NE(o.output.find(s.says), std::string::npos) << s.options << "\n" << o.output;
        EXPECT_FALSE(std::filesystem::exists(dist.Path / "setup.seal.new")) << s.options;
        if (s.exitCode != 0) {
            EXPECT_TRUE(dist.Read("setup.seal") == before) << s.options << ": setup.seal changed";
            continue;
        }
        const TSeal seal = dist.ReadSeal();
        if (s.serial == Clock) {
            // The minute may turn while the tool runs.
            EXPECT_GE(seal.Serial, std::max<std::int64_t>(SerialMinutes(now), std::int64_t{earlier} + 1)) << s.options;
            EXPECT_LE(seal.Serial, std::max<std::int64_t>(SerialMinutes(after), std::int64_t{earlier} + 1))
                << s.options;
        } else {
            EXPECT_EQ(seal.Serial, s.serial) << s.options;
        }
        EXPECT_NE(o.output.find("serial " + std::to_string(seal.Serial) + ", expires "), std::string::npos) << o.output;
        EXPECT_EQ(PrintedExpiry(o.output), seal.Expires) << s.options << "\n" << o.output;
        std::int64_t expected = 0;
        if (s.expires != nullptr) {
            ASSERT_TRUE(ParseSealTime(s.expires, expected));
            EXPECT_EQ(seal.Expires, expected) << s.options;
        } else {
            expected = now + s.days * Day;
            EXPECT_GE(seal.Expires, expected) << s.options;
            EXPECT_LE(seal.Expires, expected + 60) << s.options;
        }
        const Outcome checked = dist.Check("--key " + Quoted(SealPub));
        EXPECT_EQ(checked.exitCode, 0) << s.options << "\n" << checked.output;
        EXPECT_NE(checked.output.find("0 error(s), 0 warning(s)"), std::string::npos) << checked.output;
    }
}

// The release's version: written as the line after the expiry when --version
// gives one, no line with --no-version, neither or both refused with the
// reason, a malformed one refused (exit code 2, setup.seal byte for byte);
// check tells it as a note.
TEST(VeltoDistSeal, VersionFromItsOption)
{
    SealedDist dist;
    const std::string key = "--key " + Quoted(SealKey);
    const std::string takesVersion = "--version takes 1 to 4 numbers from 0 to 65535 separated by dots (2.4.1)";
    const std::string needsVersion =
        "velto-dist: seal needs --version V, the release's version (or --no-version, but not both): the installer "
        "writes it into the uninstall entry as DisplayVersion, which detection rules and winget compare; without it "
        "an installation leaves none\nusage: ";
    struct Step {
        std::string options;
        int exitCode;
        std::string says;
        std::string version; // of setup.seal afterwards; empty: no version line
    };
    const Step steps[] = {
        {key + " --serial 1 --version 2.4.1", 0, "setup.seal written, serial 1, version 2.4.1, expires ", "2.4.1"},
        {key + " --serial 2 --no-version", 0, "setup.seal written, serial 2, expires ", ""},
        {key + " --serial 3", 2, needsVersion, ""},
        {key + " --version 2.4.1 --no-version", 2, needsVersion, ""},
        {"--no-version " + key + " --version 2.4.1", 2, needsVersion, ""},
        {key + " --no-version --no-version", 2, "usage:", ""},
        {key + " --no-version 2.4.1", 2, "usage:", ""},
        {"--version 65535.0.65535.7 " + key, 0, "version 65535.0.65535.7, expires ", "65535.0.65535.7"},
        {key + " --version 3", 0, "version 3, expires ", "3"},
        {key + " --version 2.4.1.0.1", 2, takesVersion, "3"},
        {key + " --version 2.65536", 2, takesVersion, "3"},
        {key + " --version 2.04", 2, takesVersion, "3"},
        {key + " --version v2.4", 2, takesVersion, "3"},
        {key + " --version 2.4.", 2, takesVersion, "3"},
        {key + " --version \"\"", 2, takesVersion, "3"},
        {key + " --version 1 --version 2", 2, "usage:", "3"},
    };
    for (const Step& s : steps) {
        const std::string before = dist.Read("setup.seal");
        const Outcome o = dist.Seal(s.options);
        EXPECT_EQ(o.exitCode, s.exitCode) << s.options << "\n" << o.output;
        EXPECT_NE(o.output.find(s.says), std::string::npos) << s.options << "\n" << o.output;
        if (s.exitCode != 0) {
            EXPECT_TRUE(dist.Read("setup.seal") == before) << s.options << ": setup.seal changed";
            continue;
        }
        const std::string text = dist.Read("setup.seal");
        EXPECT_EQ(dist.ReadSeal().Version.Text, s.version) << s.options;
        const std::size_t afterExpiry = text.find("\r\n", text.find("expires ")) + 2;
        EXPECT_EQ(text.compare(afterExpiry, 8, "version ") == 0, !s.version.empty()) << s.options;
        const Outcome checked = dist.Check("--key " + Quoted(SealPub));
        EXPECT_EQ(checked.exitCode, 0) << s.options << "\n" << checked.output;
        EXPECT_NE(checked.output.find("0 error(s), 0 warning(s)"), std::string::npos) << checked.output;
        EXPECT_EQ(checked.output.find("setup.seal:4: note: release version " + s.version + ", ") != std::string::npos,
                  !s.version.empty())
            << checked.output;
    }
}

// A folder that check refuses is not sealed: the same findings, exit code 1,
// the earlier seal byte for byte. A write that fails leaves no setup.seal.new
// and no partial setup.seal.
TEST(VeltoDistSeal, RefusesWhatCheckRefusesAndWritesThroughATemporaryFile)
{
    struct Case {
        const char* name;
        std::function<void(SealedDist&)> spoil;
        std::string options;
        std::string says;
        bool leftover; // setup.seal.new is the test's own and stays
    };
    const Case cases[] = {
        {"size line differs", [](SealedDist& d) { d.File("velto.dat", 4); }, "",
         "setup.ini:6: error: size 3 differs from the 4 bytes of 'velto.dat'", false},
        {"listed file missing", [](SealedDist& d) { std::filesystem::remove(d.Path / "uninstall.exe"); }, "",
         "setup.ini:3: error: 'uninstall.exe' is not in the folder", false},
        {"no manifest", [](SealedDist& d) { std::filesystem::remove(d.Path / "setup.ini"); }, "",
         "setup.ini: error: cannot read", false},
        {"leftover temporary file", [](SealedDist& d) { d.Text("setup.seal.new", "an earlier run's"); }, "",
         "setup.seal.new: File exists (a leftover of an earlier run can be removed)", true},
        {"setup.seal is a folder",
         [](SealedDist& d) {
             std::filesystem::remove(d.Path / "setup.seal");
             d.Folder("setup.seal");
         },
         "--serial 3", "error: cannot write " + std::string("%") + "setup.seal", false},
    };
    for (const Case& c : cases) {
        SealedDist dist;
        ASSERT_EQ(dist.Seal("--key " + Quoted(SealKey) + " --no-version").exitCode, 0);
        c.spoil(dist);
        // The bytes of setup.seal, or what stands in its place.
        const auto sealBytes = [&dist] {
            return std::filesystem::is_regular_file(dist.Path / "setup.seal") ? dist.Read("setup.seal") : "(no file)";
        };
        const std::string before = sealBytes();
        const Outcome o = dist.Seal("--key " + Quoted(SealKey) + " --no-version " + c.options);
        EXPECT_EQ(o.exitCode, 1) << c.name << "\n" << o.output;
        std::string says = c.says;
        if (says.find('%') != std::string::npos) says.replace(says.find('%'), 1, (dist.Path / "").string());
        EXPECT_NE(o.output.find(says), std::string::npos) << c.name << "\n" << o.output;
        EXPECT_NE(o.output.find("an installation from this folder would fail"), std::string::npos) << o.output;
        EXPECT_TRUE(sealBytes() == before) << c.name << ": setup.seal changed";
        EXPECT_EQ(dist.Read("setup.seal.new"), c.leftover ? "an earlier run's" : "") << c.name;
        EXPECT_EQ(std::filesystem::exists(dist.Path / "setup.seal.new"), c.leftover) << c.name;
        if (std::string(c.name) == "setup.seal is a folder") {
            EXPECT_TRUE(std::filesystem::is_empty(dist.Path / "setup.seal")) << c.name;
        }
    }
}

// An encrypted key's passphrase from VELTO_SEAL_PASSPHRASE or, without it,
// asked for (here without a terminal, so OpenSSL reads it from the standard
// input): never in the output, never in the folder.
TEST(VeltoDistSeal, NeverPrintsThePassphrase)
{
    const std::string passphrase = SEAL_PASSPHRASE;
    const std::string key = Quoted(Keys + "/seal-encrypted.key");
    struct Case {
        const char* name;
        std::string before; // the shell's words before the tool
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {"from the environment", "VELTO_SEAL_PASSPHRASE=" + Quoted(passphrase) + " ", 0, "setup.seal written"},
        {"wrong, from the environment", "VELTO_SEAL_PASSPHRASE=" + Quoted(passphrase + "x") + " ", 2,
         "is no readable private key in PEM form (or the passphrase is wrong)"},
        {"asked for", "printf '%s\\n' " + Quoted(passphrase) + " | env -u VELTO_SEAL_PASSPHRASE setsid -w ", 0,
         "setup.seal written"},
        {"wrong, asked for",
         "printf '%s\\n' " + Quoted(passphrase + "x") + " | env -u VELTO_SEAL_PASSPHRASE setsid -w ", 2,
         "(or the passphrase is wrong)"},
    };
    for (const Case& c : cases) {
        SealedDist dist;
        const Outcome o = RunTool("seal " + Quoted(dist.Name()) + " --version 1.0 --key " + key, c.before);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.name << "\n" << o.output;
        EXPECT_NE(o.output.find(c.says), std::string::npos) << c.name << "\n" << o.output;
        EXPECT_EQ(o.output.find(passphrase), std::string::npos) << c.name << "\n" << o.output;
        for (const auto& entry : std::filesystem::directory_iterator(dist.Path)) {
            EXPECT_EQ(dist.Read(entry.path().filename().string()).find(passphrase), std::string::npos) << entry.path();
        }
        if (c.exitCode == 0) {
            EXPECT_EQ(dist.Check("--key " + Quoted(SealPub)).exitCode, 0) << c.name;
        }
    }
}

// The findings of Output, the last line (the verdict) left out, and the note
// of the key that sealed the folder too, which ReportsTheKeyThatSealedTheFolder judges.
std::string FindingsWithoutKeyNote(const std::string& Output)
{
    std::string findings;
    const std::size_t verdict = Output.rfind('\n', Output.size() - 2);
    std::istringstream lines(Output.substr(0, verdict == std::string::npos ? 0 : verdict + 1));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(": note: sealed with the key ") == std::string::npos) findings += line + "\n";
    }
    return findings;
}

// check judges a present seal as the installer would, each row on a folder
// sealed with `seal` (Options) and then spoilt; setup.seal's lines: 3 the
// expiry, 4 the manifest's hash, 5 to 7 the files, 8 the key, 9 the signature.
TEST(VeltoDistCheck, JudgesThePresentSeal)
{
    using Lines = std::vector<std::string>;
    const auto keep = [](SealedDist&) {};
    struct Row {
        const char* name;
        std::string sealOptions; // "none": not sealed
        std::function<void(SealedDist&)> spoil;
        std::string key;
        int exitCode;
        std::vector<std::string> findings; // every line of the findings, in order
    };
    const std::string unsealed = "none";
    const Row rows[] = {
        {"good", "--no-version", keep, SealPub, 0, {}},
        {"good, unjudged signature", "--no-version", keep, "", 0, {}},
        {"another key's",
         "--no-version",
         keep,
         OtherPub,
         1,
         {"setup.seal:8: error: the seal names the key " + KeyNameOf(SealPub) + ", not that of " + OtherPub + " (" +
          KeyNameOf(OtherPub) + ")"}},
        {"another key's, naming none",
         "--no-version",
         [](SealedDist& d) { d.Resign([](Lines&) {}, [](std::string& k) { k.clear(); }); },
         OtherPub,
         1,
         {"setup.seal:8: note: the seal names no key: a setup.exe checks it with its VELTO_SEAL_KEY alone",
          "setup.seal:8: error: the signature is not made with the private key of " + OtherPub}},
        {"stale hash",
         "--no-version",
         [](SealedDist& d) { d.Text("velto.dat", "abc"); },
         SealPub,
         1,
         {"setup.seal:7: error: 'velto.dat' is not the file that was sealed: seal the folder again"}},
        {"stale length",
         "--no-version",
         [](SealedDist& d) {
             d.File("velto.dat", 4);
             EXPECT_EQ(RunTool("make " + Quoted(d.Name())).exitCode, 0);
         },
         SealPub,
         1,
         {"setup.seal:4: error: setup.ini changed after sealing: seal the folder again",
          "setup.seal:7: error: 'velto.dat' has 4 bytes, its line 3: seal the folder again"}},
        {"file line missing",
         "--no-version",
         [](SealedDist& d) { d.Resign([](Lines& l) { l.pop_back(); }); },
         SealPub,
         1,
         {"setup.seal:7: error: no file line for 'velto.dat' (manifest entry 3)"}},
        {"file line extra",
         "--no-version",
         [](SealedDist& d) { d.Resign([](Lines& l) { l.push_back(l[4]); }); },
         SealPub,
         1,
         {"setup.seal:8: error: the manifest has no entry 4 for this line's 'setup.exe'"}},
        {"file lines out of order",
         "--no-version",
         [](SealedDist& d) { d.Resign([](Lines& l) { std::swap(l[4], l[5]); }); },
         SealPub,
         1,
         {"setup.seal:5: error: names 'uninstall.exe' where the manifest's entry 1 is 'setup.exe'",
          "setup.seal:6: error: names 'setup.exe' where the manifest's entry 2 is 'uninstall.exe'"}},
        {"expires within 14 days",
         "--no-version --days 13 --short-expiry",
         keep,
         SealPub,
         0,
         {"setup.seal:3: warning: the seal expires within 14 days; the installer refuses it from then on"}},
        {"expires in 15 days", "--no-version --days 15", keep, SealPub, 0, {}},
        {"expired",
         "--no-version",
         [](SealedDist& d) { d.Resign([](Lines& l) { l[2] = "expires 2020-01-01T00:00:00Z"; }); },
         SealPub,
         1,
         {"setup.seal:3: error: the seal has expired; the installer refuses it"}},
        {"unreadable",
         "--no-version",
         [](SealedDist& d) { d.Resign([](Lines& l) { l[1] = "serial 0"; }); },
         SealPub,
         1,
         {"setup.seal:2: error: the installer cannot read the seal here and refuses it; seal the folder again"}},
        {"over 1 MiB",
         "--no-version",
         [](SealedDist& d) { d.Text("setup.seal", d.Read("setup.seal") + std::string(1 << 20, ' ')); },
         SealPub,
         1,
         {"setup.seal: error: the seal is longer than 1048576 bytes; the installer refuses it"}},
        {"unsealed, with the key",
         unsealed,
         keep,
         SealPub,
         1,
         {"setup.seal: error: the folder has no setup.seal; a setup.exe built with the key of " + SealPub +
          " refuses it: seal the folder (velto-dist seal)"}},
        {"unsealed, without a key", unsealed, keep, "", 0, {}},
        // With a version line (4) the manifest's hash is line 5, the files 6
        // to 8 and the signature 9.
        {"good, with a version",
         "--version 2.4.1",
         keep,
         SealPub,
         0,
         {"setup.seal:4: note: release version 2.4.1, the DisplayVersion of the uninstall entry it installs"}},
        {"stale hash, with a version",
         "--version 2.4.1",
         [](SealedDist& d) { d.Text("velto.dat", "abc"); },
         SealPub,
         1,
         {"setup.seal:4: note: release version 2.4.1, the DisplayVersion of the uninstall entry it installs",
          "setup.seal:8: error: 'velto.dat' is not the file that was sealed: seal the folder again"}},
        {"stale manifest and file lines out of order, with a version",
         "--version 7",
         [](SealedDist& d) {
             d.Resign([](Lines& l) {
                 std::swap(l[5], l[6]);
                 l[4] = "manifest " + std::string(64, '0');
             });
         },
         SealPub,
         1,
         {"setup.seal:4: note: release version 7, the DisplayVersion of the uninstall entry it installs",
          "setup.seal:5: error: setup.ini changed after sealing: seal the folder again",
          "setup.seal:6: error: names 'uninstall.exe' where the manifest's entry 1 is 'setup.exe'",
          "setup.seal:7: error: names 'setup.exe' where the manifest's entry 2 is 'uninstall.exe'"}},
        {"another key's, with a version",
         "--version 1.0",
         [](SealedDist& d) { d.Resign([](Lines&) {}, [](std::string& k) { k = "key " + KeyNameOf(OtherPub); }); },
         OtherPub,
         1,
         {"setup.seal:4: note: release version 1.0, the DisplayVersion of the uninstall entry it installs",
          "setup.seal:10: error: the signature is not made with the private key of " + OtherPub}},
        {"malformed version",
         "--no-version",
         [](SealedDist& d) { d.Resign([](Lines& l) { l.insert(l.begin() + 3, "version 2.4.x"); }); },
         SealPub,
         1,
         {"setup.seal:4: error: the installer cannot read the seal here and refuses it; seal the folder again"}},
        {"version after the manifest's hash",
         "--no-version",
         [](SealedDist& d) { d.Resign([](Lines& l) { l.insert(l.begin() + 4, "version 2.4"); }); },
         SealPub,
         1,
         {"setup.seal:5: error: the installer cannot read the seal here and refuses it; seal the folder again"}},
    };
    for (const Row& r : rows) {
        SealedDist dist;
        if (r.sealOptions != unsealed) {
            ASSERT_EQ(dist.Seal("--key " + Quoted(SealKey) + " " + r.sealOptions).exitCode, 0) << r.name;
        }
        r.spoil(dist);
        const Outcome o = dist.Check(r.key.empty() ? "" : "--key " + Quoted(r.key));
        EXPECT_EQ(o.exitCode, r.exitCode) << r.name << "\n" << o.output;
        std::string expected;
        for (const std::string& finding : r.findings) expected += finding + "\n";
        EXPECT_EQ(FindingsWithoutKeyNote(o.output), expected) << r.name;
    }
}

// check names the key that sealed the folder: the key line's, and whether it
// is that of --key; a seal without the line is one that a setup.exe checks
// with its current key alone. seal writes the name of its key.
TEST(VeltoDistCheck, ReportsTheKeyThatSealedTheFolder)
{
    const std::string name = KeyNameOf(SealPub);
    const struct {
        const char* name;
        bool withoutKeyLine;
        std::string key;
        std::string note;
    } rows[] = {
        {"checked with its key", false, SealPub,
         "setup.seal:8: note: sealed with the key " + name + ", that of " + SealPub},
        {"unjudged", false, "", "setup.seal:8: note: sealed with the key " + name},
        {"naming no key", true, SealPub,
         "setup.seal:8: note: the seal names no key: a setup.exe checks it with its VELTO_SEAL_KEY alone"},
    };
    for (const auto& r : rows) {
        SealedDist dist;
        ASSERT_EQ(dist.Seal("--key " + Quoted(SealKey) + " --no-version").exitCode, 0) << r.name;
        const TSeal seal = dist.ReadSeal();
        EXPECT_TRUE(seal.NamesKey) << r.name;
        std::string written;
        for (const unsigned char byte : seal.KeyName) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", byte);
            written += digits;
        }
        EXPECT_EQ(written, name) << r.name;
        if (r.withoutKeyLine) dist.Resign([](std::vector<std::string>&) {}, [](std::string& k) { k.clear(); });
        const Outcome o = dist.Check(r.key.empty() ? "" : "--key " + Quoted(r.key));
        EXPECT_EQ(o.exitCode, 0) << r.name << "\n" << o.output;
        EXPECT_EQ(o.output.rfind(r.note + "\n", 0), 0u) << r.name << "\n" << o.output;
    }
}

// A --key that cannot be used stops check (exit code 2), sealed folder or not.
TEST(VeltoDistCheck, RefusesAKeyThatCannotBeUsed)
{
    struct Row {
        const char* name;
        bool sealed;
        std::string key;
        std::string says;
    };
    const Row rows[] = {
        {"missing, unsealed", false, Keys + "/none.pub", "velto-dist: cannot open the key " + Keys + "/none.pub"},
        {"missing, sealed", true, Keys + "/none.pub", "velto-dist: cannot open the key " + Keys + "/none.pub"},
        {"a private key, unsealed", false, SealKey, " is no public key in PEM form (openssl rsa -pubout)"},
        {"a private key, sealed", true, SealKey, " is no public key in PEM form (openssl rsa -pubout)"},
    };
    for (const Row& r : rows) {
        SealedDist dist;
        if (r.sealed) {
            ASSERT_EQ(dist.Seal("--key " + Quoted(SealKey) + " --no-version").exitCode, 0) << r.name;
        }
        const Outcome o = dist.Check("--key " + Quoted(r.key));
        EXPECT_EQ(o.exitCode, 2) << r.name << "\n" << o.output;
        EXPECT_NE(o.output.find(r.says), std::string::npos) << r.name << "\n" << o.output;
    }
}

// check --previous SEAL: a serial not above that of the seal it replaces is an
// error (a lower one is refused by the machines that installed the other, an
// equal one cannot be told from it); a previous seal that is not there or
// cannot be read stops check.
TEST(VeltoDistCheck, RefusesASerialNotAboveThePreviousSeal)
{
    const std::string serialLine = "setup.seal:2: error: the serial 100 is not above ";
    struct Row {
        const char* name;
        std::string previous; // the serial of the previous seal; "none", "unreadable"
        int exitCode;
        std::string findings;
    };
    const Row rows[] = {
        {"above", "99", 0, ""},
        {"equal", "100", 1,
         serialLine +
             "100, that of the seal it replaces: a machine cannot tell the two apart; seal the folder "
             "again without --serial\n"},
        {"below", "101", 1,
         serialLine +
             "101, that of the seal it replaces: machines that installed that one refuse this one; seal "
             "the folder again without --serial\n"},
        {"no such seal", "none", 2, "velto-dist: there is no seal "},
        {"unreadable", "unreadable", 2, "velto-dist: the seal "},
    };
    for (const Row& r : rows) {
        SealedDist dist;
        ASSERT_EQ(dist.Seal("--key " + Quoted(SealKey) + " --no-version --serial 100").exitCode, 0) << r.name;
        SealedDist previous;
        if (r.previous == "unreadable") {
            previous.Text("setup.seal", "velto-seal 1\r\nserial x\r\n");
        } else if (r.previous != "none") {
            ASSERT_EQ(previous.Seal("--key " + Quoted(SealKey) + " --no-version --serial " + r.previous).exitCode, 0)
                << r.name;
        }
        const std::string previousSeal = (previous.Path / "setup.seal").string();
        const Outcome o = dist.Check("--key " + Quoted(SealPub) + " --previous " + Quoted(previousSeal));
        EXPECT_EQ(o.exitCode, r.exitCode) << r.name << "\n" << o.output;
        if (r.exitCode == 2) {
            EXPECT_EQ(o.output.rfind(r.findings, 0), 0u) << r.name << "\n" << o.output;
            continue;
        }
        EXPECT_EQ(FindingsWithoutKeyNote(o.output), r.findings) << r.name;
    }
}

// seal and check through a key generated inside a SoftHSM2 token that the
// test makes in a folder of its own (its own SOFTHSM2_CONF): the seal names
// the token's key and check --key takes the key's pkcs11: URI; a wrong PIN, a
// key the token lacks and a module that does not load stop seal with the
// reason (exit code 2) and write no seal; the PIN is never printed.
TEST(VeltoDistToken, SealsThroughTheTokenAndTellsItsFaults)
{
    const std::string module = "/usr/lib/softhsm/libsofthsm2.so";
    const std::string pin = "471108152342";
    TDistFolder token;
    token.Text("softhsm2.conf",
               "directories.tokendir = " + (token.Path / "tokens").string() +
                   "\nobjectstore.backend = file\nlog.level = ERROR\n");
    std::filesystem::create_directory(token.Path / "tokens");
    const std::string conf = "SOFTHSM2_CONF=" + Quoted((token.Path / "softhsm2.conf").string()) + " ";
    ASSERT_EQ(std::system((conf + "softhsm2-util --init-token --free --label velto-seal --pin " + pin + " --so-pin 0" +
                           pin + " >/dev/null && " + conf + "pkcs11-tool --module " + module +
                           " --token-label velto-seal --login --pin " + pin +
                           " --keypairgen --key-type rsa:2048 --label seal --id 01 >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::string uri = "'pkcs11:token=velto-seal;object=seal'";
    // The pkcs11 engine (libp11) and the token's module keep state that they
    // never free before the engine unloads them: in the sanitizer build the
    // leak check would count it as the tool's, so it is off for these runs.
    const std::string env = conf + "ASAN_OPTIONS=detect_leaks=0 VELTO_SEAL_PKCS11_MODULE=" + module + " ";
    struct Case {
        const char* name;
        std::string before; // the shell's words before the tool
        std::string key;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {"PIN from the environment", env + "VELTO_SEAL_PIN=" + pin + " ", uri, 0, "setup.seal written"},
        {"PIN asked for", "printf '%s\\n' " + pin + " | " + env + "env -u VELTO_SEAL_PIN setsid -w ", uri, 0,
         "setup.seal written"},
        {"wrong PIN", env + "VELTO_SEAL_PIN=9" + pin + " ", uri, 2,
         "velto-dist: cannot use the private key pkcs11:token=velto-seal;object=seal (" + module + "): PIN incorrect"},
        {"key not in the token", env + "VELTO_SEAL_PIN=" + pin + " ", "'pkcs11:token=velto-seal;object=other'", 2,
         "velto-dist: cannot use the private key pkcs11:token=velto-seal;object=other (" + module +
             "): object not found"},
        {"module that does not load",
         conf + "ASAN_OPTIONS=detect_leaks=0 VELTO_SEAL_PKCS11_MODULE=/nonexistent.so VELTO_SEAL_PIN=" + pin + " ", uri,
         2, "(/nonexistent.so): Unable to load PKCS#11 module"},
    };
    for (const Case& c : cases) {
        SealedDist dist;
        const Outcome o = RunTool("seal " + Quoted(dist.Name()) + " --no-version --key " + c.key, c.before);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.name << "\n" << o.output;
        EXPECT_NE(o.output.find(c.says), std::string::npos) << c.name << "\n" << o.output;
        EXPECT_EQ(o.output.find(pin), std::string::npos) << c.name << "\n" << o.output;
        EXPECT_EQ(std::filesystem::exists(dist.Path / "setup.seal"), c.exitCode == 0) << c.name;
        if (c.exitCode != 0) continue;
        // The token's public key checks the seal; the PEM key of another does not.
        const Outcome checked =
            RunTool("check " + Quoted(dist.Name()) + " --key 'pkcs11:token=velto-seal;object=seal;type=public'", env);
        EXPECT_EQ(checked.exitCode, 0) << c.name << "\n" << checked.output;
        EXPECT_NE(checked.output.find(": note: sealed with the key "), std::string::npos) << checked.output;
        EXPECT_EQ(dist.Check("--key " + Quoted(SealPub)).exitCode, 1) << c.name;
    }
}

// seal refuses an expiry less than 14 days away, in the words of check's
// warning, unless --short-expiry asks for it (exit code 2, setup.seal byte for
// byte); a seal made so is then what check warns of.
TEST(VeltoDistSeal, RefusesAShortExpiryUnlessAskedFor)
{
    const std::string key = "--key " + Quoted(SealKey) + " --version 2.4.1";
    const std::string soon = "the seal expires within 14 days; the installer refuses it from then on";
    char inFiveDays[16];
    const std::time_t later = std::time(nullptr) + 5 * Day;
    std::strftime(inFiveDays, sizeof inFiveDays, "%Y-%m-%d", std::gmtime(&later));
    struct Row {
        std::string options;
        int exitCode;
        std::string says;
        std::optional<bool> warned; // by check afterwards; none: at the boundary, either
    };
    const Row rows[] = {
        {key + " --days 13", 2, "velto-dist: " + soon + " (", false},
        {key + " --expires " + inFiveDays, 2, "velto-dist: " + soon + " (" + inFiveDays + "T00:00:00Z", false},
        {key + " --days 1 --short-expiry", 0, "setup.seal written", true},
        {"--short-expiry " + key + " --expires " + inFiveDays, 0, "setup.seal written", true},
        {key + " --days 14", 0, "setup.seal written", std::nullopt},
        {key + " --short-expiry", 0, "setup.seal written", false},
        {key + " --days 13 --short-expiry --short-expiry", 2, "usage:", false},
    };
    for (const Row& r : rows) {
        SealedDist dist;
        const Outcome o = dist.Seal(r.options);
        EXPECT_EQ(o.exitCode, r.exitCode) << r.options << "\n" << o.output;
        EXPECT_NE(o.output.find(r.says), std::string::npos) << r.options << "\n" << o.output;
        if (r.exitCode != 0) {
            EXPECT_FALSE(std::filesystem::exists(dist.Path / "setup.seal")) << r.options;
            continue;
        }
        const Outcome checked = dist.Check("--key " + Quoted(SealPub));
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        if (r.warned) {
            EXPECT_EQ(checked.output.find("setup.seal:3: warning: " + soon + "\n") != std::string::npos, *r.warned)
                << r.options << "\n"
                << checked.output;
        }
    }
}
