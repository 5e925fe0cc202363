// The installation sequence: the handler of WM_STARTSETUP.

#include "installer/Unit1.h"

#include "installer/EntryName.h"
#include "installer/Manifest.h"
#include "installer/SealedFetch.h"
#include "installer/SetupHooks.h"
#include "installer/StagedFiles.h"
#include "Settings.h"
#include "vcl/Application.h"
#include "vcl/Registry.h"
#include "web/WebAgent.h"

#include <memory>

TSetupHooks SetupHooks;

namespace {

const char* const SystemKey = "Software\\Microsoft\\Windows\\CurrentVersion";
const char* const InstallKey = "Software\\Tessmar\\Velto";
const char* const UninstallKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO";
const std::string SetupBaseURL = std::string(VELTO_SETUP_HOST) + "/velto/setup/";
const std::string ManifestURL = SetupBaseURL + "setup.ini";
// Whether every installation requires the publisher's seal, made with the
// private key of SealKeyBlob (the public key as a CryptoAPI PUBLICKEYBLOB,
// empty in a build that requests no seal). In a build without it the seal's
// calls stand in discarded branches or are left out, so that none of its
// code and none of the system functions it imports is linked.
constexpr bool Sealed = VELTO_SEALED;
const unsigned char SealKeyBlob[] = VELTO_SEAL_KEY_BLOB;
const DWORD PauseStepMs = 256;

// "설치를 진행할 수 없습니다." CR "인터넷 연결을 확인해보세요." in code page 949.
const char ErrorBoxText[] =
    "\xBC\xB3\xC4\xA1\xB8\xA6 \xC1\xF8\xC7\xE0\xC7\xD2 \xBC\xF6 \xBE\xF8\xBD\xC0\xB4\xCF\xB4\xD9.\r"
    "\xC0\xCE\xC5\xCD\xB3\xDD \xBF\xAC\xB0\xE1\xC0\xBB \xC8\xAE\xC0\xCE\xC7\xD8\xBA\xB8\xBC\xBC\xBF\xE4.";

// What the install key records, the install count and the install folder,
// and which of the two this run wrote because they were missing.
struct TInstallRecords {
    int32_t Count;
    std::string Folder;
    bool WroteCount;
    bool WroteFolder;
};

// Sleeps Steps pause steps, pumping the messages after each.
void Pause(int Steps)
{
    for (int i = 0; i < Steps; ++i) {
        SetupHooks.Sleep(PauseStepMs);
        Application->ProcessMessages();
    }
}

// Sets a step mark and lets the window repaint.
void Mark(TCheckBox& Box, bool Checked)
{
    Box.SetChecked(Checked);
    Application->ProcessMessages();
}

// The folder of a first installation: Common Files, then "\Tessmar". False
// when the system key cannot be opened or holds no Common Files folder.
bool ReadDefaultFolder(std::string& Folder)
{
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(SystemKey, false) || !registry.ValueExists("CommonFilesDir")) return false;
    Folder = registry.ReadString("CommonFilesDir") + "\\Tessmar";
    return true;
}

// Opens the install key (creating it when missing), writes the records that
// are missing and reads both. The install key stays the open key. Raises the
// registry's errors.
TInstallRecords ReadInstallRecords(TRegistry& Registry, const std::string& DefaultFolder)
{
    if (!Registry.OpenKey(InstallKey, false)) {
        Registry.CreateKey(InstallKey);
        Registry.OpenKey(InstallKey, false);
    }
    const bool wroteCount = !Registry.ValueExists("Arc");
    if (wroteCount) Registry.WriteInteger("Arc", 0);
    const int32_t count = Registry.ReadInteger("Arc");
    const bool wroteFolder = !Registry.ValueExists("Path");
    if (wroteFolder) Registry.WriteString("Path", DefaultFolder);
    return {count, Registry.ReadString("Path"), wroteCount, wroteFolder};
}

// The path of an entry's file in the install folder.
std::string EntryPath(const std::string& Folder, const std::string& Name)
{
    return Folder + "\\" + Name;
}

// Adds every listed size into the bar's maximum, with 32-bit wrap-around.
// Raises the conversion error for a size line that is no integer and the
// bar's range error when the maximum would fall below 0.
void AddSizesToProgressMax(const TManifest& Manifest, TProgressBar& Progress)
{
    for (int32_t entry = 0; entry < Manifest.EntryCount() && Manifest.HasSize(entry); ++entry) {
        Progress.SetMax(AddSize(Progress.Max(), Manifest.Size(entry)));
    }
}

// Requests every entry, one after another whatever failed before, each into
// a temporary file of Staged. False when a name is refused, any request
// failed or, in a sealed build, a file is not the one that its seal line
// names (Seal, null in a build without a seal).
bool DownloadEntries(const TManifest& Manifest, TWebAgent& Agent, const std::string& Folder,
                     TStagedFiles& Staged, TSealedFetch* Seal)
{
    bool allFetched = true;
    for (int32_t entry = 0; entry < Manifest.EntryCount(); ++entry) {
        const std::string& name = Manifest.Name(entry);
        if constexpr (Sealed) Seal->StartFile();
        if (!IsSafeEntryName(Folder, name) ||
            !Agent.Request(SetupBaseURL + name, "", Staged.Stage(EntryPath(Folder, name))) ||
            (Sealed && !Seal->FileMatches(entry))) {
            allFetched = false;
        }
    }
    return allFetched;
}

// Removes what a run that was ended midway left in Folder, fetches the
// manifest into Manifest and every file it lists, the bar following the
// bytes written, and puts the files in place in Folder once
// all have arrived. In a sealed build (Seal, null in a build without a seal)
// the seal is fetched and judged after the manifest and before any file, and
// every file is judged as it arrives.
// False when the manifest, the seal or any file did not arrive or was
// refused, or a file could not be put in place; the files in Folder are then
// those that were there before. Manifest stays empty when the manifest itself did not
// arrive. Raises the conversion and range errors of the size pass.
bool FetchFiles(TSetupWindow& Window, TWebAgent& Agent, std::unique_ptr<TManifest>& Manifest,
                const std::string& Folder, TStagedFiles& Staged, TSealedFetch* Seal)
{
    Staged.RemoveLeftovers();
    if constexpr (Sealed) Seal->Watch(Agent);
    if (!Agent.Request(ManifestURL, "", "")) return false;
    Manifest = std::make_unique<TManifest>(Agent.Response);
    if (!Manifest->HasEnoughLines()) return false;
    if constexpr (Sealed) {
        if (!Seal->CheckSeal(Agent, SetupBaseURL + "setup.seal", *Manifest)) return false;
    }
    AddSizesToProgressMax(*Manifest, *Window.Progress);
    Agent.OnProgress = [&Window](int32_t Chunk, int32_t Done, int32_t Total) {
        Window.DownloadProgress(Chunk, Done, Total);
    };
    return DownloadEntries(*Manifest, Agent, Folder, Staged, Seal) && Staged.Commit();
}

// Records the product in the system's list of installed programs, the
// install count one higher. Raises the registry's errors.
void WriteUninstallEntry(TRegistry& Registry, const TInstallRecords& Records)
{
    Registry.CloseKey();
    Registry.OpenKey(UninstallKey, true);
    Registry.WriteString("DisplayName", "VELTO");
    Registry.WriteString("UninstallString", "\"" + Records.Folder + "\\uninstall.exe\" VELTO");
    Registry.WriteInteger("Arc", static_cast<int32_t>(static_cast<uint32_t>(Records.Count) + 1u));
}

// After the user has been told, puts back what the run changed: the install
// records it wrote go, the records it found stay; the files it downloaded go
// and the files it found stay, the failed run having moved none of them (or
// undone its moves); the install folder goes when the run made it and it is
// empty. The uninstall entry is left as it was. Every removal that fails is
// passed over.
void RollBack(TSetupWindow& Window, TRegistry& Registry, const TInstallRecords& Records, TStagedFiles& Staged,
              bool MadeFolder)
{
    Window.DrawPending();
    SetupHooks.MessageBoxA(nullptr, ErrorBoxText, "Error", MB_OK);
    if (Records.WroteCount) Registry.DeleteValue("Arc");
    if (Records.WroteFolder) Registry.DeleteValue("Path");
    Staged.Discard();
    Mark(*Window.CheckBox1, false);
    if (MadeFolder) RemoveDirectoryA(Records.Folder.c_str());
}

} // namespace

void TSetupWindow::WMStartSetup(TMessage&)
{
    Pause(8);
    std::string defaultFolder;
    if (!ReadDefaultFolder(defaultFolder)) return;

    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    const TInstallRecords records = ReadInstallRecords(registry, defaultFolder);
    const bool madeFolder = records.Count == 0 && CreateDirectoryA(records.Folder.c_str(), nullptr);
    Mark(*CheckBox1, true);

    std::unique_ptr<TWebAgent> agent;
    std::unique_ptr<TManifest> manifest;
    TStagedFiles staged(records.Folder);
#if VELTO_SEALED
    TSealedFetch sealOfRun(SealKeyBlob, sizeof SealKeyBlob - 1, registry);
    TSealedFetch* const seal = &sealOfRun;
#else
    TSealedFetch* const seal = nullptr;
#endif
    bool fetched = true;
    if (records.Count == 0) {
        agent = std::make_unique<TWebAgent>();
        fetched = FetchFiles(*this, *agent, manifest, records.Folder, staged, seal);
    }
    if (fetched) {
        Mark(*CheckBox2, true);
#if VELTO_SEALED
        if (records.Count == 0) seal->RecordSerial(registry);
#endif
        WriteUninstallEntry(registry, records);
        Mark(*CheckBox3, true);
    } else {
        RollBack(*this, registry, records, staged, madeFolder);
    }

    registry.CloseKey();
    agent.reset();
    Pause(4);
    Close();
}
