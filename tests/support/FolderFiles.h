#pragma once

#include "tests/support/FileContent.h"
#include "vcl/SystemHandles.h"

#include <windows.h>

#include <map>
#include <string>

// The entries of Folder, each under Prefix and its name, into Files: each
// file's content, "folder" for a sub-folder; with Below, those of the
// sub-folders too, by their path ("sub\\x.dat"). Adds nothing when Folder
// cannot be listed.
inline void ListFolder(const std::string& Folder, const std::string& Prefix, bool Below,
                       std::map<std::string, std::string>& Files)
{
    WIN32_FIND_DATAA found;
    const TSearchHandle search(FindFirstFileA((Folder + "\\*").c_str(), &found));
    if (!search) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = Folder + "\\" + name;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            Files[Prefix + name] = FileContent(path);
        } else if (Below) {
            Files[Prefix + name] = "folder";
            ListFolder(path, Prefix + name + "\\", true, Files);
        }
    } while (FindNextFileA(search.Get(), &found));
}

// The files directly in Folder by name, with their content; empty when Folder
// cannot be listed.
inline std::map<std::string, std::string> FolderFiles(const std::string& Folder)
{
    std::map<std::string, std::string> files;
    ListFolder(Folder, "", false, files);
    return files;
}

// The files of Folder and of its sub-folders by their path below it
// ("sub\\x.dat"), with their content, and "folder" for each sub-folder; empty
// when Folder cannot be listed.
inline std::map<std::string, std::string> FolderTree(const std::string& Folder)
{
    std::map<std::string, std::string> files;
    ListFolder(Folder, "", true, files);
    return files;
}
