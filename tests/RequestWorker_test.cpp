// The requests' worker and its hand-offs on the real platform: a job runs on
// the worker's one thread while the caller's thread answers what is sent to
// it and dispatches nothing posted; the bytes of a job reach the caller's
// thread whole and in order, through the progress hand-off and through the
// ring of TBodyHandOff.

#include "installer/BodyHandOff.h"
#include "installer/ProgressHandOff.h"
#include "installer/RequestWorker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const UINT WM_PROBE = WM_APP + 7;

// A window of the test's thread that counts the probes it handles, sent and posted.
struct TProbeWindow {
    TProbeWindow()
    {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &Procedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "RequestWorkerProbe";
        RegisterClassA(&windowClass);
        Handle = CreateWindowExA(0, "RequestWorkerProbe", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        Handled = 0;
    }
    ~TProbeWindow()
    {
        DestroyWindow(Handle);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    static LRESULT CALLBACK Procedure(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) noexcept
    {
        if (Msg != WM_PROBE) return DefWindowProcA(Window, Msg, WParam, LParam);
        ++Handled;
        return 42;
    }
    HWND Handle;
    static inline int Handled = 0;
};

// A sink that keeps what it takes, on the thread that gives it.
class TKeptBytes : public TBodySink {
public:
    bool Take(const void* Data, DWORD Count) noexcept override
    {
        Bytes.append(static_cast<const char*>(Data), Count);
        return true;
    }
    void Restart() noexcept override { Bytes.clear(); }
    std::string Bytes;
};

void NoService()
{
}

TEST(RequestWorker, RunsEveryJobOnOneThreadOfItsOwn)
{
    TRequestWorker worker;
    std::vector<DWORD> threads;
    for (int i = 0; i < 3; ++i) worker.Run([&] { threads.push_back(GetCurrentThreadId()); }, nullptr, &NoService);
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_NE(threads[0], GetCurrentThreadId());
    EXPECT_EQ(threads[1], threads[0]);
    EXPECT_EQ(threads[2], threads[0]);
}

// While the job runs, a message sent to the waiting thread is answered at
// once; a posted one is not dispatched, and waits in the queue.
TEST(RequestWorker, AnswersWhatIsSentAndDispatchesNothingPosted)
{
    TProbeWindow window;
    TRequestWorker worker;
    DWORD_PTR answer = 0;
    BOOL answered = FALSE;
    int handledAfterSend = -1;
    worker.Run(
        [&] {
            PostMessageA(window.Handle, WM_PROBE, 0, 0);
            answered = SendMessageTimeoutA(window.Handle, WM_PROBE, 0, 0, SMTO_NORMAL, 1000, &answer);
            handledAfterSend = TProbeWindow::Handled;
        },
        nullptr, &NoService);
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, 42u);
    EXPECT_EQ(handledAfterSend, 1) << "the sent probe alone";
    MSG message;
    EXPECT_TRUE(PeekMessageA(&message, window.Handle, WM_PROBE, WM_PROBE, PM_NOREMOVE)) << "the posted one waits";
}

TEST(RequestWorker, RaisesWhatTheJobRaisedAndGoesOn)
{
    TRequestWorker worker;
    EXPECT_THROW(worker.Run([] { throw std::runtime_error("job failed"); }, nullptr, &NoService), std::runtime_error);
    bool ran = false;
    worker.Run([&] { ran = true; }, nullptr, &NoService);
    EXPECT_TRUE(ran);
}

// Serve runs while the job runs (the job waits for it), when Wake is
// signalled and on the interval, and once after the job: the progress the
// job handed over arrives whole, none of it after Run returned, and never as
// an empty or negative batch.
struct TProgressCase {
    const char* Name;
    bool Wake;
    DWORD PauseMs; // between the job's chunks
};

class RequestWorkerProgress : public testing::TestWithParam<TProgressCase> {};

TEST_P(RequestWorkerProgress, ArrivesWholeBeforeRunReturns)
{
    const TProgressCase& c = GetParam();
    TRequestWorker worker;
    TProgressHandOff written;
    const TKernelHandle wake(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    std::vector<std::int32_t> batches;
    std::int64_t chunks = 0;
    volatile bool served = false;
    const std::function<void()> serve = [&] {
        served = true;
        if (const std::int32_t batch = written.Take()) batches.push_back(batch);
    };
    worker.Run(
        [&] {
            for (std::int32_t chunk = 1; chunk <= 40; ++chunk) {
                written.Add(chunk * 100);
                chunks += chunk * 100;
                if (c.Wake && chunk % 10 == 0) SetEvent(wake.Get());
                if (c.PauseMs) Sleep(c.PauseMs);
            }
            // The job ends only once the waiting thread has served it once.
            for (int i = 0; i < 300 && !served; ++i) Sleep(10);
        },
        c.Wake ? wake.Get() : nullptr, serve);
    std::int64_t sum = 0;
    for (const std::int32_t batch : batches) {
        EXPECT_GT(batch, 0);
        sum += batch;
    }
    EXPECT_TRUE(served);
    EXPECT_EQ(sum, chunks);
    EXPECT_EQ(written.Take(), 0) << "nothing left behind";
    if (c.PauseMs) {
        EXPECT_GT(batches.size(), 1u) << "in batches while the job runs";
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, RequestWorkerProgress,
                         testing::Values(TProgressCase{"Fast", false, 0}, TProgressCase{"FastWoken", true, 0},
                                         TProgressCase{"Slow", false, 10}, TProgressCase{"SlowWoken", true, 10}),
                         [](const testing::TestParamInfo<TProgressCase>& Info) { return Info.param.Name; });

// A body larger than the ring, in reads of uneven sizes, reaches the sink of
// the waiting thread byte for byte, the ring's wrap-around and its full
// state included; a second body follows in the same ring.
TEST(BodyHandOff, PassesEveryByteInOrderOnTheWaitingThread)
{
    TKeptBytes kept;
    TBodyHandOff handOff(kept);
    ASSERT_NE(handOff.Ready(), nullptr);
    TRequestWorker worker;
    std::string body(3 * TBodyHandOff::RingBytes + 12345, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131 + i / 7919) & 0xFF);
    const DWORD reads[] = {4096, 1, 1024, 70000, 333, TBodyHandOff::RingBytes};
    DWORD threadOfTarget = 0;
    for (int round = 0; round < 2; ++round) {
        kept.Bytes.clear();
        worker.Run(
            [&] {
                for (std::size_t at = 0, i = 0; at < body.size(); ++i) {
                    const std::size_t count = std::min<std::size_t>(reads[i % std::size(reads)], body.size() - at);
                    handOff.Take(body.data() + at, static_cast<DWORD>(count));
                    at += count;
                }
            },
            handOff.Ready(),
            [&] {
                threadOfTarget = GetCurrentThreadId();
                handOff.Drain();
            });
        EXPECT_TRUE(kept.Bytes == body) << "round " << round << ": " << kept.Bytes.size() << " bytes of "
                                        << body.size();
    }
    EXPECT_EQ(threadOfTarget, GetCurrentThreadId());
}

TEST(WaitAnswering, WaitsItsTimeOrForTheEvent)
{
    const TKernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const HANDLE events[] = {event.Get()};
    DWORD start = GetTickCount();
    EXPECT_EQ(WaitAnswering(300, events, 1), 1u);
    const DWORD waited = GetTickCount() - start;
    EXPECT_GE(waited, 280u);
    SetEvent(event.Get());
    start = GetTickCount();
    EXPECT_EQ(WaitAnswering(60000, events, 1), 0u);
    EXPECT_LT(GetTickCount() - start, 30000u) << "at once, not after the time";
}

} // namespace
