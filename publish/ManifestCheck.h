#pragma once

#include "publish/Finding.h"

#include <cstdint>
#include <string>

// Reads Text as the installer reads the body of setup.ini (the same line
// splitting, entries, integer conversion, size sum and name test) and reports,
// in the order of the lines, everything that would make an installation from
// Folder fail or go wrong: a body longer than the installer reads, a NUL byte
// that cuts it short, fewer than six lines, size lines that do not convert,
// negative sizes and a running sum beyond 2147483647, names that the installer
// refuses or that cannot be files, listed files that are missing from Folder,
// are symbolic links or whose size differs from their line, and a missing
// uninstall.exe. An empty result means the installation would succeed.
TFindings CheckManifest(const std::string& Text, const std::string& Folder);

// Reads Folder/setup.ini into Text, when it is a regular file (not a link, a
// device or a pipe), up to one byte past the installer's bound, and checks it
// with CheckManifest; a manifest that cannot be read is one finding, and Text
// is then empty.
TFindings CheckManifestFile(const std::string& Folder, std::string& Text);

// CheckManifestFile and then, when the manifest could be read, JudgeSeal of a
// setup.seal in Folder, its signature against the PEM public key PublicKey
// unless that is empty, its serial against PreviousSerial (0: none). Raises
// JudgeSeal's errors.
TFindings CheckFolder(const std::string& Folder, const std::string& PublicKey = "", std::uint32_t PreviousSerial = 0);
