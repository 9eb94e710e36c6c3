// The panels' rules apart from the layout: slider mapping, the edit-box check, the presets, the
// group copies, SameAdjustments and the grey-point picker's map from the view to the picture
// (upright, turned as crop mode shows it, and through an applied straighten and crop, checked
// against real renders).
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "negatron/negatron.h"
#include "photoedit/crop_geometry.h"
#include "photoedit/edit_panel_rules.h"
#include "photoedit/negatron_processor.h"
#include "processor_fixtures.h"

namespace {

int Temperature(int p)
{
    return SliderToValue(p, EDIT_TEMPERATURE_MAX, EDIT_TEMPERATURE_CENTRE, EDIT_TEMPERATURE_MIN);
}
int Tint(int p)
{
    return SliderToValue(p, EDIT_TINT_MAX, EDIT_TINT_CENTRE, EDIT_TINT_MIN);
}
int TintPosition(int v)
{
    return ValueToSlider(v, EDIT_TINT_MAX, EDIT_TINT_CENTRE, EDIT_TINT_MIN);
}
int TemperaturePosition(int v)
{
    return ValueToSlider(v, EDIT_TEMPERATURE_MAX, EDIT_TEMPERATURE_CENTRE, EDIT_TEMPERATURE_MIN);
}

// A picture whose pixels carry their own position (blue = column, green = row).
std::vector<BYTE> PositionDib(int w, int h)
{
    std::vector<BYTE> dib = MakeDib(w, h);
    const int stride = ((w * 24 + 31) / 32) * 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* q = dib.data() + 40 + size_t(h - 1 - y) * stride + size_t(x) * 3;
            q[0] = BYTE(x), q[1] = BYTE(y), q[2] = 0;
        }
    return dib;
}

// The processor's pass of `kind` (1 the full picture) over `source` under `block`, into `render`.
void Develop(CImageData* source, const RawEditParamBlock& block, int kind, CGVAutoPtr<CImageData>& render)
{
    CNegatronProcessor processor;
    ASSERT_TRUE(processor.Start());
    CImageData* out = nullptr;
    const HRESULT hr = processor.Process(source, MakeOperation(block), &out, kind, nullptr, 0);
    processor.Finish();
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(out, nullptr);
    render.Attach(out);
}

// A row of a table of view points: where the point landed in the picture, or, outside it, the
// point left unwritten.
void ExpectLanding(int row, bool inside, POINT p, bool wantInside, LONG fx, LONG fy)
{
    EXPECT_EQ(inside, wantInside) << "row " << row;
    if (wantInside) {
        EXPECT_EQ(p.x, fx) << "row " << row;
        EXPECT_EQ(p.y, fy) << "row " << row;
    } else {
        EXPECT_EQ(p.x, -1) << "row " << row << ": a point outside is not written";
    }
}

TEST(EditPanelRules, SliderPositionsMapToTemperatureAndTint)
{
    struct {
        int position, temperature, tint, tintShown;
    } cases[] = {
        {100, 12000, 150, 100}, {-100, 2000, -150, -100}, {1, 5070, 11, 0},
        {-1, 4970, 9, 0},       {0, 5000, 10, 0},         {50, 8500, 80, 50},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Temperature(c.position), c.temperature) << c.position;
        EXPECT_EQ(Tint(c.position), c.tint) << c.position;
        EXPECT_EQ(TintPosition(c.tint), c.tintShown) << c.position;
    }
    // Every position survives the round trip through the temperature (70 K a step above the
    // centre, 30 K below it: no two positions share a value).
    for (int p = EDIT_SLIDER_MIN; p <= EDIT_SLIDER_MAX; ++p)
        EXPECT_EQ(TemperaturePosition(Temperature(p)), p) << p;
    // A value between two steps shows the position below it in magnitude.
    EXPECT_EQ(TemperaturePosition(5069), 0);
    EXPECT_EQ(TemperaturePosition(4971), 0);
    EXPECT_EQ(TemperaturePosition(2000), -100);
}

TEST(EditPanelRules, EditBoxTexts)
{
    struct {
        const wchar_t* text;
        bool ok;
        int value;
    } cases[] = {
        {L"100", true, 100}, {L"-100", true, -100}, {L" 5", true, 5},           {L"+7", true, 7},
        {L"0", true, 0},     {L"101", false, 0},    {L"-101", false, 0},        {L"", false, 0},
        {L"12a", false, 0},  {L"a", false, 0},      {L"1 2", false, 0},         {L"-", false, 0},
        {L" ", false, 0},    {L"5 ", false, 0},     {L"99999999999", false, 0},
    };
    int row = 0;
    for (const auto& c : cases) {
        int value = 12345;
        EXPECT_EQ(ParseIntEditText(c.text, -100, 100, &value), c.ok) << "row " << row++;
        if (c.ok)
            EXPECT_EQ(value, c.value);
        else
            EXPECT_EQ(value, 12345) << "a refused text leaves the value alone";
    }
    EXPECT_FALSE(ParseIntEditText(nullptr, -100, 100, nullptr));
    // Only what fits the box's buffer is read: nine characters.
    int value = 0;
    EXPECT_TRUE(ParseIntEditText(L"000000042xyz", -100, 100, &value));
    EXPECT_EQ(value, 42);
}

TEST(EditPanelRules, PresetRowsAndModes)
{
    EXPECT_STREQ(g_wbPresets[0].szStringId, "IDS_ASSHOT");
    EXPECT_STREQ(g_wbPresets[1].szStringId, "IDS_AUTO");
    EXPECT_STREQ(g_wbPresets[2].szStringId, "IDS_CUSTOM");
    EXPECT_EQ(WBPresetIndexForMode(WB_MODE_AS_SHOT), 0);
    EXPECT_EQ(WBPresetIndexForMode(WB_MODE_AUTO), 1);
    EXPECT_EQ(WBPresetIndexForMode(WB_MODE_CUSTOM), 2);
    EXPECT_EQ(WBPresetIndexForMode(5), 2) << "an unknown mode shows the custom entry";
    EXPECT_EQ(WBPresetModeForIndex(1), WB_MODE_AUTO);
    EXPECT_EQ(WBPresetModeForIndex(3), -1);
}

TEST(EditPanelRules, ResetBlockAndGroupCopies)
{
    RawEditParamBlock reset = MakeEditResetBlock();
    RawEditParamBlock want = DefaultRawEditParamBlock();
    want.nWBMode = 0;
    want.nTemperature = 5000;
    want.nTint = 10;
    EXPECT_EQ(memcmp(&reset, &want, sizeof want), 0);

    RawEditParamBlock from = reset, to = DefaultRawEditParamBlock();
    from.nBrightness = 30;
    from.nPointX = 7;
    from.nDarks = -20;
    from.nAngleDegrees = 5;
    CopyBasicGroup(&to, from);
    EXPECT_TRUE(BasicGroupEqual(to, from));
    EXPECT_FALSE(ToneGroupEqual(to, from));
    CopyToneGroup(&to, from);
    EXPECT_TRUE(ToneGroupEqual(to, from));
    EXPECT_EQ(to.nAngleDegrees, 0) << "geometry is never copied with the groups";
}

TEST(EditPanelRules, SameAdjustmentsIgnoresModeAndNeutralGroups)
{
    const RawEditParamBlock reset = MakeEditResetBlock();
    RawEditParamBlock b = reset;
    b.nWBMode = 8;
    b.nPickPoint = 1;
    b.nPointX = 40;
    EXPECT_TRUE(SameAdjustments(reset, b)) << "mode and picked point are no adjustment";

    b = reset;
    b.nBasicOn = 0;
    b.nBrightness = 60;
    b.nTemperature = 9000;
    EXPECT_TRUE(SameAdjustments(reset, b)) << "a basic group switched off is neutral";
    b.nBasicOn = 1;
    EXPECT_FALSE(SameAdjustments(reset, b));

    b = reset;
    b.nToneOn = 0;
    b.nLight = 40;
    EXPECT_TRUE(SameAdjustments(reset, b));
    b.nToneOn = 1;
    EXPECT_FALSE(SameAdjustments(reset, b));

    b = reset;
    b.nGeometryOn = 0;
    b.nAngleDegrees = 3;
    b.nFullCropRight = 400;
    EXPECT_TRUE(SameAdjustments(reset, b));
    b.nGeometryOn = 1;
    EXPECT_FALSE(SameAdjustments(reset, b));

    struct {
        LONG RawEditParamBlock::*field;
    } values[] = {{&RawEditParamBlock::nTemperature}, {&RawEditParamBlock::nTint},
                  {&RawEditParamBlock::nSaturation},  {&RawEditParamBlock::nContrast},
                  {&RawEditParamBlock::nBrightness},  {&RawEditParamBlock::nDarks}};
    for (const auto& v : values) {
        b = reset;
        b.*(v.field) += 1;
        EXPECT_FALSE(SameAdjustments(reset, b));
        EXPECT_FALSE(SameAdjustments(b, reset));
    }
}

TEST(EditPanelRules, ViewPointsMapToTheFullPicture)
{
    const SIZE full{1600, 1200}, reduced{400, 300};
    const double fitted[2] = {10, 20};
    struct {
        double x, y;
        const double* offset;
        double unitsPerPixel;
        SIZE shown;
        int tag;
        bool inside;
        LONG fx, fy;
    } cases[] = {
        // The reduced copy fitted at half size: one layout unit is two of its pixels, eight of
        // the full picture's.
        {10, 20, fitted, 0.5, reduced, 4, true, 0, 0},
        {110, 95, fitted, 0.5, reduced, 4, true, 800, 600},
        {209.9, 169.9, fitted, 0.5, reduced, 4, true, 1599, 1199},
        {9.9, 50, fitted, 0.5, reduced, 4, false, 0, 0},
        {210, 50, fitted, 0.5, reduced, 4, false, 0, 0},
        {50, 170, fitted, 0.5, reduced, 4, false, 0, 0},
        // The full picture zoomed to 2 and panned: the corner lies left of and above the view.
        {0, 0, nullptr, 2, full, 1, true, 300, 250},
        {99, 49, nullptr, 2, full, 1, true, 349, 274},
    };
    const double panned[2] = {-600, -500};
    int row = 0;
    for (const auto& c : cases) {
        POINT p{-1, -1};
        const bool inside = MapViewPointToPicture(c.x, c.y, c.offset ? c.offset : panned, c.unitsPerPixel,
                                                  c.shown, c.tag, full, &p);
        ExpectLanding(row, inside, p, c.inside, c.fx, c.fy);
        ++row;
    }
    POINT p;
    EXPECT_FALSE(MapViewPointToPicture(1, 1, fitted, 0, reduced, 4, full, &p));
    EXPECT_FALSE(MapViewPointToPicture(11, 21, fitted, 1, SIZE{0, 0}, 4, full, &p));
}

TEST(EditPanelRules, TurnedViewPointsMapBackToTheFullPicture)
{
    // A 400 x 300 display copy (the 800 x 600 picture reduced by 2) turned in a 446 x 365 box by
    // 10 degrees, clockwise on screen; the box is fitted at half size from (10, 20). The points are
    // given in box pixels: where the render put the named picture points.
    const SIZE full{800, 600}, picture{400, 300}, box{446, 365};
    const double fitted[2] = {10, 20};
    struct {
        double bx, by;
        float angle;
        bool inside;
        LONG fx, fy;
    } cases[] = {
        {223.203, 182.79, 10, true, 400, 300}, // by the picture's centre, (200.25, 150.25)
        // Near the picture's corners: a clockwise turn carries the top-left corner up to the
        // box's top side and the bottom-left one to its left side.
        {53.911, 2.656, 10, true, 4, 4},
        {443.402, 71.334, 10, true, 795, 4},
        {2.598, 293.666, 10, true, 4, 595},
        {392.089, 362.344, 10, true, 795, 595},
        {60, 2.37, 10, true, 16, 1}, // just inside the top side
        // The box's corners are background the picture does not cover.
        {1, 1, 10, false, 0, 0},
        {445, 1, 10, false, 0, 0},
        {1, 364, 10, false, 0, 0},
        {445, 364, 10, false, 0, 0},
        // Turned the other way, the top-left corner lies on the left side, and the point that
        // was inside near the top is background.
        {2.598, 71.334, -10, true, 4, 4},
        {53.911, 2.656, -10, false, 0, 0},
        {443.402, 71.334, -10, false, 0, 0},
        {2.598, 71.334, 10, false, 0, 0},
        // Whole turns do not count.
        {223.203, 182.79, 370, true, 400, 300},
        {53.911, 2.656, -350, true, 4, 4},
    };
    int row = 0;
    for (const auto& c : cases) {
        POINT p{-1, -1};
        const bool inside = MapTurnedViewPointToPicture(fitted[0] + c.bx * 0.5, fitted[1] + c.by * 0.5,
                                                        fitted, 0.5, box, c.angle, picture, 2, full, &p);
        ExpectLanding(row, inside, p, c.inside, c.fx, c.fy);
        ++row;
    }

    // A quarter turn is exact: the box is the picture on its side; its top-left corner shows the
    // picture's bottom-left one.
    const double origin[2] = {0, 0};
    POINT p{-1, -1};
    EXPECT_TRUE(
        MapTurnedViewPointToPicture(10.5, 20.5, origin, 1, SIZE{300, 400}, 90, picture, 1, picture, &p));
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 289);
    // Outside the box, or without a picture, nothing maps.
    EXPECT_FALSE(MapTurnedViewPointToPicture(9, 30, fitted, 0.5, box, 10, picture, 2, full, &p));
    EXPECT_FALSE(MapTurnedViewPointToPicture(120, 110, fitted, 0.5, box, 10, SIZE{0, 0}, 2, full, &p));
    EXPECT_FALSE(MapTurnedViewPointToPicture(120, 110, fitted, 0.5, box, NAN, picture, 2, full, &p));
}

TEST(EditPanelRules, TurnedViewPointsLandOnThePixelsTheRenderDrewThere)
{
    // Crop mode's render of a picture whose pixels carry their own position (blue = column,
    // green = row): the library's turn by 10 degrees over the whole box.
    const int w = 200, h = 150;
    const std::vector<BYTE> dib = PositionDib(w, h);
    CGVAutoPtr<CImageData> source = MakeSource(dib);
    RawEditParamBlock block = PlainBlock();
    block.nGeometryOn = 1;
    block.nForceGeometry = 1;
    block.fAngleFraction = 10.0f;
    block.nPreviewCropRight = w;
    block.nPreviewCropBottom = h;
    CGVAutoPtr<CImageData> turned;
    ASSERT_NO_FATAL_FAILURE(Develop(source, block, 1, turned));
    int size[2] = {0, 0};
    ASSERT_EQ(turned->GetDimensions(size), S_OK);
    ASSERT_GT(size[0], w) << "the whole box";
    const SIZE box{size[0], size[1]};
    const int boxStride = ((box.cx * 24 + 31) / 32) * 4;
    const BYTE* bits = turned->GetBits() + 40;
    const IspGeometryParam geometry{w, h, {0, 0, 0}, 10.0f};

    const double origin[2] = {0, 0};
    int covered = 0, rim = 0;
    for (int by = 0; by < box.cy; ++by)
        for (int bx = 0; bx < box.cx; ++bx) {
            int drawn = 0;
            ASSERT_EQ(ispIsInImage(&geometry, bx, by, &drawn), 0);
            POINT p{-1, -1};
            const bool inside = MapTurnedViewPointToPicture(bx + 0.5, by + 0.5, origin, 1, box, 10.0f,
                                                            SIZE{w, h}, 1, SIZE{w, h}, &p);
            if (drawn) {
                ++covered;
                ASSERT_TRUE(inside) << bx << "," << by << ": a pixel the picture covers maps into it";
                // Bilinear weights blend neighbours: the drawn position is the mapped one within
                // a pixel.
                const BYTE* q = bits + size_t(box.cy - 1 - by) * boxStride + size_t(bx) * 3;
                EXPECT_LE(abs(int(q[0]) - int(p.x)), 1) << bx << "," << by;
                EXPECT_LE(abs(int(q[1]) - int(p.y)), 1) << bx << "," << by;
            } else if (inside) {
                // Only the outer half of the picture's edge pixels is not drawn.
                ++rim;
                EXPECT_TRUE(p.x == 0 || p.y == 0 || p.x == w - 1 || p.y == h - 1) << bx << "," << by;
            }
        }
    EXPECT_NEAR(covered, w * h, w + h) << "the turned picture keeps its area";
    EXPECT_LT(rim, 2 * (w + h));
}

TEST(EditPanelRules, ViewPointsOfAnAppliedCropMapThroughTheCropAndTheTurn)
{
    // An 800 x 600 picture with a 400 x 300 display copy (tag 2), straightened by 10 degrees:
    // boxes of 892 x 730 and 446 x 365. The full render keeps (100, 80) - (700, 560) of its box,
    // the display copy's render the same spot at half size, which the view stretches over the
    // full render's size. Points are given in the shown picture's units (u, v); the view is
    // fitted at half size from (10, 20) or zoomed to 2 and panned.
    const SIZE full{800, 600}, display{400, 300}, fullBox{892, 730}, displayBox{446, 365};
    const VIEW_RENDER_GEOMETRY fullRender{{600, 480}, {600, 480}, {100, 80, 700, 560}, fullBox, 10.0f,
                                          full,       1};
    const VIEW_RENDER_GEOMETRY reduced{{600, 480}, {300, 240}, {50, 40, 350, 280}, displayBox, 10.0f,
                                       display,    2};
    VIEW_RENDER_GEOMETRY nearly = reduced; // shown within the view's rounding of the full size
    nearly.shown = SIZE{601, 481};
    VIEW_RENDER_GEOMETRY stale = fullRender; // still drawing the uncropped picture
    stale.drawn = full;
    VIEW_RENDER_GEOMETRY corner = fullRender; // a rectangle reaching into the box's corner
    corner.shown = corner.drawn = SIZE{200, 200};
    corner.crop = RECT{0, 0, 200, 200};
    VIEW_RENDER_GEOMETRY whole = fullRender; // the whole unturned picture asked: the whole box
    whole.shown = whole.drawn = fullBox;
    whole.crop = RECT{0, 0, 800, 600};
    VIEW_RENDER_GEOMETRY clamped = whole; // a rectangle past the box is clamped to it
    clamped.crop = RECT{-10, -5, 900, 740};
    VIEW_RENDER_GEOMETRY upright = fullRender; // a crop without a turn
    upright.shown = upright.drawn = SIZE{400, 300};
    upright.crop = RECT{100, 50, 500, 350};
    upright.box = full;
    upright.angle = 0.0f;
    VIEW_RENDER_GEOMETRY quarter{{300, 200}, {300, 200}, {0, 100, 300, 300}, {300, 400}, 90.0f,
                                 {400, 300}, 1};
    const double fitted[2] = {10, 20}, panned[2] = {-300, -200};
    struct {
        const VIEW_RENDER_GEOMETRY* view;
        double u, v;
        bool zoomed;
        bool inside;
        LONG fx, fy;
    } cases[] = {
        // The rectangle's middle, box (400, 320), lies left of and above the picture's centre.
        {&fullRender, 300, 240, false, true, 346, 263},
        {&fullRender, 300, 240, true, true, 346, 263},
        {&reduced, 300, 240, false, true, 346, 263},
        {&reduced, 300, 240, true, true, 346, 263},
        {&nearly, 300, 240, false, true, 346, 263},
        // The rectangle's corners: box (100.5, 80.5) and (699.5, 559.5).
        {&fullRender, 0.5, 0.5, false, true, 10, 79},
        {&fullRender, 599.5, 479.5, true, true, 683, 447},
        {&reduced, 1, 1, false, true, 10, 80},
        // Outside the shown picture.
        {&fullRender, -0.5, 100, false, false, 0, 0},
        {&fullRender, 600, 100, true, false, 0, 0},
        {&reduced, 100, 480, false, false, 0, 0},
        // The render on view is not one of this geometry.
        {&stale, 300, 240, false, false, 0, 0},
        // Background of the box the picture does not cover.
        {&corner, 1, 1, false, false, 0, 0},
        {&corner, 100, 1, false, false, 0, 0},
        {&whole, 446, 365, false, true, 400, 300},
        {&clamped, 446, 365, false, true, 400, 300},
        {&upright, 0.5, 0.5, false, true, 100, 50},
        // A quarter turn: the box's top-left corner shows the picture's bottom-left one.
        {&quarter, 10.5, 0.5, false, true, 100, 289},
    };
    int row = 0;
    for (const auto& c : cases) {
        const double* offset = c.zoomed ? panned : fitted;
        const double unitsPerPixel = c.zoomed ? 2 : 0.5;
        POINT p{-1, -1};
        const bool inside = MapRenderedViewPointToPicture(
            offset[0] + c.u * unitsPerPixel, offset[1] + c.v * unitsPerPixel, offset, unitsPerPixel, *c.view,
            c.view->tag > 1 ? full : c.view->picture, &p);
        ExpectLanding(row, inside, p, c.inside, c.fx, c.fy);
        ++row;
    }
    VIEW_RENDER_GEOMETRY empty = fullRender;
    empty.crop = RECT{700, 80, 100, 560};
    POINT p{-1, -1};
    EXPECT_FALSE(MapRenderedViewPointToPicture(10, 20, fitted, 0.5, empty, full, &p));
    empty = fullRender;
    empty.drawn = SIZE{0, 0};
    EXPECT_FALSE(MapRenderedViewPointToPicture(10, 20, fitted, 0.5, empty, full, &p));
}

TEST(EditPanelRules, AppliedCropViewPointsLandOnThePixelsTheRenderDrewThere)
{
    // A picture whose pixels carry their own position (blue = column, green = row), developed
    // straightened by 10 degrees and cropped by the render processor: as the full picture (the
    // full channel, tag 1) and as a display copy reduced by 2 (the preview channel), which the
    // view shows stretched to twice its size. The crop reaches into the box's top-left corner.
    const int w = 200, h = 150;
    const std::vector<BYTE> dib = PositionDib(w, h);
    RawEditParamBlock block = PlainBlock();
    block.nGeometryOn = 1;
    block.nAngleDegrees = 10;
    block.nPreviewCropLeft = block.nFullCropLeft = 5;
    block.nPreviewCropTop = block.nFullCropTop = 3;
    block.nPreviewCropRight = block.nFullCropRight = 180;
    block.nPreviewCropBottom = block.nFullCropBottom = 140;
    block.nPreviewRefWidth = block.nFullRefWidth = w;
    block.nPreviewRefHeight = block.nFullRefHeight = h;
    for (const int kind : {EDIT_KIND_FULL, EDIT_KIND_PREVIEW}) {
        SCOPED_TRACE(kind == EDIT_KIND_FULL ? "full render" : "reduced copy's render");
        const int tag = kind == EDIT_KIND_FULL ? 1 : 2;
        CGVAutoPtr<CImageData> source = MakeSource(dib, tag);
        CGVAutoPtr<CImageData> render;
        ASSERT_NO_FATAL_FAILURE(Develop(source, block, kind, render));
        int size[2] = {0, 0};
        ASSERT_EQ(render->GetDimensions(size), S_OK);
        const SIZE drawn{size[0], size[1]};

        // What the edit manager gathers: the pass's geometry, the library's box.
        VIEW_RENDER_GEOMETRY view{};
        ASSERT_TRUE(GetPassGeometry(block, kind, &view.angle, &view.crop));
        EXPECT_EQ(view.angle, 10.0f);
        const IspGeometryParam geometry{w, h, {0, 0, 0}, view.angle};
        ASSERT_EQ(GetInnerImageRect(&geometry, &view.box, nullptr), 1);
        view.drawn = drawn;
        view.shown = SIZE{drawn.cx * tag, drawn.cy * tag};
        view.picture = SIZE{w, h};
        view.tag = tag;
        const SIZE fullSize{w * tag, h * tag};
        ASSERT_EQ(drawn.cx, 175);
        ASSERT_EQ(drawn.cy, 137);

        const int renderStride = ((drawn.cx * 24 + 31) / 32) * 4;
        const BYTE* bits = render->GetBits() + 40;
        const double origin[2] = {0, 0};
        int covered = 0, background = 0;
        for (int oy = 0; oy < drawn.cy; ++oy)
            for (int ox = 0; ox < drawn.cx; ++ox) {
                int inPicture = 0;
                ASSERT_EQ(ispIsInImage(&geometry, view.crop.left + ox, view.crop.top + oy, &inPicture), 0);
                POINT p{-1, -1};
                // The middle of the render's pixel as the view shows it.
                const bool inside = MapRenderedViewPointToPicture((ox + 0.5) * tag, (oy + 0.5) * tag, origin,
                                                                  1, view, fullSize, &p);
                if (inPicture) {
                    ++covered;
                    ASSERT_TRUE(inside) << ox << "," << oy << ": a pixel the picture covers maps into it";
                    const BYTE* q = bits + size_t(drawn.cy - 1 - oy) * renderStride + size_t(ox) * 3;
                    EXPECT_LE(abs(int(q[0]) - int(p.x / tag)), 1) << ox << "," << oy;
                    EXPECT_LE(abs(int(q[1]) - int(p.y / tag)), 1) << ox << "," << oy;
                } else {
                    ++background;
                    if (inside) { // only the outer half of the picture's edge pixels is not drawn
                        EXPECT_TRUE(p.x / tag == 0 || p.y / tag == 0) << ox << "," << oy;
                    }
                }
            }
        EXPECT_GT(covered, drawn.cx * drawn.cy * 4 / 5);
        EXPECT_GT(background, 50) << "the crop reaches into the box's corner";
    }
}

} // namespace
