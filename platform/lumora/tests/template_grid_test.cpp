// The template grid: containers only for the visible rows of a long array, made and released
// through the customiser as it scrolls; selection ranges, the focus item, scrolling into view
// and the order of the grid's events.
#include <map>

#include "lumora/template_grid.h"
#include "lumora_fixture.h"
#include "win/desktop.h"

namespace lumtest {
namespace {

// Runs a TemplateGrid in a shown window against fakes that count what it does. CArray hands out
// numbered items, CCustomize fills and tracks the containers the grid makes for them, and
// CGridEvents turns the grid's events into short strings. The fixture owns all of these and wires
// the customiser and the handlers to the grid; a test calls Attach when it wants data. Layout
// follows when messages are pumped, so tests pump after scrolling or changing the array and only
// then count containers. TearDown checks that the grid gave its references back.
struct CCounted : IUnknown {
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }  // owned by the test
};

struct CItem : CCounted {
    int id = 0;
};

struct CArray : LumArray {
    std::vector<CItem> items;
    int refs = 1;
    explicit CArray(int n) : items(static_cast<size_t>(n))
    {
        // Each id equals its index, which lets CreateItemUI check that the item and the index it
        // is given belong together.
        for (int i = 0; i < n; ++i)
            items[static_cast<size_t>(i)].id = i;
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    int GetCount() override { return static_cast<int>(items.size()); }
    // The reference added here belongs to the caller; an index outside the array gives null.
    IUnknown* GetItem(int index) override
    {
        if (index < 0 || index >= GetCount())
            return nullptr;
        items[static_cast<size_t>(index)].AddRef();
        return &items[static_cast<size_t>(index)];
    }
};

struct CCustomize : IDCDataItemUICustomize {
    int refs = 1;
    // Must be set before the customiser is attached, since UpdateItemUI asks the grid for the
    // selection.
    TemplateGrid* grid = nullptr;
    int created = 0, updated = 0, released = 0;
    // Containers made and not yet released, by item index; the pointers are not owned.
    std::map<int, Element*> live;
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    Element* CreateItemUI(IUnknown* item, int index, Element* container) override
    {
        ++created;
        EXPECT_EQ(index, static_cast<CItem*>(item)->id);
        // An index must be released before a container is made for it again.
        EXPECT_EQ(0u, live.count(index));
        live[index] = container;
        Ref<Element> text(Element::Create(LUM_KIND_TEXT));
        text->SetText(std::to_wstring(index).c_str());
        container->AddChild(text.Get());
        // The local Ref lets go on return, so this pointer relies on the container holding its
        // child.
        return text.Get();
    }
    int UpdateItemUI(IUnknown* item, int index, Element* container) override
    {
        ++updated;
        // The tag keeps the selection as it was at this update, so a test can tell whether the
        // update came after the change.
        container->SetTag(grid->IsSelected(index));
        return 1;
    }
    Element* ReleaseItemUI(IUnknown* item, int index, Element* container) override
    {
        ++released;
        // An index that was never created yields null here, so a stray release fails the
        // comparison.
        EXPECT_EQ(container, live[index]);
        live.erase(index);
        return nullptr;
    }
};

// Logs each event as its name, then ":index" when it has an item, then "/flag" for the end of a
// selection change: "begin", "sel:1", "end/0".
struct CGridEvents {
    std::vector<std::string> log;
    int Record(Element*, EventArgs* a)
    {
        static const std::map<UINT, const char*> names = {
            {LUM_EVT_GRID_ITEM_SELECTED, "sel"}, {LUM_EVT_GRID_ITEM_UNSELECTED, "unsel"},
            {LUM_EVT_GRID_SELECTION_BEGIN, "begin"}, {LUM_EVT_GRID_SELECTION_END, "end"},
            {LUM_EVT_GRID_ITEM_CLICK, "click"}, {LUM_EVT_GRID_FOCUS_CHANGED, "focus"}};
        // at() throws for an id without a name, so an event added to the list in SetUp needs an
        // entry here too.
        std::string s = names.at(LumGetEventId(a));
        if (LumGetEventItemIndex(a) >= 0)
            s += ":" + std::to_string(LumGetEventItemIndex(a));
        if (LumGetEventId(a) == LUM_EVT_GRID_SELECTION_END)
            s += "/" + std::to_string(LumGetEventFlag(a));
        log.push_back(s);
        return 0;
    }
};

class TemplateGridTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        // 412 x 300 with 96 x 96 cells 4 apart: 4 columns beside the 12 wide scroll bar; rows
        // every 100, 3 of them in view.
        m_root.Reset(Load(R"(<Canvas><TemplateGrid Name="grid" Width="412" Height="300"
                               ItemWidth="96" ItemHeight="96" ItemSpacing="4"/></Canvas>)"));
        m_grid = static_cast<TemplateGrid*>(Find(m_root.Get(), "grid"));
        m_custom.grid = m_grid;
        // Connected before there is any data, so the log would also show events raised by
        // attaching.
        for (UINT id : {LUM_EVT_GRID_ITEM_SELECTED, LUM_EVT_GRID_ITEM_UNSELECTED, LUM_EVT_GRID_SELECTION_BEGIN,
                        LUM_EVT_GRID_SELECTION_END, LUM_EVT_GRID_ITEM_CLICK, LUM_EVT_GRID_FOCUS_CHANGED})
            m_grid->AddHandler(id, &m_events, &CGridEvents::Record);
        m_window = Show(m_root.Get(), 412, 300);
    }
    void TearDown() override
    {
        // The element tree goes first so that the grid has dropped its references before they are
        // counted; the 1 left is the test's own.
        m_root.Reset();
        LumoraTest::TearDown();
        EXPECT_EQ(1, m_array.refs);
        EXPECT_EQ(1, m_custom.refs);
    }
    // Separate from SetUp so that a test can set styles, or look at the grid without data, first.
    void Attach()
    {
        m_grid->SetDataArray(&m_array);
        m_grid->SetItemCustomize(&m_custom);
        m_driver.Pump();
    }

    Ref<Element> m_root;
    TemplateGrid* m_grid = nullptr;
    CArray m_array{10000};
    CCustomize m_custom;
    CGridEvents m_events;
    Window* m_window = nullptr;
};

TEST_F(TemplateGridTest, OnlyTheVisibleRangeHasElements)
{
    Attach();
    // Four cells and three gaps take 4 * 96 + 3 * 4 = 396 of the 400 units beside the bar; three
    // such rows make the 12 containers.
    EXPECT_EQ(4, m_grid->GetColumnCount());
    EXPECT_EQ(12, m_grid->GetRealizedCount());
    EXPECT_EQ(12, m_custom.created);
    EXPECT_EQ(12, m_grid->GetChildCount());
    for (int i = 0; i < 12; ++i)
        ASSERT_NE(nullptr, m_grid->GetItemElement(i)) << i;
    EXPECT_EQ(nullptr, m_grid->GetItemElement(12));
    Element* fifth = m_grid->GetItemElement(5);
    EXPECT_EQ(LUM_KIND_GRID_ITEM, fifth->GetType());
    // Index 5 is column 5 % 4 = 1 and row 5 / 4 = 1, each 100 from the origin.
    EXPECT_EQ(100, fifth->GetCanvasLeft());
    EXPECT_EQ(100, fifth->GetCanvasTop());
    EXPECT_EQ(96, fifth->GetActualWidth());

    // Half a row down: rows 0 to 3 meet the viewport.
    m_grid->SetScrollOffset(50);
    m_driver.Pump();
    // The viewport covers 50 to 350 and row 3 starts at 300, so four rows of four are needed.
    EXPECT_EQ(16, m_grid->GetRealizedCount());
    // Far down: what left is released, only the new range exists.
    m_grid->ScrollIntoView(9999);
    m_driver.Pump();
    EXPECT_EQ(2499 * 100 + 96 - 300, m_grid->GetScrollOffset());  // row 2499 ends at the bottom
    EXPECT_NE(nullptr, m_grid->GetItemElement(9999));
    EXPECT_EQ(nullptr, m_grid->GetItemElement(0));
    EXPECT_EQ(static_cast<size_t>(m_grid->GetRealizedCount()), m_custom.live.size());
    EXPECT_EQ(m_custom.created - m_custom.released, m_grid->GetRealizedCount());
    // Row 2496 ends at 249696, exactly the scroll offset, so the bound leaves room for a fourth
    // row that only touches the top edge.
    EXPECT_LE(m_grid->GetRealizedCount(), 16);
    // The last item's row sits at the bottom of the viewport.
    Element* last = m_grid->GetItemElement(9999);
    // Container positions are relative to the viewport: 249900 - 249696 = 204.
    EXPECT_EQ(300 - 96, last->GetCanvasTop());

    // Taking the array away releases the containers at once, without a pump.
    m_grid->SetDataArray(nullptr);
    EXPECT_EQ(0, m_grid->GetRealizedCount());
    EXPECT_EQ(m_custom.created, m_custom.released);
    EXPECT_EQ(0, m_grid->GetChildCount());
}

TEST_F(TemplateGridTest, SelectionRangesAndEvents)
{
    Attach();
    // The ends may come in either order, and events still run upwards. The last argument 1
    // replaces the selection, 0 adds to it.
    ASSERT_TRUE(m_grid->SelectRange(3, 1, 1));
    EXPECT_EQ((std::vector<std::string>{"begin", "sel:1", "sel:2", "sel:3", "end/0"}), m_events.log);
    EXPECT_EQ(3, m_grid->GetSelectedCount());
    EXPECT_EQ(1, m_grid->GetSelectedIndex(0));
    EXPECT_EQ(2, m_grid->GetSelectedIndex(2));
    // The argument is a position within the selection, not an item index; three are selected, so
    // position 4 gives -1.
    EXPECT_EQ(-1, m_grid->GetSelectedIndex(4));
    EXPECT_EQ(1, m_grid->GetItemElement(2)->GetTag());  // the customiser saw the new state

    m_events.log.clear();
    ASSERT_TRUE(m_grid->SelectRange(5, 5, 0));  // added to the others
    EXPECT_EQ(4, m_grid->GetSelectedCount());
    ASSERT_TRUE(m_grid->SelectRange(2, 2, 1));  // only 2 stays
    // Item 2 was selected already and stays so, hence no event for it.
    EXPECT_EQ((std::vector<std::string>{"begin", "sel:5", "end/0", "begin", "unsel:1", "unsel:3", "unsel:5", "end/0"}),
              m_events.log);
    EXPECT_EQ(1, m_grid->GetSelectedCount());
    EXPECT_TRUE(m_grid->IsSelected(2));
    EXPECT_FALSE(m_grid->IsSelected(-1));
    EXPECT_FALSE(m_grid->IsSelected(10000));

    // Selections far outside the realized range work on the data alone.
    ASSERT_TRUE(m_grid->SelectRange(9990, 20000, 1));
    // The end is cut to the last item, leaving 9990 to 9999; a range that starts past the end is
    // refused.
    EXPECT_EQ(10, m_grid->GetSelectedCount());
    EXPECT_FALSE(m_grid->SelectRange(10000, 10005, 1));
    m_grid->UnselectAll();
    EXPECT_EQ(0, m_grid->GetSelectedCount());
    EXPECT_EQ(-1, m_grid->GetSelectedIndex(0));
}

TEST_F(TemplateGridTest, ClicksSelectAndCtrlClickOnTheOnlySelectedItemLeavesNone)
{
    m_grid->SetStyle(m_grid->GetStyle() | LUM_GRID_STYLE_MULTISELECT | LUM_GRID_STYLE_FOCUS_FRAME);
    Attach();
    ASSERT_TRUE(m_driver.ClickAt(m_window, 150, 50)) << m_driver.LastError();  // column 1, row 0
    // Focus and click follow the closed selection change. The end flag is 1 for a click, where
    // SelectRange gave 0.
    EXPECT_EQ((std::vector<std::string>{"begin", "sel:1", "end/1", "focus:1", "click:1"}), m_events.log);
    EXPECT_EQ(1, m_grid->GetFocusIndex());
    EXPECT_EQ(m_grid, App()->GetFocusedElement());
    m_events.log.clear();
    ASSERT_TRUE(m_driver.ClickAt(m_window, 150, 50, LUM_MOD_CTRL));
    // No focus event this time: item 1 had the focus already.
    EXPECT_EQ((std::vector<std::string>{"begin", "unsel:1", "end/1", "click:1"}), m_events.log);
    EXPECT_EQ(-1, m_grid->GetSelectedIndex(0));
    // Shift extends from the anchor; a click in the gap between cells does nothing.
    ASSERT_TRUE(m_driver.ClickAt(m_window, 50, 50));
    // x 350 is column 3 and y 150 is row 1, so 1 * 4 + 3 = 7; with the anchor at 0 that selects
    // eight items.
    ASSERT_TRUE(m_driver.ClickAt(m_window, 350, 150, LUM_MOD_SHIFT));  // index 7
    EXPECT_EQ(8, m_grid->GetSelectedCount());
    m_events.log.clear();
    // Column 0 ends at 96 and column 1 starts at 100. The focus stays on 7, which the key press
    // below starts from.
    ASSERT_TRUE(m_driver.ClickAt(m_window, 98, 50));
    EXPECT_TRUE(m_events.log.empty());
    // Arrow keys move the focus item and the selection with it.
    ASSERT_TRUE(m_driver.Key(m_window, VK_DOWN));
    // Down moves by one row, which is four indexes.
    EXPECT_EQ(7 + 4, m_grid->GetFocusIndex());
    EXPECT_EQ(1, m_grid->GetSelectedCount());
    EXPECT_TRUE(m_grid->IsSelected(11));
}

TEST_F(TemplateGridTest, VisibleRangeRefreshAndItemIndexOfEvents)
{
    int first = 0, last = 0;
    m_grid->GetVisibleRange(&first, &last);
    EXPECT_EQ(-1, first);
    EXPECT_EQ(-1, last);
    Attach();
    m_grid->GetVisibleRange(&first, &last);
    EXPECT_EQ(0, first);
    EXPECT_EQ(11, last);
    int created = m_custom.created;
    m_grid->Refresh();
    // Refresh releases and remakes all 12 containers before it returns.
    EXPECT_EQ(created + 12, m_custom.created);
    EXPECT_EQ(12, m_custom.released);
    EXPECT_EQ(12, m_grid->GetRealizedCount());

    m_grid->SetSelectionMode(2);
    EXPECT_EQ(2, m_grid->GetSelectionMode());
    m_grid->SetMultiSelect(1);
    EXPECT_TRUE(m_grid->GetStyle() & LUM_GRID_STYLE_MULTISELECT);
    struct Items {
        std::vector<int> fromItem;
        int On(Element*, EventArgs* a)
        {
            // Asks the event's item for the index, not the event as CGridEvents does; without a
            // container the answer is -1.
            fromItem.push_back(LumGetEventItemIndex(LumGetEventItem(a)));
            return 0;
        }
    } items;
    m_grid->AddHandler(LUM_EVT_GRID_ITEM_SELECTED, &items, &Items::On);
    m_grid->SelectRange(10, 13, 1);  // 12 and 13 have no container
    EXPECT_EQ((std::vector<int>{10, 11, -1, -1}), items.fromItem);
    m_grid->SetMultiSelect(0);
    EXPECT_FALSE(m_grid->GetStyle() & LUM_GRID_STYLE_MULTISELECT);
}

TEST_F(TemplateGridTest, InvalidateItemRefreshesOneRealizedItemAndFollowsTheCount)
{
    Attach();
    // Attaching may already have caused updates, so only the difference counts.
    int before = m_custom.updated;
    m_grid->InvalidateItem(3);
    EXPECT_EQ(before + 1, m_custom.updated);
    m_grid->InvalidateItem(5000);  // not realized: nothing to refresh
    EXPECT_EQ(before + 1, m_custom.updated);
    CArray small(2);
    // Replacing the array must also drop the reference to m_array, which TearDown checks.
    m_grid->SetDataArray(&small);
    m_driver.Pump();
    EXPECT_EQ(2, m_grid->GetRealizedCount());
    small.items.emplace_back();
    small.items.back().id = 2;
    // Index 2 was past the old count; invalidating it makes the grid take up the grown array.
    m_grid->InvalidateItem(2);
    m_driver.Pump();
    EXPECT_EQ(3, m_grid->GetRealizedCount());
    EXPECT_TRUE(m_grid->SelectRange(2, 2, 1));
    // The array is local, so the grid must let go of it before the test returns.
    m_grid->SetDataArray(nullptr);
    EXPECT_EQ(1, small.refs);
}

}  // namespace
}  // namespace lumtest
