#pragma once

#include "vcl/SystemHandles.h"

#include <cstddef>
#include <cstdint>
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
// A "~velto#<n>.old" that is in use once its journal is gone is renamed to
// that name, a dot and 16 hexadecimal digits, which no run looks for, and
// deleted when the system restarts.
//
// The folder is held open from RemoveLeftovers to Commit or Discard, and
// each staged file from Stage until it is moved or discarded, neither shared
// for deletion and the files not for writing: while the run holds them no
// other program can write a staged file, put another file at its name or
// rename the folder. A staged file is moved over its final name through its
// handle, never looked up by its name again.
class TStagedFiles {
public:
    // Stages nothing yet; Folder is the install folder.
    explicit TStagedFiles(std::string Folder);
    // Deletes the staged files that were not moved (Discard).
    ~TStagedFiles();
    TStagedFiles(const TStagedFiles&) = delete;
    TStagedFiles& operator=(const TStagedFiles&) = delete;

    // Opens the folder for the run, completes the undo of a run that was
    // ended during its moves, from the journal it left, and then deletes the
    // files and file links with a temporary name, read-only ones too; a link
    // goes itself, its target stays; a set-aside file in use is set aside
    // for the restart. A journal that cannot be read (or holds a name that
    // is no entry name) goes with the rest when no set-aside file stands
    // beside it. Gives true when no temporary name is taken after it. Gives
    // false, having logged why, when the folder cannot be opened or is
    // itself a link or a junction, when a journal that cannot be read stands
    // beside set-aside files (their names are logged: only a person can put
    // them back), when a set-aside file cannot be put back (it then stays
    // with the journal, for the next run) or when a temporary name cannot be
    // freed (a folder, a file that can be neither deleted nor set aside, a
    // name that the system resolves to a file elsewhere, which then stays as
    // it is).
    bool RemoveLeftovers();
    // Creates the temporary file, empty, that the file for the entry Name (a
    // name in the folder) is to be written to, and gives its handle, open
    // for writing from its start; the handle stays this object's, open until
    // Commit or Discard. Gives INVALID_HANDLE_VALUE when something stands at
    // that name already (a link or file put there since RemoveLeftovers) or
    // the file cannot be created; the entry is staged all the same, so that
    // the indexes stay in step.
    HANDLE Stage(const std::string& Name);
    // Records that the staged file open as File (a handle that Stage gave)
    // holds Length bytes, all that was written into it; Commit puts no file
    // in place whose length is not the one recorded for it (none is
    // recorded until this is called). Never fails: a handle that Stage did
    // not give records nothing.
    void Written(HANDLE File, std::uint64_t Length) noexcept;
    // Checks every staged file's length, writes every staged file and then
    // the journal through to the disk and moves every staged file over its
    // final name, in the order staged. Gives true when all moved and the
    // journal is gone; the files they replaced are then deleted (one in use
    // is set aside for the restart, one that cannot be is left for the next
    // run's RemoveLeftovers). Gives false when a staged file's length is not
    // its recorded one or it cannot be flushed, the journal cannot be
    // written or a move fails (a final name in use, a folder, a sub-folder
    // that does not exist): the moves made so far are undone, last first, so
    // that each final name is again the file it was, or absent when it was
    // absent. When a step of that undo fails as well, the journal and every
    // temporary file stay, and the next run's RemoveLeftovers completes the
    // undo. The folder and the staged files are closed after it either way.
    bool Commit();
    // Closes the staged files and deletes those that were not moved, unless
    // a journal still needs them, and closes the folder. Never fails.
    void Discard();

private:
    // The path of the temporary name with index Index and Extension.
    std::string TemporaryPath(std::size_t Index, const char* Extension) const;
    // The path of a name in the folder.
    std::string PathOf(const std::string& Name) const;
    // Opens Folder into FolderHandle unless it is open already; false, with
    // FolderHandle closed, when it cannot be opened or is itself a link or a
    // junction.
    bool OpenFolder();
    // Reads the journal's names into Names, by index; false when it cannot
    // be opened or read, or a name is not an entry name of the folder.
    bool ReadJournal(std::vector<std::string>& Names) const;
    // The names of the set-aside files ("~velto#<n>.old", in any case) in
    // the folder. Never fails (raises only when memory runs out).
    std::vector<std::string> SetAsideFiles() const;
    // Writes the journal of Targets and flushes it to the disk; false when
    // it cannot be created new, written whole or flushed.
    bool WriteJournal() const;
    // Moves the n-th staged file over its final name, setting aside the file
    // that stands there; false when a step fails.
    bool Move(std::size_t Index);
    // Renames the n-th staged file, through its handle, to its final name,
    // where nothing may stand, and closes it; false when it cannot be
    // renamed.
    bool MoveIn(std::size_t Index);
    // Takes back the moves of every index of Names (the journal's lines),
    // last first, as far as each went, and then deletes the journal; false
    // when a step fails, with what could not be taken back left as it is.
    bool Undo(const std::vector<std::string>& Names) const;

    // A staged file: its handle (INVALID_HANDLE_VALUE when it could not be
    // created or is closed) and the length recorded for it.
    struct TStagedFile {
        TPlainFile File;
        std::uint64_t Length;
    };

    std::string Folder;
    TPlainFile FolderHandle;          // the folder, open from RemoveLeftovers to Commit or Discard
    std::vector<std::string> Targets; // entry names by staging order; cleared by Commit and Discard
    std::vector<TStagedFile> Files;   // by staging order, as Targets
    bool Journaled = false;           // a journal of Targets stands in the folder
};
