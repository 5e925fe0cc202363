#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The files of one run, downloaded under temporary names in the install folder
// and moved over their final names all together once every one has arrived,
// so that a run that fails leaves the earlier files as they were.
//
// A temporary name is "~velto#<n>.new" for the n-th staged file and
// "~velto#<n>.old" for the file it replaces while the moves are under way:
// names with a "#", which no manifest entry may hold.
class TStagedFiles {
public:
    // Stages nothing yet; Folder is the install folder.
    explicit TStagedFiles(std::string Folder);
    // Deletes the staged files that were not moved (Discard).
    ~TStagedFiles();
    TStagedFiles(const TStagedFiles&) = delete;
    TStagedFiles& operator=(const TStagedFiles&) = delete;

    // Deletes the files and file links with a temporary name that a run which
    // was ended before its end left in the folder; a link goes itself, its
    // target stays. Folders are left alone. Never fails.
    void RemoveLeftovers() const;
    // The temporary path that the file for the final path Target is to be
    // written to; nothing stands there after RemoveLeftovers. Never fails.
    std::string Stage(const std::string& Target);
    // Moves every staged file over its target, in the order staged. Gives
    // true when all moved; the files they replaced are then deleted. Gives
    // false when a move fails (a target in use, a folder, a sub-folder that
    // does not exist): the moves made so far are undone, last first, so that
    // each target is again the file it was, or absent when it was absent.
    bool Commit();
    // Deletes the staged files that were not moved. Never fails.
    void Discard();

private:
    std::string TemporaryPath(std::size_t Index, const char* Extension) const;

    std::string Folder;
    std::vector<std::string> Targets; // by staging order; cleared by Commit and Discard
};
