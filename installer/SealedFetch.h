#pragma once

#include "installer/Manifest.h"
#include "installer/Seal.h"
#include "installer/SealKey.h"
#include "installer/Sha256.h"
#include "vcl/Registry.h"
#include "web/WebAgent.h"

#include <cstdint>
#include <string>

// The seal's part of a run of a sealed installer: it hashes every body byte
// that the agent receives, fetches and judges the seal once the manifest has
// arrived, and judges each file as it arrives against its file line. Every
// refusal is told to the run's log in plain words.
class TSealedFetch {
public:
    // Imports the built-in key, Blob (Length bytes of a PUBLICKEYBLOB), and
    // reads the serial of the last sealed installation, the REG_DWORD
    // SerialRecord of Registry's open key (the install key): 0 when there is
    // none. A key that cannot be imported or a SerialRecord that cannot be
    // read as a REG_DWORD makes CheckSeal fail.
    TSealedFetch(const unsigned char* Blob, DWORD Length, const TRegistry& Registry);
    TSealedFetch(const TSealedFetch&) = delete;
    TSealedFetch& operator=(const TSealedFetch&) = delete;

    // Makes every body byte that Agent receives from now on pass through
    // this object's hash, the manifest's first. Agent must not request
    // after this object ends.
    void Watch(TWebAgent& Agent);
    // Fetches the seal into Agent's Response with Fetch (which gives whether
    // it arrived) and gives true when its
    // signature is the built-in key's and it seals Manifest (SealMismatch)
    // at the machine's UTC time. False when the seal does not arrive (any
    // status outside 2xx, a body beyond 1 MiB), holds a NUL byte, cannot be
    // read, is not signed by the key, or does not seal Manifest.
    bool CheckSeal(TWebAgent& Agent, bool (*Fetch)(TWebAgent& Agent), const TManifest& Manifest);
    // Starts the hash of the next file; never fails (a hash that cannot be
    // started fails FileMatches).
    void StartFile() noexcept;
    // Whether the bytes received since StartFile have the length and hash of
    // the file line of entry Entry; false when they do not, the hash failed
    // or the seal has no such line.
    bool FileMatches(std::int32_t Entry);
    // Writes the seal's serial into Registry's open key as the REG_DWORD
    // SerialRecord, after a sealed installation succeeded. Raises the registry's
    // error.
    void RecordSerial(TRegistry& Registry) const;

private:
    TSealKey Key;
    TSha256 Hash; // of the body being received
    TSeal Seal;
    std::uint32_t RecordedSerial = 0;
    bool RecordReadable = true;
};
