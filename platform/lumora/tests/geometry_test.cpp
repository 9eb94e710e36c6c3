// The layout engine: declared against rendered sizes, panel placement, margins, conversions to
// window pixels, visibility through ancestors and the window, and size-changed events.
#include "lumora_fixture.h"

namespace lumtest {
namespace {

// Lays out small XML element trees in a window of known size and compares the positions and sizes
// that come out with numbers worked out by hand from the fixed font metrics. A test loads its
// tree, looks up elements by name and usually shows the tree in a window, since the tree takes its
// size, scale and visibility from there. Text, margin and scale changes reach the rendered
// geometry with a layout pass, so those tests pump the driver or call UpdateLayout before reading
// the new values.
class GeometryTest : public LumoraTest {};

struct Box {
    const char* name;
    double x, y, w, h;
};

// Positions are compared in the root's coordinates, not the parent's: a child at Left 4 in a cell
// at 150 is expected at 154. A missing name ends this helper at once, leaving the remaining boxes
// unchecked, but the calling test goes on.
void ExpectBoxes(Element* root, const std::vector<Box>& boxes)
{
    for (const Box& b : boxes) {
        Element* e = nullptr;
        ASSERT_TRUE(root->FindName(b.name, &e)) << b.name;
        EXPECT_DOUBLE_EQ(b.x, e->GetCanvasLeft()) << b.name;
        EXPECT_DOUBLE_EQ(b.y, e->GetCanvasTop()) << b.name;
        EXPECT_DOUBLE_EQ(b.w, e->GetActualWidth()) << b.name;
        EXPECT_DOUBLE_EQ(b.h, e->GetActualHeight()) << b.name;
        // FindName hands out a counted reference, which is given back here.
        e->Release();
    }
}

TEST_F(GeometryTest, PanelsPlaceTheirChildren)
{
    // Fixed metrics: 12 px font -> 6 px per character, 15 px per line.
    Ref<Element> root(Load(R"(<DockPanel Name="root">
        <Element Name="left" Dock="Left" Width="50"/>
        <StackPanel Name="top" Dock="Top" Orientation="Horizontal" Height="30">
          <Button Name="b1" Text="abcd" Margin="5"/>
          <Button Name="b2" Width="40" Margin="0,2,0,0" VerticalAlignment="Top" Height="10"/>
        </StackPanel>
        <Element Name="bottom" Dock="Bottom" Height="20"/>
        <Grid Name="grid" Rows="20,*,auto" Columns="*,2*">
          <Canvas Name="cell11" Row="1" Column="1">
            <Text Name="txt" Text="hi" Left="4" Top="6"/>
          </Canvas>
          <Element Name="autoRow" Row="2" Column="0" Height="10"/>
        </Grid>
      </DockPanel>)"));
    ASSERT_TRUE(root);
    Show(root.Get(), 350, 230);
    // Docked children take their strip in document order: left takes 50 of 350, top and bottom
    // then share the remaining 300, and the grid gets 230 - 30 - 20 = 180 high. b2 starts at 84
    // because b1 ends at 55 + 24 and its right margin adds 5.
    ExpectBoxes(root.Get(), {
        {"root", 0, 0, 350, 230},
        {"left", 0, 0, 50, 230},
        {"top", 50, 0, 300, 30},
        {"b1", 55, 5, 24, 20},        // 4 characters x 6 px; 30 - 2 x 5 high
        {"b2", 84, 2, 40, 10},
        {"bottom", 50, 210, 300, 20},
        {"grid", 50, 30, 300, 180},
        {"cell11", 150, 50, 200, 150}, // columns 100 and 200; rows 20, 150, 10
        {"txt", 154, 56, 12, 15},
        {"autoRow", 50, 200, 100, 10},
    });
}

// A wrapped text in a grid cell is measured at its column's width, so that its auto row holds
// every line it is drawn with: fixed columns, a star column beside a fixed or an auto one.
TEST_F(GeometryTest, AWrappedTextInAGridIsMeasuredAtItsColumnWidth)
{
    // Fixed metrics: 12 px font -> 6 px per character, 15 px per line; 300 units across.
    const wchar_t* kText = L"words that wrap onto several lines of a grid cell";
    // Star columns share what fixed and auto ones leave: with "90,2*,*" the remaining 210 makes
    // three shares of 70, so column 2 is 70 wide.
    const struct {
        const char* columns;
        int column;
        double width; // of the text's column
    } cases[] = {
        {"60,*", 0, 60},
        {"60,*", 1, 240},
        {"90,2*,*", 2, 70},
        {"auto,*", 1, 300 - 54}, // "left side": 9 characters
    };
    for (const auto& c : cases) {
        // The row is auto, so its height comes from measuring the text. The 49 characters need 294
        // units and would fit on one line if measured at the grid's full 300, giving a row too low
        // for the wrapped text.
        std::string xml = std::string(R"(<Grid Name="root" Rows="auto,*" Columns=")") + c.columns + R"(">
            <Text Column="0" Text="left side"/>
            <Text Name="wrapped" Column=")" +
                          std::to_string(c.column) +
                          R"(" TextWrapping="true" Text="words that wrap onto several lines of a grid cell"/>
          </Grid>)";
        Ref<Element> root(Load(xml.c_str()));
        ASSERT_TRUE(root) << c.columns;
        Show(root.Get(), 300, 200);
        Element* text = Find(root.Get(), "wrapped");
        const LumSize drawn = App()->GetTextMeasurer()->Measure(kText, 12, c.width);
        // A text that fits on one line is 15 high at any sufficient width and would prove nothing
        // about the width used for measuring.
        ASSERT_GT(drawn.height, 15) << c.columns << ": the case must wrap";
        EXPECT_DOUBLE_EQ(text->GetActualWidth(), c.width) << c.columns;
        EXPECT_DOUBLE_EQ(text->GetActualHeight(), drawn.height) << c.columns;
    }
}

TEST_F(GeometryTest, DeclaredSizeDiffersFromRenderedSize)
{
    Ref<Element> root(Load(R"(<Canvas Name="root">
        <Element Name="declared" Width="80" Height="40"/>
        <Text Name="auto" Text="abc"/>
        <Text Name="wrapped" Text="one two three" Width="40" TextWrapping="true"/>
      </Canvas>)"));
    ASSERT_TRUE(root);
    Show(root.Get(), 200, 100);
    // A declared size of 0 stands for one that was not set; the rendered size then comes from the
    // window for the root and from the content for a text.
    struct Case {
        const char* name;
        double declaredW, declaredH, actualW, actualH;
    } cases[] = {
        {"root", 0, 0, 200, 100},
        {"declared", 80, 40, 80, 40},
        {"auto", 0, 0, 18, 15},
        {"wrapped", 40, 0, 40, 45},  // 6 characters a line -> three lines
    };
    for (const Case& c : cases) {
        Element* e = Find(root.Get(), c.name);
        EXPECT_EQ(c.declaredW, e->GetWidth()) << c.name;
        EXPECT_EQ(c.declaredH, e->GetHeight()) << c.name;
        EXPECT_EQ(c.actualW, e->GetActualWidth()) << c.name;
        EXPECT_EQ(c.actualH, e->GetActualHeight()) << c.name;
    }
    // A change shows in the rendered size after the next layout pass.
    Element* text = Find(root.Get(), "auto");
    text->SetText(L"abcdef");
    // Setting the text leaves the old size of 3 x 6 in place until layout runs.
    EXPECT_EQ(18, text->GetActualWidth());
    m_driver.Pump();
    EXPECT_EQ(36, text->GetActualWidth());
    text->SetMargin(1, 2, 3, 4);
    // Runs the layout directly, without pumping messages, so the margin already counts in the next
    // lines.
    text->UpdateLayout(1);
    EXPECT_EQ(1, text->GetCanvasLeft());
    EXPECT_EQ(2, text->GetCanvasTop());
}

TEST_F(GeometryTest, LayoutScaleMapsToWindowPixels)
{
    Ref<Element> root(Load(R"(<Canvas><Element Name="e" Left="10" Top="20" Width="30" Height="40"/></Canvas>)"));
    ASSERT_TRUE(root);
    Window* w = Show(root.Get(), 300, 300);
    Element* e = Find(root.Get(), "e");
    LumPoint p = e->PointToWindow({e->GetCanvasLeft(), e->GetCanvasTop()});
    EXPECT_EQ(10, p.x);
    EXPECT_EQ(20, p.y);
    // The canvas position and size stay in layout units; the conversions apply the scale, so 10
    // becomes 15 and a width of 30 becomes 45.
    w->SetLayoutScale(1.5);
    m_driver.Pump();
    p = e->PointToWindow({e->GetCanvasLeft(), e->GetCanvasTop()});
    LumSize s = e->SizeToWindow({e->GetActualWidth(), e->GetActualHeight()});
    EXPECT_EQ(15, p.x);
    EXPECT_EQ(30, p.y);
    EXPECT_EQ(45, s.width);
    EXPECT_EQ(60, s.height);
    EXPECT_EQ(e, w->HitTest(16, 31));
    // HitTest takes window pixels. Unscaled, the element would span 10 to 40 and contain x = 14;
    // scaled, it starts at 15, so this point tells the two apart.
    EXPECT_NE(e, w->HitTest(14, 31));
    // Outside a window nothing is scaled.
    Ref<Element> lone(Element::Create(LUM_KIND_ELEMENT));
    EXPECT_EQ(7, lone->SizeToWindow({7, 7}).width);
}

TEST_F(GeometryTest, VisibleOnlyWithAncestorsAndAShownWindow)
{
    Ref<Element> root(Load(R"(<Canvas Name="root"><Element Name="panel"><Button Name="b"/></Element></Canvas>)"));
    ASSERT_TRUE(root);
    Element* panel = Find(root.Get(), "panel");
    Element* b = Find(root.Get(), "b");
    EXPECT_FALSE(b->IsVisible());  // in no window yet

    // The last argument keeps the window hidden, which separates being in a window from being in a
    // shown one.
    Window* w = Show(root.Get(), 100, 100, false);
    EXPECT_FALSE(b->IsVisible());  // the window is hidden
    EXPECT_FALSE(root->IsVisible());
    w->Show(SW_SHOW);
    EXPECT_TRUE(b->IsVisible());
    const int states[] = {LUM_HIDDEN, LUM_COLLAPSED};
    for (int state : states) {
        // Visibility is read back without a pump: the button's answer follows its ancestor at
        // once, while the root above the panel is unaffected.
        panel->SetVisibility(state);
        EXPECT_FALSE(b->IsVisible()) << state;
        EXPECT_TRUE(root->IsVisible()) << state;
        panel->SetVisibility(LUM_VISIBLE);
        EXPECT_TRUE(b->IsVisible()) << state;
    }
    w->Show(SW_HIDE);
    EXPECT_FALSE(b->IsVisible());
    w->Show(SW_SHOW);
    // Detaches the tree from a window that is still shown. The root reference keeps the elements
    // alive, so b can still be asked.
    w->SetContent(nullptr, 0);
    EXPECT_FALSE(b->IsVisible());
}

TEST_F(GeometryTest, EnabledStateReachesDownAndIncludesTheWindow)
{
    Ref<Element> root(Load(R"(<Canvas><Element Name="panel"><Button Name="b"/></Element></Canvas>)"));
    ASSERT_TRUE(root);
    Window* w = Show(root.Get(), 100, 100);
    Element* b = Find(root.Get(), "b");
    EXPECT_TRUE(b->IsEnabled());
    Find(root.Get(), "panel")->SetEnabled(FALSE);
    EXPECT_FALSE(b->IsEnabled());
    // The panel is enabled again first, so that the next result can come from the window alone.
    Find(root.Get(), "panel")->SetEnabled(TRUE);
    w->Enable(0);
    EXPECT_FALSE(b->IsEnabled());
    w->Enable(1);
    EXPECT_TRUE(b->IsEnabled());
}

TEST_F(GeometryTest, SizeChangedIsRaisedWhenTheRenderedSizeChanges)
{
    Ref<Element> root(Load(R"(<Canvas><Text Name="t" Text="ab"/><Element Name="still" Width="5" Height="5"/></Canvas>)"));
    ASSERT_TRUE(root);
    CRecorder rec;
    Element* t = Find(root.Get(), "t");
    Element* still = Find(root.Get(), "still");
    // Handlers go on before the window is shown; otherwise the first layout's events would be
    // missed.
    ASSERT_EQ(1, t->AddHandler(LUM_EVT_SIZE_CHANGED, &rec, &CRecorder::OnEvent));
    ASSERT_EQ(1, still->AddHandler(LUM_EVT_SIZE_CHANGED, &rec, &CRecorder::OnEvent));
    struct Check {
        UINT routed = 0;
        int OnSize(Element*, EventArgs* a)
        {
            routed = LumGetRoutedEventId(a);
            return 0;
        }
    } check;
    t->AddHandler(LUM_EVT_SIZE_CHANGED, &check, &Check::OnSize);
    Window* w = Show(root.Get(), 100, 100);
    EXPECT_EQ((std::vector<std::string>{"t", "still"}), rec.calls);  // the first layout counts
    EXPECT_EQ(LUM_ROUTED_SIZE_CHANGED, check.routed);
    rec.calls.clear();
    t->SetText(L"abcd");
    m_driver.Pump();
    // The text grew from 12 to 24 wide, while the fixed 5 x 5 element went through layout without
    // an event.
    EXPECT_EQ(std::vector<std::string>{"t"}, rec.calls);
    rec.calls.clear();
    t->SetText(L"wxyz");  // same size
    // Forces a pass, so that the empty record means an unchanged size and not a layout that never
    // ran.
    w->UpdateLayout(true);
    m_driver.Pump();
    EXPECT_TRUE(rec.calls.empty());
}

}  // namespace
}  // namespace lumtest
