#pragma once

#include "publish/Finding.h"

#include <string>

// Checks one entry name, found on manifest line Line (1-based), against what
// the installer and Windows do with it: the installer's own refusal, a
// separator (the installer creates no sub-folder), an empty name, bytes that
// no Windows file name or URL part holds unchanged, device names, a trailing
// dot or space, and bytes above 127 (a warning). Adds a finding for each
// problem to Findings. Returns true when the name can be looked up as a file
// of the distribution folder.
bool CheckEntryName(const std::string& Name, std::int32_t Line, TFindings& Findings);

// Name with its ASCII letters in lower case, as Windows compares file names.
std::string FoldCase(const std::string& Name);
