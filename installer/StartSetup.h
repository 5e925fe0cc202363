#pragma once

#include "installer/SetupView.h"

// The installation sequence, shown through View: it reads the install folder
// and the install count from the records (writing the missing ones), fetches
// the manifest and every file it lists into the folder when the count is 0,
// and writes the uninstall entry; when a fetch fails or a file is refused,
// it tells the user in a box and puts back what the run changed. Quiet when
// nothing is to appear on the screen: the sequence then skips its pauses and
// its box (the rollback runs all the same). Sets ExitCode
// (vcl/Application.h) to ExitSuccess once the uninstall entry is written, and
// leaves it as it was on every other outcome. Gives true when it ran to its
// end, installed or rolled back, and the window is to close; false when the
// system names no Common Files folder and nothing was done. Raises the
// registry's errors, the conversion error of a size line and the bar's range
// error, which end it where they arise.
[[nodiscard]] bool RunInstallation(TSetupView& View, bool Quiet);
