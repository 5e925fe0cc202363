#pragma once

#include <cstdint>
#include <initializer_list>

// Records one diagnostic line: Format in the printf manner, with Args for its
// integer directives (%d, %i, %u, %x, %X with flags and width; %% for a percent
// sign). Channel selects the destination; 0 is the debugger output.
// The shipped build writes nothing and reads none of its arguments. A build
// with VELTO_DEBUG_TRACE writes the line to the debugger output (stderr off
// Windows); a directive without a value is written as it stands, so a
// mismatched format never reads past the values given. Raises only when memory
// runs out.
void DebugPrint(const char* Format, std::initializer_list<std::int32_t> Args, std::int32_t Channel);
