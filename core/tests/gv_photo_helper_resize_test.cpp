// The picture steps of the loader on pictures built in memory: EXIF rotation codes, turning
// the image layer, oriented sizes, and resizing layers and pictures with their masks.
#include <gtest/gtest.h>

#include <vector>

#include "core/gv_photo_helper.h"

using namespace Galvane3;

namespace {

// A picture with one w x h layer (a constant colour, a mask when asked) and an orientation.
struct CPicture {
    // Owned by this struct: the constructor creates it and the destructor destroys it. The
    // inserted layer goes with the picture, so tests don't destroy it themselves.
    ZELPICTURE* picture = nullptr;
    CPicture(LONG w, LONG h, WORD orientation, bool mask = false)
    {
        picture = zelCreatePicture(0);
        ZELLAYER* layer = zelCreateLayer(w, h, 24);
        // Rows are packed at w * 3 bytes without padding, the stride passed below. Bytes run blue,
        // green, red, the order Constant() compares in.
        std::vector<BYTE> px(size_t(w) * h * 3);
        for (size_t i = 0; i < px.size(); i += 3)
            px[i] = 10, px[i + 1] = 120, px[i + 2] = 230;
        zelSetLayerBits(layer, nullptr, px.data(), w * 3);
        if (mask) {
            ZELLAYER* m = zelCreateLayer(w, h, 8);
            // One byte per pixel, so the mask's stride is w. The value 99 lets a later check tell
            // a carried-over mask from a blank one.
            std::vector<BYTE> a(size_t(w) * h, 99);
            zelSetLayerBits(m, nullptr, a.data(), w);
            zelLayerAttachMask(layer, m);
        }
        zelInsertLayer(picture, layer, 1);
        zelSetPictureProp(picture, ZEL_PROP_WIDTH, &w, sizeof w);
        zelSetPictureProp(picture, ZEL_PROP_HEIGHT, &h, sizeof h);
        // Orientation 0 stands for a picture without the tag: nothing is written, rather than a
        // tag holding 0.
        if (orientation)
            zelSetExifInfo(picture, ZEL_EXIF_ORIENTATION, &orientation, sizeof orientation);
    }
    ~CPicture() { zelDestroyPicture(picture); }
    LONG Prop(LONG id) const
    {
        LONG v = 0;
        zelGetPictureProp(picture, id, &v, sizeof v);
        return v;
    }
    LONG Exif(LONG item) const
    {
        LONG v = 0;
        zelGetExifInfo(picture, item, &v, sizeof v);
        return v;
    }
};

// Right and bottom are exclusive, so the differences give width and height directly.
RECT Rect(const ZELLAYER* layer)
{
    RECT r{};
    zelGetLayerProp(layer, ZEL_LPROP_RECT, &r, sizeof r);
    return r;
}

// Every pixel of the layer equals (b, g, r).
bool Constant(const ZELLAYER* layer, BYTE b, BYTE g, BYTE r)
{
    RECT rc = Rect(layer);
    LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
    std::vector<BYTE> px(size_t(w) * h * 3);
    // A failed read counts as a mismatch. The loop below checks colour alone, so callers test the
    // layer's size separately.
    if (zelGetLayerBits(layer, nullptr, px.data(), w * 3) != ZEL_OK)
        return false;
    for (size_t i = 0; i < px.size(); i += 3)
        if (px[i] != b || px[i + 1] != g || px[i + 2] != r)
            return false;
    return true;
}

} // namespace

TEST(PhotoHelperLayers, ExifQuarterTurnsNeedALandscapeLayer)
{
    struct {
        LONG w, h;
        WORD orientation;
        // Expected number of quarter turns. Code 6 gives 1 and code 8 gives 3 when the layer is
        // wider than tall; a 4 x 8 or 4 x 4 layer gives 0 for them. Code 3 gives 2 for every
        // shape, since a half turn keeps the sides. The mirrored codes 2 and 5 give 0.
        LONG rotation;
    } cases[] = {{8, 4, 6, 1}, {8, 4, 3, 2}, {8, 4, 8, 3}, {8, 4, 1, 0}, {8, 4, 2, 0}, {8, 4, 5, 0},
                 {8, 4, 0, 0}, {4, 8, 6, 0}, {4, 8, 3, 2}, {4, 4, 3, 2}, {4, 4, 6, 0}, {4, 4, 8, 0}};
    for (const auto& c : cases) {
        CPicture p(c.w, c.h, c.orientation);
        EXPECT_EQ(CGVPhotoHelper::GetExifRotation(p.picture), c.rotation)
            << c.w << "x" << c.h << " orientation " << c.orientation;
    }
    EXPECT_EQ(CGVPhotoHelper::GetExifRotation(nullptr), 0);
    ZELPICTURE* empty = zelCreatePicture(0);
    WORD six = 6;
    // The tag alone is not enough: code 6 on a picture without a layer has no shape to judge, so
    // the answer is 0.
    zelSetExifInfo(empty, ZEL_EXIF_ORIENTATION, &six, sizeof six);
    EXPECT_EQ(CGVPhotoHelper::GetExifRotation(empty), 0) << "no layer";
    zelDestroyPicture(empty);
}

TEST(PhotoHelperLayers, RotateLayerTurnsAndResizesThePicture)
{
    for (LONG rotation : {0, 1, 2, 3}) {
        CPicture p(8, 4, 6, true);
        // Must be null before the call; RotateLayer refuses an out pointer that already holds
        // something, as checked further down.
        ZELLAYER* layer = nullptr;
        ASSERT_EQ(CGVPhotoHelper::RotateLayer(rotation, p.picture, &layer), S_OK);
        ASSERT_EQ(layer, zelGetLayer(p.picture, 1)) << "the handed-out layer is the picture's";
        RECT r = Rect(layer);
        // Odd quarter turns exchange the sides, 8 x 4 to 4 x 8; 0 and 2 keep them.
        bool swap = rotation % 2 == 1;
        EXPECT_EQ(r.right - r.left, swap ? 4 : 8);
        EXPECT_EQ(r.bottom - r.top, swap ? 8 : 4);
        EXPECT_TRUE(Constant(layer, 10, 120, 230));
        ASSERT_NE(zelLayerGetMask(layer), nullptr) << "the mask turns with it";
        // The fixture writes no EXIF pixel size, so these tags are expected only after a real
        // turn.
        if (rotation) {
            EXPECT_EQ(p.Prop(ZEL_PROP_WIDTH), swap ? 4 : 8);
            EXPECT_EQ(p.Prop(ZEL_PROP_HEIGHT), swap ? 8 : 4);
            EXPECT_EQ(p.Exif(ZEL_EXIF_PIXEL_X), swap ? 4 : 8);
            EXPECT_EQ(p.Exif(ZEL_EXIF_PIXEL_Y), swap ? 8 : 4);
        }
    }
    CPicture p(8, 4, 6);
    ZELLAYER* layer = nullptr;
    // Just a non-null value to fill the out slot. It points to no layer and must not be
    // dereferenced.
    ZELLAYER* taken = reinterpret_cast<ZELLAYER*>(&p);
    EXPECT_EQ(CGVPhotoHelper::RotateLayer(1, p.picture, &taken), E_FAIL) << "out already set";
    EXPECT_EQ(CGVPhotoHelper::RotateLayer(1, nullptr, &layer), E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::RotateLayer(1, p.picture, nullptr), E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::RotateLayer(4, p.picture, &layer), E_FAIL);
    ZELPICTURE* empty = zelCreatePicture(0);
    // Rotation 0 still needs a layer to hand out, so an empty picture fails even when nothing has
    // to turn.
    EXPECT_EQ(CGVPhotoHelper::RotateLayer(0, empty, &layer), E_FAIL);
    zelDestroyPicture(empty);
}

TEST(PhotoHelperLayers, FourQuarterTurnsGiveTheLayerBack)
{
    CPicture p(5, 3, 0);
    ZELLAYER* first = zelGetLayer(p.picture, 1);
    // 45 bytes of i * 7 cut to a byte: the last, 44 * 7 = 308, becomes 52. As 7 is odd, no two of
    // them are equal, so a misplaced pixel or swapped channel shows up. The uneven 5 x 3 shape
    // also changes the row length from 15 to 9 bytes at each turn.
    std::vector<BYTE> pattern(5 * 3 * 3);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = BYTE(i * 7);
    zelSetLayerBits(first, nullptr, pattern.data(), 15);
    for (int turn = 0; turn < 4; ++turn) {
        ZELLAYER* layer = nullptr;
        ASSERT_EQ(CGVPhotoHelper::RotateLayer(1, p.picture, &layer), S_OK);
    }
    std::vector<BYTE> back(pattern.size());
    // The layer is fetched again instead of using the pointer from before the turns. After four
    // turns it is 5 wide again, so the stride is back to 15.
    ASSERT_EQ(zelGetLayerBits(zelGetLayer(p.picture, 1), nullptr, back.data(), 15), ZEL_OK);
    EXPECT_EQ(back, pattern);
}

TEST(PhotoHelperLayers, OrientedSizeSwapsOnlyLandscapeSixAndEight)
{
    struct {
        LONG w, h;
        WORD orientation;
        // Expected width and height after orientation. 8 x 4 with code 6 or 8 reads as 4 x 8,
        // while 4 x 8 with code 6 stays, the same landscape condition as GetExifRotation.
        LONG ow, oh;
    } cases[] = {{8, 4, 6, 4, 8}, {8, 4, 8, 4, 8}, {8, 4, 3, 8, 4},
                 {8, 4, 0, 8, 4}, {4, 8, 6, 4, 8}, {4, 4, 6, 4, 4}};
    for (const auto& c : cases) {
        CPicture p(c.w, c.h, c.orientation);
        LONG out[2] = {0, 0};
        ASSERT_EQ(CGVPhotoHelper::GetOrientedSize(p.picture, out), S_OK);
        EXPECT_EQ(out[0], c.ow);
        EXPECT_EQ(out[1], c.oh);
    }
    ZELPICTURE* empty = zelCreatePicture(0);
    LONG out[2];
    EXPECT_EQ(CGVPhotoHelper::GetOrientedSize(empty, out), E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::GetOrientedSize(nullptr, out), E_FAIL);
    zelDestroyPicture(empty);
}

TEST(PhotoHelperLayers, ResizeLayerFitsTheSourceShape)
{
    struct {
        LONG w, h;
        // With keep set, the longer side takes its box side and the other follows: 1000 x 300 in
        // 256 x 256 gives 300 * 256 / 1000 = 76.8, cut to 76. A side that would reach 0 becomes 1,
        // as for 1000 x 1. If the other side then exceeds the box the call fails: 100 x 50 in 100
        // x 10 is refused, not shrunk to 20 x 10. Without keep the box is the result.
        LONG box[2];
        bool keep;
        HRESULT hr;
        LONG tw, th;
    } cases[] = {
        {100, 50, {50, 50}, true, S_OK, 50, 25},      {50, 100, {50, 50}, true, S_OK, 25, 50},
        {1000, 300, {256, 256}, true, S_OK, 256, 76}, {100, 100, {40, 60}, true, E_FAIL, 0, 0},
        {100, 50, {100, 10}, true, E_FAIL, 0, 0},     {100, 50, {30, 40}, false, S_OK, 30, 40},
        {100, 50, {200, 200}, true, S_OK, 200, 100},  {1000, 1, {10, 10}, true, S_OK, 10, 1},
        {100, 50, {0, 50}, true, E_FAIL, 0, 0},       {100, 50, {50, -1}, true, E_FAIL, 0, 0},
    };
    for (const auto& c : cases) {
        ZELLAYER* layer = zelCreateLayer(c.w, c.h, 24);
        std::vector<BYTE> px(size_t(c.w) * c.h * 3, 0);
        for (size_t i = 0; i < px.size(); i += 3)
            px[i] = 40, px[i + 1] = 80, px[i + 2] = 160;
        zelSetLayerBits(layer, nullptr, px.data(), c.w * 3);
        ZELLAYER* original = layer;
        // In and out: the box goes in, and the size actually used comes back.
        LONG size[2] = {c.box[0], c.box[1]};
        ASSERT_EQ(CGVPhotoHelper::ResizeLayer(nullptr, &layer, size, c.keep), c.hr) << c.w << "x" << c.h;
        if (c.hr == S_OK) {
            EXPECT_EQ(size[0], c.tw);
            EXPECT_EQ(size[1], c.th);
            RECT r = Rect(layer);
            EXPECT_EQ(r.right - r.left, c.tw);
            EXPECT_EQ(r.bottom - r.top, c.th);
            EXPECT_TRUE(Constant(layer, 40, 80, 160)) << "a constant picture stays constant";
        } else {
            EXPECT_EQ(layer, original) << "a refused resize leaves the layer";
        }
        // Frees whatever the pointer holds now, which after a successful resize may be a different
        // layer from the one created above.
        zelDestroyLayer(layer);
    }
    LONG size[2] = {10, 10};
    ZELLAYER* none = nullptr;
    EXPECT_EQ(CGVPhotoHelper::ResizeLayer(nullptr, &none, size, true), E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::ResizeLayer(nullptr, nullptr, size, true), E_FAIL);
}

TEST(PhotoHelperLayers, ResizeLayerOfTheSameSizeResamplesNothing)
{
    ZELLAYER* layer = zelCreateLayer(40, 20, 24);
    ZELLAYER* original = layer;
    // 40 x 20 already fits a 40 x 40 box at scale 1, so the same layer must come back, yet the
    // reported height still drops from 40 to 20.
    LONG size[2] = {40, 40};
    ASSERT_EQ(CGVPhotoHelper::ResizeLayer(nullptr, &layer, size, true), S_OK);
    EXPECT_EQ(layer, original);
    EXPECT_EQ(size[0], 40);
    EXPECT_EQ(size[1], 20);
    zelDestroyLayer(layer);
}

TEST(PhotoHelperLayers, ResizePictureReplacesTheLayerAndItsMask)
{
    CPicture p(1000, 300, 0, true);
    ZELLAYER* layer = zelGetLayer(p.picture, 1);
    LONG box[2] = {256, 256};
    ASSERT_EQ(CGVPhotoHelper::ResizePicture(box, &layer, p.picture, true), S_OK);
    EXPECT_EQ(box[0], 256);
    EXPECT_EQ(box[1], 76);
    EXPECT_EQ(layer, zelGetLayer(p.picture, 1));
    // The count shows the resized layer took the old one's place instead of being added beside it.
    EXPECT_EQ(zelGetLayerCount(p.picture), 1);
    EXPECT_EQ(p.Prop(ZEL_PROP_WIDTH), 256);
    EXPECT_EQ(p.Prop(ZEL_PROP_HEIGHT), 76);
    EXPECT_EQ(p.Exif(ZEL_EXIF_PIXEL_X), 256);
    EXPECT_EQ(p.Exif(ZEL_EXIF_PIXEL_Y), 76);
    EXPECT_TRUE(Constant(layer, 10, 120, 230));
    // Read from the new layer, so this proves the mask was resized and attached again: 256 x 76
    // bytes, all still 99.
    ZELLAYER* mask = zelLayerGetMask(layer);
    ASSERT_NE(mask, nullptr);
    std::vector<BYTE> a(256 * 76);
    ASSERT_EQ(zelGetLayerBits(mask, nullptr, a.data(), 256), ZEL_OK);
    for (BYTE v : a)
        ASSERT_EQ(v, 99);
    // A layer that is not the picture's image layer is refused.
    ZELLAYER* stranger = zelCreateLayer(10, 10, 24);
    EXPECT_EQ(CGVPhotoHelper::ResizePicture(box, &stranger, p.picture, true), E_FAIL);
    zelDestroyLayer(stranger);
}

TEST(PhotoHelperLayers, ResizeKeepsALayerAtItsScaledPlace)
{
    // A 20 x 10 layer at 40, 20 of a 100 x 50 picture, halved: 10 x 5 at 20, 10.
    CPicture p(100, 50, 0);
    ZELLAYER* first = zelGetLayer(p.picture, 1);
    // Taken out before it is destroyed, so the picture keeps no pointer to a freed layer.
    zelRemoveLayer(p.picture, first);
    zelDestroyLayer(first);
    ZELLAYER* layer = zelCreateLayer(20, 10, 24);
    RECT at = {40, 20, 60, 30};
    zelSetLayerProp(layer, ZEL_LPROP_RECT, &at, sizeof at);
    zelInsertLayer(p.picture, layer, 1);
    // The scale has to come from the picture: 100 x 50 in this box is one half. Fitting the 20 x
    // 10 layer by itself would give 50 x 25.
    LONG box[2] = {50, 50};
    ASSERT_EQ(CGVPhotoHelper::ResizePicture(box, &layer, p.picture, true), S_OK);
    RECT r = Rect(layer);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 15);
}
