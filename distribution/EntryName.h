#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why a manifest entry's name cannot name a file of the install folder.
enum class TNameFault {
    Empty,         // names the folder itself
    Rooted,        // begins with "\" or "/": a path from the drive's root
    Colon,         // a drive, a stream or a device path
    NotInCodePage, // bytes that the code page does not map
    BadCharacter,  // a control character, < > " | ? * (no file name holds them) or @ # % (they change the URL)
    DotsOnlyPart,  // a part of dots and spaces only, or an empty part: the folder, its parent or a doubled separator
    TrailingDotOrSpace, // a part that ends in a dot or a space, which Windows drops
    DeviceName,         // a part that Windows opens as a device (CON, NUL, COM1, CONIN$, ...)
    ShortName,          // a part of the 8.3 short-name form (README~1.TXT), which can name another file
    TooLong,            // the folder, "\" and the name pass 259 bytes
};

// Every rule that Name breaks as a name of a file in Folder on a system whose
// ANSI code page is CodePage (see distribution/CodePage.h), in the order of the
// enumeration; empty when the name is safe to request and to write as
// "<Folder>\<Name>". Separators ("\" and "/") inside the name are allowed as
// long as every part between them is a name of its own. The rules after
// NotInCodePage read the name converted from the code page, so that a lead
// byte never hides or swallows a separator or a dot; for a name that does not
// convert they are not judged. Raises only when memory runs out.
std::vector<TNameFault> EntryNameFaults(const std::string& Folder, const std::string& Name, std::uint32_t CodePage);

// True when Name breaks none of those rules in Folder, in the system's own
// code page: the test that the installer applies before it requests an
// entry's file. Raises only when memory runs out.
[[nodiscard]] bool IsSafeEntryName(const std::string& Folder, const std::string& Name);
