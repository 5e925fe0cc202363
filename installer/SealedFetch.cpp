#include "installer/SealedFetch.h"

#include "installer/SetupLog.h"
#include "vcl/Exception.h"

namespace {

// The machine's UTC clock as seconds since 1970-01-01T00:00:00Z.
std::int64_t UtcNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // FILETIME counts 100 ns from 1601-01-01, 11644473600 s before 1970.
    return static_cast<std::int64_t>(ticks / 10000000u) - 11644473600;
}

// Logs the reason a seal or a file was refused, and a file's name after it.
bool Refuse(const char* Reason, const std::string& Name = "")
{
    WriteLog(std::string("seal: refused: ") + Reason + Name);
    return false;
}

} // namespace

TSealedFetch::TSealedFetch(const unsigned char* Blob, DWORD Length, const TRegistry& Registry) : Key(Blob, Length)
{
    // A value of another type is no record to trust, nor one to pass over.
    try {
        if (Registry.ValueExists("Serial")) RecordedSerial = static_cast<std::uint32_t>(Registry.ReadInteger("Serial"));
    } catch (const Exception&) {
        RecordReadable = false;
    }
}

void TSealedFetch::Watch(TWebAgent& Agent)
{
    StartFile();
    Agent.OnBody = [this](const char* Data, DWORD Count) noexcept { Hash->Add(Data, Count); };
}

bool TSealedFetch::CheckSeal(TWebAgent& Agent, const std::string& URL, const TManifest& Manifest)
{
    TSha256Digest manifestHash;
    if (!Key.Ready()) return Refuse("the built-in key cannot be imported");
    if (!RecordReadable) return Refuse("the install key's Serial is no REG_DWORD");
    if (!Hash->Finish(manifestHash)) return Refuse("setup.ini cannot be hashed");
    StartFile();
    if (!Agent.Request(URL, "", "")) return Refuse("setup.seal did not arrive");
    // The agent keeps a body up to its first NUL byte; the seal holds none.
    int faultLine;
    if (Hash->Length() != Agent.Response.size() || !ParseSeal(Agent.Response, Seal, faultLine)) {
        return Refuse("setup.seal cannot be read");
    }
    if (!Key.Verifies(Agent.Response.data(), Seal.SignedLength, Seal.Signature)) {
        return Refuse("setup.seal is not signed by the built-in key");
    }
    const char* const mismatch = SealMismatch(Seal, manifestHash, Manifest, UtcNow(), RecordedSerial);
    if (mismatch != nullptr) return Refuse(mismatch);
    WriteLog("seal: verified, serial " + std::to_string(Seal.Serial));
    return true;
}

void TSealedFetch::StartFile()
{
    Hash = std::make_unique<TSha256>(Key.Context());
}

bool TSealedFetch::FileMatches(std::int32_t Entry)
{
    if (Entry < 0 || static_cast<std::size_t>(Entry) >= Seal.Files.size()) return false;
    const TSealFile& file = Seal.Files[static_cast<std::size_t>(Entry)];
    TSha256Digest digest;
    if (Hash->Length() != file.Length) return Refuse("a file's length is not its seal line's: ", file.Name);
    if (!Hash->Finish(digest) || digest != file.Hash) return Refuse("a file is not the one its seal line names: ", file.Name);
    return true;
}

void TSealedFetch::RecordSerial(TRegistry& Registry) const
{
    Registry.WriteInteger("Serial", static_cast<std::int32_t>(Seal.Serial));
}
