#pragma once

#include "distribution/Manifest.h"
#include "distribution/Seal.h"
#include "installer/BodyHandOff.h"
#include "installer/FileHash.h"
#include "installer/SealKey.h"
#include "installer/Sha256.h"
#include "vcl/FunctionRef.h"
#include "vcl/Registry.h"
#include "web/WebAgent.h"

#include <cstdint>
#include <memory>
#include <string>

// The seal's part of a run of a sealed installer: it hashes every body byte
// that the agent of the manifest and the seal receives, fetches and judges
// the seal once the manifest has arrived, and judges each file as it arrives
// against its file line, through the file's own check (TFileHash) on the
// thread that reads it, refusing it as soon as it passes that line's length.
// Every refusal but that one is told to the run's log in plain words; that
// one fails the request. Before the files are requested it keeps those
// already installed as their seal lines name them, held so that nothing
// changes them while the run lasts. The manifest's and the seal's requests
// run on the worker's thread: their bytes reach the hash through a hand-off,
// which the window's thread drains (DrainBytes) while it waits for each.
class TSealedFetch : public TBodySink {
public:
    // What takes the bytes of the kept files as they are hashed: a report as
    // the agent's progress reports are (chunk, done, total), with the chunk
    // alone (done and total 0).
    using TKeptProgress = TFunctionRef<void(std::int32_t Chunk, std::int32_t Done, std::int32_t Total)>;
    // The check of one file as it is read.
    using TFileCheck = TFileHash;

    // Imports the built-in keys, Current and Next (Length 0: none), and reads the serial of the last sealed installation, the
    // REG_DWORD SerialRecord of Registry's open key (the install key): 0 when
    // there is none. A current key that cannot be imported or a SerialRecord
    // that cannot be read as a REG_DWORD makes CheckSeal fail; a next key
    // that cannot be imported makes the seals that name it fail. Raises
    // std::bad_alloc when the hand-off's ring cannot be had.
    TSealedFetch(const TSealKeyBlob& Current, const TSealKeyBlob& Next, const TRegistry& Registry);
    TSealedFetch(const TSealedFetch&) = delete;
    TSealedFetch& operator=(const TSealedFetch&) = delete;

    // Makes every body byte that Agent receives from now on pass through
    // this object's hash (by way of the hand-off), the manifest's first, up
    // to the seal's. Agent must not request after this object ends.
    void Watch(TWebAgent& Agent);
    // Signalled when the agent's body bytes wait for the hash in the
    // hand-off from the worker's thread (null when the hand-off passes them
    // on at once, without its events). Never fails.
    HANDLE BytesReady() const noexcept { return Pipe.Ready(); }
    // Passes the body bytes that wait to the hash: the thread that waits for
    // a request calls it while the request runs and once after it, before any
    // call below. Never fails.
    void DrainBytes() noexcept { Pipe.Drain(); }
    // Fetches the seal with Fetch, which gives the agent whose Response holds
    // it (null when it did not arrive), and gives true when its
    // signature is that of the built-in key that its key line names (the
    // current key when it has none) and it seals Manifest (SealMismatch) at
    // the machine's UTC time. False when the seal does not arrive (any
    // status outside 2xx, a body beyond 1 MiB), holds a NUL byte, cannot be
    // read, names no built-in key, is not signed by the key it names, or
    // does not seal Manifest. The log gets the version, serial and expiry of
    // a seal signed by the key it names, and the verdict.
    bool CheckSeal(TFunctionRef<const TWebAgent*()> Fetch, const TManifest& Manifest);
    // Keeps each entry of Manifest (the sealed one, after CheckSeal) whose
    // file stands at its final name in Folder as a plain file of one name,
    // not a link, with exactly the length and SHA-256 of its seal line, and
    // whose name no other entry repeats. The files are hashed side by side
    // on threads of their own (TKeptHashes) while the calling thread answers
    // the messages sent to it; their bytes go to Progress on that thread as
    // they are hashed (and are taken back when a file turns out different),
    // and the log gets "kept NAME (matches the seal)", in the manifest's
    // order. Progress must not raise. Each kept
    // file stays open, shared for reading only, until this object ends, so
    // that nothing writes, renames or deletes it meanwhile. Never fails: a
    // file that cannot be opened, named or read is not kept.
    void KeepInstalled(const TManifest& Manifest, const std::string& Folder, TKeptProgress Progress);
    // Whether KeepInstalled kept entry Entry. Never fails.
    bool Kept(std::int32_t Entry) const noexcept;
    // Starts File, the check of the file of entry Entry, whose body it
    // refuses once it passes the length of its file line (at once, when the
    // seal has no such line); never fails (a hash that cannot be started
    // fails FileMatches).
    void StartFile(std::int32_t Entry, TFileHash& File) noexcept;
    // What the agent that reads a file hands its body to: File. Never fails.
    static TBodySink* Sink(TFileHash& File) noexcept { return &File; }
    // Hands the Count bytes at Data to the hash; never fails.
    bool Take(const void* Data, DWORD Count) noexcept override;
    // Drops the bytes of the body so far, for one that starts again from its
    // first byte. Never fails.
    void Restart() noexcept override;
    // Whether the bytes that File took since StartFile have the length and
    // hash of the file line of entry Entry; false when they do not, the hash
    // failed or the seal has no such line.
    bool FileMatches(std::int32_t Entry, TFileHash& File);
    // Writes the seal's serial into Registry's open key as the REG_DWORD
    // SerialRecord, after a sealed installation succeeded. Raises the registry's
    // error.
    void RecordSerial(TRegistry& Registry) const;
    // The release's version that the seal names once CheckSeal has passed
    // it (empty Text when it names none). Never fails.
    const TReleaseVersion& Version() const { return Seal.Version; }
    // The serial of the seal that CheckSeal passed; 0 before, or when it
    // refused the seal. Never fails.
    std::uint32_t Serial() const noexcept { return PassedSerial; }

private:
    // The built-in key that the seal names, the current one when it names
    // none; null when it names no key of this program. Never fails.
    const TSealKey* NamedKey() const noexcept;
    // Starts the hash of a body.
    void StartBody() noexcept;
    // Opens the file of the full name Name, which Line names, for
    // KeepInstalled to hash; gives the open file when the system names it
    // Name, it is a plain file of one name and it has Line's length, an
    // empty handle when it is not or cannot be opened.
    TPlainFile OpenInstalled(const TSealFile& Line, const char* Name);

    TSealKey Key;
    TSealKey NextKey;
    const unsigned char* KeyName;
    const unsigned char* NextKeyName;
    TSha256 Hash; // of the body being received
    TBodyHandOff Pipe{Hash};
    TSeal Seal;
    std::uint32_t RecordedSerial = 0;
    std::uint32_t PassedSerial = 0;
    bool RecordReadable = true;
    std::unique_ptr<TPlainFile[]> KeptFiles; // one by entry once KeepInstalled ran, an empty one for each to request
};
