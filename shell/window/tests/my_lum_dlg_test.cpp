// The dialog base: creation, the modal run, nested dialogs, results and refusals.
#include "window/my_lum_dlg.h"

#include <functional>
#include <string>

#include "testing/drawn_focus.h"
#include "test_windows.h"
#include "window/wind_animation.h"
#include "window_test_helpers.h"

namespace shelltest {
namespace {

using PubLumora::Element;

// Neither button is marked default or tied to a role here, so a test that clicks Btn_Close first
// binds it with WND_ROLE_CLOSE. No element carries Text either, which is why the title test
// expects an empty window name from this layout.
const char* kDialogLayout = R"(<StackPanel Name="Root">
  <Button Name="Btn_Close" Width="30" Height="30"/>
  <Button Name="Btn_OK" Width="60" Height="30"/>
</StackPanel>)";

// Tests put the focus on Edt_Other, the second edit, before opening a dialog. If the focus merely
// landed on the first control afterwards, Edt_Name would be reported and the check would fail.
const char* kOwnerLayout = R"(<StackPanel Name="Root">
  <Edit Name="Edt_Name" Width="200" Height="24"/>
  <Edit Name="Edt_Other" Width="200" Height="24"/>
  <Button Name="Btn_Open" Width="60" Height="24"/>
</StackPanel>)";

// Fixture with a shown owner window that holds the keyboard focus. DoModal blocks until its dialog
// ends, so a test queues its checks with m_actions.Post before calling it; they run inside the
// modal loop and must end the dialog, or DoModal would not return. Capturing locals by reference
// works because the frame that owns them is still waiting in DoModal.
class DialogTest : public WindowLayerTest {
protected:
    // The layouts are written before CreateFromLayout loads one of them. Showing, focusing and
    // pumping come last, so a test body starts with the Win32 focus already on the owner, which
    // the later GetFocus checks compare against.
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        WriteProgramFile("UI/Test_Dialog.xml", kDialogLayout);
        WriteProgramFile("UI/Test_Owner.xml", kOwnerLayout);
        m_owner = NewWindow<CTestWindow>();
        ASSERT_EQ(1, m_owner->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Owner.xml",
                                               L"TestOwner", nullptr, 0, 0, 800, 600));
        m_owner->ShowWindow(SW_SHOW);
        m_driver.Pump();
        SetFocus(m_owner->GetHandle());
        m_driver.Pump();
    }
    // The owner goes before the base teardown, because it was created with the application object
    // the base class provides. Destroying the window and releasing the reference are separate
    // steps.
    void TearDown() override
    {
        m_owner->DestroyWindow();
        m_owner->Release();
        WindowLayerTest::TearDown();
    }
    // Returns a created dialog that is not on screen yet: WS_POPUP is passed without WS_VISIBLE,
    // and the showing is left to DoModal(1). A failed Create is reported with EXPECT, since ASSERT
    // cannot be used in a function that returns a value, so the pointer comes back either way. The
    // caller releases it.
    CTestDialog* NewDialog(PubLumora::Window* parent)
    {
        CTestDialog* d = NewWindow<CTestDialog>();
        EXPECT_EQ(1, d->Create(parent, WS_POPUP, L"\\UI\\Test_Dialog.xml", L"TestDialog", App(), nullptr, 100,
                               100, 300, 200));
        return d;
    }
    Element* OwnerElement(const char* name) { return Find(m_owner->GetLayoutRoot(), name); }
    // Whether the focused element `e` of the window is drawn otherwise than with the keys on
    // the window's root: its ring shows. Leaves the focus on the root.
    bool RingShows(PubLumora::Window* window, Element* e)
    {
        // The picture with the ring has to be taken before the focus moves to the root; the second
        // drawing is the reference without it.
        const PubLumora::LumBitmap ringed = nrtest::Drawn(window);
        App()->SetFocusedElement(window->GetContent());
        // The comparison is limited to the box of `e`, so a change elsewhere in the window does
        // not count as its ring.
        return nrtest::DifferInBox(e, ringed, nrtest::Drawn(window)) > 0;
    }
    // Gives a printable name even when nothing is focused, so a failed comparison reads "(none)"
    // instead of dereferencing null.
    std::string Focused()
    {
        Element* e = App()->GetFocusedElement();
        return e ? e->GetName() : "(none)";
    }

    CTestWindow* m_owner = nullptr;
};

// No action is queued to end this dialog, so DoModal has to answer DLG_RESULT_CLOSED by itself,
// without waiting in a loop. The object still exists after the refused Create and still needs its
// Release.
TEST_F(DialogTest, WithoutParentNothingIsCreatedAndDoModalAnswersTwo)
{
    CTestDialog* d = NewWindow<CTestDialog>();
    EXPECT_EQ(0, d->Create(nullptr, WS_POPUP, L"\\UI\\Test_Dialog.xml", L"TestDialog", App(), nullptr, 0, 0,
                           10, 10));
    EXPECT_EQ(nullptr, d->GetNativeWindow());
    EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1));
    d->Release();
}

// Two modal loops are stacked here. The outer loop runs the first action, which creates the inner
// dialog and blocks in its DoModal; the second action runs in that inner loop and ends it with 7.
// Control then returns to the first action, which ends the outer dialog with 5.
TEST_F(DialogTest, NestedDialogsReturnTheirResultsAndHandTheFocusBack)
{
    Element* edit = OwnerElement("Edt_Other");
    App()->SetFocusedElement(edit);
    HWND owner = m_owner->GetHandle();
    CTestDialog* outer = NewDialog(m_owner->GetNativeWindow());
    int innerResult = 0;
    bool checkedInside = false;
    m_actions.Post([&] {
        EXPECT_FALSE(IsWindowEnabled(owner));
        EXPECT_TRUE(IsWindowVisible(outer->GetHandle()));
        CTestDialog* inner = NewDialog(outer->GetNativeWindow());
        // Queued before the inner DoModal, since the first action cannot go on until that call
        // returns. At this point both windows beneath the inner dialog are disabled.
        m_actions.Post([&, inner] {
            EXPECT_FALSE(IsWindowEnabled(owner));
            EXPECT_FALSE(IsWindowEnabled(outer->GetHandle()));
            checkedInside = true;
            EXPECT_EQ(1, inner->EndDialog(7));
        });
        innerResult = inner->DoModal(1);
        // The ended dialog has dropped its native window and its loop object, yet the C++ object
        // lives on until the Release below.
        EXPECT_EQ(nullptr, inner->GetNativeWindow());
        EXPECT_EQ(nullptr, inner->GetLoopObject());
        inner->Release();
        // Ending the inner dialog gives back its own parent and nothing further down: the outer
        // dialog is enabled again while the owner stays disabled until the outer one ends.
        EXPECT_TRUE(IsWindowEnabled(outer->GetHandle()));
        EXPECT_FALSE(IsWindowEnabled(owner));
        EXPECT_EQ(1, outer->EndDialog(5));
    });
    EXPECT_EQ(5, outer->DoModal(1));
    EXPECT_TRUE(checkedInside);
    EXPECT_EQ(7, innerResult);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // Two kinds of focus are checked: the Win32 focus on the owner's window handle, then the
    // element inside it, which must be the edit focused before the outer dialog was opened.
    EXPECT_EQ(owner, GetFocus());
    EXPECT_EQ(edit, App()->GetFocusedElement());
    // The owner saw one disable and one enable over the whole run, so the nested dialog caused no
    // extra switch on it.
    EXPECT_EQ((std::vector<int>{0, 1}), m_owner->enableCalls);
    outer->Release();
}

TEST_F(DialogTest, ABoxOverAnAlreadyDisabledParentLeavesItDisabled)
{
    // A dialog runs over the owner; a box raised by a timer also names the owner as its parent.
    HWND owner = m_owner->GetHandle();
    // This dialog disables the owner first. The box below then starts with a parent that is
    // already disabled, and must not enable it on the way out, or the owner would take input while
    // this dialog is still running.
    CTestDialog* running = NewDialog(m_owner->GetNativeWindow());
    m_actions.Post([&] {
        CTestDialog* box = NewDialog(m_owner->GetNativeWindow());
        m_actions.Post([box] { box->EndDialog(1); });
        EXPECT_EQ(1, box->DoModal(1));
        box->Release();
        EXPECT_FALSE(IsWindowEnabled(owner)) << "the running dialog still owns the owner";
        running->EndDialog(3);
    });
    EXPECT_EQ(3, running->DoModal(1));
    EXPECT_TRUE(IsWindowEnabled(owner));
    // One disable and one enable belong to the outer run; the box added neither, even though it
    // named the same parent.
    EXPECT_EQ((std::vector<int>{0, 1}), m_owner->enableCalls);
    running->Release();
}

TEST_F(DialogTest, CloseButtonAndWmCloseEndWithTwoUnlessRefused)
{
    CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
    ASSERT_EQ(1, d->BindControl("Btn_Close", WND_ROLE_CLOSE));
    m_actions.Post([&] {
        // The refusal is set before WM_CLOSE is posted, and the next action is queued after the
        // message, so by the time it looks, the dialog is expected to have been asked and to have
        // stayed open.
        d->canClose = 0;
        PostMessageW(d->GetHandle(), WM_CLOSE, 0, 0);
        m_actions.Post([&] {
            EXPECT_TRUE(IsWindowVisible(d->GetHandle())) << "refused: still open";
            d->canClose = 1;
            EXPECT_TRUE(m_driver.Click(d->GetNativeWindow(), "Btn_Close")) << m_driver.LastError();
        });
    });
    EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1));
    d->Release();

    // A second dialog, left with its default CanClose answer, shows that a plain WM_CLOSE ends the
    // run when nothing has refused before.
    CTestDialog* e = NewDialog(m_owner->GetNativeWindow());
    m_actions.Post([&] { PostMessageW(e->GetHandle(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(DLG_RESULT_CLOSED, e->DoModal(1));
    e->Release();
}

// The close button and WM_CLOSE are one request: each asks CanClose, a refusal leaves the
// dialog running with its result untouched, and an agreed close ends it with 2.
TEST_F(DialogTest, EachCloseWayAsksOnceAndEndsWithTwo)
{
    for (const char* way : {"Btn_Close", "WM_CLOSE"}) {
        CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
        ASSERT_EQ(1, d->BindControl("Btn_Close", WND_ROLE_CLOSE));
        // Makes one close request in the way under test. `way` is turned into a std::string
        // because comparing two char pointers with == would compare addresses, not text.
        auto close = [&] {
            if (std::string(way) == "WM_CLOSE")
                SendMessageW(d->GetHandle(), WM_CLOSE, 0, 0);
            else
                EXPECT_TRUE(m_driver.Click(d->GetNativeWindow(), "Btn_Close")) << m_driver.LastError();
        };
        m_actions.Post([&] {
            d->canClose = 0;
            close();
            // The checks wait for a further action, so the loop has to keep turning after the
            // refusal for them to run at all. The count is 1 here, from the refused request; the
            // close() that follows brings it to 2.
            m_actions.Post([&] {
                EXPECT_EQ(1, d->canCloseAsked) << way;
                EXPECT_TRUE(IsWindowVisible(d->GetHandle())) << way << ": refused, still open";
                EXPECT_TRUE(d->GetLoopObject()->IsLooping()) << way;
                d->canClose = 1;
                close();
            });
        });
        EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1)) << way;
        // One refused request plus one agreed request makes 2. A higher count would mean that a
        // single request had asked CanClose more than once.
        EXPECT_EQ(2, d->canCloseAsked) << way;
        EXPECT_EQ(nullptr, d->GetNativeWindow()) << way;
        EXPECT_TRUE(IsWindowEnabled(m_owner->GetHandle())) << way;
        d->Release();
    }
}

// Escape is the close button's key: it asks CanClose and ends the dialog with 2, wherever the
// dialog's focus is.
TEST_F(DialogTest, EscapeEndsTheDialogWhereverItsFocusIs)
{
    // "(none)" stands for no focused element at all; the key is sent to the dialog's window and
    // must still close it.
    for (const char* focus : {"Root", "Btn_Close", "Btn_OK", "(none)"}) {
        SCOPED_TRACE(focus);
        CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
        m_actions.Post([&] {
            App()->SetFocusedElement(std::string(focus) == "(none)" ? nullptr
                                                                    : Find(d->GetLayoutRoot(), focus));
            EXPECT_TRUE(m_driver.Key(d->GetNativeWindow(), VK_ESCAPE)) << m_driver.LastError();
            // A way out for the failing case: if Escape did not ask CanClose, the dialog is ended
            // with 9, so the test fails on the result instead of hanging in DoModal.
            if (d->canCloseAsked == 0) {
                ADD_FAILURE() << "Escape left the dialog open";
                d->EndDialog(9);
            }
        });
        EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1));
        EXPECT_EQ(1, d->canCloseAsked);
        d->Release();
    }
}

// A dialog gives the keys back to the control that opened it: the button clicked (which a click
// does not focus) or pressed by its key, or the one that opened the menu whose row opened it
// (the row goes with the menu: the keys went back to what had the focus before), else what had
// the focus before; a control of another window that opened a dialog over this one is not this
// window's to focus.
TEST_F(DialogTest, TheControlThatOpenedTheDialogHasTheFocusAfterIt)
{
    // One handler object serves all the cases; what it runs is in `open`, which is assigned afresh
    // for each case. It is a local, so its handlers must be removed from the elements before the
    // test returns.
    COpener opener;
    Element* button = OwnerElement("Btn_Open");
    ASSERT_TRUE(button->AddHandler(LUM_EVT_CLICK, &opener, &COpener::OnClick));
    WriteProgramFile("UI/Test_Elsewhere.xml", R"(<StackPanel Name="Root">
  <Button Name="Btn_Elsewhere" Width="60" Height="24"/>
</StackPanel>)");
    // This window is not the dialog's parent. Its button opens a dialog that runs over m_owner, so
    // the focus returned afterwards must be one of the owner's elements.
    CTestWindow* elsewhere = NewWindow<CTestWindow>();
    ASSERT_EQ(1, elsewhere->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Elsewhere.xml",
                                             L"TestElsewhere", nullptr, 0, 650, 200, 100));
    elsewhere->ShowWindow(SW_SHOW);
    Element* elsewhereButton = Find(elsewhere->GetLayoutRoot(), "Btn_Elsewhere");
    ASSERT_TRUE(elsewhereButton->AddHandler(LUM_EVT_CLICK, &opener, &COpener::OnClick));
    Element* loaded = nullptr;
    ASSERT_EQ(1, App()->LoadLayoutText(R"(<Menu Name="menu"><StackPanel>
  <MenuItem Name="Itm_Open" Text="Open" Width="80" Height="20"/></StackPanel></Menu>)",
                                       L"", &loaded, nullptr));
    CGVAutoPtr<Element> menu;
    menu.Attach(loaded);
    const struct {
        const char* way;
        const char* expected;
    } cases[] = {
        {"click", "Btn_Open"},
        {"Enter on the focused button", "Btn_Open"},
        {"Space on the focused button", "Btn_Open"},
        {"opened by no control", "Edt_Other"},
        {"a click on another window's button", "Edt_Other"},
        {"a row of the menu the button opened", "Btn_Open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
        ASSERT_EQ(1, d->BindControl("Btn_Close", WND_ROLE_CLOSE));
        // Stays -1 if the way under test never opens the dialog, so the result check fails in that
        // case too.
        int result = -1;
        opener.open = [&] {
            // Queued ahead of DoModal so that it runs in the dialog's loop: it first checks that
            // the owner no longer has the Win32 focus, then closes the dialog through its bound
            // button.
            m_actions.Post([&] {
                EXPECT_NE(m_owner->GetHandle(), GetFocus()) << "the dialog has the keys";
                EXPECT_TRUE(m_driver.Click(d->GetNativeWindow(), "Btn_Close")) << m_driver.LastError();
            });
            result = d->DoModal(1);
        };
        // Each case starts with the focus on Edt_Other. An expected Btn_Open can therefore come
        // only from the control that opened the dialog, and an expected Edt_Other from the earlier
        // focus.
        App()->SetFocusedElement(OwnerElement("Edt_Other"));
        const std::string way = c.way;
        if (way == "click") {
            EXPECT_TRUE(m_driver.Click(m_owner->GetNativeWindow(), "Btn_Open")) << m_driver.LastError();
        } else if (way == "a click on another window's button") {
            EXPECT_TRUE(m_driver.Click(elsewhere->GetNativeWindow(), "Btn_Elsewhere"))
                << m_driver.LastError();
        } else if (way == "opened by no control") {
            opener.open();
        } else if (way == "a row of the menu the button opened") {
            // The button opens a menu whose row opens the dialog: the row goes with the menu.
            COpener row;
            // The row runs a copy of the same opening code, while the button's own handler is
            // swapped below for one that shows the menu. Otherwise the button's click would open
            // the dialog directly.
            row.open = opener.open;
            COpener showMenu;
            showMenu.open = [&] { LumShowPopupMenu(menu.Get(), m_owner->GetNativeWindow(), 10, 200); };
            Element* item = Find(menu.Get(), "Itm_Open");
            item->AddHandler(LUM_EVT_MENU_ITEM_CLICK, &row, &COpener::OnClick);
            button->RemoveHandler(LUM_EVT_CLICK, &opener, &COpener::OnClick);
            button->AddHandler(LUM_EVT_CLICK, &showMenu, &COpener::OnClick);
            EXPECT_TRUE(m_driver.Click(m_owner->GetNativeWindow(), "Btn_Open")) << m_driver.LastError();
            PubLumora::Window* popup = m_driver.FindWindow(L"LumPopupMenu");
            // The test for a null popup comes first, so a menu that did not open is reported as a
            // failure and not clicked through a null pointer.
            EXPECT_TRUE(popup && m_driver.Click(popup, "Itm_Open")) << "no menu " << m_driver.LastError();
            // `row` and `showMenu` end with this branch, so their handlers are taken off here, and
            // the button gets back the handler that the final clean-up removes.
            button->RemoveHandler(LUM_EVT_CLICK, &showMenu, &COpener::OnClick);
            button->AddHandler(LUM_EVT_CLICK, &opener, &COpener::OnClick);
            item->RemoveHandler(LUM_EVT_MENU_ITEM_CLICK, &row, &COpener::OnClick);
        } else {
            // Only the two key cases get here, told apart by their first letter: "Enter..." sends
            // VK_RETURN and "Space..." sends VK_SPACE. A key goes to the focused element, so the
            // button is focused first.
            App()->SetFocusedElement(button);
            EXPECT_TRUE(m_driver.Key(m_owner->GetNativeWindow(), way[0] == 'E' ? VK_RETURN : VK_SPACE));
        }
        EXPECT_EQ(DLG_RESULT_CLOSED, result);
        EXPECT_EQ(m_owner->GetHandle(), GetFocus());
        Element* focused = App()->GetFocusedElement();
        EXPECT_EQ(std::string(c.expected), focused ? focused->GetName() : "(none)");
        d->Release();
    }
    // The owner's button outlives this test body until TearDown, while `opener` does not, so the
    // handler must not stay attached.
    button->RemoveHandler(LUM_EVT_CLICK, &opener, &COpener::OnClick);
    elsewhereButton->RemoveHandler(LUM_EVT_CLICK, &opener, &COpener::OnClick);
    elsewhere->DestroyWindow();
    elsewhere->Release();
}

TEST_F(DialogTest, TheNativeWindowTakesTheDialogsTitleUnlessItHasOne)
{
    // The close button's "x" comes before the title in the layout, and "Body text" after it.
    // Expecting "Night settings" shows that the name comes from the title row's text, not from the
    // button or the body.
    WriteProgramFile("UI/Test_Titled.xml", R"(<DockPanel Name="Root">
  <DockPanel Dock="Top"><Button Name="Btn_Close" Dock="Right" Text="x"/><Text Dock="Fill" Text="Night settings"/></DockPanel>
  <Text Text="Body text"/>
</DockPanel>)");
    const struct {
        const wchar_t* layout;
        const wchar_t* preset;
        std::wstring expected;
    } cases[] = {
        {L"\\UI\\Test_Titled.xml", nullptr, L"Night settings"},
        {L"\\UI\\Test_Titled.xml", L"Given title", L"Given title"},
        {L"\\UI\\Test_Dialog.xml", nullptr, L""}, // no text at all: left unnamed
    };
    for (const auto& c : cases) {
        CTestDialog* d = NewWindow<CTestDialog>();
        ASSERT_EQ(1, d->Create(m_owner->GetNativeWindow(), WS_POPUP, c.layout, L"TestDialog", App(), nullptr,
                               100, 100, 300, 200));
        // The preset is given between Create and DoModal; the run must then keep "Given title"
        // even though the layout offers "Night settings".
        if (c.preset)
            SetWindowTextW(d->GetHandle(), c.preset);
        // The third case expects an empty name, so an empty start value would let it pass even if
        // the action had never run.
        std::wstring seen = L"(not run)";
        m_actions.Post([&] {
            wchar_t text[64] = {};
            GetWindowTextW(d->GetHandle(), text, 64);
            seen = text;
            PostMessageW(d->GetHandle(), WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1));
        EXPECT_EQ(c.expected, seen);
        d->Release();
    }
}

// CanClose is set to refuse, so the run can end only if Close does not depend on its answer. No
// result was stored beforehand, and what DoModal returns is DLG_RESULT_CLOSED.
TEST_F(DialogTest, CloseEndsWithTheStoredResultWithoutAsking)
{
    CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
    m_actions.Post([&] {
        d->canClose = 0;
        d->Close();
    });
    EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1));
    d->Release();
}

TEST_F(DialogTest, EndDialogRefusals)
{
    CTestDialog* unmade = NewWindow<CTestDialog>();
    EXPECT_EQ(0, unmade->EndDialog(1)); // no native window, no parent
    unmade->Release();

    CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
    // A refused EndDialog returns 0 and leaves the dialog running, so the same action can agree
    // and call it again. The second call returns 1 and its 4 becomes the result.
    m_actions.Post([&] {
        d->canClose = 0;
        EXPECT_EQ(0, d->EndDialog(4));
        d->canClose = 1;
        EXPECT_EQ(1, d->EndDialog(4));
    });
    EXPECT_EQ(4, d->DoModal(1));
    // The result can still be read from the object after the modal run is over.
    EXPECT_EQ(4, d->GetResult());
    d->Release();
}

TEST_F(DialogTest, DialogThatCannotRunDestroysItsWindow)
{
    CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
    // The handle is kept in a local because the dialog gives up its native window when it cannot
    // run, and the checks below still need to ask Windows about it.
    HWND hwnd = d->GetHandle();
    ASSERT_TRUE(IsWindow(hwnd));
    App()->Quit(0); // the application's loop has ended: no modal loop may start
    EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(nullptr, d->GetNativeWindow());
    // A run that could not start must not leave the owner disabled, since no dialog remains whose
    // end would enable it again.
    EXPECT_TRUE(IsWindowEnabled(m_owner->GetHandle()));
    d->Release();
}

TEST_F(DialogTest, ReleasingADialogThatNeverRanLeavesNoRouteToIt)
{
    CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
    HWND hwnd = d->GetHandle();
    d->Release(); // the destructor detaches the native window from the freed object
    EXPECT_FALSE(IsWindow(hwnd));
    // The handle no longer names a window, so this message should reach nobody. Pumping afterwards
    // gives anything still routed to the freed dialog the chance to show up.
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    m_driver.Pump();
}

// Every dialog opens with the keys on a control that shows them, the ring drawn as Tab draws it
// (a tree's too): the control SetFirstFocus names, else one the dialog focused itself, else its
// default button, else its first tab stop in reading order; a dialog that shows itself only
// once loaded (the message box) gets it when it shows. They opened on the dialog's root, which
// shows nothing, unless a first focus was named.
TEST_F(DialogTest, EveryDialogOpensWithTheKeysOnAControlThatShowsThem)
{
    // %X%, %OK% and %BODY% are filled in per case. The bottom row is written before the body but
    // lies below it, so the tree case, with Btn_X taken out of the tab order, expects "Tree" and
    // not "Btn_OK": reading order follows the position on screen, not the order in the text.
    const std::string layout = R"(<DockPanel Name="Root">
  <DockPanel Dock="Top" Height="30"><Button Name="Btn_X" Dock="Right" Width="30" Height="30" %X%/><Text Dock="Fill" Text="Title"/></DockPanel>
  <StackPanel Dock="Bottom" Orientation="Horizontal" Height="30">
    <Button Name="Btn_OK" Width="60" Height="30" %OK%/><Button Name="Btn_Cancel" Width="60" Height="30"/>
  </StackPanel>
  <StackPanel Dock="Fill">%BODY%<Edit Name="Edt_Body" Width="150" Height="24"/></StackPanel>
</DockPanel>)";
    const std::string tree = R"(<TreeControl Name="Tree" Width="150" Height="60">
  <ItemTemplate><Element Height="20"><Text Name="Txt_Row"/></Element></ItemTemplate></TreeControl>)";
    const struct {
        const char* what;
        const char* x;  // the title row's close button
        const char* ok; // OK's attributes
        std::string body;
        const char* named;    // SetFirstFocus
        const char* ownFocus; // focused by the dialog's own set-up
        bool showsLater;      // shown from inside its loop, once loaded
        const char* expected;
    } cases[] = {
        {"its default button", "", R"(IsDefault="true")", "", nullptr, nullptr, false, "Btn_OK"},
        {"no default button: the first tab stop in reading order", "", "", "", nullptr, nullptr, false,
         "Btn_X"},
        {"a disabled default button: the first tab stop", "", R"(IsDefault="true" IsEnabled="false")", "",
         nullptr, nullptr, false, "Btn_X"},
        {"a tree as the first tab stop: its ring too", R"(IsTabStop="false")", "", tree, nullptr, nullptr,
         false, "Tree"},
        {"the control SetFirstFocus names", "", R"(IsDefault="true")", "", "Edt_Body", nullptr, false,
         "Edt_Body"},
        {"a control the dialog focused itself", "", R"(IsDefault="true")", "", nullptr, "Btn_Cancel", false,
         "Btn_Cancel"},
        {"a dialog that shows itself once loaded", "", R"(IsDefault="true")", "", nullptr, nullptr, true,
         "Btn_OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = layout;
        // Each placeholder must occur in the layout: std::string::replace throws std::out_of_range
        // when find has returned npos.
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"%X%", c.x}, {"%OK%", c.ok}, {"%BODY%", c.body}})
            text.replace(text.find(key), key.size(), value);
        WriteProgramFile("UI/Test_FirstFocus.xml", text);
        CTestDialog* d = NewWindow<CTestDialog>();
        const char* ownFocus = c.ownFocus;
        d->onInit = [&, ownFocus](CTestDialog* self) {
            if (ownFocus)
                App()->SetFocusedElement(Find(self->GetLayoutRoot(), ownFocus));
        };
        ASSERT_EQ(1, d->Create(m_owner->GetNativeWindow(), WS_POPUP, L"\\UI\\Test_FirstFocus.xml",
                               L"TestDialog", App(), nullptr, 100, 100, 400, 300));
        if (c.named)
            d->SetFirstFocus(c.named);
        std::string focused = "(not run)", beforeShown = "(not run)";
        bool ring = false;
        m_actions.Post([&] {
            // Such a dialog is run with DoModal(0) and is still hidden when this action starts.
            // The focus is noted first, then the dialog shows itself, which is when the first
            // focus must be given.
            if (c.showsLater) {
                beforeShown = Focused();
                d->ShowWindow(SW_SHOW);
            }
            // The name is read before RingShows, which moves the focus to the root.
            focused = Focused();
            Element* e = App()->GetFocusedElement();
            // The root is ruled out because RingShows compares against a drawing with the focus on
            // the root, so it could reveal no difference there.
            ring = e && e != d->GetLayoutRoot() && RingShows(d->GetNativeWindow(), e);
            d->EndDialog(1);
        });
        EXPECT_EQ(1, d->DoModal(c.showsLater ? 0 : 1));
        EXPECT_EQ(c.expected, focused);
        EXPECT_TRUE(ring) << "no focus ring on " << focused;
        if (c.showsLater) {
            EXPECT_EQ("Root", beforeShown) << "nothing is given while the dialog is hidden";
        }
        d->Release();
    }
}

// When a window gets the keys back, they go to what it remembers only while that shows in it,
// enabled: one hidden or disabled since gives them to the window's default button, else its
// first tab stop, with its ring. The window remembers the last of its elements that had the
// focus, so a focus taken from it (a button disabled while it works) leaves no older memory in
// place. Before, the keys went back to the hidden element (or the older one), and nothing showed.
TEST_F(DialogTest, TheKeysComeBackToWhatShowsInTheWindow)
{
    // Pan_A shows at first and Pan_B is collapsed. After the swap, Btn_A is gone from view, Btn_B2
    // may be the default button, and Btn_Menu, outside both panels, is the first tab stop.
    WriteProgramFile("UI/Test_Panels.xml", R"(<DockPanel Name="Root">
  <StackPanel Dock="Top" Height="30"><Button Name="Btn_Menu" Width="30" Height="30"/></StackPanel>
  <Element Name="Pan_Body" Dock="Fill">
    <StackPanel Name="Pan_A"><Button Name="Btn_A" Width="60" Height="30"/></StackPanel>
    <StackPanel Name="Pan_B" Visibility="Collapsed">
      <Button Name="Btn_B1" Width="60" Height="30"/><Button Name="Btn_B2" Width="60" Height="30" IsDefault="true"/>
    </StackPanel>
  </Element>
</DockPanel>)");
    WriteProgramFile(
        "UI/Test_Other.xml",
        R"(<StackPanel Name="Root"><Button Name="Btn_Other" Width="60" Height="30"/></StackPanel>)");
    const struct {
        const char* what;
        bool defaultInB;
        const char* expected;
    } cases[] = {
        {"the focused control hidden while a dialog runs: the default button", true, "Btn_B2"},
        {"no default button among what shows: the first tab stop", false, "Btn_Menu"},
        {"the focus taken by a disable, an older memory hidden since", true, "Btn_B1"},
        {"the keys back from another window, the focused control hidden meanwhile", true, "Btn_B2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTestWindow* w = NewWindow<CTestWindow>();
        ASSERT_EQ(1, w->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Panels.xml", L"TestPanels",
                                         nullptr, 0, 0, 400, 300));
        w->ShowWindow(SW_SHOW);
        SetFocus(w->GetHandle());
        m_driver.Pump();
        Element* root = w->GetLayoutRoot();
        // With the default mark removed, the second case has no default button among what shows,
        // so the keys must fall to Btn_Menu instead of Btn_B2.
        static_cast<PubLumora::Button*>(Find(root, "Btn_B2"))->SetDefault(c.defaultInB);
        auto swapPanels = [&] {
            Find(root, "Pan_A")->SetVisibility(PubLumora::LUM_COLLAPSED);
            Find(root, "Pan_B")->SetVisibility(PubLumora::LUM_VISIBLE);
        };
        // Runs a dialog over `w` and calls `inside` while it is open, so the window's state can
        // change between losing the keys and getting them back.
        auto runDialog = [&](const std::function<void()>& inside) {
            CTestDialog* d = NewDialog(w->GetNativeWindow());
            m_actions.Post([&] {
                inside();
                d->EndDialog(1);
            });
            EXPECT_EQ(1, d->DoModal(1));
            d->Release();
        };
        App()->SetFocusedElement(Find(root, "Btn_A"));
        const std::string what = c.what;
        // rfind with position 0 tests whether the text starts with the given words.
        if (what.rfind("the focus taken", 0) == 0) {
            runDialog([] {}); // remembers Btn_A
            swapPanels();
            Element* b1 = Find(root, "Btn_B1");
            App()->SetFocusedElement(b1);
            // Disabling Btn_B1 clears the focus, so the next dialog opens with nothing focused,
            // and Btn_B1 is enabled again while it runs. The expected Btn_B1 shows that it was
            // remembered: the older Btn_A is hidden, and the default Btn_B2 would mean the memory
            // was lost.
            b1->SetEnabled(FALSE); // the focus is taken from it
            EXPECT_EQ(nullptr, App()->GetFocusedElement());
            runDialog([&] { b1->SetEnabled(TRUE); });
        } else if (what.rfind("the keys back from another window", 0) == 0) {
            CTestWindow* other = NewWindow<CTestWindow>();
            ASSERT_EQ(1, other->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Other.xml",
                                                 L"TestOther", nullptr, 500, 0, 200, 100));
            other->ShowWindow(SW_SHOW);
            // No dialog is involved here: the keys leave `w` by a plain change of Win32 focus, the
            // panels are swapped while it is without them, and SetFocus then brings them back.
            SetFocus(other->GetHandle());
            m_driver.Pump();
            swapPanels();
            SetFocus(w->GetHandle());
            m_driver.Pump();
            other->DestroyWindow();
            other->Release();
        } else {
            runDialog(swapPanels);
        }
        EXPECT_EQ(w->GetHandle(), GetFocus());
        // Checked before RingShows, which leaves the focus on the root and would spoil the name.
        EXPECT_EQ(c.expected, Focused());
        Element* e = App()->GetFocusedElement();
        EXPECT_TRUE(e && RingShows(w->GetNativeWindow(), e)) << "no focus ring";
        w->DestroyWindow();
        w->Release();
    }
}

} // namespace
} // namespace shelltest
