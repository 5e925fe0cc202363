#include "installer/RequestWorker.h"

#include <utility>

DWORD WaitAnswering(DWORD Milliseconds, const HANDLE* Events, DWORD Count) noexcept
{
    const DWORD start = GetTickCount();
    for (;;) {
        // A PeekMessageA that removes nothing delivers the messages sent to
        // the thread and tells the system that the thread still takes its
        // messages; a posted one stays where it is.
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        const DWORD passed = GetTickCount() - start;
        const DWORD left = passed >= Milliseconds ? 0 : Milliseconds - passed;
        const DWORD woke = MsgWaitForMultipleObjects(Count, Events, FALSE, left, QS_SENDMESSAGE);
        if (woke - WAIT_OBJECT_0 < Count) return woke - WAIT_OBJECT_0;
        // A message sent meanwhile is answered at the top of the loop.
        if (woke != WAIT_OBJECT_0 + Count) return Count;
    }
}

TRequestWorker::~TRequestWorker()
{
    if (!FThread) return;
    FJob = nullptr;
    SetEvent(FStart.Get());
    WaitForSingleObject(FThread.Get(), INFINITE);
}

bool TRequestWorker::Start() noexcept
{
    FStart.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    FDone.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!FStart || !FDone) return false;
    FThread.Reset(CreateThread(nullptr, 0, &TRequestWorker::ThreadMain, this, 0, nullptr));
    return static_cast<bool>(FThread);
}

// The thread runs in the system's frames, which no exception may cross: what
// a job raises is kept for Run, which raises it on the caller's thread.
DWORD WINAPI TRequestWorker::ThreadMain(LPVOID Self) noexcept
{
    auto* self = static_cast<TRequestWorker*>(Self);
    for (;;) {
        WaitForSingleObject(self->FStart.Get(), INFINITE);
        if (self->FJob == nullptr) return 0;
        try {
            (*self->FJob)();
        } catch (...) {
            self->FFailure = std::current_exception();
        }
        SetEvent(self->FDone.Get());
    }
}

void TRequestWorker::Post(const TFunctionRef<void()>& Job)
{
    if (!FThread && !Start()) {
        Job();
        return;
    }
    // The events' signals order the job's memory: what the caller set before
    // is seen by the job, and what the job did is seen after its end.
    FJob = &Job;
    FFailure = nullptr;
    SetEvent(FStart.Get());
}

void TRequestWorker::Finish()
{
    if (FFailure) std::rethrow_exception(std::exchange(FFailure, nullptr));
}

void TRequestWorker::Run(TFunctionRef<void()> Job, HANDLE Wake, TFunctionRef<void()> Serve)
{
    Post(Job);
    if (const HANDLE done = Done()) {
        const HANDLE events[] = {done, Wake};
        const DWORD count = Wake != nullptr ? 2 : 1;
        while (WaitAnswering(ServeIntervalMs, events, count) != 0) Serve();
    }
    Serve();
    Finish();
}
