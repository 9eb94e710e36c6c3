// Messages: focus and activation order, posting order, sending, filters, WM_QUIT and nested
// loops, the default window procedure and key input.
#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

#include "test_window.h"

using nrtest::CLogged;
using nrtest::CMsgLog;
using nrtest::CTestWindows;

namespace {

std::vector<std::pair<HWND, UINT>> Pairs(const std::vector<CLogged>& msgs)
{
    std::vector<std::pair<HWND, UINT>> out;
    for (const auto& m : msgs)
        out.emplace_back(m.hwnd, m.msg);
    return out;
}

TEST(Focus, KillFocusThenSetFocus)
{
    CTestWindows t;
    CMsgLog log;
    HWND top = t.Create(&log, WS_POPUP | WS_VISIBLE);
    HWND a = t.Create(&log, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, top);
    HWND b = t.Create(&log, WS_CHILD | WS_VISIBLE, {10, 0, 20, 10}, top);
    SetFocus(a);
    ASSERT_EQ(GetFocus(), a);

    HWND focusDuringKill = nullptr;
    log.handler = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_KILLFOCUS)
            focusDuringKill = GetFocus();
        return std::nullopt;
    };
    log.Clear();
    EXPECT_EQ(SetFocus(b), a);
    auto seen = log.Only({WM_KILLFOCUS, WM_SETFOCUS});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(Pairs(seen), (std::vector<std::pair<HWND, UINT>>{{a, WM_KILLFOCUS}, {b, WM_SETFOCUS}}));
    EXPECT_EQ(seen[0].wParam, reinterpret_cast<WPARAM>(b)); // told who gains it
    EXPECT_EQ(seen[1].wParam, reinterpret_cast<WPARAM>(a)); // told who had it
    EXPECT_EQ(focusDuringKill, a);                          // still held while it is being told
    EXPECT_EQ(GetFocus(), b);

    log.Clear();
    EXPECT_EQ(SetFocus(b), b); // no change, no messages
    EXPECT_TRUE(log.msgs.empty());
    EXPECT_EQ(SetFocus(nullptr), b);
    EXPECT_EQ(Pairs(log.msgs), (std::vector<std::pair<HWND, UINT>>{{b, WM_KILLFOCUS}}));
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST(Focus, FocusLeavesWindowsThatAreDisabledHiddenOrDestroyed)
{
    enum class EWay { Disable, Hide, Destroy };
    for (EWay way : {EWay::Disable, EWay::Hide, EWay::Destroy}) {
        CTestWindows t;
        CMsgLog log;
        HWND top = t.Create(&log, WS_POPUP | WS_VISIBLE);
        HWND child = t.Create(&log, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, top);
        SetFocus(child);
        log.Clear();
        if (way == EWay::Disable) {
            EXPECT_FALSE(EnableWindow(top, FALSE)); // was enabled
            EXPECT_TRUE(EnableWindow(top, FALSE));  // already disabled
            EXPECT_FALSE(IsWindowEnabled(top));
        } else if (way == EWay::Hide) {
            ShowWindow(top, SW_HIDE);
        } else {
            DestroyWindow(top);
        }
        EXPECT_EQ(GetFocus(), nullptr);
        auto kills = log.Only({WM_KILLFOCUS, WM_DESTROY});
        ASSERT_FALSE(kills.empty());
        EXPECT_EQ(kills[0].hwnd, child); // the focus window hears it first, while it is alive
        EXPECT_EQ(kills[0].msg, static_cast<UINT>(WM_KILLFOCUS));
    }
}

TEST(Activation, ActivateMessagesAndFocusFollow)
{
    CTestWindows t;
    CMsgLog log;
    HWND main = t.Create(&log, WS_POPUP | WS_VISIBLE);
    ASSERT_EQ(GetActiveWindow(), main);
    EXPECT_EQ(GetFocus(), main); // the default WM_ACTIVATE gives the focus
    EXPECT_EQ(GetForegroundWindow(), main);

    log.Clear();
    HWND dialog = t.Create(&log, WS_POPUP, {0, 0, 100, 100}, main);
    EnableWindow(main, FALSE);
    ShowWindow(dialog, SW_SHOW);
    auto seen = log.Only({WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS});
    EXPECT_EQ(Pairs(seen),
              (std::vector<std::pair<HWND, UINT>>{
                  {main, WM_KILLFOCUS}, {main, WM_ACTIVATE}, {dialog, WM_ACTIVATE}, {dialog, WM_SETFOCUS}}));
    EXPECT_EQ(LOWORD(seen[1].wParam), WA_INACTIVE);
    EXPECT_EQ(LOWORD(seen[2].wParam), WA_ACTIVE);

    // The dialog closes: activation and focus go back to its owner once enabled again.
    EnableWindow(main, TRUE);
    DestroyWindow(dialog);
    EXPECT_EQ(GetActiveWindow(), main);
    EXPECT_EQ(GetFocus(), main);

    NrSetForegroundFact(nullptr); // another program came to the front
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_TRUE(SetForegroundWindow(main));
    EXPECT_EQ(GetForegroundWindow(), main);
}

// A popup (menu, drop-down list, tip) shows over its owner and is pressed on without the owner
// ever losing the activation or the focus: no WM_KILLFOCUS, which the program's windows answer
// by letting go of their focused element (a drop-down list closed unchanged under the press).
TEST(Activation, APopupWindowTakesNeitherTheActivationNorTheFocus)
{
    const struct {
        const char* way;
        void (*call)(HWND popup, HWND child);
    } ways[] = {
        {"shown", [](HWND popup, HWND) { ShowWindow(popup, SW_SHOW); }},
        {"activated", [](HWND popup, HWND) { SetActiveWindow(popup); }},
        {"brought to the foreground", [](HWND popup, HWND) { SetForegroundWindow(popup); }},
        {"given the focus", [](HWND popup, HWND) { EXPECT_EQ(nullptr, SetFocus(popup)); }},
        {"focus given to its child", [](HWND, HWND child) { EXPECT_EQ(nullptr, SetFocus(child)); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        CTestWindows t;
        CMsgLog log;
        HWND main = t.Create(&log, WS_POPUP | WS_VISIBLE);
        HWND popup = t.Create(&log, WS_POPUP, {0, 0, 80, 60}, main, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
        HWND child = t.Create(&log, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, popup);
        ShowWindow(popup, SW_SHOWNOACTIVATE);
        ASSERT_EQ(main, GetFocus());
        log.Clear();
        way.call(popup, child);
        EXPECT_TRUE(log.Only({WM_ACTIVATE, WM_NCACTIVATE, WM_KILLFOCUS, WM_SETFOCUS}).empty());
        EXPECT_EQ(main, GetActiveWindow());
        EXPECT_EQ(main, GetFocus());
        EXPECT_TRUE(IsWindowVisible(popup));
    }
}

TEST(Messages, PostedInOrderAndFiltered)
{
    CTestWindows t;
    CMsgLog log;
    HWND a = t.Create(&log);
    HWND b = t.Create(&log);
    for (UINT i = 0; i < 5; ++i)
        ASSERT_TRUE(PostMessageW(i % 2 ? a : b, WM_APP + i, i, -static_cast<LPARAM>(i)));
    MSG msg;
    // A window filter takes that window's messages only, a range filter that range only.
    ASSERT_TRUE(PeekMessageW(&msg, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 1));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP + 4, WM_APP + 4, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 4u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP + 4, WM_APP + 4, PM_REMOVE));
    std::vector<UINT> rest;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        rest.push_back(msg.message - WM_APP);
        EXPECT_EQ(msg.lParam, -static_cast<LPARAM>(msg.wParam));
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(rest, (std::vector<UINT>{0, 2, 3}));
    EXPECT_EQ(log.Only({WM_APP, WM_APP + 2, WM_APP + 3}).size(), 3u);

    EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x5550), 0, 0), -1);
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x5550), WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Messages, QueueRefusesBeyondItsLimit)
{
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log);
    int accepted = 0;
    while (PostMessageW(hwnd, WM_APP, 0, 0) && accepted < 20000)
        ++accepted;
    EXPECT_EQ(accepted, 10000);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
}

TEST(Messages, SendCallsTheProcedureAtOnce)
{
    CTestWindows t;
    CMsgLog log;
    log.handler = [](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_USER + 1)
            return static_cast<LRESULT>(w) + l;
        if (m == WM_USER + 2)
            throw std::runtime_error("handler failed");
        return std::nullopt;
    };
    HWND hwnd = t.Create(&log);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 1, 40, 2), 42);
    // An exception must not cross the procedure boundary: reported and answered 0.
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 2, 0, 0), 0);
    EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(0x5550), WM_USER + 1, 1, 1), 0);
}

TEST(Messages, QuitComesAfterPostedMessages)
{
    PostQuitMessage(3);
    PostMessageW(nullptr, WM_APP + 9, 0, 0); // a thread message
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 9));
    EXPECT_EQ(msg.hwnd, nullptr);
    // WM_QUIT is not held back by a filter that excludes it.
    EXPECT_EQ(GetMessageW(&msg, nullptr, WM_APP, WM_APP), 0);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(Messages, NestedLoopReturnsToTheOuterOne)
{
    CTestWindows t;
    CMsgLog log;
    std::vector<std::string> trace;
    HWND hwnd = nullptr;
    log.handler = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_APP + 1) {
            trace.push_back("outer handler begins");
            MSG inner;
            BOOL r;
            while ((r = GetMessageW(&inner, nullptr, 0, 0)) > 0)
                DispatchMessageW(&inner);
            trace.push_back("inner loop ended " + std::to_string(inner.wParam));
            PostMessageW(hwnd, WM_APP + 3, 0, 0);
            PostQuitMessage(0);
            trace.push_back("outer handler ends");
        } else if (m == WM_APP + 2) {
            trace.push_back("inner message");
            PostQuitMessage(7);
        } else if (m == WM_APP + 3) {
            trace.push_back("outer message");
        }
        return std::nullopt;
    };
    hwnd = t.Create(&log);
    PostMessageW(hwnd, WM_APP + 1, 0, 0);
    PostMessageW(hwnd, WM_APP + 2, 0, 0);
    MSG msg;
    BOOL r;
    while ((r = GetMessageW(&msg, nullptr, 0, 0)) > 0)
        DispatchMessageW(&msg);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_EQ(trace, (std::vector<std::string>{"outer handler begins", "inner message", "inner loop ended 7",
                                               "outer handler ends", "outer message"}));
}

TEST(DefaultProc, DefaultAnswersAndFrameButtons)
{
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log, WS_POPUP | WS_VISIBLE, {10, 10, 410, 310});
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(20, 20)), HTCLIENT);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0), TRUE);

    struct Row {
        UINT msg;
        WPARAM wParam;
        bool zoomed, iconic;
    } rows[] = {
        {WM_NCLBUTTONUP, HTMAXBUTTON, true, false},
        {WM_NCLBUTTONUP, HTMAXBUTTON, false, false}, // a second click restores
        {WM_NCLBUTTONDBLCLK, HTCAPTION, true, false},
        {WM_SYSCOMMAND, SC_RESTORE, false, false},
        {WM_NCLBUTTONUP, HTMINBUTTON, false, true},
        {WM_SYSCOMMAND, SC_RESTORE, false, false},
    };
    for (const auto& r : rows) {
        SendMessageW(hwnd, r.msg, r.wParam, 0);
        EXPECT_EQ(IsZoomed(hwnd) != 0, r.zoomed) << std::hex << r.msg << " " << r.wParam;
        EXPECT_EQ(IsIconic(hwnd) != 0, r.iconic) << std::hex << r.msg << " " << r.wParam;
    }

    // The close button asks through WM_CLOSE; a window that answers it itself stays.
    log.handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        return m == WM_CLOSE ? std::optional<LRESULT>(0) : std::nullopt;
    };
    SendMessageW(hwnd, WM_NCLBUTTONUP, HTCLOSE, 0);
    EXPECT_TRUE(IsWindow(hwnd));
    log.handler = nullptr;
    log.Clear();
    SendMessageW(hwnd, WM_NCLBUTTONUP, HTCLOSE, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(
        Pairs(log.Only({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY})),
        (std::vector<std::pair<HWND, UINT>>{{hwnd, WM_SYSCOMMAND}, {hwnd, WM_CLOSE}, {hwnd, WM_DESTROY}}));
}

TEST(Keys, InjectedKeysReachTheFocusWindowAndTranslate)
{
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log, WS_POPUP | WS_VISIBLE);
    ASSERT_EQ(GetFocus(), hwnd);

    // Keys are translated as they arrive, while the modifiers are as they were then.
    auto press = [](UINT vk, BOOL down) {
        NrInjectKey(vk, down);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    };
    press(VK_CONTROL, TRUE);
    press('Q', TRUE);
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    EXPECT_NE(GetKeyState(VK_CONTROL) & 0xF0, 0); // the low-byte test the shell makes
    press('Q', FALSE);
    press(VK_CONTROL, FALSE);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    press(VK_SHIFT, TRUE);
    press('A', TRUE);
    press(VK_SHIFT, FALSE);
    press('7', TRUE);
    std::vector<std::pair<UINT, WPARAM>> keys;
    for (const auto& m : log.Only({WM_KEYDOWN, WM_KEYUP, WM_CHAR}))
        keys.emplace_back(m.msg, m.wParam);
    EXPECT_EQ(keys, (std::vector<std::pair<UINT, WPARAM>>{
                        {WM_KEYDOWN, VK_CONTROL},
                        {WM_KEYDOWN, 'Q'},
                        {WM_CHAR, 0x11}, // Ctrl+Q types the control character
                        {WM_KEYUP, 'Q'},
                        {WM_KEYUP, VK_CONTROL},
                        {WM_KEYDOWN, VK_SHIFT},
                        {WM_KEYDOWN, 'A'},
                        {WM_CHAR, 'A'},
                        {WM_KEYUP, VK_SHIFT},
                        {WM_KEYDOWN, '7'},
                        {WM_CHAR, '7'},
                    }));
    auto up = log.Only({WM_KEYUP});
    EXPECT_EQ(static_cast<DWORD>(up[0].lParam) >> 30, 3u); // released, and it was down
    NrInjectKey('7', FALSE);

    SetFocus(nullptr);
    EXPECT_FALSE(NrInjectKey('B', TRUE));
}

TEST(Keys, KeysWhoseTextComesApartTranslateOnlyToControlCharacters)
{
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log, WS_POPUP | WS_VISIBLE);
    ASSERT_EQ(GetFocus(), hwnd);
    // Every key goes in before the loop runs, as quick typing does: Shift is down again by the
    // time the letter before it is translated.
    const std::vector<std::pair<UINT, BOOL>> typed = {
        {'T', TRUE},     {'T', FALSE},       {VK_SHIFT, TRUE},  {'9', TRUE},
        {'9', FALSE},    {VK_SPACE, TRUE},   {VK_SHIFT, FALSE}, {VK_RETURN, TRUE},
        {VK_BACK, TRUE}, {VK_CONTROL, TRUE}, {'A', TRUE},       {VK_CONTROL, FALSE}};
    for (const auto& [vk, down] : typed)
        ASSERT_TRUE(NrInjectKeyTextApart(vk, down));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_KEYDOWN) {
            EXPECT_NE(0u, static_cast<DWORD>(msg.lParam) & NR_KEYDATA_TEXT_APART);
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    std::vector<WPARAM> chars;
    for (const auto& m : log.Only({WM_CHAR}))
        chars.push_back(m.wParam);
    // No 'T', '9', '(' or space: the display types those. Enter, Backspace and Ctrl+A remain.
    EXPECT_EQ(chars, (std::vector<WPARAM>{VK_RETURN, VK_BACK, 0x01}));
}

TEST(Keys, EachPressIsNumberedAndItsRepeatsCharactersAndKeyUpCarryTheNumber)
{
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log, WS_POPUP | WS_VISIBLE);
    ASSERT_EQ(GetFocus(), hwnd);
    auto pump = [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    };
    // As the presenter feeds a display: the typed text comes after its key's down, and may be
    // of any layout ('п' on the G key, '!' on Shift+1); a character never maps back to a key.
    ASSERT_TRUE(NrInjectKeyTextApart('G', TRUE));
    pump();
    ASSERT_TRUE(NrInjectTypedChar(L'\x43F'));
    ASSERT_TRUE(NrInjectKeyTextApart('G', TRUE)); // held: a repeat, with its own character
    pump();
    ASSERT_TRUE(NrInjectTypedChar(L'\x43F'));
    ASSERT_TRUE(NrInjectKeyTextApart('G', FALSE));
    ASSERT_TRUE(NrInjectKeyTextApart(VK_SHIFT, TRUE));
    ASSERT_TRUE(NrInjectKeyTextApart('1', TRUE));
    pump();
    ASSERT_TRUE(NrInjectTypedChar(L'!'));
    ASSERT_TRUE(NrInjectKeyTextApart('1', FALSE));
    ASSERT_TRUE(NrInjectKeyTextApart(VK_SHIFT, FALSE));
    ASSERT_TRUE(NrInjectKeyTextApart(VK_RETURN, TRUE)); // its character made by TranslateMessage
    pump();
    ASSERT_TRUE(NrInjectKeyTextApart(VK_RETURN, FALSE));
    ASSERT_TRUE(NrInjectKey('G', TRUE)); // the same key again: a new press
    pump();
    ASSERT_TRUE(NrInjectKey('G', FALSE));
    PostMessageW(hwnd, WM_CHAR, L'x', 1); // posted by hand: no press
    ASSERT_TRUE(NrInjectTypedChar(L'y')); // its key is up: the text is of no press
    pump();
    std::vector<std::tuple<UINT, WPARAM, UINT>> seen;
    for (const auto& m : log.Only({WM_KEYDOWN, WM_KEYUP, WM_CHAR}))
        seen.emplace_back(m.msg, m.wParam, NR_KEYDATA_PRESS(m.lParam));
    const UINT g = std::get<2>(seen[0]);
    const UINT shift = g + 1, one = g + 2, enter = g + 3, again = g + 4;
    EXPECT_NE(0u, g);
    EXPECT_EQ(seen, (std::vector<std::tuple<UINT, WPARAM, UINT>>{
                        {WM_KEYDOWN, 'G', g},
                        {WM_CHAR, 0x43F, g},
                        {WM_KEYDOWN, 'G', g},
                        {WM_CHAR, 0x43F, g},
                        {WM_KEYUP, 'G', g},
                        {WM_KEYDOWN, VK_SHIFT, shift},
                        {WM_KEYDOWN, '1', one},
                        {WM_CHAR, '!', one},
                        {WM_KEYUP, '1', one},
                        {WM_KEYUP, VK_SHIFT, shift},
                        {WM_KEYDOWN, VK_RETURN, enter},
                        {WM_CHAR, VK_RETURN, enter},
                        {WM_KEYUP, VK_RETURN, enter},
                        {WM_KEYDOWN, 'G', again},
                        {WM_CHAR, 'g', again},
                        {WM_KEYUP, 'G', again},
                        {WM_CHAR, 'x', 0},
                        {WM_CHAR, 'y', 0},
                    }));
    // The number rides above the key data the system defines: the low half is as before.
    auto downs = log.Only({WM_KEYDOWN});
    EXPECT_EQ(1u, static_cast<DWORD>(downs[0].lParam) & 0xFFFF);
    EXPECT_NE(0u, static_cast<DWORD>(downs[1].lParam) & (1u << 30)); // the repeat was down before
}

} // namespace

namespace {

struct CWaitProbe {
    int hookRuns = 0;
    int flushes = 0;
    static DWORD Hook(void* self)
    {
        ++static_cast<CWaitProbe*>(self)->hookRuns;
        return 1;
    }
    static void Flush(void* self) { ++static_cast<CWaitProbe*>(self)->flushes; }
    static BOOL Never(void*) { return FALSE; }
    static BOOL AfterThreeHookRuns(void* self) { return static_cast<CWaitProbe*>(self)->hookRuns >= 3; }
};

TEST(DrawingWait, KeepsTheIdleHookRunningAndLeavesInputQueued)
{
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log, WS_POPUP | WS_VISIBLE);
    CWaitProbe probe;
    NrSetLoopIdleHook(&CWaitProbe::Hook, &probe);
    log.Clear();
    PostMessageW(hwnd, WM_LBUTTONDOWN, 1, MAKELPARAM(5, 5)); // left button down
    const NR_WAIT_ITEM items[] = {{&CWaitProbe::Never, &probe}, {&CWaitProbe::AfterThreeHookRuns, &probe}};
    EXPECT_EQ(WAIT_OBJECT_0 + 1, NrWaitDrawing(2, items, 5000));
    EXPECT_EQ(3, probe.hookRuns);
    EXPECT_TRUE(log.msgs.empty()); // the click waited in the queue
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_LBUTTONDOWN), msg.message);

    // Nothing ready: the time runs out, still drawing meanwhile.
    probe.hookRuns = 0;
    EXPECT_EQ(WAIT_TIMEOUT, NrWaitDrawing(1, items, 30));
    EXPECT_GE(probe.hookRuns, 2);
    SetLastError(0);
    EXPECT_EQ(WAIT_FAILED, NrWaitDrawing(0, items, 10));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    const NR_WAIT_ITEM empty[] = {{nullptr, nullptr}};
    EXPECT_EQ(WAIT_FAILED, NrWaitDrawing(1, empty, 10));
    NrSetLoopIdleHook(nullptr, nullptr);

    // Without a hook it still answers: an item ready at once is seen before any wait.
    const NR_WAIT_ITEM now[] = {{[](void*) -> BOOL { return TRUE; }, nullptr}};
    EXPECT_EQ(WAIT_OBJECT_0, NrWaitDrawing(1, now, INFINITE));

    // The flush hook runs once per call, on the thread that set it.
    NrFlushDisplay(); // none set: nothing
    NrSetDisplayFlushHook(&CWaitProbe::Flush, &probe);
    NrFlushDisplay();
    EXPECT_EQ(1, probe.flushes);
    NrSetDisplayFlushHook(nullptr, nullptr);
    NrFlushDisplay();
    EXPECT_EQ(1, probe.flushes);
}

} // namespace
