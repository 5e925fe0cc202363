#pragma once

#include "vcl/UniqueHandle.h"

#include <windows.h>

// The kernel's functions of private object namespaces, with their Win32
// types, and the mutex creation that is used inside one. The program binds
// the table from kernel32.dll at start; tests put a scripted fake in its
// place.
struct TNamespaceApi {
    decltype(&::CreateBoundaryDescriptorW) CreateBoundaryDescriptorW = nullptr;
    decltype(&::AddSIDToBoundaryDescriptor) AddSIDToBoundaryDescriptor = nullptr;
    decltype(&::DeleteBoundaryDescriptor) DeleteBoundaryDescriptor = nullptr;
    decltype(&::CreatePrivateNamespaceW) CreatePrivateNamespaceW = nullptr;
    decltype(&::OpenPrivateNamespaceW) OpenPrivateNamespaceW = nullptr;
    decltype(&::ClosePrivateNamespace) ClosePrivateNamespace = nullptr;
    decltype(&::CreateMutexA) CreateMutexA = nullptr;
};

// The table that TOneCopyGuard calls through; empty until it is bound.
extern TNamespaceApi NamespaceApi;

// Fills Api from Kernel (kernel32.dll). Gives false when a function of
// private namespaces is missing (as under Wine, which has none of them but
// CreateBoundaryDescriptorW): Api then holds CreateMutexA alone, or, when
// Kernel is null, stays as it was.
bool BindNamespaceApi(HMODULE Kernel, TNamespaceApi& Api);

// Deletes Handle through the table; never fails.
inline void DeleteBoundary(HANDLE Handle) noexcept
{
    NamespaceApi.DeleteBoundaryDescriptor(Handle);
}

// Closes Handle through the table, leaving the namespace to those that hold
// it still; never fails.
inline void ClosePrivateNamespaceHandle(HANDLE Handle) noexcept
{
    NamespaceApi.ClosePrivateNamespace(Handle, 0);
}

// A boundary descriptor made through the table; null when none is held.
using TBoundaryDescriptor = TUniqueHandle<HANDLE, &DeleteBoundary>;
// A private namespace created or opened through the table; null when none is
// held.
using TPrivateNamespace = TUniqueHandle<HANDLE, &ClosePrivateNamespaceHandle>;
