#include "uninstaller/SelfCopy.h"

#include "common/ExitCode.h"
#include "common/SetupLog.h"
#include "uninstaller/Uninstallation.h"
#include "vcl/SystemHandles.h"

#include <cstdlib>

namespace {

// How long the copy waits for the first program to end.
constexpr DWORD FirstEndsWithinMs = 30000;

// The running program's own path; empty when it cannot be had.
std::string OwnPath()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

// Makes a new folder of the copy's own under the temporary folder into
// Folder: a name that did not exist before, so that nothing that someone
// else put there is run. False when none can be made.
bool MakeCopyFolder(std::string& Folder)
{
    char temporary[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, temporary);
    if (length == 0 || length >= MAX_PATH - 32) return false;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[32];
        wsprintfA(name, "velto-uninstall-%08lx", GetTickCount() ^ (GetCurrentProcessId() << 16) ^ attempt);
        Folder = std::string(temporary) + name;
        if (CreateDirectoryA(Folder.c_str(), nullptr)) return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

// Arguments in double quotes, one after the other with a space before each.
std::string Quoted(int Count, const char* const* Arguments)
{
    std::string line;
    for (int i = 0; i < Count; ++i) line.append(" \"").append(Arguments[i]).append("\"");
    return line;
}

} // namespace

bool RunCopy(int Count, const char* const* Arguments, std::int32_t& Code)
{
    Code = ExitInstallFailure;
    const std::string own = OwnPath();
    std::string folder;
    if (own.empty() || !MakeCopyFolder(folder)) {
        WriteFailure(GetLastError(), "failed: no folder for the uninstaller's copy");
        return false;
    }
    const std::string copy = folder + "\\uninstall.exe";
    if (!CopyFileA(own.c_str(), copy.c_str(), TRUE)) {
        WriteFailure(GetLastError(), "failed: cannot copy the uninstaller to %s", copy.c_str());
        RemoveDirectoryA(folder.c_str());
        return false;
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    TPlainFile reader;
    TPlainFile writer;
    HANDLE self = nullptr;
    if (!CreatePipe(reader.Receive(), writer.Receive(), &inherited, 0) ||
        !SetHandleInformation(reader.Get(), HANDLE_FLAG_INHERIT, 0) ||
        !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                         SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0)) {
        WriteFailure(GetLastError(), "failed: cannot start the uninstaller's copy");
        return false;
    }
    const TKernelHandle first(self);
    char handles[64];
    wsprintfA(handles, " %s %lu %lu", CopySwitch, static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(writer.Get())),
              static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(self)));
    std::string line = "\"" + copy + "\"" + handles + Quoted(Count, Arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The copy runs in its own folder, which holds nothing else, so that
    // the install folder is no program's current folder.
    if (!CreateProcessA(copy.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                        &process)) {
        WriteFailure(GetLastError(), "failed: cannot start %s", copy.c_str());
        return false;
    }
    const TKernelHandle copyProcess(process.hProcess);
    const TKernelHandle copyThread(process.hThread);
    AllowSetForegroundWindow(process.dwProcessId);
    writer.Reset();
    std::int32_t code = ExitInstallFailure;
    DWORD read = 0;
    if (ReadFile(reader.Get(), &code, sizeof code, &read, nullptr) && read == sizeof code) Code = code;
    return true;
}

bool ReadCopyHandles(int Count, const char* const* Arguments, TCopyHandles& Handles) noexcept
{
    if (Count < 3 || lstrcmpiA(Arguments[0], CopySwitch) != 0) return false;
    char* end = nullptr;
    Handles.Outcome = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(std::strtoul(Arguments[1], &end, 10)));
    if (*end != '\0') return false;
    Handles.First = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(std::strtoul(Arguments[2], &end, 10)));
    return *end == '\0' && GetFileType(Handles.Outcome) == FILE_TYPE_PIPE && GetProcessId(Handles.First) != 0;
}

// The copy's file and folder cannot go while it runs: the system deletes
// them when it restarts, the file first, then the then-empty folder.
void FinishCopy(const TCopyHandles& Handles, std::int32_t Code, const std::string& Folder) noexcept
{
    DWORD written = 0;
    WriteFile(Handles.Outcome, &Code, sizeof Code, &written, nullptr);
    CloseHandle(Handles.Outcome);
    if (WaitForSingleObject(Handles.First, FirstEndsWithinMs) == WAIT_OBJECT_0)
        RemoveUninstaller(Folder);
    else
        WriteFailure(0, "failed: the first uninstaller did not end; uninstall.exe stays in %s", Folder.c_str());
    CloseHandle(Handles.First);
    char own[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    (void)MoveFileExA(own, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    char* cut = own + length;
    while (cut > own && *cut != '\\') --cut;
    *cut = '\0';
    (void)MoveFileExA(own, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
