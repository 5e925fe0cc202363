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
                                   // asked for or Valid is false
    const char* Source = nullptr;  // /source LOCATION, as LogPath is
    const char* Layout = nullptr;  // /layout FOLDER, as LogPath is
    unsigned TimeoutSeconds = 0;   // /timeout SECONDS: the run's time; 0 when none is given or Valid is false
};

// The longest time that /timeout may give a run, in seconds (a week).
constexpr unsigned MaxTimeoutSeconds = 7 * 24 * 3600;

// What a /source LOCATION names.
enum class TLocationKind { Folder, Http, Https };

// Reads the Count arguments after the program's name, as the run time splits
// them (quotes removed): "/quiet", "/passive", "/norestart", "/?" or "/help",
// "/log", "/source" and "/layout", each followed by a non-empty value, and
// "/timeout" followed by SECONDS (decimal digits only, 1 to
// MaxTimeoutSeconds), each at most once, in any order, in any case, with "-"
// for "/". A value may be anything but one of the switches themselves.
// "/quiet" goes with neither "/passive" nor "/?". Gives Valid
// false for anything else (an unknown or repeated switch, a PATH missing),
// with Help false and Quiet and Passive still telling whether their switches
// stand anywhere; raises only std::bad_alloc.
TCommandLine ParseCommandLine(int Count, const char* const* Arguments);

// A LOCATION that begins with "http://" or "https://" (in any case) is a URL
// prefix of that scheme; anything else is a folder. Never fails.
TLocationKind LocationKind(const char* Location) noexcept;

// Whether a build that fetches from Host (its SETUP_HOST, a scheme optional:
// none is plain HTTP) may take the /source Location: a Sealed build takes any,
// since the seal judges every byte wherever it comes from; another build
// refuses an http:// location when its host is https://, so that no command
// line turns its requests to plain HTTP. Never fails.
bool SourceAllowed(const char* Location, const char* Host, bool Sealed) noexcept;
