// Thread and event primitives, and the two-worker runner including the fallback when a
// worker's thread or event cannot be made.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine.h"
#include "threads.h"

namespace {

// Checks event signalling and thread start and close on their own, then UfxRunWorkers, which hands
// one argument to each of two workers and combines their answers. The fixture makes an engine per
// test, and DoWork leaves its run count and thread id in an SWork that the test reads after the
// run returns. Forced failures of event or thread creation then show which worker moves to the
// caller's thread.
TEST(Events, AutoResetAndNullHandles)
{
    EXPECT_EQ(UfxWaitEvent(nullptr), 2);
    EXPECT_EQ(UfxCloseHandle(nullptr), 2);
    UfxHandle e = UfxCreateEvent();
    ASSERT_NE(e, nullptr);
    UfxSetEvent(e);
    EXPECT_EQ(UfxWaitEvent(e), 0);
    // Auto-reset: the next wait needs a new signal, here from another thread.
    std::thread t([e] { UfxSetEvent(e); });
    EXPECT_EQ(UfxWaitEvent(e), 0);
    // Joined before the handle is closed, so the event still exists while the other thread is
    // inside UfxSetEvent.
    t.join();
    EXPECT_EQ(UfxCloseHandle(e), 0);
}

std::atomic<int> g_ran{0};

int32_t CountRun(void*)
{
    g_ran.fetch_add(1);
    return 0;
}

TEST(Threads, StartAndClose)
{
    EXPECT_EQ(UfxStartThread(nullptr, nullptr), nullptr);
    g_ran = 0;
    UfxHandle t = UfxStartThread(CountRun, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(UfxCloseHandle(t), 0); // joins
    EXPECT_EQ(g_ran.load(), 1);
}

// Argument and record of one worker: DoWork returns answer and fills in the rest. ranOn is a plain
// field, so read it only once UfxRunWorkers has returned.
struct SWork {
    int32_t answer;
    std::atomic<int> runs{0};
    std::thread::id ranOn;
};

int32_t DoWork(void* p)
{
    SWork* w = static_cast<SWork*>(p);
    w->runs.fetch_add(1);
    w->ranOn = std::this_thread::get_id();
    return w->answer;
}

class RunWorkers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(UFX_Init(nullptr, &m_engine), UFX_OK); }
    void TearDown() override
    {
        UfxTestFailPrimitives(0, 0);
        UFX_Uninit(&m_engine);
    }
    UfxEngine* m_engine = nullptr;
};

TEST_F(RunWorkers, ResultIsTheFirstNonzeroAnswer)
{
    struct Case {
        int32_t a1, a2, expected;
    };
    // With both answers nonzero the first worker's wins, whatever its size: 6 and 4 give 6, 4 and
    // 6 give 4.
    const Case cases[] = {{0, 0, 0}, {4, 0, 4}, {0, 6, 6}, {6, 4, 6}, {4, 6, 4}};
    for (const Case& c : cases) {
        SWork w1, w2;
        w1.answer = c.a1;
        w2.answer = c.a2;
        EXPECT_EQ(UfxRunWorkers(m_engine, DoWork, &w1, &w2), c.expected);
        EXPECT_EQ(m_engine->workerResults[0].load(), c.a1);
        EXPECT_EQ(m_engine->workerResults[1].load(), c.a2);
        EXPECT_EQ(w1.runs.load(), 1);
        EXPECT_EQ(w2.runs.load(), 1);
    }
}

TEST_F(RunWorkers, WorkersRunOnTheirOwnThreads)
{
    SWork w1, w2;
    w1.answer = w2.answer = 0;
    UfxRunWorkers(m_engine, DoWork, &w1, &w2);
    EXPECT_NE(w1.ranOn, std::this_thread::get_id());
    EXPECT_NE(w2.ranOn, std::this_thread::get_id());
    EXPECT_NE(w1.ranOn, w2.ranOn);
}

TEST_F(RunWorkers, MissingThreadOrEventRunsThatWorkerOnTheCallersThread)
{
    // Bits 0 and 1: the two events; then one thread start per worker that has its event.
    for (uint32_t eventMask = 0; eventMask < 4; ++eventMask) {
        for (uint32_t threadMask = 0; threadMask < 4; ++threadMask) {
            UfxTestFailPrimitives(eventMask, threadMask);
            SWork w1, w2;
            w1.answer = 0;
            w2.answer = 4;
            EXPECT_EQ(UfxRunWorkers(m_engine, DoWork, &w1, &w2), 4) << eventMask << " " << threadMask;
            EXPECT_EQ(w1.runs.load(), 1);
            EXPECT_EQ(w2.runs.load(), 1);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(m_engine->workerThreads[i], nullptr);
                EXPECT_EQ(m_engine->workerEvents[i], nullptr);
            }
            const bool firstInline =
                (eventMask & 1u) || (threadMask & 1u);
            // Thread bits count start attempts, not workers. With eventMask 1 the first worker
            // makes no attempt, so the second worker's start is the first one and bit 0 decides
            // it: threadMask 1 puts it inline, threadMask 2 leaves it on its own thread.
            const bool secondInline = (eventMask & 2u) ||
                                      (!(eventMask & 1u) ? (threadMask & 2u) : (threadMask & 1u));
            EXPECT_EQ(w1.ranOn == std::this_thread::get_id(), firstInline) << eventMask << " " << threadMask;
            EXPECT_EQ(w2.ranOn == std::this_thread::get_id(), secondInline) << eventMask << " " << threadMask;
        }
    }
}

} // namespace
