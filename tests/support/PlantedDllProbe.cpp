// Tells where each way of loading a DLL takes it from, with stand-ins of the
// DLLs named on the command line planted beside this program.
//   PlantedDll_probe plain NAME...       LoadLibraryA(NAME), as a careless
//                                        program or a system library loads
//   PlantedDll_probe restricted NAME...  the same after the search is restricted
//                                        to the system folder
//   PlantedDll_probe system NAME...      LoadSystemLibrary(NAME) after the
//                                        restriction
//   PlantedDll_probe fallback NAME...    LoadSystemLibrary(NAME) where the
//                                        system lacks SetDefaultDllDirectories
// Prints "NAME PATH" for each name, PATH the file of the module loaded. Exits
// with 0 when every one is the system's, 1 when one is a planted stand-in, 2
// when one could not be loaded or the restriction did not go as the mode says.
#include "vcl/SystemLibrary.h"

#include <cstdio>
#include <cstring>

namespace {

// What is asked of RestrictDllSearchToSystemFolder before the loads.
enum class TRestrict {
    None,      // nothing
    Kernel32,  // the system's function, which must take
    OwnModule, // the probe's own module, which lacks the function, as a system without it
};

struct TMode {
    const char* Name;
    TRestrict Restrict;
    bool SystemLoad; // LoadSystemLibrary rather than LoadLibraryA
};

const TMode Modes[] = {
    {"plain", TRestrict::None, false},
    {"restricted", TRestrict::Kernel32, false},
    {"system", TRestrict::Kernel32, true},
    {"fallback", TRestrict::OwnModule, true},
};

// Asks for the restriction as Restrict says; false when it did not go so.
bool Prepare(TRestrict Restrict)
{
    switch (Restrict) {
    case TRestrict::None:
        return true;
    case TRestrict::Kernel32:
        return RestrictDllSearchToSystemFolder(GetModuleHandleA("kernel32.dll"));
    case TRestrict::OwnModule:
        return !RestrictDllSearchToSystemFolder(GetModuleHandleA(nullptr));
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const TMode* mode = nullptr;
    for (const TMode& candidate : Modes)
        if (argc >= 3 && std::strcmp(candidate.Name, argv[1]) == 0) mode = &candidate;
    if (mode == nullptr || !Prepare(mode->Restrict)) return 2;

    int result = 0;
    for (int arg = 2; arg < argc; ++arg) {
        HMODULE module = mode->SystemLoad ? LoadSystemLibrary(argv[arg]) : LoadLibraryA(argv[arg]);
        char path[MAX_PATH] = "none";
        if (module == nullptr) {
            result = 2;
        } else {
            GetModuleFileNameA(module, path, MAX_PATH);
            if (GetProcAddress(module, "VeltoPlanted") != nullptr && result == 0) result = 1;
        }
        std::printf("%s %s\n", argv[arg], path);
    }
    return result;
}
