#pragma once

#include "vcl/FunctionRef.h"
#include "vcl/SystemHandles.h"

#include <windows.h>

#include <exception>
#include <functional>

// Waits until one of the Count events at Events is signalled or Milliseconds
// have passed, answering meanwhile every message that other threads and
// processes send to the calling thread (the system's checks that a window
// still responds among them) and dispatching nothing posted: input, painting
// and a close request wait in the queue. Gives the index of the signalled
// event, or Count when the time passed; never fails (a wait that the system
// refuses counts as the time passed).
DWORD WaitAnswering(DWORD Milliseconds, const HANDLE* Events = nullptr, DWORD Count = 0) noexcept;

// One thread beside the caller's that carries out jobs one at a time (the
// blocking calls of a request), while the caller's thread waits for each in
// WaitAnswering and does what the job hands it. The thread starts with the
// first job and ends with the worker.
class TRequestWorker {
public:
    // Starts nothing; never fails.
    TRequestWorker() noexcept = default;
    // Ends the thread, which is idle between jobs, and waits for its end.
    ~TRequestWorker();
    TRequestWorker(const TRequestWorker&) = delete;
    TRequestWorker& operator=(const TRequestWorker&) = delete;

    // Runs Job on the worker's thread and waits until it has ended, in
    // WaitAnswering; meanwhile calls Serve on the calling thread whenever
    // Wake (an event; null: none) is signalled, at least every ServeIntervalMs,
    // and once more after Job has ended, so that Serve sees all that Job
    // handed over. Serve must not raise. Raises what Job raised, once it has
    // ended. When the thread cannot be started, runs Job on the calling
    // thread, which then answers nothing until it ends.
    void Run(TFunctionRef<void()> Job, HANDLE Wake, TFunctionRef<void()> Serve);
    // Starts Job on the worker's thread and returns at once; Done() is
    // signalled when it has ended, and Finish then raises what it raised. Job
    // must live until then. When the thread cannot be started, runs Job on
    // the calling thread before it returns, Done() then null and what Job
    // raised passing to the caller at once.
    void Post(const TFunctionRef<void()>& Job);
    // Signalled when the job that Post started has ended; null when it ran
    // on the calling thread. Never fails.
    HANDLE Done() const noexcept { return FThread ? FDone.Get() : nullptr; }
    // After Done() was signalled: raises what the job raised, else nothing.
    void Finish();

    // The longest time between two calls of Serve while a job runs: the bar
    // repaints about as often.
    static constexpr DWORD ServeIntervalMs = 100;

private:
    // Starts the thread and its two events; false when any cannot be had.
    bool Start() noexcept;
    static DWORD WINAPI ThreadMain(LPVOID Self) noexcept;

    TKernelHandle FStart; // signalled for each job, and for the end
    TKernelHandle FDone;  // signalled when a job has ended
    TKernelHandle FThread;
    const TFunctionRef<void()>* FJob = nullptr; // the job to run; null: the thread ends
    std::exception_ptr FFailure;                // what the last job raised
};
