#pragma once

#include <filesystem>
#include <string>

// A file written under a temporary name and then renamed into place. It is
// created only when nothing of that name exists (no file, no link: a link is
// never followed), and it is removed again on every way out unless it has
// been renamed.
class TTemporaryFile {
public:
    // Names the file; creates nothing yet.
    explicit TTemporaryFile(std::filesystem::path Path);
    // Removes the file when this object created it and it was not renamed.
    ~TTemporaryFile();
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    // Creates the file exclusively, writes Content and closes it. False, with
    // the reason in Error, when anything of that name exists already or the
    // creation or a write fails; a file it created stays until the object ends.
    [[nodiscard]] bool Write(const std::string& Content, std::string& Error);
    // Renames the written file to Target, replacing a file (or the link itself)
    // of that name. False, with the reason in Error, when that fails.
    [[nodiscard]] bool RenameTo(const std::filesystem::path& Target, std::string& Error);

private:
    std::filesystem::path Path;
    bool Created = false;
};
