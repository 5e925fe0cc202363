#pragma once

#include <windows.h>

// Registers the window classes of the common controls that Classes names (the
// ICC_ flags of INITCOMMONCONTROLSEX) through InitCommonControlsEx of the
// system folder's comctl32.dll, which is bound on the first call and kept; the
// program imports nothing from comctl32. Without a manifest dependency on the
// version 6 controls these are the classic ones. Gives false when the library
// or the function cannot be had or the registration fails; creating a control
// of an unregistered class then fails.
[[nodiscard]] bool InitSystemCommonControls(DWORD Classes);
