// The window base: creation, hit testing of the frame, min/max tracking, centring, frame
// controls, key filtering and the destroy path.
#include "window/my_lum_window.h"

#include <algorithm>

#include "test_windows.h"
#include "testing/found.h"
#include "window_test_helpers.h"

namespace shelltest {
namespace {

using PubLumora::Element;

// The root declares no Width or Height, so the window keeps the rectangle it is given. With the
// window at (100, 100), the title covers screen y 100 to 139 and Btn_Close covers x 460 to 489.
const char* kFrameLayout = R"(<Canvas Name="Root">
  <Border Name="Dpl_Title" Left="0" Top="0" Width="400" Height="40" Background="#303030"/>
  <CheckBox Name="Chk_Restore" Left="330" Top="5" Width="30" Height="30"/>
  <Button Name="Btn_Min" Left="300" Top="5" Width="30" Height="30"/>
  <Button Name="Btn_Close" Left="360" Top="5" Width="30" Height="30"/>
  <Border Name="Cap_Hidden" Left="0" Top="60" Width="200" Height="40" Visibility="Collapsed"/>
  <Edit Name="Edt_Name" Left="20" Top="120" Width="200" Height="24"/>
</Canvas>)";

// Only the window held in m_window is cleaned up here. A test that makes further windows in local
// variables has to destroy and release them itself.
class WindowBaseTest : public WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        WriteProgramFile("UI/Test_Frame.xml", kFrameLayout);
    }
    void TearDown() override
    {
        // Tests that keep their windows in locals leave this null. A window the test has already
        // destroyed is fine too, since a second DestroyWindow just answers 0.
        if (m_window) {
            m_window->DestroyWindow();
            m_window->Release();
            m_window = nullptr;
        }
        WindowLayerTest::TearDown();
    }
    // A window at (100, 100, 500, 400), shown.
    CTestWindow* Create(DWORD style = WS_POPUP)
    {
        // The pointer is overwritten without a release, so a test calls this at most once and not
        // after filling m_window by hand.
        m_window = NewWindow<CTestWindow>();
        // The numbers are edges: 100 to 500 and 100 to 400 give a window of 400 by 300.
        EXPECT_EQ(1, m_window->CreateFromLayout(App(), nullptr, style, L"\\UI\\Test_Frame.xml", L"TestFrame",
                                                nullptr, 100, 100, 500, 400));
        m_window->ShowWindow(SW_SHOW);
        m_driver.Pump();
        return m_window;
    }
    // Calls the handler directly instead of sending the message, so the window's own answer stays
    // visible. When sent, an unhandled HTNOWHERE would be replaced by the system's answer, such as
    // HTCLIENT.
    LRESULT NcHit(int x, int y, BOOL* handled)
    {
        *handled = FALSE;
        // The point is in screen coordinates, with x in the low word and y in the high word, as
        // WM_NCHITTEST carries it.
        return m_window->OnWindowMessage(m_window->GetNativeWindow(), WM_NCHITTEST, 0, MAKELPARAM(x, y),
                                         handled);
    }

    CTestWindow* m_window = nullptr;
};

TEST_F(WindowBaseTest, LayoutWithoutDeclaredSizeKeepsTheGivenRectangle)
{
    Create();
    RECT r = WindowRect(m_window->GetHandle());
    EXPECT_EQ(100, r.left);
    EXPECT_EQ(100, r.top);
    EXPECT_EQ(500, r.right);
    EXPECT_EQ(400, r.bottom);
    EXPECT_NE(nullptr, m_window->GetLayoutRoot());
    EXPECT_NE(nullptr, m_window->GetTabService());
    // The window was created with WS_POPUP alone, so the layered bit comes from the window layer.
    EXPECT_EQ(WS_EX_LAYERED, GetWindowLongW(m_window->GetHandle(), GWL_EXSTYLE) & WS_EX_LAYERED);
}

TEST_F(WindowBaseTest, LayoutWithDeclaredSizeTakesItAtTheOrigin)
{
    // Fractions are cut off, not rounded: 321.7 becomes 321. The rectangle passed below is ignored
    // altogether, its position included.
    WriteProgramFile("UI/Test_Sized.xml", R"(<Canvas Name="Root" Width="321.7" Height="222.2"/>)");
    CTestWindow* w = NewWindow<CTestWindow>();
    ASSERT_EQ(1, w->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Sized.xml", L"TestFrame", nullptr,
                                     100, 100, 500, 400));
    RECT r = WindowRect(w->GetHandle());
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(0, r.top);
    EXPECT_EQ(321, r.right);
    EXPECT_EQ(222, r.bottom);
    w->DestroyWindow();
    w->Release();
}

TEST_F(WindowBaseTest, MissingOrMalformedLayoutLeavesNoWindow)
{
    // The Button is never closed, so the file exists but cannot be parsed; the other path names no
    // file at all.
    WriteProgramFile("UI/Test_Bad.xml", "<Canvas Name=\"Root\"><Button Name=\"a\"></Canvas>");
    for (const wchar_t* path : {L"\\UI\\Nothing.xml", L"\\UI\\Test_Bad.xml"}) {
        CTestWindow* w = NewWindow<CTestWindow>();
        size_t before = App()->GetWindows().size();
        EXPECT_EQ(0,
                  w->CreateFromLayout(App(), nullptr, WS_POPUP, path, L"TestFrame", nullptr, 0, 0, 10, 10));
        EXPECT_EQ(nullptr, w->GetNativeWindow());
        // Pumping lets any posted clean-up finish before the windows are counted again.
        m_driver.Pump();
        EXPECT_EQ(before, App()->GetWindows().size());
        // A failed creation does not free the object: the caller still holds its reference and
        // must release it.
        w->Release();
    }
    CTestWindow* w = NewWindow<CTestWindow>();
    // A missing application and a missing path are refused with 0 as well, and the same object can
    // be tried again after a failure.
    EXPECT_EQ(0, w->CreateFromLayout(nullptr, nullptr, WS_POPUP, L"\\UI\\Test_Frame.xml", L"TestFrame",
                                     nullptr, 0, 0, 10, 10));
    EXPECT_EQ(0, w->CreateFromLayout(App(), nullptr, WS_POPUP, nullptr, L"TestFrame", nullptr, 0, 0, 10, 10));
    w->Release();
}

TEST_F(WindowBaseTest, HitTestBandsGripCaptionAndNoDrag)
{
    Create();
    ASSERT_EQ(1, m_window->BindControl("Dpl_Title", WND_ROLE_CAPTION));
    // Binding succeeds although the element is collapsed; whether it is visible counts only at the
    // time of the hit test. It would cover screen x 100 to 299 and y 160 to 199, where the case
    // (150, 180) lies.
    ASSERT_EQ(1, m_window->BindControl("Cap_Hidden", WND_ROLE_CAPTION));
    ASSERT_EQ(1, m_window->BindControl("Btn_Close", WND_ROLE_NODRAG));
    // Window rectangle L100 T100 R500 B400.
    const struct {
        int x, y;
        LRESULT code;
        BOOL handled;
        const char* what;
    } cases[] = {
        {95, 95, HTTOPLEFT, TRUE, "top-left corner, outer"},
        {104, 104, HTTOPLEFT, TRUE, "top-left corner, inner"},
        {105, 95, HTTOP, TRUE, "top band starts 5 right of the left edge"},
        {494, 104, HTTOP, TRUE, "top band ends 5 before the right edge"},
        {495, 95, HTTOPRIGHT, TRUE, "top-right corner"},
        {504, 104, HTTOPRIGHT, TRUE, "top-right corner, inner"},
        {495, 105, HTRIGHT, TRUE, "right band below the corner"},
        {504, 389, HTRIGHT, TRUE, "right band stops 10 above the bottom"},
        {504, 390, HTBOTTOMRIGHT, TRUE, "grip begins 10 above the bottom"},
        {490, 409, HTBOTTOMRIGHT, TRUE, "grip square, lower left"},
        {509, 409, HTBOTTOMRIGHT, TRUE, "grip square reaches 10 past the corner"},
        {489, 404, HTBOTTOM, TRUE, "bottom band ends 10 before the right edge"},
        {105, 395, HTBOTTOM, TRUE, "bottom band starts 5 right of the left edge"},
        {104, 404, HTBOTTOMLEFT, TRUE, "bottom-left corner"},
        {95, 105, HTLEFT, TRUE, "left band"},
        {104, 394, HTLEFT, TRUE, "left band stops 5 above the bottom"},
        {250, 120, HTCAPTION, TRUE, "caption element"},
        {470, 120, HTNOWHERE, FALSE, "close button inside the caption: no drag"},
        {150, 180, HTNOWHERE, FALSE, "invisible caption element does not drag"},
        {300, 300, HTNOWHERE, FALSE, "client area"},
        {510, 200, HTNOWHERE, FALSE, "outside every band"},
    };
    for (const auto& c : cases) {
        // Reset for each case, so an answer left over from the previous point cannot pass as this
        // one's.
        BOOL handled = FALSE;
        EXPECT_EQ(c.code, NcHit(c.x, c.y, &handled)) << c.what;
        EXPECT_EQ(c.handled, handled) << c.what;
    }
}

// A press on a control, or on an element bound as no-drag, is the element's: it wins over the
// resize band along the edge and over the caption; plain panels leave the band its codes.
TEST_F(WindowBaseTest, ControlsAndNoDragElementsWinOverTheBandsAndTheCaption)
{
    // Each edge element overlaps the inner 5 pixels of a band. Btn_Edge covers screen x 100 to 111
    // and y 200 to 211, and Sld_Edge covers x 200 to 259 and y 394 to 399. The pairs Btn_Edge and
    // Pan_Edge, and Pan_NoDrag and Btn_Off, differ only in kind or binding, so the result depends
    // on that and not on the place.
    WriteProgramFile("UI/Test_Edges.xml", R"(<Canvas Name="Root">
  <Border Name="Dpl_Title" Left="0" Top="0" Width="400" Height="40" Background="#303030"/>
  <Button Name="Btn_InCaption" Left="300" Top="5" Width="30" Height="30"/>
  <Button Name="Btn_Edge" Left="0" Top="100" Width="12" Height="12"/>
  <Slider Name="Sld_Edge" Left="100" Top="294" Width="60" Height="6"/>
  <Border Name="Pan_Edge" Left="0" Top="200" Width="12" Height="12" Background="#808080"/>
  <Border Name="Pan_NoDrag" Left="388" Top="200" Width="12" Height="12" Background="#808080"/>
  <Button Name="Btn_Off" Left="388" Top="100" Width="12" Height="12" IsEnabled="false"/>
</Canvas>)");
    m_window = NewWindow<CTestWindow>();
    ASSERT_EQ(1, m_window->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Edges.xml", L"TestFrame",
                                            nullptr, 100, 100, 500, 400));
    m_window->ShowWindow(SW_SHOW);
    m_driver.Pump();
    ASSERT_EQ(1, m_window->BindControl("Dpl_Title", WND_ROLE_CAPTION));
    // A Border takes no press by itself, so it needs this binding to win over the band. Pan_Edge
    // is left unbound for comparison.
    ASSERT_EQ(1, m_window->BindControl("Pan_NoDrag", WND_ROLE_NODRAG));
    // Guards the HTRIGHT case below, which would mean nothing if the layout had ignored IsEnabled.
    ASSERT_FALSE(nrtest::Found(m_driver.FindElement(m_window->GetNativeWindow(), "Btn_Off"))->IsEnabled());
    // Window rectangle L100 T100 R500 B400.
    const struct {
        int x, y;
        LRESULT code;
        const char* what;
    } cases[] = {
        {101, 205, HTNOWHERE, "a button on the left band"},
        {96, 205, HTLEFT, "outside the window the band stays"},
        {230, 398, HTNOWHERE, "a slider on the bottom band"},
        {101, 305, HTLEFT, "a plain panel on the band"},
        {498, 305, HTNOWHERE, "a no-drag element on the right band"},
        {498, 205, HTRIGHT, "a disabled button takes no press"},
        {415, 120, HTNOWHERE, "a button inside the caption"},
        {250, 120, HTCAPTION, "the caption itself"},
        {102, 102, HTTOPLEFT, "the caption's corner is the band's"},
    };
    for (const auto& c : cases) {
        BOOL handled = FALSE;
        EXPECT_EQ(c.code, NcHit(c.x, c.y, &handled)) << c.what;
        // A code other than HTNOWHERE must come with the handled flag, and HTNOWHERE without it,
        // so that the system goes on to decide.
        EXPECT_EQ(c.code != HTNOWHERE, handled != FALSE) << c.what;
    }
}

TEST_F(WindowBaseTest, NotResizableWindowHasNoBorderCodes)
{
    Create();
    m_window->BindControl("Dpl_Title", WND_ROLE_CAPTION);
    // Clearing the flags takes away resizing, while the caption binding made above stays in force.
    m_window->SetStyleFlags(0);
    BOOL handled = FALSE;
    // With resizing on, these points would give the top-left corner, the right band, the grip and
    // the bottom band.
    for (POINT p : {POINT{95, 95}, POINT{495, 200}, POINT{504, 395}, POINT{300, 404}}) {
        EXPECT_EQ(HTNOWHERE, NcHit(p.x, p.y, &handled));
        EXPECT_FALSE(handled);
    }
    // The caption still drags, also on what would be the top band.
    EXPECT_EQ(HTCAPTION, NcHit(250, 102, &handled));
    EXPECT_TRUE(handled);
}

TEST_F(WindowBaseTest, HitTestThroughTheMessageHook)
{
    Create();
    m_window->BindControl("Dpl_Title", WND_ROLE_CAPTION);
    HWND hwnd = m_window->GetHandle();
    // Here the message takes the real route through the window procedure, so the hook's
    // installation is tested along with the hit test.
    EXPECT_EQ(HTCAPTION, SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(250, 120)));
    EXPECT_EQ(HTBOTTOMRIGHT, SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(500, 400)));
    // Unhandled: the system's own answer.
    EXPECT_EQ(HTCLIENT, SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(300, 300)));
    // Starts as TRUE so that the check below shows the hook clearing the flag itself when it has
    // no window.
    BOOL handled = TRUE;
    EXPECT_EQ(1, CMyLumWindow::WindowProcHook(nullptr, WM_NCHITTEST, 0, 0, &handled));
    EXPECT_FALSE(handled);
}

TEST_F(WindowBaseTest, MaximiseLeavesOnePixelForAnAutoHideBar)
{
    // The current facts are read first and only two fields changed, so the others keep valid
    // values. They are set before the window is created and asked for its limits.
    NR_DESKTOP_FACTS facts{};
    NrGetDesktopFacts(&facts);
    facts.workArea = RECT{0, 0, facts.screenWidth, facts.screenHeight};
    // Edges are a bit mask indexed by the ABE_ constants, so several bars can be given at once.
    facts.autoHideEdges = 1u << ABE_BOTTOM;
    NrSetDesktopFacts(&facts);
    Create();
    MINMAXINFO info{};
    m_window->OnGetMinMaxInfo(&info);
    EXPECT_EQ(0, info.ptMaxPosition.x);
    EXPECT_EQ(0, info.ptMaxPosition.y);
    EXPECT_EQ(facts.screenWidth, info.ptMaxSize.x);
    // The work area is the whole screen here, because an auto-hide bar takes nothing from it. The
    // free row at the bottom therefore comes from the edge bit alone.
    EXPECT_EQ(facts.screenHeight - 1, info.ptMaxSize.y);
    EXPECT_EQ(info.ptMaxSize.x, info.ptMaxTrackSize.x);
    EXPECT_EQ(info.ptMaxSize.y, info.ptMaxTrackSize.y);
    // The window model asks the hook when the window is maximised.
    m_window->GetNativeWindow()->Show(SW_MAXIMIZE);
    RECT r = WindowRect(m_window->GetHandle());
    EXPECT_EQ(facts.screenHeight - 1, r.bottom - r.top);
    EXPECT_EQ(facts.screenWidth, r.right - r.left);
}

TEST_F(WindowBaseTest, AutoHideBarsOnEveryTouchingEdge)
{
    NR_DESKTOP_FACTS facts{};
    NrGetDesktopFacts(&facts);
    facts.workArea = RECT{0, 0, facts.screenWidth, facts.screenHeight};
    facts.autoHideEdges = (1u << ABE_LEFT) | (1u << ABE_TOP) | (1u << ABE_RIGHT);
    NrSetDesktopFacts(&facts);
    Create();
    MINMAXINFO info{};
    m_window->OnGetMinMaxInfo(&info);
    // A bar on the left or top moves the position by one pixel as well as shrinking the size. The
    // width loses one pixel on each side, 2 in all, while the height loses only the top one.
    EXPECT_EQ(1, info.ptMaxPosition.x);
    EXPECT_EQ(1, info.ptMaxPosition.y);
    EXPECT_EQ(facts.screenWidth - 2, info.ptMaxSize.x);
    EXPECT_EQ(facts.screenHeight - 1, info.ptMaxSize.y);
}

TEST_F(WindowBaseTest, DefaultTaskBarIsNotAnAutoHideBarAndTheWorkAreaWinsOverTheMinimumSize)
{
    // A screen smaller than the minimum size: a larger window would put its frame buttons off
    // the screen.
    NR_DESKTOP_FACTS facts{};
    NrGetDesktopFacts(&facts);
    facts.workArea = RECT{0, 0, 800, 600};
    NrSetDesktopFacts(&facts);
    Create();
    m_window->SetMinTrackSize(1064, 700);
    MINMAXINFO info{};
    m_window->OnGetMinMaxInfo(&info);
    // The smaller value wins on each axis: 1064 against 800 gives 800, and 700 against 600 gives
    // 600.
    EXPECT_EQ(800, info.ptMinTrackSize.x);
    EXPECT_EQ(600, info.ptMinTrackSize.y);
    // No pixel is missing at any edge, so a bar that already reduces the work area is not counted
    // a second time.
    EXPECT_EQ(800, info.ptMaxSize.x);
    EXPECT_EQ(600, info.ptMaxSize.y);
}

TEST_F(WindowBaseTest, CentringIsClampedToTheWorkArea)
{
    Create();
    // No owner and no target: centred in the work area (0, 0, 1920, 1040).
    m_window->CenterOverWindow(nullptr);
    RECT r = WindowRect(m_window->GetHandle());
    // (1920 - 400) / 2 = 760 and (1040 - 300) / 2 = 370.
    EXPECT_EQ(760, r.left);
    EXPECT_EQ(370, r.top);
    EXPECT_EQ(400, r.right - r.left);

    CTestWindow* target = NewWindow<CTestWindow>();
    ASSERT_EQ(1, target->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Frame.xml", L"TestFrame",
                                          nullptr, 1800, 900, 1900, 1000));
    target->ShowWindow(SW_SHOW);
    m_window->CenterOverWindow(target->GetNativeWindow());
    r = WindowRect(m_window->GetHandle());
    // The target's centre is (1850, 950). Taking off half of 400 by 300 gives (1650, 800), which
    // is then pulled back to (1520, 740).
    EXPECT_EQ(1920 - 400, r.left); // would be 1650 + 400 > 1920
    EXPECT_EQ(1040 - 300, r.top);  // would be 800 + 300 > 1040

    // A hidden or minimised target is dropped: the work area counts.
    const int commands[] = {SW_HIDE, SW_MINIMIZE};
    for (int command : commands) {
        target->GetNativeWindow()->Show(command);
        // Moved away first, so that 760 and 370 cannot be left over from the round before.
        SetWindowPos(m_window->GetHandle(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        m_window->CenterOverWindow(target->GetNativeWindow());
        r = WindowRect(m_window->GetHandle());
        EXPECT_EQ(760, r.left) << command;
        EXPECT_EQ(370, r.top) << command;
    }
    // Kind 2 with a live other window centres over it; other kinds do nothing.
    target->GetNativeWindow()->Show(SW_RESTORE);
    target->GetNativeWindow()->Show(SW_SHOW);
    SetWindowPos(target->GetHandle(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_window->CenterWindow(2, target);
    r = WindowRect(m_window->GetHandle());
    EXPECT_EQ(0, r.left); // (0 + 100) / 2 - 200 clamps to the work area
    // Centring would not end at (7, 9), so finding the window still there shows that kind 3 moved
    // nothing.
    SetWindowPos(m_window->GetHandle(), nullptr, 7, 9, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_window->CenterWindow(3, target);
    r = WindowRect(m_window->GetHandle());
    EXPECT_EQ(7, r.left);
    EXPECT_EQ(9, r.top);
    // The fixture does not know this second window, so it is taken down here.
    target->DestroyWindow();
    target->Release();
}

TEST_F(WindowBaseTest, BindControlChecksTheElementKind)
{
    Create();
    // Close and minimise take a Button but not a CheckBox, and maximise takes a CheckBox but not a
    // Button. Caption and no-drag accept either kind tried here, as long as the name exists. One
    // element may hold several roles, as Btn_Close does, and 64 is refused as a role.
    const struct {
        const char* name;
        int role;
        int bound;
    } cases[] = {
        {"Btn_Close", WND_ROLE_CLOSE, 1},      {"Dpl_Title", WND_ROLE_CLOSE, 0},
        {"Chk_Restore", WND_ROLE_CLOSE, 0},    {"Btn_Min", WND_ROLE_MINIMIZE, 1},
        {"Chk_Restore", WND_ROLE_MINIMIZE, 0}, {"Btn_Min", WND_ROLE_MAXIMIZE, 0},
        {"Chk_Restore", WND_ROLE_MAXIMIZE, 1}, {"Nothing", WND_ROLE_CAPTION, 0},
        {"Dpl_Title", WND_ROLE_CAPTION, 1},    {"Nothing", WND_ROLE_NODRAG, 0},
        {"Btn_Close", WND_ROLE_NODRAG, 1},     {"Btn_Close", 64, 0},
        {"Nothing", WND_ROLE_CLOSE, 0},
    };
    int roles = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(c.bound, m_window->BindControl(c.name, c.role)) << c.name << " " << c.role;
        // The expected mask grows only on success, so a refused binding must leave the roles bound
        // so far untouched.
        if (c.bound)
            roles |= c.role;
        EXPECT_EQ(roles, m_window->GetBoundRoles()) << c.name << " " << c.role;
    }
}

TEST_F(WindowBaseTest, FrameButtonsWorkThroughClicks)
{
    Create();
    ASSERT_EQ(1, m_window->BindControl("Chk_Restore", WND_ROLE_MAXIMIZE));
    ASSERT_EQ(1, m_window->BindControl("Btn_Min", WND_ROLE_MINIMIZE));
    PubLumora::Window* native = m_window->GetNativeWindow();
    // The click has to change both the window and the box: the check mark mirrors the maximised
    // state, and a second click undoes both.
    ASSERT_TRUE(m_driver.Click(native, "Chk_Restore")) << m_driver.LastError();
    EXPECT_TRUE(IsZoomed(m_window->GetHandle()));
    auto* box = static_cast<PubLumora::CheckBox*>(Find(m_window->GetLayoutRoot(), "Chk_Restore"));
    EXPECT_TRUE(box->IsChecked());
    ASSERT_TRUE(m_driver.Click(native, "Chk_Restore")) << m_driver.LastError();
    EXPECT_FALSE(IsZoomed(m_window->GetHandle()));
    EXPECT_FALSE(box->IsChecked());
    ASSERT_TRUE(m_driver.Click(native, "Btn_Min")) << m_driver.LastError();
    EXPECT_TRUE(IsIconic(m_window->GetHandle()));
}

TEST_F(WindowBaseTest, CloseButtonDestroysAPlainWindowUnlessItRefuses)
{
    Create();
    ASSERT_EQ(1, m_window->BindControl("Btn_Close", WND_ROLE_CLOSE));
    HWND hwnd = m_window->GetHandle();
    // A refusal holds for every way tried here: the click on the close button leaves the window
    // alive, and a direct DestroyWindow answers 0.
    m_window->canClose = 0;
    ASSERT_TRUE(m_driver.Click(m_window->GetNativeWindow(), "Btn_Close")) << m_driver.LastError();
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(0, m_window->DestroyWindow());
    m_window->canClose = 1;
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    // WM_CLOSE was only posted, so nothing happens until the queue is pumped.
    m_driver.Pump();
    EXPECT_FALSE(IsWindow(hwnd));
    // The object outlives its native window until TearDown releases it, so these getters must give
    // null and not pointers to destroyed parts.
    EXPECT_EQ(nullptr, m_window->GetNativeWindow());
    EXPECT_EQ(nullptr, m_window->GetLayoutRoot());
    EXPECT_EQ(nullptr, m_window->GetTabService());
    EXPECT_EQ(0, m_window->DestroyWindow());
}

TEST_F(WindowBaseTest, KeysReachOnlyAnEnabledVisibleWindow)
{
    Create();
    PubLumora::Window* native = m_window->GetNativeWindow();
    ASSERT_TRUE(m_driver.Key(native, 'A')) << m_driver.LastError();
    // A baseline and not a fixed number, because one key press may bring more than one event. The
    // later checks only ask that it does not grow.
    const int seen = m_window->keyEvents;
    EXPECT_GT(seen, 0);
    native->Enable(0);
    // The result is ignored on purpose: what counts is that the window sees no event, whatever the
    // driver reports for a disabled target.
    m_driver.Key(native, 'A');
    EXPECT_EQ(seen, m_window->keyEvents);
    native->Enable(1);
    native->Show(SW_HIDE);
    // Posted straight to the handle, so the message arrives although the window is hidden and the
    // filter is what has to stop it.
    PostMessageW(m_window->GetHandle(), WM_KEYDOWN, 'A', 0);
    m_driver.Pump();
    EXPECT_EQ(seen, m_window->keyEvents);
}

TEST_F(WindowBaseTest, ApplyWindowStyleWritesOnlyTheFrameBits)
{
    Create(WS_POPUP | WS_CLIPCHILDREN);
    HWND hwnd = m_window->GetHandle();
    m_window->SetStyleFlags(WND_STYLE_MINIMIZEBOX);
    // Setting the flags alone does not touch the native style; this call writes them.
    m_window->ApplyWindowStyle();
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    // The clip bit was given at creation and belongs to no flag, so it must survive the rewrite.
    EXPECT_TRUE(style & WS_CLIPCHILDREN);
    m_window->SetStyleFlags(WND_STYLE_DEFAULT);
    m_window->ApplyWindowStyle();
    style = GetWindowLongW(hwnd, GWL_STYLE);
    // Compared with the whole mask, because a plain AND would already be true with one of the
    // three bits set.
    EXPECT_TRUE((style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)) ==
                (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
}

TEST_F(WindowBaseTest, FocusIsRememberedAcrossDeactivation)
{
    Create();
    Element* edit = Find(m_window->GetLayoutRoot(), "Edt_Name");
    ASSERT_NE(edit, nullptr);
    App()->SetFocusedElement(edit);
    // The focused edit sits directly in the Canvas, so saving remembers it and also takes the
    // focus away. RestoreFocus has to bring back the same element.
    m_window->SaveFocus();
    EXPECT_EQ(edit, m_window->GetSavedFocus());
    // Not inside a drop-down or scroll panel: the application's focus is cleared.
    EXPECT_EQ(nullptr, App()->GetFocusedElement());
    m_window->RestoreFocus();
    EXPECT_EQ(edit, App()->GetFocusedElement());
}

// Records each native message offered to the preview. The list lives in the object and not in the
// native window, so it can still be read after the window is destroyed.
class CPreviewWindow : public CTestWindow {
public:
    std::vector<UINT> previewed;
    int PreTranslateMessage(Element*, PubLumora::EventArgs* args) override
    {
        // Events that carry no native message are skipped.
        if (const MSG* m = LumGetEventMessage(args))
            previewed.push_back(m->message);
        return 0;
    }
};

TEST_F(WindowBaseTest, PreviewSeesInputEvenWhileDisabledAndGoesWithTheWindow)
{
    auto* w = NewWindow<CPreviewWindow>();
    ASSERT_EQ(1, w->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Frame.xml", L"TestFrame", nullptr,
                                     0, 0, 400, 300));
    w->ShowWindow(SW_SHOW);
    m_driver.Pump();
    w->GetNativeWindow()->Enable(0);
    PostMessageW(w->GetHandle(), WM_KEYDOWN, 'B', 0);
    m_driver.Pump();
    // Only WM_KEYDOWN is counted, because other messages may reach the preview too. Exactly one
    // means the posted key was not previewed twice.
    EXPECT_EQ(1, std::count(w->previewed.begin(), w->previewed.end(), static_cast<UINT>(WM_KEYDOWN)));
    EXPECT_EQ(0, w->keyEvents) << "the key path filters a disabled window, the preview path does not";
    w->GetNativeWindow()->Enable(1);
    w->DestroyWindow();
    // The reference is kept until the end of the test, so that the list can be compared after the
    // window has gone.
    const size_t seen = w->previewed.size();
    // The key goes to a second window of the same application, where a preview still installed for
    // the first one could pick it up.
    m_driver.Key(Create()->GetNativeWindow(), 'C');
    EXPECT_EQ(seen, w->previewed.size()) << "uninstalled by the destroy path";
    w->Release();
}

TEST_F(WindowBaseTest, FramelessNonClientMessagesAreHandled)
{
    Create(WS_POPUP);
    BOOL handled = FALSE;
    PubLumora::Window* native = m_window->GetNativeWindow();
    // Answering 0 as handled keeps the system from reserving a frame, so the client area fills the
    // whole window.
    EXPECT_EQ(0, m_window->OnWindowMessage(native, WM_NCCALCSIZE, 0, 0, &handled));
    EXPECT_TRUE(handled);
    handled = FALSE;
    EXPECT_EQ(1, m_window->OnWindowMessage(native, WM_NCACTIVATE, 0, 0, &handled));
    EXPECT_TRUE(handled);
    // With a caption style the frame is the system's again, so the same message must now be passed
    // on. The flag starts as TRUE to show that it is cleared.
    SetWindowLongW(m_window->GetHandle(), GWL_STYLE,
                   GetWindowLongW(m_window->GetHandle(), GWL_STYLE) | WS_CAPTION);
    handled = TRUE;
    m_window->OnWindowMessage(native, WM_NCCALCSIZE, 0, 0, &handled);
    EXPECT_FALSE(handled);
    handled = TRUE;
    // Without a window the handler answers 1 and clears the flag, the same as the static hook does
    // for a null window.
    EXPECT_EQ(1, m_window->OnWindowMessage(nullptr, WM_SIZE, 0, 0, &handled));
    EXPECT_FALSE(handled);
}

TEST_F(WindowBaseTest, SaveFocusKeepsTheFocusOnlyForAnEditInsideAScrollPanel)
{
    // The three elements separate the two conditions: Edt_In is an edit inside the scroll panel,
    // Btn_In is in the panel but no edit, and Edt_Out is an edit outside it. Edt_In has the Inner
    // panel in between, so the search has to go beyond the direct parent.
    WriteProgramFile("UI/Test_Focus.xml", R"(<StackPanel Name="Root">
      <ScrollPanel Name="Scr" Height="60"><StackPanel Name="Inner">
        <Edit Name="Edt_In" Width="80" Height="20"/><Button Name="Btn_In" Width="80" Height="20"/>
      </StackPanel></ScrollPanel>
      <Edit Name="Edt_Out" Width="80" Height="20"/>
    </StackPanel>)");
    m_window = NewWindow<CTestWindow>();
    ASSERT_EQ(1, m_window->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Focus.xml", L"TestFrame",
                                            nullptr, 0, 0, 300, 200));
    m_window->ShowWindow(SW_SHOW);
    m_driver.Pump();
    const struct {
        const char* name;
        bool kept;
    } cases[] = {{"Edt_In", true}, {"Btn_In", false}, {"Edt_Out", false}};
    for (const auto& c : cases) {
        Element* e = Find(m_window->GetLayoutRoot(), c.name);
        App()->SetFocusedElement(e);
        m_window->SaveFocus();
        // The element is remembered in each case; only whether the application's focus is cleared
        // depends on the kind and the place.
        EXPECT_EQ(e, m_window->GetSavedFocus()) << c.name;
        EXPECT_EQ(c.kept ? e : nullptr, App()->GetFocusedElement()) << c.name;
    }
    // Focus outside the window is not remembered.
    App()->SetFocusedElement(nullptr);
    m_window->SaveFocus();
    // Edt_Out was the last case of the loop, so it must still be the saved element after a save
    // without any focus.
    EXPECT_EQ(Find(m_window->GetLayoutRoot(), "Edt_Out"), m_window->GetSavedFocus());
    // Without a saved element the root takes the focus and is remembered.
    CTestWindow* fresh = NewWindow<CTestWindow>();
    ASSERT_EQ(1, fresh->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Focus.xml", L"TestFrame",
                                         nullptr, 0, 0, 300, 200));
    // SaveFocus has not been called on this window, so there is nothing to restore and the
    // fallback to the root applies.
    fresh->RestoreFocus();
    EXPECT_EQ(fresh->GetLayoutRoot(), App()->GetFocusedElement());
    EXPECT_EQ(fresh->GetLayoutRoot(), fresh->GetSavedFocus());
    fresh->DestroyWindow();
    fresh->Release();
}

} // namespace
} // namespace shelltest
