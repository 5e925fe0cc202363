// velto-dist: prepares and checks a distribution folder, the one that the
// distribution server serves under /velto/setup/.
//
//   velto-dist make DIR    writes DIR/setup.ini from the files in DIR
//   velto-dist seal DIR --key PRIVATE.pem (--version V | --no-version)
//                          [--serial N] [--expires YYYY-MM-DD | --days N] [--short-expiry]
//                          writes DIR/setup.seal, the publisher's signed seal
//                          over setup.ini and every file it lists, naming the
//                          release's version V (1 to 4 numbers, "2.4.1")
//   velto-dist check DIR [--key PUBLIC.pem] [--previous SEAL]
//                          reports what would make an installation fail,
//                          a present setup.seal judged too (its signature
//                          with --key, its serial against that of SEAL, the
//                          setup.seal that it replaces)
//   velto-dist --help | -h prints the usage
//
// Exit code: 0 when an installation from DIR would succeed (after make and
// seal: the file was written; after --help: always), 1 when it would not
// (make, seal: nothing was written), 2 for a wrong command line or an error
// that stopped the tool (told on the standard error). The findings go to the
// standard output, one a line, as "setup.ini:<line>: error: <text>"
// (setup.seal for the seal's).
//
// Names are judged as a Korean system (code page 949) judges them, in the
// longest usual install folder, "C:\Program Files (x86)\Common Files\Tessmar".
//
// seal takes an encrypted key's passphrase from the environment variable
// VELTO_SEAL_PASSPHRASE, or asks for it on the terminal. The serial defaults
// to the UTC minutes since 2026-01-01, or the existing seal's + 1 when that is
// larger; the expiry to 180 days from now. It refuses what the machines would
// not install as meant: a seal without the release's version unless
// --no-version says so (the uninstall entry then has no DisplayVersion, which
// detection rules and winget compare), and one that expires within 14 days
// unless --short-expiry says so.

#include "publish/ManifestCheck.h"
#include "publish/ManifestMake.h"
#include "publish/SealJudge.h"
#include "publish/SealMake.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>

namespace {

const char* const Usage = "usage: velto-dist make DIR\n"
                          "       velto-dist check DIR [--key PUBLIC.pem] [--previous SEAL]\n"
                          "       velto-dist seal DIR --key PRIVATE.pem (--version V | --no-version)\n"
                          "                           [--serial N] [--expires YYYY-MM-DD | --days N] [--short-expiry]\n"
                          "       velto-dist --help";
const std::int64_t DefaultDays = 180;

int Report(const TFindings& Findings, const char* Verdict)
{
    int errors = 0;
    int warnings = 0;
    for (const TFinding& finding : Findings) {
        std::printf("%s\n", FormatFinding(finding).c_str());
        if (IsError(finding.Problem)) {
            ++errors;
        } else if (!IsNote(finding.Problem)) {
            ++warnings;
        }
    }
    std::printf("%d error(s), %d warning(s): %s\n", errors, warnings,
                errors == 0 ? Verdict : "an installation from this folder would fail or go wrong");
    return errors == 0 ? 0 : 1;
}

// Reads the options after DIR, each of Valued once with a value and each of
// Flags once alone (its value then empty); false for anything else.
bool ReadOptions(int Count, char** Arguments, std::initializer_list<std::string> Valued,
                 std::initializer_list<std::string> Flags, std::map<std::string, std::string>& Options)
{
    for (int i = 3; i < Count; ++i) {
        const std::string name = Arguments[i];
        const bool flag = std::find(Flags.begin(), Flags.end(), name) != Flags.end();
        if (!flag && (i + 1 >= Count || std::find(Valued.begin(), Valued.end(), name) == Valued.end())) {
            return false;
        }
        if (!Options.emplace(name, flag ? "" : Arguments[++i]).second) return false;
    }
    return true;
}

// A whole decimal number of at most Max; raises the option's error otherwise.
std::uint64_t Number(const std::string& Option, const std::string& Text, std::uint64_t Low, std::uint64_t Max)
{
    std::uint64_t value = 0;
    for (const char digit : Text) {
        if (digit < '0' || digit > '9' || value > (Max - static_cast<std::uint64_t>(digit - '0')) / 10) {
            value = Max + 1;
            break;
        }
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    if (Text.empty() || value < Low || value > Max) {
        throw std::invalid_argument(Option + " takes a whole number from " + std::to_string(Low) + " to " +
                                    std::to_string(Max));
    }
    return value;
}

// check: the folder's findings, its seal's serial against that of the seal
// named by --previous, which must be there.
int Check(const std::string& Folder, const std::map<std::string, std::string>& Options)
{
    TSeal previous;
    if (Options.count("--previous") && !ReadSealFile(Options.at("--previous"), previous)) {
        throw std::runtime_error("there is no seal " + Options.at("--previous"));
    }
    return Report(CheckFolder(Folder, Options.count("--key") ? Options.at("--key") : "", previous.Serial),
                  "an installation from this folder would succeed");
}

int Seal(const std::string& Folder, const std::map<std::string, std::string>& Options)
{
    if (!Options.count("--key") || (Options.count("--expires") && Options.count("--days"))) {
        throw std::invalid_argument("seal needs --key, and takes --expires or --days, not both");
    }
    // The installer writes the seal's version into the uninstall entry; a
    // seal without one leaves the entry without DisplayVersion, which is all
    // that detection rules and winget compare, so it is made only on purpose.
    if (Options.count("--version") == Options.count("--no-version")) {
        throw std::invalid_argument(
            "seal needs --version V, the release's version (or --no-version, but not both): the installer writes it "
            "into the uninstall entry as DisplayVersion, which detection rules and winget compare; without it an "
            "installation leaves none");
    }
    TSealRequest request{Options.at("--key"), std::nullopt, 0, {}};
    if (Options.count("--version") && !ParseReleaseVersion(Options.at("--version"), request.Version)) {
        throw std::invalid_argument("--version takes 1 to 4 numbers from 0 to 65535 separated by dots (2.4.1)");
    }
    if (Options.count("--serial")) {
        request.Serial = static_cast<std::uint32_t>(Number("--serial", Options.at("--serial"), 1, UINT32_MAX));
    }
    const std::int64_t now = SecondsNow();
    if (Options.count("--expires")) {
        if (!ParseSealTime(Options.at("--expires") + "T00:00:00Z", request.Expires)) {
            throw std::invalid_argument("--expires takes a date, YYYY-MM-DD");
        }
    } else {
        const std::int64_t days = Options.count("--days")
            ? static_cast<std::int64_t>(Number("--days", Options.at("--days"), 1, 3650))
            : DefaultDays;
        request.Expires = now + days * 86400;
    }
    if (request.Expires <= now)
        throw std::invalid_argument("the expiry " + FormatSealTime(request.Expires) + " is not in the future");
    if (ExpiresSoon(request.Expires, now) && !Options.count("--short-expiry")) {
        throw std::invalid_argument(std::string(ShortExpiryText) + " (" + FormatSealTime(request.Expires) +
                                    "; --short-expiry seals it all the same)");
    }
    TSeal written;
    const TFindings findings = WriteSeal(Folder, request, written);
    if (!Passes(findings)) return Report(findings, "");
    const std::string verdict = "setup.seal written, serial " + std::to_string(written.Serial) +
        (written.Version.Text.empty() ? "" : ", version " + written.Version.Text) + ", expires " +
        FormatSealTime(written.Expires);
    return Report(findings, verdict.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc >= 3 ? argv[1] : "";
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("%s\n", Usage);
        return 0;
    }
    std::map<std::string, std::string> options;
    try {
        if (command == "check" && ReadOptions(argc, argv, {"--key", "--previous"}, {}, options)) {
            return Check(argv[2], options);
        }
        if (command == "make" && argc == 3) return Report(WriteManifest(argv[2]), "setup.ini written");
        if (command == "seal" &&
            ReadOptions(argc, argv, {"--key", "--serial", "--expires", "--days", "--version"},
                        {"--no-version", "--short-expiry"}, options)) {
            return Seal(argv[2], options);
        }
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "velto-dist: %s\n%s\n", e.what(), Usage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velto-dist: %s\n", e.what());
        return 2;
    } catch (...) {
        std::fprintf(stderr, "velto-dist: stopped by an unknown error\n");
        return 2;
    }
    std::fprintf(stderr, "%s\n", Usage);
    return 2;
}
