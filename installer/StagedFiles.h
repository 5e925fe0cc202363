#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The files of one run, downloaded under temporary names in the install folder
// and moved over their final names all together once every one has arrived,
// so that a run that fails, or is ended half-way, leaves the earlier files as
// they were.
//
// A temporary name is "~velto#<n>.new" for the n-th staged file and
// "~velto#<n>.old" for the file it replaces while the moves are under way;
// "~velto#journal" lists, one line for each n, the entry name that the n-th
// file replaces, while the moves or their undo are under way. Names with a
// "#", which no manifest entry may hold; Windows compares them in any case.
class TStagedFiles {
public:
    // Stages nothing yet; Folder is the install folder.
    explicit TStagedFiles(std::string Folder);
    // Deletes the staged files that were not moved (Discard).
    ~TStagedFiles();
    TStagedFiles(const TStagedFiles&) = delete;
    TStagedFiles& operator=(const TStagedFiles&) = delete;

    // Completes the undo of a run that was ended during its moves, from the
    // journal it left, and then deletes the files and file links with a
    // temporary name, read-only ones too; a link goes itself, its target
    // stays. Gives true when no temporary name is taken after it. Gives false
    // when the journal cannot be read or holds a name that is not a plain
    // entry name, when a set-aside file cannot be put back (it then stays
    // with the journal, for the next run) or when a temporary name cannot be
    // freed (a folder, a file that cannot be deleted, a name that the system
    // resolves to a file elsewhere, which then stays as it is).
    bool RemoveLeftovers() const;
    // Creates the temporary file, empty, that the file for the entry Name (a
    // name in the folder) is to be written to, and gives its path. Gives an
    // empty path when something stands at that name already (a link or file
    // put there since RemoveLeftovers) or the file cannot be created; the
    // entry is staged all the same, so that the indexes stay in step.
    std::string Stage(const std::string& Name);
    // Writes every staged file and then the journal through to the disk and
    // moves every staged file over its final name, in the order staged.
    // Gives true when all moved and the journal is gone; the files they
    // replaced are then deleted (one that cannot be is left for the next
    // run's RemoveLeftovers). Gives false when a staged file cannot be
    // flushed, the journal cannot be written or a move fails (a final name in use, a folder, a
    // sub-folder that does not exist): the moves made so far are undone, last
    // first, so that each final name is again the file it was, or absent
    // when it was absent. When a step of that undo fails as well, the journal
    // and every temporary file stay, and the next run's RemoveLeftovers
    // completes the undo.
    bool Commit();
    // Deletes the staged files that were not moved, unless a journal still
    // needs them. Never fails.
    void Discard();

private:
    // The path of the temporary name with index Index and Extension.
    std::string TemporaryPath(std::size_t Index, const char* Extension) const;
    // The path of a name in the folder.
    std::string PathOf(const std::string& Name) const;
    // Reads the journal's names into Names, by index; false when it cannot
    // be opened or read, or a name is not a plain entry name of the folder.
    bool ReadJournal(std::vector<std::string>& Names) const;
    // Writes the journal of Targets and flushes it to the disk; false when
    // it cannot be created new, written whole or flushed.
    bool WriteJournal() const;
    // Moves the n-th staged file over its final name, setting aside the file
    // that stands there; false when a step fails.
    bool Move(std::size_t Index) const;
    // Takes back the moves of every index of Names (the journal's lines),
    // last first, as far as each went, and then deletes the journal; false
    // when a step fails, with what could not be taken back left as it is.
    bool Undo(const std::vector<std::string>& Names) const;

    std::string Folder;
    std::vector<std::string> Targets; // entry names by staging order; cleared by Commit and Discard
    bool Journaled = false;           // a journal of Targets stands in the folder
};
