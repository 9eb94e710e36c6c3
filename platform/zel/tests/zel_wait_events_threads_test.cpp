// The wait for the first of several events: which one it takes, what it leaves, and signals
// from other threads racing single and multiple waits. Runs under ThreadSanitizer too.
#include <atomic>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "zel/zel_sync.h"

namespace {

using Clock = std::chrono::steady_clock;

// Owns two events, both created unsignalled, for one test or one table row, so no row inherits a
// signal from the row before. A flag of 1 makes its event manual-reset, 0 auto-reset.
struct EventPair {
    ZELEVENT e[2];
    EventPair(BOOL manual0, BOOL manual1)
    {
        e[0] = ZelCreateEvent(manual0, 0);
        e[1] = ZelCreateEvent(manual1, 0);
    }
    ~EventPair()
    {
        ZelCloseEvent(e[0]);
        ZelCloseEvent(e[1]);
    }
};

TEST(ZelWaitEvents, TakesTheLowestSignalledEventOnlyAndLeavesTheOthers)
{
    struct Case {
        const char* name;
        BOOL manual0, manual1;
        bool set0, set1;
        int32_t expected;
        bool left0, left1; // signalled afterwards
    };
    const Case cases[] = {
        {"none", 0, 0, false, false, ZEL_WAIT_TIMEOUT, false, false},
        {"second only", 0, 0, false, true, ZEL_WAIT_OBJECT_0 + 1, false, false},
        {"both auto: first taken, second kept", 0, 0, true, true, ZEL_WAIT_OBJECT_0, false, true},
        {"first manual stays set", 1, 0, true, true, ZEL_WAIT_OBJECT_0, true, true},
        {"second manual stays set", 0, 1, false, true, ZEL_WAIT_OBJECT_0 + 1, false, true},
    };
    for (const Case& c : cases) {
        EventPair p(c.manual0, c.manual1);
        if (c.set0)
            ZelSetEvent(p.e[0]);
        if (c.set1)
            ZelSetEvent(p.e[1]);
        // A zero timeout polls without blocking. With both auto-reset events set, the expected
        // result is index 0 with only e[0] reset, so the polls below must time out on e[0] and
        // succeed on e[1].
        EXPECT_EQ(ZelWaitEvents(2, p.e, 0), c.expected) << c.name;
        // These polls would themselves take an auto-reset signal, so each event is asked just
        // once, after the wait under test.
        EXPECT_EQ(ZelWaitEvent(p.e[0], 0), c.left0 ? ZEL_WAIT_OBJECT_0 : ZEL_WAIT_TIMEOUT) << c.name;
        EXPECT_EQ(ZelWaitEvent(p.e[1], 0), c.left1 ? ZEL_WAIT_OBJECT_0 : ZEL_WAIT_TIMEOUT) << c.name;
    }
}

TEST(ZelWaitEvents, BadArgumentsFail)
{
    EventPair p(0, 0);
    ZELEVENT withNull[2] = {p.e[0], nullptr};
    // Set before the refused calls, so that a call which took the signal and then failed would be
    // caught by the last check.
    ZelSetEvent(p.e[0]);
    EXPECT_EQ(ZelWaitEvents(2, nullptr, 0), ZEL_WAIT_FAILED);
    EXPECT_EQ(ZelWaitEvents(0, p.e, 0), ZEL_WAIT_FAILED);
    // The array holds two handles, so this count has to be refused before the handles are read.
    EXPECT_EQ(ZelWaitEvents(ZEL_MAXIMUM_WAIT_EVENTS + 1, p.e, 0), ZEL_WAIT_FAILED);
    EXPECT_EQ(ZelWaitEvents(2, withNull, 0), ZEL_WAIT_FAILED);
    EXPECT_EQ(ZelWaitEvent(p.e[0], 0), ZEL_WAIT_OBJECT_0) << "a refused wait takes nothing";
}

TEST(ZelWaitEvents, TimedWaitWaitsItsTimeAndLeavesNoTraceOnTheEvents)
{
    EventPair p(0, 0);
    auto start = Clock::now();
    EXPECT_EQ(ZelWaitEvents(2, p.e, 30), ZEL_WAIT_TIMEOUT);
    // Only the lower bound is checked, because a busy machine may wake the thread late.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    // The finished wait's record is gone from both events: setting them touches only them.
    ZelSetEvent(p.e[0]);
    ZelSetEvent(p.e[1]);
    // Taking e[1] alone and then polling both must give index 0, which shows that each signal
    // stayed on its own event.
    EXPECT_EQ(ZelWaitEvent(p.e[1], 0), ZEL_WAIT_OBJECT_0);
    EXPECT_EQ(ZelWaitEvents(2, p.e, 0), ZEL_WAIT_OBJECT_0);
}

struct LateSignal {
    ZELEVENT event;
    DWORD delayMs;
};

// Thread body. The argument is borrowed from the creating thread's stack, so that thread must join
// this one before the LateSignal goes away.
DWORD SetLater(void* arg)
{
    auto* s = static_cast<LateSignal*>(arg);
    ZelSleep(s->delayMs);
    ZelSetEvent(s->event);
    return 0;
}

TEST(ZelWaitEvents, ABlockedWaitIsReleasedByAnyOfItsEventsFromAnotherThread)
{
    for (int which = 0; which < 2; ++which) {
        EventPair p(0, 0);
        LateSignal late{p.e[which], 20};
        ZELTHREAD t = ZelCreateThread(SetLater, &late, 0, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(ZelWaitEvents(2, p.e, ZEL_INFINITE), ZEL_WAIT_OBJECT_0 + which);
        // The join comes before the end of the loop body, where both the events and the LateSignal
        // that the thread uses are destroyed.
        EXPECT_EQ(ZelWaitThread(t, ZEL_INFINITE), ZEL_WAIT_OBJECT_0);
        ZelCloseThreadRef(t);
        EXPECT_EQ(ZelWaitEvents(2, p.e, 0), ZEL_WAIT_TIMEOUT) << "the signal was taken";
    }
}

// Producers signal one of two auto-reset events and wait for the acknowledgement; consumers
// wait on both (or, one of them, on the first only). Every signal must release exactly one wait.
struct Race {
    ZELEVENT work[2];
    // Set by a consumer after it has counted its wake-up. The test waits for it before sending
    // again, so signals go out one at a time.
    ZELEVENT ack;
    std::atomic<bool> stop{false};
    // Wake-ups counted per event, compared at the end with the number of signals sent to that
    // event.
    std::atomic<int> taken[2] = {0, 0};
    std::atomic<int> exited{0};
};

// Returns 1 if a wait gives anything but one of the two indexes, which the test later sees as a
// non-zero exit code.
DWORD MultiConsumer(void* arg)
{
    auto* r = static_cast<Race*>(arg);
    for (;;) {
        int32_t got = ZelWaitEvents(2, r->work, ZEL_INFINITE);
        if (got != ZEL_WAIT_OBJECT_0 && got != ZEL_WAIT_OBJECT_0 + 1)
            return 1;
        // Read once per wake-up, so that the counter chosen and the decision to leave agree even
        // if the flag changes in between.
        bool stopping = r->stop.load();
        if (stopping)
            r->exited.fetch_add(1);
        else
            r->taken[got - ZEL_WAIT_OBJECT_0].fetch_add(1);
        // The acknowledgement follows the count and also precedes the exit, because the test waits
        // for one acknowledgement per stop signal.
        ZelSetEvent(r->ack);
        if (stopping)
            return 0;
    }
}

// Competes with the multiple waiters for the first event only, so a signal on work[0] may go to
// either kind of wait.
DWORD SingleConsumer(void* arg)
{
    auto* r = static_cast<Race*>(arg);
    for (;;) {
        if (ZelWaitEvent(r->work[0], ZEL_INFINITE) != ZEL_WAIT_OBJECT_0)
            return 1;
        bool stopping = r->stop.load();
        if (stopping)
            r->exited.fetch_add(1);
        else
            r->taken[0].fetch_add(1);
        ZelSetEvent(r->ack);
        if (stopping)
            return 0;
    }
}

TEST(ZelWaitEvents, EachSignalReleasesExactlyOneWaitAmongSingleAndMultipleWaiters)
{
    Race r;
    r.work[0] = ZelCreateEvent(0, 0);
    r.work[1] = ZelCreateEvent(0, 0);
    r.ack = ZelCreateEvent(0, 0);
    const int kMulti = 4;
    const int kRounds = 3000;
    std::vector<ZELTHREAD> threads;
    for (int i = 0; i < kMulti; ++i)
        threads.push_back(ZelCreateThread(MultiConsumer, &r, 0, 0));
    threads.push_back(ZelCreateThread(SingleConsumer, &r, 0, 0));
    for (ZELTHREAD t : threads)
        ASSERT_NE(t, nullptr);

    int sent[2] = {0, 0};
    for (int i = 0; i < kRounds; ++i) {
        // Gives runs of three, 0 0 0 1 1 1 and so on: i = 2 gives 14 / 3 = 4, even, and i = 3
        // gives 7, odd. Over 3000 rounds each event gets 1500 signals.
        int which = (i * 7 / 3) % 2;
        ++sent[which];
        ZelSetEvent(r.work[which]);
        // The finite timeout turns a lost signal into a failure that names its round instead of a
        // hang.
        ASSERT_EQ(ZelWaitEvent(r.ack, 10000), ZEL_WAIT_OBJECT_0) << "round " << i;
    }
    // Each signal's acknowledgement has been consumed by now, so another one within 20 ms means an
    // extra wake-up.
    EXPECT_EQ(ZelWaitEvent(r.ack, 20), ZEL_WAIT_TIMEOUT) << "a signal released two waits";
    r.stop.store(true);
    // The first event reaches every consumer, the single one included.
    for (size_t i = 0; i < threads.size(); ++i) {
        // One stop signal per thread: a consumer that wakes sees the flag, acknowledges and
        // leaves, so the next signal has to reach a different one.
        ZelSetEvent(r.work[0]);
        ASSERT_EQ(ZelWaitEvent(r.ack, 10000), ZEL_WAIT_OBJECT_0) << "stop " << i;
    }
    for (ZELTHREAD t : threads) {
        EXPECT_EQ(ZelWaitThread(t, ZEL_INFINITE), ZEL_WAIT_OBJECT_0);
        // Starts at a value no consumer returns, so an exit code that was never filled in cannot
        // pass for success.
        DWORD code = 99;
        EXPECT_TRUE(ZelGetExitCodeThread(t, &code));
        EXPECT_EQ(code, 0u);
        ZelCloseThreadRef(t);
    }
    // Extra wake-ups whose acknowledgements merged in the auto-reset event would still show here
    // as a count above the number sent.
    EXPECT_EQ(r.taken[0].load(), sent[0]);
    EXPECT_EQ(r.taken[1].load(), sent[1]);
    EXPECT_EQ(r.exited.load(), static_cast<int>(threads.size()));
    ZelCloseEvent(r.work[0]);
    ZelCloseEvent(r.work[1]);
    ZelCloseEvent(r.ack);
}

} // namespace
