// velto-dist: prepares and checks a distribution folder, the one that the
// distribution server serves under /velto/setup/.
//
//   velto-dist make DIR    writes DIR/setup.ini from the files in DIR
//   velto-dist check DIR   reports what would make an installation fail
//
// Exit code: 0 when an installation from DIR would succeed (after make: the
// manifest was written), 1 when it would not (make: nothing was written),
// 2 for a wrong command line or an error that stopped the tool (told on the
// standard error). The findings go to the standard output, one a line, as
// "setup.ini:<line>: error: <text>".
//
// Names are judged as a Korean system (code page 949) judges them, in the
// longest usual install folder, "C:\Program Files (x86)\Common Files\Tessmar".

#include "publish/ManifestCheck.h"
#include "publish/ManifestMake.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

int Report(const TFindings& Findings, const char* Verdict)
{
    int errors = 0;
    int warnings = 0;
    for (const TFinding& finding : Findings) {
        std::printf("%s\n", FormatFinding(finding).c_str());
        ++(IsError(finding.Problem) ? errors : warnings);
    }
    std::printf("%d error(s), %d warning(s): %s\n", errors, warnings,
                 errors == 0 ? Verdict : "an installation from this folder would fail or go wrong");
    return errors == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc == 3 ? argv[1] : "";
    try {
        if (command == "check") return Report(CheckFolder(argv[2]), "an installation from this folder would succeed");
        if (command == "make") return Report(WriteManifest(argv[2]), "setup.ini written");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velto-dist: %s\n", e.what());
        return 2;
    } catch (...) {
        std::fprintf(stderr, "velto-dist: stopped by an unknown error\n");
        return 2;
    }
    std::fprintf(stderr, "usage: velto-dist make DIR | velto-dist check DIR\n");
    return 2;
}
