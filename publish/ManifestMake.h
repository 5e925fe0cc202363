#pragma once

#include "publish/Finding.h"

#include <string>

// The manifest that lists the files of Folder, and what stands against it.
struct TMadeManifest {
    std::string Text;   // name and size lines, CR LF after each
    TFindings Findings; // empty, or warnings only, when Text installs
};

// Lists every file of Folder but setup.ini, setup.seal and the temporary
// setup.ini.new and setup.seal.new,
// sorted by the bytes of its name, as a name line and a decimal size line each,
// and checks the result as the installer would read it (CheckManifest), adding
// a finding for names that would break the line structure and for a total
// above 2147483647. Symbolic links are errors; other entries (sub-folders and
// the like) are left out with a warning.
TMadeManifest MakeManifest(const std::string& Folder);

// Copies Uninstaller (empty: none) into Folder as uninstall.exe unless the
// folder holds an entry of that name in any case already, creating the copy
// only where nothing of that name exists and never through a link. Gives a
// WriteFailed finding when the copy cannot be made; none otherwise.
TFindings AddUninstaller(const std::string& Folder, const std::string& Uninstaller);

// Makes the manifest of Folder and, when no finding is an error, writes it
// as Folder/setup.ini through the temporary setup.ini.new, which it creates
// only when nothing of that name exists, never through a link, and removes
// again however the write ends. Writes nothing otherwise. Returns the
// findings, a failed write among them.
TFindings WriteManifest(const std::string& Folder);
