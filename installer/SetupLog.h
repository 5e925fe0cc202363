#pragma once

#include <string>

// Adds Line, one event of the run as text in the ANSI code page, to the run's
// log, when one is open; never fails.
void WriteLog(const std::string& Line) noexcept;
