#pragma once

#include "web/WebAgent.h"

#include <windows.h>

#include <string>

// A distribution folder that a run installs from in place of a server: a
// local folder, another drive or a share (\\server\share\velto). Each name
// is read with the file functions, without a request, into what a request
// of the web agent would fill, and leaves the agent's outcome (Status,
// Received, FileBytes, Failure, SystemError, Response) and reports (its
// BodySink, its OnProgress) as a request that brought the same bytes would:
// the sequence, the seal's checks and the bar see no difference.
class TFolderSource {
public:
    // Path is the folder's full path, without a final separator unless it is
    // a drive's root ("D:\", a disc: "D:" alone names the current folder of
    // that drive). Never fails (raises only when memory runs out).
    explicit TFolderSource(std::string Path);

    // The path of Name (a name of the manifest, its parts separated by "\"
    // or "/") in the folder, its separators backslashes. Raises only when
    // memory runs out.
    std::string PathOf(const std::string& Name) const;
    // Reads the file at Path, what PathOf gave for a name, into File, a file
    // open for writing that is
    // emptied first, or, when File is INVALID_HANDLE_VALUE, into
    // Agent.Response, up to its first NUL byte. Gives true, with Status 200,
    // when the file was read and written whole. Gives false with Failure
    // Local and SystemError the system's code when the file cannot be
    // opened, read or written; ERROR_CANT_ACCESS_FILE when it is no plain
    // file of one name reached without a link (a symbolic link, a junction
    // in a sub-folder on its way, a folder, a second hard link), and
    // ERROR_FILE_TOO_LARGE when it is to go into Response and is longer than
    // MaxResponseBytes (Response then stays as it was); with Failure Local and
    // SystemError 0 when Agent's BodySink refuses the bytes. Raises what the
    // progress report raises, and otherwise only when memory runs out.
    bool Read(const std::string& Path, HANDLE File, TWebAgent& Agent) const;

private:
    std::string Folder; // without a final separator, but for a drive's root
};
