#include "publish/ManifestCheck.h"

#include "publish/NameRules.h"
#include "vcl/Exception.h"
#include "vcl/StringList.h"
#include "vcl/SysUtils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace {

const char* const ByteOrderMark = "\xEF\xBB\xBF";

// The 1-based line on which the first NUL of Text stands, as the line
// splitting counts lines.
std::int32_t LineOfNul(const std::string& Text, std::string::size_type Nul)
{
    TStringList before;
    before.SetText(Text.substr(0, Nul));
    const bool atLineStart = Nul == 0 || Text[Nul - 1] == '\r' || Text[Nul - 1] == '\n';
    return before.Count() + (atLineStart ? 1 : 0);
}

void CheckSizes(const TStringList& Lines, TFindings& Findings, std::map<std::int32_t, std::int32_t>& Sizes)
{
    bool stopped = false;
    std::uint32_t max = 0;
    for (std::int32_t i = 1; i < Lines.Count(); i += 2) {
        const std::int32_t line = i + 1;
        std::int32_t size;
        try {
            size = StrToInt(Lines[i]);
        } catch (const Exception& e) {
            Findings.push_back({line, TProblem::BadSize,
                                "size line: " + e.Message + (stopped ? "" : "; the installer stops here with this "
                                                                            "error before any file is fetched")});
            stopped = true;
            continue;
        }
        Sizes[i - 1] = size;
        if (size < 0) {
            Findings.push_back({line, TProblem::NegativeSize, "size " + std::to_string(size) + " is negative"});
        }
        if (stopped) continue;
        // The progress bar's maximum grows as a wrapping signed 32-bit sum.
        max += static_cast<std::uint32_t>(size);
        if (static_cast<std::int32_t>(max) < 0) {
            Findings.push_back({line, TProblem::MaxOutOfRange,
                                "the sizes up to here add up to " + std::to_string(static_cast<std::int32_t>(max)) +
                                    " as the installer adds them (beyond 2147483647 or below 0); it stops here "
                                    "with \"TProgressBar property out of range\" before any file is fetched"});
            stopped = true;
        }
    }
}

void CheckFile(const std::string& Folder, const std::string& Name, std::int32_t Line,
               const std::optional<std::int32_t>& Size, TFindings& Findings)
{
    std::error_code ec;
    const fs::path path = fs::path(Folder) / Name;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        Findings.push_back({Line, TProblem::MissingFile,
                            "'" + Name + "' is not in the folder: its download fails and the installation rolls back"});
        return;
    }
    if (!fs::is_regular_file(status)) {
        Findings.push_back({Line, TProblem::NotAFile,
                            "'" + Name + "' is not a file: its download fails and the installation rolls back"});
        return;
    }
    const std::uintmax_t actual = fs::file_size(path, ec);
    if (!ec && Size && static_cast<std::uintmax_t>(static_cast<std::int64_t>(*Size)) != actual) {
        Findings.push_back({Line + 1, TProblem::SizeDiffers,
                            "size " + std::to_string(*Size) + " differs from the " + std::to_string(actual) +
                                " bytes of '" + Name + "'"});
    }
}

} // namespace

TFindings CheckManifest(const std::string& Text, const std::string& Folder)
{
    TFindings findings;
    const std::string::size_type nul = Text.find('\0');
    if (nul != std::string::npos) {
        findings.push_back({LineOfNul(Text, nul), TProblem::NulByte,
                            "a NUL byte at byte " + std::to_string(nul) + " ends the manifest; the " +
                                std::to_string(Text.size() - nul) + " bytes from it on are ignored"});
    }
    if (Text.compare(0, 3, ByteOrderMark) == 0) {
        findings.push_back({1, TProblem::ByteOrderMark,
                            "the manifest begins with a UTF-8 byte order mark, which becomes part of the first name"});
    }

    TStringList lines;
    lines.SetText(Text);
    if (lines.Count() < 6) {
        findings.push_back({0, TProblem::TooFewLines,
                            "the manifest has " + std::to_string(lines.Count()) +
                                " lines; the installer needs at least 6 (three files) and rolls back otherwise"});
    }

    std::map<std::int32_t, std::int32_t> sizes;  // by the index of the name line
    CheckSizes(lines, findings, sizes);

    std::map<std::string, std::string> seen;  // folded name -> name as first listed
    bool uninstaller = false;
    for (std::int32_t i = 0; i < lines.Count(); i += 2) {
        const std::string& name = lines[i];
        const std::int32_t line = i + 1;
        if (i + 1 == lines.Count()) {
            findings.push_back({line, TProblem::NoSizeLine,
                                "'" + name + "' has no size line: it is fetched but adds nothing to the progress bar"});
        }
        const bool usable = CheckEntryName(name, line, findings);
        const std::string folded = FoldCase(name);
        if (folded == "uninstall.exe") uninstaller = true;
        const auto earlier = seen.find(folded);
        if (earlier != seen.end()) {
            if (earlier->second == name) {
                findings.push_back({line, TProblem::RepeatedName,
                                    "'" + name + "' is listed again and fetched again into the same file"});
            } else {
                findings.push_back({line, TProblem::SameFile,
                                    "'" + name + "' and '" + earlier->second +
                                        "' are one file on Windows: the later download replaces the earlier one"});
            }
        } else {
            seen.emplace(folded, name);
        }
        if (!usable) continue;
        const auto size = sizes.find(i);
        CheckFile(Folder, name, line, size == sizes.end() ? std::nullopt : std::optional<std::int32_t>(size->second),
                  findings);
    }
    if (!uninstaller) {
        findings.push_back({0, TProblem::NoUninstaller,
                            "uninstall.exe is not listed: the uninstall entry would point to a missing program"});
    }
    std::stable_sort(findings.begin(), findings.end(),
                     [](const TFinding& A, const TFinding& B) { return A.Line < B.Line; });
    return findings;
}

TFindings CheckFolder(const std::string& Folder)
{
    std::ifstream in(fs::path(Folder) / "setup.ini", std::ios::binary);
    if (!in) return {{0, TProblem::ManifestMissing, "cannot read " + (fs::path(Folder) / "setup.ini").string()}};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {{0, TProblem::ManifestMissing, "cannot read " + (fs::path(Folder) / "setup.ini").string()}};
    return CheckManifest(text, Folder);
}
