#include "common/OneCopyGuard.h"

namespace {

// The boundary's and the namespace's names, and the mutex's name in it.
const wchar_t NamespaceName[] = L"VeltoSetup";
const char PrivateMutexName[] = "VeltoSetup\\Running";
// The name in every session where the system has no private namespaces.
const char GlobalMutexName[] = "Global\\VeltoSetupRunning";

} // namespace

TOneCopyGuard::TOneCopyGuard()
{
    // Only a system without private namespaces (a table that BindNamespaceApi
    // could not fill: Wine) takes the global name. Any failure on the way to
    // the namespace leaves the guard unheld instead, so that nobody can push
    // a run onto the name that any user may take.
    if (NamespaceApi.CreateMutexA == nullptr) {
        FError = ERROR_PROC_NOT_FOUND;
        return;
    }
    const char* name = GlobalMutexName;
    if (NamespaceApi.CreateBoundaryDescriptorW != nullptr) {
        if (!OpenNamespace()) return;
        name = PrivateMutexName;
    }
    Mutex.Reset(NamespaceApi.CreateMutexA(nullptr, FALSE, name));
    FError = GetLastError();
    FHeld = Mutex && FError != ERROR_ALREADY_EXISTS;
    if (FHeld) FError = 0;
}

// The boundary holds the Administrators group's SID: the system lets only a
// token in which that group is enabled (an elevated administrator, the system
// account) create or open the namespace. Another copy may have created it, or
// closed it between this copy's two calls, so both are tried twice.
bool TOneCopyGuard::OpenNamespace()
{
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    Boundary.Reset(NamespaceApi.CreateBoundaryDescriptorW(NamespaceName, 0));
    if (!Boundary || !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) {
        FError = GetLastError();
        return false;
    }
    // The call may move the descriptor to make room for the SID.
    HANDLE boundary = Boundary.Release();
    const bool added = NamespaceApi.AddSIDToBoundaryDescriptor(&boundary, administrators);
    FError = GetLastError();
    Boundary.Reset(boundary);
    if (!added) return false;
    for (int attempt = 0; attempt < 2 && !Namespace; ++attempt) {
        Namespace.Reset(NamespaceApi.CreatePrivateNamespaceW(nullptr, Boundary.Get(), NamespaceName));
        if (!Namespace && GetLastError() == ERROR_ALREADY_EXISTS) {
            Namespace.Reset(NamespaceApi.OpenPrivateNamespaceW(Boundary.Get(), NamespaceName));
        }
        FError = Namespace ? 0 : GetLastError();
    }
    return static_cast<bool>(Namespace);
}
