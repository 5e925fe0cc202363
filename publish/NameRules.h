#pragma once

#include "publish/Finding.h"

#include <string>

// The install folder that names are judged against. The publisher cannot know
// the user's folder; this is the longest usual one, the Common Files folder of
// a 32-bit program on 64-bit Windows, so a name that fits here fits anywhere
// the installer usually goes.
extern const char* const JudgedInstallFolder;

// Checks one entry name, found on manifest line Line (1-based), as the
// installer judges it on a Korean system (code page 949) installing into
// JudgedInstallFolder, adding one finding, an error, for each rule that the
// name breaks; then an error for a name with a separator (the installer creates
// no sub-folder: the file installs only where it exists) and a warning for bytes above 127. Returns true when the
// installer requests the name and it can be looked up as a file of the
// distribution folder.
[[nodiscard]] bool CheckEntryName(const std::string& Name, std::int32_t Line, TFindings& Findings);

// Name as Windows compares file names, for a system of code page 949: the
// name converted to UTF-16 with every capital letter of the code page (Latin,
// full-width Latin, Greek, Cyrillic, Roman numerals) in lower case, so that
// two names give the same text exactly when Windows takes them for one file.
// A name that is no text of the code page gives its bytes, one unit each,
// folded likewise. Never fails.
std::u16string FoldCase(const std::string& Name);
