#include "publish/SealMake.h"

#include "distribution/Manifest.h"
#include "publish/ManifestCheck.h"
#include "publish/SealCrypto.h"
#include "publish/SealJudge.h"
#include "publish/TemporaryFile.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

const char* const SealName = "setup.seal";
const char* const TemporaryName = "setup.seal.new";
// 2026-01-01T00:00:00Z, from which the default serial counts minutes.
const std::int64_t SerialEpoch = 1767225600;

} // namespace

std::string Hex(const unsigned char* Bytes, std::size_t Count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < Count; ++i) {
        text += digits[Bytes[i] >> 4];
        text += digits[Bytes[i] & 15];
    }
    return text;
}

// The serial grows with the clock so that two seals never share one even when
// the folder of the later one does not hold the earlier seal: a machine
// refuses only a serial below the one it installed, so a repeated serial would
// let an older release's seal stand in for a newer one. A minute a release
// leaves room for some 8000 years of serials.
std::uint32_t DefaultSerial(std::int64_t Now, std::uint32_t Earlier)
{
    if (Earlier == UINT32_MAX) throw std::runtime_error("the existing seal has the last serial");
    const std::int64_t minutes = (Now - SerialEpoch) / 60;
    const std::int64_t next = std::max<std::int64_t>({minutes, std::int64_t{Earlier} + 1, 1});
    return static_cast<std::uint32_t>(std::min<std::int64_t>(next, UINT32_MAX));
}

std::string SealBody(const TSeal& Seal)
{
    std::string body = "velto-seal 1\r\nserial " + std::to_string(Seal.Serial) + "\r\nexpires " +
        FormatSealTime(Seal.Expires) + "\r\n" +
        (Seal.Version.Text.empty() ? std::string() : "version " + Seal.Version.Text + "\r\n") + "manifest " +
        Hex(Seal.ManifestHash.data(), Seal.ManifestHash.size()) + "\r\n";
    for (const TSealFile& file : Seal.Files) {
        body += "file " + Hex(file.Hash.data(), file.Hash.size()) + " " + std::to_string(file.Length) + " " +
            file.Name + "\r\n";
    }
    if (Seal.NamesKey) body += "key " + Hex(Seal.KeyName.data(), Seal.KeyName.size()) + "\r\n";
    return body;
}

TFindings WriteSeal(const std::string& Folder, const TSealRequest& Request, TSeal& Written)
{
    std::string text;
    TFindings findings = CheckManifestFile(Folder, text);
    if (!Passes(findings)) return findings;

    TSeal seal;
    if (Request.Serial) {
        seal.Serial = *Request.Serial;
    } else {
        TSeal earlier;
        seal.Serial =
            DefaultSerial(SecondsNow(), ReadSealFile(fs::path(Folder) / SealName, earlier) ? earlier.Serial : 0);
    }
    seal.Expires = Request.Expires;
    seal.Version = Request.Version;
    seal.ManifestHash = HashText(text);
    const TManifest manifest(text);
    for (std::int32_t entry = 0; entry < manifest.EntryCount(); ++entry) {
        TSealFile file{{}, 0, manifest.Name(entry)};
        std::string error;
        if (!HashFile(fs::path(Folder) / file.Name, file.Hash, file.Length, error)) {
            findings.push_back({TManifest::NameLine(entry) + 1, TProblem::WriteFailed, error});
            return findings;
        }
        seal.Files.push_back(std::move(file));
    }
    // The seal names the key that signs it, so that a setup.exe that holds
    // two keys checks it with that one.
    std::string body;
    const std::vector<unsigned char> signature = SignText(Request.Key, [&](const TSealKeyName& KeyName) {
        seal.NamesKey = true;
        seal.KeyName = KeyName;
        body = SealBody(seal);
        return body;
    });
    const std::string sealText = body + "signature " + Hex(signature.data(), signature.size()) + "\r\n";

    const fs::path target = fs::path(Folder) / SealName;
    TTemporaryFile temporary(fs::path(Folder) / TemporaryName);
    std::string error;
    if (!temporary.Write(sealText, error)) {
        findings.push_back({0, TProblem::WriteFailed,
                            "cannot create " + (fs::path(Folder) / TemporaryName).string() + ": " + error +
                                " (a leftover of an earlier run can be removed)"});
    } else if (!temporary.RenameTo(target, error)) {
        findings.push_back({0, TProblem::WriteFailed, "cannot write " + target.string() + ": " + error});
    } else {
        Written = seal;
    }
    return findings;
}
