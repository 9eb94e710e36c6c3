// The window model's loop hook the presenter runs from, and the delivery count it redraws by.
#include <gtest/gtest.h>

#include <thread>

#include "win/messages.h"
#include "win/timers.h"
#include "win/window.h"

namespace {

constexpr UINT kHookMessage = WM_APP + 7;

struct HookState {
    int calls = 0;
    int postAfter = 3; // posts a thread message on this call
};

DWORD CountingHook(void* context)
{
    auto* state = static_cast<HookState*>(context);
    if (++state->calls == state->postAfter)
        PostMessageW(nullptr, kHookMessage, 42, 0);
    return 1;
}

TEST(LoopIdleHook, GetMessageRunsTheHookWhileWaitingAndTakesWhatItPosts)
{
    HookState state;
    NrSetLoopIdleHook(CountingHook, &state);
    MSG msg{};
    ASSERT_EQ(TRUE, GetMessageW(&msg, nullptr, 0, 0));
    NrSetLoopIdleHook(nullptr, nullptr);
    EXPECT_EQ(kHookMessage, msg.message);
    EXPECT_EQ(42u, msg.wParam);
    // Called again and again while nothing came, until its own message did.
    EXPECT_EQ(state.postAfter, state.calls);
}

TEST(LoopIdleHook, WaitMessageRunsTheHookToo)
{
    HookState state;
    state.postAfter = 2;
    NrSetLoopIdleHook(CountingHook, &state);
    EXPECT_EQ(TRUE, WaitMessage());
    NrSetLoopIdleHook(nullptr, nullptr);
    EXPECT_EQ(2, state.calls);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(kHookMessage, msg.message);
}

TEST(LoopIdleHook, AQueuedMessageIsTakenWithoutWaiting)
{
    HookState state;
    state.postAfter = 1000; // the hook posts nothing here
    NrSetLoopIdleHook(CountingHook, &state);
    PostMessageW(nullptr, WM_APP + 1, 0, 0);
    MSG msg{};
    ASSERT_EQ(TRUE, GetMessageW(&msg, nullptr, 0, 0));
    NrSetLoopIdleHook(nullptr, nullptr);
    EXPECT_EQ(static_cast<UINT>(WM_APP + 1), msg.message);
    EXPECT_LE(state.calls, 1); // at most the overdue run; never a wait
}

TEST(LoopIdleHook, AQueueThatNeverRunsEmptyStillRunsTheHook)
{
    HookState state;
    state.postAfter = 1000;
    NrSetLoopIdleHook(CountingHook, &state);
    // Every message taken is replaced by the next, so the loop never finds the queue empty.
    PostMessageW(nullptr, WM_APP + 3, 0, 0);
    MSG msg{};
    WPARAM expected = 0;
    for (int i = 0; i < 10000000 && state.calls == 0; ++i) {
        ASSERT_EQ(TRUE, GetMessageW(&msg, nullptr, 0, 0));
        ASSERT_EQ(expected, msg.wParam);
        PostMessageW(nullptr, WM_APP + 3, ++expected, 0);
    }
    NrSetLoopIdleHook(nullptr, nullptr);
    EXPECT_GE(state.calls, 1);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST(LoopIdleHook, TheHookBelongsToTheThreadThatSetIt)
{
    HookState state;
    NrSetLoopIdleHook(CountingHook, &state);
    std::thread other([] {
        // This loop really waits (for its timer), and must not run the other thread's hook.
        UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
        ASSERT_NE(0u, timer);
        MSG msg{};
        EXPECT_EQ(TRUE, GetMessageW(&msg, nullptr, 0, 0));
        EXPECT_EQ(static_cast<UINT>(WM_TIMER), msg.message);
        KillTimer(nullptr, timer);
    });
    other.join();
    NrSetLoopIdleHook(nullptr, nullptr);
    EXPECT_EQ(0, state.calls);
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST(DeliveryCount, MovesWithEveryWindowProcedureCallAndOnlyThen)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = L"PresentDeliveryTest";
    ASSERT_NE(0, RegisterClassExW(&wc));
    HWND hwnd = CreateWindowExW(0, L"PresentDeliveryTest", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(nullptr, hwnd);
    ULONGLONG before = NrGetDeliveryCount();
    EXPECT_EQ(before, NrGetDeliveryCount());
    PostMessageW(hwnd, WM_APP, 0, 0);
    EXPECT_EQ(before, NrGetDeliveryCount()); // posting alone calls nothing
    SendMessageW(hwnd, WM_APP, 0, 0);
    EXPECT_EQ(before + 1, NrGetDeliveryCount());
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE));
    DispatchMessageW(&msg);
    EXPECT_EQ(before + 2, NrGetDeliveryCount());
    DestroyWindow(hwnd);
    UnregisterClassW(L"PresentDeliveryTest", nullptr);
}

} // namespace
