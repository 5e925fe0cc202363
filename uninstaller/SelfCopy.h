#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// uninstall.exe runs from the folder it removes: the program started there
// copies itself into a new folder of its own under the temporary folder and
// runs that copy, which does the work, tells the first program its exit
// code through a pipe, and once that program has ended removes the install
// folder's uninstall.exe and the folder.

// The switch that marks the copy's command line: "/copy PIPE PROCESS" before
// the arguments of the first program, the handles it inherited as decimal
// numbers.
constexpr char CopySwitch[] = "/copy";

// Copies the running program into a new folder under the temporary folder,
// runs the copy with the Count arguments Arguments after the copy's switch,
// and gives in Code the exit code that the copy reports (ExitInstallFailure
// when it ends without a report). Gives false, logged, with Code
// ExitInstallFailure, when the copy cannot be made or started. Raises only
// when memory runs out.
bool RunCopy(int Count, const char* const* Arguments, std::int32_t& Code);

// The handles that the first program gave its copy.
struct TCopyHandles {
    HANDLE Outcome; // the pipe's end to write the exit code to
    HANDLE First;   // the first program, to wait for
};

// Reads "/copy PIPE PROCESS" from the first three of Count arguments into
// Handles; false when they are not there or name no pipe and no process.
// Never fails.
bool ReadCopyHandles(int Count, const char* const* Arguments, TCopyHandles& Handles) noexcept;

// Tells the first program Code and closes the pipe, waits (at most half a
// minute) for the first program to end, then removes uninstall.exe from
// Folder (empty: none) and the folder when it is then empty, and has the
// system delete this copy and its folder when it restarts. Never fails.
void FinishCopy(const TCopyHandles& Handles, std::int32_t Code, const std::string& Folder) noexcept;
