#pragma once

#include <cstdint>

// Every exit code of setup.exe and uninstall.exe. Deployment scripts and
// management agents test them, so they are those that Windows Installer gives
// for the same outcomes.

// The installation completed (the uninstall entry is written), or there was
// nothing to do; the uninstallation removed everything.
constexpr int32_t ExitSuccess = 0;
// The command line holds something the program does not know; nothing was
// done (ERROR_INVALID_COMMAND_LINE).
constexpr int32_t ExitInvalidCommandLine = 1639;
// The user answered No to the uninstaller's question; nothing was done.
constexpr int32_t ExitUserRefused = 1602;
// The installation did not complete: a failure that was undone, an error that
// ended the sequence, an early return, or an end of the session. The
// uninstallation did not complete: what it removed stays removed, what it
// did not stays recorded for the next run.
constexpr int32_t ExitInstallFailure = 1603;
// The uninstaller found nothing to remove: no install key and no entry.
constexpr int32_t ExitNothingToRemove = 1605;
// Another copy of setup.exe or uninstall.exe is running; this one touched
// nothing.
constexpr int32_t ExitAnotherInstallation = 1618;
// The uninstallation removed everything but files in use, which the system
// deletes when it restarts (ERROR_SUCCESS_REBOOT_REQUIRED).
constexpr int32_t ExitRebootRequired = 3010;
