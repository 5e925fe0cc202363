#include "publish/ManifestMake.h"

#include "publish/ManifestCheck.h"
#include "publish/TemporaryFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::int64_t MaxTotal = 2147483647;
const char* const ManifestName = "setup.ini";
// The name that make writes the manifest under before it renames it into
// place; never a file of the product.
const char* const TemporaryName = "setup.ini.new";
// The seal beside the manifest, and the name that seal writes it under.
const char* const SealNames[] = {"setup.seal", "setup.seal.new"};

struct TListedFile {
    std::string Name;
    std::uintmax_t Size;
};

} // namespace

// The folder's entries are compared in any case, as Windows names files; a
// link of that name counts as an entry too, and copy_file without overwrite
// fails at any entry that stands at the name by the time it writes.
TFindings AddUninstaller(const std::string& Folder, const std::string& Uninstaller)
{
    if (Uninstaller.empty()) return {};
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder, error)) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char C) { return std::tolower(C); });
        if (name == "uninstall.exe") return {};
    }
    const fs::path target = fs::path(Folder) / "uninstall.exe";
    if (!error) fs::copy_file(Uninstaller, target, fs::copy_options::none, error);
    if (!error) return {};
    return {
        {0, TProblem::WriteFailed, "cannot copy " + Uninstaller + " to " + target.string() + ": " + error.message()}};
}

TMadeManifest MakeManifest(const std::string& Folder)
{
    TMadeManifest made;
    std::vector<TListedFile> files;
    std::error_code ec;
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == ManifestName || name == SealNames[0] || name == SealNames[1]) continue;
        if (name == TemporaryName) {
            made.Findings.push_back({0, TProblem::SkippedEntry,
                                     "'" + name + "' is the name make writes the manifest under and is not listed"});
            continue;
        }
        if (it->is_symlink(ec)) {
            made.Findings.push_back({0, TProblem::SymbolicLink,
                                     "'" + name +
                                         "' is a symbolic link: put the file itself into the folder, since "
                                         "a link need not reach the server, or may bring it a file from outside the "
                                         "folder"});
            continue;
        }
        if (!it->is_regular_file(ec)) {
            made.Findings.push_back({0, TProblem::SkippedEntry, "'" + name + "' is not a file and is not listed"});
            continue;
        }
        if (name.find_first_of("\r\n") != std::string::npos) {
            made.Findings.push_back(
                {0, TProblem::BadCharacter, "'" + name + "' holds a line break, which would split its manifest line"});
            continue;
        }
        files.push_back({name, it->file_size(ec)});
    }
    if (ec) {
        made.Findings.push_back({0, TProblem::ManifestMissing, "cannot list " + Folder + ": " + ec.message()});
        return made;
    }
    std::sort(files.begin(), files.end(), [](const TListedFile& A, const TListedFile& B) { return A.Name < B.Name; });

    std::int64_t total = 0;
    for (const TListedFile& file : files) {
        made.Text += file.Name + "\r\n" + std::to_string(file.Size) + "\r\n";
        total += static_cast<std::int64_t>(std::min<std::uintmax_t>(file.Size, MaxTotal + 1));
    }
    const bool tooLarge = total > MaxTotal;
    if (tooLarge) {
        made.Findings.push_back({0, TProblem::TotalTooLarge,
                                 "the files add up to more than 2147483647 bytes, which the installer's progress "
                                 "bar cannot hold"});
    }
    for (TFinding& finding : CheckManifest(made.Text, Folder)) {
        // The total's own finding says what these would say line by line.
        if (tooLarge && (finding.Problem == TProblem::BadSize || finding.Problem == TProblem::MaxOutOfRange)) continue;
        made.Findings.push_back(std::move(finding));
    }
    return made;
}

TFindings WriteManifest(const std::string& Folder)
{
    TMadeManifest made = MakeManifest(Folder);
    if (!Passes(made.Findings)) return made.Findings;
    const fs::path target = fs::path(Folder) / ManifestName;
    TTemporaryFile temporary(fs::path(Folder) / TemporaryName);
    std::string error;
    if (!temporary.Write(made.Text, error)) {
        made.Findings.push_back({0, TProblem::WriteFailed,
                                 "cannot create " + (fs::path(Folder) / TemporaryName).string() + ": " + error +
                                     " (a leftover of an earlier run can be removed)"});
    } else if (!temporary.RenameTo(target, error)) {
        made.Findings.push_back({0, TProblem::WriteFailed, "cannot write " + target.string() + ": " + error});
    }
    return made.Findings;
}
