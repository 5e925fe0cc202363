#include "publish/ManifestCheck.h"

#include "distribution/Manifest.h"
#include "publish/NameRules.h"
#include "publish/SealJudge.h"
#include "vcl/Exception.h"
#include "vcl/StringList.h"
#include "web/ResponseLimit.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// The size pass as the installer runs it: every size line converted and
// added into the progress bar's maximum, which must not fall below 0. Sizes
// gets the size of every entry whose size line converts.
void CheckSizes(const TManifest& Manifest, TFindings& Findings, std::map<std::int32_t, std::int32_t>& Sizes)
{
    bool stopped = false;
    std::int32_t max = 0;
    for (std::int32_t entry = 0; entry < Manifest.EntryCount() && Manifest.HasSize(entry); ++entry) {
        const std::int32_t line = TManifest::SizeLine(entry) + 1;
        std::int32_t size;
        try {
            size = Manifest.Size(entry);
        } catch (const Exception& e) {
            Findings.push_back({line, TProblem::BadSize,
                                "size line: " + e.Message +
                                    (stopped ? ""
                                             : "; the installer stops here with this "
                                               "error before any file is fetched")});
            stopped = true;
            continue;
        }
        Sizes[entry] = size;
        if (size < 0) {
            Findings.push_back({line, TProblem::NegativeSize, "size " + std::to_string(size) + " is negative"});
        }
        if (stopped) continue;
        max = AddSize(max, size);
        if (max < 0) {
            Findings.push_back({line, TProblem::MaxOutOfRange,
                                "the sizes up to here add up to " + std::to_string(max) +
                                    " as the installer adds them (beyond 2147483647 or below 0); it stops here "
                                    "with \"TProgressBar property out of range\" before any file is fetched"});
            stopped = true;
        }
    }
}

// The listed file Name in Folder, found on line Line: there, a regular file
// and no link, of the size Size when its size line converted.
void CheckFile(const std::string& Folder, const std::string& Name, std::int32_t Line,
               const std::optional<std::int32_t>& Size, TFindings& Findings)
{
    std::error_code ec;
    const fs::path path = fs::path(Folder) / Name;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_symlink(status)) {
        Findings.push_back({Line, TProblem::SymbolicLink,
                            "'" + Name +
                                "' is a symbolic link: publish the file itself, since a link need not "
                                "reach the server, or may bring it a file from outside the folder"});
        return;
    }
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

// What the body itself holds that the installer reads otherwise than meant:
// a NUL byte that ends it, a length beyond the installer's bound, a byte order
// mark before the first name.
void CheckBody(const std::string& Text, TFindings& Findings)
{
    const std::string::size_type nul = Text.find('\0');
    if (nul != std::string::npos) {
        Findings.push_back({LineOfNul(Text, nul), TProblem::NulByte,
                            "a NUL byte at byte " + std::to_string(nul) + " ends the manifest; the " +
                                std::to_string(Text.size() - nul) + " bytes from it on are ignored"});
    }
    if (Text.size() > MaxResponseBytes) {
        Findings.push_back({0, TProblem::ManifestTooLarge,
                            "the manifest is longer than " + std::to_string(MaxResponseBytes) +
                                " bytes; the installer refuses to read it and rolls back"});
    }
    if (Text.compare(0, 3, ByteOrderMark) == 0) {
        Findings.push_back({1, TProblem::ByteOrderMark,
                            "the manifest begins with a UTF-8 byte order mark, which becomes part of the first name"});
    }
}

// A name listed before under the same name or under another name of the same
// file on Windows. Seen maps each folded name to the name as first listed and
// gets Name when it is new.
void CheckRepeat(const std::string& Name, std::int32_t Line, std::map<std::u16string, std::string>& Seen,
                 TFindings& Findings)
{
    const std::u16string folded = FoldCase(Name);
    const auto earlier = Seen.find(folded);
    if (earlier == Seen.end()) {
        Seen.emplace(folded, Name);
    } else if (earlier->second == Name) {
        Findings.push_back(
            {Line, TProblem::RepeatedName, "'" + Name + "' is listed again and fetched again into the same file"});
    } else {
        Findings.push_back({Line, TProblem::SameFile,
                            "'" + Name + "' and '" + earlier->second +
                                "' are one file on Windows: the later download replaces the earlier one"});
    }
}

// Every entry in turn: its size line, its name, a repeat of an earlier name
// and, for a name that the installer requests, its file in Folder, judged
// against the size in Sizes (by entry); then whether uninstall.exe is listed.
void CheckEntries(const TManifest& Manifest, const std::string& Folder,
                  const std::map<std::int32_t, std::int32_t>& Sizes, TFindings& Findings)
{
    std::map<std::u16string, std::string> seen; // folded name -> name as first listed
    bool uninstaller = false;
    for (std::int32_t entry = 0; entry < Manifest.EntryCount(); ++entry) {
        const std::string& name = Manifest.Name(entry);
        const std::int32_t line = TManifest::NameLine(entry) + 1;
        if (!Manifest.HasSize(entry)) {
            Findings.push_back({line, TProblem::NoSizeLine,
                                "'" + name + "' has no size line: it is fetched but adds nothing to the progress bar"});
        }
        const bool usable = CheckEntryName(name, line, Findings);
        if (FoldCase(name) == u"uninstall.exe") uninstaller = true;
        CheckRepeat(name, line, seen, Findings);
        if (!usable) continue;
        const auto size = Sizes.find(entry);
        CheckFile(Folder, name, line, size == Sizes.end() ? std::nullopt : std::optional<std::int32_t>(size->second),
                  Findings);
    }
    if (!uninstaller) {
        Findings.push_back({0, TProblem::NoUninstaller,
                            "uninstall.exe is not listed: the uninstall entry would point to a missing program"});
    }
}

} // namespace

TFindings CheckManifest(const std::string& Text, const std::string& Folder)
{
    TFindings findings;
    CheckBody(Text, findings);
    const TManifest manifest(Text);
    if (!manifest.HasEnoughLines()) {
        findings.push_back({0, TProblem::TooFewLines,
                            "the manifest has " + std::to_string(manifest.LineCount()) +
                                " lines; the installer needs "
                                "at least " +
                                std::to_string(TManifest::MinimumLines) + " (three files) and rolls back otherwise"});
    }
    std::map<std::int32_t, std::int32_t> sizes; // by entry
    CheckSizes(manifest, findings, sizes);
    CheckEntries(manifest, Folder, sizes, findings);
    std::stable_sort(findings.begin(), findings.end(),
                     [](const TFinding& A, const TFinding& B) { return A.Line < B.Line; });
    return findings;
}

TFindings CheckManifestFile(const std::string& Folder, std::string& Text)
{
    Text.clear();
    const fs::path path = fs::path(Folder) / "setup.ini";
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_symlink(status)) {
        return {{0, TProblem::SymbolicLink,
                 path.string() +
                     " is a symbolic link: it is not read; publish the "
                     "manifest itself"}};
    }
    // Only a regular file is read: a device or a pipe would block or never end.
    if (!fs::is_regular_file(status)) {
        return {{0, TProblem::ManifestMissing,
                 "cannot read " + path.string() + (fs::exists(status) ? ": not a regular file" : "")}};
    }
    std::ifstream in(path, std::ios::binary);
    // One byte past the installer's bound is enough to tell that it is passed.
    std::string text(MaxResponseBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    if (in.bad() || (!in && !in.eof())) return {{0, TProblem::ManifestMissing, "cannot read " + path.string()}};
    text.resize(static_cast<std::size_t>(in.gcount()));
    Text = text;
    return CheckManifest(text, Folder);
}

TFindings CheckFolder(const std::string& Folder, const std::string& PublicKey, std::uint32_t PreviousSerial)
{
    std::string text;
    TFindings findings = CheckManifestFile(Folder, text);
    // An unread manifest (the one finding then) leaves the seal unjudged.
    if (!text.empty()) JudgeSeal(Folder, text, PublicKey, SecondsNow(), PreviousSerial, findings);
    return findings;
}
