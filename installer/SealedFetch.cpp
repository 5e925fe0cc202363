#include "installer/SealedFetch.h"

#include "installer/InstallRecords.h"
#include "installer/SetupLog.h"
#include "vcl/Exception.h"

namespace {

// The machine's UTC clock as seconds since 1970-01-01T00:00:00Z.
std::int64_t UtcNow()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    return SecondsSinceEpoch(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

// Logs the reason a seal or a file was refused; a file's name follows on a
// line of its own.
bool Refuse(const char* Reason)
{
    WriteLogFormat("seal: refused: %s", Reason);
    return false;
}

} // namespace

TSealedFetch::TSealedFetch(const unsigned char* Blob, DWORD Length, const TRegistry& Registry) : Key(Blob, Length)
{
    // A value of another type is no record to trust, nor one to pass over.
    try {
        if (Registry.ValueExists(SerialRecord))
            RecordedSerial = static_cast<std::uint32_t>(Registry.ReadInteger(SerialRecord));
    } catch (const Exception&) {
        RecordReadable = false;
    }
}

void TSealedFetch::Watch(TWebAgent& Agent)
{
    StartFile();
    Agent.BodySink = &Hash;
}

// CheckSeal and FileMatches are kept out of line: inlined into the
// installation sequence, which is large already, they make setup.exe larger.
__attribute__((noinline)) bool TSealedFetch::CheckSeal(TWebAgent& Agent, bool (*Fetch)(TWebAgent& Agent),
                                                       const TManifest& Manifest)
{
    TSha256Digest manifestHash;
    if (!Key.Ready() || !RecordReadable || !Hash.Finish(manifestHash)) {
        return Refuse("no key, serial or hash");
    }
    StartFile();
    if (!Fetch(Agent)) return Refuse("setup.seal did not arrive");
    // The agent keeps a body up to its first NUL byte; the seal holds none.
    int faultLine;
    if (Hash.Length() != Agent.Response.size() || !ParseSeal(Agent.Response, Seal, faultLine) ||
        !Key.Verifies(Agent.Response.data(), Seal.SignedLength, Seal.Signature)) {
        return Refuse("setup.seal unreadable or not signed by the key");
    }
    const char* const mismatch = SealMismatch(Seal, manifestHash, Manifest, UtcNow(), RecordedSerial);
    if (mismatch != nullptr) return Refuse(mismatch);
    WriteLog("seal: verified");
    return true;
}

void TSealedFetch::StartFile() noexcept
{
    Hash.Restart(Key.Context());
}

__attribute__((noinline)) bool TSealedFetch::FileMatches(std::int32_t Entry)
{
    if (Entry < 0 || static_cast<std::size_t>(Entry) >= Seal.Files.size()) return false;
    const TSealFile& file = Seal.Files[static_cast<std::size_t>(Entry)];
    TSha256Digest digest;
    if (Hash.Length() != file.Length || !Hash.Finish(digest) || digest != file.Hash) {
        WriteLog(file.Name);
        return Refuse("the file above: its length or hash is not its seal line's");
    }
    return true;
}

void TSealedFetch::RecordSerial(TRegistry& Registry) const
{
    Registry.WriteInteger(SerialRecord, static_cast<std::int32_t>(Seal.Serial));
}
