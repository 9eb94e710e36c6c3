// Worker threads: start and stop rules with their codes and messages, sending and posting,
// ordering of posted events, priorities, and stopping from the worker's own handler.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/gv_thread.h"

namespace {

using namespace Galvane3;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The tests drive a real worker thread from the test thread and synchronise only through recorded
// values and gates. A test posts an event, the worker's OnEvent picks its action from arg2, and
// most actions record arg1 in a list guarded by a mutex. The test then waits for a number of
// recorded values, or for a gate, before it asserts, so no check depends on sleeping. What a
// handler learns from calls made inside itself goes into atomics, written before the value is
// recorded, so a wait on the count also covers them. The fixture stops its worker after each test;
// the ThreadLife tests manage their own.
const char kNotStarted[] = "CKavrinThread::PostEvent, thread isn't start yet!\n";

// A latch the worker's handler can wait on and the test opens.
class CGate {
public:
    // Nothing closes a gate again: once opened, all later waits pass at once, so each gate marks
    // one moment in a worker's life.
    void Open()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_open = true;
        m_cond.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers both a spurious wake-up and an Open that came before the Wait,
        // whose notification would otherwise be missed.
        m_cond.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = false;
};

// A worker that records the first argument of every work event and can be told to block in
// the handler, to send to itself, or to stop itself.
class CTestWorker : public CGVThread {
public:
    enum { EVT_RECORD = 1, EVT_BLOCK = 2, EVT_SEND_SELF = 3, EVT_STOP_SELF = 4, EVT_ECHO = 5 };

    CTestWorker()
    {
        for (UINT type : {EVT_RECORD, EVT_BLOCK, EVT_SEND_SELF, EVT_STOP_SELF, EVT_ECHO}) {
            // One handler object serves one event type, so the same method is registered five
            // times. The reference taken here covers the registration call; after Release the
            // handler lives on what the registration holds.
            IGVEventHandler* h = new CGVEvetnHandler(this, &CTestWorker::OnEvent, type);
            h->AddRef();
            RegisterObserver(h);
            h->Release();
        }
    }

    // Runs on the worker thread. Its return value becomes the answer of a SendEvent made from that
    // thread, as EVT_ECHO shows.
    LONG OnEvent(UINT arg1, LONG arg2, IGVEventParam*)
    {
        // The handler learns its type from arg2 in these tests.
        switch (arg2) {
        case EVT_BLOCK:
            // Recorded before the gate opens, so a test that has passed m_entered finds this value
            // already first in the list, ahead of anything it posts afterwards.
            Record(arg1);
            m_entered.Open();
            m_release.Wait();
            return S_OK;
        case EVT_SEND_SELF:
            // A nested dispatch: OnEvent is entered again for EVT_ECHO while this call is still on
            // the stack. Both results are stored before Record, because Record wakes the test that
            // reads them.
            m_sendResult = SendEvent(EVT_ECHO, arg1, EVT_ECHO, nullptr);
            m_busySeen = IsBusy();
            Record(arg1);
            return S_OK;
        case EVT_STOP_SELF:
            // The worker cannot wait for its own end, so this Stop has to return while the handler
            // is still running. The post after it checks that the worker already refuses events at
            // that point; 999 must never appear in the list.
            m_stopResult = Stop();
            m_postAfterSelfStop = PostEvent(EVT_RECORD, 999, EVT_RECORD, nullptr);
            Record(arg1);
            return S_OK;
        case EVT_ECHO:
            // Echo records nothing, so an EVT_SEND_SELF event adds one value to the list, not two.
            return 0x1234;
        default:
            Record(arg1);
            return S_OK;
        }
    }

    void OnThreadStart() override { ++m_starts; }
    void OnThreadEnd() override
    {
        // Counted before the gate opens, so a test released by m_ended reads the new count. The
        // gate stays open after the first run, so a second end has to be awaited through Stop.
        ++m_ends;
        m_ended.Open();
    }

    // Passes the type a second time as arg2, since the handler is not told which registration it
    // was called for.
    HRESULT Post(UINT type, UINT arg1) { return PostEvent(type, arg1, static_cast<LONG>(type), nullptr); }

    void Record(UINT value)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_seen.push_back(value);
        m_cond.notify_all();
    }
    // Waits for at least this many values since the worker object was made, as the list is not
    // cleared by a restart. There is no timeout: a value that never arrives leaves the test
    // waiting.
    void WaitForCount(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [&] { return m_seen.size() >= count; });
    }
    // Returns a copy made under the lock, so a test can examine it while the worker goes on
    // recording.
    std::vector<UINT> Seen()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_seen;
    }
    int Priority() { return ZelGetThreadPriority(GetThreadHandle()); }

    // The handler opens m_entered, the test opens m_release, and OnThreadEnd opens m_ended.
    CGate m_entered, m_release, m_ended;
    std::atomic<int> m_starts{0}, m_ends{0};
    // The starting values differ from what the tests expect, so a handler that never ran cannot
    // pass: m_stopResult begins at 1 where S_OK is wanted, and m_sendResult at 0 where 0x1234 is.
    std::atomic<HRESULT> m_sendResult{0}, m_stopResult{1}, m_postAfterSelfStop{0};
    std::atomic<bool> m_busySeen{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<UINT> m_seen;
};

class ThreadTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Also runs after a failed ASSERT. Stopping here, while the CTestWorker part still exists,
        // keeps the handlers and OnThreadEnd from running on members already destroyed, which a
        // stop left to the base destructor would allow.
        m_worker->Stop();
    }
    CGVAutoPtr<CTestWorker> m_worker{new CTestWorker};
};

TEST_F(ThreadTest, StartRunsTheWorkerAtTheLowestPriority)
{
    int started = 0;
    // The out parameter is required: without it the call fails and no thread is started.
    EXPECT_EQ(m_worker->Start(nullptr), E_FAIL);
    EXPECT_TRUE(m_worker->IsStopped());
    ASSERT_EQ(m_worker->Start(&started), S_OK);
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(m_worker->IsStopped());
    EXPECT_NE(m_worker->GetThreadID(), 0u);
    EXPECT_EQ(m_worker->Priority(), ZEL_THREAD_PRIORITY_LOWEST);
    EXPECT_EQ(m_worker->Post(CTestWorker::EVT_RECORD, 5), S_OK);
    m_worker->WaitForCount(1);
    EXPECT_THAT(m_worker->Seen(), ElementsAre(5u));
}

TEST_F(ThreadTest, SecondStartAnswersAlreadyStartedAndLeavesTheWorkerRunning)
{
    int started = 0;
    ASSERT_EQ(m_worker->Start(&started), S_OK);
    DWORD id = m_worker->GetThreadID();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(m_worker->Start(&started), GV_E_ALREADY_STARTED);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), " CKavrinThread::Start, duplicate start the thread!\n");
    // started still held 1 from the first call, so the 0 shows that the refused call wrote to it.
    EXPECT_EQ(started, 0);
    EXPECT_EQ(m_worker->GetThreadID(), id);
    EXPECT_EQ(m_worker->Post(CTestWorker::EVT_RECORD, 1), S_OK);
    m_worker->WaitForCount(1);
    // Read only after an event was handled, so the worker has had its chance to run OnThreadStart.
    EXPECT_EQ(m_worker->m_starts.load(), 1);
}

TEST_F(ThreadTest, PostAndSendToAStoppedWorkerAnswerNotStarted)
{
    for (int round = 0; round < 2; ++round) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(m_worker->Post(CTestWorker::EVT_RECORD, 1), GV_E_THREAD_NOT_STARTED);
        EXPECT_EQ(m_worker->SendEvent(CTestWorker::EVT_RECORD, 1, 1, nullptr), GV_E_THREAD_NOT_STARTED);
        // Post and SendEvent each print the line once, and both use the PostEvent wording.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kNotStarted) + kNotStarted);
        // Round two: after a start and a stop.
        int started = 0;
        ASSERT_EQ(m_worker->Start(&started), S_OK);
        ASSERT_EQ(m_worker->Stop(), S_OK);
    }
    EXPECT_TRUE(m_worker->Seen().empty());
}

TEST_F(ThreadTest, RefusedPostFreesAPayloadNobodyKept)
{
    int deaths = 0;
    // Copies share the pointer, so the destruction of any copy adds to the same counter.
    struct CTracked {
        int* d;
        ~CTracked() { ++*d; }
    };
    ::testing::internal::CaptureStdout();
    // The temporary dies at the end of this statement and gives one death; the second has to come
    // from the refused post freeing the payload. A leaked payload would leave the count at 1.
    EXPECT_EQ(m_worker->PostEvent(1, 0, 1, new CGVEventParam(CTracked{&deaths})), GV_E_THREAD_NOT_STARTED);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(deaths, 2) << "the temporary and the payload's own copy";
}

TEST_F(ThreadTest, SendEventDispatchesOnlyOnTheWorker)
{
    int started = 0;
    ASSERT_EQ(m_worker->Start(&started), S_OK);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(m_worker->SendEvent(CTestWorker::EVT_ECHO, 1, CTestWorker::EVT_ECHO, nullptr), E_FAIL);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "no message for a send from another thread";

    // The send has to come from the worker itself, so the test posts an event whose handler makes
    // it.
    EXPECT_EQ(m_worker->Post(CTestWorker::EVT_SEND_SELF, 7), S_OK);
    m_worker->WaitForCount(1);
    EXPECT_EQ(m_worker->m_sendResult.load(), 0x1234) << "the handler's answer, dispatched at once";
    EXPECT_TRUE(m_worker->m_busySeen.load());
}

TEST_F(ThreadTest, EventsPostedWhileBusyAreHandledInOrderAfterTheCurrentOne)
{
    int started = 0;
    ASSERT_EQ(m_worker->Start(&started), S_OK);
    m_worker->Post(CTestWorker::EVT_BLOCK, 1);
    // Without this wait IsBusy could be asked before the worker had taken the event, and the posts
    // below might not meet a busy worker.
    m_worker->m_entered.Wait();
    EXPECT_TRUE(m_worker->IsBusy());
    for (UINT i = 2; i <= 4; ++i)
        EXPECT_EQ(m_worker->Post(CTestWorker::EVT_RECORD, i), S_OK);
    m_worker->m_release.Open();
    m_worker->WaitForCount(4);
    EXPECT_THAT(m_worker->Seen(), ElementsAre(1u, 2u, 3u, 4u));
}

TEST_F(ThreadTest, StopWaitsForTheEndAndDropsPendingEvents)
{
    int started = 0;
    ASSERT_EQ(m_worker->Start(&started), S_OK);
    m_worker->Post(CTestWorker::EVT_BLOCK, 1);
    m_worker->m_entered.Wait();
    for (UINT i = 2; i <= 4; ++i)
        m_worker->Post(CTestWorker::EVT_RECORD, i);

    HRESULT stopResult = E_FAIL;
    // A count is never negative, so -1 stays recognisable if the stopper thread never stored its
    // result.
    int endsWhenStopReturned = -1;
    // Stop waits for the handler, and the handler waits for m_release, which this thread opens.
    // Calling Stop here directly would deadlock.
    std::thread stopper([&] {
        stopResult = m_worker->Stop();
        endsWhenStopReturned = m_worker->m_ends.load();
    });
    // Stop sets the flag before it waits; the handler is still blocked meanwhile.
    while (!m_worker->IsStopped())
        std::this_thread::yield();
    // Opened only after the stop flag is visible. Opened earlier, the worker could handle 2, 3 and
    // 4 before the stop reached it.
    m_worker->m_release.Open();
    // The join also orders the stopper's writes to the two plain locals before the reads below.
    stopper.join();

    EXPECT_EQ(stopResult, S_OK);
    EXPECT_EQ(endsWhenStopReturned, 1) << "OnThreadEnd ran before Stop returned";
    EXPECT_EQ(m_worker->GetThreadID(), 0u);
    EXPECT_THAT(m_worker->Seen(), ElementsAre(1u)) << "pending events are dropped, not handled";
    EXPECT_EQ(m_worker->Stop(), S_OK) << "stopping a stopped worker changes nothing";
}

TEST_F(ThreadTest, StopFromTheWorkersOwnHandlerDoesNotDeadlockAndTheWorkerCanStartAgain)
{
    int started = 0;
    ASSERT_EQ(m_worker->Start(&started), S_OK);
    m_worker->Post(CTestWorker::EVT_STOP_SELF, 1);
    // Waiting for one recorded value would be too early, as the handler records before it returns
    // and the thread is still winding down.
    m_worker->m_ended.Wait();
    EXPECT_EQ(m_worker->m_stopResult.load(), S_OK);
    EXPECT_EQ(m_worker->m_postAfterSelfStop.load(), GV_E_THREAD_NOT_STARTED);
    EXPECT_TRUE(m_worker->IsStopped());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(m_worker->Post(CTestWorker::EVT_RECORD, 2), GV_E_THREAD_NOT_STARTED);
    ::testing::internal::GetCapturedStdout();

    // Handlers stay registered across stop and start; the ended thread is collected first.
    ASSERT_EQ(m_worker->Start(&started), S_OK);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(m_worker->Post(CTestWorker::EVT_RECORD, 3), S_OK);
    // The list still holds the 1 from the first run, so the new event makes the count 2.
    m_worker->WaitForCount(2);
    // Neither 999, posted by the handler after its own Stop, nor 2, posted after the end, was kept
    // for the second run.
    EXPECT_THAT(m_worker->Seen(), ElementsAre(1u, 3u));
    EXPECT_EQ(m_worker->m_starts.load(), 2);
    EXPECT_EQ(m_worker->Stop(), S_OK);
    EXPECT_EQ(m_worker->m_ends.load(), 2);
    EXPECT_EQ(m_worker->GetThreadID(), 0u);
}

TEST_F(ThreadTest, SetPriorityLevels)
{
    EXPECT_EQ(m_worker->SetPriority(250), E_FAIL) << "no worker runs";
    int started = 0;
    ASSERT_EQ(m_worker->Start(&started), S_OK);
    struct Case {
        LONG level;
        // The thread priority after the call, which for an unchanged level is the one from the row
        // before.
        int expected;
    };
    // Each case starts from the level the previous one left; 50 and 100 leave it unchanged.
    const Case cases[] = {{250, 2}, {50, 2}, {150, 0}, {5, -2}, {100, -2}, {201, 2}, {200, 0}, {9, -2}, {10, -2}};
    // The rows probe the edges between levels: 5, 9 and 10 give -2, 50 and 100 change nothing, 150
    // and 200 give 0, and 201 and 250 give 2. The two unchanged levels are tried from different
    // priorities, 50 from 2 and 100 from -2, so a fixed result would show.
    for (const Case& c : cases) {
        EXPECT_EQ(m_worker->SetPriority(c.level), S_OK) << c.level;
        EXPECT_EQ(m_worker->Priority(), c.expected) << c.level;
    }
}

TEST_F(ThreadTest, QueryInterfaceHandsOutTheThreadAndServiceParts)
{
    CTestWorker* w = m_worker.Get();
    IGVThread* thread = static_cast<IGVThread*>(w);
    LONG before = w->RefCount();
    void* viaUnknown = nullptr;
    void* viaThread = nullptr;
    void* viaServ = nullptr;
    ASSERT_EQ(thread->QueryInterface(IID_IUnknown, &viaUnknown), S_OK);
    ASSERT_EQ(thread->QueryInterface(IID_IGVThread, &viaThread), S_OK);
    ASSERT_EQ(thread->QueryInterface(IID_IGVEventServ, &viaServ), S_OK);
    EXPECT_EQ(viaUnknown, viaThread);
    EXPECT_EQ(viaThread, static_cast<void*>(thread));
    // The service part is a different base of the same object, so the expected address comes from
    // the cast and not from comparing with the thread pointer.
    EXPECT_EQ(viaServ, static_cast<void*>(static_cast<IGVEventServ*>(w)));
    // Each successful query adds one reference. The three releases through the thread pointer give
    // them all back, since the parts share one count.
    EXPECT_EQ(w->RefCount(), before + 3);
    for (int i = 0; i < 3; ++i)
        thread->Release();
    const IID other = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    void* out = nullptr;
    EXPECT_EQ(thread->QueryInterface(other, &out), E_FAIL);
}

TEST_F(ThreadTest, FullQueueRefusesThePostWithE_FAIL)
{
    int started = 0;
    ASSERT_EQ(m_worker->Start(&started), S_OK);
    m_worker->Post(CTestWorker::EVT_BLOCK, 0);
    m_worker->m_entered.Wait();
    // The blocked event has already left the queue, so exactly GV_MAX_PENDING_EVENTS posts fit
    // behind it, and the next one is the first refused.
    for (UINT i = 1; i <= GV_MAX_PENDING_EVENTS; ++i)
        ASSERT_EQ(m_worker->Post(CTestWorker::EVT_RECORD, i), S_OK) << i;
    ::testing::internal::CaptureStdout();
    // 70000 marks the refused event, so the search at the end can tell whether it was handled
    // after all.
    EXPECT_EQ(m_worker->Post(CTestWorker::EVT_RECORD, 70000), E_FAIL);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Event queue overflow, please check your logic!\n");
    m_worker->m_release.Open();
    // The blocked event plus all the queued ones.
    m_worker->WaitForCount(1 + GV_MAX_PENDING_EVENTS);
    std::vector<UINT> seen = m_worker->Seen();
    EXPECT_EQ(seen.back(), GV_MAX_PENDING_EVENTS);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 70000u), 0);
}

TEST_F(ThreadTest, PostsFromEightThreadsArriveInPostingOrderPerThread)
{
    int started = 0;
    ASSERT_EQ(m_worker->Start(&started), S_OK);
    const UINT kThreads = 8, kPerThread = 2000;
    std::vector<std::thread> posters;
    for (UINT t = 0; t < kThreads; ++t) {
        posters.emplace_back([this, t] {
            // The value carries both poster and position: event 1999 of thread 3 is 301999, which
            // divides back into 3 and 1999. With 2000 events per thread the ranges cannot overlap.
            for (UINT i = 0; i < kPerThread; ++i)
                m_worker->Post(CTestWorker::EVT_RECORD, t * 100000 + i);
        });
    }
    for (std::thread& p : posters)
        p.join();
    m_worker->WaitForCount(kThreads * kPerThread);
    std::vector<UINT> seen = m_worker->Seen();
    ASSERT_EQ(seen.size(), kThreads * kPerThread);
    // Starting at -1 makes 0 the first position expected from each thread.
    std::vector<int64_t> last(kThreads, -1);
    for (UINT value : seen) {
        UINT t = value / 100000, i = value % 100000;
        ASSERT_LT(t, kThreads);
        // Requires each thread's positions to follow without gap or repeat, while the threads may
        // interleave freely.
        EXPECT_EQ(static_cast<int64_t>(i), last[t] + 1) << "thread " << t;
        last[t] = i;
    }
}

// A handler target that is not itself a worker. Its counter is atomic because the worker thread
// increments it and the test thread reads it.
class CCounter {
public:
    LONG OnEvent(UINT, LONG, IGVEventParam*)
    {
        ++m_calls;
        return S_OK;
    }
    std::atomic<int> m_calls{0};
};

TEST_F(ThreadTest, HandlersComeAndGoFromAnotherThreadWhileTheWorkerDispatches)
{
    int started = 0;
    ASSERT_EQ(m_worker->Start(&started), S_OK);
    CCounter counter;
    const UINT kEvents = 5000;
    std::thread toggler([&] {
        for (int i = 0; i < 2000; ++i) {
            // Same event type as the worker's own handler, so one event can reach both while the
            // list of observers changes under the dispatch.
            IGVEventHandler* h = new CGVEvetnHandler(&counter, &CCounter::OnEvent, CTestWorker::EVT_RECORD);
            h->AddRef();
            m_worker->RegisterObserver(h);
            m_worker->UnregisterObserver(h);
            h->Release();
        }
    });
    for (UINT i = 0; i < kEvents; ++i)
        ASSERT_EQ(m_worker->Post(CTestWorker::EVT_RECORD, i), S_OK);
    toggler.join();
    m_worker->WaitForCount(kEvents);
    std::vector<UINT> seen = m_worker->Seen();
    ASSERT_EQ(seen.size(), kEvents) << "the worker's own handler saw every event";
    for (UINT i = 0; i < kEvents; ++i)
        ASSERT_EQ(seen[i], i);
    // Only an upper bound holds, since how many events meet a registered counter depends on
    // timing. One counter handler is registered at a time, so no event should count twice.
    EXPECT_LE(counter.m_calls.load(), static_cast<int>(kEvents));
    // Stopped here and not left to TearDown, because counter is a local: a dispatch still under
    // way could call into it after this function returned.
    m_worker->Stop();
}

// Derived workers stop in their own destructor, while their part still exists.
class CSelfStoppingWorker : public CGVThread {
public:
    explicit CSelfStoppingWorker(std::atomic<int>* ends) : m_ends(ends) {}
    // From the base destructor a virtual call would reach CGVThread's OnThreadEnd, not the
    // override here, and the end would go uncounted.
    ~CSelfStoppingWorker() override { Stop(); }
    void OnThreadEnd() override { ++*m_ends; }
    // Points outside the object, so the count can be read after the worker is deleted.
    std::atomic<int>* m_ends;
};

TEST(ThreadLife, ReleasingARunningWorkerStopsIt)
{
    std::atomic<int> ends{0};
    auto* derived = new CSelfStoppingWorker(&ends);
    static_cast<IGVThread*>(derived)->AddRef();
    int started = 0;
    ASSERT_EQ(derived->Start(&started), S_OK);
    // The answer 0 after a single AddRef shows that the running thread holds no counted reference;
    // one would keep the object alive here.
    EXPECT_EQ(static_cast<IGVThread*>(derived)->Release(), 0u);
    EXPECT_EQ(ends.load(), 1) << "the worker ended before the object went";

    // The base's own destructor stops a worker nobody stopped.
    auto* plain = new CGVThread;
    static_cast<IGVThread*>(plain)->AddRef();
    ASSERT_EQ(plain->Start(&started), S_OK);
    EXPECT_EQ(static_cast<IGVThread*>(plain)->Release(), 0u);
}

TEST(ThreadLife, ConcurrentStartsAndStopsKeepOneWorkerAtATime)
{
    CGVAutoPtr<CTestWorker> worker(new CTestWorker);
    // Duplicate starts print their message; keep it out of the test log.
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&worker, t] {
            for (int i = 0; i < 50; ++i) {
                int started = 0;
                // Neighbouring threads do opposite things in the same round: at i = 0, threads 0
                // and 2 start while 1 and 3 stop, and at i = 1 they swap.
                if ((i + t) % 2 == 0) {
                    HRESULT hr = worker->Start(&started);
                    EXPECT_TRUE(hr == S_OK || hr == GV_E_ALREADY_STARTED) << hr;
                } else {
                    EXPECT_EQ(worker->Stop(), S_OK);
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    testing::internal::GetCapturedStdout();
    // In the last round, i = 49, threads 1 and 3 call Start, so a worker may still be running. It
    // has to end before the two counts can be compared.
    worker->Stop();
    EXPECT_EQ(worker->m_starts.load(), worker->m_ends.load()) << "every started worker ended";
}

} // namespace
