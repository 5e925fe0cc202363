#include "installer/SealedFetch.h"

#include "common/SetupLog.h"
#include "distribution/EntryName.h"
#include "installer/InstallRecords.h"
#include "installer/KeptHashes.h"
#include "vcl/Exception.h"

#include <cstring>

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
    WriteFailure(0, "seal: refused: %s", Reason);
    return false;
}

// The longest full name that the system gives for an open file, its NUL
// included.
constexpr DWORD NameSize = 2 * MAX_PATH;

// Writes to Name (NameSize bytes) the full name by which the system names the
// file or folder open in File, as it was opened (a link that the system
// followed gives its target's); gives its length, 0 when it cannot be had.
DWORD OpenedName(HANDLE File, char* Name)
{
    const DWORD length = GetFinalPathNameByHandleA(File, Name, NameSize, FILE_NAME_OPENED);
    return length < NameSize ? length : 0;
}

// Whether Name, a manifest name, is the name of no other entry of Manifest
// than Entry, its ASCII letters compared in either case as the system
// compares file names. A name that stands twice is fetched for each entry,
// since the moves over it need its file free; a repeat that only the
// system's wider rules make one (other letters, short names) makes those
// moves fail instead, with the earlier files left as they were.
bool NamedOnce(const TManifest& Manifest, std::int32_t Entry)
{
    const std::string& name = Manifest.Name(Entry);
    const auto fold = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
    for (std::int32_t other = 0; other < Manifest.EntryCount(); ++other) {
        const std::string& text = Manifest.Name(other);
        if (other == Entry || text.size() != name.size()) continue;
        std::size_t i = 0;
        while (i < name.size() && fold(name[i]) == fold(text[i])) ++i;
        if (i == name.size()) return false;
    }
    return true;
}

} // namespace

TSealedFetch::TSealedFetch(const TSealKeyBlob& Current, const TSealKeyBlob& Next, const TRegistry& Registry)
    : Key(Current.Blob, Current.Length), NextKey(Next.Blob, Next.Length), KeyName(Current.Name), NextKeyName(Next.Name)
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
    // The manifest and the seal are bound by the agent's own limit.
    StartBody();
    Agent.BodySink = this;
}

// CheckSeal and FileMatches are kept out of line: inlined into the
// installation sequence, which is large already, they make setup.exe larger.
__attribute__((noinline)) bool TSealedFetch::CheckSeal(TFunctionRef<const TWebAgent*()> Fetch,
                                                       const TManifest& Manifest)
{
    TSha256Digest manifestHash;
    if (!Key.Ready() || !RecordReadable || !Hash.Finish(manifestHash)) {
        return Refuse("no key, serial or hash");
    }
    StartBody();
    const TWebAgent* const fetched = Fetch();
    if (fetched == nullptr) return Refuse("setup.seal did not arrive");
    const TWebAgent& agent = *fetched;
    // The agent keeps a body up to its first NUL byte; the seal holds none.
    int faultLine;
    if (Hash.Length() != agent.Response.size() || !ParseSeal(agent.Response, Seal, faultLine)) {
        return Refuse("setup.seal unreadable or not signed by the key");
    }
    // The key line is signed: a seal that names the other built-in key than
    // the one that signed it fails that key's check.
    const TSealKey* const key = NamedKey();
    if (key == nullptr) return Refuse("setup.seal names no key of this setup.exe");
    if (!key->Verifies(agent.Response.data(), Seal.SignedLength, Seal.Signature)) {
        return Refuse("setup.seal unreadable or not signed by the key");
    }
    // Signed by the key, the seal tells which release it is, whether or not
    // it is taken: the log says so before the verdict.
    WriteLogFormat("seal: %s%s, serial %lu, expires %s", Seal.Version.Text.empty() ? "no version" : "version ",
                   Seal.Version.Text.c_str(), static_cast<DWORD>(Seal.Serial), FormatSealTime(Seal.Expires).c_str());
    const std::string mismatch = SealMismatch(Seal, manifestHash, Manifest, UtcNow(), RecordedSerial);
    if (!mismatch.empty()) return Refuse(mismatch.c_str());
    WriteLog("seal: verified");
    PassedSerial = Seal.Serial;
    return true;
}

// A seal without a key line is one made before the seal named its key: the
// current key alone checks it. The next key's name is read only once its key
// was imported, which an empty blob never is.
const TSealKey* TSealedFetch::NamedKey() const noexcept
{
    if (!Seal.NamesKey || std::memcmp(Seal.KeyName.data(), KeyName, Seal.KeyName.size()) == 0) return &Key;
    return NextKey.Ready() && std::memcmp(Seal.KeyName.data(), NextKeyName, Seal.KeyName.size()) == 0 ? &NextKey
                                                                                                      : nullptr;
}

void TSealedFetch::StartBody() noexcept
{
    Hash.Restart(Key.Context());
}

// On the worker's thread, as the agent starts a body again: the hand-off
// passes on what it holds before the hash starts anew.
void TSealedFetch::Restart() noexcept
{
    Pipe.Restart();
}

// The bytes reach the hash on the window's thread, from the hand-off.
bool TSealedFetch::Take(const void* Data, DWORD Count) noexcept
{
    return Pipe.Take(Data, Count);
}

// Each file's check starts in the key's context, which the checks of the
// files that run side by side share: a CryptoAPI context serves hashes on
// any thread.
void TSealedFetch::StartFile(std::int32_t Entry, TFileHash& File) noexcept
{
    const bool lined = Entry >= 0 && static_cast<std::size_t>(Entry) < Seal.Files.size();
    File.Start(Key.Context(), lined ? Seal.Files[static_cast<std::size_t>(Entry)].Length : 0);
}

__attribute__((noinline)) bool TSealedFetch::FileMatches(std::int32_t Entry, TFileHash& File)
{
    if (Entry < 0 || static_cast<std::size_t>(Entry) >= Seal.Files.size()) return false;
    const TSealFile& file = Seal.Files[static_cast<std::size_t>(Entry)];
    if (!File.Matches(file)) {
        WriteLog(file.Name);
        return Refuse("the file above: its length or hash is not its seal line's");
    }
    return true;
}

void TSealedFetch::KeepInstalled(const TManifest& Manifest, const std::string& Folder, TKeptProgress Progress)
{
    // The folder is opened through its links, as the names in it are, and
    // named once: a file counts only when the system names it by the
    // folder's name, a backslash and its own name. Wine follows a link of
    // the host's file system whatever the flags say, and then names the
    // link's target; a Windows link is opened as itself and is no plain file.
    const TPlainFile folder(CreateFileA(Folder.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    char expected[NameSize + MAX_PATH];
    DWORD folderLength = folder ? OpenedName(folder.Get(), expected) : 0;
    if (folderLength == 0) return;
    if (expected[folderLength - 1] != '\\') expected[folderLength++] = '\\';
    KeptFiles = std::make_unique<TPlainFile[]>(Seal.Files.size());
    // The files that may be kept are opened first, one after another, then
    // hashed side by side; each stays open from here, so that what is
    // hashed is what is kept.
    const std::unique_ptr<TKeptFile[]> candidates(new TKeptFile[Seal.Files.size()]);
    const std::unique_ptr<std::int32_t[]> entries(new std::int32_t[Seal.Files.size()]);
    std::size_t count = 0;
    for (std::int32_t entry = 0; entry < Manifest.EntryCount(); ++entry) {
        const TSealFile& line = Seal.Files[static_cast<std::size_t>(entry)];
        // A name too long for the buffer is not cut short: it is fetched.
        if (line.Name.size() >= MAX_PATH || !IsSafeEntryName(Folder, line.Name) || !NamedOnce(Manifest, entry)) {
            continue;
        }
        // The name as the system gives it: its separators backslashes.
        lstrcpynA(expected + folderLength, line.Name.c_str(), MAX_PATH);
        for (char* c = expected + folderLength; *c != '\0'; ++c) {
            if (*c == '/') *c = '\\';
        }
        TPlainFile& file = KeptFiles[static_cast<std::size_t>(entry)];
        file = OpenInstalled(line, expected);
        if (!file) continue;
        candidates[count].File = file.Get();
        candidates[count].Line = &line;
        entries[count++] = entry;
    }
    TKeptHashes(Key.Context(), candidates.get(), count).Run([&Progress](std::int32_t Bytes) { Progress(Bytes, 0, 0); });
    for (std::size_t i = 0; i < count; ++i) {
        if (candidates[i].Matches) {
            WriteLogFormat("kept %s (matches the seal)", candidates[i].Line->Name.c_str());
            continue;
        }
        Progress(-static_cast<std::int32_t>(candidates[i].Hashed), 0, 0);
        KeptFiles[static_cast<std::size_t>(entries[i])].Reset();
    }
}

TPlainFile TSealedFetch::OpenInstalled(const TSealFile& Line, const char* Name)
{
    // Shared for reading alone, the file cannot be written, renamed or
    // deleted while it is open: the bytes hashed are the bytes installed for
    // as long as the handle is held. Opened without following a link, and
    // counted only as a plain file of one name: through a second name (a
    // hard link), which may stand where others can write, the file could be
    // changed once the run lets it go.
    TPlainFile file(CreateFileA(Name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    char named[NameSize];
    if (!file || !GetFileInformationByHandle(file.Get(), &info) || info.nNumberOfLinks != 1 ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        ((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) != Line.Length ||
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, named, static_cast<int>(OpenedName(file.Get(), named)), Name,
                       -1) != CSTR_EQUAL) {
        return TPlainFile();
    }
    return file;
}

bool TSealedFetch::Kept(std::int32_t Entry) const noexcept
{
    return KeptFiles && Entry >= 0 && static_cast<std::size_t>(Entry) < Seal.Files.size() &&
        KeptFiles[static_cast<std::size_t>(Entry)];
}

void TSealedFetch::RecordSerial(TRegistry& Registry) const
{
    Registry.WriteInteger(SerialRecord, static_cast<std::int32_t>(Seal.Serial));
}
