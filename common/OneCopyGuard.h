#pragma once

#include "common/NamespaceApi.h"
#include "vcl/SystemHandles.h"

#include <windows.h>

// The guard that lets one copy of setup.exe run on the machine at a time (the
// copies would share the temporary names and the records): a mutex in a
// private namespace whose boundary requires the Administrators group, so that
// only an elevated administrator or the system account can make or open it
// and no other user can take the name first. Where the system has no private
// namespaces (NamespaceApi not filled by BindNamespaceApi, as under Wine),
// the mutex Global\VeltoSetupRunning stands in, which any user could create
// first.
class TOneCopyGuard {
public:
    // Takes the guard through NamespaceApi, for as long as this object lives.
    // Never fails: Held and SystemError say how it went.
    TOneCopyGuard();
    TOneCopyGuard(const TOneCopyGuard&) = delete;
    TOneCopyGuard& operator=(const TOneCopyGuard&) = delete;

    // Whether this copy holds the guard; false when another copy does or the
    // namespace or the mutex could not be had.
    bool Held() const noexcept { return FHeld; }
    // Whether the guard is the private namespace's (false: the global name).
    bool Private() const noexcept { return static_cast<bool>(Namespace); }
    // The system's error code of the call that failed (ERROR_ALREADY_EXISTS:
    // another copy holds the guard); 0 when the guard is held.
    DWORD SystemError() const noexcept { return FError; }

private:
    // Makes the boundary and creates or opens the namespace into Namespace;
    // false when either cannot be had, FError then set.
    bool OpenNamespace();

    TBoundaryDescriptor Boundary;
    TPrivateNamespace Namespace;
    TKernelHandle Mutex;
    bool FHeld = false;
    DWORD FError = 0;
};
