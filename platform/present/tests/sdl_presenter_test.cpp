// The SDL presenter against SDL's offscreen display: native windows follow the model, are
// drawn from the renderer, and the display's input arrives as window messages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumora/lumora.h"
#include "lumora/render.h"
#include "lumora/test_driver.h"
#include "display_events.h"
#include "sdl_presenter.h"
#include "testing/env_guard.h"
#include "testing/found.h"
#include "testing/temp_dir.h"
#include "win/desktop.h"
#include "win/text_convert.h"
#include "win/timers.h"
#include "win/window.h"

namespace {

using namespace PubLumora;

constexpr int kCaption = 30; // the test windows' caption band
constexpr int kGrip = 10;    // their sizing corner at the bottom right

struct CRecord {
    std::vector<MSG> messages;
    bool Has(UINT message) const
    {
        for (const MSG& m : messages)
            if (m.message == message)
                return true;
        return false;
    }
    const MSG* Last(UINT message) const
    {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->message == message)
                return &*it;
        return nullptr;
    }
};
CRecord g_record;

constexpr int kMinTrack = 120; // the test windows' smallest size

POINT g_pointer{};
POINT Pointer()
{
    return g_pointer;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Records every message, keeps a minimum track size and answers the hit test of a frameless
// window: caption band on top, sizing grip at the bottom right, a close button at the top right.
LRESULT RecordingProc(Window* window, UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled)
{
    g_record.messages.push_back(MSG{window->GetHandle(), message, wParam, lParam, 0, {}});
    if (message == WM_GETMINMAXINFO) {
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{kMinTrack, kMinTrack};
        *handled = TRUE;
        return 0;
    }
    if (message != WM_NCHITTEST)
        return 0;
    RECT r{};
    GetWindowRect(window->GetHandle(), &r);
    int x = GET_X_LPARAM(lParam) - r.left, y = GET_Y_LPARAM(lParam) - r.top;
    *handled = TRUE;
    if (x >= r.right - r.left - kGrip && y >= r.bottom - r.top - kGrip)
        return HTBOTTOMRIGHT;
    if (y < kCaption)
        return x >= r.right - r.left - 20 ? HTCLOSE : HTCAPTION;
    return HTCLIENT;
}

struct CClicks {
    int count = 0;
    int OnClick(Element*, EventArgs*)
    {
        ++count;
        return 0;
    }
};

void ExpectNativeRect(SDL_Window* native, const RECT& expected)
{
    int x = 0, y = 0, cx = 0, cy = 0;
    SDL_GetWindowPosition(native, &x, &y);
    SDL_GetWindowSize(native, &cx, &cy);
    EXPECT_EQ(expected.left, x);
    EXPECT_EQ(expected.top, y);
    EXPECT_EQ(expected.right - expected.left, cx);
    EXPECT_EQ(expected.bottom - expected.top, cy);
}

class SdlPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        m_presenter.reset(CSdlPresenter::Create(&error));
        ASSERT_TRUE(m_presenter) << error;
        m_app = Application::Create(nullptr, 0, SW_SHOW, nullptr);
        ASSERT_NE(nullptr, m_app);
        m_app->SetProgramFolder(NrUtf8ToWide(m_dir.Path().string()));
        g_record = CRecord{};
        SetCursorPos(5000, 5000); // the pointer over no window until a test moves it
    }

    void TearDown() override
    {
        m_driver.Pump();
        for (Window* w : m_windows) {
            w->Destroy();
            w->Release();
        }
        m_windows.clear();
        m_presenter.reset();
        if (m_app) {
            m_app->Destroy();
            m_app->Release();
        }
        m_driver.Pump();
    }

    Window* Open(const char* xml, RECT r, const wchar_t* title, Window* owner = nullptr)
    {
        Element* root = nullptr;
        EXPECT_EQ(1, m_app->LoadLayoutText(xml, NrUtf8ToWide(m_dir.Path().string()), &root, nullptr))
            << LumGetLastErrorText();
        Window* w = m_app->CreateWindow(0, WS_POPUP, L"PresentTestWindow", r.left, r.top, r.right - r.left,
                                        r.bottom - r.top, owner);
        EXPECT_NE(nullptr, w);
        if (!w || !root)
            return nullptr;
        m_windows.push_back(w);
        w->SetWindowProc(RecordingProc);
        w->SetContent(root, 1);
        root->Release();
        SetWindowTextW(w->GetHandle(), title);
        w->Show(SW_SHOW);
        m_driver.Pump();
        m_presenter->SyncWindows();
        return w;
    }

    // Runs what the presenter posted, then lets it follow the model again.
    void Settle()
    {
        m_driver.Pump();
        m_presenter->SyncWindows();
        m_driver.Pump();
    }

    Uint32 Id(Window* w) { return SDL_GetWindowID(m_presenter->NativeWindow(w->GetHandle())); }

    void Button(Window* w, int x, int y, bool down, Uint8 button = SDL_BUTTON_LEFT, Uint8 clicks = 1)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = Id(w);
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = clicks;
        e.button.x = x;
        e.button.y = y;
        m_presenter->HandleEvent(e);
    }

    void Key(SDL_Keycode key, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        m_presenter->HandleEvent(e);
    }

    void WindowEvent(Window* w, Uint8 event, int data1 = 0, int data2 = 0)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = Id(w);
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        m_presenter->HandleEvent(e);
    }

    // The colour the native window shows at a point, 0xRRGGBB.
    uint32_t NativePixel(Window* w, int x, int y)
    {
        SDL_Surface* s = SDL_GetWindowSurface(m_presenter->NativeWindow(w->GetHandle()));
        if (!s || x >= s->w || y >= s->h)
            return 0xFFFFFFFFu;
        Uint32 pixel = 0;
        SDL_memcpy(&pixel, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                   s->format->BytesPerPixel);
        Uint8 r = 0, g = 0, b = 0;
        SDL_GetRGB(pixel, s->format, &r, &g, &b);
        return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
    }

    nrtest::CEnvGuard m_driverChoice{"SDL_VIDEODRIVER", "offscreen"};
    nrtest::CTempDir m_dir;
    std::unique_ptr<CSdlPresenter> m_presenter;
    Application* m_app = nullptr;
    std::vector<Window*> m_windows;
    CLumTestDriver m_driver;
};

std::string TitleFor(Window* w)
{
    wchar_t text[64] = {};
    GetWindowTextW(w->GetHandle(), text, 64);
    return NrWideToUtf8(text);
}

const char* kPanel = R"(<Element Background="#204060">
  <Button Name="Btn_OK" Text="OK" Width="80" Height="30" Background="#C04020"/>
</Element>)";

TEST_F(SdlPresenterTest, AShownWindowGetsANativeWindowWithItsTitleAndRectangle)
{
    Window* w = Open(kPanel, RECT{40, 50, 360, 290}, L"Night Shot \u00E9");
    ASSERT_NE(nullptr, w);
    SDL_Window* native = m_presenter->NativeWindow(w->GetHandle());
    ASSERT_NE(nullptr, native);
    EXPECT_STREQ("Night Shot \xC3\xA9", SDL_GetWindowTitle(native));
    ExpectNativeRect(native, RECT{40, 50, 360, 290});
    EXPECT_TRUE(SDL_GetWindowFlags(native) & SDL_WINDOW_BORDERLESS);

    // The model moves, sizes and renames it: the native window follows.
    MoveWindow(w->GetHandle(), 100, 120, 400, 300, TRUE);
    SetWindowTextW(w->GetHandle(), L"Renamed");
    m_presenter->SyncWindows();
    ExpectNativeRect(native, RECT{100, 120, 500, 420});
    EXPECT_STREQ("Renamed", SDL_GetWindowTitle(native));

    // Hidden, it has no native window; shown again, a new one.
    ShowWindow(w->GetHandle(), SW_HIDE);
    m_presenter->SyncWindows();
    EXPECT_EQ(nullptr, m_presenter->NativeWindow(w->GetHandle()));
    EXPECT_EQ(0u, m_presenter->NativeCount());
    ShowWindow(w->GetHandle(), SW_SHOW);
    m_presenter->SyncWindows();
    EXPECT_NE(nullptr, m_presenter->NativeWindow(w->GetHandle()));
}

TEST_F(SdlPresenterTest, HiddenAndChildWindowsAndWindowsWithoutContentGetNone)
{
    Window* bare = m_app->CreateWindow(0, WS_POPUP | WS_VISIBLE, L"PresentTestWindow", 0, 0, 50, 50, nullptr);
    ASSERT_NE(nullptr, bare);
    m_windows.push_back(bare);
    Window* hidden = Open(kPanel, RECT{0, 0, 100, 100}, L"hidden");
    ShowWindow(hidden->GetHandle(), SW_HIDE);
    m_presenter->SyncWindows();
    EXPECT_EQ(0u, m_presenter->NativeCount());
}

TEST_F(SdlPresenterTest, TheWindowIsDrawnFromTheRendererAndAgainOnlyAfterAChange)
{
    Window* w = Open(kPanel, RECT{0, 0, 200, 150}, L"draw");
    HWND h = w->GetHandle();
    m_presenter->DrawChanged();
    ASSERT_EQ(1, m_presenter->DrawCount(h));
    EXPECT_EQ(0x204060u, NativePixel(w, 190, 140)); // the panel's background
    EXPECT_EQ(0xC04020u, NativePixel(w, 5, 15));    // the button's

    m_presenter->DrawChanged();
    EXPECT_EQ(1, m_presenter->DrawCount(h)); // nothing ran since
    EXPECT_EQ(1, m_presenter->GetDrawPasses());

    // The pointer over the button lights it up once the move has reached the window.
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = Id(w);
    move.motion.x = 5;
    move.motion.y = 15;
    m_presenter->HandleEvent(move);
    Settle();
    m_presenter->DrawChanged();
    EXPECT_EQ(2, m_presenter->DrawCount(h));
    uint32_t lit = NativePixel(w, 5, 15);
    EXPECT_NE(0xC04020u, lit);
    EXPECT_GT(lit & 0xFF, 0x20u);
    SetCursorPos(5000, 5000);

    Element* root = w->GetContent();
    root->SetBackground(0xFF008000);
    SendMessageW(h, WM_NULL, 0, 0); // the change reaches the window through its procedure
    m_presenter->DrawChanged();
    EXPECT_EQ(3, m_presenter->DrawCount(h));
    EXPECT_EQ(0x008000u, NativePixel(w, 190, 140));

    // A resized native window is drawn again at its new size.
    MoveWindow(h, 0, 0, 260, 180, TRUE);
    m_presenter->SyncWindows();
    m_presenter->DrawChanged();
    EXPECT_EQ(4, m_presenter->DrawCount(h));
    EXPECT_EQ(0x008000u, NativePixel(w, 250, 170));
}

TEST(SdlPresenterDisplay, ADisplayThatCannotBeReachedIsRefusedWithItsReason)
{
    // No other driver stands in for the named display.
    nrtest::CEnvGuard driver("SDL_VIDEODRIVER", nullptr);
    nrtest::CEnvGuard wayland("WAYLAND_DISPLAY", nullptr);
    nrtest::CEnvGuard display("DISPLAY", ":65000");
    std::string error;
    std::unique_ptr<CSdlPresenter> presenter(CSdlPresenter::Create(&error));
    EXPECT_EQ(nullptr, presenter);
    EXPECT_FALSE(error.empty());
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
}

// A window whose timer, when asked, changes the text of its element "Txt_clock".
bool g_tickChanges = false;
int g_ticks = 0;
LRESULT TickingProc(Window* window, UINT message, WPARAM, LPARAM, BOOL*)
{
    if (message != WM_TIMER)
        return 0;
    ++g_ticks;
    Element* clock = nullptr;
    if (g_tickChanges && window->GetContent() && window->GetContent()->FindName("Txt_clock", &clock)) {
        clock->SetText(std::to_wstring(g_ticks).c_str());
        clock->Release();
    }
    return 0;
}

TEST_F(SdlPresenterTest, OnlyWindowsWhoseLookChangedAreDrawn)
{
    const char* ticking = R"(<Element Background="#204060">
  <Text Name="Txt_clock" Text="0" Foreground="#FFFFFF" FontSize="12"/>
</Element>)";
    NrSetVirtualClock(1000);
    Window* clock = Open(ticking, RECT{0, 0, 200, 150}, L"clock");
    Window* other = Open(kPanel, RECT{220, 0, 420, 150}, L"other");
    clock->SetWindowProc(TickingProc);
    other->SetWindowProc(TickingProc);
    g_tickChanges = false;
    g_ticks = 0;
    ASSERT_NE(0u, SetTimer(clock->GetHandle(), 7, 10, nullptr));
    ASSERT_NE(0u, SetTimer(other->GetHandle(), 7, 10, nullptr));
    m_presenter->DrawChanged();
    const int clockDraws = m_presenter->DrawCount(clock->GetHandle());
    const int otherDraws = m_presenter->DrawCount(other->GetHandle());
    ASSERT_GE(clockDraws, 1);
    ASSERT_GE(otherDraws, 1);

    // 2 s of loop time with both timers running and nothing changing: no drawing at all.
    auto run = [&](int ms) {
        for (int t = 0; t < ms; t += 10) {
            NrAdvanceVirtualClock(10);
            m_driver.Pump();
            m_presenter->DrawChanged();
        }
    };
    run(2000);
    EXPECT_GT(g_ticks, 100);
    EXPECT_EQ(clockDraws, m_presenter->DrawCount(clock->GetHandle()));
    EXPECT_EQ(otherDraws, m_presenter->DrawCount(other->GetHandle()));

    // Ticks that change an element draw its window, and only that one.
    g_tickChanges = true;
    KillTimer(other->GetHandle(), 7);
    run(100);
    EXPECT_GE(m_presenter->DrawCount(clock->GetHandle()) - clockDraws, 5);
    EXPECT_EQ(otherDraws, m_presenter->DrawCount(other->GetHandle()));
    KillTimer(clock->GetHandle(), 7);
    g_tickChanges = false;
    NrUseRealClock();
}

TEST_F(SdlPresenterTest, AClickInTheClientAreaClicksTheButtonUnderIt)
{
    Window* w = Open(kPanel, RECT{10, 10, 330, 250}, L"click");
    Element* button = nullptr;
    ASSERT_TRUE(w->GetContent()->FindName("Btn_OK", &button));
    CClicks clicks;
    button->AddHandler(LUM_EVT_CLICK, &clicks, &CClicks::OnClick);
    button->Release();
    // The button fills the top left 80 x 30, inside the test's caption band: a press there
    // starts a move and reaches no element.
    Button(w, 40, 29, true);
    Button(w, 40, 29, false);
    Settle();
    EXPECT_EQ(0, clicks.count); // y 29 is the caption: no client message, no click
    EXPECT_FALSE(g_record.Has(WM_LBUTTONDOWN));
    EXPECT_FALSE(m_presenter->IsDragging());

    Element* root = w->GetContent();
    root->SetPadding(0, kCaption, 0, 0); // the button below the caption band
    Settle();
    Button(w, 40, kCaption + 15, true);
    Button(w, 40, kCaption + 15, false);
    Settle();
    EXPECT_EQ(1, clicks.count);
    const MSG* down = g_record.Last(WM_LBUTTONDOWN);
    ASSERT_NE(nullptr, down);
    EXPECT_EQ(40, GET_X_LPARAM(down->lParam)); // client coordinates
    EXPECT_EQ(kCaption + 15, GET_Y_LPARAM(down->lParam));
    EXPECT_TRUE(g_record.Has(WM_LBUTTONUP));
}

// The window model's clock, moved by hand to the nanosecond while installed.
struct CPresenterHandClock : INrClock {
    ULONGLONG ns = 5000000000ull;
    CPresenterHandClock() { NrInstallClock(this); }
    ~CPresenterHandClock() { NrUseRealClock(); }
    ULONGLONG NowNanoseconds() override { return ns; }
};

TEST_F(SdlPresenterTest, AFrameMarkedRightAfterALookThatDrewNothingIsDrawnOnTheNextLook)
{
    Window* w = Open(kPanel, RECT{0, 0, 200, 150}, L"tick");
    HWND h = w->GetHandle();
    CPresenterHandClock clock;
    m_presenter->DrawChanged();
    const int drawn = m_presenter->DrawCount(h);
    // Once a pass is due, a look that finds nothing marked draws nothing...
    clock.ns += 16000000;
    m_presenter->OnIdle();
    EXPECT_EQ(drawn, m_presenter->DrawCount(h));
    // ... and holds back no frame an animation's tick marks right after it.
    w->GetContent()->SetBackground(0xFF008000);
    SendMessageW(h, WM_NULL, 0, 0);
    m_presenter->OnIdle();
    EXPECT_EQ(drawn + 1, m_presenter->DrawCount(h));
    EXPECT_EQ(0x008000u, NativePixel(w, 190, 140));
}

TEST_F(SdlPresenterTest, AFrameHeldBackByThePassSpacingIsDrawnWhenTheSpacingEnds)
{
    Window* w = Open(kPanel, RECT{0, 0, 200, 150}, L"spacing");
    HWND h = w->GetHandle();
    CPresenterHandClock clock;
    auto mark = [&](uint32_t argb) {
        w->GetContent()->SetBackground(argb);
        SendMessageW(h, WM_NULL, 0, 0);
    };
    mark(0xFF800000);
    m_presenter->OnIdle();
    const int drawn = m_presenter->DrawCount(h);
    // An animation's tick marks the next frame a fraction before the spacing ends: the look
    // holds it back and asks to come back when the spacing ends, not later.
    clock.ns += 13200000;
    mark(0xFF008000);
    EXPECT_EQ(1u, m_presenter->OnIdle());
    EXPECT_EQ(drawn, m_presenter->DrawCount(h));
    clock.ns += 800000;
    m_presenter->OnIdle();
    EXPECT_EQ(drawn + 1, m_presenter->DrawCount(h));
    EXPECT_EQ(0x008000u, NativePixel(w, 190, 140));
    // Counted from when that pass began: 5.5 ms later, 8.5 ms are left.
    clock.ns += 5500000;
    mark(0xFF000080);
    EXPECT_EQ(9u, m_presenter->OnIdle());
    EXPECT_EQ(drawn + 1, m_presenter->DrawCount(h));
}

TEST_F(SdlPresenterTest, CaptionAndBordersDragAndTheCaptionButtonsAct)
{
    Window* w = Open(kPanel, RECT{100, 100, 420, 340}, L"frame");
    HWND h = w->GetHandle();
    m_presenter->SetPointerSource(&Pointer);
    // Caption: the window follows the pointer, on the next pass even without a move event.
    g_pointer = POINT{200, 110};
    Button(w, 100, 10, true);
    EXPECT_TRUE(m_presenter->IsDragging());
    g_pointer = POINT{260, 160};
    m_presenter->OnIdle();
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_TRUE(SameRect(RECT{160, 150, 480, 390}, r)) << r.left << "," << r.top;
    g_pointer = POINT{230, 130};
    Button(w, 70, -20, false); // released where the pointer is now
    EXPECT_FALSE(m_presenter->IsDragging());
    GetWindowRect(h, &r);
    EXPECT_TRUE(SameRect(RECT{130, 120, 450, 360}, r)) << r.left << "," << r.top;
    m_presenter->SyncWindows();
    ExpectNativeRect(m_presenter->NativeWindow(h), r);

    // Sizing grip: the far corner follows, the window keeps its minimum track size.
    g_pointer = POINT{445, 355};
    Button(w, 315, 235, true);
    EXPECT_TRUE(m_presenter->IsDragging());
    EXPECT_TRUE(g_record.Has(WM_GETMINMAXINFO)); // the window gave its track sizes
    g_pointer = POINT{485, 395};
    m_presenter->OnIdle();
    GetWindowRect(h, &r);
    EXPECT_TRUE(SameRect(RECT{130, 120, 490, 400}, r)) << r.right << "," << r.bottom;
    g_pointer = POINT{0, 0};
    m_presenter->OnIdle();
    GetWindowRect(h, &r);
    EXPECT_EQ(130, r.left);
    EXPECT_EQ(kMinTrack, r.right - r.left);
    EXPECT_EQ(kMinTrack, r.bottom - r.top);
    Button(w, 0, 0, false);
    EXPECT_FALSE(m_presenter->IsDragging());
    EXPECT_FALSE(g_record.Has(WM_LBUTTONDOWN));
    MoveWindow(h, 100, 100, 320, 240, TRUE);
    m_presenter->SyncWindows();

    // A double click on the caption maximises to the work area, another restores.
    Button(w, 100, 10, true, SDL_BUTTON_LEFT, 2);
    Button(w, 100, 10, false, SDL_BUTTON_LEFT, 2);
    Settle();
    EXPECT_TRUE(IsZoomed(h));
    NR_DESKTOP_FACTS facts{};
    NrGetDesktopFacts(&facts);
    int cx = 0, cy = 0;
    SDL_GetWindowSize(m_presenter->NativeWindow(h), &cx, &cy);
    EXPECT_EQ(facts.workArea.right - facts.workArea.left, cx);
    EXPECT_EQ(facts.workArea.bottom - facts.workArea.top, cy);
    Button(w, 100, 10, true, SDL_BUTTON_LEFT, 2);
    Button(w, 100, 10, false, SDL_BUTTON_LEFT, 2);
    Settle();
    EXPECT_FALSE(IsZoomed(h));
    SDL_GetWindowSize(m_presenter->NativeWindow(h), &cx, &cy);
    EXPECT_EQ(320, cx);
    EXPECT_EQ(240, cy);

    // The close button closes only when released over it.
    Button(w, 310, 5, true);
    Button(w, 100, 5, false);
    Settle();
    EXPECT_TRUE(IsWindow(h));
    Button(w, 310, 5, true);
    Button(w, 310, 5, false);
    Settle();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(0u, m_presenter->NativeCount());
}

TEST_F(SdlPresenterTest, AWindowUnderAModalDialogTakesNoInputAndBringsTheDialogForward)
{
    Window* owner = Open(kPanel, RECT{0, 0, 400, 300}, L"owner");
    Window* dialog = Open(kPanel, RECT{50, 50, 250, 200}, L"dialog", owner);
    ASSERT_EQ(owner->GetHandle(), GetWindow(dialog->GetHandle(), GW_OWNER));
    EnableWindow(owner->GetHandle(), FALSE);
    SetActiveWindow(owner->GetHandle());
    g_record = CRecord{};
    Button(owner, 200, 200, true);
    Button(owner, 200, 200, false);
    Settle();
    EXPECT_FALSE(g_record.Has(WM_LBUTTONDOWN));
    EXPECT_EQ(dialog->GetHandle(), GetActiveWindow());
}

TEST_F(SdlPresenterTest, OwnedWindowsAreDialogsAndWindowsWithoutAnOwnerCarryTheIcon)
{
    Window* early = Open(kPanel, RECT{0, 0, 300, 200}, L"shown before the icon");
    ASSERT_NE(nullptr, early);
    EXPECT_FALSE(m_presenter->HasIcon(early->GetHandle()));
    LumBitmap icon;
    icon.width = 2;
    icon.height = 2;
    icon.pixels = {0xFF102030, 0x80080808, 0x00000000, 0xFFFFFFFF};
    m_presenter->SetIcon(icon);
    EXPECT_TRUE(m_presenter->HasIcon(early->GetHandle())) << "a window shown already gets it too";

    Window* main = Open(kPanel, RECT{0, 0, 400, 300}, L"main");
    Window* dialog = Open(kPanel, RECT{50, 50, 250, 200}, L"About", main);
    // Popups (a menu or a drop-down list, a tip) and a tool window, all owned by the main window.
    auto owned = [&](DWORD ex, const wchar_t* title) -> Window* {
        Element* root = nullptr;
        EXPECT_EQ(1, m_app->LoadLayoutText(kPanel, NrUtf8ToWide(m_dir.Path().string()), &root, nullptr));
        Window* w = m_app->CreateWindow(ex, WS_POPUP, L"PresentTestWindow", 10, 10, 80, 60, main);
        EXPECT_NE(nullptr, w);
        if (!w || !root)
            return nullptr;
        m_windows.push_back(w);
        w->SetContent(root, 1);
        root->Release();
        SetWindowTextW(w->GetHandle(), title);
        w->Show(SW_SHOWNOACTIVATE);
        return w;
    };
    Window* menu = owned(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"menu");
    Window* tip = owned(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"tip");
    Window* tool = owned(WS_EX_TOOLWINDOW, L"tool");
    ASSERT_TRUE(menu && tip && tool);
    m_driver.Pump();
    m_presenter->SyncWindows();

    const struct {
        Window* window;
        bool dialog, icon;
        Uint32 kind; // what the native window is made as besides borderless
    } cases[] = {{main, false, true, 0},
                 {dialog, true, false, 0},
                 {menu, false, false, SDL_WINDOW_POPUP_MENU},
                 {tip, false, false, SDL_WINDOW_TOOLTIP},
                 {tool, false, false, SDL_WINDOW_UTILITY}};
    for (const auto& c : cases) {
        SDL_Window* native = m_presenter->NativeWindow(c.window->GetHandle());
        ASSERT_NE(nullptr, native) << TitleFor(c.window);
        EXPECT_EQ(c.dialog, m_presenter->IsDialog(c.window->GetHandle())) << TitleFor(c.window);
        EXPECT_EQ(c.icon, m_presenter->HasIcon(c.window->GetHandle())) << TitleFor(c.window);
        const Uint32 kinds = SDL_WINDOW_POPUP_MENU | SDL_WINDOW_TOOLTIP | SDL_WINDOW_UTILITY;
        EXPECT_EQ(c.kind, SDL_GetWindowFlags(native) & kinds) << TitleFor(c.window);
    }
    EXPECT_STREQ("About", SDL_GetWindowTitle(m_presenter->NativeWindow(dialog->GetHandle())));
}

// The owner as the program's windows are: it lets go of its focused element when it loses the
// keyboard, and a drop-down list closes unchanged when its box loses the focus.
LRESULT LetsGoOfItsFocusWithTheKeyboard(Window* window, UINT message, WPARAM wParam, LPARAM lParam,
                                        BOOL* handled)
{
    if (message == WM_KILLFOCUS)
        Application::GetCurrent()->SetFocusedElement(nullptr);
    return RecordingProc(window, message, wParam, lParam, handled);
}

// A press on a drop-down list's row and the display's focus coming to the list leave the owner
// active with the keyboard: the release chooses the row. The press used to give the list the
// focus, the box lost it and closed the list before the release.
TEST_F(SdlPresenterTest, APopupPressedOrFocusedLeavesTheOwnerTheKeyboardAndItsRowIsChosen)
{
    Window* w = Open(R"(<Canvas Background="#204060">
        <ComboBox Name="Cmb" Items="As shot;Auto;Daylight" SelectedIndex="0" Left="20" Top="40" Width="120" Height="24"/>
      </Canvas>)",
                     RECT{100, 100, 400, 300}, L"owner");
    w->SetWindowProc(LetsGoOfItsFocusWithTheKeyboard);
    SetActiveWindow(w->GetHandle());
    Element* found = nullptr;
    ASSERT_TRUE(w->GetContent()->FindName("Cmb", &found));
    auto* combo = static_cast<ComboBox*>(found);
    combo->Release(); // the tree holds it
    Button(w, 60, 50, true);
    Button(w, 60, 50, false);
    Settle();
    ASSERT_TRUE(combo->IsDropDownOpen());
    Window* list = combo->GetPopupWindow();
    ASSERT_NE(nullptr, m_presenter->NativeWindow(list->GetHandle()));
    g_record = CRecord{};

    WindowEvent(list, SDL_WINDOWEVENT_FOCUS_GAINED);
    Settle();
    EXPECT_EQ(w->GetHandle(), GetActiveWindow());
    EXPECT_EQ(w->GetHandle(), GetFocus());
    ASSERT_TRUE(combo->IsDropDownOpen()) << "the display's focus on the list closed it";

    // The second row (20 px each below a 1 px border), pressed and released.
    Button(list, 30, 31, true);
    Settle();
    EXPECT_EQ(w->GetHandle(), GetFocus());
    EXPECT_TRUE(combo->IsDropDownOpen()) << "the press closed the list";
    Button(list, 30, 31, false);
    Settle();
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(1, combo->GetSelectedIndex()) << "the row was not chosen";
    EXPECT_FALSE(g_record.Has(WM_KILLFOCUS));
    EXPECT_FALSE(g_record.Has(WM_ACTIVATE));
    EXPECT_EQ(w->GetHandle(), GetActiveWindow());
    EXPECT_TRUE(combo->IsFocused());
    w->SetWindowProc(RecordingProc);
}

TEST_F(SdlPresenterTest, LayoutsAreMeasuredWithTheFontTheyAreDrawnIn)
{
    // A popup menu is sized from the measure: with the fixed fallback it came out narrower than
    // its drawn text and padding.
    Window* w = Open(kPanel, RECT{0, 0, 300, 200}, L"measured");
    ASSERT_NE(nullptr, w);
    std::unique_ptr<ITextMeasurer> pango(LumCreatePangoMeasurer());
    const std::wstring text = L"Nocterra NR home page";
    EXPECT_EQ(pango->Measure(text, 12, 0).width, m_app->GetTextMeasurer()->Measure(text, 12, 0).width);
}

TEST_F(SdlPresenterTest, KeysAndTypedTextGoToTheFocusWindow)
{
    Window* w = Open(kPanel, RECT{0, 0, 200, 150}, L"keys");
    SetActiveWindow(w->GetHandle());
    SetFocus(w->GetHandle());
    g_record = CRecord{};
    auto text = [&](const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        m_presenter->HandleEvent(e);
    };
    Key(SDLK_ESCAPE, true);
    Settle();
    Key(SDLK_ESCAPE, false);
    // Quick typing: every event arrives before the loop runs, so Shift is down again when the
    // letter before it is dispatched. The text is what the display typed, case and all.
    Key(SDLK_t, true);
    text("t");
    Key(SDLK_t, false);
    Key(SDLK_LSHIFT, true);
    Key(SDLK_9, true);
    text("(");
    Key(SDLK_9, false);
    Key(SDLK_t, true);
    text("T");
    Key(SDLK_t, false);
    Key(SDLK_LSHIFT, false);
    text("\xC3\xA9!");
    Key(SDLK_RETURN, true);
    Settle();
    std::vector<WPARAM> downs, chars;
    for (const MSG& m : g_record.messages) {
        if (m.message == WM_KEYDOWN)
            downs.push_back(m.wParam);
        if (m.message == WM_CHAR)
            chars.push_back(m.wParam);
    }
    // The keys stay for shortcuts.
    EXPECT_EQ((std::vector<WPARAM>{VK_ESCAPE, 'T', VK_SHIFT, '9', 'T', VK_RETURN}), downs);
    EXPECT_EQ((std::vector<WPARAM>{0x1B, L't', L'(', L'T', 0xE9, L'!', 0x0D}), chars);
    EXPECT_TRUE(g_record.Has(WM_KEYUP));
}

int g_keyLooks = 0;
int g_keyOnDisplay = 1;
int CountedKeyState(SDL_Window*, int)
{
    ++g_keyLooks;
    return g_keyOnDisplay;
}

// A key the display let go at a change of the keyboard focus while it was still down stays down
// for the window model; the display is asked about it again only when it told of key input or
// of the focus, never on idle passes (each look is a request to the X server, whose reply woke
// the loop for the next: hundreds a second while a key was held).
TEST_F(SdlPresenterTest, AKeyKeptDownIsLookedUpOnlyWhenTheDisplayToldOfKeys)
{
    Window* w = Open(kPanel, RECT{0, 0, 200, 150}, L"held");
    SetActiveWindow(w->GetHandle());
    SetFocus(w->GetHandle());
    g_keyLooks = 0;
    g_keyOnDisplay = 1;
    m_presenter->SetKeyStateSource(CountedKeyState);
    Key(SDLK_RETURN, true);
    Key(SDLK_RETURN, false); // SDL lets go; the display still has it down
    Settle();
    EXPECT_EQ(1, g_keyLooks);
    EXPECT_EQ(1u, m_presenter->KeptDownCount());
    g_record = CRecord{};

    for (int pass = 0; pass < 200; ++pass)
        m_presenter->OnIdle();
    m_presenter->HandleEvent(nrtest::DisplayEvent(nrtest::EDisplayEvent::PointerMoved));
    m_presenter->OnIdle();
    EXPECT_EQ(1, g_keyLooks) << "looked up without news of keys";

    const struct {
        const char* news;
        SDL_Event event;
        int onDisplay;
    } news[] = {
        {"another key pressed", nrtest::DisplayEvent(nrtest::EDisplayEvent::KeyDown), 1},
        {"the keyboard focus came", nrtest::DisplayEvent(nrtest::EDisplayEvent::FocusCame), 1},
        {"a key released", nrtest::DisplayEvent(nrtest::EDisplayEvent::KeyUp), 0},
    };
    int looks = 1;
    for (const auto& n : news) {
        SCOPED_TRACE(n.news);
        g_keyOnDisplay = n.onDisplay;
        m_presenter->HandleEvent(n.event);
        m_presenter->OnIdle();
        m_presenter->OnIdle();
        EXPECT_EQ(++looks, g_keyLooks);
        EXPECT_EQ(n.onDisplay ? 1u : 0u, m_presenter->KeptDownCount());
    }
    m_driver.Pump();
    const MSG* up = g_record.Last(WM_KEYUP);
    ASSERT_NE(nullptr, up) << "the key let go on the display is let go for the window model";
    EXPECT_EQ(static_cast<WPARAM>(VK_RETURN), up->wParam);
    m_presenter->HandleEvent(nrtest::DisplayEvent(nrtest::EDisplayEvent::KeyDown));
    m_presenter->OnIdle();
    EXPECT_EQ(looks, g_keyLooks) << "nothing is kept: nothing is looked up";
    m_presenter->SetKeyStateSource(nullptr);
}

// The zoom keys: Ctrl with the main keyboard's plus ('=' on a US layout) and minus, and the
// keypad's plus and minus, arrive as the codes the photo editor's view reads.
TEST_F(SdlPresenterTest, TheZoomKeysArriveAsTheirOwnVirtualKeys)
{
    Window* w = Open(kPanel, RECT{0, 0, 200, 150}, L"zoom keys");
    SetActiveWindow(w->GetHandle());
    SetFocus(w->GetHandle());
    g_record = CRecord{};
    Key(SDLK_LCTRL, true);
    for (SDL_Keycode key : {SDLK_EQUALS, SDLK_MINUS, SDLK_KP_PLUS, SDLK_KP_MINUS}) {
        Key(key, true);
        Key(key, false);
    }
    Key(SDLK_LCTRL, false);
    Settle();
    std::vector<WPARAM> downs, ups;
    for (const MSG& m : g_record.messages) {
        if (m.message == WM_KEYDOWN)
            downs.push_back(m.wParam);
        if (m.message == WM_KEYUP)
            ups.push_back(m.wParam);
    }
    EXPECT_EQ((std::vector<WPARAM>{VK_CONTROL, 0xBB, 0xBD, 0x6B, 0x6D}), downs);
    EXPECT_EQ((std::vector<WPARAM>{0xBB, 0xBD, 0x6B, 0x6D, VK_CONTROL}), ups);
}

TEST_F(SdlPresenterTest, TheWheelArrivesInScreenCoordinatesWithItsDelta)
{
    Window* w = Open(kPanel, RECT{30, 40, 330, 240}, L"wheel");
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = Id(w);
    e.wheel.y = -2;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    m_presenter->HandleEvent(e);
    Settle();
    const MSG* wheel = g_record.Last(WM_MOUSEWHEEL);
    ASSERT_NE(nullptr, wheel);
    EXPECT_EQ(-240, static_cast<SHORT>(HIWORD(wheel->wParam)));
    RECT r{};
    GetWindowRect(w->GetHandle(), &r);
    EXPECT_GE(GET_X_LPARAM(wheel->lParam), r.left);
    EXPECT_GE(GET_Y_LPARAM(wheel->lParam), r.top);
}

TEST_F(SdlPresenterTest, TheDesktopDecidesMovesClosingAndMinimising)
{
    Window* w = Open(kPanel, RECT{0, 0, 200, 150}, L"desktop");
    HWND h = w->GetHandle();
    WindowEvent(w, SDL_WINDOWEVENT_MOVED, 70, 80);
    WindowEvent(w, SDL_WINDOWEVENT_SIZE_CHANGED, 240, 160);
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(70, r.left);
    EXPECT_EQ(80, r.top);
    EXPECT_EQ(240, r.right - r.left);
    EXPECT_EQ(160, r.bottom - r.top);

    WindowEvent(w, SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_TRUE(IsIconic(h));
    WindowEvent(w, SDL_WINDOWEVENT_RESTORED);
    EXPECT_FALSE(IsIconic(h));

    WindowEvent(w, SDL_WINDOWEVENT_CLOSE);
    Settle();
    const MSG* command = g_record.Last(WM_SYSCOMMAND);
    ASSERT_NE(nullptr, command);
    EXPECT_EQ(static_cast<WPARAM>(SC_CLOSE), command->wParam);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(SdlPresenterTest, ScreenAndWorkAreaComeFromTheDisplay)
{
    NR_DESKTOP_FACTS facts{};
    NrGetDesktopFacts(&facts);
    facts.screenWidth = 1;
    facts.screenHeight = 1;
    facts.workArea = RECT{0, 0, 1, 1};
    NrSetDesktopFacts(&facts);
    m_presenter->UpdateDesktopFacts();
    SDL_Rect bounds{};
    ASSERT_EQ(0, SDL_GetDisplayBounds(0, &bounds));
    EXPECT_EQ(bounds.w, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(bounds.h, GetSystemMetrics(SM_CYSCREEN));
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_GT(work.right - work.left, 1);
    EXPECT_LE(work.right - work.left, bounds.w);
    NrResetDesktopFacts();
}

TEST_F(SdlPresenterTest, TheProgramsCursorShowsAtOnceAndPicturesBecomeColourCursors)
{
    Window* w = Open(kPanel, RECT{0, 0, 200, 150}, L"cursor");
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = Id(w);
    move.motion.x = 100;
    move.motion.y = 100; // the client area, below the caption band
    m_presenter->HandleEvent(move);
    Settle();

    std::vector<DWORD> pixels(16 * 16, 0xFF20A040u);
    HCURSOR hand = NrCreateImageCursor(16, 16, pixels.data(), 8, 2);
    ASSERT_NE(nullptr, hand);
    w->SetCursor(hand);
    m_presenter->OnIdle(); // the next pass, without any pointer move
    EXPECT_EQ(hand, m_presenter->AppliedCursor());
    // The offscreen display has no cursors to make: where it has, the picture is current.
    if (SDL_Cursor* made = m_presenter->ImageCursor(hand)) {
        EXPECT_EQ(made, SDL_GetCursor());
    }

    // A system cursor set by the program shows at once too, and the picture again after it.
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    w->SetCursor(wait);
    m_presenter->Flush();
    EXPECT_EQ(wait, m_presenter->AppliedCursor());
    w->SetCursor(hand);
    m_presenter->Flush();
    EXPECT_EQ(hand, m_presenter->AppliedCursor());
    w->SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    SetCursor(nullptr);
    DestroyCursor(hand);
}

// Shows the busy panel, makes it reach the screen, then blocks in the drawing wait.
struct CBusyHandler {
    CSdlPresenter* presenter = nullptr;
    Window* window = nullptr;
    std::function<uint32_t()> panelPixel;
    std::function<void()> queueClick;
    int clicks = 0;
    uint32_t drawnBeforeBlock = 0;
    DWORD waitResult = 0;
    int idlePasses = 0;
    int clicksAfterWait = -1;

    static DWORD Idle(void* self)
    {
        auto* h = static_cast<CBusyHandler*>(self);
        ++h->idlePasses;
        return h->presenter->OnIdle();
    }
    static void FlushHook(void* self) { static_cast<CBusyHandler*>(self)->presenter->Flush(); }
    static BOOL Never(void*) { return FALSE; }
    static BOOL AfterSomePasses(void* self) { return static_cast<CBusyHandler*>(self)->idlePasses >= 5; }

    int OnClick(Element* sender, EventArgs*)
    {
        if (++clicks > 1)
            return 0;
        Element* panel = nullptr;
        window->GetContent()->FindName("Dpn_Disable", &panel);
        nrtest::Found(panel, "Dpn_Disable")->SetVisibility(LUM_VISIBLE);
        panel->Release();
        NrFlushDisplay();
        drawnBeforeBlock = panelPixel();
        queueClick(); // input that arrives while blocked
        const NR_WAIT_ITEM items[] = {{&Never, this}, {&AfterSomePasses, this}};
        waitResult = NrWaitDrawing(2, items, 5000);
        clicksAfterWait = clicks;
        return 0;
    }
};

TEST_F(SdlPresenterTest, AHandlerThatForcesTheRedrawShowsItsPanelBeforeItBlocks)
{
    Window* w = Open(R"(<Element Background="#204060" Padding="0,30,0,0">
        <Button Name="Btn_Go" Width="80" Height="30" Background="#C04020" HorizontalAlignment="Left" VerticalAlignment="Top"/>
        <Element Name="Dpn_Disable" Visibility="Collapsed" Background="#E00000" Width="60" Height="40" Margin="100,10,0,0"
                 HorizontalAlignment="Left" VerticalAlignment="Top"/></Element>)",
                     RECT{0, 0, 240, 160}, L"busy");
    m_presenter->DrawChanged();
    ASSERT_EQ(0x204060u, NativePixel(w, 130, 60));
    CBusyHandler busy;
    busy.presenter = m_presenter.get();
    busy.window = w;
    busy.panelPixel = [&] { return NativePixel(w, 130, 60); };
    busy.queueClick = [&] {
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = Id(w);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = 40;
            e.button.y = 45;
            SDL_PushEvent(&e);
        }
    };
    Element* go = nullptr;
    ASSERT_TRUE(w->GetContent()->FindName("Btn_Go", &go));
    go->AddHandler(LUM_EVT_CLICK, &busy, &CBusyHandler::OnClick);
    go->Release();
    NrSetLoopIdleHook(&CBusyHandler::Idle, &busy);
    NrSetDisplayFlushHook(&CBusyHandler::FlushHook, &busy);
    Button(w, 40, 45, true);
    Button(w, 40, 45, false);
    Settle();
    NrSetDisplayFlushHook(nullptr, nullptr);
    EXPECT_EQ(0xE00000u, busy.drawnBeforeBlock);   // on the screen before the block ended
    EXPECT_EQ(WAIT_OBJECT_0 + 1, busy.waitResult); // the second of the two events
    EXPECT_GE(busy.idlePasses, 5);
    EXPECT_EQ(1, busy.clicksAfterWait); // the click that came meanwhile was not dispatched...
    m_driver.PumpUntil([&] { return busy.clicks == 2; }, 1000);
    EXPECT_EQ(2, busy.clicks); // ...but kept for the loop
    NrSetLoopIdleHook(nullptr, nullptr);
}

} // namespace
