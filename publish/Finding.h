#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the distribution tool found wrong with a distribution folder or its
// manifest. IsError tells for each kind whether it makes an installation from
// the folder fail or go wrong (an error) or only perhaps not go as meant (a
// warning).
enum class TProblem {
    ManifestMissing,    // setup.ini cannot be read
    ManifestTooLarge,   // setup.ini is longer than the installer reads
    NulByte,            // a NUL byte cuts the manifest short
    ByteOrderMark,      // the manifest begins with a UTF-8 byte order mark
    TooFewLines,        // fewer than six lines
    BadSize,            // a size line that does not convert
    NegativeSize,       // a size line below 0
    MaxOutOfRange,      // the running sum of the sizes falls below 0
    EmptyName,          // names the install folder itself
    RefusedName,        // a rooted name, or one with a colon: it leads out of the install folder
    NotInCodePage,      // bytes that code page 949 does not map
    BadCharacter,       // a character that no Windows file name holds or that changes the URL
    DotsOnlyPart,       // a part of dots and spaces only: the folder itself or the one above it
    TrailingDotOrSpace, // Windows drops it, so the file gets another name
    ReservedName,       // a Windows device name (CON, NUL, COM1, ...)
    ShortName,          // a part of the 8.3 short-name form, which can name another file
    NameTooLong,        // the file's path passes 259 bytes
    SubFolderName,      // a name with a separator: installs only where the sub-folder exists
    SameFile,           // another name for an earlier entry's file on Windows
    MissingFile,        // the listed file is not in the folder
    NotAFile,           // the listed name is a folder or another non-file
    SymbolicLink,       // a symbolic link in the folder, which need not reach the server as a file
    SizeDiffers,        // the file's size is not its size line
    NoUninstaller,      // uninstall.exe is not listed
    TotalTooLarge,      // the files add up to more than the progress bar holds
    WriteFailed,        // setup.ini could not be written
    NoSizeLine,         // a last name without a size line
    RepeatedName,       // a name listed again: fetched twice into one file
    NonAsciiName,       // bytes above 127, read in the ANSI code page
    SkippedEntry,       // a folder entry that the manifest cannot list
    // The kinds from here on concern setup.seal.
    SealMissing,         // no setup.seal where a key says that the installer requires one
    SealUnreadable,      // setup.seal is not a seal the installer reads
    SealSignatureBad,    // the seal's signature is not the given key's
    SealManifestDiffers, // setup.ini changed after sealing
    SealFileLines,       // a file line missing, extra or out of the manifest's order
    SealFileDiffers,     // a file's length or hash is not its file line's
    SealExpired,         // the seal's expiry is past
    SealExpiresSoon,     // the seal expires within 14 days
    SealSerialNotAbove,  // the serial is not above that of the seal it replaces
    SealVersion,         // a note: the release's version that the seal names
    SealKey,             // a note: the key that the seal names, or that it names none
};

// True for the kinds that make an installation fail or go wrong.
[[nodiscard]] bool IsError(TProblem Problem);
// True for the kinds that only tell what the folder holds: neither an error
// nor a warning.
[[nodiscard]] bool IsNote(TProblem Problem);

// One finding: the 1-based manifest line it concerns (0 for the manifest or
// the folder as a whole), its kind and a message for the publisher.
struct TFinding {
    std::int32_t Line;
    TProblem Problem;
    std::string Text;
};

using TFindings = std::vector<TFinding>;

// True when no finding is an error.
[[nodiscard]] bool Passes(const TFindings& Findings);

// "setup.ini:<line>: error: <text>" (or "warning", "note"; no line part for 0);
// "setup.seal:" for the findings about the seal.
std::string FormatFinding(const TFinding& Finding);
