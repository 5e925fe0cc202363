#include "installer/DistributionSource.h"

#include "Settings.h"
#include "common/CommandLine.h"

std::string FullFolderPath(const char* Path)
{
    // A relative folder (".", "layout") is the current folder's: the log
    // names the folder that was used, wherever the run was started from.
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(Path, MAX_PATH, full, nullptr);
    std::string folder = length > 0 && length < MAX_PATH ? std::string(full, length) : std::string(Path);
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

TDistributionSource::TDistributionSource(const char* Location)
{
    if (Location == nullptr) {
        BaseURL = std::string(VELTO_SETUP_HOST) + "/velto/setup/";
        return;
    }
    if (LocationKind(Location) != TLocationKind::Folder) {
        BaseURL = Location;
        if (BaseURL.back() != '/') BaseURL += '/';
        return;
    }
    Folder.emplace(FullFolderPath(Location));
}

std::string TDistributionSource::Where(const std::string& Name) const
{
    return Folder ? Folder->PathOf(Name) : BaseURL + Name;
}

bool TDistributionSource::Fetch(TWebAgent& Agent, const std::string& Place, HANDLE File) const
{
    if (Folder) return Folder->Read(Place, File, Agent);
    return File == INVALID_HANDLE_VALUE ? Agent.Request(Place, "", "") : Agent.Request(Place, "", File);
}
