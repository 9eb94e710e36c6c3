// Timers and the clock, on the virtual clock: timers fire at their intervals, a late loop gets
// one WM_TIMER and the cadence holds, the performance counter follows the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "test_window.h"

using nrtest::CMsgLog;
using nrtest::CTestWindows;

namespace {

// Drains the queue and answers the timer ids seen, in order.
std::vector<UINT_PTR> Pump()
{
    std::vector<UINT_PTR> fired;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_TIMER)
            fired.push_back(msg.wParam);
        DispatchMessageW(&msg);
    }
    return fired;
}

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { NrSetVirtualClock(1000); }
    CTestWindows t;
    CMsgLog log;
};

TEST_F(TimerTest, FiresAtItsIntervalAndLateTicksDoNotCatchUp)
{
    HWND hwnd = t.Create(&log);
    ASSERT_EQ(SetTimer(hwnd, 410, 100, nullptr), 410u);
    struct Step {
        ULONGLONG advance; // ms
        size_t fires;
    } steps[] = {
        {99, 0}, {1, 1}, {50, 0}, {50, 1}, {350, 1}, // 3.5 intervals late: one WM_TIMER
        {49, 0},                                     // still on the cadence: next due at 600 ms
        {1, 1},  {0, 0},
    };
    ULONGLONG elapsed = 0;
    for (const auto& s : steps) {
        NrAdvanceVirtualClock(s.advance);
        elapsed += s.advance;
        EXPECT_EQ(Pump().size(), s.fires) << "at " << elapsed << " ms";
    }
    auto timers = log.Only({WM_TIMER});
    ASSERT_FALSE(timers.empty());
    EXPECT_EQ(timers[0].hwnd, hwnd);
    EXPECT_EQ(timers[0].wParam, 410u);

    EXPECT_TRUE(KillTimer(hwnd, 410));
    NrAdvanceVirtualClock(1000);
    EXPECT_TRUE(Pump().empty());
    EXPECT_FALSE(KillTimer(hwnd, 410));
}

TEST_F(TimerTest, SeveralTimersFireInDeadlineOrder)
{
    HWND hwnd = t.Create(&log);
    SetTimer(hwnd, 1, 30, nullptr);
    SetTimer(hwnd, 2, 20, nullptr);
    SetTimer(hwnd, 3, 0, nullptr); // the shortest interval is 10 ms
    NrAdvanceVirtualClock(30);
    EXPECT_EQ(Pump(), (std::vector<UINT_PTR>{3, 2, 1}));
    NrAdvanceVirtualClock(10);
    EXPECT_EQ(Pump(), (std::vector<UINT_PTR>{2, 3})); // 2 was due at 40 ms, 3 at 40 ms too: 2 was set first
    // Setting an existing id again restarts it.
    SetTimer(hwnd, 1, 30, nullptr);
    NrAdvanceVirtualClock(20);
    auto fired = Pump();
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 1u), 0);
    NrAdvanceVirtualClock(10);
    fired = Pump();
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 1u), 1);
}

TEST_F(TimerTest, DestroyedWindowTakesItsTimersAlong)
{
    HWND hwnd = t.Create(&log);
    SetTimer(hwnd, 5, 10, nullptr);
    DestroyWindow(hwnd);
    NrAdvanceVirtualClock(100);
    EXPECT_TRUE(Pump().empty());
    EXPECT_EQ(SetTimer(hwnd, 5, 10, nullptr), 0u);
}

std::vector<std::pair<HWND, UINT_PTR>> g_procCalls;
void CALLBACK OnTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD)
{
    if (msg == WM_TIMER)
        g_procCalls.emplace_back(hwnd, id);
}

TEST_F(TimerTest, ThreadTimerCallsItsProcedure)
{
    g_procCalls.clear();
    UINT_PTR id = SetTimer(nullptr, 0, 50, OnTimerProc);
    ASSERT_NE(id, 0u);
    UINT_PTR other = SetTimer(nullptr, 0, 50, OnTimerProc);
    EXPECT_NE(other, id);
    KillTimer(nullptr, other);
    NrAdvanceVirtualClock(50);
    Pump();
    EXPECT_EQ(g_procCalls, (std::vector<std::pair<HWND, UINT_PTR>>{{nullptr, id}}));
    EXPECT_TRUE(KillTimer(nullptr, id));

    // A WM_TIMER whose callback is not a live timer's is not called.
    MSG forged = {nullptr, WM_TIMER, id, reinterpret_cast<LPARAM>(OnTimerProc), 0, {}};
    DispatchMessageW(&forged);
    EXPECT_EQ(g_procCalls.size(), 1u);
}

TEST_F(TimerTest, CountersFollowTheVirtualClock)
{
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f.QuadPart, 10000000);
    QueryPerformanceCounter(&a);
    DWORD t0 = GetTickCount();
    NrAdvanceVirtualClock(1234);
    QueryPerformanceCounter(&b);
    EXPECT_EQ(b.QuadPart - a.QuadPart, 12340000);
    EXPECT_EQ(GetTickCount() - t0, 1234u);
    EXPECT_EQ(GetTickCount64(), 2234u);
    EXPECT_TRUE(NrIsVirtualClock());
    NrUseRealClock();
    EXPECT_FALSE(NrIsVirtualClock());
    QueryPerformanceCounter(&a);
    QueryPerformanceCounter(&b);
    EXPECT_GE(b.QuadPart, a.QuadPart);
}

// A clock of the caller's own: the model reads it whenever it looks at a deadline.
class CStepClock final : public INrClock {
public:
    ULONGLONG NowNanoseconds() override { return now; }
    ULONGLONG now = 5000000000ull;
};

TEST_F(TimerTest, InstalledClockDrivesTimersAndCounters)
{
    CStepClock clock;
    NrInstallClock(&clock);
    EXPECT_FALSE(NrIsVirtualClock());
    EXPECT_EQ(GetTickCount64(), 5000u);
    HWND hwnd = t.Create(&log);
    SetTimer(hwnd, 7, 40, nullptr);
    clock.now += 39000000ull;
    EXPECT_TRUE(Pump().empty());
    clock.now += 1000000ull;
    EXPECT_EQ(Pump(), (std::vector<UINT_PTR>{7}));
    NrInstallClock(nullptr);  // back to the real clock before `clock` goes
}

TEST_F(TimerTest, MessageTimeIsTheTickCount)
{
    HWND hwnd = t.Create(&log);
    NrAdvanceVirtualClock(500);
    PostMessageW(hwnd, WM_APP, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.time, 1500u);
}

TEST_F(TimerTest, OtherThreadsMayNotTouchAWindowsTimers)
{
    HWND hwnd = t.Create(&log);
    UINT_PTR set = 1;
    DWORD err = 0;
    std::thread other([&] {
        set = SetTimer(hwnd, 1, 10, nullptr);
        err = GetLastError();
    });
    other.join();
    EXPECT_EQ(set, 0u);
    EXPECT_EQ(err, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

} // namespace
