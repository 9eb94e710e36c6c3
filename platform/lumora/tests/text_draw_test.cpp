// Text drawing: text never leaves its box, and a text block that asks for trimming ends in an
// ellipsis when it does not fit.
#include "lumora/render.h"
#include "lumora_fixture.h"

namespace lumtest {
namespace {

uint32_t PixelAt(const LumBitmap& shot, int x, int y)
{
    return shot.pixels[static_cast<size_t>(y) * static_cast<size_t>(shot.width) + static_cast<size_t>(x)];
}

bool IsRed(uint32_t c)
{
    return ((c >> 16) & 0xFF) > ((c >> 8) & 0xFF) + 80 && ((c >> 16) & 0xFF) > (c & 0xFF) + 80;
}

int RedIn(const LumBitmap& shot, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(shot.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(shot.width, x1); ++x)
            n += IsRed(PixelAt(shot, x, y));
    return n;
}

class TextDrawTest : public LumoraTest {
protected:
    LumBitmap Draw(const char* xml, int width, int height)
    {
        m_root.Reset(Load(xml));
        EXPECT_TRUE(m_root);
        Window* window = m_root ? Show(m_root.Get(), width, height) : nullptr;
        LumBitmap shot;
        std::string error;
        EXPECT_TRUE(window && LumRenderWindow(window, &shot, &error)) << error;
        return shot;
    }
    Ref<Element> m_root;
};

// Boxes narrower than their text, placed in each way a layout places a text block: red ink
// only inside the box [x0, x1) x [y0, y1).
TEST_F(TextDrawTest, TextIsClippedToItsBox)
{
    struct Case {
        const char* what;
        const char* xml;
        int x0, y0, x1, y1;
    } cases[] = {
        {"a declared width on a canvas",
         R"(<Canvas><Text Left="20" Top="10" Width="60" Height="20" FontSize="14" Foreground="#FF0000"
                   Text="WWWWWWWWWWWWWWWWWWWW"/></Canvas>)",
         20, 10, 80, 30},
        {"centred in a card narrower than the text (both sides)",
         R"(<Canvas><Element Left="40" Top="10" Width="80" Height="40" Background="#FFFFFF">
                <Text VerticalAlignment="Bottom" HorizontalAlignment="Center" Margin="4,0,4,4" FontSize="14"
                      Foreground="#FF0000" Text="WWWWWWWWWWWWWWWWWWWWWWWW"/></Element></Canvas>)",
         44, 10, 116, 46},
        {"a button's centred text",
         R"(<Canvas><Button Left="30" Top="10" Width="50" Height="24" FontSize="14" Foreground="#FF0000"
                   Text="WWWWWWWWWWWWWWWW"/></Canvas>)",
         30, 10, 80, 34},
        {"inside a text block's own border (the width its lines were measured at)",
         R"(<Canvas><Text Left="20" Top="10" Width="60" Height="30" BorderThickness="6" BorderBrush="#20000000"
                   FontSize="14" Foreground="#FF0000" TextWrapping="true" Text="WWWW WWWW WWWW WWWW"/></Canvas>)",
         26, 16, 74, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LumBitmap shot = Draw(c.xml, 200, 60);
        ASSERT_GT(shot.width, 0);
        int inside = RedIn(shot, c.x0, c.y0, c.x1, c.y1);
        int all = RedIn(shot, 0, 0, shot.width, shot.height);
        EXPECT_GT(inside, 20);
        EXPECT_EQ(all, inside) << "ink outside the box";
    }
}

// The ellipsis is three dots on the baseline: the end of a trimmed box has ink only low in the
// line, where cut capitals would have ink at their top too. A text that fits draws the same with
// and without trimming.
TEST_F(TextDrawTest, TrimmingEndsAnOverlongTextInAnEllipsis)
{
    const char* xml = R"(<Canvas>
        <Text Left="10" Top="10" Width="90" Height="24" FontSize="16" Foreground="#FF0000" TextTrimming="CharacterEllipsis"
              Text="WWWWWWWWWWWWWWWWWWWWWWW"/>
        <Text Left="10" Top="40" Width="90" Height="24" FontSize="16" Foreground="#FF0000"
              Text="WWWWWWWWWWWWWWWWWWWWWWW"/>
        <Text Left="10" Top="70" Width="90" Height="24" FontSize="16" Foreground="#FF0000" TextTrimming="CharacterEllipsis"
              Text="WW"/>
        <Text Left="10" Top="100" Width="90" Height="24" FontSize="16" Foreground="#FF0000" Text="WW"/>
      </Canvas>)";
    LumBitmap shot = Draw(xml, 200, 130);
    ASSERT_GT(shot.width, 0);
    // The last 8 columns with ink of each line: only low ink (the dots) when trimmed, ink in
    // the upper half (a cut W) when not.
    auto lastInk = [&](int top) {
        for (int x = 99; x >= 10; --x)
            if (RedIn(shot, x, top, x + 1, top + 24) > 0)
                return x;
        return -1;
    };
    int trimmedEnd = lastInk(10), cutEnd = lastInk(40);
    ASSERT_GT(trimmedEnd, 40);
    ASSERT_GT(cutEnd, 40);
    EXPECT_EQ(0, RedIn(shot, trimmedEnd - 7, 10, trimmedEnd + 1, 18));
    EXPECT_GT(RedIn(shot, trimmedEnd - 7, 18, trimmedEnd + 1, 34), 0) << "the ellipsis' dots";
    EXPECT_GT(RedIn(shot, cutEnd - 7, 40, cutEnd + 1, 48), 5);
    EXPECT_GT(RedIn(shot, 10, 10, 40, 18), 10) << "the text before the ellipsis";
    EXPECT_EQ(RedIn(shot, 100, 0, 200, 130), 0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 90; ++x)
            ASSERT_EQ(PixelAt(shot, 10 + x, 70 + y), PixelAt(shot, 10 + x, 100 + y)) << x << "," << y;
}

TEST_F(TextDrawTest, TrimmingIsReadFromTheLayoutAndABadValueFailsTheLoad)
{
    Ref<Element> root(Load(R"(<Text Name="t" TextTrimming="CharacterEllipsis"/>)"));
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->IsTextTrimming());
    Element* bad = nullptr;
    EXPECT_EQ(0, App()->LoadLayoutText(R"(<Text TextTrimming="Dots"/>)", L"", &bad, nullptr));
    EXPECT_EQ(bad, nullptr);
}

} // namespace
} // namespace lumtest
