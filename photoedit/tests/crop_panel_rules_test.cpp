// The crop panel's text rules and the straighten ruler's digits: the proportion table, the
// ratio text of a crop size, the typed angle and the digits of a ruler angle.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "photoedit/crop_panel_rules.h"
#include "core/gv_object.h"
#include "lumora/element.h"
#include "lumora/transform.h"
#include "photoedit/crop_ruler.h"

namespace {

// A 3 : 2 picture in pixels, handed over as the picture size that "Original" stands for. Row 0 and
// the 2X3 row therefore describe the same shape, which lets the tests check which of them wins.
const SIZE k32Photo{3000, 2000};

TEST(CropPanelRules, ProportionRowsParseInHundredths)
{
    struct Case {
        int index;
        int w, h;
    };
    // Row 0 returns the picture's own size unscaled; the fixed rows return each side times 100, so
    // 2.35X1 becomes 235 by 100. Indexes 8 and -1 give 0 by 0.
    const Case cases[] = {
        {0, 3000, 2000}, {1, 100, 100},  {2, 200, 300},   {3, 300, 400}, {4, 400, 500},
        {5, 235, 100},   {6, 1600, 900}, {7, 1600, 1000}, {8, 0, 0},     {-1, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 proves that the refused indexes really write zeros, because outputs
        // left untouched would stay -1.
        int w = -1, h = -1;
        ParseProportion(c.index, k32Photo, &w, &h);
        EXPECT_EQ(w, c.w) << "row " << c.index;
        EXPECT_EQ(h, c.h) << "row " << c.index;
    }
    EXPECT_STREQ(GetCropProportionRows()[0].stringId, "IDS_CROPRATIO_ORIGINAL");
    EXPECT_STREQ(GetCropProportionRows()[5].text, L"2.35X1");

    struct Side {
        const wchar_t* text;
        int hundredths;
    };
    // Digits past the second decimal are cut, not rounded: 0.029 gives 2, not 3. Reading stops at
    // the first foreign character, so "7a" counts as 7, and an empty text gives 0.
    const Side sides[] = {{L"2.35", 235}, {L"16", 1600}, {L"1.5", 150},
                          {L"", 0},       {L"7a", 700},  {L"0.029", 2}};
    for (const Side& s : sides)
        EXPECT_EQ(ParseProportionSide(s.text, std::wcslen(s.text)), s.hundredths)
            << std::wstring(s.text).size();
}

TEST(CropPanelRules, MatchingARatio)
{
    struct Case {
        int w, h;
        int row;
    };
    // The match allows a small tolerance: 1000 by 425 is 2.353 and still finds the 2.35 row, while
    // 1400 by 1000 is 1.4, too far from both 4 : 3 and 3 : 2. A zero side matches no row.
    const Case cases[] = {
        {300, 200, 0}, // the photo's own proportion comes first
        {200, 300, 0}, // either way round
        {500, 500, 1},   {400, 300, 3},    {235, 100, 5}, {1000, 425, 5}, {1920, 1080, 6},
        {1600, 1000, 7}, {1400, 1000, -1}, {0, 100, -1},  {100, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchProportion(c.w, c.h, k32Photo), c.row) << c.w << "x" << c.h;
    // Without a picture size "Original" matches nothing and 3 : 2 is the "2X3" row.
    EXPECT_EQ(MatchProportion(300, 200, SIZE{0, 0}), 2);
}

TEST(CropPanelRules, RatioTexts)
{
    struct Case {
        int w, h;
        const wchar_t* text;
    };
    // Sides that reduce to small whole numbers are shown that way: 1400 by 1000 divided by 200 is
    // 7X5. Others are divided by one power of ten that brings both between 10 and 100, then
    // rounded to two decimals: 10007 by 20011 over 1000 gives 10.01X20.01. A zero side gives an
    // empty text.
    const Case cases[] = {
        {1400, 1000, L"7X5"},
        {4099, 3001, L"40.99X30.01"},
        {2350, 1000, L"2.35X1"}, // a row in its own words
        {1920, 1080, L"16X9"},
        {3000, 2000, L"3X2"}, // "Original": the reduced sides
        {123, 457, L"12.30X45.70"},
        {10007, 20011, L"10.01X20.01"},
        {0, 100, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatCropRatioText(c.w, c.h, k32Photo), std::wstring(c.text)) << c.w << "x" << c.h;
}

TEST(CropPanelRules, TypedAngles)
{
    struct Case {
        const wchar_t* text;
        int valid;
        const wchar_t* shown; // the normalised angle as the box shows it, for a valid text
    };
    // Letters count as a valid zero, whereas an empty text, a NaN, an infinity or a number beyond
    // the limits is refused, not clamped. Further decimals are accepted and cut for display, so
    // 3.456 shows 3.45.
    const Case cases[] = {
        {L"45", 1, L"45.00"},   {L"-45", 1, L"-45.00"},   {L"45.01", 0, nullptr}, {L"-45.5", 0, nullptr},
        {L"abc", 1, L"0.00"},   {L"nan", 0, nullptr},     {L"-inf", 0, nullptr},  {L"", 0, nullptr},
        {L"3.456", 1, L"3.45"}, {L"-12.3", 1, L"-12.30"}, {L" 7", 1, L"7.00"},
    };
    for (const Case& c : cases) {
        const ANGLE_TEXT_CHECK check = CheckAngleText(c.text, -45.0f, 45.0f);
        EXPECT_EQ(check.valid, c.valid) << std::wstring(c.text).size();
        // Refused rows carry a null expected text, and building a wstring from null is undefined,
        // so the comparison must stay inside this branch.
        if (c.valid) {
            EXPECT_TRUE(std::isfinite(check.angle));
            EXPECT_EQ(FormatStraightenAngle(NormaliseStraightenAngle(check.angle)), std::wstring(c.shown));
        }
    }
    // The check already returns the angle 0.001 further from zero than typed. The loop above
    // normalises it once more, so the shown hundredths must survive both steps.
    EXPECT_NEAR(CheckAngleText(L"2", -45, 45).angle, 2.001f, 1e-5) << "moved away from zero";
    EXPECT_NEAR(CheckAngleText(L"-2", -45, 45).angle, -2.001f, 1e-5);
    EXPECT_EQ(CheckAngleText(nullptr, -45, 45).valid, 0);
}

TEST(CropRuler, StraightenAnglesAreCutMovedAndClamped)
{
    struct Case {
        float in, out;
    };
    // The angle is cut to hundredths toward zero, then moved 0.001 outward: -3.456 becomes -3.45,
    // then -3.451. The move matters because 10.2f is stored slightly below 10.2, and cutting
    // digits from it directly could yield 10.19. Zero, and anything cut to zero, moves to the
    // positive side. Out-of-range input ends exactly on the limit, without the extra 0.001.
    const Case cases[] = {{-3.456f, -3.451f}, {10.2f, 10.201f}, {0.0f, 0.001f},    {-0.004f, 0.001f},
                          {46.0f, 45.0f},     {-90.0f, -45.0f}, {44.999f, 44.991f}};
    // The tolerance is a tenth of the 0.001 shift, so a result lacking the shift fails here.
    for (const Case& c : cases)
        EXPECT_NEAR(NormaliseStraightenAngle(c.in), c.out, 1e-4) << c.in;
    // NaN becomes exactly zero, unlike a real zero, which is moved to 0.001.
    EXPECT_EQ(NormaliseStraightenAngle(NAN), 0.0f);
}

TEST(CropRuler, DigitsOfAnAngle)
{
    struct Case {
        float angle;
        const wchar_t* high;
        // 1 when the separate minus block is needed, 0 when the minus is absent or fits into one
        // of the digit texts.
        int sign;
        const wchar_t* low;
        const wchar_t* tenths;
        const wchar_t* hundredths;
    };
    // The minus has three places. With two whole digits the tens fill the high slot, so the
    // separate sign appears; with one digit the minus takes the high slot itself; below one degree
    // it joins the low digit as "-0".
    const Case cases[] = {
        {-3.456f, L"-", 0, L"3", L"4", L"5"}, {-12.3f, L"1", 1, L"2", L"3", L"0"},
        {10.2f, L"1", 0, L"0", L"2", L"0"},   {3.456f, L"", 0, L"3", L"4", L"5"},
        {-0.5f, L"", 0, L"-0", L"5", L"0"},   {45.0f, L"4", 0, L"5", L"0", L"0"},
        {-45.0f, L"4", 1, L"5", L"0", L"0"},
    };
    for (const Case& c : cases) {
        const CROP_RULER_DIGITS d = ComputeCropRulerDigits(c.angle);
        EXPECT_EQ(d.high, std::wstring(c.high)) << c.angle;
        EXPECT_EQ(d.signVisible, c.sign) << c.angle;
        EXPECT_EQ(d.low, std::wstring(c.low)) << c.angle;
        EXPECT_EQ(d.tenths, std::wstring(c.tenths)) << c.angle;
        EXPECT_EQ(d.hundredths, std::wstring(c.hundredths)) << c.angle;
    }
}

TEST(CropRuler, ALineGivesTheAngleThatLevelsIt)
{
    CropRuler ruler; // no elements: the angle is still worked out
    ruler.RulerStart(0, 0, 0.0f);
    EXPECT_EQ(ruler.IsActive(), 1);
    ruler.RulerDrag(100, 10, 0.0f);
    // Screen y grows downward, so a line falling 10 over 100 gives minus atan(10 / 100), about
    // -5.71 degrees.
    EXPECT_NEAR(ruler.GetShownAngle(), -5.71f, 0.01f);
    EXPECT_NEAR(ruler.RulerEnd(), -5.71f, 0.01f);
    EXPECT_EQ(ruler.IsActive(), 0);
}

} // namespace

namespace {

TEST(CropPanelRules, GeometryGroupRoundTripsThroughABlock)
{
    RawEditParamBlock block = DefaultRawEditParamBlock();
    // The numbers set below differ between neighbouring members, so two swapped in the copy would
    // be noticed.
    CROP_GEOMETRY g = EmptyCropGeometry();
    g.nAngleDegrees = 90;
    g.fAngleFraction = -3.451f;
    g.nForceGeometry = 1;
    g.preview = RECT{1, 2, 3, 4};
    g.previewRef = SIZE{600, 400};
    g.full = RECT{5, 6, 7, 8};
    g.fullRef = SIZE{3000, 2000};
    SetBlockGeometry(&block, g);
    EXPECT_EQ(block.nAngleDegrees, 90);
    EXPECT_EQ(block.fAngleFraction, -3.451f);
    EXPECT_EQ(block.nPreviewCropBottom, 4);
    EXPECT_EQ(block.nPreviewRefHeight, 400);
    EXPECT_EQ(block.nFullCropLeft, 5);
    EXPECT_EQ(block.nFullRefWidth, 3000);
    EXPECT_EQ(block.nToneOn, 1) << "the tone group is left alone";
    const CROP_GEOMETRY back = GetBlockGeometry(block);
    // A byte comparison also covers the members not checked one by one above, such as the
    // rectangles' other edges.
    EXPECT_EQ(std::memcmp(&back, &g, sizeof(g)), 0);
}

TEST(CropPanelRules, ValidRectanglesAndTheFullPicturesRectangle)
{
    struct Case {
        RECT r;
        SIZE ref;
        bool valid;
    };
    // Right and bottom are exclusive, so an edge equal to the reference size is valid and one
    // pixel more is not. Empty or reversed rectangles and an empty reference are refused.
    const Case cases[] = {
        {{0, 0, 600, 400}, {600, 400}, true}, // the whole unturned picture
        {{10, 10, 20, 20}, {600, 400}, true}, {{0, 0, 601, 400}, {600, 400}, false},
        {{0, 0, 0, 0}, {600, 400}, false},    {{20, 10, 10, 20}, {600, 400}, false},
        {{0, 0, 10, 10}, {0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCropRectValid(c.r, c.ref), c.valid) << c.r.left << "," << c.r.right;

    // Both sides scale by 3000 / 600 = 5, so the left edge 60 becomes 300 and the bottom edge 240
    // becomes 1200.
    const RECT full = FullCropFromPreview(RECT{60, 40, 360, 240}, SIZE{600, 400}, SIZE{3000, 2000});
    EXPECT_EQ(full.left, 300);
    EXPECT_EQ(full.top, 200);
    EXPECT_EQ(full.right, 1800);
    EXPECT_EQ(full.bottom, 1200);
    // A display copy that is not an exact fraction keeps the proportion of the frame.
    const RECT odd = FullCropFromPreview(RECT{33, 17, 333, 217}, SIZE{1024, 683}, SIZE{4099, 2734});
    // The frame is 300 by 200, hence 1.5; the tolerance leaves room for edges rounded to whole
    // pixels.
    EXPECT_NEAR(double(odd.right - odd.left) / (odd.bottom - odd.top), 1.5, 0.01);
    EXPECT_LE(odd.right, 4099 + 4);
}

} // namespace

namespace {

// The ruler over elements of its own: the line, its turn and the five text blocks.
TEST(CropRuler, ShowsTheDigitsAndTurnsTheLine)
{
    using namespace PubLumora;
    CGVAutoPtr<Element> root;
    root.Attach(Element::Create(LUM_KIND_CANVAS));
    CGVAutoPtr<Element> line;
    line.Attach(Element::Create(LUM_KIND_BORDER));
    // The ruler receives only the root, so its parts must be named and hung in the tree before
    // FindElements runs.
    line->SetName("Can_CropLine");
    CGVAutoPtr<LumRotateTransform> turn;
    turn.Attach(LumRotateTransform::Create());
    turn->SetName("RT_Angle");
    line->SetRenderTransform(turn);
    root->AddChild(line);
    // Index order used by the checks below: hundredths, tenths, low digit, high digit, separate
    // minus.
    const char* names[5] = {"Txt_DL", "Txt_DH", "Txt_L", "Txt_H", "Txt_Sub"};
    CGVAutoPtr<Element> texts[5];
    for (int i = 0; i < 5; ++i) {
        texts[i].Attach(Element::Create(LUM_KIND_TEXT));
        texts[i]->SetName(names[i]);
        root->AddChild(texts[i]);
    }

    CropRuler ruler;
    ruler.FindElements(root);
    ruler.RulerStart(40, 50, -12.3f);
    EXPECT_EQ(line->GetVisibility(), LUM_VISIBLE);
    EXPECT_EQ(line->GetLeft(), 40);
    EXPECT_EQ(line->GetTop(), 50);
    EXPECT_STREQ(texts[3]->GetText(), L"1") << "the current angle is shown at the start";
    EXPECT_EQ(texts[4]->GetVisibility(), LUM_VISIBLE);
    EXPECT_STREQ(texts[2]->GetText(), L"2");

    // The pointer moved 100 across and 10 down from the start, a length of 100.499, which the
    // width cuts to 100.
    ruler.RulerDrag(140, 60, 0.0f);
    EXPECT_NEAR(ruler.GetShownAngle(), -5.71f, 0.01f);
    EXPECT_EQ(line->GetWidth(), 100) << "the line's length, truncated";
    // Going from -12.3 to -5.71 moves the minus into the high slot, so the separate sign shown at
    // the start must disappear again.
    EXPECT_STREQ(texts[3]->GetText(), L"-");
    EXPECT_NE(texts[4]->GetVisibility(), LUM_VISIBLE);
    EXPECT_STREQ(texts[2]->GetText(), L"5");
    EXPECT_STREQ(texts[1]->GetText(), L"7");
    EXPECT_STREQ(texts[0]->GetText(), L"1");
    // The line's turn has the opposite sign of the straighten angle: it follows the pointer, while
    // the angle undoes that slope.
    EXPECT_NEAR(turn->GetAngle(), 5.71, 0.05) << "the line drawn turned down toward the pointer";

    EXPECT_NEAR(ruler.RulerEnd(), -5.71f, 0.01f);
    EXPECT_NE(line->GetVisibility(), LUM_VISIBLE);
    ruler.ReleaseElements();
}

} // namespace
