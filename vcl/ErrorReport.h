#pragma once

#include <exception>

// A top-level report of an error that reached a window procedure or the
// message loop. It runs in the system's frames and raises nothing.
using TErrorReport = void (*)(const std::exception& Error) noexcept;

// Reports Error through the report set last by SetErrorReport; while none is
// set, in a message box of its own: the error's message, caption "Error",
// the stop icon, no owner, the thread's windows disabled while it is open.
// Raises nothing.
void ReportError(const std::exception& Error) noexcept;

// Makes Report the report that ReportError calls (null: the box of its own)
// and gives the one set before. Never fails.
TErrorReport SetErrorReport(TErrorReport Report) noexcept;

// Reports the exception being handled through ReportError: a std::exception as
// it is, anything else as UnknownError. Called only inside a catch handler, as
// the whole of a `catch (...)` block. Raises nothing.
void ReportCurrentException() noexcept;
