// Pointer and key input as the program binds it: pointer-over notices in crossing order with
// IsMouseOver already answering the new state, moves kept by the pressed element, one double
// click after its press, the wheel preview that keeps panels still, key down and up ahead of the
// controls' own keys, and the notice of an edit box focused by a press.
#include "lumora/template_grid.h"
#include "lumora/tree_control.h"
#include "lumora_fixture.h"
#include "win/desktop.h"

namespace lumtest {
namespace {

// Records events as "name:what"; for pointer-over notices what is "in" or "out" as IsMouseOver
// answers inside the handler.
struct CInputLog {
    // One log can be bound to several elements, and entries stand in the order the handlers ran,
    // so a test can compare the order across elements.
    std::vector<std::string> log;
    // Compared with the id of each event, so a log may watch several kinds of event and answer
    // just one of them.
    UINT handleId = 0; // marks events of this id handled
    // Unlike handleId this applies to each event that gets recorded, whatever its id.
    UINT addFlags = 0; // ORs into the flag word
    // Builds the word for the event, records it under the sender's name, and only then answers the
    // event. The name is that of the element whose handler runs, not of the source: a hover over a
    // button, heard at the root, is recorded as "root:hover".
    int On(Element* sender, EventArgs* a)
    {
        std::string what;
        switch (LumGetEventId(a)) {
        case LUM_EVT_ROUTED:
            // Leaves before the log and before any answer, so a size change is neither recorded
            // nor marked handled.
            if (LumGetRoutedEventId(a) == LUM_ROUTED_SIZE_CHANGED)
                return 0; // layout noise
            // The state is read while the notice is being delivered, so "in" shows that
            // IsMouseOver had changed before the handler was called. Routed key down and key up
            // share the word "key": one keystroke gives two equal entries. Other routed events
            // keep their number, so an unexpected one shows up in a comparison.
            if (LumGetRoutedEventId(a) == LUM_ROUTED_POINTER_OVER)
                what = sender->IsMouseOver() ? "in" : "out";
            else if (LumGetRoutedEventId(a) == LUM_ROUTED_KEY_DOWN ||
                     LumGetRoutedEventId(a) == LUM_ROUTED_KEY_UP)
                what = "key";
            else
                what = "routed" + std::to_string(LumGetRoutedEventId(a));
            break;
        case LUM_EVT_POINTER_PRESSED:
            what = "press";
            break;
        case LUM_EVT_POINTER_RELEASED:
            what = "release";
            break;
        case LUM_EVT_POINTER_MOVE:
            what = "move";
            break;
        case LUM_EVT_HOVER_MOVE:
            what = "hover";
            break;
        case LUM_EVT_DOUBLE_CLICK:
            what = "double";
            break;
        case LUM_EVT_WHEEL_PREVIEW:
            what = "prewheel";
            break;
        case LUM_EVT_KEY_DOWN:
            what = "down";
            break;
        case LUM_EVT_KEY_UP:
            what = "up";
            break;
        default:
            what = std::to_string(LumGetEventId(a));
            break;
        }
        // Recorded before the event is answered, so an event this log stops still appears in it.
        log.push_back(std::string(sender->GetName()) + ":" + what);
        // The present flags are read and ORed, so bits already set on the event survive.
        if (addFlags)
            LumSetEventFlags(a, LumGetEventFlags(a) | addFlags);
        if (handleId == LumGetEventId(a))
            LumSetEventHandled(a, TRUE);
        return 0;
    }
    // The handlers are bound to this object itself, so several calls for different elements fill
    // the same log.
    void Bind(Element* e, std::initializer_list<UINT> ids)
    {
        for (UINT id : ids)
            e->AddHandler(id, this, &CInputLog::On);
    }
};

class PointerInputTest : public LumoraTest {
protected:
    // The tree is let go before the base fixture is torn down. Left to the member's destructor, it
    // would outlive TearDown.
    void TearDown() override
    {
        m_root.Reset();
        LumoraTest::TearDown();
    }
    Ref<Element> m_root;
};

// Both buttons sit in items under one root, so the move from a1 to b1 leaves two elements and
// enters two, while the root stays under the pointer and must get no notice.
TEST_F(PointerInputTest, CrossingTwoItemsChildrenNotifiesLeavesThenEntersWithTheNewState)
{
    m_root.Reset(Load(R"(<Canvas Name="root" Width="200" Height="100">
        <Element Name="itemA" Left="0" Top="0" Width="100" Height="100"><Button Name="a1" Width="50" Height="50"/></Element>
        <Element Name="itemB" Left="100" Top="0" Width="100" Height="100"><Button Name="b1" Width="50" Height="50"/></Element>
      </Canvas>)"));
    ASSERT_TRUE(m_root);
    // One log for all five elements, as the order between them is what is tested.
    CInputLog over;
    for (const char* n : {"root", "itemA", "a1", "itemB", "b1"})
        over.Bind(Find(m_root.Get(), n), {LUM_EVT_ROUTED});
    // Kept apart from the notices so that moves don't mix into their order. Binding the root alone
    // is enough to see moves over the buttons, since they bubble.
    CInputLog hover;
    hover.Bind(m_root.Get(), {LUM_EVT_HOVER_MOVE});
    Window* w = Show(m_root.Get(), 200, 100);

    ASSERT_TRUE(m_driver.Hover(w, "a1")) << m_driver.LastError();
    EXPECT_EQ((std::vector<std::string>{"root:in", "itemA:in", "a1:in"}), over.log);
    over.log.clear();
    ASSERT_TRUE(m_driver.Hover(w, "b1")) << m_driver.LastError();
    // Leaves run from the inside out and enters from the outside in. The root, the common
    // ancestor, is missing because the pointer never left it.
    EXPECT_EQ((std::vector<std::string>{"a1:out", "itemA:out", "itemB:in", "b1:in"}), over.log);
    // Hover moves bubble from the element under the pointer to the root, one per move.
    EXPECT_EQ((std::vector<std::string>{"root:hover", "root:hover"}), hover.log);
    // A move inside the same element changes nothing; keys never raise pointer notices.
    over.log.clear();
    // The point (126, 26) is still within b1, whose item starts at x 100. The log is not cleared
    // between this move and the key below, so a stray notice from either would make the exact
    // comparison fail.
    PostMessageW(w->GetHandle(), WM_MOUSEMOVE, 0, MAKELPARAM(126, 26));
    m_driver.Pump();
    ASSERT_TRUE(m_driver.Key(w, VK_SPACE)); // nothing is focused: the keys go to the root
    // Down, up and the character, and no pointer notice among them.
    EXPECT_EQ(
        (std::vector<std::string>{"root:key", "root:key", "root:routed" + std::to_string(LUM_ROUTED_CHAR)}),
        over.log);
    over.log.clear();
    // Leaving the window leaves everything, innermost first.
    PostMessageW(w->GetHandle(), WM_MOUSEMOVE, 0, MAKELPARAM(-5, 50));
    m_driver.Pump();
    EXPECT_EQ((std::vector<std::string>{"b1:out", "itemB:out", "root:out"}), over.log);
}

// The pointer is never moved after the first hover: the second notice has to come from the layout
// change alone.
TEST_F(PointerInputTest, ContentScrolledUnderARestingPointerChangesWhatIsUnderIt)
{
    m_root.Reset(Load(R"(<Canvas Name="root" Width="100" Height="100">
        <Button Name="btn" Left="0" Top="0" Width="100" Height="40"/></Canvas>)"));
    ASSERT_TRUE(m_root);
    Element* btn = Find(m_root.Get(), "btn");
    CInputLog over;
    over.Bind(btn, {LUM_EVT_ROUTED});
    Window* w = Show(m_root.Get(), 100, 100);
    ASSERT_TRUE(m_driver.Hover(w, "btn"));
    ASSERT_EQ(std::vector<std::string>{"btn:in"}, over.log);
    btn->SetCanvasPosition(0, 50); // moves away from the pointer at (50, 20)
    // No mouse message was posted here. Pumping gives the window the chance to lay out again and
    // to look anew at what lies under the pointer. The button now starts at y 50, below the
    // pointer at y 20.
    m_driver.Pump();
    EXPECT_EQ((std::vector<std::string>{"btn:in", "btn:out"}), over.log);
    EXPECT_FALSE(btn->IsMouseOver());
}

// The handle covers 10 to 30 in both directions, so none of the three drag targets lies on it.
// Moves that still reach it do so because it was pressed.
TEST_F(PointerInputTest, APressKeepsTheMovesOutsideTheWindowUntilItsRelease)
{
    m_root.Reset(Load(R"(<Canvas Name="root" Width="200" Height="100">
        <Button Name="handle" Left="10" Top="10" Width="20" Height="20"/>
        <Element Name="other" Left="100" Top="0" Width="100" Height="100"/></Canvas>)"));
    ASSERT_TRUE(m_root);
    // Two logs, so that a move delivered to the wrong element shows as an entry in the second one.
    CInputLog handle, other;
    handle.Bind(Find(m_root.Get(), "handle"),
                {LUM_EVT_POINTER_PRESSED, LUM_EVT_POINTER_MOVE, LUM_EVT_POINTER_RELEASED});
    other.Bind(Find(m_root.Get(), "other"), {LUM_EVT_POINTER_MOVE});
    Window* w = Show(m_root.Get(), 200, 100);

    ASSERT_TRUE(m_driver.PressAt(w, "handle")) << m_driver.LastError();
    handle.log.clear(); // the move onto the handle before the press
    ASSERT_TRUE(m_driver.DragTo(w, "other"));
    ASSERT_TRUE(m_driver.DragToPoint(w, -40, -30)); // outside the window
    ASSERT_TRUE(m_driver.DragToPoint(w, 500, 300));
    // Three drags give exactly three moves: over another element, left of and above the window,
    // and beyond its right and bottom edges.
    EXPECT_EQ((std::vector<std::string>{"handle:move", "handle:move", "handle:move"}), handle.log);
    EXPECT_TRUE(other.log.empty());
    ASSERT_TRUE(m_driver.ReleaseAtPoint(w, 500, 300));
    // Just the last entry is checked, so a move recorded ahead of the release would do no harm.
    EXPECT_EQ("handle:release", handle.log.back());
    // After the release moves go to the element under the pointer again.
    handle.log.clear();
    ASSERT_TRUE(m_driver.Hover(w, "other"));
    EXPECT_EQ(std::vector<std::string>{"other:move"}, other.log);
    EXPECT_TRUE(handle.log.empty());
}

TEST_F(PointerInputTest, ADoubleClickGivesOneDoubleClickAfterItsPress)
{
    m_root.Reset(Load(R"(<Canvas Name="root" Width="100" Height="100">
        <Element Name="thumb" Left="0" Top="0" Width="50" Height="50"/></Canvas>)"));
    ASSERT_TRUE(m_root);
    CInputLog log;
    log.Bind(Find(m_root.Get(), "thumb"), {LUM_EVT_POINTER_PRESSED, LUM_EVT_DOUBLE_CLICK});
    Window* w = Show(m_root.Get(), 100, 100);
    LPARAM at = MAKELPARAM(20, 20);
    // Windows sends the second press of a double click as WM_LBUTTONDBLCLK in place of a second
    // WM_LBUTTONDOWN. The wParam tells which buttons are held: 1 is the left one, 0 after it went
    // up.
    for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        PostMessageW(w->GetHandle(), msg, msg == WM_LBUTTONUP ? 0 : 1, at);
    m_driver.Pump();
    // The first message gives the first press; the double click message gives both the second
    // press and the "double" after it. Releases are not bound and leave no entry.
    EXPECT_EQ((std::vector<std::string>{"thumb:press", "thumb:press", "thumb:double"}), log.log);
}

// Preview handlers see each pointer message with the element it goes to as its source (the
// window's content over no element), keys with the focused element.
TEST_F(PointerInputTest, PreviewedInputNamesTheElementItGoesTo)
{
    m_root.Reset(Load(R"(<Canvas Name="root" Width="100" Height="100">
        <Element Name="panel" Left="0" Top="0" Width="50" Height="50" Background="White">
          <Element Name="inner" Width="20" Height="20" HorizontalAlignment="Left" VerticalAlignment="Top"/>
        </Element>
        <Edit Name="edit" Left="60" Top="60" Width="30" Height="20"/></Canvas>)"));
    ASSERT_TRUE(m_root);
    // Hears input through the application object, not through an element, and records the source
    // the event names, since the element argument is not what is tested.
    struct CPreviewLog {
        std::vector<std::string> log;
        int On(Element*, EventArgs* a)
        {
            // There may be no message behind an event. That case, like the messages not listed
            // here (button up, key up, characters), yields an empty word and is not recorded.
            const MSG* m = LumGetEventMessage(a);
            std::string what = !m                             ? ""
                               : m->message == WM_LBUTTONDOWN ? "press"
                               : m->message == WM_RBUTTONDOWN ? "right"
                               : m->message == WM_MOUSEWHEEL  ? "wheel"
                               : m->message == WM_KEYDOWN     ? "key"
                                                              : "";
            Element* source = LumGetEventSource(a);
            if (!what.empty())
                log.push_back(what + ":" + (source ? source->GetName() : "-"));
            return 0;
        }
    } preview;
    ASSERT_EQ(1, App()->AddPreviewEventHandler(&preview, &CPreviewLog::On));
    Window* w = Show(m_root.Get(), 100, 100);
    // Sent rather than posted, so the handlers have run when the call returns and no pump is
    // needed. The point (5, 5) is in inner, which covers 0 to 20.
    for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP})
        SendMessageW(w->GetHandle(), msg, 0, MAKELPARAM(5, 5));
    // Within panel (0 to 50) but past inner, so the panel itself is the source.
    SendMessageW(w->GetHandle(), WM_RBUTTONDOWN, 0, MAKELPARAM(30, 30));
    // The wheel's turn is in the high word of wParam. The point (95, 5) is over neither panel nor
    // edit, which leaves the root.
    SendMessageW(w->GetHandle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(95, 5));
    // Keys follow the focus and not the pointer, so the focus is put on the edit box first.
    App()->SetFocusedElement(Find(m_root.Get(), "edit"));
    ASSERT_TRUE(m_driver.Key(w, 'A'));
    EXPECT_EQ((std::vector<std::string>{"press:inner", "right:panel", "wheel:root", "key:edit"}),
              preview.log);
    // The application object outlives this test while the log is a local, so the handler has to be
    // taken off before the function ends.
    App()->RemovePreviewEventHandler(&preview, &CPreviewLog::On);
}

TEST_F(PointerInputTest, AnsweredWheelPreviewKeepsTheScrollPanelStill)
{
    // Two ways of answering the preview, marking the event handled or setting the flag, must have
    // the same effect; the first case shows that the panel would scroll without them.
    struct Case {
        const char* name;
        UINT handle;
        UINT flags;
        bool scrolls;
    } cases[] = {
        {"unanswered", 0, 0, true},
        {"marked handled", LUM_EVT_WHEEL_PREVIEW, 0, false},
        {"flag 0x100", 0, LUM_EVENT_FLAG_HANDLED, false},
    };
    // Each case gets a fresh tree and so starts with the panel at offset 0. The content is 430
    // high in a panel of 100, which leaves room to scroll.
    for (const Case& c : cases) {
        m_root.Reset(Load(R"(<Canvas Name="root" Width="100" Height="100">
            <ScrollPanel Name="panel" Left="0" Top="0" Width="100" Height="100">
              <StackPanel><Element Name="title" Height="30"/><Element Height="400"/></StackPanel>
            </ScrollPanel></Canvas>)"));
        ASSERT_TRUE(m_root);
        auto* panel = static_cast<ScrollPanel*>(Find(m_root.Get(), "panel"));
        CInputLog title;
        title.handleId = c.handle;
        title.addFlags = c.flags;
        title.Bind(Find(m_root.Get(), "title"), {LUM_EVT_WHEEL_PREVIEW});
        CInputLog root;
        root.Bind(m_root.Get(), {LUM_EVT_WHEEL_PREVIEW});
        Window* w = Show(m_root.Get(), 100, 100);
        // One notch is 120; the negative sign turns the wheel towards the user, which moves the
        // content on and raises the offset.
        ASSERT_TRUE(m_driver.Wheel(w, "title", -120)) << m_driver.LastError();
        EXPECT_EQ(std::vector<std::string>{"title:prewheel"}, title.log) << c.name;
        EXPECT_EQ(c.scrolls, panel->GetVerticalOffset() > 0) << c.name;
        // The preview bubbles unless answered.
        EXPECT_EQ(c.scrolls ? 1u : 0u, root.log.size()) << c.name;
        // The case's windows go while its tree and its logs, locals of this pass, still exist.
        m_windows.clear();
    }
}

TEST_F(PointerInputTest, ASlidersThumbTakesItsOwnEventsAndStillDragsTheSlider)
{
    m_root.Reset(Load(R"(<Canvas Name="root" Width="120" Height="100">
        <ScrollPanel Name="panel" Left="0" Top="0" Width="120" Height="100">
          <StackPanel><Slider Name="Scr_Bright" Width="108" Height="20" Minimum="0" Maximum="100" Value="50"/>
            <Element Height="400"/></StackPanel>
        </ScrollPanel></Canvas>)"));
    ASSERT_TRUE(m_root);
    auto* slider = static_cast<Slider*>(Find(m_root.Get(), "Scr_Bright"));
    auto* panel = static_cast<ScrollPanel*>(Find(m_root.Get(), "panel"));
    // The markup names no thumb: it is a part the slider makes for itself, found by searching
    // below the slider.
    Element* thumb = Find(slider, "thumb");
    ASSERT_NE(nullptr, thumb);
    // The thumb rule of the edit panels: its wheel goes nowhere, its double click resets.
    struct CThumbRule {
        Slider* slider = nullptr;
        int resets = 0;
        int Wheel(Element*, EventArgs* a)
        {
            LumSetEventFlags(a, LumGetEventFlags(a) | LUM_EVENT_FLAG_HANDLED);
            return 0;
        }
        // Counts its calls as well as resetting, so a double click delivered twice is noticed
        // although the value would be 0 either way.
        int Reset(Element*, EventArgs*)
        {
            ++resets;
            slider->SetValue(0);
            return 0;
        }
    } rule{slider};
    thumb->AddHandler(LUM_EVT_WHEEL_PREVIEW, &rule, &CThumbRule::Wheel);
    thumb->AddHandler(LUM_EVT_DOUBLE_CLICK, &rule, &CThumbRule::Reset);
    CInputLog values;
    Window* w = Show(m_root.Get(), 120, 100);
    // The thumb's centre runs from x 4, one pixel per unit over this slider's range of 0 to 100:
    // value 50 puts it at 54.
    EXPECT_EQ(4 + 50, thumb->GetCanvasLeft() + thumb->GetActualWidth() / 2); // over the drawn thumb

    ASSERT_TRUE(m_driver.Wheel(w, "thumb", -120));
    EXPECT_EQ(0, panel->GetVerticalOffset());
    // Pressed on the thumb, the slider follows the drag.
    ASSERT_TRUE(m_driver.PressAt(w, "thumb"));
    // The pointer at x 79 is 75 pixels past the start of the thumb's way, hence the value 75
    // below.
    ASSERT_TRUE(m_driver.DragToPoint(w, 4 + 75, 10));
    ASSERT_TRUE(m_driver.ReleaseAtPoint(w, 4 + 75, 10));
    EXPECT_NEAR(75, slider->GetValue(), 1e-9); // the thumb's centre under the pointer
    m_driver.Pump();
    // Read again after the drag, because the thumb moved with the value and the old place would
    // miss it.
    LPARAM at = MAKELPARAM(static_cast<int>(thumb->GetCanvasLeft() + 6), 10);
    for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        PostMessageW(w->GetHandle(), msg, msg == WM_LBUTTONUP ? 0 : 1, at);
    m_driver.Pump();
    EXPECT_EQ(1, rule.resets);
    // The presses of the double click land on the thumb too. The value is 0 at the end because the
    // double click comes after its press, and the release that follows doesn't set it again.
    EXPECT_EQ(0, slider->GetValue());
    // Elsewhere on the slider the wheel scrolls the panel as before.
    ASSERT_TRUE(m_driver.Wheel(w, "panel", -120));
    // The flag set by the thumb's rule concerns the thumb's own wheel events, so the same notch
    // over the panel still scrolls it.
    EXPECT_GT(panel->GetVerticalOffset(), 0);
}

// A data array of a given length with no objects in it: enough for the grid to move its focus
// index, which is all the arrow test looks at.
struct CGridItems : LumArray {
    int count = 0;
    // Starts at 1 for the test's own hold on the object, so a return to 1 means that whoever took
    // references gave them all back.
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    // Only counts and never deletes, since the object lives on the test's stack.
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    int GetCount() override { return count; }
    IUnknown* GetItem(int) override { return nullptr; }
};

// Supplies no element for any item, so the grid runs its keys without item content.
struct CNoCustomize : IDCDataItemUICustomize {
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    Element* CreateItemUI(IUnknown*, int, Element*) override { return nullptr; }
    int UpdateItemUI(IUnknown*, int, Element*) override { return 1; }
    Element* ReleaseItemUI(IUnknown*, int, Element*) override { return nullptr; }
};

// Leaves each tree item's element as it is; the test needs items to step through, not their look.
struct CNoFill : ITreeCtrlDateItemCustomize {
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    void FillItem(TreeItem*, Element*) override {}
};

TEST_F(PointerInputTest, AHandledKeyDownStopsTheGridsAndTheTreesArrows)
{
    // Declared outside the loop, so the three objects outlive the controls of both passes.
    CGridItems items;
    items.count = 20;
    CNoCustomize custom;
    CNoFill fill;
    for (bool handled : {false, true}) {
        m_root.Reset(Load(R"(<StackPanel Name="root">
            <TemplateGrid Name="grid" Height="100" ItemWidth="40" ItemHeight="40"/>
            <TreeControl Name="tree" Height="100"/></StackPanel>)"));
        ASSERT_TRUE(m_root);
        auto* grid = static_cast<TemplateGrid*>(Find(m_root.Get(), "grid"));
        auto* tree = static_cast<TreeControl*>(Find(m_root.Get(), "tree"));
        grid->SetDataArray(&items);
        grid->SetItemCustomize(&custom);
        tree->SetItemCustomize(&fill);
        // Two items at the top level, the second inserted after the first, so that Down has
        // somewhere to go: from first to GetRootItem(1).
        TreeItem* first = tree->InsertItem(nullptr, nullptr, nullptr);
        tree->InsertItem(nullptr, first, nullptr);
        CInputLog keys;
        // Only the key down is answered. Key ups pass through the same log unmarked in both
        // passes.
        keys.handleId = handled ? LUM_EVT_KEY_DOWN : 0;
        keys.Bind(grid, {LUM_EVT_KEY_DOWN, LUM_EVT_KEY_UP});
        keys.Bind(tree, {LUM_EVT_KEY_DOWN, LUM_EVT_KEY_UP});
        // Listens at the root, where the routed key events of both controls arrive.
        CInputLog routed;
        routed.Bind(m_root.Get(), {LUM_EVT_ROUTED});
        Window* w = Show(m_root.Get(), 200, 200);

        ASSERT_TRUE(App()->SetFocusedElement(grid));
        grid->SetFocusIndex(0);
        ASSERT_TRUE(m_driver.Key(w, VK_RIGHT));
        // With 20 items and room for several columns of 40, Right steps from index 0 to 1. When
        // the key down is handled the index stays at 0.
        EXPECT_EQ(handled ? 0 : 1, grid->GetFocusIndex()) << handled;
        ASSERT_TRUE(App()->SetFocusedElement(tree));
        tree->SetCurrentItem(first);
        ASSERT_TRUE(m_driver.Key(w, VK_DOWN));
        EXPECT_EQ(handled ? first : tree->GetRootItem(1), tree->GetCurrentItem()) << handled;
        // The same four entries in both passes: handling a key down stops what follows it, not the
        // handler itself or the later key up. For the routed events that means two keys with down
        // and up each, 4 in all, or just the 2 key ups.
        EXPECT_EQ((std::vector<std::string>{"grid:down", "grid:up", "tree:down", "tree:up"}), keys.log);
        // A handled key down reaches no routed key case either, the key ups do.
        EXPECT_EQ(handled ? 2 : 4, std::count(routed.log.begin(), routed.log.end(), "root:key")) << handled;
        // Windows and tree go at the end of each pass, while the logs still exist. It also lets
        // the last grid give back its reference before the count is checked after the loop.
        m_windows.clear();
        m_root.Reset();
    }
    // Back to the test's own reference: neither grid kept the array.
    EXPECT_EQ(1, items.refs);
}

TEST_F(PointerInputTest, AnEditFocusedByAPressIsToldOnce)
{
    m_root.Reset(Load(
        R"(<StackPanel Name="root"><Edit Name="Edt_Value" Height="20"/><Button Name="btn" Height="20"/></StackPanel>)"));
    ASSERT_TRUE(m_root);
    CInputLog log;
    log.Bind(Find(m_root.Get(), "Edt_Value"), {LUM_EVT_ROUTED});
    Window* w = Show(m_root.Get(), 100, 60);
    // All routed events of the edit box are recorded, so the one wanted is picked out by its
    // number and the others are ignored.
    const std::string took = "Edt_Value:routed" + std::to_string(LUM_ROUTED_EDIT_FOCUSED_BY_PRESS);
    // Counts over the whole log, which is never cleared: the 1 expected after each later step
    // means that the step added nothing.
    auto count = [&] { return std::count(log.log.begin(), log.log.end(), took); };
    ASSERT_TRUE(m_driver.Click(w, "Edt_Value"));
    EXPECT_EQ(1, count());
    ASSERT_TRUE(m_driver.Click(w, "Edt_Value")); // already focused
    EXPECT_EQ(1, count());
    // The focus is taken away first, so that the next line really focuses the box anew and differs
    // from the first click only in not being a press.
    App()->SetFocusedElement(nullptr);
    App()->SetFocusedElement(Find(m_root.Get(), "Edt_Value")); // not by a press
    EXPECT_EQ(1, count());
}

} // namespace
} // namespace lumtest
