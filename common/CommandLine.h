#pragma once

#include <cstddef>

// What the command line asks of a run.
struct TCommandLine {
    bool Valid = true;             // false: it holds something the program does not know
    bool Quiet = false;            // /quiet stands on it: nothing on the screen, a refusal included
    bool Passive = false;          // /passive stands on it: the window, but nothing that waits for the user
    bool NoRestart = false;        // /norestart: the program never restarts the machine in any case
    bool Help = false;             // /? or /help: the switches are to be shown and nothing done
    const char* LogPath = nullptr; // /log PATH: the log's path, one of the arguments; null when none is
                                   // asked for
    const char* Unknown = nullptr; // the first argument not understood; null when Valid
};

// Reads the Count arguments after the program's name, as the run time splits
// them (quotes removed): "/quiet" (also msiexec's "/q" and "/qn"), "/passive"
// (also "/qb"), "/norestart", "/?" or "/help", and "/log" followed by a
// non-empty PATH, each at most once, in any order, in any case, with "-" for
// "/". PATH may be anything but one of the switches themselves. "/quiet" goes
// with neither "/passive" nor "/?". Gives Valid false for anything else (an
// unknown or repeated switch, a PATH missing), with Unknown the first
// argument at fault, Help false, and Quiet, Passive and LogPath still telling
// what their switches ask for wherever they stand; raises only std::bad_alloc.
TCommandLine ParseCommandLine(int Count, const char* const* Arguments);
