// Locks, threads and events of the imaging platform library, under many threads at once.
// Runs under ThreadSanitizer too.
#include <atomic>
#include <chrono>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "zel/zel_sync.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- critical sections ----

struct LockStress {
    // Has to be initialised before the first worker starts and deleted only after the last one has
    // been waited for.
    ZEL_CRITICAL_SECTION cs;
    long counter = 0; // guarded by cs only
    int rounds = 0;
};

// Reads the counter under two levels of the lock and writes it back under one. If the inner leave
// released the mutex altogether, another worker could add its count between the read and the
// write, and that count would be lost.
DWORD LockWorker(void* arg)
{
    auto* s = static_cast<LockStress*>(arg);
    for (int i = 0; i < s->rounds; ++i) {
        ZelEnterCriticalSection(&s->cs);
        ZelEnterCriticalSection(&s->cs); // recursive entry by the owner
        long v = s->counter;
        ZelLeaveCriticalSection(&s->cs);
        s->counter = v + 1;
        ZelLeaveCriticalSection(&s->cs);
    }
    return 0;
}

TEST(ZelCriticalSection, RecursiveLockKeepsCountsExactUnderContention)
{
    LockStress s;
    s.rounds = 20000;
    ZelInitCriticalSection(&s.cs);
    // With a null `impl` the section would fall back on the mutex shared by all such records, and
    // the test would not be exercising a lock of its own.
    ASSERT_NE(s.cs.impl, nullptr);
    const int kThreads = 8;
    std::vector<ZELTHREAD> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.push_back(ZelCreateThread(LockWorker, &s, 0, 0));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (ZELTHREAD t : threads) {
        EXPECT_EQ(ZelWaitThread(t, ZEL_INFINITE), ZEL_WAIT_OBJECT_0);
        ZelCloseThreadRef(t);
    }
    // 8 threads of 20000 rounds each must give exactly 160000; a single lost update shows up here.
    EXPECT_EQ(s.counter, static_cast<long>(kThreads) * s.rounds);
    ZelDeleteCriticalSection(&s.cs);
    EXPECT_EQ(s.cs.impl, nullptr);
}

struct TryArgs {
    ZEL_CRITICAL_SECTION* cs;
    BOOL result;
};

// Runs on a thread of its own because the mutex is recursive: a try from the thread that holds it
// would succeed. A successful try is undone here as well, since only the owning thread may unlock.
DWORD TryEnterOnce(void* arg)
{
    auto* a = static_cast<TryArgs*>(arg);
    a->result = ZelTryEnterCriticalSection(a->cs);
    if (a->result)
        ZelLeaveCriticalSection(a->cs);
    return 0;
}

TEST(ZelCriticalSection, HeldLockExcludesOtherThreadsUntilFullyLeft)
{
    ZEL_CRITICAL_SECTION cs;
    ZelInitCriticalSection(&cs);
    ZelEnterCriticalSection(&cs);
    ZelEnterCriticalSection(&cs);
    // The result starts as TRUE, so the first FALSE can only come from the other thread's attempt.
    TryArgs args{&cs, TRUE};

    // Waiting for the thread before reading `args.result` makes sure the attempt is over and its
    // answer is visible here.
    auto tryFromOtherThread = [&] {
        ZELTHREAD t = ZelCreateThread(TryEnterOnce, &args, 0, 0);
        ZelWaitThread(t, ZEL_INFINITE);
        ZelCloseThreadRef(t);
        return args.result;
    };
    EXPECT_FALSE(tryFromOtherThread());
    ZelLeaveCriticalSection(&cs);
    EXPECT_FALSE(tryFromOtherThread()) << "one level of a recursive entry is still held";
    ZelLeaveCriticalSection(&cs);
    EXPECT_TRUE(tryFromOtherThread());
    ZelDeleteCriticalSection(&cs);
}

// ---- events ----

TEST(ZelEvent, AutoResetIsResetByTheWaitItReleases)
{
    ZELEVENT ev = ZelCreateEvent(0, 0);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ZelWaitEvent(ev, 0), ZEL_WAIT_TIMEOUT) << "a new event is not signalled";
    ZelSetEvent(ev);
    ZelSetEvent(ev); // signals do not pile up
    // The event holds a flag and not a count, so the two signals above release one wait, and the
    // next one times out.
    EXPECT_EQ(ZelWaitEvent(ev, 0), ZEL_WAIT_OBJECT_0);
    EXPECT_EQ(ZelWaitEvent(ev, 0), ZEL_WAIT_TIMEOUT);
    ZelSetEvent(ev);
    ZelResetEvent(ev);
    EXPECT_EQ(ZelWaitEvent(ev, 0), ZEL_WAIT_TIMEOUT);
    ZelCloseEvent(ev);
}

TEST(ZelEvent, ManualResetStaysSignalledAndInitialStateIsKept)
{
    ZELEVENT ev = ZelCreateEvent(1, 1);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ZelWaitEvent(ev, 0), ZEL_WAIT_OBJECT_0);
    // A wait does not clear a manual-reset event, so the second one succeeds as well; only the
    // explicit reset below ends that.
    EXPECT_EQ(ZelWaitEvent(ev, 0), ZEL_WAIT_OBJECT_0);
    ZelResetEvent(ev);
    EXPECT_EQ(ZelWaitEvent(ev, 0), ZEL_WAIT_TIMEOUT);
    ZelCloseEvent(ev);
}

TEST(ZelEvent, TimedWaitWaitsAtLeastItsTime)
{
    ZELEVENT ev = ZelCreateEvent(0, 0);
    auto start = Clock::now();
    EXPECT_EQ(ZelWaitEvent(ev, 30), ZEL_WAIT_TIMEOUT);
    // Only the lower bound is tested: a busy machine may wake the thread late, but never before
    // its time is up.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    ZelCloseEvent(ev);
}

TEST(ZelEvent, NullHandlesFail)
{
    EXPECT_EQ(ZelWaitEvent(nullptr, 0), ZEL_WAIT_FAILED);
    EXPECT_FALSE(ZelSetEvent(nullptr));
    EXPECT_FALSE(ZelResetEvent(nullptr));
    ZelCloseEvent(nullptr);
}

// `work` releases one consumer at a time and `ack` reports back to the test. The counters are
// atomic because any of the consumers may update them.
struct EventStress {
    ZELEVENT work = nullptr;
    ZELEVENT ack = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<int> consumed{0};
    std::atomic<int> exited{0};
};

DWORD EventConsumer(void* arg)
{
    auto* s = static_cast<EventStress*>(arg);
    for (;;) {
        if (ZelWaitEvent(s->work, ZEL_INFINITE) != ZEL_WAIT_OBJECT_0)
            return 1;
        // Read after the wait, so the signal just taken is counted either as work or as an exit.
        // The count is raised before `ack` is set, which means the test finds it up to date once
        // its own wait returns.
        bool stopping = s->stop.load();
        if (!stopping)
            s->consumed.fetch_add(1);
        else
            s->exited.fetch_add(1);
        ZelSetEvent(s->ack);
        if (stopping)
            return 0;
    }
}

TEST(ZelEvent, EachSignalOfAnAutoResetEventReleasesExactlyOneOfManyWaiters)
{
    EventStress s;
    s.work = ZelCreateEvent(0, 0);
    s.ack = ZelCreateEvent(0, 0);
    const int kConsumers = 6;
    const int kRounds = 3000;
    std::vector<ZELTHREAD> threads;
    for (int i = 0; i < kConsumers; ++i)
        threads.push_back(ZelCreateThread(EventConsumer, &s, 0, 0));

    // Each round waits for the answer before signalling again. Two signals in a row with no wait
    // between them would merge into one, and fewer than 3000 would be consumed. The 10-second
    // limit turns a lost signal into a failure instead of a hang.
    for (int i = 0; i < kRounds; ++i) {
        ZelSetEvent(s.work);
        ASSERT_EQ(ZelWaitEvent(s.ack, 10000), ZEL_WAIT_OBJECT_0) << "round " << i;
    }
    // Set only after the last work round has been answered, so no work signal can be taken for a
    // stop.
    s.stop.store(true);
    // One signal for each consumer: whoever takes it leaves its loop, so the next signal has to
    // reach one of those still waiting.
    for (int i = 0; i < kConsumers; ++i) {
        ZelSetEvent(s.work);
        ASSERT_EQ(ZelWaitEvent(s.ack, 10000), ZEL_WAIT_OBJECT_0) << "stop " << i;
    }
    for (ZELTHREAD t : threads) {
        EXPECT_EQ(ZelWaitThread(t, ZEL_INFINITE), ZEL_WAIT_OBJECT_0);
        ZelCloseThreadRef(t);
    }
    EXPECT_EQ(s.consumed.load(), kRounds);
    EXPECT_EQ(s.exited.load(), kConsumers);
    ZelCloseEvent(s.work);
    ZelCloseEvent(s.ack);
}

struct PingPong {
    ZELEVENT ping = nullptr;
    ZELEVENT pong = nullptr;
    int shared = 0; // handed back and forth; the events order every access
    int rounds = 0;
};

// Touches `shared` only between taking `ping` and setting `pong`, while the other side is waiting.
DWORD PongSide(void* arg)
{
    auto* p = static_cast<PingPong*>(arg);
    for (int i = 0; i < p->rounds; ++i) {
        ZelWaitEvent(p->ping, ZEL_INFINITE);
        p->shared += 1;
        ZelSetEvent(p->pong);
    }
    return 0;
}

TEST(ZelEvent, PingPongOrdersAccessToPlainData)
{
    PingPong p;
    p.ping = ZelCreateEvent(0, 0);
    p.pong = ZelCreateEvent(0, 0);
    p.rounds = 5000;
    ZELTHREAD t = ZelCreateThread(PongSide, &p, 0, 0);
    // Setting and waiting lock the same event mutex, so what one side wrote before its signal is
    // visible to the other after its wait. Each round adds one on both sides, which makes 10000
    // after 5000 rounds.
    for (int i = 0; i < p.rounds; ++i) {
        p.shared += 1;
        ZelSetEvent(p.ping);
        ZelWaitEvent(p.pong, ZEL_INFINITE);
    }
    ZelWaitThread(t, ZEL_INFINITE);
    ZelCloseThreadRef(t);
    EXPECT_EQ(p.shared, 2 * p.rounds);
    ZelCloseEvent(p.ping);
    ZelCloseEvent(p.pong);
}

// ---- threads ----

struct ThreadProbe {
    std::atomic<DWORD> seenId{0};
    // Holds the thread inside its entry until it is set; when null, the entry runs straight
    // through.
    ZELEVENT release = nullptr;
    std::atomic<bool> ended{false};
};

// Stores its id before blocking and sets `ended` only after the release, so a test can tell a
// thread still held from one that has gone on. The 42 is the exit code looked for later.
DWORD ProbeEntry(void* arg)
{
    auto* p = static_cast<ThreadProbe*>(arg);
    p->seenId.store(GetCurrentZelThreadID());
    if (p->release)
        ZelWaitEvent(p->release, ZEL_INFINITE);
    p->ended.store(true);
    return 42;
}

TEST(ZelThread, IdIsKnownAtCreationAndEntryAnswerIsKept)
{
    ThreadProbe probe;
    probe.release = ZelCreateEvent(0, 0);
    ZELTHREAD t = ZelCreateThread(ProbeEntry, &probe, 0, 0);
    ASSERT_NE(t, nullptr);
    // Creation returns only after the new thread has recorded its id, so no wait is needed before
    // asking for it.
    DWORD id = GetZelThreadID(t);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentZelThreadID());

    DWORD code = 0;
    // The thread cannot end before `release` is set, so this time-out does not depend on how fast
    // it runs.
    EXPECT_EQ(ZelWaitThread(t, 20), ZEL_WAIT_TIMEOUT);
    EXPECT_FALSE(ZelGetExitCodeThread(t, &code)) << "still running";
    ZelSetEvent(probe.release);
    EXPECT_EQ(ZelWaitThread(t, ZEL_INFINITE), ZEL_WAIT_OBJECT_0);
    EXPECT_TRUE(probe.ended.load());
    EXPECT_EQ(probe.seenId.load(), id);
    EXPECT_TRUE(ZelGetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    // Waiting again on an ended thread answers at once.
    EXPECT_EQ(ZelWaitThread(t, 0), ZEL_WAIT_OBJECT_0);
    ZelCloseThreadRef(t);
    ZelCloseEvent(probe.release);
}

struct WaitArgs {
    ZELTHREAD target;
    std::atomic<int32_t> result{-2};
};

DWORD WaitOnOther(void* arg)
{
    auto* w = static_cast<WaitArgs*>(arg);
    w->result.store(ZelWaitThread(w->target, ZEL_INFINITE));
    return 0;
}

// A POSIX thread may be joined only once. The waits take turns under the record's mutex: the first
// to get through joins and notes it, and the others skip the join and still report success.
TEST(ZelThread, SeveralThreadsMayWaitOnOneHandle)
{
    ThreadProbe probe;
    probe.release = ZelCreateEvent(1, 0);
    ZELTHREAD target = ZelCreateThread(ProbeEntry, &probe, 0, 0);
    WaitArgs waits[3];
    ZELTHREAD waiters[3];
    for (int i = 0; i < 3; ++i) {
        waits[i].target = target;
        waiters[i] = ZelCreateThread(WaitOnOther, &waits[i], 0, 0);
    }
    ZelSetEvent(probe.release);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ZelWaitThread(waiters[i], ZEL_INFINITE), ZEL_WAIT_OBJECT_0);
        EXPECT_EQ(waits[i].result.load(), ZEL_WAIT_OBJECT_0);
        ZelCloseThreadRef(waiters[i]);
    }
    EXPECT_TRUE(probe.ended.load());
    // Closed after the three waiters have ended, because they use the target's record through a
    // plain pointer and hold no reference of their own.
    ZelCloseThreadRef(target);
    ZelCloseEvent(probe.release);
}

TEST(ZelThread, ClosingTheHandleLetsARunningThreadFinish)
{
    ThreadProbe probe;
    probe.release = ZelCreateEvent(0, 0);
    ZELTHREAD t = ZelCreateThread(ProbeEntry, &probe, 0, 0);
    // Gives up the handle's reference and detaches the thread; the record lives on until the
    // thread drops its own. `t` must not be used from here on.
    ZelCloseThreadRef(t);
    ZelSetEvent(probe.release);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    // With the handle closed there is nothing left to wait on, so the test polls the flag, for ten
    // seconds at most.
    while (!probe.ended.load() && Clock::now() < deadline)
        ZelSleep(1);
    EXPECT_TRUE(probe.ended.load());
    ZelCloseEvent(probe.release);
}

TEST(ZelThread, PriorityLevelsAreRecorded)
{
    ThreadProbe probe;
    probe.release = ZelCreateEvent(0, 0);
    ZELTHREAD t = ZelCreateThread(ProbeEntry, &probe, 0, 0);
    EXPECT_EQ(ZelGetThreadPriority(t), ZEL_THREAD_PRIORITY_NORMAL);
    struct Case {
        int level;
        BOOL accepted;
        int recorded;
    };
    // The cases run in order on one thread, so the refused levels 3 and -3 must leave the 0 set
    // just before them. Level 2 asks for a nice value 10 lower, which the kernel may refuse; the
    // level is recorded even so, and the test therefore compares levels and not nice values.
    const Case cases[] = {
        {-2, TRUE, -2}, {2, TRUE, 2}, {0, TRUE, 0}, {3, FALSE, 0}, {-3, FALSE, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZelSetThreadPriority(t, c.level), c.accepted) << c.level;
        EXPECT_EQ(ZelGetThreadPriority(t), c.recorded) << c.level;
    }
    EXPECT_FALSE(ZelSetThreadPriority(nullptr, 0));
    ZelSetEvent(probe.release);
    ZelWaitThread(t, ZEL_INFINITE);
    ZelCloseThreadRef(t);
    ZelCloseEvent(probe.release);
}

// Throws a plain int, which only a catch-all handler or one for int can stop.
DWORD Throwing(void*)
{
    throw 7;
}

TEST(ZelThread, AnExceptionInTheEntryEndsOnlyThatThread)
{
    ZELTHREAD t = ZelCreateThread(Throwing, nullptr, 0, 0);
    ASSERT_NE(t, nullptr);
    // The thread start routine catches the exception and still marks the thread finished, so the
    // wait succeeds as after a normal return; only the exit code tells the difference.
    EXPECT_EQ(ZelWaitThread(t, ZEL_INFINITE), ZEL_WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(ZelGetExitCodeThread(t, &code));
    EXPECT_EQ(code, 0xFFFFFFFFu);
    ZelCloseThreadRef(t);
}

TEST(ZelThread, BadArgumentsAndNullHandles)
{
    EXPECT_EQ(ZelCreateThread(nullptr, nullptr, 0, 0), nullptr);
    // Refused before a thread is made, so the throwing entry does not run.
    EXPECT_EQ(ZelCreateThread(Throwing, nullptr, 0, 1), nullptr) << "unknown flags";
    EXPECT_EQ(ZelWaitThread(nullptr, 0), ZEL_WAIT_FAILED);
    EXPECT_EQ(GetZelThreadID(nullptr), 0u);
    DWORD code = 5;
    EXPECT_FALSE(ZelGetExitCodeThread(nullptr, &code));
    ZelCloseThreadRef(nullptr);
}

TEST(ZelThread, ManyShortThreadsGetDistinctIds)
{
    const int kThreads = 16;
    ZELEVENT release = ZelCreateEvent(1, 0); // manual reset: one signal frees them all
    ThreadProbe probes[kThreads];
    ZELTHREAD threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        probes[i].release = release;
        // Asks for a 64 KiB stack; creation raises a size below the system's minimum to that
        // minimum.
        threads[i] = ZelCreateThread(ProbeEntry, &probes[i], 64 * 1024, 0);
    }
    // The ids are gathered while `release` still holds the threads, because the system may give an
    // ended thread's id to a new one.
    std::set<DWORD> ids;
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_NE(threads[i], nullptr);
        ids.insert(GetZelThreadID(threads[i]));
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads)) << "all run at once, so ids differ";
    ZelSetEvent(release);
    for (ZELTHREAD t : threads) {
        EXPECT_EQ(ZelWaitThread(t, ZEL_INFINITE), ZEL_WAIT_OBJECT_0);
        ZelCloseThreadRef(t);
    }
    ZelCloseEvent(release);
}

TEST(ZelSleep, SleepsAtLeastTheTimeAsked)
{
    // Taken before the sleep, so the measured span covers all of it; as with the timed wait,
    // oversleeping is accepted.
    auto start = Clock::now();
    ZelSleep(20);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
}

} // namespace
