// A wininet.dll planted beside the program must not be the one that the web
// agent binds. PlantedDll_probe runs in a folder that holds the planted DLL;
// each way of loading runs in a process of its own, so that one load cannot
// decide the next.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct TProbeResult {
    DWORD ExitCode;
    std::string Module; // the path of the module that supplied InternetOpenA
};

std::string ProgramFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.rfind('\\') + 1);
}

// Runs the probe beside this program in Mode and collects its answer.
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
    const BOOL started = CreateProcessA(probe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        ProgramFolder().c_str(), &startup, &process);
    CloseHandle(writeEnd);
    TProbeResult result = {~DWORD(0), ""};
    if (started) {
        char buffer[512];
        DWORD count = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &count, nullptr) && count > 0) result.Module.append(buffer, count);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.ExitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    EXPECT_TRUE(started) << probe;
    while (!result.Module.empty() && (result.Module.back() == '\n' || result.Module.back() == '\r'))
        result.Module.pop_back();
    return result;
}

bool StartsWithNoCase(const std::string& Text, const std::string& Prefix)
{
    return Text.size() >= Prefix.size() && _strnicmp(Text.c_str(), Prefix.c_str(), Prefix.size()) == 0;
}

class PlantedDll : public testing::Test {
protected:
    void SetUp() override
    {
        // Wine takes its built-in wininet even for a DLL found in the
        // program's folder. Asking it, for the probe alone, to prefer a
        // native DLL makes it search as Windows does, where the program's
        // folder comes before the system folder. Windows ignores the key.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\PlantedDll_probe.exe\\DllOverrides",
                                  0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const char order[] = "native,builtin";
        RegSetValueExA(key, "wininet", 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order);
        RegCloseKey(key);
        ASSERT_NE(GetFileAttributesA((ProgramFolder() + "wininet.dll").c_str()), INVALID_FILE_ATTRIBUTES)
            << "the planted wininet.dll is missing beside the program";
    }
};

// The control: a plain load by name takes the planted DLL from the program's
// folder, so the planted DLL is one that a careless program would use.
TEST_F(PlantedDll, PlainLoadByNamePicksThePlantedDll)
{
    const TProbeResult result = RunProbe("naive");
    EXPECT_EQ(result.ExitCode, 1u) << result.Module;
    EXPECT_TRUE(StartsWithNoCase(result.Module, ProgramFolder())) << result.Module;
}

TEST_F(PlantedDll, BindingFromTheSystemFolderIgnoresThePlantedDll)
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);

    const TProbeResult result = RunProbe("system");

    EXPECT_EQ(result.ExitCode, 0u) << result.Module;
    EXPECT_TRUE(StartsWithNoCase(result.Module, std::string(system) + "\\")) << result.Module;
}

} // namespace
