// The main window over the real layouts of the UI folder: start placement and the usage codes,
// the placement saved at close, the close query with a refusing plug-in, Ctrl+Q, the menu, full
// screen, maximise and the mask, window-message listeners, and a snapshot of the window. Each
// run goes through CreateMainWnd and its loop; the steps of a test run inside that loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "host_test_doubles.h"
#include "lumora/controls.h"
#include "lumora/render.h"
#include "lumora/test_driver.h"
#include "mainframe/main_wnd_mgr.h"
#include "plugin_host/plugins_mgr.h"
#include "test_plugin_control.h"
#include "testing/found.h"
#include "testing/temp_dir.h"
#include "win/desktop.h"
#include "win/text_convert.h"
#include "win/timers.h"
#include "win/window.h"

// Rectangles compare and print in test messages.
inline bool operator==(const RECT& a, const RECT& b)
{
    // At global scope beside RECT, so that argument-dependent lookup finds it from inside the
    // gtest templates; in the unnamed namespace below it would not be found there.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Without this gtest would print a failed rectangle as raw bytes; with it the message reads like
// {360,120,1560,920}.
inline std::ostream& operator<<(std::ostream& os, const RECT& r)
{
    return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

using PubLumora::Element;

// Taken from the range above WM_APP, which is left to applications, so it cannot be mistaken for a
// system message.
constexpr UINT WM_APP_TEST_STEPS = WM_APP + 77;
const RECT kWorkArea{0, 0, 1920, 1040};

// Counts the calls the window makes as it ends and records the pages it asks for. The Take methods
// have nothing to tell, so no start-up notice comes between a test and its steps.
class CFakeMainWndOwner : public IMainWndOwner {
public:
    IAPPFramework* GetFramework() override { return m_framework; }
    CPluginsMgr* GetPluginsMgr() override { return m_plugins; }
    // A count rather than a flag, so a test can tell one call from two.
    void SetAppExiting() override { ++m_exiting; }
    HRESULT ExitInstance() override
    {
        ++m_exitInstance;
        return S_OK;
    }
    HWND GetAssistWindowHandle() override { return nullptr; }
    bool OpenWebPage(const wchar_t* address) override
    {
        m_pages.emplace_back(address);
        return true;
    }
    CZelStringW TakeKeptAsideProfile() override { return CZelStringW(); }
    int TakeSettingsWriteFailure(CZelStringW*) override { return 0; }
    CZelStringW TakeTooLongProgramFolder() override { return CZelStringW(); }

    // Plain pointers, not owned: whoever sets them keeps the objects alive for as long as the
    // window may ask for them.
    IAPPFramework* m_framework = nullptr;
    CPluginsMgr* m_plugins = nullptr;
    int m_exiting = 0, m_exitInstance = 0;
    std::vector<std::wstring> m_pages;
};

// The main window with its steps run inside its own loop, and the later parts' menu actions
// recorded.
class CTestMainWnd : public CMainWndMgr {
public:
    // The folder is only stored here; it is passed on when the application object is created.
    CTestMainWnd(IMainWndOwner* owner, std::wstring programFolder)
        : CMainWndMgr(owner), m_programFolder(std::move(programFolder))
    {
    }
    // Set before CreateMainWnd, run once from the posted message. It may stay empty for a run in
    // which no window appears.
    std::function<void(CTestMainWnd*)> m_steps;
    std::vector<std::string> m_actions;
    // Not owned, and to be set before the run, since it is handed over as the application is
    // created. Null leaves the application's own measurer in place.
    PubLumora::ITextMeasurer* m_measurer = nullptr;

protected:
    void OnUIApplicationCreated(PubLumora::Application* application) override
    {
        // Points the application at the test's copy of the UI folder before the window's layout is
        // read from it.
        application->SetProgramFolder(m_programFolder);
        if (m_measurer)
            application->SetTextMeasurer(m_measurer);
    }
    void OnInitWindow() override
    {
        // The base goes first, so the steps meet an initialised window. Posting instead of calling
        // lets this start-up code return before the steps run from the message loop.
        CMainWndMgr::OnInitWindow();
        PostMessageW(GetHandle(), WM_APP_TEST_STEPS, 0, 0);
    }
    LRESULT OnWindowMessage(PubLumora::Window* window, UINT message, WPARAM wParam, LPARAM lParam,
                            BOOL* handled) override
    {
        if (message == WM_APP_TEST_STEPS) {
            // The steps usually close the window, so an extra reference keeps this object, and the
            // function being run from its member, alive until they return.
            CGVAutoPtr<CMainWndMgr> keep(this);
            if (m_steps)
                m_steps(this);
            *handled = TRUE;
            return 0;
        }
        // Any other message takes the normal path, listeners and close handling included, so the
        // tests exercise the real window code.
        return CMainWndMgr::OnWindowMessage(window, message, wParam, lParam, handled);
    }
    // No box opens for this or the three actions below, so a menu click comes back to the steps at
    // once. The noted text carries the arguments, as in "guide 1 force 1".
    int RunShortcutDlg() override { return Note("shortcuts"); }
    int ShowUIGuide(int guide, int force) override
    {
        return Note("guide " + std::to_string(guide) + " force " + std::to_string(force));
    }
    int CheckUpdate(int silent) override { return Note("update silent " + std::to_string(silent)); }
    int RunAboutDlg() override { return Note("about"); }

private:
    int Note(const std::string& what)
    {
        m_actions.push_back(what);
        return 1;
    }
    std::wstring m_programFolder;
};

// A listener object for the window-message tests.
class CListener : public IUnknown, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    void OnMessage(UINT message, WPARAM, LPARAM, int* handled)
    {
        // Counted before m_then runs, so the call shows even when that function removes this
        // listener from the list.
        ++m_calls;
        if (m_then)
            m_then();
        // Written only when this listener claims the message; otherwise the caller's value is left
        // alone, and a test can see that it stayed 0.
        if (m_handles)
            *handled = 1;
    }
    int m_calls = 0;
    bool m_handles = false;
    std::function<void()> m_then;
};

// Prepares a window that is not yet created. A test first saves settings and adjusts m_app or
// m_owner, then calls Run, which blocks until the window closes. What can only be seen while the
// window is open is copied to locals inside the steps and checked afterwards.
class MainWndMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test works on its own copy of the layouts, so one can delete a file without
        // touching the source folder.
        std::filesystem::copy(std::filesystem::path(NOCTERRA_SOURCE_DIR) / "resources" / "UI", m_dir / "UI",
                              std::filesystem::copy_options::recursive);
        Fresh();
    }
    // A new window over new stand-ins, on the virtual clock and a 1920 x 1040 work area.
    void Fresh()
    {
        // Set anew for each window, so every row of a table test starts from the same time.
        NrSetVirtualClock(1000);
        RECT work = kWorkArea;
        // The work area belongs to the whole simulated desktop, so it is put back here in case an
        // earlier test made it smaller.
        SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0);
        // The old window goes first, because it holds a plain pointer to m_owner and uses the
        // framework that is replaced below.
        m_window = nullptr;
        // Assigning a new value clears the counts and pages but keeps the object's address, which
        // the next window is given.
        m_owner = CFakeMainWndOwner();
        m_app = new CFakeAppFramework();
        m_app->m_profile = new CFakeProfile();
        m_app->m_hasParsers = true;
        m_owner.m_framework = m_app;
        m_window = new CTestMainWnd(&m_owner, NrUtf8ToWide(m_dir.Path().string()));
        // Looks the application up at each call, so the answer follows the current window and is
        // null when the fixture holds none.
        m_app->m_application = [this] { return m_window ? m_window->GetApplication() : nullptr; };
    }
    void TearDown() override
    {
        // The window is let go while its virtual clock is still in force; only then is the real
        // clock given back to the tests that follow.
        m_window = nullptr;
        NrUseRealClock();
    }
    // Puts a setting straight into the user profile's map, as text under the "App" section, so it
    // does not count as a write. Call it before Run for values the window reads at start.
    void Save(const wchar_t* key, int value)
    {
        m_app->m_profile->m_user[{L"App", key}] = std::to_wstring(value);
    }
    // Reads back what the window saved. -9999 marks a missing key: no test expects it, so a value
    // that was not written fails its comparison.
    int Saved(const wchar_t* key)
    {
        auto it = m_app->m_profile->m_user.find({L"App", key});
        return it == m_app->m_profile->m_user.end() ? -9999 : std::stoi(it->second);
    }
    // Picks the values reported under one usage code, in the order they came. An empty result
    // means the code was not reported, which several tests use to show that no close was
    // attempted.
    std::vector<int> UsageValues(int code) const
    {
        std::vector<int> values;
        for (auto& [c, v] : m_app->m_usage)
            if (c == code)
                values.push_back(v);
        return values;
    }
    // The steps are stored before the window is created, because it posts their message to itself
    // while starting. They have to close the window, since the loop runs until then. The result is
    // 1 after a run that ended by closing and 0 when no window could be made.
    int Run(std::function<void(CTestMainWnd*)> steps, int showCommand = SW_SHOWNORMAL)
    {
        m_window->m_steps = std::move(steps);
        return m_window->CreateMainWnd(nullptr, showCommand);
    }
    static RECT WindowRect(CMainWndMgr* w)
    {
        RECT r{};
        GetWindowRect(w->GetHandle(), &r);
        return r;
    }
    // The named element a test goes on to use: a missing one fails the test.
    static Element* Find(CMainWndMgr* w, const char* name,
                         const std::source_location& where = std::source_location::current())
    {
        // Stays null when there is no layout root or no such name, and Found then reports the
        // failure. The default argument `where` is evaluated at the call, so the report names the
        // test's line rather than this one.
        Element* e = nullptr;
        if (w->GetLayoutRoot())
            w->GetLayoutRoot()->FindName(name, &e);
        // FindName returns a counted reference. It is dropped at once, so callers get a borrowed
        // pointer, good only while the window's tree exists.
        if (e)
            e->Release(); // the tree holds it
        return nrtest::Found(e, name, where);
    }

    nrtest::CTempDir m_dir;
    CGVAutoPtr<CFakeAppFramework> m_app;
    CFakeMainWndOwner m_owner;
    // Declared after m_owner and m_app, so it would be destroyed before them; it keeps a plain
    // pointer to m_owner.
    CGVAutoPtr<CTestMainWnd> m_window;
    PubLumora::CLumTestDriver m_driver;
};

} // namespace

TEST_F(MainWndMgrTest, SavedSizeStartsCentredAndClosingSavesThePlacement)
{
    Save(L"ShowWindMax", 0);
    // Right minus left gives 1200 and bottom minus top gives 800. Centring puts the left edge at
    // (1920 - 1200) / 2 = 360 and the top at (1040 - 800) / 2 = 120.
    Save(L"WindowL", 100);
    Save(L"WindowR", 1300);
    Save(L"WindowT", 50);
    Save(L"WindowB", 850);
    RECT shown{};
    // Starts at the opposite of the expected answer, so the check below also fails if the steps
    // did not run.
    bool zoomed = true;
    int result = Run([&](CTestMainWnd* w) {
        m_driver.Pump();
        // Measured inside the steps because the window no longer exists once Run returns.
        shown = WindowRect(w);
        zoomed = IsZoomed(w->GetHandle());
        EXPECT_EQ(w->CloseMain(), 1);
    });
    EXPECT_EQ(result, 1);
    const RECT centred{360, 120, 1560, 920}; // 1200 x 800 in the middle of 1920 x 1040
    EXPECT_EQ(m_window->GetStartRect(), centred);
    EXPECT_EQ(shown, centred) << "the saved position is not used, only the size";
    EXPECT_FALSE(zoomed);

    // Ends the test on a short list, so the index on the next line stays within it.
    ASSERT_GE(m_app->m_usage.size(), 3u);
    EXPECT_EQ(m_app->m_usage[0], std::make_pair(2101, 1));
    // 2103 carries the start state; the table in the next test shows 0 for maximised, 1 for 1064 x
    // 700 and 2 for the larger sizes.
    EXPECT_EQ(UsageValues(2103), std::vector<int>({2}));
    EXPECT_EQ(UsageValues(2102), std::vector<int>({0}));
    EXPECT_EQ(Saved(L"ShowWindMax"), 0);
    // The saved edges are those of the centred window, not the 100 and 1300 it was started with.
    EXPECT_EQ(Saved(L"WindowL"), 360);
    EXPECT_EQ(Saved(L"WindowR"), 1560);
    EXPECT_EQ(Saved(L"WindowT"), 120);
    EXPECT_EQ(Saved(L"WindowB"), 920);
    // A completed close tells the owner that the application is exiting and ends the instance,
    // each exactly once.
    EXPECT_EQ(m_owner.m_exiting, 1);
    EXPECT_EQ(m_owner.m_exitInstance, 1);
    EXPECT_EQ(m_window->GetLayoutRoot(), nullptr) << "the window is gone";
}

TEST_F(MainWndMgrTest, StartStateTable)
{
    // Each row gives the saved size, then the value expected under 2103, the maximised state and
    // the start rectangle. 1064 x 700 starts at (1920 - 1064) / 2 = 428 and (1040 - 700) / 2 =
    // 170. In the last row only the width is cut, so the top stays at 170.
    struct Case {
        int showMax, width, height;
        int usage;
        bool zoomed;
        RECT start;
    } cases[] = {
        {0, 1064, 700, 1, false, {428, 170, 1492, 870}},
        {0, 1200, 800, 2, false, {360, 120, 1560, 920}},
        {1, 1200, 800, 0, true, {360, 120, 1560, 920}},
        {0, 2400, 1200, 2, false, {0, 0, 1920, 1040}}, // larger than the work area: cut to it
        {0, 2400, 700, 2, false, {0, 170, 1920, 870}},
    };
    for (const Case& c : cases) {
        // A new window and empty records for every row; otherwise the usage list would still hold
        // the values of the rows before.
        Fresh();
        Save(L"ShowWindMax", c.showMax);
        Save(L"WindowL", 100);
        Save(L"WindowR", 100 + c.width);
        Save(L"WindowT", 50);
        Save(L"WindowB", 50 + c.height);
        bool zoomed = !c.zoomed;
        EXPECT_EQ(Run([&](CTestMainWnd* w) {
                      zoomed = IsZoomed(w->GetHandle());
                      w->CloseMain();
                  }),
                  1);
        EXPECT_EQ(UsageValues(2103), std::vector<int>({c.usage})) << c.width << "x" << c.height;
        EXPECT_EQ(zoomed, c.zoomed) << c.width << "x" << c.height;
        // The rectangle is worked out for the maximised row too, as the place the window would
        // return to.
        EXPECT_EQ(m_window->GetStartRect(), c.start) << c.width << "x" << c.height;
        // The flag is written from the state at close, so the maximised row saves 1 again.
        EXPECT_EQ(Saved(L"ShowWindMax"), c.zoomed ? 1 : 0);
    }
}

TEST_F(MainWndMgrTest, OnASmallScreenTheWindowAndItsLimitsFitTheWorkArea)
{
    // 1024 x 768 with a 40 px bar: the saved 1324 x 800 and the 1064 px minimum do not fit.
    RECT work{0, 0, 1024, 728};
    // Replaces the area set by the fixture and has to come before Run, because the start rectangle
    // is worked out from it.
    SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0);
    Save(L"ShowWindMax", 0);
    // The left and top edges are not saved and count as 0, so the right and bottom values are the
    // size itself.
    Save(L"WindowR", 1324);
    Save(L"WindowB", 800);
    RECT restored{}, maximised{};
    MINMAXINFO info{};
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  m_driver.Pump();
                  restored = WindowRect(w);
                  // Asks the window directly for its size limits, as the system does before it
                  // sizes or maximises a window.
                  SendMessageW(w->GetHandle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
                  ShowWindow(w->GetHandle(), SW_MAXIMIZE);
                  m_driver.Pump();
                  maximised = WindowRect(w);
                  w->CloseMain();
              }),
              1);
    // 1324 is cut to 1024 and 800 to 728. The centred window then has no space left around it and
    // equals the work area.
    EXPECT_EQ(restored, work);
    EXPECT_EQ(maximised, work);
    // The minimum has to come down with the screen, or the window could not be made narrow enough
    // to fit it.
    EXPECT_LE(info.ptMinTrackSize.x, 1024);
    EXPECT_LE(info.ptMinTrackSize.y, 728);
    EXPECT_EQ(info.ptMaxSize.x, 1024);
    EXPECT_EQ(info.ptMaxSize.y, 728);
}

TEST_F(MainWndMgrTest, WithoutProfileStartsMaximisedAndSavesNothing)
{
    // The framework now has no profile service at all, which is a different case from a profile
    // with no values in it.
    m_app->m_profile = nullptr;
    bool zoomed = false;
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  zoomed = IsZoomed(w->GetHandle());
                  w->CloseMain();
              }),
              1);
    EXPECT_TRUE(zoomed);
    // No start rectangle is worked out without a profile, so it stays all zeros and no start state
    // goes out under 2103. The plain start report, 2101, is still sent.
    EXPECT_EQ(m_window->GetStartRect(), RECT{});
    EXPECT_TRUE(UsageValues(2103).empty());
    EXPECT_EQ(UsageValues(2101), std::vector<int>({1}));
}

TEST_F(MainWndMgrTest, ClosingWhileMaximisedKeepsTheRestoredRectangle)
{
    Save(L"ShowWindMax", 0);
    Save(L"WindowR", 1200);
    Save(L"WindowB", 800);
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  m_driver.Pump();
                  // The same button works both ways: from the normal state a click maximises, and
                  // from the maximised state it restores.
                  ASSERT_TRUE(m_driver.Click(w->GetNativeWindow(), "Chk_Restore")) << m_driver.LastError();
                  EXPECT_TRUE(IsZoomed(w->GetHandle()));
                  w->CloseMain();
              }),
              1);
    EXPECT_EQ(Saved(L"ShowWindMax"), 1);
    // 360 is the left edge of the normal rectangle; the maximised window itself starts at 0. The
    // next start can therefore restore the old size.
    EXPECT_EQ(Saved(L"WindowL"), 360);
    EXPECT_EQ(Saved(L"WindowR"), 1560);
}

TEST_F(MainWndMgrTest, MissingLayoutEndsWithoutWindowButStillExits)
{
    std::filesystem::remove(m_dir / "UI" / "App_MainFrame.xml");
    // Empty steps are enough, since no window comes up to run them, and the result is 0.
    EXPECT_EQ(Run(nullptr), 0);
    // The owner's instance is ended on this path too, so a failed start still goes through the
    // normal exit.
    EXPECT_EQ(m_owner.m_exitInstance, 1);
    EXPECT_EQ(m_window->GetNativeWindow(), nullptr);
}

TEST_F(MainWndMgrTest, RefusingPluginKeepsTheWindowOpenAndEveryAttemptIsReported)
{
    CPluginsMgr plugins;
    plugins.SetApplication(m_app);
    plugins.SetHostFrame(m_window);
    m_owner.m_plugins = &plugins;
    TestPluginControl control = {};
    control.refuseClose = 1; // refuses with no text: nobody is asked
    // Stops the test here if the plug-in is not there, because the next line calls through the
    // pointer without a check.
    ASSERT_NE(plugins.GetPlugin(2, 1), nullptr);
    // The plug-in is given the address of `control`, so clearing refuseClose later, in the middle
    // of the run, changes its answer at once.
    plugins.GetPlugin(2, 0)->Reserved3(reinterpret_cast<LONG_PTR>(&control));
    int attempts = 0;
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  // 0 means the close was refused. The second try shows that a refusal leaves the
                  // window able to ask again.
                  EXPECT_EQ(w->CloseMain(), 0);
                  EXPECT_EQ(w->CloseMain(), 0);
                  // Counted before the successful close, so the two refused attempts are told
                  // apart from the third report.
                  attempts = static_cast<int>(UsageValues(2102).size());
                  EXPECT_NE(w->GetNativeWindow(), nullptr);
                  control.refuseClose = 0;
                  EXPECT_EQ(w->CloseMain(), 1);
              }),
              1);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(UsageValues(2102), std::vector<int>({0, 0, 0}));
    EXPECT_TRUE(m_app->m_boxes.empty());
    plugins.SetHostFrame(nullptr);
    // Unloaded by hand because `control` is declared after `plugins` and would be destroyed first,
    // while the plug-in still had its address.
    plugins.UnloadAll();
}

TEST_F(MainWndMgrTest, CtrlQClosesOnlyWhenTheMainWindowHasTheFocus)
{
    bool openAfterDialogKey = false;
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  PubLumora::Application* app = w->GetApplication();
                  PubLumora::Window* dialog = app->CreateWindow(0, WS_POPUP, L"LumTestDialog", 10, 10, 200,
                                                                100, w->GetNativeWindow());
                  ASSERT_NE(dialog, nullptr);
                  dialog->Show(SW_SHOW);
                  ASSERT_TRUE(m_driver.Key(dialog, 'Q', LUM_MOD_CTRL)) << m_driver.LastError();
                  // Both parts matter: the window is still there, and no close query was even
                  // begun.
                  openAfterDialogKey = w->GetNativeWindow() != nullptr && UsageValues(2102).empty();
                  dialog->Destroy();
                  // Destroying the window does not give back the reference CreateWindow returned,
                  // so that is released separately.
                  dialog->Release();
                  ASSERT_TRUE(m_driver.Key(w->GetNativeWindow(), 'Q')) << "Q alone";
                  EXPECT_TRUE(UsageValues(2102).empty());
                  // This key press is what closes the window and ends the loop, so the steps need
                  // no CloseMain.
                  ASSERT_TRUE(m_driver.Key(w->GetNativeWindow(), 'Q', LUM_MOD_CTRL)) << m_driver.LastError();
              }),
              1);
    EXPECT_TRUE(openAfterDialogKey) << "Ctrl+Q with a dialog focused does nothing";
    EXPECT_EQ(UsageValues(2102), std::vector<int>({0})) << "closed through the close query";
    // The key hook has to be gone once the window has closed.
    EXPECT_EQ(m_window->IsKeyHooked(), 0);
}

TEST_F(MainWndMgrTest, ASiteAddressOfAnyLengthIsTheOneThePagesOpen)
{
    // The address at the old 260-character buffer's bound, one over and far over: each is the
    // site set, never "no site" (rows disabled, nothing opened).
    std::vector<std::wstring> hosts, enabled;
    for (size_t length : {size_t(259), size_t(260), size_t(3000)}) {
        std::wstring host = L"https://site.test/";
        // The prefix is 18 characters long, so 241, 242 and 2982 letters fill the addresses up to
        // 259, 260 and 3000.
        hosts.push_back(host + std::wstring(length - host.size(), L'a'));
    }
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  m_driver.Pump();
                  PubLumora::Window* main = w->GetNativeWindow();
                  // A failure still ends the loop and closes the window, so the run never waits.
                  for (const std::wstring& host : hosts) {
                      // Changed while the window is open: the pages opened show that the setting
                      // is read again each time, not once at start.
                      m_app->m_profile->m_app[{L"Web", L"SiteHost"}] = host;
                      EXPECT_TRUE(m_driver.Click(main, "Chk_Menu")) << m_driver.LastError();
                      PubLumora::Window* popup = m_driver.FindWindow(L"LumPopupMenu");
                      EXPECT_NE(popup, nullptr) << m_driver.DumpAll();
                      if (!popup)
                          break;
                      PubLumora::Element* faq = m_driver.FindElement(popup, "Itm_Account");
                      if (faq && faq->IsEnabled())
                          enabled.push_back(host);
                      bool clicked = m_driver.Click(popup, "Itm_Account");
                      EXPECT_TRUE(clicked) << m_driver.LastError();
                      if (!clicked) {
                          // After a failed click the popup is still open, so it is closed before
                          // the steps go on to close the main window.
                          LumClosePopupMenu();
                          break;
                      }
                  }
                  w->CloseMain();
              }),
              1);
    // Only hosts whose row was enabled were added, so equal lists mean that every length was
    // accepted, in order.
    EXPECT_EQ(enabled, hosts);
    std::vector<std::wstring> pages;
    for (const std::wstring& host : hosts)
        pages.push_back(host + L"/support/nocterranr/faqs.html");
    EXPECT_EQ(m_owner.m_pages, pages);
}

TEST_F(MainWndMgrTest, MenuLoadsOnceAndItsRowsReportTheirUsage)
{
    m_app->m_profile->m_app[{L"Web", L"SiteHost"}] = L"https://site.test";
    // These two are compared only as addresses after the window has gone, when they must no longer
    // be followed.
    Element* firstMenu = nullptr;
    Element* secondMenu = nullptr;
    bool uncheckedOnClose = false;
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  m_driver.Pump();
                  PubLumora::Window* main = w->GetNativeWindow();
                  ASSERT_TRUE(m_driver.Click(main, "Chk_Menu")) << m_driver.LastError();
                  PubLumora::Window* popup = m_driver.FindWindow(L"LumPopupMenu");
                  ASSERT_NE(popup, nullptr) << m_driver.DumpAll();
                  firstMenu = m_driver.FindElement(popup, "menu");
                  EXPECT_EQ(w->GetMenuItemCount(), MENU_ROW_COUNT);
                  LumClosePopupMenu();
                  // Closing the popup without choosing a row has to clear the button's checked
                  // state as well, since that shows whether the menu is open.
                  auto* toggle = static_cast<PubLumora::CheckBox*>(Find(w, "Chk_Menu"));
                  uncheckedOnClose = toggle && !toggle->IsChecked();

                  const char* rows[] = {"Itm_Shortcut",    "Itm_User",   "Itm_Account", "Itm_Setting",
                                        "Itm_CheckUpdate", "Itm_Update", "Itm_About"};
                  for (const char* row : rows) {
                      // Choosing a row closes the popup, so it is opened and looked up again for
                      // each one.
                      ASSERT_TRUE(m_driver.Click(main, "Chk_Menu")) << m_driver.LastError();
                      popup = m_driver.FindWindow(L"LumPopupMenu");
                      ASSERT_NE(popup, nullptr) << row;
                      secondMenu = m_driver.FindElement(popup, "menu");
                      ASSERT_TRUE(m_driver.Click(popup, row)) << row << ": " << m_driver.LastError();
                  }
                  // The same count after eight openings shows that no rows were added when the
                  // menu was opened again.
                  EXPECT_EQ(w->GetMenuItemCount(), MENU_ROW_COUNT);
                  w->CloseMain();
              }),
              1);
    EXPECT_NE(firstMenu, nullptr);
    EXPECT_EQ(secondMenu, firstMenu) << "the menu's elements are reused";
    EXPECT_TRUE(uncheckedOnClose);
    std::vector<int> codes;
    for (auto& [code, value] : m_app->m_usage)
        if (code >= 2600 && code < 2700) {
            codes.push_back(code);
            EXPECT_EQ(value, 1) << code;
        }
    // Seven clicks give six codes in click order; 2606 is not among them.
    EXPECT_EQ(codes, std::vector<int>({2601, 2602, 2603, 2604, 2605, 2607}));
    // Four rows run an action of the window and the other three open a page, which accounts for
    // all seven clicks.
    EXPECT_EQ(m_window->m_actions,
              std::vector<std::string>({"shortcuts", "guide 1 force 1", "update silent 0", "about"}));
    EXPECT_EQ(m_owner.m_pages, std::vector<std::wstring>({L"https://site.test/support/nocterranr/faqs.html",
                                                          L"https://site.test/support/livechat.html",
                                                          L"https://site.test/nocterranr/"}));
}

TEST_F(MainWndMgrTest, WithoutASiteTheWebRowsAreDisabled)
{
    const std::filesystem::path png =
        std::filesystem::path(NOCTERRA_TEST_OUTPUT_DIR) / "menu_without_site.png";
    std::filesystem::create_directories(png.parent_path());
    std::unique_ptr<PubLumora::ITextMeasurer> measurer(LumCreatePangoMeasurer());
    // Set before Run, because the window passes the measurer on as its application is created. The
    // pango one gives the snapshot real text widths.
    m_window->m_measurer = measurer.get();
    std::vector<std::string> disabled, enabled;
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  m_driver.Pump();
                  PubLumora::Window* main = w->GetNativeWindow();
                  ASSERT_TRUE(m_driver.Click(main, "Chk_Menu")) << m_driver.LastError();
                  PubLumora::Window* popup = m_driver.FindWindow(L"LumPopupMenu");
                  ASSERT_NE(popup, nullptr);
                  EXPECT_TRUE(m_driver.Snapshot(popup, png.string().c_str())) << m_driver.LastError();
                  for (const char* row : {"Itm_Account", "Itm_Setting", "Itm_CheckUpdate", "Itm_Shortcut",
                                          "Itm_Update", "Itm_About"}) {
                      Element* e = m_driver.FindElement(popup, row);
                      ASSERT_NE(e, nullptr) << row;
                      (e->IsEnabled() ? enabled : disabled).push_back(row);
                  }
                  // A click on a disabled row does nothing.
                  EXPECT_FALSE(m_driver.Click(popup, "Itm_Account"));
                  // The refused click left the popup open, so it is closed here before the main
                  // window.
                  LumClosePopupMenu();
                  w->CloseMain();
              }),
              1);
    // The rows of the questions page, live chat and home page (named after other actions).
    EXPECT_EQ(disabled, std::vector<std::string>({"Itm_Account", "Itm_Setting", "Itm_CheckUpdate"}));
    EXPECT_EQ(enabled, std::vector<std::string>({"Itm_Shortcut", "Itm_Update", "Itm_About"}));
    EXPECT_TRUE(m_owner.m_pages.empty());
}

TEST_F(MainWndMgrTest, TheMenuRunsFromTheKeyboardOverItsEnabledRows)
{
    const std::filesystem::path png =
        std::filesystem::path(NOCTERRA_TEST_OUTPUT_DIR) / "menu_highlighted_row.png";
    std::filesystem::create_directories(png.parent_path());
    std::unique_ptr<PubLumora::ITextMeasurer> measurer(LumCreatePangoMeasurer());
    m_window->m_measurer = measurer.get();
    std::vector<std::string> highlighted;
    bool closedByEnter = false;
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  m_driver.Pump();
                  PubLumora::Window* main = w->GetNativeWindow();
                  ASSERT_TRUE(m_driver.Click(main, "Chk_Menu")) << m_driver.LastError();
                  PubLumora::Window* popup = m_driver.FindWindow(L"LumPopupMenu");
                  ASSERT_NE(popup, nullptr);
                  // Gives the name of the first highlighted row, or an empty string when none is,
                  // so a lost highlight shows up in the list compared below.
                  auto current = [&] {
                      for (const char* row : {"Itm_Shortcut", "Itm_User", "Itm_Account", "Itm_Setting",
                                              "Itm_CheckUpdate", "Itm_Update", "Itm_About"})
                          if (auto* e = static_cast<PubLumora::MenuItem*>(m_driver.FindElement(popup, row));
                              e && e->IsHighlighted())
                              return std::string(row);
                      return std::string();
                  };
                  // Without a site the web rows are passed over.
                  for (int i = 0; i < 3; ++i) {
                      // Keys go to the main window even while the popup is open, and the menu's
                      // highlight has to follow them.
                      ASSERT_TRUE(m_driver.Key(main, VK_DOWN)) << m_driver.LastError();
                      highlighted.push_back(current());
                      // After the second press the highlight is on "Itm_User", and that is the
                      // state in the picture.
                      if (i == 1) {
                          EXPECT_TRUE(m_driver.Snapshot(popup, png.string().c_str())) << m_driver.LastError();
                      }
                  }
                  // Enter runs the highlighted row, here "Itm_Update", just as a click on it
                  // would.
                  ASSERT_TRUE(m_driver.Key(main, VK_RETURN)) << m_driver.LastError();
                  m_driver.Pump();
                  closedByEnter = m_driver.FindWindow(L"LumPopupMenu") == nullptr;
                  w->CloseMain();
              }),
              1);
    // The third press goes from "Itm_User" straight to "Itm_Update", past the three disabled rows
    // between them.
    EXPECT_EQ(highlighted, std::vector<std::string>({"Itm_Shortcut", "Itm_User", "Itm_Update"}));
    EXPECT_TRUE(closedByEnter);
    EXPECT_EQ(m_window->m_actions, std::vector<std::string>({"update silent 0"}));
}

TEST_F(MainWndMgrTest, FullScreenOffWhileMaximisedReturnsToTheWorkArea)
{
    Save(L"ShowWindMax", 0);
    Save(L"WindowR", 1200);
    Save(L"WindowB", 800);
    RECT full{}, backNormal{}, backZoomed{};
    RECT areaWhileFull{};
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  m_driver.Pump();
                  EXPECT_NE(w->SetFullScreen(1), 0);
                  full = WindowRect(w);
                  // While full screen is on, the window's own work area is the whole screen, with
                  // no room kept for the bar.
                  w->GetWorkArea(&areaWhileFull);
                  // The resizable style is taken away for full screen and has to come back
                  // afterwards, which is checked again after the return.
                  EXPECT_EQ(w->GetStyleFlags() & WND_STYLE_RESIZABLE, 0);
                  w->SetFullScreen(0);
                  backNormal = WindowRect(w);
                  EXPECT_NE(w->GetStyleFlags() & WND_STYLE_RESIZABLE, 0);

                  // The second round starts from the maximised state, where the rectangle to
                  // return to is the work area and not the normal one.
                  ASSERT_TRUE(m_driver.Click(w->GetNativeWindow(), "Chk_Restore"));
                  ASSERT_TRUE(IsZoomed(w->GetHandle()));
                  w->SetFullScreen(1);
                  w->SetFullScreen(0);
                  backZoomed = WindowRect(w);
                  w->CloseMain();
              }),
              1);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    EXPECT_EQ(full, screen);
    EXPECT_EQ(areaWhileFull, screen);
    EXPECT_EQ(backNormal, RECT({360, 120, 1560, 920}));
    EXPECT_EQ(backZoomed, kWorkArea) << "not the rectangle saved when full screen began";
}

TEST_F(MainWndMgrTest, MaximiseDropsTheFrameMarginAndTheMaskFollowsTheEnabledState)
{
    Save(L"ShowWindMax", 0);
    PubLumora::LumThickness zoomedMargin{}, restoredMargin{};
    std::wstring tipNormal, tipZoomed, glyphNormal, glyphZoomed, glyphAfter;
    // -1 is not an expected visibility, so a step that did not run cannot pass for a hidden or a
    // visible mask.
    int maskWhileDisabled = -1, maskAfter = -1;
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  m_driver.Pump();
                  // One element serves all three states: its text and tip change with the window,
                  // so the pointer is kept across the clicks.
                  Element* restore = Find(w, "Chk_Restore");
                  tipNormal = restore->GetToolTip();
                  glyphNormal = restore->GetText();
                  ASSERT_TRUE(m_driver.Click(w->GetNativeWindow(), "Chk_Restore"));
                  zoomedMargin = Find(w, "Dpn_Main")->GetMargin();
                  tipZoomed = restore->GetToolTip();
                  glyphZoomed = restore->GetText();
                  ASSERT_TRUE(m_driver.Click(w->GetNativeWindow(), "Chk_Restore"));
                  restoredMargin = Find(w, "Dpn_Main")->GetMargin();
                  glyphAfter = restore->GetText();

                  // Called directly to stand in the state the window is in while a dialog has
                  // disabled it: the mask has to cover it, then go again.
                  w->OnEnableWindow(0);
                  maskWhileDisabled = Find(w, "Dpn_Disable")->GetVisibility();
                  w->OnEnableWindow(1);
                  maskAfter = Find(w, "Dpn_Disable")->GetVisibility();
                  w->CloseMain();
              }),
              1);
    // The margin leaves room for the frame line. A maximised window has to fill its area to the
    // edge, so all four sides are 0 until it is restored.
    EXPECT_EQ(zoomedMargin.left + zoomedMargin.top + zoomedMargin.right + zoomedMargin.bottom, 0);
    EXPECT_EQ(restoredMargin.left, 1);
    EXPECT_EQ(restoredMargin.bottom, 1);
    EXPECT_EQ(tipNormal, L"Maximize");
    EXPECT_EQ(tipZoomed, L"Restore Down");
    EXPECT_EQ(glyphNormal, L"\u25A1") << "the maximise glyph";
    EXPECT_EQ(glyphZoomed, L"\u2750") << "the restore glyph while maximised";
    EXPECT_EQ(glyphAfter, glyphNormal);
    EXPECT_EQ(maskWhileDisabled, PubLumora::LUM_VISIBLE);
    EXPECT_EQ(maskAfter, PubLumora::LUM_HIDDEN);
}

TEST_F(MainWndMgrTest, HostedPluginElementIsHiddenAtStartAndShownForASession)
{
    int atStart = -1, shown = -1, hidden = -1;
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  atStart = Find(w, "Dpn_ActionContainer")->GetVisibility();
                  // The accessor must return the very element that the layout names, since that is
                  // where the hosted plug-in is placed.
                  EXPECT_EQ(w->GetActionContainer(), Find(w, "Dpn_ActionContainer"));
                  w->ShowActionContainer(true);
                  shown = w->GetActionContainer()->GetVisibility();
                  w->ShowActionContainer(false);
                  hidden = w->GetActionContainer()->GetVisibility();
                  EXPECT_EQ(w->GetPhotoBrowser(), nullptr) << "no browser in the program yet";
                  EXPECT_EQ(w->RestoreAndActivate(), 1) << "nothing to activate without the browser";
                  w->CloseMain();
              }),
              1);
    EXPECT_EQ(atStart, PubLumora::LUM_HIDDEN);
    EXPECT_EQ(shown, PubLumora::LUM_VISIBLE);
    EXPECT_EQ(hidden, PubLumora::LUM_HIDDEN);
}

TEST_F(MainWndMgrTest, SnapshotOfTheMainWindow)
{
    Save(L"ShowWindMax", 0);
    const std::filesystem::path png = std::filesystem::path(NOCTERRA_TEST_OUTPUT_DIR) / "main_window.png";
    std::filesystem::create_directories(png.parent_path());
    // A picture left by an earlier run is removed, so finding the file afterwards proves that this
    // run drew it.
    std::filesystem::remove(png);
    const std::filesystem::path zoomed = png.parent_path() / "main_window_maximised.png";
    std::unique_ptr<PubLumora::ITextMeasurer> measurer(LumCreatePangoMeasurer());
    m_window->m_measurer = measurer.get();
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  m_driver.Pump();
                  EXPECT_TRUE(m_driver.Snapshot(w->GetNativeWindow(), png.string().c_str()))
                      << m_driver.LastError();
                  // Maximised: the title row shows the restore glyph.
                  ASSERT_TRUE(m_driver.Click(w->GetNativeWindow(), "Chk_Restore"));
                  EXPECT_TRUE(m_driver.Snapshot(w->GetNativeWindow(), zoomed.string().c_str()))
                      << m_driver.LastError();
                  w->CloseMain();
              }),
              1);
    // Has to stop the test when the file is missing, because file_size throws for a path that does
    // not exist.
    ASSERT_TRUE(std::filesystem::exists(png));
    EXPECT_GT(std::filesystem::file_size(png), 2000u) << "a drawn window, not an empty picture";
    EXPECT_TRUE(std::filesystem::exists(zoomed));
}

// ---- window-message listeners, without a window ----

TEST(MainWndListeners, SameEntryOnceAndRemovedOnce)
{
    CFakeMainWndOwner owner;
    // No window is created here. The listener list works on its own, so the owner needs no
    // framework.
    CGVAutoPtr<CMainWndMgr> w(new CMainWndMgr(&owner));
    CGVAutoPtr<CListener> a(new CListener());
    WndMsgListenerInfo entry = MakeWndMsgListenerInfo(a.Get(), &CListener::OnMessage, WM_SIZE);
    EXPECT_EQ(w->AddWndMsgListener(&entry), S_OK);
    // Adding the same entry again reports success but stores nothing; the count stays at 1 and
    // only one reference is taken.
    EXPECT_EQ(w->AddWndMsgListener(&entry), S_OK);
    EXPECT_EQ(w->GetListenerCount(), 1);
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(w->RemoveWndMsgListener(&entry), S_OK);
    EXPECT_EQ(w->GetListenerCount(), 0);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(w->RemoveWndMsgListener(&entry), S_OK) << "nothing left to remove";
    EXPECT_EQ(w->RemoveWndMsgListener(nullptr), S_OK);

    // Each of these lacks exactly one part of a valid entry, so each refusal has a single cause.
    WndMsgListenerInfo noObject{nullptr, entry.pfnCallback, WM_SIZE};
    WndMsgListenerInfo noCallback{a.Get(), nullptr, WM_SIZE};
    // Adding null fails, while removing null just above succeeds, as there is nothing to take out.
    EXPECT_EQ(w->AddWndMsgListener(nullptr), E_FAIL);
    EXPECT_EQ(w->AddWndMsgListener(&noObject), E_FAIL);
    EXPECT_EQ(w->AddWndMsgListener(&noCallback), E_FAIL);
    EXPECT_EQ(w->GetListenerCount(), 0);
}

TEST(MainWndListeners, FirstHandlerStopsTheWalkAndOtherMessagesAreSkipped)
{
    CFakeMainWndOwner owner;
    CGVAutoPtr<CMainWndMgr> w(new CMainWndMgr(&owner));
    CGVAutoPtr<CListener> first(new CListener()), second(new CListener()), other(new CListener());
    WndMsgListenerInfo a = MakeWndMsgListenerInfo(first.Get(), &CListener::OnMessage, WM_SIZE);
    WndMsgListenerInfo b = MakeWndMsgListenerInfo(second.Get(), &CListener::OnMessage, WM_SIZE);
    WndMsgListenerInfo c = MakeWndMsgListenerInfo(other.Get(), &CListener::OnMessage, WM_MOVE);
    // The order of adding is the order of the walk, which the second half of this test depends on.
    for (auto* e : {&a, &b, &c})
        w->AddWndMsgListener(e);
    int handled = 0;
    w->DispatchWndMsgListeners(WM_SIZE, 0, 0, &handled);
    EXPECT_EQ(first->m_calls, 1);
    EXPECT_EQ(second->m_calls, 1);
    EXPECT_EQ(other->m_calls, 0);
    // Both WM_SIZE listeners ran without claiming the message, so the flag keeps its starting 0.
    EXPECT_EQ(handled, 0);

    first->m_handles = true;
    handled = 0;
    w->DispatchWndMsgListeners(WM_SIZE, 0, 0, &handled);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(first->m_calls, 2);
    EXPECT_EQ(second->m_calls, 1) << "the walk stopped at the first that handled it";
    // Clearing gives back the references while the window object still exists, so the counts below
    // do not depend on its destruction.
    w->ClearWndMsgListeners();
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(other->RefCount(), 1);
}

TEST(MainWndListeners, ListenersThatChangeTheListDuringTheWalk)
{
    CFakeMainWndOwner owner;
    CGVAutoPtr<CMainWndMgr> w(new CMainWndMgr(&owner));
    CGVAutoPtr<CListener> first(new CListener()), second(new CListener()), late(new CListener());
    WndMsgListenerInfo a = MakeWndMsgListenerInfo(first.Get(), &CListener::OnMessage, WM_SIZE);
    WndMsgListenerInfo b = MakeWndMsgListenerInfo(second.Get(), &CListener::OnMessage, WM_SIZE);
    WndMsgListenerInfo c = MakeWndMsgListenerInfo(late.Get(), &CListener::OnMessage, WM_SIZE);
    w->AddWndMsgListener(&a);
    w->AddWndMsgListener(&b);
    // The first removes itself and the second, and adds a third.
    first->m_then = [&] {
        // The listener drops the list's reference to itself while it is being called, so the walk
        // has to hold its own until the call returns.
        w->RemoveWndMsgListener(&a);
        w->RemoveWndMsgListener(&b);
        w->AddWndMsgListener(&c);
    };
    int handled = 0;
    w->DispatchWndMsgListeners(WM_SIZE, 0, 0, &handled);
    EXPECT_EQ(first->m_calls, 1);
    EXPECT_EQ(first->RefCount(), 1) << "held only for the walk";
    EXPECT_EQ(second->m_calls, 0) << "removed before its turn";
    EXPECT_EQ(late->m_calls, 0) << "added during the walk: from the next message on";
    // On the second message the list holds only the late listener, which now gets its first call.
    w->DispatchWndMsgListeners(WM_SIZE, 0, 0, &handled);
    EXPECT_EQ(late->m_calls, 1);
    EXPECT_EQ(w->GetListenerCount(), 1);
}

TEST_F(MainWndMgrTest, ListenerThatHandlesWmCloseKeepsTheWindowOpen)
{
    CGVAutoPtr<CListener> guard(new CListener());
    guard->m_handles = true;
    bool stillOpen = false;
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  WndMsgListenerInfo entry =
                      MakeWndMsgListenerInfo(guard.Get(), &CListener::OnMessage, WM_CLOSE);
                  w->AddWndMsgListener(&entry);
                  // SendMessageW returns after the message has been handled, so the window's state
                  // can be read on the next line.
                  SendMessageW(w->GetHandle(), WM_CLOSE, 0, 0);
                  stillOpen = w->GetNativeWindow() != nullptr && UsageValues(2102).empty();
                  w->RemoveWndMsgListener(&entry);
                  // With the listener gone the same message closes the window and ends the loop,
                  // so no CloseMain is needed.
                  SendMessageW(w->GetHandle(), WM_CLOSE, 0, 0);
              }),
              1);
    EXPECT_EQ(guard->m_calls, 1);
    EXPECT_TRUE(stillOpen) << "the listener handled WM_CLOSE: the window's own handling was skipped";
    EXPECT_EQ(guard->RefCount(), 1);
}

// Another thread's window is in front: the main window comes forward, and the system's
// foreground lock time-out stays as the user set it.
TEST_F(MainWndMgrTest, ComingForwardChangesNoSystemSetting)
{
    WNDCLASSEXW wc{};
    // The structure's size has to be filled in, or the class is not registered.
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"ShellTestOtherThreadWindow";
    RegisterClassExW(&wc);
    std::mutex lock;
    std::condition_variable changed;
    HWND other = nullptr;
    bool done = false;
    std::thread owner([&] {
        // A window belongs to the thread that creates it, and only that thread can destroy it, so
        // both happen in here.
        HWND w = CreateWindowExW(0, wc.lpszClassName, L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                 nullptr, nullptr, nullptr);
        std::unique_lock<std::mutex> guard(lock);
        other = w;
        changed.notify_all();
        // Keeps the thread and its window alive during the test. The condition guards against
        // early wake-ups and against a signal sent before the wait began.
        changed.wait(guard, [&] { return done; });
        DestroyWindow(w);
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        // Waits for the handle to be published under the lock, so the steps below do not start
        // with a null window.
        changed.wait(guard, [&] { return other != nullptr; });
    }
    UINT timeout = 200000;
    // This setting takes its value in the pointer argument itself, not an address; the matching
    // read at the end does take an address.
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                          reinterpret_cast<PVOID>(static_cast<UINT_PTR>(timeout)), 0);
    HWND front = nullptr;
    EXPECT_EQ(Run([&](CTestMainWnd* w) {
                  NrSetForegroundFact(other);
                  // Makes sure another thread's window really is in front; otherwise coming
                  // forward would prove nothing.
                  ASSERT_EQ(GetForegroundWindow(), other);
                  w->SetForegroundWindowInternal();
                  front = GetForegroundWindow();
                  EXPECT_EQ(front, w->GetHandle());
                  w->CloseMain();
              }),
              1);
    DWORD after = 0;
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &after, 0);
    EXPECT_EQ(after, timeout);
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the same lock the thread waits on, so the change cannot slip in between its
        // check and its wait.
        done = true;
        changed.notify_all();
    }
    // The thread uses this function's locals by reference, and destroying a std::thread that was
    // not joined ends the process.
    owner.join();
}
