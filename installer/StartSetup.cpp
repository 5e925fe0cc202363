// The installation sequence, which the setup window runs in its handler of
// WM_STARTSETUP.

#include "installer/StartSetup.h"

#include "Settings.h"
#include "common/ExitCode.h"
#include "common/SetupLog.h"
#include "distribution/EntryName.h"
#include "distribution/Manifest.h"
#include "installer/DistributionSource.h"
#include "installer/InstallRecords.h"
#include "installer/NoSeal.h"
#include "installer/ProgressHandOff.h"
#include "installer/RequestWorker.h"
#include "installer/SealedFetch.h"
#include "installer/SetupHooks.h"
#include "installer/StagedFiles.h"
#include "vcl/Application.h"
#include "vcl/FunctionRef.h"
#include "vcl/Registry.h"
#include "web/RetryPolicy.h"
#include "web/WebAgent.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

TSetupHooks SetupHooks;

namespace {

// The seal's step of the sequence, chosen here once: in a build in which
// every installation requires the publisher's seal, made with the private
// key of SealKey or of SealKeyNext (the public keys as CryptoAPI
// PUBLICKEYBLOBs and the names that a seal gives them, empty in a build that
// requests no seal or has no next key), TSealedFetch; in a build without it
// TNoSeal, whose members do nothing and pass every check, so that none of
// the seal's code and none of the system functions it imports is linked.
using TSealStep = std::conditional_t<VELTO_SEALED != 0, TSealedFetch, TNoSeal>;
const unsigned char SealKeyBlob[] = VELTO_SEAL_KEY_BLOB;
const unsigned char SealKeyNextBlob[] = VELTO_SEAL_KEY_NEXT_BLOB;
const TSealKeyBlob SealKey{SealKeyBlob, sizeof SealKeyBlob - 1,
                           reinterpret_cast<const unsigned char*>(VELTO_SEAL_KEY_NAME)};
const TSealKeyBlob SealKeyNext{SealKeyNextBlob, sizeof SealKeyNextBlob - 1,
                               reinterpret_cast<const unsigned char*>(VELTO_SEAL_KEY_NEXT_NAME)};
// The pauses are steps of PauseStepMs, the messages pumped after each: about
// two seconds with the window shown before anything is done, and about one
// second with the outcome shown before the window closes.
const DWORD PauseStepMs = 256;
const int OpeningPauseSteps = 8;
const int ClosingPauseSteps = 4;
// The longest time between two answers to the system while the sequence waits
// between two tries of a request.
const DWORD AnswerIntervalMs = 250;

// Fetches a name of the distribution from the run's source (a request or a
// read) through the agent, the body into the open file given second (into
// the agent's Response when INVALID_HANDLE_VALUE), and gives the agent's
// result.
using TFetch = TFunctionRef<bool(const std::string& Name, HANDLE File)>;

// "설치를 진행할 수 없습니다." CR "인터넷 연결을 확인해보세요." in code page 949.
const char ErrorBoxText[] =
    "\xBC\xB3\xC4\xA1\xB8\xA6 \xC1\xF8\xC7\xE0\xC7\xD2 \xBC\xF6 \xBE\xF8\xBD\xC0\xB4\xCF\xB4\xD9.\r"
    "\xC0\xCE\xC5\xCD\xB3\xDD \xBF\xAC\xB0\xE1\xC0\xBB \xC8\xAE\xC0\xCE\xC7\xD8\xBA\xB8\xBC\xBC\xBF\xE4.";

// Sleeps Steps pause steps, pumping the messages after each.
void Pause(TSetupView& View, int Steps)
{
    for (int i = 0; i < Steps; ++i) {
        SetupHooks.Sleep(PauseStepMs);
        View.ProcessMessages();
    }
}

// Sets step mark Step and lets the window repaint.
void Mark(TSetupView& View, int32_t Step, bool Checked)
{
    View.MarkStep(Step, Checked);
    View.ProcessMessages();
}

// Adds every listed size into the bar's maximum, with 32-bit wrap-around.
// Raises the conversion error for a size line that is no integer and the
// bar's range error when the maximum would fall below 0.
void AddSizesToProgressMax(const TManifest& Manifest, TSetupView& View)
{
    for (int32_t entry = 0; entry < Manifest.EntryCount() && Manifest.HasSize(entry); ++entry) {
        View.AddToProgressMax(Manifest.Size(entry));
    }
}

// Waits Ms milliseconds between two tries of a request, the thread
// answering the messages that other threads and processes send it at least
// every AnswerIntervalMs (nothing is dispatched, as while a request runs).
// The one place where the sequence waits for the network to recover.
void WaitBetweenTries(DWORD Ms)
{
    for (DWORD waited = 0; waited < Ms; waited += AnswerIntervalMs) {
        SetupHooks.Sleep(Ms - waited < AnswerIntervalMs ? Ms - waited : AnswerIntervalMs);
        WaitAnswering(0);
    }
}

// Why the agent's last try failed, in words, into Reason (96 bytes); Short
// gives the form of a try's line, else that of the failure's.
void FailureReason(const TWebAgent& Agent, bool Short, char* Reason)
{
    DWORD value = Agent.SystemError;
    const char* why = Short ? "no answer (system error %lu)" : "no answer from the server (system error %lu)";
    switch (Agent.Failure) {
    case TFailure::Status:
        value = Agent.Status;
        why = Agent.Status == 407 ? "the proxy asks for credentials (status %lu)"
            : Short               ? "status %lu"
                                  : "the server answered status %lu";
        break;
    case TFailure::Stall:
        why = "the answer stalled (less than 1 KiB in 30 s)";
        break;
    case TFailure::BrokeOff:
        value = static_cast<DWORD>(Agent.Received);
        why = "the answer broke off after %lu bytes";
        break;
    case TFailure::Local:
        why = value != 0 ? "reading or writing it failed (system error %lu)" : "the answer broke off or was too long";
        break;
    case TFailure::NoAnswer:
    case TFailure::None:
        break;
    }
    wsprintfA(Reason, why, value);
}

// Requests the file Name of the distribution into File (into the agent's
// Response when INVALID_HANDLE_VALUE; Counted then null) through Fetch,
// trying again after a transient failure as the retry policy decides, and
// logs each try (named as Source names it; a folder's read is never tried
// again), and for a failed one why it failed and what comes next, in
// words. Gives true when a try succeeded; false after the last try failed.
// Counted, the bytes of this file that the bar counts, starts at 0. Raises
// what a progress hook raises.
bool LoggedRequest(const TFetch& Fetch, TWebAgent& Agent, const TDistributionSource& Source, const std::string& Name,
                   HANDLE File, std::int64_t* Counted)
{
    const std::string URL = Source.Where(Name);
    // A file that an earlier request left is no place to resume this one.
    Agent.Partial = TPartialFile();
    if (Counted != nullptr) *Counted = 0;
    char reason[96];
    for (int tries = 1;; ++tries) {
        const DWORD start = GetTickCount();
        const bool done = Fetch(Name, File);
        if (Source.IsFolder()) {
            WriteLogFormat("read %s: %lu bytes, %lu ms", URL.c_str(), static_cast<DWORD>(Agent.Received),
                           GetTickCount() - start);
        } else {
            WriteLogFormat("GET %s: status %lu, %lu bytes, %lu ms", URL.c_str(), Agent.Status,
                           static_cast<DWORD>(Agent.Received), GetTickCount() - start);
        }
        if (done) return true;
        const TRetryDecision next =
            DecideRetry(Agent.Failure, Agent.Status, Agent.SystemError, Agent.RetryAfter, tries);
        if (!next.Again) break;
        FailureReason(Agent, true, reason);
        WriteLogFormat("GET %s: %s; try %d of %d in %lu s", URL.c_str(), reason, tries + 1, MaxTries, next.WaitSeconds);
        WaitBetweenTries(next.WaitSeconds * 1000);
    }
    FailureReason(Agent, false, reason);
    WriteFailure(0, "failed: %s did not arrive: %s", Name.c_str(), reason);
    return false;
}

// Requests every entry, one after another whatever failed before, each into
// a temporary file of Staged, but those that Seal kept (in a sealed build).
// False when a name is refused, any request failed or, in a sealed build, a
// file is not the one that its seal line names.
bool DownloadEntries(const TManifest& Manifest, const TFetch& Fetch, TWebAgent& Agent,
                     const TDistributionSource& Source, const std::string& Folder, TStagedFiles& Staged,
                     TSealStep& Seal, std::int64_t& Counted)
{
    bool allFetched = true;
    for (int32_t entry = 0; entry < Manifest.EntryCount(); ++entry) {
        const std::string& name = Manifest.Name(entry);
        if (Seal.Kept(entry)) continue;
        Seal.StartFile(entry);
        if (!IsSafeEntryName(Folder, name)) {
            WriteFailure(0, "failed: the manifest names a file that is refused: %s", name.c_str());
            allFetched = false;
            continue;
        }
        const HANDLE staged = Staged.Stage(name);
        if (staged == INVALID_HANDLE_VALUE) {
            WriteFailure(0, "failed: the temporary file for %s could not be made", name.c_str());
            allFetched = false;
        } else if (!LoggedRequest(Fetch, Agent, Source, name, staged, &Counted) || !Seal.FileMatches(entry)) {
            allFetched = false;
        } else {
            // What was written; in a sealed build FileMatches has found it
            // the length of the file's seal line.
            Staged.Written(Agent.FileBytes);
        }
    }
    return allFetched;
}

// The manifest's and the seal's bodies as they arrived, which a layout
// writes beside the files (Seal empty in a build that asks for no seal).
struct TFetchedTexts {
    std::string Manifest;
    std::string Seal;
};

// Takes back and removes what a run that was ended midway left in Folder
// (and fails at once when it cannot), fetches the manifest into Manifest and
// every file it lists from Source, the bar following the bytes written, each
// file staged in Folder. In a sealed build the seal is fetched and judged
// after the manifest and before any file, the files in Folder that are
// already the sealed ones are kept (and held until Seal ends), and every
// other file is judged as it arrives. Texts, when given, receives the
// manifest's and the seal's bodies. False when the manifest, the seal or any
// file did not arrive or was refused; nothing in Folder has then changed but
// the staged files. Manifest stays empty when the manifest itself did not
// arrive. Raises the conversion and range errors of the size pass.
__attribute__((noinline)) bool FetchFiles(TSetupView& View, TWebAgent& Agent, const TDistributionSource& Source,
                                          std::unique_ptr<TManifest>& Manifest, const std::string& Folder,
                                          TStagedFiles& Staged, TSealStep& Seal, TFetchedTexts* Texts)
{
    if (!Staged.RemoveLeftovers()) return false;
    // Every request runs on the worker's thread, while this one waits for it
    // answering the system's messages (and dispatching nothing), moves the
    // bar by the bytes written since it last looked, and, in a sealed build,
    // hashes the bytes read while the worker reads the next ones.
    TRequestWorker worker;
    TProgressHandOff written;
    const HANDLE bytesReady = Seal.BytesReady();
    const auto serve = [&View, &written, &Seal] {
        Seal.DrainBytes();
        // The view takes the chunk alone.
        if (const std::int32_t batch = written.Take()) View.DownloadProgress(batch, 0, 0);
    };
    const auto fetch = [&](const std::string& Name, HANDLE File) {
        bool done = false;
        worker.Run([&] { done = Source.Fetch(Agent, Name, File); }, bytesReady, serve);
        return done;
    };
    Seal.Watch(Agent);
    if (!LoggedRequest(fetch, Agent, Source, "setup.ini", INVALID_HANDLE_VALUE, nullptr)) return false;
    Manifest = std::make_unique<TManifest>(Agent.Response);
    if (Texts != nullptr) Texts->Manifest = Agent.Response;
    if (!Manifest->HasEnoughLines()) {
        WriteFailure(0, "failed: the manifest has too few lines");
        return false;
    }
    const auto fetchSeal = [&fetch, &Agent, &Source, Texts] {
        const bool arrived = LoggedRequest(fetch, Agent, Source, "setup.seal", INVALID_HANDLE_VALUE, nullptr);
        if (arrived && Texts != nullptr) Texts->Seal = Agent.Response;
        return arrived;
    };
    if (!Seal.CheckSeal(Agent, fetchSeal, *Manifest)) return false;
    AddSizesToProgressMax(*Manifest, View);
    // On the worker's thread: a file that a try starts again from its first
    // byte takes back from the bar what the bar counted of it before; a
    // resumed one goes on where it broke off: the bar counts every byte of a
    // file once. Between requests only this thread touches the count.
    std::int64_t counted = 0;
    Agent.OnProgress = [&written, &counted](std::int32_t Chunk, std::int32_t Done, std::int32_t) {
        const std::int64_t from = static_cast<std::int64_t>(static_cast<std::uint32_t>(Done)) - Chunk;
        const std::int64_t dropped = counted > from ? counted - from : 0;
        written.Add(static_cast<std::int32_t>(Chunk - dropped));
        counted = from + Chunk;
    };
    // The kept files are hashed before any request, while this thread
    // answers the messages sent to it as while it waits for a request: their
    // bytes move the bar at once.
    Seal.KeepInstalled(*Manifest, Folder, [&View](int32_t Chunk, int32_t Done, int32_t Total) {
        View.DownloadProgress(Chunk, Done, Total);
    });
    return DownloadEntries(*Manifest, fetch, Agent, Source, Folder, Staged, Seal, counted);
}

// Puts the staged files in place (Commit) and logs the outcome; false when
// they could not be, every file then as it was.
bool PutInPlace(TStagedFiles& Staged)
{
    if (Staged.Commit()) {
        WriteLogFormat("put the files in place");
        return true;
    }
    WriteFailure(0, "failed: the files could not be put in place");
    return false;
}

// Stages Text as the file Name of Staged's folder; false, logged, when it
// cannot be written whole.
bool StageText(TStagedFiles& Staged, const char* Name, const std::string& Text)
{
    const HANDLE file = Staged.Stage(Name);
    DWORD wrote = 0;
    if (file == INVALID_HANDLE_VALUE ||
        !WriteFile(file, Text.data(), static_cast<DWORD>(Text.size()), &wrote, nullptr) || wrote != Text.size()) {
        WriteFailure(GetLastError(), "failed: %s could not be written", Name);
        return false;
    }
    Staged.Written(wrote);
    return true;
}

// Puts back what a run changed before its files were put in place: the
// install records it wrote go, the records it found stay; the files it
// downloaded go and the files it found stay, the run having moved none of
// them (or undone its moves); the install folder goes when the run made it
// and it is empty. The uninstall entry is left as it was. Every removal that
// fails is passed over, and a second call finds nothing more to remove.
void UndoRun(TRegistry& Registry, const TInstallRecords& Records, TStagedFiles& Staged, bool MadeFolder)
{
    UndoRecords(Registry, Records);
    Staged.Discard();
    if (MadeFolder && RemoveDirectoryA(Records.Folder.c_str())) WriteLogFormat("removed the install folder");
}

// After the user has been told (unless Unattended), undoes the run (Undo) and
// clears the first step mark. The view draws what it holds back first, since
// nothing is pumped while the box is up.
void RollBack(TSetupView& View, bool Unattended, TFunctionRef<void()> Undo)
{
    View.DrawPending();
    if (!Unattended) SetupHooks.MessageBoxA(nullptr, ErrorBoxText, "Error", MB_OK);
    WriteLogFormat("rolling back");
    Undo();
    Mark(View, 1, false);
}

// Logs the run's closing line: whether it Installed the files of Manifest
// (with their count and how many of them were kept; Manifest is read only
// then) or was rolled back, and the release that Seal passed, its version and
// serial; Done names what the run does with the files ("installed", "laid
// out"). Only a seal that passed names the release; a build without a seal
// installs an unsealed one.
void LogOutcome(bool Installed, const TSealStep& Seal, const TManifest* Manifest, const char* Done)
{
    const DWORD serial = Seal.Serial();
    const std::string& version = Seal.Version().Text;
    char release[96] = "";
    if (serial != 0 && !version.empty()) {
        wsprintfA(release, " %s (serial %lu)", version.c_str(), serial);
    } else if (serial != 0) {
        wsprintfA(release, " a release without a version (serial %lu)", serial);
    } else if (Installed) {
        lstrcpyA(release, " an unsealed release");
    }
    if (!Installed) {
        WriteLogFormat("not %s%s: rolled back", Done, release);
        return;
    }
    int kept = 0;
    for (std::int32_t entry = 0; entry < Manifest->EntryCount(); ++entry) kept += Seal.Kept(entry) ? 1 : 0;
    WriteLogFormat("%s%s, %d files, %d kept", Done, release, static_cast<int>(Manifest->EntryCount()), kept);
}

// Has the end of the session undo the run (UndoRun) while it holds the
// function, for a log-off or shut-down that comes while the sequence pumps
// messages, downloads or shows the box; the function goes when it ends.
class TUndoAtEndSession {
public:
    explicit TUndoAtEndSession(std::function<void()> Undo) { Application->OnEndSession = std::move(Undo); }
    ~TUndoAtEndSession() { Disarm(); }
    TUndoAtEndSession(const TUndoAtEndSession&) = delete;
    TUndoAtEndSession& operator=(const TUndoAtEndSession&) = delete;
    // Lets the session end without an undo. Never fails.
    void Disarm() { Application->OnEndSession = nullptr; }
};

// Makes Folder (a full path, without a final separator) and the folders on
// its way that are missing; gives whether Folder itself was made. What
// cannot be made is left for the run's first step to find.
bool MakeFolders(const std::string& Folder)
{
    // The drive ("C:") or the share ("\\server\share") is there or not; the
    // folders after it are made one after another.
    std::size_t at =
        Folder.compare(0, 2, "\\\\") == 0 ? Folder.find('\\', Folder.find('\\', 2) + 1) : Folder.find('\\');
    bool made = false;
    while (at != std::string::npos) {
        at = Folder.find('\\', at + 1);
        made = CreateDirectoryA(Folder.substr(0, at).c_str(), nullptr) != FALSE;
    }
    return made;
}

// The layout of /layout: brings the distribution from Source into the folder
// Layout as the server holds it (the manifest, the seal in a sealed build,
// every file), each file staged and judged as an installation's is, and
// every one put in place together, the manifest and the seal last, once
// all have arrived; a file of an earlier layout that is its seal line's is
// kept. Nothing is installed and no record is read or written. A failure
// leaves the folder as it was, after the box (in Mode Window), and a folder
// that the run made goes when it is empty. Sets ExitCode to ExitSuccess once
// the files are in place.
void RunLayout(TSetupView& View, TRunMode Mode, const TDistributionSource& Source, const char* Layout)
{
    const std::string folder = FullFolderPath(Layout);
    WriteLogFormat("layout into %s", folder.c_str());
    // The log never lands among the layout's files, which others copy and
    // install from.
    PlaceLog(folder.c_str());
    const bool madeFolder = MakeFolders(folder);
    TStagedFiles staged(folder);
    const auto undo = [&] {
        staged.Discard();
        if (madeFolder && RemoveDirectoryA(folder.c_str())) WriteLogFormat("removed the layout folder");
    };
    TUndoAtEndSession undoAtEnd([&] {
        WriteLogFormat("the session ends: rolling back");
        undo();
    });
    Mark(View, 1, true);
    // No key is open: the serial of this machine's installation does not
    // bound a layout, which other machines install from.
    const TRegistry noRecords;
    TSealStep seal(SealKey, SealKeyNext, noRecords);
    TWebAgent agent;
    std::unique_ptr<TManifest> manifest;
    TFetchedTexts texts;
    if (FetchFiles(View, agent, Source, manifest, folder, staged, seal, &texts) &&
        StageText(staged, "setup.ini", texts.Manifest) &&
        (texts.Seal.empty() || StageText(staged, "setup.seal", texts.Seal)) && PutInPlace(staged)) {
        undoAtEnd.Disarm();
        Mark(View, 2, true);
        Mark(View, 3, true);
        ExitCode = ExitSuccess;
        LogOutcome(true, seal, manifest.get(), "laid out");
    } else {
        RollBack(View, Mode != TRunMode::Window, undo);
        LogOutcome(false, seal, nullptr, "laid out");
    }
}

} // namespace

bool RunInstallation(TSetupView& View, TRunMode Mode, const TRunPlaces& Places)
{
    const bool quiet = Mode == TRunMode::Quiet;
    if (!quiet) Pause(View, OpeningPauseSteps);
    const TDistributionSource source(Places.Source);
    if (Places.Source != nullptr) WriteLogFormat("source %s", source.Where("").c_str());
    if (Places.Layout != nullptr) {
        RunLayout(View, Mode, source, Places.Layout);
        if (!quiet) Pause(View, ClosingPauseSteps);
        return true;
    }
    std::string defaultFolder;
    if (!ReadDefaultFolder(defaultFolder)) return false;

    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    const TInstallRecords records = ReadInstallRecords(registry, defaultFolder);
    WriteLogFormat(records.WroteFolder ? "install folder %s, the default" : "install folder %s, from the records",
                   records.Folder.c_str());
    PlaceLog(records.Folder.c_str());
    const bool madeFolder = records.Count == 0 && CreateDirectoryA(records.Folder.c_str(), nullptr);

    std::unique_ptr<TWebAgent> agent;
    std::unique_ptr<TManifest> manifest;
    TStagedFiles staged(records.Folder);
    // Armed before the first message is answered (the step mark's), so that
    // a session end undoes the records and the folder written above.
    TUndoAtEndSession undoAtEnd([&] {
        WriteLogFormat("the session ends: rolling back");
        UndoRun(registry, records, staged, madeFolder);
    });
    Mark(View, 1, true);
    TSealStep seal(SealKey, SealKeyNext, registry);
    bool fetched = true;
    if (records.Count == 0) {
        agent = std::make_unique<TWebAgent>();
        fetched =
            FetchFiles(View, *agent, source, manifest, records.Folder, staged, seal, nullptr) && PutInPlace(staged);
    }
    if (fetched) {
        // The files are in place: from here the installation stands.
        undoAtEnd.Disarm();
        Mark(View, 2, true);
        // A run that fetched nothing knows neither the size nor the version.
        std::optional<TInstalledRelease> release;
        if (records.Count == 0) {
            release = TInstalledRelease{InstalledBytes(records.Folder, *manifest), seal.Version()};
            seal.RecordSerial(registry);
        }
        WriteUninstallEntry(registry, records, release ? &*release : nullptr);
        Mark(View, 3, true);
        ExitCode = ExitSuccess;
        if (manifest) {
            LogOutcome(true, seal, manifest.get(), "installed");
        } else {
            WriteLog("registered again, no files fetched");
        }
    } else {
        RollBack(View, Mode != TRunMode::Window, [&] { UndoRun(registry, records, staged, madeFolder); });
        LogOutcome(false, seal, nullptr, "installed");
    }

    registry.CloseKey();
    agent.reset();
    if (!quiet) Pause(View, ClosingPauseSteps);
    return true;
}
