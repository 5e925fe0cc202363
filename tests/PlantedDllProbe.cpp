// Tells which wininet.dll a way of loading it picks, with a wininet.dll
// planted beside this program.
//   PlantedDll_probe system   binds through BindSystemInternetApi
//   PlantedDll_probe naive    loads with LoadLibraryA("wininet.dll")
// Prints the path of the module that supplies InternetOpenA and exits with
// 0 when that is the system's WinInet, 1 when it is the planted one, 2 when
// nothing could be bound.
#include "web/InternetApi.h"

#include <cstdio>
#include <cstring>

namespace {

// The module that holds InternetOpenA by the chosen way of loading, or null.
HMODULE SupplierOfInternetOpen(const char* Mode)
{
    if (std::strcmp(Mode, "system") == 0) {
        TInternetApi api;
        if (!BindSystemInternetApi(api)) return nullptr;
        HMODULE module = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<const char*>(reinterpret_cast<void*>(api.InternetOpenA)), &module);
        return module;
    }
    HMODULE module = LoadLibraryA("wininet.dll");
    if (module == nullptr || GetProcAddress(module, "InternetOpenA") == nullptr) return nullptr;
    return module;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    HMODULE module = SupplierOfInternetOpen(argv[1]);
    if (module == nullptr) return 2;
    char path[MAX_PATH] = "";
    GetModuleFileNameA(module, path, MAX_PATH);
    std::printf("%s\n", path);
    return GetProcAddress(module, "VeltoPlanted") != nullptr ? 1 : 0;
}
