#pragma once

#include <windows.h>

// One window message as a form's message handler sees it. A handler may set
// Result; it is 0 when the handler sets none.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};
