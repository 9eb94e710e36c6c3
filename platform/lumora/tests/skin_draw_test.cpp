// The controls' own look comes from the skin: an entry in the application's (or the shared)
// dictionary changes what is drawn, and a missing, malformed or mistyped entry leaves the
// built-in look.
#include <filesystem>
#include <memory>

#include "lumora/render.h"
#include "lumora_fixture.h"

namespace lumtest {
namespace {

const char* const kControls = R"(<Canvas Name="root">
    <Edit Name="edit" Left="10" Top="10" Width="120" Height="24"/>
    <Slider Name="slider" Left="10" Top="50" Width="120" Height="20" Minimum="0" Maximum="100" Value="50"/>
    <CheckBox Name="check" Left="10" Top="80" Width="120" Height="20" Text="c"/>
    <Text Name="label" Left="150" Top="10" Text="Night shots" FontSize="16"/>
    <Button Name="button" Left="150" Top="50" Width="80" Height="28"/>
  </Canvas>)";

class SkinDrawTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(kControls));
        ASSERT_TRUE(m_root);
        m_window = Show(m_root.Get(), 300, 200);
        ASSERT_NE(m_window, nullptr);
    }

    LumBitmap Draw()
    {
        LumBitmap shot;
        std::string error;
        EXPECT_TRUE(LumRenderWindow(m_window, &shot, &error)) << error;
        return shot;
    }

    // Merges a dictionary of the given entries into `target` for the life of the holder.
    std::shared_ptr<Resources> Merge(Resources* target, const std::string& entries)
    {
        std::string error;
        std::string xml = "<Resources>" + entries + "</Resources>";
        Resources* skin = Resources::LoadFromText(xml.c_str(), L"", &error);
        EXPECT_NE(skin, nullptr) << error;
        if (!skin)
            return nullptr;
        EXPECT_TRUE(target->MergeDictionary(target->LoadDictionary(skin)));
        return std::shared_ptr<Resources>(skin, [target](Resources* s) {
            target->RemoveDictionary(s);
            s->Release();
        });
    }
    std::shared_ptr<Resources> Skin(const std::string& entries)
    {
        return Merge(App()->GetResources(), entries);
    }

    Ref<Element> m_root;
    Window* m_window = nullptr;
};

uint32_t At(const LumBitmap& shot, int x, int y)
{
    return shot.pixels[static_cast<size_t>(y) * static_cast<size_t>(shot.width) + static_cast<size_t>(x)];
}

// Pixels of the box whose red stands well above green and blue: text drawn in red.
int RedPixels(const LumBitmap& shot, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            uint32_t c = At(shot, x, y);
            n += ((c >> 16) & 0xFF) > ((c >> 8) & 0xFF) + 80 && ((c >> 16) & 0xFF) > (c & 0xFF) + 80;
        }
    return n;
}

struct SkinCase {
    const char* entry;
    const char* element; // the only element whose pixels change; null: the window's background
    int x, y;            // a window pixel the entry decides
    uint32_t builtIn;    // that pixel without a skin (0: only checked to change)
    uint32_t skinned;    // and with the entry
};

const SkinCase kCases[] = {
    {R"(<Color Key="Window.Background" Value="#204060"/>)", nullptr, 290, 190, 0xFFF0F0F0, 0xFF204060},
    {R"(<Color Key="Edit.Background" Value="#FFE0E0"/>)", "edit", 70, 22, 0xFFFFFFFF, 0xFFFFE0E0},
    {R"(<Color Key="Edit.Border" Value="#00FF00"/>)", "edit", 10, 22, 0xFF7A7A7A, 0xFF00FF00},
    {R"(<Color Key="Slider.Thumb" Value="#00FF00"/>)", "slider", 70, 60, 0xFF3070BF, 0xFF00FF00},
    // A larger thumb reaches a pixel the built-in one leaves to the window's background.
    {R"(<Number Key="Slider.ThumbRadius" Value="9"/>)", "slider", 70, 52, 0xFFF0F0F0, 0xFF3070BF},
    {R"(<Color Key="CheckBox.BoxBackground" Value="#FFFF00"/>)", "check", 16, 90, 0xFFFFFFFF, 0xFFFFFF00},
    {R"(<Number Key="CheckBox.BoxSize" Value="20"/>)", "check", 27, 88, 0xFFF0F0F0, 0xFFFFFFFF},
    {R"(<Color Key="Button.Border" Value="#FF0000"/>)", "button", 150, 64, 0xFF707070, 0xFFFF0000},
    {R"(<Color Key="Button.FaceTop" Value="#00FFFF"/><Color Key="Button.FaceBottom" Value="#00FFFF"/>)",
     "button", 190, 64, 0, 0xFF00FFFF},
};

TEST_F(SkinDrawTest, AnEntryOfTheSkinChangesWhatIsDrawnAndOnlyThat)
{
    LumBitmap plain = Draw();
    ASSERT_EQ(300, plain.width);
    for (const SkinCase& c : kCases) {
        if (c.builtIn) {
            EXPECT_EQ(c.builtIn, At(plain, c.x, c.y)) << c.entry;
        }
        EXPECT_NE(c.skinned, At(plain, c.x, c.y)) << c.entry;
    }
    for (const SkinCase& c : kCases) {
        auto skin = Skin(c.entry);
        LumBitmap shot = Draw();
        EXPECT_EQ(c.skinned, At(shot, c.x, c.y)) << c.entry;
        // Nothing outside its control changes: a skin needs only the entries it changes.
        if (!c.element)
            continue;
        LumRect box = Find(m_root.Get(), c.element)->GetActualRect();
        int outside = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                outside += At(shot, x, y) != At(plain, x, y) &&
                           (x < box.x || y < box.y || x >= box.x + box.width || y >= box.y + box.height);
        EXPECT_EQ(0, outside) << c.entry;
    }
    EXPECT_EQ(plain.pixels, Draw().pixels) << "the look comes back with the skin gone";

    // Both looks side by side for a person: tests/lumora_snapshots/skin_built_in.png and
    // skin_other.png.
    std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumora_snapshots";
    std::filesystem::create_directories(folder);
    std::string error;
    EXPECT_TRUE(LumRenderWindowToPng(m_window, (folder / "skin_built_in.png").c_str(), &error)) << error;
    std::string all;
    for (const SkinCase& c : kCases)
        all += c.entry;
    auto other = Skin(all + R"(<Color Key="Control.Foreground" Value="#C00000"/>)");
    EXPECT_TRUE(LumRenderWindowToPng(m_window, (folder / "skin_other.png").c_str(), &error)) << error;
}

TEST_F(SkinDrawTest, TextTakesTheSkinsColourAndFontFamily)
{
    Element* label = Find(m_root.Get(), "label");
    int x0 = static_cast<int>(label->GetCanvasLeft()), y0 = static_cast<int>(label->GetCanvasTop());
    EXPECT_EQ(0, RedPixels(Draw(), x0, y0, x0 + 120, y0 + 24));
    {
        auto skin = Skin(R"(<Color Key="Control.Foreground" Value="#E00000"/>)");
        EXPECT_GT(RedPixels(Draw(), x0, y0, x0 + 120, y0 + 24), 10);
    }
    // The family is measured as it is drawn, so that a layout fits the skin's text.
    std::unique_ptr<ITextMeasurer> pango(LumCreatePangoMeasurer());
    double proportional = pango->Measure(L"iiiiiiii", 16, 0).width;
    auto skin = Skin(R"(<String Key="Control.FontFamily">DejaVu Sans Mono</String>)");
    double mono = pango->Measure(L"iiiiiiii", 16, 0).width;
    EXPECT_GT(mono, proportional * 1.5) << "a monospaced i is much wider than a proportional one";
}

// A combo box's text sits in the middle of its height with room on the left, not in the
// field's top-left corner; so does its caret in edit mode.
TEST_F(SkinDrawTest, AComboBoxsTextIsCentredInItsHeightAndIndented)
{
    Ref<Element> root(Load(R"(<Canvas><ComboBox Name="combo" Left="10" Top="10" Width="140" Height="30"
        Foreground="#E00000" FontSize="12"/></Canvas>)"));
    Window* w = Show(root.Get(), 200, 60);
    auto* combo = static_cast<ComboBox*>(Find(root.Get(), "combo"));
    combo->AddItem(L"Auto");
    combo->SetSelectedIndex(0);
    w->UpdateLayout(true);
    LumBitmap shot;
    std::string error;
    ASSERT_TRUE(LumRenderWindow(w, &shot, &error)) << error;
    int top = 60, bottom = -1, left = 200;
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 130; ++x)
            if (RedPixels(shot, x, y, x + 1, y + 1)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
            }
    ASSERT_GE(bottom, top) << "the text is drawn";
    const int above = top - 10, below = 39 - bottom;
    EXPECT_LE(std::abs(above - below), 3) << "ink rows " << top << ".." << bottom;
    EXPECT_GE(left, 10 + 5);
}

// A toggle button is tinted while checked, unless its layout says its glyph tells the state
// (a maximise button that shows the restore glyph while maximised must not look pressed).
TEST_F(SkinDrawTest, ACheckedToggleIsTintedUnlessItShowsItsStateOtherwise)
{
    Ref<Element> root(Load(R"(<Canvas>
        <CheckBox Name="plain" Left="0" Top="0" Width="32" Height="32" Background="#2B3038" IsChecked="true"/>
        <CheckBox Name="glyph" Left="40" Top="0" Width="32" Height="32" Background="#2B3038" IsChecked="true"
                  ShowsChecked="false"/></Canvas>)"));
    Window* w = Show(root.Get(), 80, 40);
    LumBitmap shot;
    std::string error;
    ASSERT_TRUE(LumRenderWindow(w, &shot, &error)) << error;
    EXPECT_NE(At(shot, 4, 4), 0xFF2B3038u) << "tinted";
    EXPECT_EQ(At(shot, 44, 4), 0xFF2B3038u) << "not tinted";
    EXPECT_FALSE(static_cast<CheckBox*>(Find(root.Get(), "glyph"))->ShowsChecked());
    EXPECT_TRUE(static_cast<CheckBox*>(Find(root.Get(), "glyph"))->IsChecked());
}

// A disabled button (also in a window a modal dialog disabled) is shaded by the skin's entry;
// an enabled one and the built-in look are not.
TEST_F(SkinDrawTest, TheSkinShadesADisabledButtonsFace)
{
    Ref<Element> root(Load(R"(<Canvas>
        <Button Name="on" Left="0" Top="0" Width="40" Height="30" Background="#343941"/>
        <Button Name="off" Left="50" Top="0" Width="40" Height="30" Background="#343941" IsEnabled="false"/>
        </Canvas>)"));
    Window* w = Show(root.Get(), 100, 40);
    auto draw = [&] {
        LumBitmap shot;
        std::string error;
        EXPECT_TRUE(LumRenderWindow(w, &shot, &error)) << error;
        return shot;
    };
    LumBitmap plain = draw();
    EXPECT_EQ(At(plain, 54, 4), 0xFF343941u) << "no shade built in";
    auto skin = Skin(R"(<Color Key="Control.DisabledShade" Value="#80000000"/>)");
    LumBitmap shaded = draw();
    EXPECT_EQ(At(shaded, 4, 4), 0xFF343941u) << "enabled";
    EXPECT_LT(At(shaded, 54, 4) & 0xFF, 0x41u / 2 + 2) << "disabled: darker";
    EnableWindow(w->GetHandle(), FALSE);
    EXPECT_LT(At(draw(), 4, 4) & 0xFF, 0x41u / 2 + 2) << "in a disabled window";
    EnableWindow(w->GetHandle(), TRUE);
}

// The geometry that follows the look: a check box is measured with the skin's box and a slider's
// thumb content sits on the thumb drawn.
TEST_F(SkinDrawTest, MeasuresFollowTheSkinsSizes)
{
    Ref<Element> root(Load(R"(<Canvas><CheckBox Name="auto" Text="Show folders"/></Canvas>)"));
    Window* w = Show(root.Get(), 200, 100);
    Element* check = Find(root.Get(), "auto");
    auto* slider = static_cast<Slider*>(Find(m_root.Get(), "slider"));
    double width = check->GetActualWidth();
    EXPECT_EQ(12, slider->GetThumbRect().width);
    {
        auto skin = Skin(
            R"(<Number Key="CheckBox.BoxSize" Value="30"/><Number Key="Slider.ThumbRadius" Value="9"/>)");
        check->InvalidateLayout();
        w->UpdateLayout(true);
        EXPECT_EQ(width + 16, check->GetActualWidth());
        EXPECT_GE(check->GetActualHeight(), 30);
        EXPECT_EQ(18, slider->GetThumbRect().width);
    }
    check->InvalidateLayout();
    w->UpdateLayout(true);
    EXPECT_EQ(width, check->GetActualWidth());
}

TEST_F(SkinDrawTest, MissingMalformedOrMistypedEntriesLeaveTheBuiltInLook)
{
    LumBitmap plain = Draw();
    auto skin = Skin(R"(<String Key="Unrelated">x</String>
        <Color Key="Edit.Background" Value="pinkish"/>
        <Color Key="Edit.Border" Value="#12345"/>
        <String Key="Slider.Thumb">#00FF00</String>
        <Number Key="Slider.ThumbRadius" Value="9px"/>
        <Number Key="Slider.TrackThickness" Value="-4"/>
        <Number Key="CheckBox.TextGap" Value="1e9"/>
        <Color Key="CheckBox.BoxSize" Value="#202020"/>
        <Number Key="Button.FaceTop" Value="1"/>
        <Color Key="Control.Foreground" Value=""/>
        <Number Key="Control.FontFamily" Value="3"/>
        <Style Key="Button.Border" Background="#FF0000"/>)");
    EXPECT_EQ(plain.pixels, Draw().pixels);
}

TEST_F(SkinDrawTest, TheApplicationsDictionaryComesBeforeTheSharedOne)
{
    auto shared = Merge(App()->GetSharedResources(), R"(<Color Key="Window.Background" Value="#102030"/>)");
    EXPECT_EQ(0xFF102030u, At(Draw(), 290, 190));
    auto own = Skin(R"(<Color Key="Window.Background" Value="#405060"/>)");
    EXPECT_EQ(0xFF405060u, At(Draw(), 290, 190));
}

} // namespace
} // namespace lumtest
