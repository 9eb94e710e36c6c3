// The display watcher wakes a loop that waits long as soon as its "display" (a pipe here) has
// input, once per reading, and the window model keeps a wake that came while the hook ran.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "display_watch.h"
#include "win/messages.h"
#include "win/system_info.h"

namespace {

constexpr UINT kDone = WM_APP + 31;
constexpr UINT kTooLate = WM_APP + 32;
constexpr DWORD kLongWait = 30000; // a hook that is only woken, never timed out, in a passing run

std::atomic<bool> g_tooLate{false};

// Ends the loop (through its hook) with kTooLate when a run takes far longer than a wake
// should: the test then fails instead of hanging.
bool EndedByWatchdog()
{
    if (!g_tooLate)
        return false;
    PostMessageW(nullptr, kTooLate, 0, 0);
    return true;
}

class CWatchdog {
public:
    explicit CWatchdog(DWORD thread)
    {
        m_thread = std::thread([this, thread] {
            for (int i = 0; i < 200 && !m_stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!m_stop) {
                g_tooLate = true;
                NrWakeLoop(thread);
            }
        });
    }
    ~CWatchdog()
    {
        m_stop = true;
        m_thread.join();
        g_tooLate = false;
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct PipeLoop {
    int fds[2] = {-1, -1};
    CDisplayWatch* watch = nullptr;
    int hookRuns = 0;
    int bytesRead = 0;
    int wanted = 0;
};

// The loop's idle hook: reads what the "display" has, tells the watcher, and ends the loop
// once every byte came.
DWORD PipeHook(void* context)
{
    auto* loop = static_cast<PipeLoop*>(context);
    if (EndedByWatchdog())
        return kLongWait;
    ++loop->hookRuns;
    char buffer[16];
    ssize_t n;
    while ((n = read(loop->fds[0], buffer, sizeof buffer)) > 0)
        loop->bytesRead += static_cast<int>(n);
    loop->watch->Drained();
    if (loop->bytesRead >= loop->wanted)
        PostMessageW(nullptr, kDone, 0, 0);
    return kLongWait;
}

TEST(DisplayWatch, InputWakesALongWaitingLoopOncePerReading)
{
    PipeLoop loop;
    ASSERT_EQ(0, pipe2(loop.fds, O_NONBLOCK | O_CLOEXEC));
    loop.wanted = 5;
    {
        CDisplayWatch watch(loop.fds[0], GetCurrentThreadId());
        ASSERT_TRUE(watch.Running());
        loop.watch = &watch;
        CWatchdog watchdog(GetCurrentThreadId());
        std::thread display([&] {
            for (int i = 0; i < loop.wanted; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                char byte = 'x';
                ASSERT_EQ(1, write(loop.fds[1], &byte, 1));
            }
        });
        NrSetLoopIdleHook(PipeHook, &loop);
        MSG msg{};
        ASSERT_EQ(TRUE, GetMessageW(&msg, nullptr, 0, 0));
        NrSetLoopIdleHook(nullptr, nullptr);
        display.join();
        EXPECT_EQ(kDone, msg.message) << "the loop was not woken by the display's input";
        EXPECT_EQ(loop.wanted, loop.bytesRead);
        // One run to start and at most one per byte (two bytes may come in one reading): a
        // readable connection does not wake the loop again before it was read.
        EXPECT_LE(loop.hookRuns, 1 + loop.wanted);
    }
    close(loop.fds[0]);
    close(loop.fds[1]);
}

struct WakeSelf {
    int runs = 0;
};

DWORD WakeWhileRunning(void* context)
{
    auto* state = static_cast<WakeSelf*>(context);
    if (EndedByWatchdog())
        return kLongWait;
    if (++state->runs == 1)
        NrWakeLoop(GetCurrentThreadId()); // comes before the wait: must not be lost
    else
        PostMessageW(nullptr, kDone, 0, 0);
    return kLongWait;
}

TEST(DisplayWatch, AWakeThatComesWhileTheHookRunsIsKeptForTheWait)
{
    WakeSelf state;
    CWatchdog watchdog(GetCurrentThreadId());
    NrSetLoopIdleHook(WakeWhileRunning, &state);
    MSG msg{};
    ASSERT_EQ(TRUE, GetMessageW(&msg, nullptr, 0, 0));
    NrSetLoopIdleHook(nullptr, nullptr);
    EXPECT_EQ(kDone, msg.message);
    EXPECT_EQ(2, state.runs);
    EXPECT_FALSE(NrWakeLoop(0xFFFFFFF0u)) << "a thread without a queue";
}

TEST(DisplayWatch, ABadConnectionStartsNoWatcher)
{
    CDisplayWatch watch(-1, GetCurrentThreadId());
    EXPECT_FALSE(watch.Running());
}

} // namespace
