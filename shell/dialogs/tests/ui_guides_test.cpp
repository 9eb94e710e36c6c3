// The first-run guides over a main-window layout: shown once and remembered in the user
// profile, forced from the menu, the folder-pane part, hidden by a click or a key that does
// nothing else.
#include "dialog_test_env.h"
#include "plugin_host/photo_browser.h"
#include "dialogs/ui_guides.h"
#include "testing/found.h"
#include "win/desktop.h"
#include "win/messages.h"
#include "win/text_convert.h"

namespace dialogtest {
namespace {

using PubLumora::Element;

// Shows and hides the guides of CUIGuiderMgr over a window, and checks the screen, the input and
// the saved flags. A test creates a window from a layout, gives its root to Init, calls ShowGuide
// with a guide number and a force flag, and reads the flags from the profile after UnInit. Guide 1
// is Can_EdtGuide with its part Pan_MoveGuide, guide 2 is Can_SizeGuide. The flags outlast a
// single guider, so ResetGuideFlags has to come before a start that is to act as a new process.
// This small layout adds two edits and a default button, whose reactions show whether input got
// past a guide.
const char* kMainLayout = R"(<Element Name="Root" Width="800" Height="600">
  <DockPanel Name="Dpn_Main">
    <DockPanel Name="Dpl_Title" Dock="Top" Height="32">
      <Button Name="Btn_Close" Dock="Right" Width="32"/>
    </DockPanel>
    <StackPanel Name="Body" Dock="Fill">
      <Edit Name="Edt_First" Width="200" Height="24"/>
      <Edit Name="Edt_Second" Width="200" Height="24"/>
      <Button Name="Btn_Default" IsDefault="true" Width="80" Height="24"/>
    </StackPanel>
  </DockPanel>
  <Canvas Name="Can_EdtGuide" Background="#80000000">
    <Border Name="Pan_MoveGuide" Left="20" Top="60" Width="200" Height="80" Background="#3070C0"/>
  </Canvas>
  <Canvas Name="Can_SizeGuide" Background="#80000000"/>
</Element>)";

// The main window's key path: the guider first, then the window base (its arrow groups).
class CGuidedWindow : public CMyLumWindow {
public:
    // Not counted: Start sets it, and TearDown clears it before the window goes.
    CUIGuiderMgr* guider = nullptr;
    bool OnKeyEvent(Element* sender, PubLumora::EventArgs* args) override
    {
        // The guider is asked only while a guide is up. When it takes the key, returning true here
        // keeps the key from the Tab handling of the base class; otherwise the window acts as
        // usual.
        if (guider && guider->GetGuideOnScreen() && guider->OnInputEvent(args))
            return true;
        return CMyLumWindow::OnKeyEvent(sender, args);
    }
    // One group of two edits, so Tab in the first goes to the second and Shift+Tab goes back. The
    // key cases below rely on both moves.
    void InitTabOrder() override { GetTabService()->AddGroup({"Edt_First", "Edt_Second"}); }
};

// Plays the browser for the guider: its visible member decides whether guide 1 shows the
// folder-pane part.
class CBrowserCommon : public ISGVCommonInterface, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_ISGVCommonInterface)
            return Galvane3::GVAnswerInterface(static_cast<ISGVCommonInterface*>(this), ppv);
        return E_FAIL;
    }
    HRESULT ClearPhotoBin() override { return S_OK; }
    int IsFileSourceVisible() override { return visible; }
    int visible = 1;
};

class GuidesTest : public DialogLayerTest {
protected:
    void SetUp() override
    {
        DialogLayerTest::SetUp();
        // Without this, a guide shown by an earlier test would count as already seen in this
        // process.
        CUIGuiderMgr::ResetGuideFlags();
        // The window loads its layout by path, so the file must exist before CreateFromLayout.
        WriteProgramFile("UI/Test_Main.xml", kMainLayout);
        m_profile = new CFakeProfile();
        m_profile->AddRef();
        m_window = shelltest::NewWindow<CGuidedWindow>();
        ASSERT_EQ(1, m_window->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Main.xml",
                                                L"GuidedMain", nullptr, 0, 0, 800, 600));
        m_window->ShowWindow(SW_SHOW);
        m_driver.Pump();
    }
    void TearDown() override
    {
        if (m_guider) {
            // Some tests have already called UnInit on this guider, so a second call must do no
            // harm. The guider goes before the window it was initialised with.
            m_guider->UnInit();
            m_guider->Release();
        }
        // Cleared before the window is destroyed, so that no late key event reaches a released
        // guider.
        m_window->guider = nullptr;
        m_window->DestroyWindow();
        m_window->Release();
        m_profile->Release();
        DialogLayerTest::TearDown();
    }
    // A start of the program: a new guider over the window's layout.
    void Start()
    {
        // Only the guider is replaced; the window, the profile and the flags of the process stay.
        // A test that wants a new process calls ResetGuideFlags first.
        if (m_guider) {
            m_guider->UnInit();
            m_guider->Release();
        }
        m_guider = new CUIGuiderMgr(m_profile, m_host);
        m_guider->AddRef();
        // Init works on the elements of the layout, so the window must have been created by now.
        m_guider->Init(m_window, m_window->GetLayoutRoot());
        m_window->guider = m_guider;
    }
    int Visible(const char* name)
    {
        Element* e = m_driver.FindElement(m_window->GetNativeWindow(), name);
        // A missing element gives -1, so a wrong name fails the comparison instead of
        // dereferencing null.
        return e ? e->GetVisibility() : -1;
    }
    std::wstring Saved(const wchar_t* key)
    {
        auto it = m_profile->m_user.find({L"AppUIGuider", key});
        // The marker tells a key that was never written from one saved with an empty value.
        return it == m_profile->m_user.end() ? L"<none>" : it->second;
    }

    CFakeProfile* m_profile = nullptr;
    CGuidedWindow* m_window = nullptr;
    CUIGuiderMgr* m_guider = nullptr;
};

TEST_F(GuidesTest, FirstStartShowsGuideOneOnceAndRemembersIt)
{
    Start();
    // The layout does not mark the canvas as hidden; starting the guider is what hides it.
    EXPECT_EQ(Visible("Can_EdtGuide"), PubLumora::LUM_HIDDEN);
    // With 0 as second argument the saved flag decides; with 1 the guide is shown whatever the
    // flag says.
    m_guider->ShowGuide(1, 0);
    EXPECT_EQ(m_guider->GetGuideOnScreen(), 1);
    EXPECT_EQ(Visible("Can_EdtGuide"), PubLumora::LUM_VISIBLE);
    EXPECT_EQ(Visible("Pan_MoveGuide"), PubLumora::LUM_VISIBLE); // no browser interface: shown
    Snapshot(m_window->GetNativeWindow(), "guide1");
    m_guider->UnInit();
    // "0" means already shown, "1" still to be shown. Only guide 1 was on the screen, so guide 2
    // keeps its "1".
    EXPECT_EQ(Saved(L"1"), L"0");
    EXPECT_EQ(Saved(L"2"), L"1");

    // The next start, a new process: the flags come from the profile.
    CUIGuiderMgr::ResetGuideFlags();
    Start();
    m_guider->ShowGuide(1, 0);
    // The reset dropped the flags in memory, so this refusal can only come from the "0" that
    // UnInit left in the profile.
    EXPECT_EQ(m_guider->GetGuideOnScreen(), 0);
    EXPECT_EQ(Visible("Can_EdtGuide"), PubLumora::LUM_HIDDEN);
}

TEST_F(GuidesTest, ForcedShowingAgainKeepsTheSavedFlag)
{
    // Both guides are marked as seen before the guider starts, so the unforced call must do
    // nothing.
    m_profile->m_user[{L"AppUIGuider", L"1"}] = L"0";
    m_profile->m_user[{L"AppUIGuider", L"2"}] = L"0";
    Start();
    m_guider->ShowGuide(1, 0);
    EXPECT_EQ(m_guider->GetGuideOnScreen(), 0);
    m_guider->ShowGuide(1, 1);
    EXPECT_EQ(m_guider->GetGuideOnScreen(), 1);
    EXPECT_EQ(Visible("Can_EdtGuide"), PubLumora::LUM_VISIBLE);
    // Another guide over it: the first is not hidden.
    m_guider->ShowGuide(2, 1);
    // The guider names only the latest guide, although both canvases are visible now.
    EXPECT_EQ(m_guider->GetGuideOnScreen(), 2);
    EXPECT_EQ(Visible("Can_EdtGuide"), PubLumora::LUM_VISIBLE);
    EXPECT_EQ(Visible("Can_SizeGuide"), PubLumora::LUM_VISIBLE);
    m_guider->UnInit();
    // Forcing a guide onto the screen must not turn its flag back to "1", or it would come up by
    // itself at the next start.
    EXPECT_EQ(Saved(L"1"), L"0");
    EXPECT_EQ(Saved(L"2"), L"0");
}

TEST_F(GuidesTest, HiddenFolderPaneLeavesOutTheMovePart)
{
    auto* common = new CBrowserCommon();
    common->AddRef();
    common->visible = 0;
    // The guider finds the browser through the host, so this is set before a guide is shown.
    m_host->m_component = static_cast<ISGVCommonInterface*>(common);
    Start();
    m_guider->ShowGuide(1, 0);
    EXPECT_EQ(Visible("Can_EdtGuide"), PubLumora::LUM_VISIBLE);
    EXPECT_EQ(Visible("Pan_MoveGuide"), PubLumora::LUM_HIDDEN);
    m_guider->HideGuide();
    common->visible = 1;
    // The pane was switched on after Start, so the guider must ask for its state at each showing.
    // The guide has been seen once already, hence the forced call.
    m_guider->ShowGuide(1, 1);
    EXPECT_EQ(Visible("Pan_MoveGuide"), PubLumora::LUM_VISIBLE);
    // The host's pointer is cleared before the last reference goes, because the guider and the
    // host live on until TearDown.
    m_host->m_component = nullptr;
    common->Release();
}

TEST_F(GuidesTest, AClickOnTheGuideHidesIt)
{
    Start();
    m_guider->ShowGuide(1, 0);
    // The click hits a child of the canvas, yet the whole guide must go.
    EXPECT_TRUE(m_driver.Click(m_window->GetNativeWindow(), "Pan_MoveGuide")) << m_driver.LastError();
    EXPECT_EQ(m_guider->GetGuideOnScreen(), 0);
    EXPECT_EQ(Visible("Can_EdtGuide"), PubLumora::LUM_HIDDEN);
}

// "Press a key to close this guide": that key, or the click, closes it and does nothing else,
// held down or not; the next one acts as usual.
TEST_F(GuidesTest, TheKeyOrClickThatHidesAGuideDoesNothingElse)
{
    Start();
    PubLumora::Window* w = m_window->GetNativeWindow();
    Element* root = m_window->GetLayoutRoot();
    Element* button = nrtest::Found(m_driver.FindElement(w, "Btn_Default"));
    // Notes in order what gets past the guide. It is a local, so the handlers bound to it have to
    // be removed before the test ends.
    struct CSeen {
        std::vector<std::string> events;
        int OnClick(Element*, PubLumora::EventArgs*)
        {
            events.push_back("click");
            return 0;
        }
        int OnPress(Element*, PubLumora::EventArgs*)
        {
            events.push_back("press");
            return 0;
        }
    } seen;
    button->AddHandler(LUM_EVT_CLICK, &seen, &CSeen::OnClick);
    // Bound to the root, so a press on an element inside the layout is seen as well: the later
    // click on Edt_First is recorded here.
    root->AddHandler(LUM_EVT_POINTER_PRESSED, &seen, &CSeen::OnPress);
    // One row is one way to close a guide. The row with Space and 3 repeats sends four key-downs
    // and one release: the first closes guide 2, the rest must not click the focused button, and a
    // fresh Space afterwards must give exactly that "click".
    const struct {
        int guide;
        UINT modifier; // held around the key (a chord); 0 for none
        UINT key;      // 0: a click on the guide
        const char* focus;
        int repeats;      // the key held down: its repeats before the release
        const char* next; // what the next press does, the guide gone
    } cases[] = {
        {1, 0, VK_TAB, "Edt_First", 0, "Edt_Second"},        // the window's Tab
        {1, 0, VK_RETURN, "Edt_First", 0, "click"},          // the default button's
        {2, 0, VK_RETURN, "Edt_First", 2, "click"},          // held
        {2, 0, VK_SPACE, "Btn_Default", 0, "click"},         // the focused button's
        {2, 0, VK_SPACE, "Btn_Default", 3, "click"},         // held
        {1, VK_SHIFT, VK_TAB, "Edt_Second", 0, "Edt_First"}, // a chord: Shift alone keeps the guide
        {2, VK_SHIFT, VK_TAB, "Edt_Second", 2, "Edt_First"},
        {1, 0, 0, "Edt_First", 0, "press"}, // a click on the guide
        {2, 0, 0, "Edt_First", 0, "press"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.guide) + " " + std::to_string(c.modifier) + "+" +
                     std::to_string(c.key) + " x" + std::to_string(c.repeats + 1));
        Element* focus = nrtest::Found(m_driver.FindElement(w, c.focus));
        // Gives the key something it would act on if it got through, and a known element to
        // compare with afterwards.
        App()->SetFocusedElement(focus);
        // Forced, because from the second use of a guide on its flag says it has been seen.
        m_guider->ShowGuide(c.guide, 1);
        ASSERT_EQ(m_guider->GetGuideOnScreen(), c.guide);
        // Emptied once the guide is up, so that what follows comes from the closing input alone.
        seen.events.clear();
        if (c.key) {
            // Injected keys go to the window with the keyboard focus, unlike messages posted to a
            // handle.
            SetFocus(w->GetHandle());
            if (c.modifier) {
                NrInjectKey(c.modifier, TRUE);
                NrInjectKey(c.modifier, TRUE); // held: it repeats until the chord's key comes
                m_driver.Pump();
                EXPECT_EQ(m_guider->GetGuideOnScreen(), c.guide) << "half a chord";
            }
            // The whole press goes in before the pump: the first key-down closes the guide, and
            // the repeats and the release then arrive with no guide on the screen. They must still
            // count as part of the closing press.
            NrInjectKey(c.key, TRUE);
            for (int i = 0; i < c.repeats; ++i)
                NrInjectKey(c.key, TRUE);
            NrInjectKey(c.key, FALSE);
            if (c.modifier)
                NrInjectKey(c.modifier, FALSE);
            m_driver.Pump();
        } else {
            EXPECT_TRUE(m_driver.Click(w, c.guide == 1 ? "Pan_MoveGuide" : "Can_SizeGuide"))
                << m_driver.LastError();
        }
        EXPECT_EQ(m_guider->GetGuideOnScreen(), 0);
        EXPECT_EQ(Visible(c.guide == 1 ? "Can_EdtGuide" : "Can_SizeGuide"), PubLumora::LUM_HIDDEN);
        // A Tab that slipped past the guide would have moved the focus to the other edit.
        EXPECT_EQ(App()->GetFocusedElement(), focus);
        // The streamed text is evaluated only when the assertion fails, so front() is not called
        // on an empty vector.
        EXPECT_TRUE(seen.events.empty()) << seen.events.front();
        // With the guide gone, the next press is the window's.
        if (c.key) {
            // The driver takes the modifier as a flag, so the Shift of the chord is passed on here
            // and not injected as a key.
            EXPECT_TRUE(m_driver.Key(w, c.key, c.modifier == VK_SHIFT ? LUM_MOD_SHIFT : 0))
                << m_driver.LastError();
            Element* now = App()->GetFocusedElement();
            // Enter and Space are judged by the first recorded event, Tab by the name of the
            // element that has the focus now, since moving the focus records no event.
            EXPECT_EQ(std::string(c.next),
                      seen.events.empty() ? std::string(now ? now->GetName() : "") : seen.events[0]);
        } else {
            EXPECT_TRUE(m_driver.Click(w, "Edt_First")) << m_driver.LastError();
            // Compares the whole list: exactly one press, so nothing of the earlier click may
            // arrive late.
            EXPECT_EQ(std::vector<std::string>{c.next}, seen.events);
        }
    }
    // The window outlives this function, so a handler left bound would point at the dead local.
    button->RemoveHandler(LUM_EVT_CLICK, &seen, &CSeen::OnClick);
    root->RemoveHandler(LUM_EVT_POINTER_PRESSED, &seen, &CSeen::OnPress);
}

TEST_F(GuidesTest, TheWheelOverAGuideReachesNothingBelowIt)
{
    Start();
    PubLumora::Window* w = m_window->GetNativeWindow();
    struct CWheels {
        int count = 0;
        int On(Element*, PubLumora::EventArgs*)
        {
            ++count;
            return 0;
        }
    } wheels;
    Element* root = m_window->GetLayoutRoot();
    // The guide's canvas is a child of the root too, so a wheel event passed upwards from the
    // guide would be counted.
    root->AddHandler(LUM_EVT_MOUSE_WHEEL, &wheels, &CWheels::On);
    m_guider->ShowGuide(1, 0);
    ASSERT_TRUE(m_driver.Wheel(w, "Pan_MoveGuide", -120)) << m_driver.LastError();
    EXPECT_EQ(wheels.count, 0);
    m_guider->HideGuide();
    // The counterpart: the same turn without a guide is counted, which proves that the zero above
    // was not due to a handler that never runs.
    ASSERT_TRUE(m_driver.Wheel(w, "Edt_First", -120)) << m_driver.LastError();
    EXPECT_EQ(wheels.count, 1);
    root->RemoveHandler(LUM_EVT_MOUSE_WHEEL, &wheels, &CWheels::On);
}

TEST_F(GuidesTest, GuidesAreOutOfTheCaptionDragArea)
{
    Start();
    // Holds right after Init, before a guide is shown. The mask picks out one bit, as the window
    // may have other roles bound.
    EXPECT_TRUE(m_window->GetBoundRoles() & WND_ROLE_NODRAG);
}

TEST_F(GuidesTest, MissingGuideCannotBeShownAndKeepsItsTableValue)
{
    // The new file has no canvas for guide 2. The window from SetUp was built from the old file,
    // so it is destroyed and created again.
    WriteProgramFile("UI/Test_Main.xml", R"(<Element Name="Root" Width="400" Height="300">
  <Canvas Name="Can_EdtGuide"/>
</Element>)");
    m_window->DestroyWindow();
    ASSERT_EQ(1, m_window->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Main.xml", L"GuidedMain",
                                            nullptr, 0, 0, 400, 300));
    m_profile->m_user[{L"AppUIGuider", L"2"}] = L"0";
    Start();
    // Even the forced call does nothing when the layout has no element for the guide.
    m_guider->ShowGuide(2, 1);
    EXPECT_EQ(m_guider->GetGuideOnScreen(), 0);
    m_guider->UnInit();
    // The profile said "0" before the start, so the "1" found here was written by the guider over
    // the stored value.
    EXPECT_EQ(Saved(L"2"), L"1"); // its saved flag was never read
}

TEST_F(GuidesTest, NoProfileNoGuide)
{
    // Built by hand because Start would pass the fixture's profile. Kept in m_guider, so TearDown
    // still releases it.
    m_guider = new CUIGuiderMgr(nullptr, m_host);
    m_guider->AddRef();
    m_guider->Init(m_window, m_window->GetLayoutRoot());
    m_guider->ShowGuide(1, 1);
    EXPECT_EQ(m_guider->GetGuideOnScreen(), 0);
    // Init hides the canvases without a profile too; otherwise they would lie over the window for
    // good.
    EXPECT_EQ(Visible("Can_EdtGuide"), PubLumora::LUM_HIDDEN);
}

} // namespace
} // namespace dialogtest

namespace dialogtest {
namespace {

// The program's own main frame in a window, with a guider over it.
class MainFrameGuideTest : public DialogLayerTest {
protected:
    void SetUp() override
    {
        DialogLayerTest::SetUp();
        CUIGuiderMgr::ResetGuideFlags();
        m_window = shelltest::NewWindow<CMyLumWindow>();
        // Unlike the small layout, this one is created with the program's resource dictionary.
        ASSERT_EQ(1, m_window->CreateFromLayout(App(), m_resourceSet->GetDictionary(), WS_POPUP,
                                                L"\\UI\\App_MainFrame.xml", L"MainFrameGuides", nullptr, 0, 0,
                                                1064, 700));
        m_window->ShowWindow(SW_SHOW);
        m_driver.Pump();
        m_profile = new CFakeProfile();
        m_profile->AddRef();
        m_guider = new CUIGuiderMgr(m_profile, m_host);
        m_guider->AddRef();
        m_guider->Init(m_window, m_window->GetLayoutRoot());
    }
    void TearDown() override
    {
        // A failed assertion in SetUp returns early but TearDown still runs, so each pointer may
        // be null here.
        if (m_guider) {
            m_guider->UnInit();
            m_guider->Release();
        }
        if (m_profile)
            m_profile->Release();
        if (m_window) {
            m_window->DestroyWindow();
            m_window->Release();
        }
        DialogLayerTest::TearDown();
    }
    PubLumora::Window* Native() { return m_window->GetNativeWindow(); }

    CMyLumWindow* m_window = nullptr;
    CFakeProfile* m_profile = nullptr;
    CUIGuiderMgr* m_guider = nullptr;
};

// The program's own main frame carries both guides; the guide covers the body and leaves the
// title row to its buttons.
TEST_F(MainFrameGuideTest, MainFrameLayoutCarriesBothGuides)
{
    m_guider->ShowGuide(1, 0);
    ASSERT_EQ(m_guider->GetGuideOnScreen(), 1);
    // Lets the window lay out and draw the guide before the picture is taken.
    m_driver.Pump();
    Snapshot(Native(), "main_frame_guide1");
    // A click on the title row still reaches its button; the guide stays until its own click.
    EXPECT_TRUE(m_driver.Click(Native(), "Btn_Person")) << m_driver.LastError();
    EXPECT_TRUE(m_driver.Click(Native(), "Pan_MoveGuide")) << m_driver.LastError();
    EXPECT_EQ(m_guider->GetGuideOnScreen(), 0);
    // Guide 2 has not been shown yet in this test. Forced or not, showing it marks it as seen,
    // which the "0" below confirms.
    m_guider->ShowGuide(2, 1);
    EXPECT_EQ(m_guider->GetGuideOnScreen(), 2);
    m_driver.Pump();
    Snapshot(Native(), "main_frame_guide2");
    m_guider->UnInit();
    // The lookup adds an empty entry for a missing key, so a flag that was not saved fails the
    // comparison with "0".
    const std::wstring first = m_profile->m_user[{L"AppUIGuider", L"1"}];
    const std::wstring second = m_profile->m_user[{L"AppUIGuider", L"2"}];
    EXPECT_EQ(first, L"0");
    EXPECT_EQ(second, L"0");
}

// Every text of a guide, measured as it is drawn (pango, the font the program draws in),
// fits the box it was given: a box of a fixed height cut the last wrapped line.
void ExpectGuideTextsFitTheirBoxes(Element* e, PubLumora::ITextMeasurer* measurer, const std::string& guide)
{
    // Leaves out the whole subtree: the children of an element that is not shown are not drawn
    // either.
    if (e->GetVisibility() != PubLumora::LUM_VISIBLE)
        return;
    if (e->GetType() == PubLumora::LUM_KIND_TEXT && e->GetText()[0]) {
        // Wrapped text is measured at the width it really got, because the width decides the
        // number of lines. Other text is measured with 0 and its full width is compared below.
        PubLumora::LumSize drawn =
            measurer->Measure(e->GetText(), e->GetFontSize(), e->IsTextWrapping() ? e->GetActualWidth() : 0);
        EXPECT_GT(drawn.height, 0);
        EXPECT_LE(drawn.height, e->GetActualHeight())
            << guide << ": \"" << NrWideToUtf8(e->GetText()) << "\" draws " << drawn.height
            << " high in a box of " << e->GetActualHeight();
        // Half a unit of slack for rounding in the width. The height gets none, since a line that
        // does not fit is cut.
        EXPECT_LE(drawn.width, e->GetActualWidth() + 0.5) << guide << ": " << NrWideToUtf8(e->GetText());
    }
    for (int i = 0; i < e->GetChildCount(); ++i)
        ExpectGuideTextsFitTheirBoxes(e->GetChild(i), measurer, guide);
}

TEST_F(MainFrameGuideTest, MainFrameGuideBoxesHoldTheirWholeText)
{
    // The sizes below come from this measurer, so without one the test has to stop here.
    ASSERT_TRUE(App()->HasTextMeasurer()) << "the dialog tests lay out with pango";
    const struct {
        int id;
        const char* canvas;
    } guides[] = {{1, "Can_EdtGuide"}, {2, "Can_SizeGuide"}};
    for (const auto& g : guides) {
        m_guider->ShowGuide(g.id, 1);
        ASSERT_EQ(m_guider->GetGuideOnScreen(), g.id);
        // The actual sizes are valid only after the layout has run with the guide visible.
        m_driver.Pump();
        Element* canvas = m_driver.FindElement(Native(), g.canvas);
        ASSERT_NE(canvas, nullptr) << g.canvas;
        ExpectGuideTextsFitTheirBoxes(canvas, App()->GetTextMeasurer(), g.canvas);
        Snapshot(Native(), std::string("main_frame_guide_text") + std::to_string(g.id));
        // Showing guide 2 does not hide guide 1, so it is hidden here to have one guide at a time
        // in the next picture.
        m_guider->HideGuide();
    }
}

} // namespace
} // namespace dialogtest

#include "shell/profile_help.h"
#include "xml/com.h"

namespace dialogtest {
namespace {

// The real profile service: the guides' flags land in UserConfig.xml and the next start reads
// them back from there.
TEST_F(DialogLayerTest, GuideFlagsAreKeptInUserConfigXml)
{
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); // the profiles are XML documents
    CUIGuiderMgr::ResetGuideFlags();
    WriteProgramFile("UI/Test_Main.xml", kMainLayout);
    auto* window = shelltest::NewWindow<CMyLumWindow>();
    ASSERT_EQ(1, window->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Main.xml", L"GuidedMain",
                                          nullptr, 0, 0, 800, 600));
    const std::filesystem::path userConfig = m_dir.Path() / "user" / "UserConfig.xml";
    // The profile writes into the folder "user", which does not exist in a new test directory.
    std::filesystem::create_directories(userConfig.parent_path());
    // One run of the program from opening the profile to shutting the guider down. Returns the
    // number of the guide that came up, 0 for none.
    auto start = [&]() {
        auto* profile = new CProfileHelp();
        profile->AddRef();
        EXPECT_EQ(profile->Open(), S_OK);
        profile->SetFilePaths(NrUtf8ToWide((m_dir.Path() / "AppConfig.xml").string()).c_str(),
                              NrUtf8ToWide(userConfig.string()).c_str());
        auto* guider = new CUIGuiderMgr(profile, m_host);
        guider->AddRef();
        // The guider keeps its own reference, so the profile lives on through Init and UnInit and
        // goes with the guider.
        profile->Release();
        guider->Init(window, window->GetLayoutRoot());
        guider->ShowGuide(1, 0);
        // Read before UnInit ends the run.
        int shown = guider->GetGuideOnScreen();
        guider->UnInit();
        guider->Release();
        return shown;
    };
    EXPECT_EQ(start(), 1);
    const std::string saved = nrtest::ReadFile(userConfig);
    // Checked as text, so names, order and values must all match: guide 1 seen, guide 2 still to
    // come.
    EXPECT_NE(
        saved.find(
            "<Section Name=\"AppUIGuider\"><Item Name=\"1\" Value=\"0\"/><Item Name=\"2\" Value=\"1\"/>"),
        std::string::npos)
        << saved;
    CUIGuiderMgr::ResetGuideFlags(); // a new process
    // A new profile object and cleared flags: the 0 can only come from the file.
    EXPECT_EQ(start(), 0);
    window->DestroyWindow();
    window->Release();
    // Comes last, once both runs have released their XML documents.
    CoUninitialize();
}

} // namespace
} // namespace dialogtest
