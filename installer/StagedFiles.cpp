#include "installer/StagedFiles.h"

#include "vcl/UniqueHandle.h"

#include <windows.h>

#include <utility>

namespace {

const char TemporaryPrefix[] = "~velto#";

// A search of a folder's names, ended when its owner ends.
using TSearchHandle = TUniqueHandle<HANDLE, &::FindClose, -1>;

// Whether Name is one of the temporary names: the prefix, decimal digits and
// ".new" or ".old". Only the long name counts, so a foreign file whose short
// name happens to match stays.
bool IsTemporaryName(const std::string& Name)
{
    const std::string::size_type prefix = sizeof TemporaryPrefix - 1;
    if (Name.size() < prefix + 5 || Name.compare(0, prefix, TemporaryPrefix) != 0) return false;
    const std::string extension = Name.substr(Name.size() - 4);
    if (extension != ".new" && extension != ".old") return false;
    const std::string digits = Name.substr(prefix, Name.size() - prefix - 4);
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

// One move that Commit made: the staged file's index, and whether the file
// that stood at its target was set aside under the ".old" name.
struct TMove {
    std::size_t Index;
    bool SetAside;
};

} // namespace

TStagedFiles::TStagedFiles(std::string Folder) : Folder(std::move(Folder)) {}

TStagedFiles::~TStagedFiles()
{
    Discard();
}

std::string TStagedFiles::TemporaryPath(std::size_t Index, const char* Extension) const
{
    return Folder + "\\" + TemporaryPrefix + std::to_string(Index) + Extension;
}

void TStagedFiles::RemoveLeftovers() const
{
    WIN32_FIND_DATAA found;
    const TSearchHandle search(FindFirstFileA((Folder + "\\" + TemporaryPrefix + "*").c_str(), &found));
    if (!search) return;
    do {
        // DeleteFileA removes a symbolic link itself, never the file it points to.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsTemporaryName(found.cFileName))
            DeleteFileA((Folder + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(search.Get(), &found));
}

std::string TStagedFiles::Stage(const std::string& Target)
{
    Targets.push_back(Target);
    return TemporaryPath(Targets.size() - 1, ".new");
}

bool TStagedFiles::Commit()
{
    std::vector<TMove> made;
    bool moved = true;
    for (std::size_t i = 0; i < Targets.size() && moved; ++i) {
        const std::string& target = Targets[i];
        const std::string aside = TemporaryPath(i, ".old");
        // A folder at the target would be moved aside whole; it stops the commit instead.
        const DWORD attributes = GetFileAttributesA(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            moved = false;
            break;
        }
        // The earlier file is renamed, not copied: it keeps its data, times and
        // attributes for the undo. A file that another program holds open
        // without sharing its deletion cannot be renamed, which stops the commit
        // before anything of this entry has changed.
        bool setAside = false;
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!MoveFileExA(target.c_str(), aside.c_str(), 0)) {
                moved = false;
                break;
            }
            setAside = true;
        }
        if (!MoveFileExA(TemporaryPath(i, ".new").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            if (setAside) MoveFileExA(aside.c_str(), target.c_str(), 0);
            moved = false;
            break;
        }
        made.push_back({i, setAside});
    }

    if (!moved) {
        // Last first, so that a name listed twice gets back the file it held
        // before each of its moves, the earliest one last.
        for (auto move = made.rbegin(); move != made.rend(); ++move) {
            const std::string& target = Targets[move->Index];
            if (move->SetAside) {
                MoveFileExA(TemporaryPath(move->Index, ".old").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
            } else {
                DeleteFileA(target.c_str());
            }
        }
        Discard();
        return false;
    }
    for (const TMove& move : made) {
        if (move.SetAside) DeleteFileA(TemporaryPath(move.Index, ".old").c_str());
    }
    Targets.clear();
    return true;
}

void TStagedFiles::Discard()
{
    for (std::size_t i = 0; i < Targets.size(); ++i) DeleteFileA(TemporaryPath(i, ".new").c_str());
    Targets.clear();
}
