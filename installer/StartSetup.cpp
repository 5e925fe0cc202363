// The installation sequence: the handler of WM_STARTSETUP.

#include "installer/Unit1.h"

#include "installer/EntryName.h"
#include "installer/SetupHooks.h"
#include "vcl/Application.h"
#include "vcl/Registry.h"
#include "vcl/StringList.h"
#include "vcl/SysUtils.h"
#include "web/WebAgent.h"

#include <memory>

TSetupHooks SetupHooks;

namespace {

const char* const SystemKey = "Software\\Microsoft\\Windows\\CurrentVersion";
const char* const InstallKey = "Software\\Tessmar\\Velto";
const char* const UninstallKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO";
const std::string SetupBaseURL = std::string(VELTO_SETUP_HOST) + "/velto/setup/";
const std::string ManifestURL = SetupBaseURL + "setup.ini";
const int32_t ManifestMinimumLines = 6;
const DWORD PauseStepMs = 256;

// "설치를 진행할 수 없습니다." CR "인터넷 연결을 확인해보세요." in code page 949.
const char ErrorBoxText[] =
    "\xBC\xB3\xC4\xA1\xB8\xA6 \xC1\xF8\xC7\xE0\xC7\xD2 \xBC\xF6 \xBE\xF8\xBD\xC0\xB4\xCF\xB4\xD9.\r"
    "\xC0\xCE\xC5\xCD\xB3\xDD \xBF\xAC\xB0\xE1\xC0\xBB \xC8\xAE\xC0\xCE\xC7\xD8\xBA\xB8\xBC\xBC\xBF\xE4.";

// What the install key records: the install count and the install folder.
struct TInstallRecords {
    int32_t Count;
    std::string Folder;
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
    if (!Registry.ValueExists("Arc")) Registry.WriteInteger("Arc", 0);
    const int32_t count = Registry.ReadInteger("Arc");
    if (!Registry.ValueExists("Path")) Registry.WriteString("Path", DefaultFolder);
    return {count, Registry.ReadString("Path")};
}

// The path of an entry's file in the install folder.
std::string EntryPath(const std::string& Folder, const std::string& Name)
{
    return Folder + "\\" + Name;
}

// Adds every listed size into the bar's maximum, with 32-bit wrap-around.
// Raises the conversion error for a size line that is no integer and the
// bar's range error when the maximum would fall below 0.
void AddSizesToProgressMax(const TStringList& Manifest, TProgressBar& Progress)
{
    for (int32_t line = 1; line < Manifest.Count(); line += 2) {
        const uint32_t size = static_cast<uint32_t>(StrToInt(Manifest[line]));
        Progress.SetMax(static_cast<int32_t>(size + static_cast<uint32_t>(Progress.Max())));
    }
}

// Requests every entry into the install folder, one after another, whatever
// failed before. False when a name is refused or any request failed.
bool DownloadEntries(const TStringList& Manifest, TWebAgent& Agent, const std::string& Folder)
{
    bool allFetched = true;
    for (int32_t line = 0; line < Manifest.Count(); line += 2) {
        const std::string& name = Manifest[line];
        if (!IsSafeEntryName(name) || !Agent.Request(SetupBaseURL + name, "", EntryPath(Folder, name))) {
            allFetched = false;
        }
    }
    return allFetched;
}

// Fetches the manifest into Manifest and every file it lists into Folder,
// the bar following the bytes written. False when the manifest or any file
// did not arrive; Manifest stays empty when the manifest itself did not.
// Raises the conversion and range errors of the size pass.
bool FetchFiles(TSetupWindow& Window, TWebAgent& Agent, std::unique_ptr<TStringList>& Manifest,
                const std::string& Folder)
{
    if (!Agent.Request(ManifestURL, "", "")) return false;
    Manifest = std::make_unique<TStringList>();
    Manifest->SetText(Agent.Response);
    if (Manifest->Count() < ManifestMinimumLines) return false;
    AddSizesToProgressMax(*Manifest, *Window.Progress);
    Agent.OnProgress = [&Window](int32_t Chunk, int32_t Done, int32_t Total) {
        Window.DownloadProgress(Chunk, Done, Total);
    };
    return DownloadEntries(*Manifest, Agent, Folder);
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

// After the user has been told, removes the install records, the files that
// the manifest names and, when it is empty, the install folder. The uninstall
// entry of an earlier installation goes too: its files are gone now. Every
// removal that fails is passed over.
void RollBack(TSetupWindow& Window, TRegistry& Registry, const TStringList* Manifest,
              const std::string& Folder)
{
    Window.DrawPending();
    SetupHooks.MessageBoxA(nullptr, ErrorBoxText, "Error", MB_OK);
    Registry.DeleteValue("Arc");
    Registry.DeleteValue("Path");
    Registry.DeleteKey(UninstallKey);
    for (int32_t line = 0; Manifest != nullptr && line < Manifest->Count(); line += 2) {
        const std::string& name = (*Manifest)[line];
        if (IsSafeEntryName(name)) DeleteFileA(EntryPath(Folder, name).c_str());
    }
    Mark(*Window.CheckBox1, false);
    RemoveDirectoryA(Folder.c_str());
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
    if (records.Count == 0) CreateDirectoryA(records.Folder.c_str(), nullptr);
    Mark(*CheckBox1, true);

    std::unique_ptr<TWebAgent> agent;
    std::unique_ptr<TStringList> manifest;
    bool fetched = true;
    if (records.Count == 0) {
        agent = std::make_unique<TWebAgent>();
        fetched = FetchFiles(*this, *agent, manifest, records.Folder);
    }
    if (fetched) {
        Mark(*CheckBox2, true);
        WriteUninstallEntry(registry, records);
        Mark(*CheckBox3, true);
    } else {
        RollBack(*this, registry, manifest.get(), records.Folder);
    }

    registry.CloseKey();
    agent.reset();
    Pause(4);
    Close();
}
