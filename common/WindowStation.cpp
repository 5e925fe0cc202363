#include "common/WindowStation.h"

#include <windows.h>

bool HasVisibleWindowStation() noexcept
{
    USEROBJECTFLAGS flags{};
    DWORD size = 0;
    const HWINSTA station = GetProcessWindowStation();
    if (station == nullptr || !GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &size)) return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}
