#pragma once

#include "installer/FolderSource.h"
#include "web/WebAgent.h"

#include <windows.h>

#include <optional>
#include <string>

// Path, a folder that the command line names, as a full path (a relative one
// is the current folder's), without a final separator unless it is a drive's
// root; Path as it is when it cannot be made one within MAX_PATH. Raises only
// when memory runs out.
std::string FullFolderPath(const char* Path);

// Where a run takes the distribution from: the built-in host's
// /velto/setup/, a URL prefix that the administrator named, or a folder, and
// the one call that fetches a name from it, a request or a read.
class TDistributionSource {
public:
    // Location: null for the built-in host; an http:// or https:// URL prefix
    // (in any case), which each name follows after a "/"; anything else is a
    // folder (a local one, another drive, a share), made a full path against
    // the current folder. Raises only when memory runs out.
    explicit TDistributionSource(const char* Location);

    // Whether the names are read from a folder. Never fails.
    bool IsFolder() const noexcept { return Folder.has_value(); }
    // The URL or the folder's path of Name, as the log names it. Raises only
    // when memory runs out.
    std::string Where(const std::string& Name) const;
    // Brings the name at Place (what Where gave for it) into File, or into
    // Agent.Response when File is INVALID_HANDLE_VALUE, with a request of
    // Agent or a read of the folder (TFolderSource), and gives whether it
    // arrived whole; Agent's outcome says how it went either way. Raises what
    // a progress report raises.
    bool Fetch(TWebAgent& Agent, const std::string& Place, HANDLE File) const;

private:
    std::string BaseURL;                 // each name follows it; empty with a folder
    std::optional<TFolderSource> Folder; // the folder, when the names are read from one
};
