// The program's skin "Normal" holds the controls' look with the values the UI layer has built
// in: a window draws the same with the skin as without it, but for the scroll bars, which the
// dark skin draws dark.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "lumora/render.h"
#include "lumora/template_grid.h"
#include "window/ui_resources.h"
#include "window_test_helpers.h"

namespace shelltest {
namespace {

using PubLumora::Element;
using PubLumora::LumBitmap;

class SkinLookTest : public WindowLayerTest {};

// Twelve bare items for a template grid: the grid's own tint and frames are what is drawn.
struct CBareItems : PubLumora::LumArray, PubLumora::IDCDataItemUICustomize {
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    int GetCount() override { return 12; }
    IUnknown* GetItem(int) override { return nullptr; }
    Element* CreateItemUI(IUnknown*, int, Element*) override { return nullptr; }
    int UpdateItemUI(IUnknown*, int, Element*) override { return 1; }
    Element* ReleaseItemUI(IUnknown*, int, Element*) override { return nullptr; }
};

TEST_F(SkinLookTest, TheNormalSkinDrawsTheControlsAsBuiltIn)
{
    // The window and the measurer go however the test ends.
    struct Scene {
        PubLumora::Application* app;
        std::unique_ptr<PubLumora::ITextMeasurer> pango{LumCreatePangoMeasurer()};
        PubLumora::Window* window = nullptr;
        PubLumora::TemplateGrid* grid = nullptr;
        ~Scene()
        {
            if (grid) {
                grid->SetDataArray(nullptr);
                grid->SetItemCustomize(nullptr);
            }
            if (window) {
                window->Destroy();
                window->Release();
            }
            app->SetTextMeasurer(nullptr);
        }
    } scene{App()};
    CBareItems items;
    App()->SetTextMeasurer(scene.pango.get());
    WriteProgramFile("UI/SkinLook.xml", R"(<Canvas Name="root">
      <Edit Name="edit" Left="10" Top="10" Width="140" Height="24" Text="night shots"/>
      <Edit Name="hint" Left="10" Top="40" Width="140" Height="24" HintText="name"/>
      <Slider Left="10" Top="70" Width="140" Height="20" Minimum="0" Maximum="10" Value="3"/>
      <CheckBox Left="10" Top="96" Width="140" Height="20" Text="Show folders" IsChecked="true"/>
      <CheckBox Left="10" Top="120" Width="60" Height="24" Text="T" IsChecked="true" Background="#404040"/>
      <ComboBox Left="10" Top="150" Width="140" Height="24" Items="Fit;100%" SelectedIndex="0"/>
      <Text Left="170" Top="10" Text="Merged picture" FontSize="14"/>
      <Text Left="170" Top="30" Text="Not now" IsEnabled="false"/>
      <Button Name="button" Left="170" Top="60" Width="90" Height="28" Text="OK"/>
      <ScrollPanel Name="scroll" Left="170" Top="100" Width="80" Height="60"><StackPanel><Element Height="300"/></StackPanel></ScrollPanel>
      <Menu Left="270" Top="10" Width="130" Height="60" Padding="0,4,0,4">
        <MenuItem Name="open" Text="Open" Height="24" Padding="12,4,12,4"/>
        <MenuItem Text="Close" Height="24" Padding="12,4,12,4"/>
      </Menu>
      <TemplateGrid Name="grid" Left="270" Top="80" Width="140" Height="100" ItemWidth="40" ItemHeight="30" ItemSpacing="4"/>
    </Canvas>)");
    Element* root = nullptr;
    ASSERT_EQ(1, App()->LoadLayout(L"\\UI\\SkinLook.xml", &root, nullptr)) << LumGetLastErrorText();
    PubLumora::Window* w = scene.window =
        App()->CreateWindow(0, WS_POPUP, L"SkinLook", 0, 0, 420, 200, nullptr);
    if (w)
        w->SetContent(root, 1);
    root->Release();
    ASSERT_NE(w, nullptr);
    w->Show(SW_SHOW);
    m_driver.Pump();
    auto* grid = scene.grid = static_cast<PubLumora::TemplateGrid*>(Find(w->GetContent(), "grid"));
    grid->SetStyle(LUM_GRID_STYLE_MULTISELECT | LUM_GRID_STYLE_FOCUS_FRAME);
    grid->SetDataArray(&items);
    grid->SetItemCustomize(&items);
    m_driver.Pump();
    grid->SelectRange(1, 2, 1);
    grid->SetFocusIndex(2);
    static_cast<PubLumora::MenuItem*>(Find(w->GetContent(), "open"))->SetHighlighted(true);
    Element* edit = Find(w->GetContent(), "edit");
    ASSERT_TRUE(App()->SetFocusedElement(edit));
    static_cast<PubLumora::Edit2*>(edit)->SetSel(0, 5);

    LumBitmap builtIn, skinned;
    std::string error;
    ASSERT_TRUE(LumRenderWindow(w, &builtIn, &error)) << error;
    {
        UiResourceSet set(App());
        set.SetRelativeRoot(L"UI\\");
        ASSERT_EQ(1, set.LoadResource(UI_RESOURCE_SKIN, L"Normal"));
        // The skin does hold the look, so that the comparison below is not between two built-in looks.
        for (const char* key :
             {"Window.Background", "Control.FontFamily", "Edit.Background", "Edit.Selection", "Slider.Thumb",
              "CheckBox.BoxSize", "ComboBox.Arrow", "Button.FaceTop", "Control.FocusRingLine",
              "ScrollBar.Thumb", "Menu.Background", "MenuItem.Highlight", "TemplateGrid.SelectionFrame"}) {
            PubLumora::LumValue* v = App()->GetResources()->FindResource(key);
            EXPECT_NE(v, nullptr) << key;
            if (v)
                v->Release();
        }
        ASSERT_TRUE(LumRenderWindow(w, &skinned, &error)) << error;
    }
    ASSERT_EQ(builtIn.pixels.size(), skinned.pixels.size());

    // Exact everywhere but on the button's gradient face: a skin colour is a whole step of 255,
    // the built-in face is a finer shade, so the face may differ by one step per channel.
    Element* button = Find(w->GetContent(), "button");
    PubLumora::LumRect face = button->GetActualRect();
    const PubLumora::LumRect scroll = Find(w->GetContent(), "scroll")->GetActualRect();
    int elsewhere = 0, faceSteps = 0, scrollDarker = 0;
    for (int y = 0; y < builtIn.height; ++y)
        for (int x = 0; x < builtIn.width; ++x) {
            uint32_t a = builtIn.pixels[static_cast<size_t>(y * builtIn.width + x)];
            uint32_t b = skinned.pixels[static_cast<size_t>(y * builtIn.width + x)];
            if (a == b)
                continue;
            // The scroll bars (the panel's and the grid's): the built-in light track and thumb.
            // (and its edges blended into them): a light grey drawn darker.
            const bool grey = ((a >> 16) & 0xFF) == (a & 0xFF) && ((a >> 8) & 0xFF) == (a & 0xFF);
            const bool bar = grey && (a & 0xFF) >= 0x90 && (b & 0xFF) < (a & 0xFF);
            if (bar || (x >= scroll.x && y >= scroll.y && x < scroll.x + scroll.width &&
                        y < scroll.y + scroll.height)) {
                scrollDarker += (b & 0xFF) < (a & 0xFF);
                continue;
            }
            bool onFace = x >= face.x && y >= face.y && x < face.x + face.width && y < face.y + face.height;
            int step = 0;
            for (int shift = 0; shift < 32; shift += 8)
                step = std::max(step, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                               static_cast<int>((b >> shift) & 0xFF)));
            if (onFace && step <= 1)
                ++faceSteps;
            else
                ++elsewhere;
        }
    EXPECT_EQ(0, elsewhere);
    EXPECT_GT(scrollDarker, 0) << "the dark skin's scroll bar";
    EXPECT_LT(faceSteps, static_cast<int>(face.width * face.height));
}

} // namespace
} // namespace shelltest
