#pragma once

#include <string>

// Tells whether a manifest entry's name stays inside the install folder when
// it is appended to "<folder>\": false for a name that begins with "\" or "/",
// that holds a ":", or that has ".." as one of its parts between the
// separators "\" and "/"; true for every other name, the empty one included
// ("<folder>\" names the folder itself, which no file operation on it can
// leave). Never fails.
bool IsSafeEntryName(const std::string& Name);
