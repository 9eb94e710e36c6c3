// The test driver and the renderer: clicks that must fail (missing, hidden, disabled, covered
// elements), finding windows, and a PNG snapshot of a sample window checked for its size and
// its content. The snapshot stays in the build folder (tests/lumora_snapshots/) for a person
// to look at.
#include <cmath>
#include <filesystem>
#include <set>

#include "lumora/render.h"
#include "lumora_fixture.h"
#include "test_pictures.h"

// fontconfig keeps its font caches for the life of the process; under LeakSanitizer
// (NOCTERRA_SANITIZE=address) they would read as leaks of the renderer.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    // LeakSanitizer reads one pattern per line, and "leak:" drops a report when the text after it
    // matches a module, function or source file in the allocation's stack.
    return "leak:libfontconfig.so\n";
}

namespace lumtest {
namespace {

class DriverTest : public LumoraTest {};

TEST_F(DriverTest, ClicksThatCannotHappenFailWithAReason)
{
    // Each button but "free" has one obstacle. "disabled" carries no IsEnabled itself, so its
    // state has to come from the panel. "under" spans x 0 to 40 and y 60 to 80, so its centre
    // (20,70) falls inside "cover", which starts at x 10 and comes later in the layout; the strip
    // left of x 10 stays bare and must not count.
    Ref<Element> root(Load(R"(<Canvas>
        <Button Name="hidden" Visibility="Hidden" Width="20" Height="20"/>
        <Element Name="panel" Left="0" Top="30" IsEnabled="false"><Button Name="disabled" Width="20" Height="20"/></Element>
        <Button Name="under" Left="0" Top="60" Width="40" Height="20"/>
        <Element Name="cover" Left="10" Top="60" Width="30" Height="20"/>
        <Button Name="free" Left="60" Top="0" Width="30" Height="20" Text="ok"/>
      </Canvas>)"));
    ASSERT_TRUE(root);
    Window* w = Show(root.Get(), 100, 100);
    SetWindowTextW(w->GetHandle(), L"Driver sample");
    CRecorder rec;
    // The recorder also listens on the buttons that must refuse, so a click that reports failure
    // but still reaches its handler would show up in rec.calls.
    for (const char* name : {"hidden", "disabled", "under", "free"})
        Find(root.Get(), name)->AddHandler(LUM_EVT_CLICK, &rec, &CRecorder::OnEvent);
    const std::pair<const char*, const char*> cases[] = {
        {"nothing", "no element \"nothing\""},
        {"hidden", "is not visible"},
        {"disabled", "is disabled"},
        {"under", "covered at its centre by Element \"cover\""},
    };
    for (const auto& [name, reason] : cases) {
        EXPECT_FALSE(m_driver.Click(w, name)) << name;
        EXPECT_NE(m_driver.LastError().find(reason), std::string::npos) << name << ": " << m_driver.LastError();
    }
    // Checked before the click on "free", because the recorder keeps adding to the same list.
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(m_driver.Click(w, "free")) << m_driver.LastError();
    EXPECT_EQ(std::vector<std::string>{"free"}, rec.calls);

    EXPECT_EQ(w, m_driver.FindWindow(L"lumtestwindow"));
    EXPECT_EQ(w, m_driver.FindWindow(L"Driver sample"));
    EXPECT_EQ(nullptr, m_driver.FindWindow(L"Other"));
    // "free" took a click a moment ago, so the refusals below can only come from the disabled
    // window.
    w->Enable(0);
    EXPECT_FALSE(m_driver.Click(w, "free"));
    EXPECT_FALSE(m_driver.Key(w, 'A'));
    w->Enable(1);
    std::string dump = m_driver.DumpTree(w);
    EXPECT_NE(dump.find("Button \"hidden\" [0,0 20x20] hidden"), std::string::npos) << dump;
    // The panel names no size of its own: the 20x20 is that of the button inside it.
    EXPECT_NE(dump.find("Element \"panel\" [0,30 20x20] disabled"), std::string::npos) << dump;
}

// A stand-in item list for the sample grid: labels and a colour per item.
struct CSampleArray : LumArray {
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    // The counts are constants and nothing is ever deleted: the object lives on the test's stack,
    // so whoever uses it must let go before the test returns.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    int GetCount() override { return 40; }
    // Null is enough here, since CreateItemUI below builds its label from the index and ignores
    // the item.
    IUnknown* GetItem(int) override { return nullptr; }
};
struct CSampleCustomize : IDCDataItemUICustomize {
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    Element* CreateItemUI(IUnknown*, int index, Element* container) override
    {
        // The factor runs from 1 to 5 and then repeats. Index 0 gives 0xFF203040 and index 4 gives
        // 0xFFA0F140: the blue byte carries into green, but the product stays within 24 bits, so
        // alpha remains 0xFF.
        container->SetBackground(0xFF000000u | (0x203040u * static_cast<uint32_t>(index % 5 + 1)));
        container->SetPadding(4, 4, 4, 4);
        Ref<Element> label(Element::Create(LUM_KIND_TEXT));
        label->SetText((L"Photo " + std::to_wstring(index + 1)).c_str());
        label->SetForeground(0xFFFFFFFF);
        label->SetFontSize(11);
        label->SetAlignment(LUM_ALIGN_CENTER, LUM_ALIGN_END);
        container->AddChild(label.Get());
        // The local Ref ends here, so the raw pointer handed back relies on the container holding
        // the label.
        return label.Get();
    }
    int UpdateItemUI(IUnknown*, int, Element*) override { return 1; }
    Element* ReleaseItemUI(IUnknown*, int, Element*) override { return nullptr; }
};

TEST_F(DriverTest, SnapshotOfASampleWindowIsDrawnAndSaved)
{
    // The test owns the measurer and the application is given a plain pointer, which is why it is
    // set back to null at the end.
    std::unique_ptr<ITextMeasurer> pango(LumCreatePangoMeasurer());
    App()->SetTextMeasurer(pango.get());
    m_dir.WriteFile("UI/Sample.xml", R"(<DockPanel Name="root" Background="#F4F4F4">
      <Border Dock="Top" Height="36" Background="#2B3A55" Padding="10,8,10,8">
        <Text Name="_TitleStr" Text="NocterraNR - sample window" Foreground="White" FontSize="15"/>
      </Border>
      <StackPanel Dock="Bottom" Orientation="Horizontal" HorizontalAlignment="Right" Margin="8">
        <Button Name="Btn_OK" Text="OK" Width="80" Height="28" Margin="4"/>
        <Button Name="Btn_Cancel" Text="Cancel" Width="80" Height="28" Margin="4"/>
      </StackPanel>
      <StackPanel Dock="Left" Width="170" Margin="8">
        <Image Name="Img_Photo" Source="photo.png" Width="150" Height="110" Background="#FFFFFF"/>
        <Text Text="A burst of night shots merged into one picture with less noise." TextWrapping="true" Margin="0,8,0,0"/>
        <CheckBox Name="Chk_Split" Text="Show folders" IsChecked="true" Margin="0,8,0,0"/>
        <Edit Name="Edt_Name" Text="night-01" Height="24" Margin="0,8,0,0"/>
        <Slider Name="Sld_Zoom" Value="30" Height="20" Margin="0,8,0,0"/>
      </StackPanel>
      <TemplateGrid Name="Grid" ItemWidth="96" ItemHeight="72" ItemSpacing="6" Margin="8" Background="#FFFFFF"/>
    </DockPanel>)");
    // The picture must exist before the layout is loaded, and lies beside Sample.xml because
    // Source names it without a folder.
    ASSERT_TRUE(WritePng(m_dir / "UI" / "photo.png", 64, 48, 0xFF2E8B57));
    Ref<Element> root;
    ASSERT_EQ(1, App()->LoadLayout(L"\\UI\\Sample.xml", root.Out(), nullptr)) << LumGetLastErrorText();
    auto* grid = static_cast<TemplateGrid*>(Find(root.Get(), "Grid"));
    CSampleArray items;
    CSampleCustomize custom;
    grid->SetDataArray(&items);
    grid->SetItemCustomize(&custom);
    grid->SetStyle(LUM_GRID_STYLE_MULTISELECT | LUM_GRID_STYLE_FOCUS_FRAME);
    Window* w = Show(root.Get(), 640, 420);
    grid->SelectRange(1, 2, 1);
    grid->SetFocusIndex(2);

    std::filesystem::create_directories(SnapshotFolder());
    std::filesystem::path png = SnapshotFolder() / "sample_window.png";
    // Without this, a picture left by an earlier run could pass the checks below.
    std::filesystem::remove(png);
    ASSERT_TRUE(m_driver.Snapshot(w, png.c_str())) << m_driver.LastError();

    std::wstring wpng = NrUtf8ToWide(png.string());
    LumBitmap shot;
    std::string error;
    // Reading the saved file back, instead of rendering again, checks the PNG writing along with
    // the drawing.
    ASSERT_TRUE(LumDecodeImageFile(wpng.c_str(), &shot, &error)) << error;
    EXPECT_EQ(640, shot.width);
    EXPECT_EQ(420, shot.height);
    std::set<uint32_t> colours(shot.pixels.begin(), shot.pixels.end());
    EXPECT_GT(colours.size(), 50u);  // text edges, gradients, the picture: far from blank
    // Coordinates are cut down to whole pixels, and the row length is the 640 passed to Show.
    auto at = [&](double x, double y) { return shot.pixels[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)]; };
    // The picture sits in the image element, the title bar is dark, the window background light.
    Element* img = Find(root.Get(), "Img_Photo");
    // The offset (75,55) is the middle of the 150x110 element; its white background would show
    // there if the picture were missing.
    EXPECT_EQ(0xFF2E8B57u, at(img->GetCanvasLeft() + 75, img->GetCanvasTop() + 55));
    EXPECT_EQ(0xFF2B3A55u, at(4, 4));
    // Column 639 lies in the grid's margin of 8, where the root's background shows and not the
    // grid's white.
    EXPECT_EQ(0xFFF4F4F4u, at(639, 300));
    // Dark text pixels inside the OK button.
    Element* ok = Find(root.Get(), "Btn_OK");
    int dark = 0;
    // Insets of 6 rows and 20 columns keep the button's edges out of the count. At 80x28 that
    // leaves 40 columns by 16 rows around the centred text.
    for (double y = ok->GetCanvasTop() + 6; y < ok->GetCanvasTop() + ok->GetActualHeight() - 6; ++y)
        for (double x = ok->GetCanvasLeft() + 20; x < ok->GetCanvasLeft() + 60; ++x)
            dark += (at(x, y) & 0xFF) < 0x60;
    EXPECT_GT(dark, 10);
    // The grid shows the first rows of its 40 items only.
    EXPECT_GT(grid->GetRealizedCount(), 0);
    // The grid gets about 438x316 pixels, room for at most four columns of 96 with gaps of 6.
    // Forty items then need ten rows, 10*72 + 9*6 = 774 pixels high, so some must stay unrealized.
    EXPECT_LT(grid->GetRealizedCount(), 40);
    std::cout << "UI layer snapshot: " << png.string() << "\n";

    // The array and the customizer are declared after root and so are destroyed before it;
    // detaching them keeps the grid from holding pointers to dead objects.
    grid->SetDataArray(nullptr);
    grid->SetItemCustomize(nullptr);
    App()->SetTextMeasurer(nullptr);
}

// WCAG contrast ratio of two opaque colours.
double Contrast(uint32_t a, uint32_t b)
{
    // Turns each channel into linear light and weights it, from the low byte up; alpha is ignored.
    // The weights add up to 1, so black gives 0 and white 1.
    auto luminance = [](uint32_t c) {
        double sum = 0;
        const double weights[3] = {0.0722, 0.7152, 0.2126}; // blue, green, red
        for (int i = 0; i < 3; ++i) {
            double v = ((c >> (8 * i)) & 0xFF) / 255.0;
            v = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            sum += weights[i] * v;
        }
        return sum;
    };
    double la = luminance(a), lb = luminance(b);
    // The lighter colour always goes on top, so the order of the arguments doesn't matter. The
    // result runs from 1 for equal colours to 1.05 / 0.05 = 21 for black and white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(DriverTest, TheFocusedButtonOrEditShowsARingThatStandsOut)
{
    Ref<Element> root(Load(R"(<StackPanel Background="#1E1F22">
      <Button Name="Btn_Blue" Text="" Width="120" Height="32" Margin="10" Background="#3574F0"/>
      <Button Name="Btn_Light" Text="" Width="120" Height="32" Margin="10" Background="#F4F4F4"/>
      <Edit Name="Edt_Name" Width="200" Height="26" Margin="10" Background="#2B2D31"/>
    </StackPanel>)"));
    Window* w = Show(root.Get(), 300, 200);
    std::filesystem::create_directories(SnapshotFolder());
    for (const char* name : {"Btn_Blue", "Btn_Light", "Edt_Name"}) {
        Element* e = Find(root.Get(), name);
        ASSERT_NE(e, nullptr) << name;
        LumBitmap before, after;
        std::string error;
        // The previous round left the focus on its own element, so it is cleared to get a picture
        // without a ring.
        App()->SetFocusedElement(nullptr);
        ASSERT_TRUE(LumRenderWindow(w, &before, &error)) << error;
        App()->SetFocusedElement(e);
        ASSERT_TRUE(LumRenderWindow(w, &after, &error)) << error;
        if (std::string(name) == "Btn_Blue") {
            EXPECT_TRUE(m_driver.Snapshot(w, (SnapshotFolder() / "focused_button.png").c_str()));
        }
        // Across the ring, at the middle of the left edge: the strongest contrast with the fill.
        LumRect r = e->GetActualRect();
        size_t y = static_cast<size_t>(r.y + r.height / 2);
        // The fill comes from the unfocused picture, 8 pixels in from the left edge; the empty
        // button texts keep letters out of the sample. 300 is the window's width.
        uint32_t fill = before.pixels[y * 300 + static_cast<size_t>(r.x + 8)] & 0xFFFFFF;
        double best = 0;
        // Only the best of the four columns has to stand out, so a ring may mix light and dark
        // lines.
        for (int dx = 0; dx < 4; ++dx) {
            uint32_t ring = after.pixels[y * 300 + static_cast<size_t>(r.x) + static_cast<size_t>(dx)] & 0xFFFFFF;
            best = std::max(best, Contrast(ring, fill));
        }
        // The fills pull in opposite directions: #F4F4F4 has a luminance of about 0.905, so a ring
        // there must be at or below about 0.27, while on the dark edit even black falls short and
        // the ring must be lighter.
        EXPECT_GE(best, 3.0) << name;
    }
    App()->SetFocusedElement(nullptr);
}

TEST_F(DriverTest, RenderingRefusesWindowsWithoutContent)
{
    Window* w = Show(nullptr, 10, 10);
    std::string error;
    LumBitmap out;
    EXPECT_FALSE(LumRenderWindow(w, &out, &error));
    EXPECT_NE(error.find("no window, native window or content"), std::string::npos);
    EXPECT_FALSE(m_driver.Snapshot(w, (m_dir / "x.png").c_str()));
    Ref<Element> root(Load("<Canvas/>"));
    // With content in place, the missing folder is the one obstacle left for the PNG call below.
    w->SetContent(root.Get(), 1);
    EXPECT_FALSE(LumRenderWindowToPng(w, (m_dir / "no" / "folder" / "x.png").c_str(), &error));
    EXPECT_NE(error.find("cannot write PNG"), std::string::npos);
}

}  // namespace
}  // namespace lumtest
