// The save dialog's choices outside the window: proposed names, name cleaning, size presets and
// their fitting, qualities.
#include <gtest/gtest.h>

#include "photoedit/photo_save_dlg.h"
#include "win/desktop.h"

namespace {

// A proposed name is the part after the last separator, slash or backslash, minus its last
// extension, plus "_NR". "a.b.tif" loses just ".tif", and the dot in the folder "photos.d" is not
// taken for an extension. A null source gives the bare suffix.
TEST(SaveChoices, NamesAndCleaning)
{
    struct {
        const wchar_t* source;
        const wchar_t* proposed;
    } names[] = {{L"/photos/IMG_0001.JPG", L"IMG_0001_NR"},
                 {L"/photos/a.b.tif", L"a.b_NR"},
                 {L"/photos.d/noext", L"noext_NR"},
                 {L"C:\\x\\y.jpg", L"y_NR"},
                 {L"", L"_NR"},
                 {nullptr, L"_NR"}};
    for (const auto& n : names)
        EXPECT_STREQ(n.proposed, ProposeSaveName(n.source));

    // The nine characters between the letters are removed in place, not replaced. The result tells
    // whether something was removed, so a second call on the same name returns false.
    CZelStringW name = L"a\"b*c/d:e<f>g?h\\i|j";
    EXPECT_TRUE(CleanSaveName(&name));
    EXPECT_STREQ(L"abcdefghij", name);
    EXPECT_FALSE(CleanSaveName(&name));
    EXPECT_FALSE(CleanSaveName(nullptr));
}

TEST(SaveChoices, PresetsFitAndQuality)
{
    SIZE t{};
    EXPECT_FALSE(SizePresetTarget(0, 4000, 3000, &t));
    EXPECT_FALSE(SizePresetTarget(7, 4000, 3000, &t));
    ASSERT_TRUE(SizePresetTarget(1, 4000, 3000, &t));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), t.cx);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), t.cy);
    // The picture fills the preset's box without distortion and may grow: 300 x 200 in preset 3
    // becomes 400 wide and 200 * 400 / 300 = 266.7, rounded to 267 high. Upright pictures get the
    // box turned.
    struct {
        int preset, w, h;
        LONG cx, cy;
    } fits[] = {{2, 4000, 3000, 800, 600}, {2, 3000, 4000, 600, 800}, {3, 300, 200, 400, 267},
                {3, 200, 300, 267, 400},   {2, 1000, 1000, 600, 600}, {3, 4000, 1000, 400, 100}};
    for (const auto& f : fits) {
        ASSERT_TRUE(SizePresetTarget(f.preset, f.w, f.h, &t));
        SIZE s = FitSaveSize(t, f.w, f.h);
        EXPECT_EQ(f.cx, s.cx) << f.w << "x" << f.h;
        EXPECT_EQ(f.cy, s.cy) << f.w << "x" << f.h;
    }
    // A picture without width must not lead to a division by zero.
    EXPECT_EQ(0, FitSaveSize({800, 600}, 0, 10).cx);
    const int qualities[] = {100, 90, 80, 70, 60, 100, 100};
    // Indexes outside 0 to 4 fall back to quality 100.
    const int indexes[] = {0, 1, 2, 3, 4, 5, -1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(qualities[i], SaveQualityOfIndex(indexes[i]));
}

} // namespace
