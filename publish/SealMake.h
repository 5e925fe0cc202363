#pragma once

#include "distribution/Seal.h"
#include "publish/Finding.h"

#include <cstdint>
#include <optional>
#include <string>

// What `velto-dist seal` is asked for: the private key, the serial and
// expiry when they are given, and the release's version.
struct TSealRequest {
    std::string Key;                     // the RSA private key: a PEM file or a pkcs11: URI
    std::optional<std::uint32_t> Serial; // default: DefaultSerial
    std::int64_t Expires;                // seconds since 1970, UTC
    TReleaseVersion Version;             // empty Text: no version line
};

// The text of a seal with Seal's serial, expiry, version (when it has one),
// manifest hash, file lines and key line (when it names its key), up to and
// without the signature line.
std::string SealBody(const TSeal& Seal);

// Seals Folder: checks its setup.ini as `check` does (CheckManifestFile) and,
// when nothing is an error, hashes setup.ini and every listed file, signs the
// result with Request.Key and writes Folder/setup.seal through the temporary
// setup.seal.new, which it creates only when nothing of that name exists and
// removes again however the write ends. Without a serial in Request the seal
// gets DefaultSerial of the present time and the existing setup.seal's
// serial. The seal's key line names the key. Written gets the seal's fields.
// Gives the findings, a failed write among them; nothing is written when one
// is an error. Raises std::runtime_error when the key cannot be used, the
// serial cannot be chosen or this build cannot seal.
TFindings WriteSeal(const std::string& Folder, const TSealRequest& Request, TSeal& Written);

// The serial of a seal that is asked for none, made at Now (seconds since
// 1970, UTC) to replace a seal with the serial Earlier (0: none): the UTC
// minutes since 2026-01-01, or Earlier + 1 when that is larger, at least 1.
// Raises std::runtime_error when Earlier is the last serial.
std::uint32_t DefaultSerial(std::int64_t Now, std::uint32_t Earlier);

// The Count bytes at Bytes as lower-case hex digits, as a seal writes hashes,
// signatures and key names. Raises only when memory runs out.
std::string Hex(const unsigned char* Bytes, std::size_t Count);
