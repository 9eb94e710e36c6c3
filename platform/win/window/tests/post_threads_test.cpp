// Posting from several threads to a window of the UI thread, and a loop that waits for the
// virtual clock moved by another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_window.h"

using nrtest::CMsgLog;
using nrtest::CTestWindows;

namespace {

TEST(PostThreads, FourThreadsArriveInPostingOrderPerThread)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log);

    std::vector<std::thread> posters;
    std::atomic<int> refused{0};
    for (int i = 0; i < kThreads; ++i) {
        posters.emplace_back([&, i] {
            for (int n = 0; n < kPerThread; ++n)
                if (!PostMessageW(hwnd, WM_APP + 1, static_cast<WPARAM>(i), n))
                    ++refused;
        });
    }
    // The UI thread runs its loop while the others post.
    std::vector<int> next(kThreads, 0);
    int received = 0;
    bool inOrder = true;
    MSG msg;
    while (received < kThreads * kPerThread && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ASSERT_EQ(msg.hwnd, hwnd);
        auto i = static_cast<int>(msg.wParam);
        ASSERT_LT(i, kThreads);
        inOrder = inOrder && msg.lParam == next[i];
        next[i] = static_cast<int>(msg.lParam) + 1;
        ++received;
        DispatchMessageW(&msg);
    }
    for (auto& p : posters)
        p.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next, std::vector<int>(kThreads, kPerThread));
    EXPECT_EQ(log.Only({WM_APP + 1}).size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(PostThreads, WindowsBelongToTheThreadThatMadeThem)
{
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log);
    std::atomic<bool> posted{false};
    LRESULT sent = 1;
    DWORD sendError = 0;
    BOOL destroyed = TRUE;
    DWORD focusError = 0;
    std::thread other([&] {
        SetFocus(hwnd);  // the focus stays with the window's own thread
        focusError = GetLastError();
        sent = SendMessageW(hwnd, WM_USER, 0, 0);
        sendError = GetLastError();
        destroyed = DestroyWindow(hwnd);
        posted = PostMessageW(hwnd, WM_APP + 2, 0, 0) != 0;
        // This thread's own queue does not see the window's messages.
        MSG msg;
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    });
    other.join();
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(sendError, static_cast<DWORD>(ERROR_WINDOW_OF_OTHER_THREAD));
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(focusError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_NE(GetFocus(), hwnd);
    EXPECT_TRUE(posted.load());
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 2));
    EXPECT_TRUE(log.Only({WM_USER}).empty());
}

TEST(PostThreads, WorkersReadAndPostWhileTheUiThreadChangesWindows)
{
    CTestWindows t;
    CMsgLog log;
    HWND main = t.Create(&log, WS_POPUP | WS_VISIBLE);
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
        workers.emplace_back([&] {
            while (!stop) {
                RECT r;
                GetWindowRect(main, &r);
                IsWindowVisible(main);
                HWND found = FindWindowW(t.ClassName().c_str(), nullptr);
                // The found window may be destroyed at any moment: posting to it then fails cleanly.
                if (found && delivered < 3000 && PostMessageW(found, WM_APP + 5, 0, 0))
                    ++delivered;
                GetFocus();
            }
        });
    }
    // Meanwhile the UI thread makes and destroys windows, moves the main one and pumps.
    for (int round = 0; round < 100; ++round) {
        HWND popup = t.Create(&log, WS_POPUP | WS_VISIBLE, {0, 0, 50, 50}, main);
        MoveWindow(main, round, round, 400, 300, TRUE);
        SetFocus(popup);
        DestroyWindow(popup);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    while (delivered.load() == 0) // the workers must have overlapped with the changes
        std::this_thread::yield();
    stop = true;
    for (auto& w : workers)
        w.join();
    EXPECT_TRUE(IsWindow(main));
    RECT r;
    GetWindowRect(main, &r);
    EXPECT_EQ(r.left, 99);
}

TEST(PostThreads, WaitingLoopWakesWhenTheVirtualClockMoves)
{
    NrSetVirtualClock(0);
    std::atomic<bool> looping{false};
    std::atomic<bool> fired{false};
    std::thread ui([&] {
        UINT_PTR id = SetTimer(nullptr, 0, 250, nullptr);
        looping = true;
        MSG msg;
        // Blocks: no message, and the timer is not due until the clock moves.
        if (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message == WM_TIMER && msg.wParam == id)
            fired = true;
        KillTimer(nullptr, id);
    });
    while (!looping)
        std::this_thread::yield();
    NrAdvanceVirtualClock(100);
    EXPECT_FALSE(fired.load()); // not due yet: the loop must still be waiting
    NrAdvanceVirtualClock(150);
    ui.join();
    EXPECT_TRUE(fired.load());
    NrUseRealClock();
}

} // namespace
