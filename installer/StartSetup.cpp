// The installation sequence, which the setup window runs in its handler of
// WM_STARTSETUP.

#include "installer/StartSetup.h"

#include "Settings.h"
#include "common/ExitCode.h"
#include "common/ProductFolders.h"
#include "common/SetupLog.h"
#include "distribution/EntryName.h"
#include "distribution/Manifest.h"
#include "installer/DistributionSource.h"
#include "installer/InstallRecords.h"
#include "installer/NoSeal.h"
#include "installer/ProgressHandOff.h"
#include "installer/RequestRunner.h"
#include "installer/RequestWorker.h"
#include "installer/RunDeadline.h"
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
// The one place where the sequence waits for the network to recover while
// no request runs.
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
        why = "the answer stalled (less than 1 KiB in 30 s, or 240 KiB in 60 s)";
        break;
    case TFailure::BrokeOff:
        value = static_cast<DWORD>(Agent.Received);
        why = "the answer broke off after %lu bytes";
        break;
    case TFailure::Local:
        why = value != 0 ? "reading or writing it failed (system error %lu)" : "the answer broke off or was too long";
        break;
    case TFailure::NoAnswer:
        if (Agent.TimedOut) why = "no answer within 30 s";
        break;
    case TFailure::None:
        break;
    }
    wsprintfA(Reason, why, value);
}

// Logs the try of URL (a read of that path, from a folder Source) that the
// agent has just ended, Ms after it began.
void LogTry(const TDistributionSource& Source, const TWebAgent& Agent, const std::string& URL, DWORD Ms)
{
    if (Source.IsFolder()) {
        WriteLogFormat("read %s: %lu bytes, %lu ms", URL.c_str(), static_cast<DWORD>(Agent.Received), Ms);
    } else {
        WriteLogFormat("GET %s: status %lu, %lu bytes, %lu ms", URL.c_str(), Agent.Status,
                       static_cast<DWORD>(Agent.Received), Ms);
    }
}

// After try Tries of the file Name (at URL) failed in Agent: whether it is
// tried again, as the retry policy decides, unless the run's Deadline has
// passed, and after how many milliseconds (Wait). Logs why the try failed
// and what comes next, or why the file did not arrive, in words.
bool TryAgain(const TWebAgent& Agent, const std::string& Name, const std::string& URL, int Tries,
              const TRunDeadline& Deadline, DWORD& Wait)
{
    const TRetryDecision next = DecideRetry(Agent.Failure, Agent.Status, Agent.SystemError, Agent.RetryAfter, Tries);
    char reason[96];
    if (next.Again && !Deadline.Passed()) {
        FailureReason(Agent, true, reason);
        WriteLogFormat("GET %s: %s; try %d of %d in %lu s", URL.c_str(), reason, Tries + 1, MaxTries, next.WaitSeconds);
        Wait = next.WaitSeconds * 1000;
        return true;
    }
    FailureReason(Agent, false, reason);
    WriteFailure(0, "failed: %s did not arrive: %s", Name.c_str(), reason);
    return false;
}

// Leaves Runner behind, its try ended by its deadline while its thread may
// still wait in WinInet (it lives on until the process ends), and puts a new
// one in its place, whose agent tells the try's end as it was: no answer
// within its deadline; the new agent goes on with the old one's Partial,
// which the old thread no longer changes. Raises only when memory runs out.
void LeaveBehind(std::unique_ptr<TRequestRunner>& Runner)
{
    auto next = std::make_unique<TRequestRunner>(Runner->Source);
    next->Agent.Partial = Runner->Agent.Partial;
    next->Agent.OnProgress = Runner->Agent.OnProgress;
    next->Agent.BodySink = Runner->Agent.BodySink;
    next->Agent.Failure = TFailure::NoAnswer;
    next->Agent.SystemError = ERROR_INTERNET_TIMEOUT;
    next->Agent.TimedOut = true;
    next->File = Runner->File;
    next->URL = Runner->URL;
    (void)Runner.release(); // its thread may still use it
    Runner = std::move(next);
}

// Requests the file Name of the distribution into the Response of Runner's
// agent on Runner's thread, while this one waits for each try answering the
// system's messages (and dispatching nothing), passes the bytes read to
// Seal's hash (in a sealed build) and ends a try that passes its deadline
// (LeaveBehind); tries again after a transient failure as the retry policy
// decides until the run's Deadline passes (a folder's read never is), and
// logs each try (TryAgain).
// Gives true when a try succeeded; false after the last try failed. Raises
// what a progress hook raises.
bool LoggedRequest(std::unique_ptr<TRequestRunner>& Runner, TSealStep& Seal, const std::string& Name,
                   const TRunDeadline& Deadline)
{
    const std::string URL = Runner->Source.Where(Name);
    // A file that an earlier request left is no place to resume this one.
    Runner->Agent.Partial = TPartialFile();
    const HANDLE bytesReady = Seal.BytesReady();
    for (int tries = 1;; ++tries) {
        const DWORD start = GetTickCount();
        Runner->URL = URL;
        Runner->File = INVALID_HANDLE_VALUE;
        Runner->Worker.Post(Runner->Job);
        bool ended = false;
        if (const HANDLE done = Runner->Worker.Done()) {
            const HANDLE events[] = {done, bytesReady};
            const DWORD count = bytesReady != nullptr ? 2 : 1;
            while (WaitAnswering(TRequestWorker::ServeIntervalMs, events, count) != 0) {
                Seal.DrainBytes();
                ended = Runner->Agent.Expire(Deadline.Passed());
                if (ended) break;
            }
        }
        if (ended) {
            LeaveBehind(Runner);
        } else {
            Seal.DrainBytes();
            Runner->Worker.Finish();
        }
        TWebAgent& agent = Runner->Agent;
        LogTry(Runner->Source, agent, URL, GetTickCount() - start);
        if (!ended && Runner->Fetched) return true;
        DWORD wait = 0;
        if (!TryAgain(agent, Name, URL, tries, Deadline, wait)) return false;
        WaitBetweenTries(Deadline.Left(wait));
    }
}

// One worker of the pass over the files: a runner of its own, an agent whose
// connection WinInet keeps alive between the worker's requests and the thread
// that carries out its tries, and the file that it has from its first try to
// its last: its staged file, its tries and its resume (the agent's Partial),
// its check in a sealed build and the bytes of it that the bar counts.
struct TFileSlot {
    std::unique_ptr<TRequestRunner> Runner;
    TSealStep::TFileCheck Check;
    std::int32_t Entry = -1; // the entry it fetches; -1: none
    int Tries = 0;           // the tries made of the file
    bool AskedWhole = false; // a resumed try failed the file's check: asked for again from its first byte
    DWORD TryStart = 0;      // GetTickCount at the start of the try
    bool Running = false;    // a try runs on the worker's thread
    DWORD WaitLeft = 0;      // milliseconds before the next try, while none runs
    // The file's bytes that the bar counts, the worker's own while a try runs.
    std::int64_t Counted = 0;
};

// Requests every entry but those that Seal kept (in a sealed build), each
// into a temporary file of Staged, on up to VELTO_REQUEST_WORKERS workers
// side by side, each worker taking the next entry in the manifest's order as
// it comes free, and each file tried again as the retry policy decides while
// the others go on, whatever failed before; the bar follows the bytes written
// (through Written). False when a name is refused, a file did not arrive or,
// in a sealed build, is not the one that its seal line names, or the run's
// Deadline passed; every worker has then ended its file all the same. Raises
// what a progress hook raises.
bool DownloadEntries(const TManifest& Manifest, TSetupView& View, const TDistributionSource& Source,
                     const std::string& Folder, TStagedFiles& Staged, TSealStep& Seal, TProgressHandOff& Written,
                     const TRunDeadline& Deadline)
{
    const std::int32_t entries = Manifest.EntryCount();
    const int workers = entries < VELTO_REQUEST_WORKERS ? entries : VELTO_REQUEST_WORKERS;
    if (workers <= 0) return true;
    const std::unique_ptr<TFileSlot[]> slots(new TFileSlot[static_cast<std::size_t>(workers)]);
    for (int i = 0; i < workers; ++i) {
        TFileSlot& slot = slots[i];
        slot.Runner = std::make_unique<TRequestRunner>(Source);
        slot.Runner->Agent.BodySink = TSealStep::Sink(slot.Check);
        // On the worker's thread: a file that a try starts again from its
        // first byte takes back from the bar what the bar counted of it
        // before; a resumed one goes on where it broke off: the bar counts
        // every byte of a file once.
        slot.Runner->Agent.OnProgress = [&Written, &slot](std::int32_t Chunk, std::int32_t Done, std::int32_t) {
            const std::int64_t from = static_cast<std::int64_t>(static_cast<std::uint32_t>(Done)) - Chunk;
            const std::int64_t dropped = slot.Counted > from ? slot.Counted - from : 0;
            Written.Add(static_cast<std::int32_t>(Chunk - dropped));
            slot.Counted = from + Chunk;
        };
    }
    bool allFetched = true;
    std::int32_t next = 0;
    // Gives Slot the next entry to request and starts its first try; the
    // names refused and the files that cannot be staged are logged and
    // passed over. Leaves the slot without an entry when none is left or the
    // run's deadline has passed.
    const auto handOut = [&](TFileSlot& Slot) {
        Slot.Entry = -1;
        while (next < entries && !Deadline.Passed()) {
            const std::int32_t entry = next++;
            const std::string& name = Manifest.Name(entry);
            if (Seal.Kept(entry)) continue;
            if (!IsSafeEntryName(Folder, name)) {
                WriteFailure(0, "failed: the manifest names a file that is refused: %s", name.c_str());
                allFetched = false;
                continue;
            }
            TRequestRunner& runner = *Slot.Runner;
            runner.File = Staged.Stage(name);
            if (runner.File == INVALID_HANDLE_VALUE) {
                WriteFailure(0, "failed: the temporary file for %s could not be made", name.c_str());
                allFetched = false;
                continue;
            }
            Seal.StartFile(entry, Slot.Check);
            Slot.Entry = entry;
            runner.URL = Source.Where(name);
            Slot.Tries = 0;
            Slot.AskedWhole = false;
            Slot.WaitLeft = 0;
            Slot.Counted = 0;
            // A file that an earlier request left is no place to resume this one.
            runner.Agent.Partial = TPartialFile();
            return;
        }
    };
    const auto startTry = [](TFileSlot& Slot) {
        ++Slot.Tries;
        Slot.TryStart = GetTickCount();
        Slot.Running = true;
        Slot.Runner->Worker.Post(Slot.Runner->Job);
    };
    // On this thread, once the slot's try has ended, or its deadline has
    // ended it (Left: its runner is then left behind): logs it, judges a file
    // that arrived, or decides its next try; a slot whose file is done takes
    // the next one.
    const auto endTry = [&](TFileSlot& Slot, bool Left) {
        Slot.Running = false;
        if (Left) {
            LeaveBehind(Slot.Runner);
        } else {
            Slot.Runner->Worker.Finish();
        }
        TRequestRunner& runner = *Slot.Runner;
        const bool fetched = !Left && runner.Fetched;
        const std::string& name = Manifest.Name(Slot.Entry);
        LogTry(Source, runner.Agent, runner.URL, GetTickCount() - Slot.TryStart);
        if (fetched && Seal.FileMatches(Slot.Entry, Slot.Check)) {
            // What was written; in a sealed build FileMatches has found it
            // the length of the file's seal line.
            Staged.Written(runner.File, runner.Agent.FileBytes);
        } else if (fetched && runner.Agent.Resumed && !Slot.AskedWhole) {
            // The bytes that the resumed try went on from may have been
            // another release's, which the server joined to this one's rest:
            // the file is asked for once more, whole. The bar's count of it
            // goes on, so that the whole file's bytes take back what it
            // counted of the resumed one.
            WriteLogFormat("%s: the resumed file is not the sealed one: asking for it whole", name.c_str());
            Slot.AskedWhole = true;
            Seal.StartFile(Slot.Entry, Slot.Check);
            runner.Agent.Partial = TPartialFile();
            Slot.WaitLeft = 0;
            return;
        } else if (fetched || !TryAgain(runner.Agent, name, runner.URL, Slot.Tries, Deadline, Slot.WaitLeft)) {
            allFetched = false;
        } else {
            return;
        }
        handOut(Slot);
    };

    for (int i = 0; i < workers; ++i) handOut(slots[i]);
    DWORD last = GetTickCount();
    for (;;) {
        // The slots' tries that run, and the shortest wait of those that wait.
        HANDLE events[VELTO_REQUEST_WORKERS];
        int running[VELTO_REQUEST_WORKERS];
        DWORD count = 0;
        DWORD wait = TRequestWorker::ServeIntervalMs;
        bool busy = false;
        for (int i = 0; i < workers; ++i) {
            TFileSlot& slot = slots[i];
            // A try that the worker's thread could not take ran on this one.
            if (slot.Running && slot.Runner->Worker.Done() == nullptr) endTry(slot, false);
            if (slot.Entry < 0) continue;
            busy = true;
            if (!slot.Running) {
                if (slot.WaitLeft < wait) wait = slot.WaitLeft;
            } else if (const HANDLE done = slot.Runner->Worker.Done()) {
                events[count] = done;
                running[count++] = i;
            }
        }
        if (!busy) break;
        DWORD woke = count;
        DWORD passed = 0;
        if (count == 0) {
            // No request runs: the pass waits as a single request's tries do.
            WaitBetweenTries(Deadline.Left(wait));
            passed = wait;
        } else {
            woke = WaitAnswering(wait, events, count);
            // The bar moves by the bytes written since it last looked (the
            // view takes the chunk alone), and a try that has had no header
            // for its deadline, or any once the run's deadline has passed,
            // is ended.
            if (const std::int32_t batch = Written.Take()) View.DownloadProgress(batch, 0, 0);
            const bool cancel = Deadline.Passed();
            for (DWORD i = 0; i < count; ++i) {
                if (i != woke && slots[running[i]].Runner->Agent.Expire(cancel)) endTry(slots[running[i]], true);
            }
            passed = GetTickCount() - last;
        }
        last = GetTickCount();
        for (int i = 0; i < workers; ++i) {
            TFileSlot& slot = slots[i];
            if (slot.Entry < 0 || slot.Running) continue;
            slot.WaitLeft = slot.WaitLeft > passed ? slot.WaitLeft - passed : 0;
            if (Deadline.Passed()) {
                slot.Entry = -1;
                allFetched = false;
            } else if (slot.WaitLeft == 0) {
                startTry(slot);
            }
        }
        if (woke < count) endTry(slots[running[woke]], false);
    }
    if (const std::int32_t batch = Written.Take()) View.DownloadProgress(batch, 0, 0);
    return allFetched && !Deadline.Passed();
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
// file did not arrive or was refused, or the run's Deadline passed; nothing
// in Folder has then changed but the staged files. Manifest stays empty when
// the manifest itself did not arrive. Raises the conversion and range errors
// of the size pass.
__attribute__((noinline)) bool FetchFiles(TSetupView& View, const TDistributionSource& Source,
                                          std::unique_ptr<TManifest>& Manifest, const std::string& Folder,
                                          TStagedFiles& Staged, TSealStep& Seal, const TRunDeadline& Deadline,
                                          TFetchedTexts* Texts)
{
    if (!Staged.RemoveLeftovers()) return false;
    // The manifest's and the seal's requests run one after another on a
    // runner of their own; in a sealed build this thread hashes the bytes
    // read while the runner's thread reads the next ones.
    auto runner = std::make_unique<TRequestRunner>(Source);
    Seal.Watch(runner->Agent);
    if (!LoggedRequest(runner, Seal, "setup.ini", Deadline)) return false;
    Manifest = std::make_unique<TManifest>(runner->Agent.Response);
    if (Texts != nullptr) Texts->Manifest = runner->Agent.Response;
    if (!Manifest->HasEnoughLines()) {
        WriteFailure(0, "failed: the manifest has too few lines");
        return false;
    }
    // The seal's agent is the runner's after its last try, a new one when an
    // earlier try was left behind.
    const auto fetchSeal = [&runner, &Seal, &Deadline, Texts]() -> const TWebAgent* {
        if (!LoggedRequest(runner, Seal, "setup.seal", Deadline)) return nullptr;
        if (Texts != nullptr) Texts->Seal = runner->Agent.Response;
        return &runner->Agent;
    };
    if (!Seal.CheckSeal(fetchSeal, *Manifest)) return false;
    AddSizesToProgressMax(*Manifest, View);
    // The kept files are hashed before any request, while this thread
    // answers the messages sent to it as while it waits for a request: their
    // bytes move the bar at once.
    Seal.KeepInstalled(*Manifest, Folder, [&View](int32_t Chunk) { View.DownloadProgress(Chunk, 0, 0); });
    TProgressHandOff written;
    return DownloadEntries(*Manifest, View, Source, Folder, Staged, Seal, written, Deadline);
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
    Staged.Written(file, wrote);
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

// Logs that the run's Deadline has passed, when it has.
void LogDeadline(const TRunDeadline& Deadline)
{
    if (Deadline.Passed()) WriteFailure(0, "failed: the run's time of %lu s (/timeout) has passed", Deadline.Seconds());
}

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
void RunLayout(TSetupView& View, TRunMode Mode, const TDistributionSource& Source, const char* Layout,
               const TRunDeadline& Deadline)
{
    const std::string folder = FullFolderPath(Layout);
    WriteLogFormat("layout into %s", folder.c_str());
    // The log never lands among the layout's files, which others copy and
    // install from, nor on an installed product file.
    PlaceLogBesideProduct(folder.c_str());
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
    std::unique_ptr<TManifest> manifest;
    TFetchedTexts texts;
    if (FetchFiles(View, Source, manifest, folder, staged, seal, Deadline, &texts) &&
        StageText(staged, "setup.ini", texts.Manifest) &&
        (texts.Seal.empty() || StageText(staged, "setup.seal", texts.Seal)) && PutInPlace(staged)) {
        undoAtEnd.Disarm();
        Mark(View, 2, true);
        Mark(View, 3, true);
        ExitCode = ExitSuccess;
        LogOutcome(true, seal, manifest.get(), "laid out");
    } else {
        LogDeadline(Deadline);
        RollBack(View, Mode != TRunMode::Window, undo);
        LogOutcome(false, seal, nullptr, "laid out");
    }
}

} // namespace

bool RunInstallation(TSetupView& View, TRunMode Mode, DWORD TimeoutSeconds, const TRunPlaces& Places)
{
    const TRunDeadline deadline(TimeoutSeconds);
    const bool quiet = Mode == TRunMode::Quiet;
    if (!quiet) Pause(View, OpeningPauseSteps);
    const TDistributionSource source(Places.Source);
    if (Places.Source != nullptr) WriteLogFormat("source %s", source.Where("").c_str());
    if (Places.Layout != nullptr) {
        RunLayout(View, Mode, source, Places.Layout, deadline);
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
    // The log may replace no file of the folder that this run installs into,
    // nor of the default one, where an earlier run may have installed.
    PlaceLog({records.Folder.c_str(), defaultFolder.c_str()});
    const bool madeFolder = records.Count == 0 && CreateDirectoryA(records.Folder.c_str(), nullptr);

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
        fetched =
            FetchFiles(View, source, manifest, records.Folder, staged, seal, deadline, nullptr) && PutInPlace(staged);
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
            WriteFilesRecord(registry, *manifest);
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
        LogDeadline(deadline);
        RollBack(View, Mode != TRunMode::Window, [&] { UndoRun(registry, records, staged, madeFolder); });
        LogOutcome(false, seal, nullptr, "installed");
    }

    registry.CloseKey();
    if (!quiet) Pause(View, ClosingPauseSteps);
    return true;
}
