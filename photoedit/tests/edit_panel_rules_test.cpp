// The panels' rules apart from the layout: slider mapping, the edit-box check, the presets, the
// group copies and SameAdjustments.
#include <gtest/gtest.h>

#include <string.h>

#include "photoedit/edit_panel_rules.h"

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
        EXPECT_EQ(inside, c.inside) << "row " << row;
        if (c.inside) {
            EXPECT_EQ(p.x, c.fx) << "row " << row;
            EXPECT_EQ(p.y, c.fy) << "row " << row;
        } else {
            EXPECT_EQ(p.x, -1) << "a point outside is not written";
        }
        ++row;
    }
    POINT p;
    EXPECT_FALSE(MapViewPointToPicture(1, 1, fitted, 0, reduced, 4, full, &p));
    EXPECT_FALSE(MapViewPointToPicture(11, 21, fitted, 1, SIZE{0, 0}, 4, full, &p));
}

} // namespace
