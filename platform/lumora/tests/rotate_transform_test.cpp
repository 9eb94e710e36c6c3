// Rotate transforms from layouts: found by name, drawn turned about their centre, turned by
// the program and by storyboards; bad ones fail the load.
#include <cmath>
#include <filesystem>

#include "lumora/render.h"
#include "lumora_fixture.h"

namespace lumtest {
namespace {

class RotateTransformTest : public LumoraTest {
protected:
    // Brightness of a drawn pixel (0 black, 255 white).
    static int Level(const LumBitmap& shot, double x, double y)
    {
        uint32_t p = shot.pixels[static_cast<size_t>(std::lround(y)) * static_cast<size_t>(shot.width) +
                                 static_cast<size_t>(std::lround(x))];
        return static_cast<int>((((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3);
    }
    // Counts the points 20 to 90 units along a line from (50, 101) at the angle that are dark.
    static int DarkAlong(const LumBitmap& shot, double degrees)
    {
        int dark = 0;
        double a = degrees * M_PI / 180;
        for (int t = 20; t <= 90; t += 5)
            dark += Level(shot, 50 + t * std::cos(a), 101 + t * std::sin(a)) < 80 ? 1 : 0;
        return dark;
    }
};

TEST_F(RotateTransformTest, ALineIsDrawnTurnedAndFollowsItsAngle)
{
    Ref<Element> root(Load(R"(<Canvas Name="root" Background="White">
        <Canvas Name="Can_CropLine" Left="50" Top="100" Width="100" Height="2" Background="Black">
          <RotateTransform Name="RT_Angle" Angle="30" CenterX="0" CenterY="1"/>
        </Canvas></Canvas>)"));
    Window* w = Show(root.Get(), 200, 200);
    Element* line = Find(root.Get(), "Can_CropLine");
    Ref<Object> found;
    ASSERT_TRUE(line->FindObject("RT_Angle", found.Out()));
    auto* rt = dynamic_cast<LumRotateTransform*>(found.Get());
    ASSERT_NE(nullptr, rt);
    EXPECT_EQ(line, rt->GetOwner());
    EXPECT_DOUBLE_EQ(30, rt->GetAngle());
    EXPECT_DOUBLE_EQ(1, rt->GetCenterY());

    LumBitmap shot;
    std::string error;
    ASSERT_TRUE(LumRenderWindow(w, &shot, &error)) << error;
    std::filesystem::path shots = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumora_snapshots";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(m_driver.Snapshot(w, (shots / "rotated_line.png").c_str())) << m_driver.LastError();
    EXPECT_EQ(15, DarkAlong(shot, 30)); // every point on the turned line
    EXPECT_EQ(0, DarkAlong(shot, 0));   // none where the line lay unturned

    rt->SetAngle(-45);
    rt->SetAngle(NAN); // refused
    EXPECT_DOUBLE_EQ(-45, rt->GetAngle());
    ASSERT_TRUE(LumRenderWindow(w, &shot, &error)) << error;
    EXPECT_EQ(15, DarkAlong(shot, -45));
    EXPECT_EQ(0, DarkAlong(shot, 30));

    // A storyboard turns it through the transform's name.
    Ref<Resources> res(Resources::LoadFromText(R"(<Resources><Storyboard Key="Spin">
        <Animation Target="RT_Angle" Property="Angle" From="0" To="90" Duration="1"/></Storyboard></Resources>)",
                                               L"", nullptr));
    ASSERT_TRUE(res);
    Ref<LumValue> v(res->FindResource("Spin"));
    ASSERT_TRUE(v);
    Ref<StoryboardTemplate> tmpl(v->GetStoryboardTemplate());
    ASSERT_TRUE(tmpl->Begin(root.Get()));
    m_driver.Advance(500);
    EXPECT_NEAR(45, rt->GetAngle(), 3);
    m_driver.Advance(600);
    EXPECT_DOUBLE_EQ(90, rt->GetAngle());
    ASSERT_TRUE(LumRenderWindow(w, &shot, &error)) << error;
    EXPECT_EQ(15, DarkAlong(shot, 90));
}

TEST_F(RotateTransformTest, BadTransformsFailTheLoad)
{
    const char* cases[] = {
        R"(<Canvas><RotateTransform Angle="x"/></Canvas>)",
        R"(<Canvas><RotateTransform Skew="3"/></Canvas>)",
        R"(<Canvas><RotateTransform/><RotateTransform/></Canvas>)",
    };
    for (const char* xml : cases) {
        Element* root = nullptr;
        EXPECT_EQ(0, App()->LoadLayoutText(xml, L"", &root, nullptr)) << xml;
        EXPECT_EQ(nullptr, root);
        EXPECT_NE(std::string(LumGetLastErrorText()).find("RotateTransform"), std::string::npos)
            << LumGetLastErrorText();
    }
    // Names that are neither elements nor transforms find nothing.
    Ref<Element> root(Load(R"(<Canvas Name="c"><RotateTransform Name="t"/></Canvas>)"));
    Ref<Object> none;
    EXPECT_FALSE(root->FindObject("nothing", none.Out()));
    EXPECT_EQ(nullptr, none.Get());
    EXPECT_TRUE(root->FindObject("c", none.Out()));
    EXPECT_EQ(root.Get(), none.Get());
}

} // namespace
} // namespace lumtest
