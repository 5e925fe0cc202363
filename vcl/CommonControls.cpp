#include "vcl/CommonControls.h"

#include "vcl/SystemLibrary.h"

#include <commctrl.h>

namespace {

decltype(&::InitCommonControlsEx) BindInitCommonControlsEx()
{
    decltype(&::InitCommonControlsEx) Init = nullptr;
    HMODULE Library = LoadSystemLibrary("comctl32.dll");
    if (Library != nullptr) BindFunction(Library, "InitCommonControlsEx", Init);
    return Init;
}

} // namespace

bool InitSystemCommonControls(DWORD Classes)
{
    static const auto Init = BindInitCommonControlsEx();
    if (Init == nullptr) return false;
    INITCOMMONCONTROLSEX Controls{sizeof Controls, Classes};
    return Init(&Controls) != FALSE;
}
