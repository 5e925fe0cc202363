#pragma once

#include "distribution/Manifest.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A SHA-256 digest, its 32 bytes in the order of the hash's output.
using TSha256Digest = std::array<unsigned char, 32>;

// The release's version that a seal names: its text, 1 to 4 decimal numbers
// of 0 to 65535 separated by dots ("2.4.1"), and its first two numbers (the
// second 0 when the text has one number). Text is empty when the seal names
// none.
struct TReleaseVersion {
    std::string Text;
    std::uint16_t Major = 0;
    std::uint16_t Minor = 0;
};

// The name that a seal gives the key that signed it: the first 8 bytes of
// the SHA-256 of the public key's DER form (its SubjectPublicKeyInfo), 16
// hex digits in the seal.
using TSealKeyName = std::array<unsigned char, 8>;

// One file line of a seal: the file's SHA-256, its length and its manifest name.
struct TSealFile {
    TSha256Digest Hash;
    std::uint64_t Length;
    std::string Name;
};

// The publisher's seal over a distribution (setup.seal), as read by ParseSeal:
// text lines, each ended by CR LF,
//
//     velto-seal 1
//     serial <1 to 4294967295>
//     expires <YYYY-MM-DDTHH:MM:SSZ>
//     version <release version>                         (optional)
//     manifest <SHA-256 of setup.ini, hex>
//     file <SHA-256, hex> <length, decimal> <name>      (one per manifest entry)
//     key <the signing key's name, 16 hex digits>       (optional)
//     signature <RSASSA-PKCS1-v1_5 SHA-256 signature, hex, big-endian>
//
// The signature covers every byte before the signature line. The installer
// and the publisher's tool both read a seal through this unit.
struct TSeal {
    std::uint32_t Serial = 0;
    std::int64_t Expires = 0; // seconds since 1970-01-01T00:00:00Z
    TReleaseVersion Version;  // empty Text: the seal has no version line
    TSha256Digest ManifestHash{};
    std::vector<TSealFile> Files;
    bool NamesKey = false; // whether the seal has a key line, which names KeyName
    TSealKeyName KeyName{};
    std::string::size_type SignedLength = 0; // the bytes before the signature line
    std::vector<unsigned char> Signature;    // as written: big-endian
};

// The longest seal that is read (1 MiB).
constexpr std::string::size_type MaxSealBytes = 1048576;

// Reads Text as a seal into Seal. False, with the 1-based number of the line
// at fault in FaultLine (one past the last line for a missing one, 0 for a
// text longer than MaxSealBytes), when a line is not of the form above or not
// in its place, a number or a time is out of range, a line is not ended by
// CR LF, or anything follows the signature line; Seal is then unspecified.
// Seal's fields are overwritten, its file lines replaced.
[[nodiscard]] bool ParseSeal(const std::string& Text, TSeal& Seal, int& FaultLine);

// Why Seal does not seal the manifest Manifest, whose served bytes hash to
// ManifestHash, at the time Now (seconds since 1970, UTC) on a machine whose
// last sealed installation had the serial RecordedSerial, in plain words: the
// manifest's hash differs, the seal has expired, its serial is below
// RecordedSerial (both numbers told), or its file lines do not name the
// manifest's entries one to one and in order. Empty when it does seal it.
// Raises only when memory runs out.
std::string SealMismatch(const TSeal& Seal, const TSha256Digest& ManifestHash, const TManifest& Manifest,
                         std::int64_t Now, std::uint32_t RecordedSerial);

// Reads Text as a release's version into Version; false, with Version
// unspecified, for anything but 1 to 4 decimal numbers of 0 to 65535 (no
// leading zeros) separated by single dots.
bool ParseReleaseVersion(const std::string& Text, TReleaseVersion& Version);

// Reads Text, a UTC time as a seal writes it ("YYYY-MM-DDTHH:MM:SSZ", year
// 1970 to 9999), into Seconds since 1970; false for any other text.
[[nodiscard]] bool ParseSealTime(const std::string& Text, std::int64_t& Seconds);

// Seconds as a seal writes a time, "YYYY-MM-DDTHH:MM:SSZ"; Seconds from 1970
// to the end of 9999. Raises only when memory runs out.
std::string FormatSealTime(std::int64_t Seconds);

// Seconds since 1970-01-01T00:00:00Z of the UTC date and time given, which
// must be in range (the proleptic Gregorian calendar). Never fails.
std::int64_t SecondsSinceEpoch(int Year, int Month, int Day, int Hour, int Minute, int Second) noexcept;
