// The page host (kind 120): pages go to the page opener, the customiser hears 252 then 259,
// the reached page is reported as 252, the ready event comes once, the button opens the page
// again, an address no opener took is shown to open by hand, and the default opener hands the
// address to xdg-open as its one argument.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "lumora/browser_host.h"
#include "lumora/render.h"
#include "lumora_fixture.h"
#include "testing/env_guard.h"

namespace lumtest {
namespace {

namespace fs = std::filesystem;

// Runs the page host against a recording opener and a recording customiser, so the fixture's tests
// start no real browser. Navigate hands an accepted address to Open, which notes it and returns
// the answer the test has set. On TRUE the host then calls OnBrowserEvent with 252 and 259; on
// FALSE it shows the address instead. The opener has to be registered before a host navigates and
// replaced afterwards, because the registration points into the fixture. The last test uses no
// fixture and runs the default opener against a small xdg-open script.
struct CRecordingCustomize : IEmbedWebBrowserCustomize2 {
    // Starts at one for the fixture's own reference. Release only counts down, so a test can read
    // from it whether the host let go.
    std::atomic<LONG> refs{1};
    std::vector<int> events;
    std::function<void(int)> onEvent;
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IEmbedWebBrowserCustomize2 || riid == IID_IEmbedWebBrowserCustomize ||
            riid == IID_IUnknown) {
            AddRef();
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    ULONG Release() override { return ULONG(--refs); } // lives on the test's stack
    HRESULT OnBrowserEvent(int eventId, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR,
                           INT_PTR, INT_PTR) override
    {
        // Recorded before the hook runs, so the event is listed even when the hook destroys the
        // tree.
        events.push_back(eventId);
        if (onEvent)
            onEvent(eventId);
        return 0;
    }
    HRESULT QueryOption(INT_PTR, int flag) override { return flag ? 1 : E_FAIL; }
    HRESULT ExecCommand(int, INT_PTR, INT_PTR, INT_PTR) override { return 0; }
};

struct COpenerRecord {
    std::vector<std::wstring> opened;
    BOOL answer = TRUE;
    // Static, so that it fits a plain function pointer; the record comes back through context and
    // must outlive its registration.
    static BOOL Open(const wchar_t* address, void* context)
    {
        auto* self = static_cast<COpenerRecord*>(context);
        self->opened.push_back(address);
        return self->answer;
    }
};

class BrowserHostTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        LumSetPageOpener(&COpenerRecord::Open, &m_opener);
        m_root.Reset(Load(R"(<DockPanel Name="root" Width="420" Height="260">
              <BrowserHost Name="Ewb_Web" Text="Sign in in your browser, then come back."/>
            </DockPanel>)"));
        ASSERT_TRUE(m_root);
        m_browser = static_cast<EmbedWebBrowser*>(Find(m_root.Get(), "Ewb_Web"));
        ASSERT_NE(m_browser, nullptr);
        // The static_cast checks nothing, so the kind is asserted before the element is given a
        // customiser.
        ASSERT_EQ(m_browser->GetType(), LUM_KIND_BROWSER_HOST);
        m_browser->SetCustomize(&m_customize);
    }
    void TearDown() override
    {
        // The tree goes first, while the opener and the customiser it may still use are alive.
        m_root.Reset();
        LumoraTest::TearDown();
        LumSetPageOpener(&LumOpenPageInBrowser, nullptr);
    }

    COpenerRecord m_opener;
    CRecordingCustomize m_customize;
    Ref<Element> m_root;
    // Borrowed from the tree under m_root, so a test that destroys the tree needs its own
    // reference first.
    EmbedWebBrowser* m_browser = nullptr;
};

TEST_F(BrowserHostTest, NavigateHandsTheAddressToTheOpenerAndRaisesNavigateThenDocumentComplete)
{
    Window* w = Show(m_root.Get(), 420, 260);
    EXPECT_EQ(m_browser->TestState(4), 0);
    const wchar_t* page = L"https://signin.example.test/oauth/authorize?state=a%20b&x=1";
    EXPECT_TRUE(m_browser->Navigate(page));
    // The escape %20 arrives as written: the address is neither decoded nor encoded again on its
    // way.
    EXPECT_EQ(m_opener.opened, std::vector<std::wstring>{page});
    EXPECT_EQ(m_customize.events, (std::vector<int>{252, 259}));
    EXPECT_STREQ(m_browser->GetLocationURL(), page);
    EXPECT_FALSE(m_browser->IsShowingAddress());

    m_customize.events.clear();
    m_browser->ReportPageReached(L"http://127.0.0.1:5555/signin/done?code=1");
    EXPECT_EQ(m_customize.events, std::vector<int>{252});
    EXPECT_STREQ(m_browser->GetLocationURL(), L"http://127.0.0.1:5555/signin/done?code=1");

    // The button opens the page last navigated to, not the reached one.
    m_customize.events.clear();
    ASSERT_TRUE(m_driver.Click(w, "browser_reopen")) << m_driver.LastError();
    EXPECT_EQ(m_opener.opened, (std::vector<std::wstring>{page, page}));
    EXPECT_EQ(m_customize.events, (std::vector<int>{252, 259}));
}

TEST_F(BrowserHostTest, AddressNoOpenerTookIsShownToOpenByHandAndRaisesNothing)
{
    Window* w = Show(m_root.Get(), 420, 260);
    m_opener.answer = FALSE;
    const wchar_t* page = L"https://signin.example.test/oauth/authorize?client_id=k";
    EXPECT_FALSE(m_browser->Navigate(page));
    EXPECT_TRUE(m_customize.events.empty());
    // The location follows only pages that were opened, so a refused one leaves it empty.
    EXPECT_STREQ(m_browser->GetLocationURL(), L"");
    EXPECT_TRUE(m_browser->IsShowingAddress());
    Element* address = Find(m_root.Get(), "browser_address");
    ASSERT_NE(address, nullptr);
    EXPECT_NE(std::wstring(address->GetText()).find(page), std::wstring::npos);
    m_driver.Pump();
    // The link names the running test binary, so the picture lands beside it whatever the current
    // directory is.
    fs::path out = fs::read_symlink("/proc/self/exe").parent_path() / "lumora_snapshots";
    fs::create_directories(out);
    EXPECT_TRUE(m_driver.Snapshot(w, (out / "browser_host_by_hand.png").c_str())) << m_driver.LastError();

    // Once an opener starts again the address goes away.
    m_opener.answer = TRUE;
    ASSERT_TRUE(m_driver.Click(w, "browser_reopen")) << m_driver.LastError();
    EXPECT_FALSE(m_browser->IsShowingAddress());
    EXPECT_EQ(m_customize.events, (std::vector<int>{252, 259}));

    // Without any opener the state test says so and the address shows.
    LumSetPageOpener(nullptr, nullptr);
    EXPECT_NE(m_browser->TestState(4), 0);
    EXPECT_FALSE(m_browser->Navigate(page));
    EXPECT_TRUE(m_browser->IsShowingAddress());
}

TEST_F(BrowserHostTest, OnlyWebAddressesReachTheOpener)
{
    Show(m_root.Get(), 420, 260);
    // The opener would answer TRUE here, so each FALSE comes from the host's own check. The dash
    // case could be read as an option by a command, and the line feed sits inside an otherwise
    // good address.
    for (const wchar_t* bad : {L"file:///etc/passwd", L"javascript:alert(1)", L"-x https://a.test/",
                               L"https://a.test/\nb", L"", L"ftp://a.test/"}) {
        EXPECT_FALSE(m_browser->Navigate(bad)) << bad;
    }
    EXPECT_TRUE(m_opener.opened.empty());
    EXPECT_TRUE(m_customize.events.empty());
}

TEST_F(BrowserHostTest, ReadyEventComesOnceFromTheLoopAfterTheHostIsLoaded)
{
    CRecorder ready;
    m_browser->AddHandler(LUM_EVT_BROWSER_READY, &ready, &CRecorder::OnEvent);
    EXPECT_TRUE(ready.calls.empty());
    Window* w = Show(m_root.Get(), 420, 260);
    m_driver.Pump();
    EXPECT_EQ(ready.calls, std::vector<std::string>{"Ewb_Web"});
    // Taking the same tree out and putting it back loads the host a second time, which must not
    // raise the event again.
    w->SetContent(nullptr, 0);
    w->SetContent(m_root.Get(), 1);
    m_driver.Pump();
    EXPECT_EQ(ready.calls.size(), 1u);
}

TEST_F(BrowserHostTest, CustomiserThatEndsTheWindowDuringAnEventIsSafeAndReleasedOnDestroy)
{
    Show(m_root.Get(), 420, 260);
    Ref<Element> keep(LumAddRef<Element>(m_browser)); // Destroy takes it out of the tree
    LONG before = m_customize.refs.load();
    // Runs for both events: 252 destroys the tree while Navigate is still at work, and 259 must
    // still arrive and calls Destroy a second time.
    m_customize.onEvent = [&](int) { m_root->Destroy(); };
    EXPECT_TRUE(m_browser->Navigate(L"https://a.test/p"));
    EXPECT_EQ(m_customize.events, (std::vector<int>{252, 259}));
    m_browser->Destroy();
    EXPECT_EQ(m_customize.refs.load(), before - 1);
    m_customize.events.clear();
    m_browser->ReportPageReached(L"https://a.test/q");
    EXPECT_TRUE(m_customize.events.empty());
}

TEST(BrowserHostOpenerTest, DefaultOpenerRunsXdgOpenWithTheAddressAsItsOneArgument)
{
    nrtest::CTempDir dir;
    fs::create_directories(dir.Path() / "bin");
    fs::path record = dir.Path() / "args";
    // The script writes the argument count and then each argument on its own line. It fills a
    // .part file and renames it, so the awaited name appears only with its full content.
    fs::path script = dir.WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                                                        record.string() + ".part\"\nmv \"" + record.string() +
                                                        ".part\" \"" + record.string() + "\"\n");
    chmod(script.c_str(), 0755);
    // The script's folder comes first so that its xdg-open is found before an installed one; the
    // system folders stay for mv.
    nrtest::CEnvGuard path("PATH", (dir.Path() / "bin").string() + ":/usr/bin:/bin");
    const wchar_t* page = L"https://signin.example.test/a?b=c d";
    EXPECT_FALSE(LumOpenPageInBrowser(page, nullptr)) << "white space is refused";
    const wchar_t* good = L"https://signin.example.test/a?b=c&d=$(id)";
    EXPECT_TRUE(LumOpenPageInBrowser(good, nullptr));
    // The script is a process of its own and may finish after the opener returns, so this waits up
    // to 500 times 10 ms, about five seconds.
    for (int i = 0; i < 500 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(record));
    // A shell in between would have cut the address at & and run $(id); the count of 1 and the
    // unchanged text rule both out.
    EXPECT_EQ(nrtest::ReadFile(record), "1\nhttps://signin.example.test/a?b=c&d=$(id)\n");
}

} // namespace
} // namespace lumtest
