#pragma once

#include "distribution/Manifest.h"
#include "distribution/Seal.h"
#include "installer/SealKey.h"
#include "vcl/FunctionRef.h"
#include "vcl/Registry.h"
#include "web/WebAgent.h"

#include <windows.h>

#include <cstdint>
#include <string>

// The seal's step of a run of an installer built without a seal: it has the
// members of TSealedFetch that the installation sequence calls, each inline,
// doing nothing and passing every check, so that the sequence makes the same
// calls in either build and this one links none of the seal's code and none
// of the system functions that it imports.
class TNoSeal {
public:
    // Takes nothing from the key or the registry. Never fails.
    TNoSeal(const TSealKeyBlob&, const TSealKeyBlob&, const TRegistry&) noexcept {}
    TNoSeal(const TNoSeal&) = delete;
    TNoSeal& operator=(const TNoSeal&) = delete;

    // The check of one file as it is read: none.
    struct TFileCheck {};

    // Leaves the agent's body bytes to the agent. Never fails.
    void Watch(TWebAgent&) noexcept {}
    // Null: no body bytes ever wait for this step. Never fails.
    HANDLE BytesReady() const noexcept { return nullptr; }
    // Passes nothing on. Never fails.
    void DrainBytes() noexcept {}
    // Fetches nothing and gives true. Never fails.
    bool CheckSeal(TFunctionRef<const TWebAgent*()>, const TManifest&) noexcept { return true; }
    // Keeps no file. Never fails.
    void KeepInstalled(const TManifest&, const std::string&,
                       TFunctionRef<void(std::int32_t Chunk, std::int32_t Done, std::int32_t Total)>) noexcept
    {
    }
    // False: every entry is requested. Never fails.
    bool Kept(std::int32_t) const noexcept { return false; }
    // Starts nothing. Never fails.
    void StartFile(std::int32_t, TFileCheck&) noexcept {}
    // Null: the agent keeps a file's body to itself. Never fails.
    static TBodySink* Sink(TFileCheck&) noexcept { return nullptr; }
    // True: every file that arrived is taken. Never fails.
    bool FileMatches(std::int32_t, TFileCheck&) noexcept { return true; }
    // Writes nothing. Never fails.
    void RecordSerial(TRegistry&) const noexcept {}
    // The empty version: the build names none. Never fails.
    TReleaseVersion Version() const noexcept { return {}; }
    // 0: no seal is passed. Never fails.
    std::uint32_t Serial() const noexcept { return 0; }
};
