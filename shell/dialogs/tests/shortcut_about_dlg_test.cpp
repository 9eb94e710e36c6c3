// The shortcut and about dialogs through the UI layer's driver: their answers, the keys and
// clicks that close them, the version the about box shows.
#include <functional>

#include "dialog_test_env.h"
#include "dialogs/about_dlg.h"
#include "dialogs/shortcut_dlg.h"
#include "testing/found.h"
#include "win/desktop.h"
#include "win/messages.h"
#include "win/system_info.h"

namespace dialogtest {
namespace {

// Opens the shortcut and about boxes modally and checks what DoModal answers. DoModal returns only
// once the box has closed, so a test first posts a lambda to m_actions; it runs while the box is
// up, looks at the elements and closes the box with a click or a key. Results needed later are
// copied into locals of the test, and the assertions after DoModal read those. The answer is 1 for
// the OK button and 2 for the other ways of closing tried here, as well as for a box that could
// not open.
class ShortcutAboutTest : public DialogLayerTest {
protected:
    void TearDown() override
    {
        // The version is set through a free function, not through the fixture, so it would outlive
        // the test that set it and show up in the next one.
        NrSetProgramVersionInfo(L"", L"");
        DialogLayerTest::TearDown();
    }
    // The cast hands the host over as its IAPPFramework interface. The caller holds the returned
    // dialog and must Release it after DoModal.
    template <class D> D* New() { return shelltest::NewWindow<D>(static_cast<IAPPFramework*>(m_host)); }
};

TEST_F(ShortcutAboutTest, ShortcutOkAnswersOneAndCloseButtonTwo)
{
    auto* d = New<CShortCutDlg>();
    m_actions.Post([&] {
        Snapshot(d->GetNativeWindow(), "shortcut");
        // Tab and Shift+Tab are the folder pane's keys in the photo browser (neither moves the
        // focus there), and the box says so.
        const std::string dump = m_driver.DumpTree(d->GetNativeWindow());
        EXPECT_NE(dump.find("Tab, Shift+Tab in the browser"), std::string::npos) << dump;
        EXPECT_NE(dump.find("Show or hide the folder pane"), std::string::npos) << dump;
        EXPECT_TRUE(m_driver.Click(d->GetNativeWindow(), "Btn_OK")) << m_driver.LastError();
    });
    EXPECT_EQ(1, d->DoModal(Owner()));
    d->Release();

    auto* e = New<CShortCutDlg>();
    m_actions.Post(
        [&] { EXPECT_TRUE(m_driver.Click(e->GetNativeWindow(), "Btn_Colse")) << m_driver.LastError(); });
    // The lookup needs the element name exactly as the layout spells it. Closing this way answers
    // 2, which callers can tell from OK's 1.
    EXPECT_EQ(2, e->DoModal(Owner()));
    e->Release();
    // A modal box disables its owner while it runs; the owner must take input again after both
    // ways of closing.
    EXPECT_TRUE(IsWindowEnabled(m_owner->GetHandle()));
}

TEST_F(ShortcutAboutTest, ShortcutIgnoresClicksOutsideItsButtonsAndClosesOnKeys)
{
    // Enter answers 2 like Esc and Space; it does not stand for the OK button. Each key gets a new
    // box.
    for (UINT key : {VK_ESCAPE, VK_RETURN, VK_SPACE}) {
        auto* d = New<CShortCutDlg>();
        bool open = false;
        m_actions.Post([&] {
            PubLumora::Window* w = d->GetNativeWindow();
            EXPECT_TRUE(m_driver.Click(w, "Grd_Keys")) << m_driver.LastError();
            // Read between the click and the key: a box closed by the click would also answer 2,
            // so the return value alone could not show that the click was ignored.
            open = IsWindowVisible(w->GetHandle()) != 0;
            m_driver.Key(w, key);
        });
        EXPECT_EQ(2, d->DoModal(Owner())) << key;
        EXPECT_TRUE(open);
        d->Release();
    }
}

TEST_F(ShortcutAboutTest, EscapeDoesNotCloseTheShortcutDialogWhileAnotherWindowHasTheFocus)
{
    auto* other = shelltest::NewWindow<shelltest::CTestWindow>();
    ASSERT_EQ(1, other->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Owner.xml", L"OtherWindow",
                                         nullptr, 950, 0, 1200, 200));
    other->ShowWindow(SW_SHOW);
    auto* d = New<CShortCutDlg>();
    bool open = false;
    m_actions.Post([&] {
        HWND dialog = d->GetHandle();
        SetFocus(other->GetHandle());
        // Posted straight to the dialog's handle, so the key arrives there although the focus is
        // in the other window. The pump then handles it before the visibility is read.
        PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
        m_driver.Pump();
        open = IsWindowVisible(dialog) != 0;
        m_driver.Key(d->GetNativeWindow(), VK_ESCAPE); // takes the focus back, then closes
    });
    EXPECT_EQ(2, d->DoModal(Owner()));
    EXPECT_TRUE(open);
    d->Release();
    other->DestroyWindow();
    other->Release();
}

TEST_F(ShortcutAboutTest, AboutShowsTheProgramVersionAndSpaceClosesIt)
{
    NrSetProgramVersionInfo(L"NocterraNR", L"1.2.3.4");
    auto* d = New<CAboutDlg>();
    std::wstring shown;
    m_actions.Post([&] {
        PubLumora::Window* w = d->GetNativeWindow();
        // Copied into a string now, because the element belongs to a box that is closed by the
        // time the text is compared.
        shown = nrtest::Found(m_driver.FindElement(w, "Txt_VersionNum"))->GetText();
        Snapshot(w, "about");
        m_driver.Key(w, VK_SPACE);
    });
    EXPECT_EQ(2, d->DoModal(Owner()));
    EXPECT_EQ(shown, L"1.2.3.4");
    d->Release();
}

TEST_F(ShortcutAboutTest, AboutClosesOnAClickAndShowsZerosWithoutVersion)
{
    // A program name with an empty version: the box falls back to four zeros.
    NrSetProgramVersionInfo(L"NocterraNR", L"");
    auto* d = New<CAboutDlg>();
    std::wstring shown;
    m_actions.Post([&] {
        PubLumora::Window* w = d->GetNativeWindow();
        shown = nrtest::Found(m_driver.FindElement(w, "Txt_VersionNum"))->GetText();
        // The click lands on plain text, not on a button, and still closes this box, unlike the
        // shortcut box.
        EXPECT_TRUE(m_driver.Click(w, "Txt_AppName")) << m_driver.LastError();
    });
    EXPECT_EQ(2, d->DoModal(Owner()));
    EXPECT_EQ(shown, L"0.0.0.0");
    d->Release();
}

TEST_F(ShortcutAboutTest, AboutClosesWithItsCloseButtonAndSaysHowItCloses)
{
    auto* d = New<CAboutDlg>();
    std::wstring hint;
    m_actions.Post([&] {
        PubLumora::Window* w = d->GetNativeWindow();
        PubLumora::Element* close = m_driver.FindElement(w, "Btn_Colse");
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->GetType(), PubLumora::LUM_KIND_BUTTON);
        // A std::function, since the lambda has to call itself by name. It visits an element
        // before its children, and a later match replaces an earlier one.
        std::function<void(PubLumora::Element*)> walk = [&](PubLumora::Element* e) {
            if (std::wstring(e->GetText()).find(L"to close") != std::wstring::npos)
                hint = e->GetText();
            for (int i = 0; i < e->GetChildCount(); ++i)
                walk(e->GetChild(i));
        };
        walk(w->GetContent());
        EXPECT_TRUE(m_driver.Click(w, "Btn_Colse")) << m_driver.LastError();
    });
    EXPECT_EQ(2, d->DoModal(Owner()));
    d->Release();
    // Only what closes it: not "a key", since other keys do not.
    EXPECT_EQ(hint, L"Press Esc, Enter or Space, click, or use the close button to close.");
}

TEST_F(ShortcutAboutTest, FormatVersionSplitsTheHalves)
{
    // Each argument packs two 16-bit parts, high half first: 0x00010002 gives 1 and 2, 0x00030004
    // gives 3 and 4.
    EXPECT_STREQ(CAboutDlg::FormatVersion(0x00010002, 0x00030004), L"1.2.3.4");
    // The largest half must print as 65535, so the parts are unsigned and do not run into each
    // other.
    EXPECT_STREQ(CAboutDlg::FormatVersion(0xFFFF0000, 0x0000FFFF), L"65535.0.0.65535");
}

TEST_F(ShortcutAboutTest, NothingRunsWithoutApplicationResourcesOrParent)
{
    // No action is posted in this test, so a box that did open would have nothing to close it.
    // Each DoModal must answer 2 at once.
    auto* d = New<CAboutDlg>();
    EXPECT_EQ(2, d->DoModal(nullptr));
    m_host->m_resources = nullptr;
    EXPECT_EQ(2, d->DoModal(Owner()));
    // Put back so that the application is the only thing missing in the next call.
    m_host->m_resources = m_resourceSet->GetDictionary();
    m_host->m_application = nullptr;
    EXPECT_EQ(2, d->DoModal(Owner()));
    EXPECT_EQ(d->GetNativeWindow(), nullptr);
    d->Release();
    auto* s = New<CShortCutDlg>();
    // The application is still null here, so the shortcut box is refused for the same reason.
    EXPECT_EQ(2, s->DoModal(Owner()));
    s->Release();
    EXPECT_TRUE(IsWindowEnabled(m_owner->GetHandle()));
}

} // namespace
} // namespace dialogtest
