#include "vcl/CommonControls.h"

#include "vcl/SystemLibrary.h"

#include <commctrl.h>

namespace {

decltype(&::InitCommonControlsEx) BindInitCommonControlsEx()
{
    decltype(&::InitCommonControlsEx) init = nullptr;
    HMODULE library = LoadSystemLibrary("comctl32.dll");
    if (library != nullptr) BindFunction(library, "InitCommonControlsEx", init);
    return init;
}

} // namespace

bool InitSystemCommonControls(DWORD Classes)
{
    static const auto init = BindInitCommonControlsEx();
    if (init == nullptr) return false;
    INITCOMMONCONTROLSEX controls{sizeof controls, Classes};
    return init(&controls) != FALSE;
}
