#pragma once

#include <cstdint>

// Every exit code of setup.exe. Deployment scripts and management agents test
// them, so they are those that Windows Installer gives for the same outcomes.

// The installation completed (the uninstall entry is written), or there was
// nothing to do.
constexpr int32_t ExitSuccess = 0;
// The command line holds something the program does not know; nothing was done.
constexpr int32_t ExitInvalidCommandLine = 87;
// The installation did not complete: a failure that was undone, an error that
// ended the sequence, an early return, or an end of the session.
constexpr int32_t ExitInstallFailure = 1603;
// Another copy of the program is running; this one touched nothing.
constexpr int32_t ExitAnotherInstallation = 1618;
