// The template grid wrapper over a real grid in a window: the item array, the item UI
// customizer, the routing of grid events to the items, and the one-current-item rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumora_fixture.h"
#include "mainframe/template_grid.h"
#include "win/desktop.h"
#include "slot_of.h"

namespace {

using namespace lumtest;

// Records every call the wrapper makes on it, then does what the base does.
class CRecordingItem : public CGridItemBase {
public:
    // The log is borrowed, so it has to outlive the item; the id is the test's own label and need
    // not match the index at which the item sits.
    CRecordingItem(std::vector<std::string>* log, int id) : m_log(log), m_id(id) {}
    // The count is logged at the moment of the call, which lets a test tell whether the array took
    // its reference before or after Attach.
    void Attach() override { Note("attach refs=" + std::to_string(RefCount())); }
    void Detach() override { Note("detach"); }
    // Answers the container itself and does not call the base, so the element an item ends up with
    // is the very one the grid made for its index.
    PubLumora::Element* CreateUI(IUnknown* first, int index, PubLumora::Element* container) override
    {
        Note("create " + std::to_string(index));
        return container;
    }
    int UpdateUI(IUnknown* first, int index, PubLumora::Element* container, int selected) override
    {
        Note("update " + std::to_string(index) + " sel=" + std::to_string(selected));
        return CGridItemBase::UpdateUI(first, index, container, selected);
    }
    PubLumora::Element* ReleaseUI(IUnknown* first, int index, PubLumora::Element* container) override
    {
        Note("release " + std::to_string(index));
        return CGridItemBase::ReleaseUI(first, index, container);
    }
    void OnSelectChanged(int selected, int index, int mode) override
    {
        Note((selected ? "selected " : "unselected ") + std::to_string(index) +
             " mode=" + std::to_string(mode));
        CGridItemBase::OnSelectChanged(selected, index, mode);
    }
    void OnItemNotifyA(PubLumora::Element*, PubLumora::EventArgs*, int index) override
    {
        Note("click " + std::to_string(index));
    }
    // Reached by a double click; the word "second" keeps it apart from the "click" of
    // OnItemNotifyA in the log.
    void OnItemNotifyB(PubLumora::Element*, PubLumora::EventArgs*, int index) override
    {
        Note("second " + std::to_string(index));
    }

private:
    // The id comes first and the index passed by the wrapper later, as in "#5 create 5", so a call
    // routed to the wrong item shows as two different numbers.
    void Note(const std::string& what) { m_log->push_back("#" + std::to_string(m_id) + " " + what); }
    std::vector<std::string>* m_log;
    int m_id;
};

// {11111111-2222-3333-4444-555555555555}: an identifier nobody answers.
constexpr IID IID_IDCDataItemUICustomizeOther = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

class CRefuseOne : public CMyTemplateGridCallBack {
public:
    // Answers 0 for the one refused index and 1 for the others; with the default, item 2 is
    // refused and item 3 is allowed.
    int CanSelectItem(int index) override { return index != refused; }
    int refused = 2;
};

class TemplateGridCtrlTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        // 412 x 300 with 96 x 96 cells 3 apart: 4 columns beside the 12 wide scroll bar, rows 0
        // to 3 in view.
        m_root.Reset(Load(R"(<Canvas><TemplateGrid Name="grid" Width="412" Height="300"
                               ItemWidth="96" ItemHeight="96"/></Canvas>)"));
        // Borrowed from the tree that m_root owns, so it is valid only until m_root is reset.
        m_grid = static_cast<TemplateGrid*>(Find(m_root.Get(), "grid"));
        m_window = Show(m_root.Get(), 412, 300);
    }
    // The order matters: Uninit works on the grid, so it runs while the tree still exists, and it
    // ends the customizer's reference on the control, which would otherwise keep the control alive
    // after m_ctrl lets go. m_ctrl is null in tests that never call Build, and a test may already
    // have called Uninit itself.
    void TearDown() override
    {
        if (m_ctrl)
            m_ctrl->Uninit();
        m_ctrl = nullptr;
        m_items = nullptr;
        m_root.Reset();
        LumoraTest::TearDown();
    }
    // A control with `count` recording items, initialised and showing them.
    void Build(int count, CMyTemplateGridCallBack* callback = nullptr)
    {
        m_ctrl = new CMyTemplateGridCtrl(m_grid, callback);
        // A failed ASSERT here leaves only Build, not the test that called it; the test then goes
        // on with m_items still null.
        ASSERT_EQ(m_ctrl->Init(), 1);
        m_items = new CMyGridItemArray();
        for (int i = 0; i < count; ++i)
            m_items->InsertAt(i, new CRecordingItem(&m_log, i));
        m_ctrl->SetItemArray(m_items);
        m_driver.Pump();
        // Drops the attach lines and the first create and update lines, so a test sees only what
        // its own steps cause.
        m_log.clear();
    }
    // Clicks the centre of item `index` (column and row of the 4-column grid).
    bool ClickItem(int index, UINT modifiers = 0)
    {
        // Cells repeat every 96 + 3 = 99 pixels and 48 is half a cell: item 6 is column 2, row 1,
        // so the click lands at (246, 147). This holds only while the grid is scrolled to the top,
        // and only for items 0 to 11, since the centre of row 3 would be at 345, below the 300
        // high window.
        return m_driver.ClickAt(m_window, (index % 4) * 99 + 48, (index / 4) * 99 + 48, modifiers);
    }
    // Looks for an exact line anywhere and says nothing of order or repeats; tests that care about
    // those compare the whole log.
    bool Logged(const std::string& line) const
    {
        for (const std::string& l : m_log)
            if (l == line)
                return true;
        return false;
    }

    Ref<Element> m_root;
    TemplateGrid* m_grid = nullptr;
    Window* m_window = nullptr;
    CGVAutoPtr<CMyTemplateGridCtrl> m_ctrl;
    CGVAutoPtr<CMyGridItemArray> m_items;
    // Declared last and so destroyed first, which is why TearDown lets go of the control and the
    // items by hand while the log still exists.
    std::vector<std::string> m_log;
};

} // namespace

// The data array is called by the UI layer, another module, by slot.
TEST(TemplateGridSlots, ItemArrayKeepsTheDataArraySlots)
{
    // Slots 0 to 2 belong to the IUnknown methods. With 8-byte pointers slot 3 lies at byte 24,
    // the member pointer holds 25, and (25 - 1) / 8 gives 3. A virtual method added ahead of these
    // two would shift them and make callers in the other module reach the wrong one.
    EXPECT_EQ(SlotOf(&CMyGridItemArray::GetCount), 3);
    EXPECT_EQ(SlotOf(&CMyGridItemArray::GetItem), 4);
}

TEST(TemplateGridArray, InsertTellsFirstAndRemoveTellsBeforeRelease)
{
    std::vector<std::string> log;
    CGVAutoPtr<CMyGridItemArray> items(new CMyGridItemArray());
    CGVAutoPtr<CRecordingItem> a(new CRecordingItem(&log, 0)), b(new CRecordingItem(&log, 1));
    items->InsertAt(0, a);
    items->InsertAt(0, b);  // before a
    items->InsertAt(3, a);  // past the end: refused
    items->InsertAt(-1, a); // refused
    items->InsertAt(0, nullptr);
    // Five inserts leave two lines, so the refused ones and the null never reach Attach; refs=1 is
    // the test's own pointer, before the array adds its reference.
    EXPECT_EQ(log, (std::vector<std::string>{"#0 attach refs=1", "#1 attach refs=1"}))
        << "told before referenced";
    ASSERT_EQ(items->GetCount(), 2);
    // GetAt lends the item without a reference, unlike GetItem below; the count of 1 for b at the
    // end depends on that.
    EXPECT_EQ(items->GetAt(0), b.Get());
    for (int index : {-1, 2}) {
        EXPECT_EQ(items->GetItem(index), nullptr) << index;
        EXPECT_EQ(items->GetAt(index), nullptr) << index;
    }
    IUnknown* got = items->GetItem(1);
    EXPECT_EQ(got, static_cast<IUnknown*>(a.Get()));
    // One reference each for the test's pointer, the array and the caller of GetItem; the caller
    // has to release its own, as the next line does.
    EXPECT_EQ(a->RefCount(), 3) << "referenced for the caller";
    got->Release();
    void* out = nullptr;
    // The array refuses even IID_IUnknown, so callers must already hold it by its type.
    EXPECT_EQ(items->QueryInterface(IID_IUnknown, &out), E_FAIL);

    log.clear();
    items->RemoveAll();
    // Items are told in index order: item 1 was inserted in front of item 0, so it goes first.
    EXPECT_EQ(log, (std::vector<std::string>{"#1 detach", "#0 detach"}));
    EXPECT_EQ(items->GetCount(), 0);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(b->RefCount(), 1);
}

TEST_F(TemplateGridCtrlTest, ConstructionStylesTheGridAndInitNeedsOne)
{
    UINT before = m_grid->GetStyle();
    CGVAutoPtr<CMyTemplateGridCtrl> ctrl(new CMyTemplateGridCtrl(m_grid, nullptr));
    // The constructor adds its bits to the style the grid already had, and does so before any
    // Init.
    EXPECT_EQ(m_grid->GetStyle(), before | 0x22u);
    EXPECT_EQ(ctrl->GetCurrentIndex(), -1);
    EXPECT_EQ(ctrl->GetSelectionMode(), 1);
    // Without a grid only Init fails; ShowGrid and IsGridVisible still answer 1.
    CGVAutoPtr<CMyTemplateGridCtrl> gridless(new CMyTemplateGridCtrl(nullptr, nullptr));
    EXPECT_EQ(gridless->Init(), 0);
    EXPECT_EQ(gridless->ShowGrid(1), 1);
    EXPECT_EQ(gridless->IsGridVisible(), 1);

    EXPECT_EQ(ctrl->ShowGrid(0), 1);
    EXPECT_EQ(m_grid->GetVisibility(), LUM_COLLAPSED);
    EXPECT_EQ(ctrl->ShowGrid(1), 1);
    EXPECT_EQ(m_grid->GetVisibility(), LUM_VISIBLE);
}

TEST_F(TemplateGridCtrlTest, ItemsBuildTheirUIOnlyInTheirOwnContainers)
{
    Build(20);
    // Realized at SetItemArray: 12 items in view were created and updated (not selected).
    m_ctrl->SetItemArray(m_items); // again: the grid releases and realizes anew
    m_driver.Pump();
    EXPECT_TRUE(Logged("#5 create 5"));
    EXPECT_TRUE(Logged("#5 update 5 sel=0"));
    EXPECT_FALSE(Logged("#16 create 16")) << "row 4 is not in view";
    CGridItemBase* fifth = m_ctrl->GetItem(5);
    // The recording item returned its container from CreateUI, so its element must be the grid's
    // own element for index 5.
    EXPECT_EQ(fifth->GetElement(), m_grid->GetItemElement(5));

    m_log.clear();
    // Twenty items make five rows, 5 * 99 - 3 = 492 high; showing the last row scrolls by 192,
    // which puts row 0 (0 to 96) out of view and keeps item 17 in view for the selection below.
    m_grid->ScrollIntoView(19);
    m_driver.Pump();
    EXPECT_TRUE(Logged("#0 release 0")) << "scrolled out of view";
    EXPECT_EQ(m_ctrl->GetItem(0)->GetElement(), nullptr);

    m_log.clear();
    m_grid->SelectRange(17, 17, 1);
    EXPECT_TRUE(Logged("#17 selected 17 mode=1"));
    EXPECT_TRUE(Logged("#17 update 17 sel=1"));
}

TEST_F(TemplateGridCtrlTest, CustomizerForwardsToTheItemAtTheIndex)
{
    Build(20);
    // A second customizer made by hand beside the control's own, so its methods can be called
    // directly with chosen elements.
    CGVAutoPtr<CGridItemUICustomize> customize(new CGridItemUICustomize(m_ctrl));
    Element* own = m_grid->GetItemElement(5);
    ASSERT_NE(own, nullptr);
    Ref<Element> stranger(Element::Create(LUM_KIND_ELEMENT));

    EXPECT_EQ(customize->ReleaseItemUI(nullptr, 5, stranger.Get()), nullptr);
    EXPECT_EQ(customize->ReleaseItemUI(nullptr, 5, nullptr), nullptr);
    EXPECT_TRUE(m_log.empty()) << "not the item's element: the item is not told";
    customize->ReleaseItemUI(nullptr, 5, own);
    EXPECT_EQ(m_log, (std::vector<std::string>{"#5 release 5"}));

    m_grid->SelectRange(6, 6, 1);
    m_log.clear();
    // The index alone picks the item: the element passed belongs to item 5, yet item 6 is told,
    // with the selected state read from the grid.
    EXPECT_EQ(customize->UpdateItemUI(nullptr, 6, own), 0) << "the recording item answers the base's 0";
    EXPECT_EQ(m_log, (std::vector<std::string>{"#6 update 6 sel=1"}));
    EXPECT_EQ(customize->UpdateItemUI(nullptr, 99, own), 0) << "no item: the selected state of 99";
    EXPECT_EQ(customize->CreateItemUI(nullptr, 7, own), own);
    EXPECT_EQ(customize->CreateItemUI(nullptr, 99, own), nullptr);

    void* out = nullptr;
    ASSERT_EQ(customize->QueryInterface(IID_CGridItemUICustomize, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(customize->QueryInterface(IID_IDCDataItemUICustomizeOther, &out), E_FAIL);

    // Once cut from the control the customizer finds no items and no selection: index 6 is still
    // selected in the grid, but the answer is 0.
    customize->ResetControl();
    EXPECT_EQ(customize->UpdateItemUI(nullptr, 6, own), 0);
    EXPECT_EQ(customize->CreateItemUI(nullptr, 7, own), nullptr);
}

TEST_F(TemplateGridCtrlTest, CtrlClickOnTheOnlySelectedItemSelectsItAgain)
{
    Build(10);
    ASSERT_TRUE(ClickItem(1)) << m_driver.LastError();
    EXPECT_EQ(m_ctrl->GetCurrentIndex(), 1);
    EXPECT_TRUE(Logged("#1 selected 1 mode=1"));
    EXPECT_TRUE(Logged("#1 click 1"));

    m_log.clear();
    ASSERT_TRUE(ClickItem(1, LUM_MOD_CTRL)) << m_driver.LastError();
    // The grid first toggles the item off, then the control selects it again, so the user cannot
    // leave the grid without a selected item this way.
    EXPECT_TRUE(Logged("#1 unselected 1 mode=1"));
    EXPECT_TRUE(Logged("#1 selected 1 mode=1")) << "selected again";
    EXPECT_EQ(m_grid->GetSelectedCount(), 1);
    EXPECT_TRUE(m_grid->IsSelected(1));
    EXPECT_EQ(m_grid->GetFocusIndex(), 1);
    EXPECT_EQ(m_ctrl->GetCurrentIndex(), 1);
}

TEST_F(TemplateGridCtrlTest, SelectionEndWithNothingSelected)
{
    Build(0);
    // Called directly rather than through a click; the second argument tells whether the user
    // ended the selection.
    m_ctrl->OnSelectionEnd(m_grid, 1);
    EXPECT_EQ(m_grid->GetSelectedCount(), 0) << "an empty grid selects nothing";
    EXPECT_EQ(m_ctrl->GetCurrentIndex(), -1);

    CGVAutoPtr<CMyGridItemArray> three(new CMyGridItemArray());
    for (int i = 0; i < 3; ++i)
        three->InsertAt(i, new CRecordingItem(&m_log, i));
    m_ctrl->SetItemArray(three);
    m_driver.Pump();
    m_ctrl->OnSelectionEnd(m_grid, 0);
    EXPECT_EQ(m_grid->GetSelectedCount(), 0) << "a selection end that is not the user's changes nothing";
    m_ctrl->OnSelectionEnd(m_grid, 1);
    EXPECT_TRUE(m_grid->IsSelected(0)) << "no current item: the first one";
    EXPECT_EQ(m_grid->GetFocusIndex(), 0);
    EXPECT_EQ(m_ctrl->GetCurrentIndex(), 0);

    m_grid->SelectRange(2, 2, 1);
    EXPECT_EQ(m_ctrl->GetCurrentIndex(), 2);
    m_ctrl->OnSelectionEnd(m_grid, 1);
    // Selecting 2 also ended the selection of 0, which is why the count is 1 and not 2.
    EXPECT_EQ(m_grid->GetSelectedCount(), 1) << "something selected: nothing to do";
    EXPECT_TRUE(m_grid->IsSelected(2));
}

TEST_F(TemplateGridCtrlTest, RefusedIndexBecomesCurrentButIsNotTold)
{
    CRefuseOne refuse;
    Build(10, &refuse);
    ASSERT_TRUE(ClickItem(2)) << m_driver.LastError();
    EXPECT_EQ(m_ctrl->GetCurrentIndex(), 2);
    // The grid itself accepts the click and the current index follows it; the refusal only keeps
    // OnSelectChanged from the item, whose state therefore stays 0.
    EXPECT_FALSE(Logged("#2 selected 2 mode=1"));
    EXPECT_EQ(m_ctrl->GetItem(2)->GetState(), 0);
    ASSERT_TRUE(ClickItem(3));
    EXPECT_TRUE(Logged("#3 selected 3 mode=1"));
    EXPECT_EQ(m_ctrl->GetItem(3)->GetState(), 1);
    EXPECT_EQ(m_ctrl->GetCurrentIndex(), 3);
}

TEST_F(TemplateGridCtrlTest, EventsForIndexesOutsideTheArrayDoNothing)
{
    Build(3);
    // Makes 1 the current index, so that an event wrongly handled for a bad index would show as a
    // change from it.
    m_ctrl->SetSelection(1, 1, 1);
    m_log.clear();
    for (UINT id : {LUM_EVT_GRID_ITEM_SELECTED, LUM_EVT_GRID_ITEM_UNSELECTED, LUM_EVT_GRID_ITEM_CLICK,
                    LUM_EVT_GRID_ITEM_DOUBLE_CLICK}) {
        // Below the range, the first index past the three items, and one far beyond.
        for (int index : {-1, 3, 50}) {
            EventArgs args;
            args.eventId = id;
            args.itemIndex = index;
            m_grid->RaiseEvent(&args, false);
        }
    }
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(m_ctrl->GetCurrentIndex(), 1);

    EventArgs click;
    click.eventId = LUM_EVT_GRID_ITEM_DOUBLE_CLICK;
    click.itemIndex = 2;
    m_grid->RaiseEvent(&click, false);
    // An index inside the array does get through, which shows that the empty log above comes from
    // the index check and not from events failing to arrive.
    EXPECT_EQ(m_log, (std::vector<std::string>{"#2 second 2"}));
}

TEST_F(TemplateGridCtrlTest, SetItemArrayStartsWithNothingSelectedAndAppendGrows)
{
    Build(4);
    // Two items are selected so that SetItemArray has a selection to clear.
    m_grid->SelectRange(1, 2, 1);
    CGVAutoPtr<CMyGridItemArray> next(new CMyGridItemArray());
    next->InsertAt(0, new CRecordingItem(&m_log, 10));
    m_ctrl->SetItemArray(next);
    EXPECT_EQ(m_grid->GetDataArray(), static_cast<LumArray*>(next.Get()));
    EXPECT_EQ(m_grid->GetSelectedCount(), 0);
    EXPECT_EQ(m_ctrl->GetCurrentIndex(), -1);
    // The one reference left is the fixture's m_items; both the control and the grid have dropped
    // theirs.
    EXPECT_EQ(m_items->RefCount(), 1) << "the old array is let go";

    CGVAutoPtr<CRecordingItem> added(new CRecordingItem(&m_log, 11));
    // The item goes into the array set last, so next grows from 1 to 2 and the grid's own count
    // follows.
    m_ctrl->AppendItem(added);
    m_driver.Pump();
    EXPECT_EQ(next->GetCount(), 2);
    EXPECT_EQ(m_grid->GetItemCount(), 2);
    EXPECT_EQ(m_ctrl->GetItem(1), added.Get());
    EXPECT_EQ(m_ctrl->GetItem(2), nullptr);

    m_ctrl->SetItemArray(nullptr);
    EXPECT_EQ(m_grid->GetDataArray(), nullptr);
}

TEST_F(TemplateGridCtrlTest, UninitLetsGoOfTheGridAndItsEvents)
{
    Build(4);
    m_ctrl->ShowGrid(1);
    m_ctrl->Uninit();
    EXPECT_EQ(m_grid->GetDataArray(), nullptr);
    EXPECT_EQ(m_ctrl->GetGrid(), nullptr);
    EXPECT_EQ(m_ctrl->IsGridVisible(), 0);
    EXPECT_EQ(m_ctrl->RefCount(), 1) << "the customizer's reference on the control is gone";
    EXPECT_EQ(m_items->RefCount(), 1);
    // Cleared after Uninit, since letting go of the array may itself have told the items.
    m_log.clear();
    m_grid->SelectRange(0, 0, 1);
    EXPECT_TRUE(m_log.empty()) << "events no longer reach the control";
}

namespace {

// A derived grid as the photo browser's: slot 18 takes the visible range, slots 20 and 21 the
// keys, which it answers as used so that the grid does not act on them.
class CRangeAndKeysCtrl : public CMyTemplateGridCtrl {
public:
    using CMyTemplateGridCtrl::CMyTemplateGridCtrl;
    int OnVisibleRangeChanged(PubLumora::Element*, PubLumora::EventArgs* args) override
    {
        // Keeps each reported range as first and last visible index, in order of arrival.
        ranges.push_back({LumGetEventItemIndex(args), LumGetEventLastIndex(args)});
        return 0;
    }
    bool OnKeyDown(PubLumora::Element*, PubLumora::EventArgs*) override
    {
        ++downs;
        return true;
    }
    bool OnKeyUp(PubLumora::Element*, PubLumora::EventArgs*) override
    {
        ++ups;
        return true;
    }
    std::vector<std::pair<int, int>> ranges;
    int downs = 0, ups = 0;
};

} // namespace

TEST_F(TemplateGridCtrlTest, VisibleRangeAndKeysReachTheirSlots)
{
    // Build makes only the plain control, so this test sets up its own in the same order: Init,
    // then the array, then Pump. m_ctrl stays null and TearDown does nothing for this control,
    // hence the Uninit at the end.
    CGVAutoPtr<CRangeAndKeysCtrl> ctrl(new CRangeAndKeysCtrl(m_grid, nullptr));
    ASSERT_EQ(ctrl->Init(), 1);
    CGVAutoPtr<CMyGridItemArray> items(new CMyGridItemArray());
    for (int i = 0; i < 40; ++i)
        items->InsertAt(i, new CRecordingItem(&m_log, i));
    ctrl->SetItemArray(items);
    m_driver.Pump();
    // Row 3 starts at 297, so its top 3 pixels show in the 300 high grid and the range ends at 15;
    // comparing the whole vector also requires that it was reported once.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 15}}), ctrl->ranges);
    m_grid->ScrollIntoView(39);
    m_driver.Pump();
    // Ten rows are 10 * 99 - 3 = 987 high, so the end is at offset 687; row 6 spans 594 to 690 and
    // still shows 3 pixels, which makes 24 the first index.
    EXPECT_EQ((std::pair<int, int>{24, 39}), ctrl->ranges.back());

    // At offset 687 the click at 250 falls on 937, inside row 9 (891 to 987), and column 1 makes
    // it item 37; the left arrow would have somewhere to go if the grid acted on it.
    ASSERT_TRUE(m_driver.ClickAt(m_window, (1 % 4) * 99 + 48, 250)); // an item of the last rows
    int focus = m_grid->GetFocusIndex();
    ASSERT_GE(focus, 0);
    ASSERT_TRUE(m_driver.Key(m_window, VK_LEFT));
    EXPECT_EQ(m_grid->GetFocusIndex(), focus) << "the handled key down keeps the grid off the arrow";
    EXPECT_EQ(ctrl->downs, 1);
    EXPECT_EQ(ctrl->ups, 1);
    ctrl->Uninit();
}
