#pragma once

#include <windows.h>

// The platform calls with which the staged files are moved (by name, or by
// handle with SetFileInformationByHandle), set aside, deleted and written
// through to the disk, that tests replace, so that a test
// can make any one of them fail or end the run at that point.
struct TStagedFileHooks {
    decltype(&::MoveFileExA) MoveFileExA = &::MoveFileExA;
    decltype(&::DeleteFileA) DeleteFileA = &::DeleteFileA;
    decltype(&::SetFileAttributesA) SetFileAttributesA = &::SetFileAttributesA;
    decltype(&::FlushFileBuffers) FlushFileBuffers = &::FlushFileBuffers;
    decltype(&::SetFileInformationByHandle) SetFileInformationByHandle = &::SetFileInformationByHandle;
};

// The hooks the staged files call; the program keeps the defaults.
extern TStagedFileHooks StagedFileHooks;
