#include "publish/SealJudge.h"

#include "distribution/Manifest.h"
#include "publish/SealCrypto.h"
#include "publish/SealMake.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

const char* const SealName = "setup.seal";
// A seal that expires sooner than this leaves the publisher too little time
// to seal the next one before machines start refusing this one.
const std::int64_t ShortExpirySeconds = 14 * 86400;

// The seal line of the manifest's hash, and of file line Index (from 0),
// in Seal, which may have a version line before them.
std::int32_t ManifestLine(const TSeal& Seal)
{
    return Seal.Version.Text.empty() ? 4 : 5;
}
std::int32_t FileLine(const TSeal& Seal, std::size_t Index)
{
    return ManifestLine(Seal) + 1 + static_cast<std::int32_t>(Index);
}

// Reads the seal file Path, up to one byte past the installer's bound; false
// when there is none. Raises the reason when it cannot be read.
bool ReadSealText(const fs::path& Path, std::string& Text)
{
    const fs::path& path = Path;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) return false;
    if (!fs::is_regular_file(status)) throw std::runtime_error(path.string() + " is not a regular file");
    std::ifstream in(path, std::ios::binary);
    Text.assign(MaxSealBytes + 1, '\0');
    in.read(&Text[0], static_cast<std::streamsize>(Text.size()));
    if (in.bad() || (!in && !in.eof())) throw std::runtime_error("cannot read " + path.string());
    Text.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

// Name as a seal's key line writes it.
std::string HexName(const TSealKeyName& Name)
{
    return Hex(Name.data(), Name.size());
}

void Add(TFindings& Findings, std::int32_t Line, TProblem Problem, const std::string& Text)
{
    Findings.push_back({Line, Problem, Text});
}

} // namespace

const char* const ShortExpiryText = "the seal expires within 14 days; the installer refuses it from then on";

std::int64_t SecondsNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool ExpiresSoon(std::int64_t Expires, std::int64_t Now) noexcept
{
    return Expires - Now < ShortExpirySeconds;
}

bool ReadSealFile(const fs::path& Path, TSeal& Seal)
{
    std::string text;
    if (!ReadSealText(Path, text)) return false;
    int faultLine = 0;
    if (!ParseSeal(text, Seal, faultLine)) {
        throw std::runtime_error("the seal " + Path.string() + " cannot be read (line " + std::to_string(faultLine) +
                                 ")");
    }
    return true;
}

void JudgeSeal(const std::string& Folder, const std::string& ManifestText, const std::string& PublicKey,
               std::int64_t Now, std::uint32_t PreviousSerial, TFindings& Findings)
{
    // A key that cannot be used is told whether or not there is a seal to judge.
    TSealKeyName keyName{};
    if (!PublicKey.empty()) keyName = CheckPublicKey(PublicKey);
    std::string text;
    if (!ReadSealText(fs::path(Folder) / SealName, text)) {
        if (!PublicKey.empty()) {
            Add(Findings, 0, TProblem::SealMissing,
                "the folder has no setup.seal; a setup.exe built with the key of " + PublicKey +
                    " refuses it: seal the folder (velto-dist seal)");
        }
        return;
    }
    TSeal seal;
    int faultLine = 0;
    if (!ParseSeal(text, seal, faultLine)) {
        Add(Findings, faultLine, TProblem::SealUnreadable,
            faultLine == 0 ? "the seal is longer than 1048576 bytes; the installer refuses it"
                           : "the installer cannot read the seal here and refuses it; seal the folder again");
        return;
    }
    if (!seal.Version.Text.empty()) {
        Add(Findings, 4, TProblem::SealVersion,
            "release version " + seal.Version.Text + ", the DisplayVersion of the uninstall entry it installs");
    }
    // A setup.exe checks the seal with the built-in key that its key line
    // names, and one without that line with its current key alone.
    const std::int32_t keyLine = FileLine(seal, seal.Files.size());
    const std::int32_t signatureLine = keyLine + (seal.NamesKey ? 1 : 0);
    Add(Findings, seal.NamesKey ? keyLine : signatureLine, TProblem::SealKey,
        seal.NamesKey ? "sealed with the key " + HexName(seal.KeyName) +
                (PublicKey.empty()             ? ""
                     : keyName == seal.KeyName ? ", that of " + PublicKey
                                               : "")
                      : "the seal names no key: a setup.exe checks it with its VELTO_SEAL_KEY alone");
    if (!PublicKey.empty() && seal.NamesKey && keyName != seal.KeyName) {
        Add(Findings, keyLine, TProblem::SealSignatureBad,
            "the seal names the key " + HexName(seal.KeyName) + ", not that of " + PublicKey + " (" + HexName(keyName) +
                ")");
    } else if (!PublicKey.empty() && !VerifyText(text.substr(0, seal.SignedLength), seal.Signature, PublicKey)) {
        Add(Findings, signatureLine, TProblem::SealSignatureBad,
            "the signature is not made with the private key of " + PublicKey);
    }
    if (seal.ManifestHash != HashText(ManifestText)) {
        Add(Findings, ManifestLine(seal), TProblem::SealManifestDiffers,
            "setup.ini changed after sealing: seal the folder again");
    }
    const TManifest manifest(ManifestText);
    const std::size_t entries = static_cast<std::size_t>(manifest.EntryCount());
    for (std::size_t i = 0; i < std::max(entries, seal.Files.size()); ++i) {
        const std::int32_t line = FileLine(seal, std::min(i, seal.Files.size()));
        if (i >= seal.Files.size()) {
            Add(Findings, line, TProblem::SealFileLines,
                "no file line for '" + manifest.Name(static_cast<std::int32_t>(i)) + "' (manifest entry " +
                    std::to_string(i + 1) + ")");
            continue;
        }
        const TSealFile& file = seal.Files[i];
        if (i >= entries) {
            Add(Findings, line, TProblem::SealFileLines,
                "the manifest has no entry " + std::to_string(i + 1) + " for this line's '" + file.Name + "'");
            continue;
        }
        if (file.Name != manifest.Name(static_cast<std::int32_t>(i))) {
            Add(Findings, line, TProblem::SealFileLines,
                "names '" + file.Name + "' where the manifest's entry " + std::to_string(i + 1) + " is '" +
                    manifest.Name(static_cast<std::int32_t>(i)) + "'");
            continue;
        }
        // Only plain names of the folder's own files are read; the manifest's
        // check reports every other name.
        const fs::path path = fs::path(Folder) / file.Name;
        std::error_code ec;
        if (file.Name.find_first_of("/\\:") != std::string::npos || file.Name == "." || file.Name == ".." ||
            !fs::is_regular_file(fs::symlink_status(path, ec))) {
            continue;
        }
        TSha256Digest digest;
        std::uint64_t length = 0;
        std::string error;
        if (!HashFile(path, digest, length, error)) {
            Add(Findings, line, TProblem::SealFileDiffers, error);
        } else if (length != file.Length) {
            Add(Findings, line, TProblem::SealFileDiffers,
                "'" + file.Name + "' has " + std::to_string(length) + " bytes, its line " +
                    std::to_string(file.Length) + ": seal the folder again");
        } else if (digest != file.Hash) {
            Add(Findings, line, TProblem::SealFileDiffers,
                "'" + file.Name + "' is not the file that was sealed: seal the folder again");
        }
    }
    // A machine refuses a serial below the one it installed and takes an
    // equal one: the serial only shuts out older releases while it grows, so
    // an equal one is as much a fault as a lower one.
    if (PreviousSerial != 0 && seal.Serial <= PreviousSerial) {
        Add(Findings, 2, TProblem::SealSerialNotAbove,
            "the serial " + std::to_string(seal.Serial) + " is not above " + std::to_string(PreviousSerial) +
                ", that of the seal it replaces: " +
                (seal.Serial < PreviousSerial ? "machines that installed that one refuse this one"
                                              : "a machine cannot tell the two apart") +
                "; seal the folder again without --serial");
    }
    if (seal.Expires <= Now) {
        Add(Findings, 3, TProblem::SealExpired, "the seal has expired; the installer refuses it");
    } else if (ExpiresSoon(seal.Expires, Now)) {
        Add(Findings, 3, TProblem::SealExpiresSoon, ShortExpiryText);
    }
}
