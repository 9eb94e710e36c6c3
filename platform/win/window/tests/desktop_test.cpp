// Desktop facts: metrics, work area, auto-hide bars, monitor, key state and cursor.
#include <gtest/gtest.h>

#include "test_window.h"

namespace {

// Checks what the desktop calls answer when their source is a settable set of facts instead of a
// real screen. A test writes facts through the Nr functions, then asks through the Windows calls,
// and in places sets through Windows and reads the facts back. The facts, key states and current
// cursor are shared by the whole process, so the fixture resets them before and after each test.
// Without that, a screen size or a held key would leak into the next test.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override { NrResetDesktopFacts(); }
    void TearDown() override { NrResetDesktopFacts(); }
};

TEST_F(DesktopTest, MetricsAndWorkAreaFollowTheFacts)
{
    NR_DESKTOP_FACTS f = {2560, 1440, {0, 30, 2560, 1440}, 0, {5, 6}};
    NrSetDesktopFacts(&f);
    // The full-screen height is that of the work area, not the screen: 1440 - 30 = 1410. An
    // unknown index such as 12345 gives 0.
    struct Row {
        int index;
        int value;
    } rows[] = {
        {SM_CXSCREEN, 2560},
        {SM_CYSCREEN, 1440},
        {SM_CXFULLSCREEN, 2560},
        {SM_CYFULLSCREEN, 1410},
        {SM_CMONITORS, 1},
        {SM_CXVIRTUALSCREEN, 2560},
        {12345, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(GetSystemMetrics(r.index), r.value) << r.index;

    RECT work = {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.top, 30);
    // Setting the work area has to write through to the facts, so they are read back below; a
    // right edge of 1000 shows that it did.
    RECT smaller = {0, 0, 1000, 700};
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &smaller, 0));
    NrGetDesktopFacts(&f);
    EXPECT_EQ(f.workArea.right, 1000);
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
    EXPECT_FALSE(SystemParametersInfoW(0x1234, 0, &work, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    DWORD timeout = 0;
    // For this action the value travels in the pointer argument itself, so a null pointer here
    // means a timeout of 0, not a missing buffer.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                                      reinterpret_cast<PVOID>(static_cast<UINT_PTR>(0)),
                                      SPIF_UPDATEINIFILE | SPIF_SENDCHANGE));
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0));
    EXPECT_EQ(timeout, 0u);

    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 5);
    SetCursorPos(40, 50);
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.y, 50);
}

TEST_F(DesktopTest, AutoHideBarsPerEdge)
{
    // Starting from the current facts changes the edges alone. Each edge is one bit, 1 << edge:
    // left (0) and bottom (3) give 1 | 8 = 9, so edges 1, 2 and 7 must report no bar.
    NR_DESKTOP_FACTS f;
    NrGetDesktopFacts(&f);
    f.autoHideEdges = (1u << ABE_BOTTOM) | (1u << ABE_LEFT);
    NrSetDesktopFacts(&f);
    APPBARDATA abd = {};
    abd.cbSize = sizeof(abd);
    for (UINT edge : {0u, 1u, 2u, 3u, 7u}) { // left, top, right, bottom, and no edge
        abd.uEdge = edge;
        bool expected = edge == ABE_LEFT || edge == ABE_BOTTOM;
        EXPECT_EQ(SHAppBarMessage(ABM_GETAUTOHIDEBAR, &abd) != 0, expected) << edge;
    }
    EXPECT_EQ(SHAppBarMessage(ABM_GETSTATE, &abd), static_cast<UINT_PTR>(ABS_AUTOHIDE));
    EXPECT_EQ(SHAppBarMessage(ABM_GETAUTOHIDEBAR, nullptr), 0u);
    NrResetDesktopFacts();
    EXPECT_EQ(SHAppBarMessage(ABM_GETSTATE, &abd), 0u);
}

TEST_F(DesktopTest, OneMonitorWithTheScreenAndWorkArea)
{
    nrtest::CTestWindows t;
    nrtest::CMsgLog log;
    HWND hwnd = t.Create(&log);
    HMONITOR mon = MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_NE(mon, nullptr);
    // An unknown window gives null only because no fallback to the primary monitor was asked for.
    EXPECT_EQ(MonitorFromWindow(reinterpret_cast<HWND>(0x5550), MONITOR_DEFAULTTONULL), nullptr);
    MONITORINFO mi = {};
    EXPECT_FALSE(GetMonitorInfoW(mon, &mi)); // cbSize not set
    mi.cbSize = sizeof(mi);
    ASSERT_TRUE(GetMonitorInfoW(mon, &mi));
    // These are the default facts, restored by SetUp: 1920 wide, with a work area ending at 1040.
    EXPECT_EQ(mi.rcMonitor.right, 1920);
    EXPECT_EQ(mi.rcWork.bottom, 1040);
    EXPECT_EQ(mi.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
}

TEST_F(DesktopTest, KeyStateIsWindowsShaped)
{
    // A held key sets 0xFF80 and a toggled one sets bit 0, so Caps Lock both down and on reads
    // 0xFF81.
    struct Row {
        int setKey;
        BOOL down, toggled;
        int askKey;
        SHORT expected;
    } rows[] = {
        {VK_SHIFT, TRUE, FALSE, VK_SHIFT, static_cast<SHORT>(0xFF80)},
        {VK_CAPITAL, FALSE, TRUE, VK_CAPITAL, 1},
        {VK_CAPITAL, TRUE, TRUE, VK_CAPITAL, static_cast<SHORT>(0xFF81)},
        {VK_RCONTROL, TRUE, FALSE, VK_CONTROL, static_cast<SHORT>(0xFF80)}, // either side counts
        {VK_LMENU, TRUE, FALSE, VK_MENU, static_cast<SHORT>(0xFF80)},
        {'Q', FALSE, FALSE, 'Q', 0},
        {300, TRUE, TRUE, 300, 0}, // out of range: ignored
    };
    for (const auto& r : rows) {
        // Caps Lock appears in two rows, so each row starts with no keys set.
        NrResetDesktopFacts();
        NrSetKeyState(r.setKey, r.down, r.toggled);
        EXPECT_EQ(GetKeyState(r.askKey), r.expected) << r.setKey;
    }
    NrSetKeyState(VK_SHIFT, TRUE, TRUE);
    // The asynchronous state carries only the down bit: the key is toggled too, yet bit 0 stays
    // clear.
    EXPECT_EQ(static_cast<USHORT>(GetAsyncKeyState(VK_SHIFT)), 0x8000);
}

TEST_F(DesktopTest, CursorKindIsRecorded)
{
    EXPECT_EQ(NrGetCursorKind(), 0u);
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(wait, nullptr);
    ASSERT_NE(wait, arrow);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), wait);
    // SetCursor returns the cursor it replaces, which is null here because SetUp left none
    // current.
    EXPECT_EQ(SetCursor(arrow), nullptr);
    // The wait-cursor guard pattern: make the wait cursor current, then put the previous back.
    HCURSOR previous = SetCursor(wait);
    // The recorded kind is the system cursor's resource number: 32514 for IDC_WAIT, 32512 for
    // IDC_ARROW.
    EXPECT_EQ(NrGetCursorKind(), 32514u);
    SetCursor(previous);
    EXPECT_EQ(NrGetCursorKind(), 32512u);
    EXPECT_EQ(GetCursor(), arrow);

    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadCursorW(reinterpret_cast<HINSTANCE>(0x1000), IDC_ARROW), nullptr);
}

TEST_F(DesktopTest, ImageCursorsKeepTheirPixelsAndHotSpot)
{
    // Three pixels by two, row after row: index 4 is the middle of the second row, and the hot
    // spot (2, 1) is the last pixel.
    const DWORD pixels[6] = {0xFF000000, 0x80FFFFFF, 0, 0xFF102030, 0xFF405060, 0x00000000};
    HCURSOR hand = NrCreateImageCursor(3, 2, pixels, 2, 1);
    ASSERT_NE(hand, nullptr);
    NR_CURSOR_IMAGE info{};
    DWORD back[6] = {};
    ASSERT_TRUE(NrGetCursorImage(hand, &info, back));
    EXPECT_EQ(3, info.width);
    EXPECT_EQ(2, info.height);
    EXPECT_EQ(2, info.hotX);
    EXPECT_EQ(1, info.hotY);
    EXPECT_EQ(0x80FFFFFFu, back[1]);
    EXPECT_EQ(0xFF405060u, back[4]);
    // Made current like any cursor; not a system kind.
    SetCursor(hand);
    EXPECT_EQ(GetCursor(), hand);
    EXPECT_EQ(NrGetCursorKind(), 0u);
    HCURSOR other = NrCreateImageCursor(1, 1, pixels, 0, 0);
    EXPECT_NE(other, hand);
    EXPECT_FALSE(NrGetCursorImage(LoadCursorW(nullptr, IDC_WAIT), &info, nullptr));
    EXPECT_TRUE(DestroyCursor(LoadCursorW(nullptr, IDC_WAIT))); // shared: stays
    EXPECT_TRUE(DestroyCursor(hand));
    EXPECT_FALSE(NrGetCursorImage(hand, &info, nullptr));
    EXPECT_FALSE(DestroyCursor(hand));
    EXPECT_TRUE(DestroyCursor(other));
    SetCursor(nullptr);

    struct Bad {
        int w, h, x, y;
        bool pixels;
    };
    // Each row breaks one rule: zero width, a width of 257, a hot spot at x = 3 where 0 to 2 fit,
    // a negative y, no pixels. The 257 case must be refused before any pixel is read, as the array
    // holds six.
    for (const Bad& b : {Bad{0, 2, 0, 0, true}, Bad{257, 1, 0, 0, true}, Bad{3, 2, 3, 0, true},
                         Bad{3, 2, 0, -1, true}, Bad{3, 2, 0, 0, false}}) {
        // Cleared so that an error left by the previous row cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(NrCreateImageCursor(b.w, b.h, b.pixels ? pixels : nullptr, b.x, b.y), nullptr)
            << b.w << "x" << b.h;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

} // namespace
