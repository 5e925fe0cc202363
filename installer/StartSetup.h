#pragma once

#include "installer/SetupView.h"

#include <windows.h>

// How a run shows itself: the window with its pauses and its error box
// (Window); the window with its pauses, but no box (Passive); nothing, no
// pauses and no box (Quiet).
enum class TRunMode { Window, Passive, Quiet };

// Where a run takes the distribution from and what it does with it, from the
// command line (arguments of the program, or null).
struct TRunPlaces {
    const char* Source = nullptr; // /source: a URL prefix or a folder; null: the built-in host
    const char* Layout = nullptr; // /layout: the folder that receives the distribution; null: install
};

// The installation sequence, shown through View: it reads the install folder
// and the install count from the records (writing the missing ones), fetches
// the manifest and every file it lists into the folder when the count is 0,
// and writes the uninstall entry, fetching from Places.Source when it names
// a source; when a fetch fails or a file is refused,
// it tells the user in a box (in Mode Window) and puts back what the run
// changed. Mode Quiet skips the pauses too (the rollback runs all the same).
// With TimeoutSeconds (0: none), a run whose download has not ended that
// long after its start ends its requests, logs why and rolls back. Sets ExitCode
// (vcl/Application.h) to ExitSuccess once the uninstall entry is written, and
// leaves it as it was on every other outcome. Gives true when it ran to its
// end, installed or rolled back, and the window is to close; false when the
// system names no Common Files folder and nothing was done. Raises the
// registry's errors, the conversion error of a size line and the bar's range
// error, which end it where they arise.
// With Places.Layout it installs nothing: it brings the distribution into
// that folder (made when missing) as the server holds it, reads and writes
// no record, and sets ExitCode to ExitSuccess once the files are in place,
// or rolls back the folder as a failed installation is rolled back; it then
// always gives true.
[[nodiscard]] bool RunInstallation(TSetupView& View, TRunMode Mode, DWORD TimeoutSeconds = 0,
                                   const TRunPlaces& Places = {});
