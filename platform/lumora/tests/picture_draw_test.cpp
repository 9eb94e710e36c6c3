// Pictures of image elements: scaled once to the pixels they cover and kept between frames, so
// scrolling a grid of thumbnails copies pixels instead of filtering every picture again.
#include "lumora/render.h"
#include "lumora_fixture.h"
#include "test_pictures.h"
#include "win/text_convert.h"

#include "draw/painter.h"

namespace lumtest {
namespace {

class PictureDrawTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(R"(<Canvas Background="#000000">
            <Image Name="img" Left="10" Top="10" Width="100" Height="75"/></Canvas>)"));
        ASSERT_TRUE(m_root);
        m_window = Show(m_root.Get(), 200, 120);
        Element* found = nullptr;
        ASSERT_TRUE(m_root->FindName("img", &found));
        m_image.Reset(static_cast<Image*>(found));
        ASSERT_TRUE(WritePng(m_dir.Path() / "red.png", 160, 120, 0xFFFF0000));
        ASSERT_TRUE(WritePng(m_dir.Path() / "blue.png", 320, 240, 0xFF0000FF));
    }

    LumBitmap Draw()
    {
        LumBitmap shot;
        std::string error;
        EXPECT_TRUE(LumRenderWindow(m_window, &shot, &error)) << error;
        return shot;
    }

    bool SetSource(const char* name)
    {
        return m_image->SetSource(NrUtf8ToWide((m_dir.Path() / name).string()).c_str()) != 0;
    }

    static uint32_t At(const LumBitmap& shot, int x, int y)
    {
        return shot.pixels[static_cast<size_t>(y) * static_cast<size_t>(shot.width) +
                           static_cast<size_t>(x)] &
               0xFFFFFF;
    }

    Ref<Element> m_root;
    Ref<Image> m_image;
    Window* m_window = nullptr;
};

TEST_F(PictureDrawTest, AFrameDrawnIntoAKeptBitmapReusesItsPixelsAndDrawsTheSame)
{
    ASSERT_TRUE(SetSource("red.png"));
    LumBitmap fresh = Draw();
    // A kept frame of the window's size, full of what an earlier frame left.
    LumBitmap kept;
    kept.width = fresh.width;
    kept.height = fresh.height;
    kept.pixels.assign(fresh.pixels.size(), 0x8012AB34u);
    const uint32_t* memory = kept.pixels.data();
    std::string error;
    ASSERT_TRUE(LumRenderWindow(m_window, &kept, &error)) << error;
    EXPECT_EQ(memory, kept.pixels.data());
    EXPECT_EQ(fresh.width, kept.width);
    EXPECT_EQ(fresh.pixels, kept.pixels);
    // Another size is drawn whole at that size.
    LumBitmap small;
    small.width = 3;
    small.height = 2;
    small.pixels.assign(6, 0xFFFFFFFFu);
    ASSERT_TRUE(LumRenderWindow(m_window, &small, &error)) << error;
    EXPECT_EQ(fresh.width, small.width);
    EXPECT_EQ(fresh.height, small.height);
    EXPECT_EQ(fresh.pixels, small.pixels);
}

TEST_F(PictureDrawTest, APictureIsScaledOnceForTheSizeItIsDrawnAt)
{
    ASSERT_TRUE(SetSource("red.png"));
    LumBitmap first = Draw();
    LumScaledPicture* copy = m_image->ScaledPicture().get();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(100, copy->width);
    EXPECT_EQ(75, copy->height);
    EXPECT_TRUE(copy->opaque);
    // Fitted into the box, nothing outside it.
    EXPECT_EQ(0xFF0000u, At(first, 10, 10));
    EXPECT_EQ(0xFF0000u, At(first, 109, 84));
    EXPECT_EQ(0u, At(first, 9, 10));
    EXPECT_EQ(0u, At(first, 110, 84));
    EXPECT_EQ(0u, At(first, 50, 85));

    // The next frame draws the kept copy.
    Draw();
    EXPECT_EQ(copy, m_image->ScaledPicture().get());

    // Another picture, another size, another layout scale: a new copy each.
    ASSERT_TRUE(SetSource("blue.png"));
    LumBitmap blue = Draw();
    ASSERT_NE(copy, m_image->ScaledPicture().get());
    EXPECT_EQ(0x0000FFu, At(blue, 60, 40));
    copy = m_image->ScaledPicture().get();
    m_image->SetWidth(60);
    m_image->SetHeight(45);
    Draw();
    ASSERT_NE(copy, m_image->ScaledPicture().get());
    EXPECT_EQ(60, m_image->ScaledPicture()->width);
    m_window->SetLayoutScale(2);
    Draw();
    EXPECT_EQ(120, m_image->ScaledPicture()->width);
    EXPECT_EQ(90, m_image->ScaledPicture()->height);

    // No picture, no copy.
    ASSERT_TRUE(m_image->SetSource(nullptr));
    Draw();
    EXPECT_FALSE(m_image->ScaledPicture());
}

// The text measurer keeps what it measured: the same text measures alike again, and another
// family measures anew.
TEST_F(PictureDrawTest, MeasuredTextSizesAreKeptPerFamily)
{
    std::unique_ptr<ITextMeasurer> pango(LumCreatePangoMeasurer());
    LumSize a = pango->Measure(L"IMG_0001.JPG", 11, 0);
    LumSize b = pango->Measure(L"IMG_0001.JPG", 11, 0);
    EXPECT_GT(a.width, 0);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_GT(pango->Measure(L"IMG_0001.JPG", 22, 0).width, a.width * 1.5);
    EXPECT_LT(pango->Measure(L"IMG_0001.JPG IMG_0002.JPG", 11, 40).width, 41);
}

// A listed name's '\\' comes escaped (U+DC5C); the user sees it as '\\', not as the mark of
// a broken character. Drawing and measuring lay out the same text.
TEST_F(PictureDrawTest, AFileNamesEscapedBackslashIsShownAsABackslash)
{
    std::unique_ptr<ITextMeasurer> pango(LumCreatePangoMeasurer());
    LumSize escaped = pango->Measure(L"DCIM\xDC5CIMG_0001.JPG", 11, 0);
    LumSize plain = pango->Measure(L"DCIM\\IMG_0001.JPG", 11, 0);
    EXPECT_EQ(escaped.width, plain.width);
    EXPECT_EQ(escaped.height, plain.height);
    EXPECT_NE(pango->Measure(L"DCIM\xFFFDIMG_0001.JPG", 11, 0).width, plain.width);
}

} // namespace
} // namespace lumtest
