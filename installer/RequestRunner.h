#pragma once

#include "installer/DistributionSource.h"
#include "installer/RequestWorker.h"
#include "vcl/FunctionRef.h"
#include "web/WebAgent.h"

#include <windows.h>

#include <string>

// An agent and the thread that carries out its tries, one at a time: a GET of
// URL, or a read of that path from a folder (Source), into File (into the
// agent's Response when INVALID_HANDLE_VALUE). The
// sequence keeps each on the heap: a try that its deadline has ended while
// the thread still waits in WinInet (a call that the system does not end
// when its handle is closed) is left behind with its runner, which lives on
// until the process ends, and the next try goes to a new one.
struct TRequestRunner {
    // Fetches from Source, which outlives the runner. Never fails (raises
    // only when memory runs out).
    explicit TRequestRunner(const TDistributionSource& Source) : Source(Source) {}
    // The job of the thread: one try; never raises (what a progress hook
    // raises reaches Worker's Finish).
    void operator()() { Fetched = Source.Fetch(Agent, URL, File); }

    const TDistributionSource& Source;

    TWebAgent Agent; // declared before Worker, whose thread ends first
    TRequestWorker Worker;
    const TFunctionRef<void()> Job{*this};
    std::string URL; // what Source's Where gives for the name
    HANDLE File = INVALID_HANDLE_VALUE;
    bool Fetched = false; // what the last try gave
};
