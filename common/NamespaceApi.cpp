/*
 * Binds CreateMutexA first, then tries the six namespace functions into a scratch table that
 * replaces Api only when all of them bind. A partial bind leaves Api holding CreateMutexA alone.
 */
#include "common/NamespaceApi.h"

#include "vcl/SystemLibrary.h"

TNamespaceApi NamespaceApi;

bool BindNamespaceApi(HMODULE Kernel, TNamespaceApi& Api)
{
    TNamespaceApi bound;
    // kernel32.dll has CreateMutexA on every system; the rest came with
    // Windows Vista.
    if (Kernel == nullptr || !BindFunction(Kernel, "CreateMutexA", bound.CreateMutexA)) return false;
    // Api is cleared here, so a failed bind keeps no pointer from an earlier table next to
    // CreateMutexA.
    Api = TNamespaceApi();
    Api.CreateMutexA = bound.CreateMutexA;
    const bool complete = BindFunction(Kernel, "CreateBoundaryDescriptorW", bound.CreateBoundaryDescriptorW) &&
        BindFunction(Kernel, "AddSIDToBoundaryDescriptor", bound.AddSIDToBoundaryDescriptor) &&
        BindFunction(Kernel, "DeleteBoundaryDescriptor", bound.DeleteBoundaryDescriptor) &&
        BindFunction(Kernel, "CreatePrivateNamespaceW", bound.CreatePrivateNamespaceW) &&
        BindFunction(Kernel, "OpenPrivateNamespaceW", bound.OpenPrivateNamespaceW) &&
        BindFunction(Kernel, "ClosePrivateNamespace", bound.ClosePrivateNamespace);
    if (complete) Api = bound;
    return complete;
}
