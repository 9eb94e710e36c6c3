// The window table: classes, creation and destruction messages, window data, owner and parent.
#include <gtest/gtest.h>

#include "test_window.h"

using nrtest::CMsgLog;
using nrtest::CTestWindows;

namespace {

TEST(WindowClass, RegisterFindAndUnregisterIgnoringCase)
{
    std::wstring name = nrtest::UniqueName(L"MixedCase");
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    // An easily recognised value: reading it back below shows that the lookup found this
    // registration.
    wc.cbWndExtra = 4;
    wc.lpszClassName = name.c_str();
    ATOM atom = RegisterClassExW(&wc);
    ASSERT_NE(atom, 0);

    // The same structure is accepted once and then refused with a zero atom, and the first
    // registration must stay usable for the rest of the test.
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    // Lookup ignores case, yet the class keeps the spelling it was registered with, as the check
    // of GetClassNameW below shows. Digits and hyphens in the name are not changed by this loop.
    std::wstring upper = name;
    for (auto& c : upper)
        c = static_cast<wchar_t>(towupper(c));
    WNDCLASSEXW info = {};
    EXPECT_NE(GetClassInfoExW(nullptr, upper.c_str(), &info), 0);
    EXPECT_EQ(info.cbWndExtra, 4);

    // The atom stands in for the name, so this also shows that both lead to the same class.
    HWND hwnd = CreateWindowExW(0, MAKEINTATOM(atom), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_NE(hwnd, nullptr);
    wchar_t buf[128];
    // The count leaves out the terminating null, so it equals the length of the name.
    EXPECT_EQ(GetClassNameW(hwnd, buf, 128), static_cast<int>(name.size()));
    EXPECT_EQ(std::wstring(buf), name);

    // A live window blocks the removal. The refused call must leave the class registered, or the
    // second attempt, made with the upper-case name after the window is gone, would fail.
    EXPECT_FALSE(UnregisterClassW(name.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(UnregisterClassW(upper.c_str(), nullptr));
    EXPECT_EQ(CreateWindowExW(0, name.c_str(), L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(WindowClass, BadRegistrationsAreRefused)
{
    // One structure is corrected and spoiled step by step, so each refusal has one cause. cbSize
    // is set before the bad names are tried, as otherwise the missing size would explain those
    // failures too.
    WNDCLASSEXW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"NoSize";
    EXPECT_EQ(RegisterClassExW(&wc), 0); // cbSize missing
    wc.cbSize = sizeof(wc);
    wc.lpszClassName = L"";
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    wc.lpszClassName = nullptr;
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(RegisterClassExW(nullptr), 0);
    // This checks the error of the last call only, the one with a null pointer. The earlier
    // refusals are pinned by their zero atom alone.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(WindowLife, CreationAndDestructionMessagesInOrder)
{
    CTestWindows t;
    CMsgLog log;
    // WS_VISIBLE matters here: the list below expects a WM_SHOWWINDOW at its end, which a window
    // created hidden has no reason to send.
    HWND parent = t.Create(&log, WS_POPUP | WS_VISIBLE);
    ASSERT_NE(parent, nullptr);
    auto created =
        log.Only({WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW});
    std::vector<UINT> order;
    for (const auto& m : created)
        order.push_back(m.msg);
    EXPECT_EQ(order, (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE,
                                        WM_MOVE, WM_SHOWWINDOW}));
    // Entry 4 is the WM_SIZE. The default rectangle runs from 100, 100 to 500, 400, which makes
    // 400 by 300.
    EXPECT_EQ(created[4].lParam, MAKELPARAM(400, 300));
    EXPECT_TRUE(IsWindowVisible(parent));

    HWND child = t.Create(&log, WS_CHILD | WS_VISIBLE, {10, 10, 50, 50}, parent);
    // The child is passed as parent, but a popup is owned by the top-level window above it. That
    // is why destroying the parent takes this window along.
    HWND owned = t.Create(&log, WS_POPUP, {0, 0, 10, 10}, child);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(owned, nullptr);
    log.Clear();
    EXPECT_TRUE(DestroyWindow(parent));
    // All three windows write to the same log, which is what makes the order between them visible.
    // Pairs of window and message are compared, as the message types alone would not show whose
    // turn it was.
    std::vector<std::pair<HWND, UINT>> gone;
    for (const auto& m : log.Only({WM_DESTROY, WM_NCDESTROY}))
        gone.emplace_back(m.hwnd, m.msg);
    // Owned windows go first; a parent hears WM_DESTROY before its children and WM_NCDESTROY after.
    EXPECT_EQ(gone, (std::vector<std::pair<HWND, UINT>>{{owned, WM_DESTROY},
                                                        {owned, WM_NCDESTROY},
                                                        {parent, WM_DESTROY},
                                                        {child, WM_DESTROY},
                                                        {child, WM_NCDESTROY},
                                                        {parent, WM_NCDESTROY}}));
    for (HWND h : {parent, child, owned})
        EXPECT_FALSE(IsWindow(h));
    // The handle is stale after the first destruction, so a second call has to fail with an error
    // and send nothing to a window.
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowLife, DestroyFromInsideWmDestroyTearsDownOnce)
{
    CTestWindows t;
    CMsgLog log;
    // The calls nest: destroying the child sends WM_DESTROY, whose handler destroys the child
    // again and then its parent. The parent's own WM_DESTROY runs the same handler once more,
    // while the child is still being torn down. Each window has to be marked as going before its
    // message is sent, or this would not end.
    log.handler = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_DESTROY) {
            DestroyWindow(h); // as a handler that cleans up after itself might
            DestroyWindow(GetParent(h));
        }
        return std::nullopt;
    };
    HWND parent = t.Create(&log, WS_POPUP);
    HWND child = t.Create(&log, WS_CHILD, {0, 0, 5, 5}, parent);
    // The outer call still reports success, although the parent was destroyed while it was
    // running.
    EXPECT_TRUE(DestroyWindow(child));
    EXPECT_EQ(log.Only({WM_DESTROY}).size(), 2u); // the child once, the parent once
    EXPECT_EQ(log.Only({WM_NCDESTROY}).size(), 2u);
    EXPECT_FALSE(IsWindow(parent));
}

TEST(WindowLife, RefusedCreationLeavesNoWindow)
{
    CTestWindows t;
    // Both refusals use the same fixture but a log of their own, so the second round also shows
    // that the class still works after a failed creation.
    for (UINT refuse : {static_cast<UINT>(WM_NCCREATE), static_cast<UINT>(WM_CREATE)}) {
        CMsgLog log;
        HWND seen = nullptr;
        log.handler = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // Create returns null in these cases, so the handle of the half-made window can only
            // be caught from its messages.
            seen = h;
            // The two messages refuse in different ways: zero from WM_NCCREATE and -1 from
            // WM_CREATE. A zero from WM_CREATE would let the creation go on.
            if (m == refuse)
                return m == WM_NCCREATE ? 0 : -1;
            return std::nullopt;
        };
        EXPECT_EQ(t.Create(&log), nullptr) << refuse;
        EXPECT_FALSE(IsWindow(seen));
    }
}

TEST(WindowLife, ChildNeedsALiveParent)
{
    CTestWindows t;
    CMsgLog log;
    // The default parent is null, which is fine for a popup but not for a child. The second case
    // uses a popup, so there it is the unknown handle that causes the refusal.
    EXPECT_EQ(t.Create(&log, WS_CHILD), nullptr);
    EXPECT_EQ(t.Create(&log, WS_POPUP, {0, 0, 1, 1}, reinterpret_cast<HWND>(0x7777770)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowData, LongPtrSlotsAndExtraBytes)
{
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log, WS_POPUP | WS_THICKFRAME);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE), static_cast<LONG>(WS_POPUP | WS_THICKFRAME));
    // The setter answers the value it replaces, so one call checks both the old style and, with
    // the read below, the new one.
    EXPECT_EQ(SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_MAXIMIZEBOX)),
              static_cast<LONG>(WS_POPUP | WS_THICKFRAME));
    // WS_POPUP is the top bit, so the style is negative as a LONG and is sign-extended when
    // widened. The inner cast gives the expected value the same extension.
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE),
              static_cast<LONG_PTR>(static_cast<LONG>(WS_POPUP | WS_MAXIMIZEBOX)));

    // The class gave 16 extra bytes: offsets 0 and 8 hold a pointer, 12 holds only a LONG.
    EXPECT_EQ(SetWindowLongPtrW(hwnd, 8, 0x1122334455667788), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, 8), 0x1122334455667788);
    // The bytes are little-endian, so offset 12 holds the upper half of the pointer written at 8,
    // which is 0x11223344. Writing 7 here replaces that half only.
    EXPECT_EQ(SetWindowLongW(hwnd, 12, 7), 0x11223344);
    EXPECT_EQ(GetWindowLongW(hwnd, 12), 7);
    // Zero is also a valid stored value, so the last error is cleared first and then tells a
    // refusal apart. A pointer at 12 would need bytes 12 to 19, and the window has 16.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, 12), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    EXPECT_EQ(SetWindowLongPtrW(hwnd, -100, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

    // User data round trip (the test's log pointer lives there).
    LONG_PTR mine = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    EXPECT_EQ(mine, reinterpret_cast<LONG_PTR>(&log));

    EXPECT_EQ(GetWindowLongPtrW(reinterpret_cast<HWND>(0x1230), GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowData, TitleThroughMessages)
{
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log);
    // Setting the title goes through the window procedure, which is why the log holds one
    // WM_SETTEXT below.
    EXPECT_TRUE(SetWindowTextW(hwnd, L"Nocturne"));
    wchar_t buf[5];
    // Five elements hold four characters and the terminator. The length query is not bound by a
    // buffer and still answers 8.
    EXPECT_EQ(GetWindowTextW(hwnd, buf, 5), 4); // cut to the buffer, always terminated
    EXPECT_EQ(std::wstring(buf), L"Noct");
    EXPECT_EQ(GetWindowTextLengthW(hwnd), 8);
    EXPECT_EQ(log.Only({WM_SETTEXT}).size(), 1u);
    // Class and title must both match, so the right class with another title finds nothing.
    EXPECT_EQ(FindWindowW(t.ClassName().c_str(), L"Nocturne"), hwnd);
    EXPECT_EQ(FindWindowW(t.ClassName().c_str(), L"Other"), nullptr);
}

TEST(WindowRelations, PopupParentBecomesOwner)
{
    CTestWindows t;
    CMsgLog log;
    HWND top = t.Create(&log, WS_POPUP);
    HWND child = t.Create(&log, WS_CHILD, {5, 5, 20, 20}, top);
    HWND popup = t.Create(&log, WS_POPUP, {0, 0, 10, 10}, child); // a child as parent: its top level owns
    HWND overlapped = t.Create(&log, WS_OVERLAPPED, {0, 0, 10, 10}, top);
    HWND unowned = t.Create(&log, WS_POPUP, {0, 0, 10, 10}, GetDesktopWindow());

    // GetParent answers the parent of a child and the owner of a popup, but null for an overlapped
    // window even when it has an owner. GA_ROOT follows parents and not owners, so an owned window
    // is its own root. The desktop as parent means no owner.
    struct Row {
        HWND hwnd;
        HWND parent; // GetParent
        HWND owner;  // GetWindow(GW_OWNER)
        HWND root;   // GetAncestor(GA_ROOT)
    } rows[] = {
        {top, nullptr, nullptr, top},
        {child, top, nullptr, top},
        {popup, top, top, popup},
        {overlapped, nullptr, top, overlapped},
        {unowned, nullptr, nullptr, unowned},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(GetParent(r.hwnd), r.parent);
        EXPECT_EQ(GetWindow(r.hwnd, GW_OWNER), r.owner);
        EXPECT_EQ(GetAncestor(r.hwnd, GA_ROOT), r.root);
    }
    EXPECT_TRUE(IsChild(top, child));
    // Ownership does not make a descendant, although GetParent names the same window for both.
    EXPECT_FALSE(IsChild(top, popup));
    EXPECT_EQ(GetWindow(top, GW_CHILD), child);
    EXPECT_EQ(GetAncestor(child, GA_PARENT), top);
    EXPECT_EQ(GetAncestor(top, GA_PARENT), GetDesktopWindow());
}

TEST(WindowRelations, FindWindowSkipsChildrenAndDesktop)
{
    CTestWindows t;
    CMsgLog log;
    HWND hidden = t.Create(&log, WS_POPUP); // hidden windows are found too
    // This child is of the same class and newer than its parent, so a search that looked at
    // children could return it instead.
    t.Create(&log, WS_CHILD, {0, 0, 1, 1}, hidden);
    EXPECT_EQ(FindWindowW(t.ClassName().c_str(), nullptr), hidden);
    EXPECT_EQ(FindWindowW(L"#32769", nullptr), nullptr);
    // The child goes with its parent, so no window of the class is left to find.
    DestroyWindow(hidden);
    EXPECT_EQ(FindWindowW(t.ClassName().c_str(), nullptr), nullptr);
}

TEST(WindowRelations, ThreadAndProcessOfAWindow)
{
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log);
    // Zero is no process id of a running test, so the comparison below passes only if the call has
    // written to it.
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(hwnd, &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
}

} // namespace
