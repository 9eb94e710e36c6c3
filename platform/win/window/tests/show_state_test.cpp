// Rectangles and the show state: moving, maximising through WM_GETMINMAXINFO (with auto-hide
// bars), minimising, restoring and the placement record.
#include <gtest/gtest.h>

#include "test_window.h"

using nrtest::CMsgLog;
using nrtest::CTestWindows;

// gtest compares and prints rectangles through these (found by argument lookup: global).
inline bool operator==(const RECT& a, const RECT& b)
{
    // All four edges count, so two rectangles of equal size at different places are different.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::ostream& operator<<(std::ostream& os, const RECT& r)
{
    return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// The call's result is not checked. Starting from zeros means that a call which writes nothing
// gives an empty rectangle and not leftover stack contents.
RECT WindowRect(HWND hwnd)
{
    RECT r = {};
    GetWindowRect(hwnd, &r);
    return r;
}

// The maximise rule of the system's frameless windows: the work area, each edge that touches the
// screen and holds an auto-hide bar moved one pixel in (so the bar can still be summoned), and
// never smaller than the window's minimum size.
std::optional<LRESULT> MaximiseRule(UINT msg, LPARAM lParam, LONG minWidth, LONG minHeight)
{
    // With nullopt, LogProc passes the message on to DefWindowProcW, so this rule changes nothing
    // but the size query.
    if (msg != WM_GETMINMAXINFO)
        return std::nullopt;
    // lParam points at the sender's own structure, so the answer is written in place and the
    // return value only says that the message was handled.
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
    RECT area;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    APPBARDATA abd = {};
    abd.cbSize = sizeof(abd);
    // The same structure serves all four queries, and only the edge changes between calls.
    auto autoHide = [&](UINT edge) {
        abd.uEdge = edge;
        return SHAppBarMessage(ABM_GETAUTOHIDEBAR, &abd) != 0;
    };
    // The edge is compared first, so a bar is asked for only where the area reaches the screen
    // border. With a 1080 high screen, a bottom of 1080 and a hidden bar there become 1079, while
    // a bottom of 1040 stays as it is.
    if (area.left <= 0 && autoHide(ABE_LEFT))
        area.left += 1;
    if (area.top <= 0 && autoHide(ABE_TOP))
        area.top += 1;
    if (area.right >= GetSystemMetrics(SM_CXSCREEN) && autoHide(ABE_RIGHT))
        area.right -= 1;
    if (area.bottom >= GetSystemMetrics(SM_CYSCREEN) && autoHide(ABE_BOTTOM))
        area.bottom -= 1;
    // The minimum is applied after the insets and wins over them. It grows the area to the right
    // and down from a fixed left and top: 0 to 1000 with a minimum of 1064 becomes 0 to 1064, even
    // past the work area.
    if (area.right - area.left < minWidth)
        area.right = area.left + minWidth;
    if (area.bottom - area.top < minHeight)
        area.bottom = area.top + minHeight;
    mmi->ptMinTrackSize = {minWidth, minHeight};
    mmi->ptMaxPosition = {area.left, area.top};
    // Position and size are stored apart, so the insets must already be in both. Bars at the left
    // and top give position 1, 1 and size 1919 by 1079, which ends at 1920, 1080 again.
    mmi->ptMaxSize = mmi->ptMaxTrackSize = {area.right - area.left, area.bottom - area.top};
    // A zero inside the optional is still an answer: LogProc returns it at once and DefWindowProcW
    // does not get to see the structure.
    return 0;
}

TEST(ShowState, MaximiseFollowsMinMaxInfoAndAutoHideBars)
{
    // autoHideEdges holds one bit per edge, shifted by the ABE_ constant, so one case can have
    // bars on several edges. The expected rectangle is in screen coordinates.
    struct Case {
        const char* what;
        RECT work;
        UINT autoHideEdges;
        LONG minWidth, minHeight;
        RECT expected;
    } cases[] = {
        {"task bar in the work area", {0, 0, 1920, 1040}, 0, 0, 0, {0, 0, 1920, 1040}},
        {"auto-hide bar at the bottom", {0, 0, 1920, 1080}, 1u << ABE_BOTTOM, 0, 0, {0, 0, 1920, 1079}},
        {"auto-hide bars left and top",
         {0, 0, 1920, 1080},
         (1u << ABE_LEFT) | (1u << ABE_TOP),
         0,
         0,
         {1, 1, 1920, 1080}},
        {"auto-hide bar on an edge the work area does not touch",
         {0, 0, 1920, 1040},
         1u << ABE_BOTTOM,
         0,
         0,
         {0, 0, 1920, 1040}},
        {"work area below the minimum size", {0, 0, 1000, 600}, 0, 1064, 700, {0, 0, 1064, 700}},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case resets the desktop facts on the way in and out, so no case
        // inherits the bars or the work area of the one before.
        CTestWindows t;
        NR_DESKTOP_FACTS facts;
        // The whole record is read, changed in two fields and written back, so the other facts,
        // such as the screen size, keep their defaults.
        NrGetDesktopFacts(&facts);
        facts.workArea = c.work;
        facts.autoHideEdges = c.autoHideEdges;
        NrSetDesktopFacts(&facts);

        CMsgLog log;
        // The handler is in place before Create because creating a window sends WM_GETMINMAXINFO
        // too. The references it captures stay valid for the whole round.
        log.handler = [&](HWND, UINT m, WPARAM, LPARAM l) {
            return MaximiseRule(m, l, c.minWidth, c.minHeight);
        };
        HWND hwnd = t.Create(&log, WS_POPUP | WS_VISIBLE, {200, 100, 1264, 800});
        // Creation has logged its own size query and WM_SIZE. Without this the count of two below
        // would include them.
        log.Clear();
        ShowWindow(hwnd, SW_MAXIMIZE);
        EXPECT_EQ(WindowRect(hwnd), c.expected) << c.what;
        EXPECT_TRUE(IsZoomed(hwnd)) << c.what;
        // WM_GETMINMAXINFO is asked before the window takes its maximised size.
        auto seen = log.Only({WM_GETMINMAXINFO, WM_SIZE});
        ASSERT_EQ(seen.size(), 2u) << c.what;
        EXPECT_EQ(seen[0].msg, static_cast<UINT>(WM_GETMINMAXINFO));
        EXPECT_EQ(seen[1].wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));
        // WM_SIZE carries the client size, width in the low word and height in the high one. This
        // popup has no frame, so the client size equals the window size: 1920 and 1079 for the bar
        // at the bottom.
        EXPECT_EQ(seen[1].lParam,
                  MAKELPARAM(c.expected.right - c.expected.left, c.expected.bottom - c.expected.top));

        // The rectangle given at creation must survive the maximise, because restoring goes back
        // to it and not to something worked out from the maximised size.
        ShowWindow(hwnd, SW_RESTORE);
        EXPECT_EQ(WindowRect(hwnd), (RECT{200, 100, 1264, 800})) << c.what;
        EXPECT_FALSE(IsZoomed(hwnd));
    }
}

TEST(ShowState, DefaultMaximiseCoversTheWorkArea)
{
    CTestWindows t;
    CMsgLog log;
    // No handler is set, so DefWindowProcW answers the size query. The window is maximised by its
    // style alone, without a ShowWindow call.
    HWND hwnd = t.Create(&log, WS_POPUP | WS_VISIBLE | WS_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(hwnd));
    // This is the default work area that the fixture's constructor puts back, so the test depends
    // on no earlier test having left its own facts.
    EXPECT_EQ(WindowRect(hwnd), (RECT{0, 0, 1920, 1040}));
}

TEST(ShowState, MinimiseRemembersMaximisedAndPlacementReportsNormalRect)
{
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log, WS_POPUP | WS_VISIBLE, {50, 60, 850, 660});
    ShowWindow(hwnd, SW_MAXIMIZE);
    // Only the minimise is to be counted below, and maximising has logged a WM_SIZE as well.
    log.Clear();
    ShowWindow(hwnd, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(hwnd));
    // A minimised window does not count as maximised, although it will return to that state. The
    // memory of it shows only in the placement flags checked below.
    EXPECT_FALSE(IsZoomed(hwnd));
    auto sizes = log.Only({WM_SIZE});
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, static_cast<WPARAM>(SIZE_MINIMIZED));

    // The length is left at zero on purpose of the check that follows: the call has to fill it in
    // itself.
    WINDOWPLACEMENT wp = {};
    ASSERT_TRUE(GetWindowPlacement(hwnd, &wp));
    EXPECT_EQ(wp.length, sizeof(WINDOWPLACEMENT));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    EXPECT_EQ(wp.flags, static_cast<UINT>(WPF_RESTORETOMAXIMIZED));
    // The normal rectangle is the one from before the maximise, neither the minimised nor the
    // maximised one. It has to stay the same through every change of state here.
    EXPECT_EQ(wp.rcNormalPosition, (RECT{50, 60, 850, 660}));

    ShowWindow(hwnd, SW_RESTORE); // back to maximised, as it was
    EXPECT_TRUE(IsZoomed(hwnd));
    ASSERT_TRUE(GetWindowPlacement(hwnd, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_EQ(wp.rcNormalPosition, (RECT{50, 60, 850, 660}));

    // SW_RESTORE on the minimised window led back to maximised, whereas SW_SHOWNORMAL on the
    // maximised one goes to the normal rectangle.
    ShowWindow(hwnd, SW_SHOWNORMAL);
    EXPECT_EQ(WindowRect(hwnd), (RECT{50, 60, 850, 660}));
    ASSERT_TRUE(GetWindowPlacement(hwnd, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
}

TEST(ShowState, SetWindowPlacementRestoresSavedRectangle)
{
    CTestWindows t;
    CMsgLog log;
    // The window starts hidden and with another rectangle, so both the visibility and the position
    // checked below can only come from the placement.
    HWND hwnd = t.Create(&log, WS_POPUP, {0, 0, 100, 100});
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof(wp);
    wp.showCmd = SW_SHOWMAXIMIZED;
    wp.rcNormalPosition = {428, 170, 1492, 870};
    // One call shows the window, maximises it and stores the rectangle for later. The stored
    // rectangle becomes visible only after the restore, as 1064 by 700 at 428, 170.
    ASSERT_TRUE(SetWindowPlacement(hwnd, &wp));
    EXPECT_TRUE(IsZoomed(hwnd));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_EQ(WindowRect(hwnd), (RECT{428, 170, 1492, 870}));
}

TEST(ShowState, ShowAndHideAnswerPreviousVisibility)
{
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log);
    // The answer is the visibility before the call and not success, so the first show of a hidden
    // window returns FALSE although it worked.
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));
    EXPECT_TRUE(ShowWindow(hwnd, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));
    EXPECT_FALSE(ShowWindow(hwnd, SW_HIDE));
    auto shows = log.Only({WM_SHOWWINDOW});
    ASSERT_EQ(shows.size(), 2u); // only real changes are told
    EXPECT_EQ(shows[0].wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(shows[1].wParam, static_cast<WPARAM>(FALSE));
    // The window is hidden here, so FALSE would also be the normal answer. Only the last error
    // tells that the command was refused.
    EXPECT_FALSE(ShowWindow(hwnd, 99));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // A child is visible only while its parent is.
    HWND child = t.Create(&log, WS_CHILD | WS_VISIBLE, {0, 0, 5, 5}, hwnd);
    // The child carries WS_VISIBLE itself, but its parent was hidden above. Showing the parent is
    // enough to make it visible, with no call on the child.
    EXPECT_FALSE(IsWindowVisible(child));
    ShowWindow(hwnd, SW_SHOWNA);
    EXPECT_TRUE(IsWindowVisible(child));
}

TEST(Geometry, MovesSizesAndCoordinates)
{
    CTestWindows t;
    CMsgLog log;
    HWND top = t.Create(&log, WS_POPUP, {100, 50, 500, 350});
    HWND child = t.Create(&log, WS_CHILD, {10, 20, 110, 70}, top);
    // A child is placed relative to its parent's client area: 100 + 10 and 50 + 20 give 110, 70,
    // and its size of 100 by 50 gives the other corner.
    EXPECT_EQ(WindowRect(child), (RECT{110, 70, 210, 120}));
    RECT client;
    ASSERT_TRUE(GetClientRect(child, &client));
    EXPECT_EQ(client, (RECT{0, 0, 100, 50}));

    POINT p = {115, 75};
    // The child's client area begins at 110, 70 on the screen, so 115, 75 becomes 5, 5, and the
    // way back has to add the same origin.
    ASSERT_TRUE(ScreenToClient(child, &p));
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 5);
    ASSERT_TRUE(ClientToScreen(child, &p));
    EXPECT_EQ(p.x, 115);

    log.Clear();
    ASSERT_TRUE(MoveWindow(top, 0, 0, 400, 300, TRUE)); // a move, no resize
    EXPECT_EQ(log.Only({WM_MOVE}).size(), 1u);
    EXPECT_EQ(log.Only({WM_SIZE}).size(), 0u);
    // The child keeps its offset of 10, 20 in the parent, so moving the parent to 0, 0 shifts its
    // screen rectangle without a call on the child.
    EXPECT_EQ(WindowRect(child), (RECT{10, 20, 110, 70}));

    log.Clear();
    // SWP_NOMOVE makes the two zeros for the position meaningless. The window stays at 0, 0
    // because the move above put it there.
    ASSERT_TRUE(SetWindowPos(top, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_EQ(WindowRect(top), (RECT{0, 0, 640, 480}));
    auto sizes = log.Only({WM_SIZE, WM_MOVE});
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].lParam, MAKELPARAM(640, 480));

    // SWP_NOSIZE keeps the size; a centring move as the window layer makes it.
    RECT proposed = {};
    // With a nonzero wParam, the first rectangle is the proposed window rectangle. It is copied
    // out here because the structure belongs to the sender, and nullopt leaves the calculation to
    // DefWindowProcW.
    log.handler = [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_NCCALCSIZE && w)
            proposed = reinterpret_cast<NCCALCSIZE_PARAMS*>(l)->rgrc[0];
        return std::nullopt;
    };
    // The zero width and height are ignored, so 640 by 480 is kept: 640 + 640 is 1280 and 280 +
    // 480 is 760.
    ASSERT_TRUE(SetWindowPos(top, nullptr, 640, 280, 0, 0, 0x35));
    EXPECT_EQ(proposed, (RECT{640, 280, 1280, 760}));
    EXPECT_EQ(WindowRect(top), (RECT{640, 280, 1280, 760}));
    // The log was last cleared before the resize to 640 by 480, so this count also shows that the
    // plain resize sent no WM_NCCALCSIZE.
    EXPECT_EQ(log.Only({WM_NCCALCSIZE}).size(), 1u); // SWP_FRAMECHANGED
}

TEST(Geometry, ZOrderFollowsActivationAndSetWindowPos)
{
    CTestWindows t;
    CMsgLog log;
    HWND a = t.Create(&log, WS_POPUP | WS_VISIBLE);
    HWND b = t.Create(&log, WS_POPUP | WS_VISIBLE);
    // The search goes down from the top of the z-order, so it serves as a probe for the topmost
    // window of the class. The window made last starts on top.
    EXPECT_EQ(FindWindowW(t.ClassName().c_str(), nullptr), b);
    EXPECT_TRUE(BringWindowToTop(a));
    EXPECT_EQ(FindWindowW(t.ClassName().c_str(), nullptr), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    // Position and size are held by the flags, so only the order changes. GW_HWNDPREV then names
    // the window directly above.
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindow(a, GW_HWNDPREV), b);
}

} // namespace
