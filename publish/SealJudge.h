#pragma once

#include "distribution/Seal.h"
#include "publish/Finding.h"

#include <cstdint>
#include <filesystem>
#include <string>

// Judges Folder/setup.seal, when Folder holds one, as a sealed installer
// would at the time Now (seconds since 1970, UTC), against ManifestText (the
// bytes of Folder/setup.ini) and the files of Folder, and adds what it finds
// to Findings: no seal while PublicKey is given (the installer built with
// that key requires one), a seal that cannot be read or is larger than the installer
// reads, a signature that is not PublicKey's (a PEM file; "" leaves the
// signature unjudged), a manifest changed after sealing, missing, extra or
// misordered file lines, files whose length or hash differs from their line,
// an expiry that is past (an error) or within 14 days (a warning,
// ShortExpiryText), a serial not above PreviousSerial, that of the seal it
// replaces (an error; 0: none given). Raises
// std::runtime_error when PublicKey is given but cannot be read, with or
// without a seal, or this build cannot hash.
void JudgeSeal(const std::string& Folder, const std::string& ManifestText, const std::string& PublicKey,
               std::int64_t Now, std::uint32_t PreviousSerial, TFindings& Findings);

// Reads the seal file Path into Seal; false when there is none. Raises
// std::runtime_error when it is there but is no regular file, cannot be read
// or cannot be read as a seal.
[[nodiscard]] bool ReadSealFile(const std::filesystem::path& Path, TSeal& Seal);

// Seconds since 1970, UTC, now.
std::int64_t SecondsNow();

// Whether a seal that expires at Expires (seconds since 1970, UTC) expires
// less than 14 days after Now, the expiry that check warns of and seal
// refuses without --short-expiry. Never fails.
[[nodiscard]] bool ExpiresSoon(std::int64_t Expires, std::int64_t Now) noexcept;

// What check and seal say of such an expiry.
extern const char* const ShortExpiryText;
