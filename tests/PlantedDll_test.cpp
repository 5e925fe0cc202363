// Stand-ins of the DLLs that setup.exe, or the system's libraries inside it,
// may load by name, planted beside a program: the ways in which the program
// loads DLLs must never take them. PlantedDll_probe runs in the folder that
// holds the stand-ins; each way of loading runs in a process of its own, so
// that one load cannot decide the next.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

// The DLLs planted beside the probe (and beside setup.exe in its own test).
const char* const PlantedNames[] = {"comctl32.dll", "uxtheme.dll", "version.dll", "dwmapi.dll", "wininet.dll"};

struct TProbeResult {
    DWORD ExitCode;
    std::string Output; // one line "NAME PATH" per DLL
};

std::string ProgramFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.rfind('\\') + 1);
}

// Appends what the pipe holds now to Output; false when it cannot be read.
bool DrainPipe(HANDLE ReadEnd, std::string& Output)
{
    DWORD available = 0;
    while (PeekNamedPipe(ReadEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[512];
        DWORD count = 0;
        if (!ReadFile(ReadEnd, buffer, available < sizeof buffer ? available : sizeof buffer, &count, nullptr))
            return false;
        Output.append(buffer, count);
    }
    return true;
}

// Runs the probe beside this program in Mode and collects its answer. The
// answer is complete when the probe has ended: the reading does not wait for
// the pipe's end, since a process started meanwhile that inherited the write
// end (a helper of the system's) holds it open after the probe has ended. A
// probe that runs past a minute is ended and fails the case.
TProbeResult RunProbe(const std::string& Mode)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    const std::string probe = ProgramFolder() + "PlantedDll_probe.exe";
    std::string command = "\"" + probe + "\" " + Mode;
    for (const char* name : PlantedNames) command += std::string(" ") + name;
    const BOOL started = CreateProcessA(probe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        ProgramFolder().c_str(), &startup, &process);
    CloseHandle(writeEnd);
    TProbeResult result = {~DWORD(0), ""};
    if (started) {
        const DWORD bound = GetTickCount() + 60000;
        DWORD waited = WAIT_TIMEOUT;
        while (waited == WAIT_TIMEOUT && static_cast<LONG>(bound - GetTickCount()) > 0) {
            EXPECT_TRUE(DrainPipe(readEnd, result.Output)) << GetLastError();
            waited = WaitForSingleObject(process.hProcess, 20);
        }
        if (waited == WAIT_OBJECT_0) {
            EXPECT_TRUE(DrainPipe(readEnd, result.Output)) << GetLastError();
            GetExitCodeProcess(process.hProcess, &result.ExitCode);
        } else {
            ADD_FAILURE() << "the probe in mode " << Mode << " ran past a minute; it wrote: " << result.Output;
            TerminateProcess(process.hProcess, 3);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    EXPECT_TRUE(started) << probe;
    return result;
}

bool StartsWithNoCase(const std::string& Text, const std::string& Prefix)
{
    return Text.size() >= Prefix.size() && _strnicmp(Text.c_str(), Prefix.c_str(), Prefix.size()) == 0;
}

std::string SystemFolder()
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    return std::string(system) + "\\";
}

class PlantedDll : public testing::Test {
protected:
    void SetUp() override
    {
        // Wine takes its built-in DLLs even where a DLL is found in the
        // program's folder. Asking it, for the probe alone, to prefer a native
        // DLL makes it search as Windows does, where the program's folder
        // comes before the system folder. Windows ignores the key.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\PlantedDll_probe.exe\\DllOverrides",
                                  0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const char order[] = "native,builtin";
        for (const char* name : PlantedNames) {
            const std::string base(name, static_cast<std::size_t>(std::strchr(name, '.') - name));
            RegSetValueExA(key, base.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order);
            ASSERT_NE(GetFileAttributesA((ProgramFolder() + name).c_str()), INVALID_FILE_ATTRIBUTES)
                << "the planted " << name << " is missing beside the program";
        }
        RegCloseKey(key);
    }
};

struct TLoadCase {
    const char* Mode;
    bool Planted; // whether every DLL is to come from the probe's folder, else the system folder
};

// "plain" is the control: a plain load by name takes the planted DLL from the
// program's folder, so each stand-in is one that a careless program would use.
// "restricted" is what the system's libraries load later by name, once the
// program's entry has restricted the search; "system" and "fallback" are the
// program's own binding, with SetDefaultDllDirectories and without it.
const TLoadCase LoadCases[] = {
    {"plain", true},
    {"restricted", false},
    {"system", false},
    {"fallback", false},
};

TEST_F(PlantedDll, EachWayOfLoadingTakesTheDllFromWhereItShould)
{
    for (const TLoadCase& test : LoadCases) {
        SCOPED_TRACE(test.Mode);
        const TProbeResult result = RunProbe(test.Mode);
        EXPECT_EQ(result.ExitCode, test.Planted ? 1u : 0u) << result.Output;
        const std::string folder = test.Planted ? ProgramFolder() : SystemFolder();
        std::istringstream lines(result.Output);
        for (const char* name : PlantedNames) {
            std::string shown, path;
            lines >> shown;
            std::getline(lines >> std::ws, path);
            if (!path.empty() && path.back() == '\r') path.pop_back();
            EXPECT_EQ(shown, name) << result.Output;
            EXPECT_TRUE(StartsWithNoCase(path, folder)) << name << " from " << path;
        }
    }
}

} // namespace
