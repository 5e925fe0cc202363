#pragma once

#include <windows.h>

// The platform calls of the installation sequence that tests replace, so that
// a test run neither sleeps through the pauses nor blocks on the error box.
struct TSetupHooks {
    decltype(&::Sleep) Sleep = &::Sleep;
    decltype(&::MessageBoxA) MessageBoxA = &::MessageBoxA;
};

// The hooks the sequence calls; the program keeps the defaults.
extern TSetupHooks SetupHooks;
