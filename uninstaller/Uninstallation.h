#pragma once

#include <cstdint>
#include <string>

// What an uninstallation found and left, for the run's last steps.
struct TUninstallation {
    std::int32_t ExitCode; // one of common/ExitCode.h's
    std::string Folder;    // the install folder; empty when none was recorded
};

// Whether the machine holds anything of the product: the install key or the
// uninstall entry. Never fails.
bool HasInstallation() noexcept;

// Removes the installation, in this order: each recorded file of the
// recorded folder but uninstall.exe (which the run's last step removes),
// the install key's records (the install key and Software\Tessmar when
// nothing else is left in them), the uninstall entry last. A name that could
// not be removed stays recorded, and the records and the entry then stay
// (ExitInstallFailure), so that a second run finishes the work; names
// deleted at the restart count as removed (ExitRebootRequired). Raises only
// when memory runs out.
TUninstallation RunUninstallation();

// Removes uninstall.exe from Folder and Folder itself when it is then empty,
// once the program that ran from there has ended. Never fails.
void RemoveUninstaller(const std::string& Folder) noexcept;
