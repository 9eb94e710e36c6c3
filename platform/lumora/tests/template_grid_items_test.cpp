// The template grid as the photo browser drives it: containers built from the layout's item
// template with their own named elements, the visible-range event on every change of the first
// and last index in view (and on none else), the page keys, layout scale, clearing, and the
// scroll bar's thumb and track; a snapshot of a templated grid with its bar.
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>

#include "lumora/render.h"
#include "lumora/template_grid.h"
#include "lumora_fixture.h"
#include "win/desktop.h"

namespace lumtest {
namespace {

// A data source with a count and no item objects, so the tests tell items apart by index alone. It
// lives inside the fixture, so Release only counts and never deletes; refs starts at 1 for the
// fixture's own hold.
struct CPlainArray : LumArray {
    int count = 0;
    int refs = 1;
    explicit CPlainArray(int n) : count(n) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    int GetCount() override { return count; }
    IUnknown* GetItem(int) override { return nullptr; }
};

// The order matters: the customizer stores the found elements in it, and the tests read [0] as the
// text, [1] as the picture and [3] as the push mark.
const char* const kParts[] = {"Txt_Name", "Img_Pic", "Itm_Roll", "Itm_Push", "Itm_PrvSel"};

// Finds the five template elements inside each container it is handed, as the photo grid's
// items do, and names the item after its index.
struct CTemplateCustomize : IDCDataItemUICustomize {
    int refs = 1;
    int made = 0;
    std::vector<std::string> calls; // the order of update and create for the first item
    // Elements by item index, in the order of kParts. An entry is made on create and erased on
    // release, so the map should match the realized items. The pointers are borrowed from the
    // containers.
    std::map<int, std::vector<Element*>> parts;
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    // Looks the parts up in the container already built from the template and returns null, as it
    // makes no element of its own. A name not found is stored as null, which keeps the later
    // positions in step with kParts.
    Element* CreateItemUI(IUnknown*, int index, Element* container) override
    {
        ++made;
        if (index == 0)
            calls.push_back("create");
        std::vector<Element*>& found = parts[index];
        found.clear();
        for (const char* name : kParts) {
            Element* e = nullptr;
            container->FindName(name, &e);
            found.push_back(e);
            if (e)
                e->Release(); // the container holds it
        }
        if (found[0])
            found[0]->SetText(std::to_wstring(index).c_str());
        return nullptr;
    }
    int UpdateItemUI(IUnknown*, int index, Element*) override
    {
        if (index == 0)
            calls.push_back("update");
        return 1;
    }
    Element* ReleaseItemUI(IUnknown*, int index, Element*) override
    {
        // Forgets the borrowed pointers with the item, so that none is used after its container
        // goes.
        parts.erase(index);
        return nullptr;
    }
};

// Keeps every range event in order, so a test sees repeated events as well as wrong ones. A grid
// without items reports -1 for both ends.
struct CRangeLog {
    std::vector<std::pair<int, int>> ranges;
    int On(Element*, EventArgs* a)
    {
        ranges.push_back({LumGetEventItemIndex(a), LumGetEventLastIndex(a)});
        return 0;
    }
};

// A grid 412 wide and 300 high that follows its window: 96 x 96 cells 4 apart, 4 columns beside
// the scroll bar, rows every 100, 3 in view.
const char* kGridLayout = R"(<Element Name="root">
    <TemplateGrid Name="Tmg_PicsList" ItemWidth="96" ItemHeight="96" ItemSpacing="4" Background="#FFFFFF">
      <ItemTemplate>
        <Element Name="Itm_Body" Background="#E8EEF6">
          <Image Name="Img_Pic" Margin="8,8,8,24" Background="#2E8B57"/>
          <Text Name="Txt_Name" VerticalAlignment="Bottom" Height="18" Margin="8,0,8,2"/>
          <Border Name="Itm_Roll" BorderBrush="#3399FF" BorderThickness="2" Visibility="Hidden"/>
          <Element Name="Itm_Push" Width="14" Height="14" HorizontalAlignment="Right" VerticalAlignment="Top" Background="#3070C0"/>
          <Element Name="Itm_PrvSel" Width="14" Height="14" HorizontalAlignment="Left" VerticalAlignment="Top" Background="#C08030" Visibility="Collapsed"/>
        </Element>
      </ItemTemplate>
    </TemplateGrid></Element>)";

class TemplateGridItemsTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(kGridLayout));
        ASSERT_TRUE(m_root);
        m_grid = static_cast<TemplateGrid*>(Find(m_root.Get(), "Tmg_PicsList"));
        // Attached before any data, so the log includes the very first range.
        m_grid->AddHandler(LUM_EVT_GRID_VISIBLE_RANGE, &m_range, &CRangeLog::On);
    }
    // The root goes first so that the grid lets go of the array and the customizer while both
    // still exist; they are declared after m_root and would otherwise be destroyed before it. A
    // count other than 1 then means a reference leaked or was released twice.
    void TearDown() override
    {
        m_root.Reset();
        LumoraTest::TearDown();
        EXPECT_EQ(1, m_array.refs);
        EXPECT_EQ(1, m_custom.refs);
    }
    // Both the data and the customizer are set before the pump, so the containers laid out there
    // go through the customizer.
    void Attach(int count)
    {
        m_array.count = count;
        m_grid->SetDataArray(&m_array);
        m_grid->SetItemCustomize(&m_custom);
        m_driver.Pump();
    }

    Ref<Element> m_root;
    TemplateGrid* m_grid = nullptr;
    CPlainArray m_array{0};
    CTemplateCustomize m_custom;
    CRangeLog m_range;
};

TEST_F(TemplateGridItemsTest, EachContainerHoldsItsOwnTemplateElements)
{
    Show(m_root.Get(), 412, 300);
    Attach(10000);
    // Update comes before create, so an item keeps its element before it fills it.
    EXPECT_EQ((std::vector<std::string>{"update", "create"}), m_custom.calls);
    // Run once at the top and again after a long jump, where the map must have lost the items left
    // behind and the text must belong to the new index, not to an earlier item.
    auto check = [&] {
        std::set<Element*> seen;
        ASSERT_LE(m_grid->GetRealizedCount(), 16); // at most four rows meet the viewport
        EXPECT_EQ(static_cast<size_t>(m_grid->GetRealizedCount()), m_custom.parts.size());
        for (const auto& [index, found] : m_custom.parts) {
            Element* container = m_grid->GetItemElement(index);
            ASSERT_NE(nullptr, container) << index;
            for (size_t i = 0; i < found.size(); ++i) {
                ASSERT_NE(nullptr, found[i]) << kParts[i] << " of item " << index;
                EXPECT_TRUE(container->IsAncestorOf(found[i])) << kParts[i] << " of item " << index;
                // An element deep inside a container maps back to the item's index; the grid
                // itself and its parent, checked below, belong to no item and give -1.
                EXPECT_EQ(index, m_grid->GetItemIndex(found[i]));
                EXPECT_TRUE(seen.insert(found[i]).second) << "shared " << kParts[i];
            }
            EXPECT_EQ(std::to_wstring(index), found[0]->GetText());
        }
    };
    check();
    // Four columns by three full rows at offset 0.
    EXPECT_EQ(12, m_grid->GetRealizedCount());
    m_grid->ScrollIntoView(7777);
    m_driver.Pump();
    check();
    EXPECT_NE(nullptr, m_grid->GetItemElement(7777));
    EXPECT_EQ(-1, m_grid->GetItemIndex(m_grid));
    EXPECT_EQ(-1, m_grid->GetItemIndex(m_root.Get()));
    m_grid->SetDataArray(nullptr);
}

TEST_F(TemplateGridItemsTest, TheVisibleRangeIsToldOncePerChange)
{
    Window* w = Show(m_root.Get(), 412, 300);
    // A half-empty viewport first: six items, then batches appended as a folder is listed.
    Attach(6);
    ASSERT_EQ((std::vector<std::pair<int, int>>{{0, 5}}), m_range.ranges);
    // Grows the count first and then invalidates the last item, which is how the grid learns of
    // the new items. With n = 0 it only invalidates an item far below the view.
    auto append = [&](int n) {
        m_array.count += n;
        m_grid->InvalidateItem(m_array.count - 1);
    };
    // The key steps below need the focus on the grid.
    ASSERT_TRUE(App()->SetFocusedElement(m_grid));
    // The steps build on one another: each starts from the scroll offset, focus and window size
    // the one before left, so their order cannot change without new expected ranges.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::pair<int, int>> expected; // empty: no event
    } steps[] = {
        {"a batch into the room left", [&] { append(4); }, {{0, 9}}},
        {"a batch that overflows", [&] { append(9990); }, {{0, 11}}},
        {"a batch below the view", [&] { append(0); }, {}},
        {"refresh", [&] { m_grid->Refresh(); }, {}},
        {"wheel", [&] { ASSERT_TRUE(m_driver.Wheel(w, "Tmg_PicsList", -120)); }, {{4, 15}}},
        {"wheel at the top again", [&] { ASSERT_TRUE(m_driver.Wheel(w, "Tmg_PicsList", 120)); }, {{0, 11}}},
        {"a wheel up at the top", [&] { ASSERT_TRUE(m_driver.Wheel(w, "Tmg_PicsList", 120)); }, {}},
        {"page down",
         [&] {
             // From item 4 a page is three rows of four, so the focus lands on 4 + 12 = 16. Its
             // row is brought in at the bottom, which leaves the view off a row boundary and four
             // rows, 4 to 19, in range.
             m_grid->SetFocusIndex(4);
             ASSERT_TRUE(m_driver.Key(w, VK_NEXT));
             EXPECT_EQ(16, m_grid->GetFocusIndex());
         },
         {{4, 19}}},
        {"a key within the view", [&] { ASSERT_TRUE(m_driver.Key(w, VK_LEFT)); }, {}},
        {"end", [&] { ASSERT_TRUE(m_driver.Key(w, VK_END)); }, {{9984, 9999}}},
        {"home", [&] { ASSERT_TRUE(m_driver.Key(w, VK_HOME)); }, {{0, 11}}},
        {"a press on the track pages",
         [&] {
             // PressAt takes fractions of the element: x 405 of 412 is in the bar beside the 400
             // wide cell area, and 0.9 of 300 is y 270, below the thumb at the top. One page moves
             // the offset by the view's height, 300, so row 3 comes first.
             ASSERT_TRUE(m_driver.PressAt(w, "Tmg_PicsList", 405.0 / 412, 0.9));
             ASSERT_TRUE(m_driver.ReleaseAt(w, "Tmg_PicsList", 405.0 / 412, 0.9));
             EXPECT_EQ(300, m_grid->GetScrollOffset());
         },
         {{12, 23}}},
        {"the thumb dragged to the bottom",
         [&] {
             LumRect thumb;
             ASSERT_TRUE(m_grid->GetScrollBar(nullptr, &thumb));
             ASSERT_TRUE(m_driver.PressAt(w, "Tmg_PicsList", (thumb.x + thumb.width / 2) / 412,
                                          (thumb.y + thumb.height / 2) / 300));
             // The drag ends below the 300 high window, so the offset must stop at the last row
             // rather than run past it.
             ASSERT_TRUE(m_driver.DragToPoint(w, 405, 350));
             ASSERT_TRUE(m_driver.ReleaseAtPoint(w, 405, 360));
         },
         {{9984, 9999}}},
        {"scrolled into view", [&] { m_grid->ScrollIntoView(5000); }, {{5000, 5011}}},
        {"already in view", [&] { m_grid->ScrollIntoView(5005); }, {}},
        {"a lower window",
         [&] { SetWindowPos(w->GetHandle(), nullptr, 0, 0, 412, 200, SWP_NOMOVE | SWP_NOZORDER); },
         {{5000, 5007}}},
        {"a new data array of the same size", [&] { m_grid->SetDataArray(&m_array); }, {{0, 7}}},
    };
    for (const Step& s : steps) {
        // Cleared before each step, so the comparison covers this step's events only, and an event
        // raised twice fails too.
        m_range.ranges.clear();
        s.act();
        m_driver.Pump();
        EXPECT_EQ(s.expected, m_range.ranges) << s.name;
    }
    int first = 0, last = 0;
    m_grid->GetVisibleRange(&first, &last);
    EXPECT_EQ(0, first);
    EXPECT_EQ(7, last);
    m_grid->SetDataArray(nullptr);
    m_driver.Pump();
    // The log was not cleared after the last step, so its {0, 7} comes first; losing the data adds
    // the empty range.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 7}, {-1, -1}}), m_range.ranges);
}

TEST_F(TemplateGridItemsTest, LayoutScaleItemSizeAndClearing)
{
    Show(m_root.Get(), 412, 300);
    Attach(100);
    EXPECT_EQ(96, m_grid->GetItemSize());
    m_grid->SetPadding(0);
    m_grid->SetItemSpacing(4);
    // Only the cell is scaled, not the spacing: the pitch is 48 + 4 = 52, and 7 columns take 360
    // of the 400 while 8 would need 412. With a scaled spacing of 2, 8 columns would fit.
    // GetItemSize keeps giving the unscaled 96.
    m_grid->SetLayoutScale(0.5); // 48 x 48 cells: 7 columns in 400
    m_driver.Pump();
    EXPECT_EQ(96, m_grid->GetItemSize());
    EXPECT_EQ(7, m_grid->GetColumnCount());
    EXPECT_EQ(48, m_grid->GetItemElement(0)->GetActualWidth());
    EXPECT_EQ(52, m_grid->GetItemElement(1)->GetCanvasLeft());

    // Gives the grid a selection and a focus, so that the checks after ClearItems show both being
    // reset.
    m_grid->SelectRange(3, 3, 1);
    m_grid->SetFocusIndex(3);
    m_grid->ClearItems();
    m_driver.Pump();
    EXPECT_EQ(0, m_grid->GetItemCount());
    EXPECT_EQ(0, m_grid->GetRealizedCount());
    EXPECT_EQ(0, m_grid->GetSelectedCount());
    EXPECT_EQ(-1, m_grid->GetFocusIndex());
    // ClearItems lets go of the array as well, so this test need not detach it.
    EXPECT_EQ(nullptr, m_grid->GetDataArray());
    EXPECT_FALSE(m_grid->GetScrollBar(nullptr, nullptr));
    EXPECT_EQ((std::pair<int, int>{-1, -1}), m_range.ranges.back());
}

TEST_F(TemplateGridItemsTest, SnapshotOfATemplatedGridWithItsScrollBar)
{
    std::unique_ptr<ITextMeasurer> pango(LumCreatePangoMeasurer());
    App()->SetTextMeasurer(pango.get());
    Window* w = Show(m_root.Get(), 412, 300);
    m_grid->SetStyle(LUM_GRID_STYLE_MULTISELECT | LUM_GRID_STYLE_FOCUS_FRAME);
    Attach(40);
    m_grid->SelectRange(5, 5, 1);
    m_grid->SetFocusIndex(5);
    // An offset that is no multiple of 100 cuts through the rows, so the picture also covers
    // partly visible items.
    m_grid->SetScrollOffset(60);
    m_driver.Pump();

    std::filesystem::create_directories(SnapshotFolder());
    std::filesystem::path png = SnapshotFolder() / "templated_grid.png";
    // A file from an earlier run must not pass for this one's.
    std::filesystem::remove(png);
    ASSERT_TRUE(m_driver.Snapshot(w, png.c_str())) << m_driver.LastError();
    LumBitmap shot;
    std::string error;
    ASSERT_TRUE(LumDecodeImageFile(NrUtf8ToWide(png.string()).c_str(), &shot, &error)) << error;
    // The row stride is the window's width, 412, and fractions of a pixel are cut off.
    auto at = [&](double x, double y) {
        return shot.pixels[static_cast<size_t>(y) * 412 + static_cast<size_t>(x)];
    };
    LumRect track, thumb;
    ASSERT_TRUE(m_grid->GetScrollBar(&track, &thumb));
    EXPECT_EQ(0xFFA0A0A0u, at(thumb.x + thumb.width / 2, thumb.y + thumb.height / 2));
    double below = thumb.y + thumb.height + 10;
    // The sample point of the track must still lie inside the picture; 40 items make ten rows, so
    // the thumb is short enough to leave room under it.
    ASSERT_LT(below, 300);
    EXPECT_EQ(0xFFE8E8E8u, at(track.x + 1, below));
    // Each item shows its template: the picture area and the mark of the template.
    Element* pic = m_custom.parts.at(9)[1];
    EXPECT_EQ(0xFF2E8B57u, at(pic->GetCanvasLeft() + 10, pic->GetCanvasTop() + 10));
    Element* push = m_custom.parts.at(9)[3];
    EXPECT_EQ(0xFF3070C0u, at(push->GetCanvasLeft() + 7, push->GetCanvasTop() + 7));
    std::cout << "UI layer snapshot: " << png.string() << "\n";
    m_grid->SetDataArray(nullptr);
    // The application was given a bare pointer, so it is taken back before pango is destroyed at
    // the end of the scope.
    App()->SetTextMeasurer(nullptr);
}

} // namespace
} // namespace lumtest
