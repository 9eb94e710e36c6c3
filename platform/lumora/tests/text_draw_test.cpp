// Text drawing: text never leaves its box, a text block that asks for trimming ends in an
// ellipsis when it does not fit, a word too long for its line breaks at a separator, and the
// texts a window draws cut by their boxes are found.
#include <functional>
#include <memory>
#include <vector>

#include "lumora/render.h"
#include "lumora_fixture.h"
#include "win/text_convert.h"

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

// A word too long for its line (a kept file's name with its time stamp) breaks after a
// separator that lets the rest fit, not in the middle of a number: pango alone broke
// "...-231327" as "...-2313" / "27". Measured as drawn: the widest line is the first piece.
TEST_F(TextDrawTest, AWordTooLongForItsLineBreaksAtASeparatorNotInANumber)
{
    std::unique_ptr<ITextMeasurer> pango(LumCreatePangoMeasurer());
    const double size = 13;
    const double line = pango->Measure(L"U", size, 0).height;
    const struct {
        const wchar_t* text;
        const wchar_t* fits; // the wrap width is this text's width
        std::vector<const wchar_t*> lines;
    } cases[] = {
        {L"UserConfig.xml.damaged-20261218-231327",
         L"UserConfig.xml.damaged-20261218-2313",
         {L"UserConfig.xml.damaged-20261218-", L"231327"}},
        {L"photo_20261218_231327.jpg", L"photo_20261218_2313", {L"photo_20261218_", L"231327.jpg"}},
        // Split inside the number ("size_12345." / "678901"), the widest line would be 15 px
        // narrower: no tolerance hides it.
        {L"size_12345.678901", L"size_12345.6789", {L"size_", L"12345.678901"}},
        {L"-12345678", L"-1234567", {L"-1234567", L"8"}}, // no separator: broken where it must be
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(NrWideToUtf8(c.text));
        const double width = pango->Measure(c.fits, size, 0).width;
        double widest = 0;
        for (const wchar_t* l : c.lines)
            widest = std::max(widest, pango->Measure(l, size, 0).width);
        const LumSize wrapped = pango->Measure(c.text, size, width);
        EXPECT_NEAR(wrapped.width, widest, 1);
        EXPECT_EQ(wrapped.height, line * double(c.lines.size()));
    }
}

// The texts a window draws cut by their boxes, found as they are drawn: a label narrower than
// its text, an edit box whose value runs past its right edge, a button; a trimmed text (its
// ellipsis is meant), a text in room enough and a wrapped one whose lines all fit are not cut.
TEST_F(TextDrawTest, TextsCutByTheirBoxesAreFoundAsDrawn)
{
    std::unique_ptr<ITextMeasurer> pango(LumCreatePangoMeasurer());
    App()->SetTextMeasurer(pango.get());
    const char* xml = R"(<Canvas Name="root">
        <Text Name="cutLabel" Left="0" Top="0" Width="60" Height="20" FontSize="12" Text="White balance"/>
        <Text Name="label" Left="0" Top="20" Width="120" Height="20" FontSize="12" Text="White balance"/>
        <Edit Name="cutBox" Left="0" Top="40" Width="40" Height="24" Padding="4" FontSize="12" Text="-45.00"/>
        <Edit Name="box" Left="0" Top="70" Width="64" Height="24" Padding="4" FontSize="12" Text="-45.00"/>
        <Button Name="cutButton" Left="0" Top="100" Width="30" Height="24" FontSize="12" Text="Cancel"/>
        <Text Name="trimmed" Left="0" Top="130" Width="40" Height="20" FontSize="12" TextTrimming="CharacterEllipsis"
              Text="a long file name.jpg"/>
        <Text Name="wrapped" Left="0" Top="150" Width="80" Height="60" FontSize="12" TextWrapping="true"
              Text="three short lines of text"/>
        <Text Name="cutWrapped" Left="100" Top="150" Width="80" Height="20" FontSize="12" TextWrapping="true"
              Text="three short lines of text"/>
      </Canvas>)";
    Ref<Element> root(Load(xml));
    ASSERT_TRUE(root);
    Window* window = Show(root.Get(), 200, 220);
    ASSERT_NE(window, nullptr);
    std::vector<LumCutText> cut;
    std::string error;
    ASSERT_TRUE(LumFindCutTexts(window, &cut, &error)) << error;
    std::vector<std::string> names;
    for (const LumCutText& c : cut) {
        names.push_back(c.element);
        EXPECT_TRUE(c.width > c.boxWidth || c.height > c.boxHeight) << c.element;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"cutLabel", "cutBox", "cutButton", "cutWrapped"}));
    EXPECT_FALSE(m_driver.TextsFit(window));
    EXPECT_NE(m_driver.LastError().find("cutLabel \"White balance\" needs"), std::string::npos)
        << m_driver.LastError();
    for (const char* name : {"cutLabel", "cutBox", "cutButton", "cutWrapped"})
        Find(root.Get(), name)->SetVisibility(LUM_COLLAPSED);
    EXPECT_TRUE(m_driver.TextsFit(window)) << m_driver.LastError();
    App()->SetTextMeasurer(nullptr);
}

// Names that differ only at their end (a camera's shots): trimmed in the middle they keep
// their head and their end and read apart; trimmed at the end they read alike. Neither is a
// cut text; the same name untrimmed is.
TEST_F(TextDrawTest, AMiddleTrimmedNameKeepsItsEndAndNamesStayApart)
{
    std::unique_ptr<ITextMeasurer> pango(LumCreatePangoMeasurer());
    App()->SetTextMeasurer(pango.get());
    Ref<Element> root(Load(R"(<StackPanel Name="root">
        <Text Name="m1" Width="140" FontSize="11" TextTrimming="Middle" Text="IMG_20200608_111614_E01.jpg"/>
        <Text Name="m5" Width="140" FontSize="11" TextTrimming="Middle" Text="IMG_20200608_111614_E05.jpg"/>
        <Text Name="e1" Width="140" FontSize="11" TextTrimming="CharacterEllipsis" Text="IMG_20200608_111614_E01.jpg"/>
        <Text Name="e5" Width="140" FontSize="11" TextTrimming="CharacterEllipsis" Text="IMG_20200608_111614_E05.jpg"/>
        <Text Name="fits" Width="140" FontSize="11" TextTrimming="Middle" Text="IMG_0001.jpg"/>
        <Text Name="cut" Width="140" FontSize="11" Text="IMG_20200608_111614_E05.jpg"/>
      </StackPanel>)"));
    ASSERT_TRUE(root);
    Window* window = Show(root.Get(), 200, 140);
    ASSERT_NE(window, nullptr);
    const std::wstring m1 = LumShownText(Find(root.Get(), "m1"));
    const std::wstring m5 = LumShownText(Find(root.Get(), "m5"));
    EXPECT_NE(m1, m5);
    for (const std::wstring& shown : {m1, m5}) {
        SCOPED_TRACE(NrWideToUtf8(shown));
        EXPECT_LT(shown.size(), wcslen(L"IMG_20200608_111614_E05.jpg"));
        EXPECT_EQ(shown.substr(0, 4), L"IMG_");
        size_t ellipsis = shown.find(L'\u2026');
        ASSERT_NE(ellipsis, std::wstring::npos);
        EXPECT_GT(shown.size() - ellipsis - 1, ellipsis) << "more of the end than of the head";
        EXPECT_NE(shown.find(L"614_E0"), std::wstring::npos);
    }
    EXPECT_EQ(LumShownText(Find(root.Get(), "fits")), L"IMG_0001.jpg");
    // Trimmed at the end the two names draw the same pixels.
    LumBitmap shot;
    std::string error;
    ASSERT_TRUE(LumRenderWindow(window, &shot, &error)) << error;
    auto rows = [&](const char* name) {
        LumRect r = Find(root.Get(), name)->GetActualRect();
        std::vector<uint32_t> px;
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
            for (int x = 0; x < 140; ++x)
                px.push_back(PixelAt(shot, x, y));
        return px;
    };
    EXPECT_EQ(rows("e1"), rows("e5"));
    EXPECT_NE(rows("m1"), rows("m5"));
    std::vector<LumCutText> cut;
    ASSERT_TRUE(LumFindCutTexts(window, &cut, &error)) << error;
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].element, "cut");
    App()->SetTextMeasurer(nullptr);
}

// A middle-trimmed caption is fitted once and kept from frame to frame; a new text, width or
// font size fits it again: it shows what the trimming makes of them, never what it made before.
TEST_F(TextDrawTest, AKeptFittedCaptionFollowsItsTextWidthAndFont)
{
    std::unique_ptr<ITextMeasurer> pango(LumCreatePangoMeasurer());
    App()->SetTextMeasurer(pango.get());
    Ref<Element> root(Load(R"(<StackPanel Name="root">
        <Text Name="t" Width="140" FontSize="11" TextTrimming="Middle" Text="IMG_20200608_111614_E01.jpg"/>
      </StackPanel>)"));
    ASSERT_TRUE(root);
    Window* window = Show(root.Get(), 200, 60);
    ASSERT_NE(window, nullptr);
    Element* t = Find(root.Get(), "t");
    auto fittedAfresh = [&] {
        const double size = t->GetFontSize();
        return LumTrimMiddle(t->GetText(), t->GetActualWidth(),
                             [&](const std::wstring& s) { return pango->Measure(s, size, 0).width; });
    };
    LumBitmap shot;
    std::string error;
    std::wstring before = LumShownText(t);
    EXPECT_EQ(NrWideToUtf8(before), NrWideToUtf8(fittedAfresh()));
    EXPECT_NE(before, std::wstring(t->GetText())) << "the case must trim";
    const std::function<void()> changes[] = {
        [&] { t->SetText(L"IMG_20200608_111614_E07.jpg"); },
        [&] { t->SetWidth(100); },
        [&] { t->SetFontSize(9); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(LumRenderWindow(window, &shot, &error)) << error; // drawn: fitted and kept
        changes[i]();
        window->UpdateLayout(true);
        ASSERT_TRUE(LumRenderWindow(window, &shot, &error)) << error;
        const std::wstring shown = LumShownText(t);
        EXPECT_EQ(NrWideToUtf8(shown), NrWideToUtf8(fittedAfresh()));
        EXPECT_NE(shown, before) << "the change must change what shows";
        before = shown;
    }
    App()->SetTextMeasurer(nullptr);
}

// What is kept around the ellipsis, measured one unit a character: the most that fits, a third
// from the head; a text that fits and an empty one stay whole.
TEST(TrimMiddle, KeepsTheMostThatFitsMostlyFromTheEnd)
{
    auto units = [](const std::wstring& t) { return static_cast<double>(t.size()); };
    const std::wstring name = L"IMG_20200608_111614_E05.jpg";
    struct Case {
        double width;
        const wchar_t* kept;
    } cases[] = {
        {27, L"IMG_20200608_111614_E05.jpg"},
        {26, L"IMG_2020\u202608_111614_E05.jpg"},
        {10, L"IMG\u202605.jpg"},
        {1, L"\u2026"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NrWideToUtf8(LumTrimMiddle(name, c.width, units)), NrWideToUtf8(c.kept)) << c.width;
    EXPECT_EQ(LumTrimMiddle(L"", 0, units), L"");
}

TEST_F(TextDrawTest, TrimmingIsReadFromTheLayoutAndABadValueFailsTheLoad)
{
    Ref<Element> root(Load(R"(<Text Name="t" TextTrimming="CharacterEllipsis"/>)"));
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->IsTextTrimming());
    EXPECT_EQ(root->GetTextTrimming(), LUM_TRIM_END);
    Ref<Element> middle(Load(R"(<Text Name="t" TextTrimming="Middle"/>)"));
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->GetTextTrimming(), LUM_TRIM_MIDDLE);
    Element* bad = nullptr;
    EXPECT_EQ(0, App()->LoadLayoutText(R"(<Text TextTrimming="Dots"/>)", L"", &bad, nullptr));
    EXPECT_EQ(bad, nullptr);
}

} // namespace
} // namespace lumtest
