#pragma once

#include "vcl/SystemHandles.h"

#include <string>

// What became of one recorded name of the install folder.
enum class TRemoval {
    Removed,   // the file, or the link itself, is gone
    Absent,    // nothing stood at the name
    AtRestart, // in use: the system deletes it when it restarts
    Kept,      // not the product's to delete: a name that is no plain entry name, a folder, a link
               // that the system resolves to something elsewhere, a read-only second hard link
    Failed,    // it stays, and the next run tries again
};

// The install folder, held open while its files are removed, so that it can
// be neither renamed nor replaced meanwhile.
class TRemovalFolder {
public:
    // Opens Folder, a full path, as it stands; Opened says how it went.
    // Never fails.
    explicit TRemovalFolder(const std::string& Folder) noexcept;

    // Whether the folder is open: it exists, is a folder, and neither it nor
    // a folder on its way is a link or a junction (its final path is the path
    // asked for, in its long form). False, having logged why, otherwise.
    bool Opened() const noexcept { return static_cast<bool>(FHandle); }
    // The folder's final path; empty unless Opened.
    const std::string& Path() const noexcept { return FPath; }

    // Removes Name, a name recorded in the folder, without ever following a
    // link: the name is opened as it stands and deleted through that handle;
    // a link or junction goes as the link itself. Logs what it did. Raises
    // only when memory runs out.
    TRemoval Remove(const std::string& Name) const;

    // Lets the folder go and removes it when it is empty; false, logged, when
    // it stays. Never fails.
    bool RemoveIfEmpty() noexcept;

private:
    TPlainFile FHandle;
    std::string FPath;
};
