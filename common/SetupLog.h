#pragma once

#include <cstdint>
#include <string>

// The run's log: a UTF-8 text file, replaced each run, one line per event
// with the local time. It is opened without following links and never inside
// the install folder, and a log that cannot be written changes nothing of the
// run.

// Adds Line, one event of the run as text in the ANSI code page, to the run's
// log, when one is open; never fails.
void WriteLog(const std::string& Line) noexcept;

// Adds the line that Format makes of the values after it, as the system's
// wsprintfA makes it (%s a text in the ANSI code page, %d, %u, %lu; at most
// 1024 characters, the rest cut off), to the run's log, when one is open;
// never fails.
void WriteLogFormat(const char* Format, ...) noexcept;

// Adds a failure of the run to its log: the line that Format makes of the
// values after it (as WriteLogFormat makes it) and, when
// SystemError (the system's code of the call that failed, GetLastError's) is
// not 0, " (system error <SystemError>)". Every failure line of the run comes
// from here, so that each carries the system's code where there is one.
// Never fails.
void WriteFailure(std::uint32_t SystemError, const char* Format, ...) noexcept;

// Starts the log at Path (relative to the current folder; one longer than
// MAX_PATH starts none): the lines are held
// in memory until PlaceLog, so that nothing is written before the install
// folder is known. Never fails.
void OpenLog(const char* Path) noexcept;

// Writes the held lines and every later one to the log's file, unless the
// file lies inside Folder (the install folder, wherever its links and
// junctions lead; "": none is known): the log then ends unwritten. The file
// is replaced; one that is a link (symbolic or a second hard link), that the
// path reaches through a link or junction in its folders, or that cannot be
// opened ends the log unwritten, and is removed when this call created it. A
// line that cannot be written is counted and the count said on the next one
// that can. Later calls do nothing. Never fails.
void PlaceLog(const char* Folder) noexcept;
