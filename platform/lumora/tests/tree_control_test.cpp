// The tree control: rows from the item template for the shown items only, filled by the
// customiser; expanding, collapsing, selecting with the pointer and the keys; removal.
#include "lumora/tree_control.h"
#include "lumora_fixture.h"
#include "win/desktop.h"

namespace lumtest {
namespace {

struct CNode : IUnknown {
    std::string name;
    int refs = 1;
    explicit CNode(std::string n) : name(std::move(n)) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
};

struct CFill : ITreeCtrlDateItemCustomize {
    int refs = 1;
    std::vector<std::string> filled;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    void FillItem(TreeItem* item, Element* row) override
    {
        auto* node = static_cast<CNode*>(item->GetData());
        filled.push_back(node->name);
        Element* text = nullptr;
        if (row->FindName("txt_TreeItem", &text)) {
            text->SetText(NrUtf8ToWide(node->name).c_str());
            text->Release();
        }
    }
};

class TreeControlTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(R"(<Canvas>
            <TreeControl Name="Tree_PC" Width="200" Height="100">
              <ItemTemplate><Element Height="20"><Text Name="txt_TreeItem"/></Element></ItemTemplate>
            </TreeControl></Canvas>)"));
        ASSERT_TRUE(m_root);
        m_tree = static_cast<TreeControl*>(Find(m_root.Get(), "Tree_PC"));
        ASSERT_EQ(LUM_KIND_TREE, m_tree->GetType());
        m_tree->SetItemCustomize(&m_fill);
        for (UINT id : {LUM_EVT_TREE_EXPANDED, LUM_EVT_TREE_COLLAPSED, LUM_EVT_TREE_SELECTION_CHANGING,
                        LUM_EVT_TREE_SELECTION_CHANGED, LUM_EVT_TREE_CURRENT_CHANGED})
            m_tree->AddHandler(id, this, &TreeControlTest::OnTree);
        // pc -> (c:, d: -> (photos)), libraries
        m_pc = m_tree->InsertItem(nullptr, nullptr, &m_nodes[0]);
        m_c = m_tree->InsertItem(m_pc, nullptr, &m_nodes[1]);
        m_d = m_tree->InsertItem(m_pc, m_c, &m_nodes[2]);
        m_photos = m_tree->InsertItem(m_d, nullptr, &m_nodes[3]);
        m_libs = m_tree->InsertItem(nullptr, m_pc, &m_nodes[4]);
        m_window = Show(m_root.Get(), 220, 120);
    }
    void TearDown() override
    {
        m_root.Reset();
        LumoraTest::TearDown();
        for (CNode& n : m_nodes)
            EXPECT_EQ(1, n.refs) << n.name;
        EXPECT_EQ(1, m_fill.refs);
    }
    int OnTree(Element*, EventArgs* a)
    {
        TreeItem* item = LumGetEventTreeItem(a);
        std::string name = item ? static_cast<CNode*>(item->GetData())->name : "-";
        m_log.push_back(std::to_string(LumGetEventId(a) & 0xF) + ":" + name);
        return 0;
    }

    CNode m_nodes[5] = {CNode("pc"), CNode("c"), CNode("d"), CNode("photos"), CNode("libraries")};
    CFill m_fill;
    Ref<Element> m_root;
    TreeControl* m_tree = nullptr;
    TreeItem *m_pc = nullptr, *m_c = nullptr, *m_d = nullptr, *m_photos = nullptr, *m_libs = nullptr;
    Window* m_window = nullptr;
    std::vector<std::string> m_log;
};

TEST_F(TreeControlTest, RowsExistForShownItemsOnly)
{
    EXPECT_EQ((std::vector<std::string>{"pc", "libraries"}), m_fill.filled);
    EXPECT_EQ(2, m_tree->GetChildCount());
    EXPECT_EQ(nullptr, m_c->GetElement());
    EXPECT_EQ(m_d, m_c->GetNextSibling());
    EXPECT_EQ(m_c, m_d->GetPrevSibling());
    EXPECT_EQ(2, m_photos->GetDepth());
    EXPECT_TRUE(m_d->HasChildren());
    EXPECT_FALSE(m_c->HasChildren());

    ASSERT_TRUE(m_tree->Expand(m_pc, TRUE));
    EXPECT_FALSE(m_tree->Expand(m_pc, TRUE)); // no change
    m_driver.Pump();
    EXPECT_EQ(4, m_tree->GetShownCount());
    ASSERT_NE(nullptr, m_d->GetElement());
    EXPECT_EQ(32, m_d->GetElement()->GetCanvasLeft()); // one level in, after its arrow's strip
    EXPECT_EQ(40, m_d->GetElement()->GetCanvasTop());
    Element* text = Find(m_d->GetElement(), "txt_TreeItem");
    EXPECT_STREQ(L"d", text->GetText());
    m_tree->Expand(m_d, TRUE);
    m_driver.Pump();
    EXPECT_EQ(5, m_tree->GetShownCount());
    m_tree->Expand(m_pc, FALSE);
    m_driver.Pump();
    EXPECT_EQ(2, m_tree->GetShownCount());
    EXPECT_EQ(nullptr, m_photos->GetElement());
    EXPECT_EQ((std::vector<std::string>{"5:pc", "5:d", "6:pc"}), m_log);
    EXPECT_EQ(2, m_tree->GetChildCount());
}

TEST_F(TreeControlTest, PointerAndKeysSelectAndExpand)
{
    ASSERT_TRUE(m_driver.ClickAt(m_window, 50, 30)); // the second row: libraries
    EXPECT_EQ(m_libs, m_tree->GetSelectedItem());
    EXPECT_EQ(m_libs, m_tree->GetCurrentItem());
    EXPECT_TRUE(m_libs->IsSelected());
    EXPECT_EQ((std::vector<std::string>{"7:-", "8:libraries", "3:libraries"}), m_log);
    EXPECT_EQ(m_pc, m_tree->HitTestItem(10, 5));
    EXPECT_EQ(nullptr, m_tree->HitTestItem(10, 60)); // below the last row

    ASSERT_TRUE(m_driver.Key(m_window, VK_UP));
    EXPECT_EQ(m_pc, m_tree->GetCurrentItem());
    ASSERT_TRUE(m_driver.Key(m_window, VK_RIGHT)); // expands
    EXPECT_TRUE(m_pc->IsExpanded());
    ASSERT_TRUE(m_driver.Key(m_window, VK_RIGHT)); // to the first child
    EXPECT_EQ(m_c, m_tree->GetCurrentItem());
    ASSERT_TRUE(m_driver.Key(m_window, VK_DOWN));
    EXPECT_EQ(m_d, m_tree->GetSelectedItem());
    ASSERT_TRUE(m_driver.Key(m_window, VK_LEFT)); // to the parent
    EXPECT_EQ(m_pc, m_tree->GetCurrentItem());
    ASSERT_TRUE(m_driver.Key(m_window, VK_LEFT)); // collapses
    EXPECT_FALSE(m_pc->IsExpanded());
    EXPECT_FALSE(m_d->IsSelected());
}

TEST_F(TreeControlTest, RemovingItemsClearsSelectionAndRows)
{
    m_tree->Expand(m_pc, TRUE);
    m_tree->SelectItem(m_photos);
    m_tree->SetCurrentItem(m_d);
    m_driver.Pump();
    EXPECT_TRUE(m_tree->RemoveItem(m_d));
    EXPECT_EQ(nullptr, m_tree->GetSelectedItem());
    EXPECT_EQ(nullptr, m_tree->GetCurrentItem());
    EXPECT_FALSE(m_tree->RemoveItem(nullptr));
    m_driver.Pump();
    EXPECT_EQ(3, m_tree->GetShownCount());
    EXPECT_EQ(3, m_tree->GetChildCount());
    EXPECT_EQ(nullptr, m_tree->InsertItem(m_pc, m_libs, &m_nodes[2])); // libraries is not under pc
    m_tree->RemoveAll();
    EXPECT_EQ(0, m_tree->GetChildCount());
    EXPECT_EQ(0, m_tree->GetRootCount());
}

// Notices of the tree: scroll bar shown or hidden, the layout pass asked for, the focus coming
// in and going out, as "bar1", "pass", "focus1" and so on.
struct CTreeNotices {
    std::vector<std::string> log;
    TreeItem* watch = nullptr; // its row height is noted with the pass notice
    int On(Element*, EventArgs* a)
    {
        if (LumGetEventId(a) == LUM_EVT_LOADED) {
            Element* row = watch ? watch->GetElement() : nullptr;
            log.push_back("pass" +
                          (row ? ":" + std::to_string(static_cast<int>(row->GetActualHeight())) : ""));
        } else if (LumGetRoutedEventId(a) == LUM_ROUTED_SCROLLBAR_VISIBILITY) {
            log.push_back((LumGetEventItemIndex(a) == 1 ? "hbar" : "bar") +
                          std::to_string(LumGetEventFlag(a)));
        } else if (LumGetRoutedEventId(a) == LUM_ROUTED_FOCUS_WITHIN) {
            log.push_back("focus" + std::to_string(LumGetEventFlag(a)));
        }
        return 0;
    }
};

TEST_F(TreeControlTest, ScrollBarLayoutPassAndFocusNotices)
{
    CTreeNotices notices;
    m_tree->AddHandler(LUM_EVT_LOADED, &notices, &CTreeNotices::On);
    m_tree->AddHandler(LUM_EVT_ROUTED, &notices, &CTreeNotices::On);
    m_driver.Pump();
    // Five rows fill the 100 high tree exactly: no bar yet.
    m_tree->Expand(m_pc, TRUE);
    m_tree->Expand(m_d, TRUE);
    notices.watch = m_photos;
    m_tree->RequestLayoutPass();
    EXPECT_TRUE(notices.log.empty()); // not before the pass
    m_driver.Pump();
    EXPECT_EQ(std::vector<std::string>{"pass:20"}, notices.log); // the new row is laid out by then
    EXPECT_FALSE(m_tree->GetScrollBar(nullptr, nullptr));
    m_driver.Pump();
    EXPECT_EQ(1u, notices.log.size()); // once per request

    CNode extra[3] = {CNode("a"), CNode("b"), CNode("e")};
    TreeItem* after = nullptr;
    for (CNode& n : extra)
        after = m_tree->InsertItem(m_libs, after, &n);
    notices.log.clear();
    m_tree->Expand(m_libs, TRUE); // eight rows: they overflow
    m_driver.Pump();
    EXPECT_EQ(std::vector<std::string>{"bar1"}, notices.log);
    LumRect track;
    ASSERT_TRUE(m_tree->GetScrollBar(&track, nullptr));
    EXPECT_EQ(200 - LumScrollBar::kWidth, track.x);
    // rows beside the bar, after their arrows' strip
    EXPECT_EQ(200 - LumScrollBar::kWidth - 16, m_libs->GetElement()->GetActualWidth());

    // Page keys: a page is the rows in view less one.
    App()->SetFocusedElement(m_tree);
    m_tree->SetCurrentItem(m_pc);
    struct Key {
        UINT key;
        TreeItem* current;
        double offset;
    } keys[] = {
        {VK_NEXT, m_libs, 0},
        {VK_END, after, 60},
        {VK_PRIOR, m_photos, 60},
        {VK_HOME, m_pc, 0},
    };
    for (const Key& k : keys) {
        ASSERT_TRUE(m_driver.Key(m_window, k.key));
        EXPECT_EQ(k.current, m_tree->GetCurrentItem()) << k.key;
        EXPECT_EQ(k.current, m_tree->GetSelectedItem()) << k.key;
        EXPECT_EQ(k.offset, m_tree->GetScrollOffset()) << k.key;
    }

    notices.log.clear();
    m_tree->Expand(m_libs, FALSE);
    m_driver.Pump();
    App()->SetFocusedElement(m_pc->GetElement()); // a row inside: the focus stays within
    App()->SetFocusedElement(nullptr);
    EXPECT_EQ((std::vector<std::string>{"bar0", "focus0"}), notices.log);
    App()->SetFocusedElement(m_tree);
    EXPECT_EQ("focus1", notices.log.back());
    m_tree->RemoveAll();
}

// The arrow at the start of a row with children opens and closes it before the press event is
// raised, so a program that takes row presses (and marks them handled) cannot keep it from
// collapsing; a press beside the arrow, or on a row without children, is a press as before.
TEST_F(TreeControlTest, TheExpanderArrowTogglesItsItemBeforeThePressEvent)
{
    int presses = 0;
    struct CPresses {
        int* count;
        int On(Element*, EventArgs* a)
        {
            ++*count;
            LumSetEventHandled(a, TRUE);
            return 0;
        }
    } taker{&presses};
    m_tree->AddHandler(LUM_EVT_POINTER_PRESSED, &taker, &CPresses::On);
    m_tree->Expand(m_pc, TRUE);
    m_driver.Pump();
    std::vector<std::pair<LumRect, bool>> arrows = m_tree->GetExpanders();
    ASSERT_EQ(2u, arrows.size()); // pc and d; c and libraries have no children
    EXPECT_TRUE(arrows[0].second);
    EXPECT_FALSE(arrows[1].second);
    EXPECT_EQ(16, arrows[1].first.x); // d, one level in
    EXPECT_EQ(40, arrows[1].first.y);

    ASSERT_TRUE(m_driver.ClickAt(m_window, 8, 10)); // pc's arrow: collapses
    EXPECT_FALSE(m_pc->IsExpanded());
    EXPECT_EQ(0, presses);
    EXPECT_EQ(nullptr, m_tree->GetSelectedItem());
    ASSERT_TRUE(m_driver.ClickAt(m_window, 8, 10)); // and opens again
    EXPECT_TRUE(m_pc->IsExpanded());
    m_driver.Pump();
    ASSERT_TRUE(m_driver.ClickAt(m_window, 24, 50)); // d's arrow
    EXPECT_TRUE(m_d->IsExpanded());
    EXPECT_EQ(0, presses);
    ASSERT_TRUE(m_driver.ClickAt(m_window, 24, 30)); // c has no children: a plain press
    EXPECT_EQ(1, presses);
    ASSERT_TRUE(m_driver.ClickAt(m_window, 60, 10)); // beside pc's arrow
    EXPECT_EQ(2, presses);
    EXPECT_TRUE(m_pc->IsExpanded());
    EXPECT_EQ((std::vector<std::string>{"5:pc", "6:pc", "5:pc", "5:d"}), m_log);
    m_tree->RemoveHandler(LUM_EVT_POINTER_PRESSED, &taker, &CPresses::On);
}

// The arrow has a strip of its own before its row: a template whose content starts at the row's
// left edge (the fixture's text, as the folder picker's) is never drawn under an arrow, at any
// depth and scrolled sideways or not; the rows of one depth start alike, arrow or none.
TEST_F(TreeControlTest, NoArrowCoversTheContentOfARow)
{
    CNode deep("a folder name far wider than the tree itself, to scroll it sideways");
    TreeItem* wide = m_tree->InsertItem(m_photos, nullptr, &deep);
    m_tree->Expand(m_pc, TRUE);
    m_tree->Expand(m_d, TRUE);
    m_tree->Expand(m_photos, TRUE);
    auto overlap = [](const LumRect& a, const LumRect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    for (bool across : {false, true}) {
        m_driver.Pump();
        if (across) {
            LumRect track, thumb; // a press on the track beside the thumb pages sideways
            ASSERT_TRUE(m_tree->GetHScrollBar(&track, &thumb));
            ASSERT_TRUE(m_driver.ClickAt(m_window, static_cast<int>(thumb.x + thumb.width + 4),
                                         static_cast<int>(track.y + 6)));
            m_driver.Pump();
            ASSERT_GT(m_tree->GetHScrollOffset(), 0.0);
        }
        std::vector<std::pair<LumRect, bool>> arrows = m_tree->GetExpanders();
        ASSERT_EQ(3u, arrows.size()); // pc, d and photos
        for (TreeItem* item : {m_pc, m_c, m_d, m_photos, wide, m_libs}) {
            Element* row = item->GetElement();
            ASSERT_TRUE(row);
            Element* text = Find(row, "txt_TreeItem");
            ASSERT_TRUE(text);
            ASSERT_GT(text->GetActualWidth(), 0.0);
            for (const auto& [arrow, expanded] : arrows) {
                EXPECT_FALSE(overlap(arrow, row->GetActualRect()))
                    << static_cast<CNode*>(item->GetData())->name << " scrolled " << across;
                EXPECT_FALSE(overlap(arrow, text->GetActualRect()))
                    << static_cast<CNode*>(item->GetData())->name << " scrolled " << across;
            }
        }
        EXPECT_EQ(m_c->GetElement()->GetActualRect().x, m_d->GetElement()->GetActualRect().x);
        EXPECT_EQ(arrows[1].first.x + arrows[1].first.width, m_d->GetElement()->GetActualRect().x)
            << "d's arrow lies just before its row";
    }
    m_tree->RemoveItem(wide);
}

// A row wider than the tree shows a horizontal bar at its bottom, which scrolls the rows
// sideways; the bars take room from each other.
TEST_F(TreeControlTest, RowsWiderThanTheTreeGetAHorizontalBar)
{
    CTreeNotices notices;
    m_tree->AddHandler(LUM_EVT_ROUTED, &notices, &CTreeNotices::On);
    m_driver.Pump();
    EXPECT_FALSE(m_tree->GetHScrollBar(nullptr, nullptr));
    CNode deep("Dpl_a_folder_name_far_wider_than_the_tree_itself");
    TreeItem* wide = m_tree->InsertItem(m_photos, nullptr, &deep);
    m_tree->Expand(m_pc, TRUE);
    m_tree->Expand(m_d, TRUE);
    m_tree->Expand(m_photos, TRUE);
    m_driver.Pump();
    LumRect track, thumb;
    ASSERT_TRUE(m_tree->GetHScrollBar(&track, &thumb));
    // Six rows of 20 overflow the 88 left above the bar: the vertical bar shows too.
    ASSERT_TRUE(m_tree->GetScrollBar(nullptr, nullptr));
    EXPECT_EQ(100 - LumScrollBar::kWidth, track.y);
    EXPECT_EQ(200 - LumScrollBar::kWidth, track.width);
    EXPECT_LT(thumb.width, track.width);
    EXPECT_EQ((std::vector<std::string>{"bar1", "hbar1"}), notices.log);
    Element* row = wide->GetElement();
    ASSERT_NE(row, nullptr);
    double left = row->GetCanvasLeft();
    EXPECT_EQ(64, left); // three levels in, after its arrow's strip
    EXPECT_GT(row->GetActualWidth(), 200 - 64);

    // A press on the track right of the thumb pages sideways; the rows follow.
    ASSERT_TRUE(m_driver.ClickAt(m_window, static_cast<int>(thumb.x + thumb.width + 4),
                                 static_cast<int>(track.y + 6)));
    m_driver.Pump();
    double offset = m_tree->GetHScrollOffset();
    EXPECT_GT(offset, 0);
    EXPECT_EQ(left - offset, wide->GetElement()->GetCanvasLeft());
    EXPECT_EQ(nullptr, m_tree->HitTestItem(60, static_cast<int>(track.y + 6))); // the bar is no row

    notices.log.clear();
    m_tree->Expand(m_pc, FALSE);
    m_driver.Pump();
    EXPECT_FALSE(m_tree->GetHScrollBar(nullptr, nullptr));
    EXPECT_EQ((std::vector<std::string>{"bar0", "hbar0"}), notices.log);
    m_tree->RemoveItem(wide);
}

TEST_F(TreeControlTest, ABadItemTemplateFailsTheLayout)
{
    Element* root = nullptr;
    EXPECT_EQ(0, App()->LoadLayoutText(R"(<TreeControl><ItemTemplate><Buton/></ItemTemplate></TreeControl>)",
                                       L"", &root, nullptr));
    EXPECT_NE(std::string(LumGetLastErrorText()).find("unknown element <Buton>"), std::string::npos);
    EXPECT_EQ(0, App()->LoadLayoutText(R"(<TreeControl><ItemTemplate/></TreeControl>)", L"", &root, nullptr));
    EXPECT_NE(std::string(LumGetLastErrorText()).find("an ItemTemplate holds one element"),
              std::string::npos);
}

} // namespace
} // namespace lumtest
