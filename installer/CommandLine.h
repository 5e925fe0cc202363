#pragma once

#include <cstddef>

// What the command line asks of a run.
struct TCommandLine {
    bool Valid = true;             // false: it holds something the program does not know
    bool Quiet = false;            // /quiet stands on it: nothing on the screen, a refusal included
    const char* LogPath = nullptr; // /log PATH: the log's path, one of the arguments; null when none is
                                   // asked for or Valid is false
};

// Reads the Count arguments after the program's name, as the run time splits
// them (quotes removed): "/quiet" and "/log" followed by a non-empty PATH, each at
// most once, in either order, in any case, with "-" for "/". PATH may be
// anything but one of the switches themselves. Gives Valid false for anything
// else (an unknown or repeated switch, a PATH missing), with Quiet still
// telling whether "/quiet" stands anywhere; raises only std::bad_alloc.
TCommandLine ParseCommandLine(int Count, const char* const* Arguments);
