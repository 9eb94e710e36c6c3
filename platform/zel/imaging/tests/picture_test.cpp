// The picture and layer model: properties, the layer list, pixel access with both pitch
// signs, masks and composition over a band.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace zeltest;

namespace {

// Writes and reads back each numeric property, then tries an unknown id, a short buffer and a
// value out of range.
TEST(Picture, PropertiesRoundTripAndUnknownIdsFail)
{
    ZELPICTURE* p = zelCreatePicture(0);
    ASSERT_NE(p, nullptr);
    for (LONG prop : {ZEL_PROP_FORMAT, ZEL_PROP_WIDTH, ZEL_PROP_HEIGHT, ZEL_PROP_BITS, ZEL_PROP_EXPORT_BITS,
                      ZEL_PROP_EXIF_BYTE_ORDER}) {
        LONG v = 77, out = 0;
        EXPECT_EQ(zelSetPictureProp(p, prop, &v, sizeof v), ZEL_OK) << prop;
        // The property getter returns a status, unlike the EXIF getter, which returns a byte
        // count.
        EXPECT_EQ(zelGetPictureProp(p, prop, &out, sizeof out), ZEL_OK) << prop;
        EXPECT_EQ(out, 77) << prop;
    }
    LONG v = 1;
    EXPECT_EQ(zelGetPictureProp(p, 12345, &v, sizeof v), ZEL_ERR_NOT_FOUND);
    // Two bytes cannot hold a LONG, so the call fails instead of giving half of the value.
    EXPECT_EQ(zelGetPictureProp(p, ZEL_PROP_WIDTH, &v, 2), ZEL_ERR_ARGUMENT);
    LONG huge = ZEL_MAX_SIDE + 1;
    EXPECT_EQ(zelSetPictureProp(p, ZEL_PROP_WIDTH, &huge, sizeof huge), ZEL_ERR_ARGUMENT);
    zelDestroyPicture(p);
}

TEST(Picture, LayersInsertRemoveAndIndexFromOne)
{
    ZELPICTURE* p = zelCreatePicture(0);
    ZELLAYER* a = zelCreateLayer(4, 3, 24);
    ZELLAYER* b = zelCreateLayer(2, 2, 8);
    // An index past the end gives null, and so does index 0 further down, because layers count
    // from 1.
    EXPECT_EQ(zelGetLayer(p, 1), nullptr);
    EXPECT_EQ(zelInsertLayer(p, a, 0), 1);
    // Inserting at 1 puts b in front and moves a to 2. The return value is the position the layer
    // received.
    EXPECT_EQ(zelInsertLayer(p, b, 1), 1);
    EXPECT_EQ(zelGetLayer(p, 1), b);
    EXPECT_EQ(zelGetLayer(p, 2), a);
    EXPECT_EQ(zelGetLayer(p, 0), nullptr);
    EXPECT_LT(zelInsertLayer(p, a, 1), 0);           // already inserted
    EXPECT_EQ(zelDestroyLayer(a), ZEL_ERR_ARGUMENT); // owned by the picture
    // Removal hands the layer back to the caller, which is why the same destroy call that was
    // refused above now succeeds.
    EXPECT_EQ(zelRemoveLayer(p, a), ZEL_OK);
    EXPECT_EQ(zelGetLayerCount(p), 1);
    EXPECT_EQ(zelDestroyLayer(a), ZEL_OK);
    zelDestroyPicture(p); // destroys b
}

TEST(Layer, CreationRefusesBadDepthsAndSizes)
{
    EXPECT_EQ(zelCreateLayer(0, 5, 24), nullptr);
    EXPECT_EQ(zelCreateLayer(5, -1, 24), nullptr);
    // Layers have 8 or 24 bits a pixel, and 16 is refused.
    EXPECT_EQ(zelCreateLayer(5, 5, 16), nullptr);
    EXPECT_EQ(zelCreateLayer(ZEL_MAX_SIDE + 1, 1, 8), nullptr);
    // The product is 3,600,000,000 pixels, more than a signed 32-bit number can hold, so the cap
    // has to be checked in a wider type.
    EXPECT_EQ(zelCreateLayer(60000, 60000, 24), nullptr); // past the pixel cap
}

TEST(Layer, BitsInAndOutWithPositiveAndNegativePitch)
{
    ZELLAYER* layer = zelCreateLayer(3, 2, 24);
    // The new rectangle keeps the size, 13 - 10 = 3 by 22 - 20 = 2, so it only moves the layer.
    // From here on, rectangles passed for this layer are in the moved coordinates.
    RECT moved = {10, 20, 13, 22};
    ASSERT_EQ(zelSetLayerProp(layer, ZEL_LPROP_RECT, &moved, sizeof moved), ZEL_OK);
    BYTE rows[2][12] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}, {11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0}};
    ASSERT_EQ(zelSetLayerBits(layer, nullptr, rows[0], 12), ZEL_OK);
    // Bottom-up memory: the pointer addresses the top row, which is stored last.
    BYTE flipped[2][12] = {};
    // With a pitch of -12 the second row goes 12 bytes before the pointer, into flipped[0].
    // Passing flipped[0] as the start would write in front of the array.
    ASSERT_EQ(zelGetLayerBits(layer, nullptr, flipped[1], -12), ZEL_OK);
    // Only the 9 pixel bytes of a row are compared, not the 3 bytes of padding.
    EXPECT_EQ(memcmp(flipped[1], rows[0], 9), 0);
    EXPECT_EQ(memcmp(flipped[0], rows[1], 9), 0);
    // A part of the layer, in picture coordinates.
    RECT part = {11, 21, 13, 22};
    BYTE one[6] = {};
    // Less the layer's corner (10, 20), the part is columns 1 and 2 of row 1: bytes 14 to 19 of
    // the source.
    ASSERT_EQ(zelGetLayerBits(layer, &part, one, 6), ZEL_OK);
    EXPECT_EQ(one[0], 14);
    EXPECT_EQ(one[5], 19);
    RECT outside = {9, 20, 12, 21};
    // The rectangle starts one column left of the layer. It is refused as a whole and not clipped
    // to the part that overlaps.
    EXPECT_EQ(zelGetLayerBits(layer, &outside, one, 9), ZEL_ERR_ARGUMENT);
    RECT resized = {0, 0, 4, 2};
    // A rectangle 4 wide does not fit a layer 3 wide: this property can move a layer but not
    // resize it.
    EXPECT_EQ(zelSetLayerProp(layer, ZEL_LPROP_RECT, &resized, sizeof resized), ZEL_ERR_ARGUMENT);
    zelDestroyLayer(layer);
}

// A layer over the caller's rows (a bottom-up DIB's, padded to 4 bytes): read where they lie,
// never written; a clone and a change of depth make rows of their own.
TEST(Layer, ALayerOnRowsReadsTheCallersRowsAndNeverWritesThem)
{
    // Two rows of 3 pixels, bottom-up, 12 bytes apart: the top row is stored last.
    BYTE dib[24] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE,
                    1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE};
    BYTE kept[24];
    // Compared again after each step, padding included, so any write into the caller's memory
    // shows up.
    memcpy(kept, dib, sizeof dib);
    const BYTE top[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, bottom[9] = {11, 12, 13, 14, 15, 16, 17, 18, 19};

    EXPECT_EQ(zelCreateLayerOnRows(3, 2, 24, nullptr, -12), nullptr);
    EXPECT_EQ(zelCreateLayerOnRows(3, 2, 16, dib + 12, -12), nullptr);
    // The sign gives only the direction. The 8 bytes between rows are fewer than the 9 that three
    // pixels need, so rows would overlap.
    EXPECT_EQ(zelCreateLayerOnRows(3, 2, 24, dib + 12, -8), nullptr) << "a pitch shorter than a row";
    EXPECT_EQ(zelCreateLayerOnRows(0, 2, 24, dib + 12, -12), nullptr);
    // The pitch of 180000 is exactly 60000 * 3, so only the size can be the reason for the
    // refusal. The small array is never read as rows of that length.
    EXPECT_EQ(zelCreateLayerOnRows(60000, 60000, 24, dib, 180000), nullptr) << "past the pixel cap";

    // The pointer addresses the top row, stored last, and the negative pitch leads down to the
    // bottom row at dib. The layer keeps using this memory, so the caller must keep it alive.
    ZELLAYER* layer = zelCreateLayerOnRows(3, 2, 24, dib + 12, -12);
    ASSERT_NE(layer, nullptr);
    BYTE rows[2][9] = {};
    ASSERT_EQ(zelGetLayerBits(layer, nullptr, rows[0], 9), ZEL_OK);
    EXPECT_EQ(memcmp(rows[0], top, 9), 0);
    EXPECT_EQ(memcmp(rows[1], bottom, 9), 0);
    // Moved, it reads the same rows in picture coordinates.
    RECT moved = {10, 20, 13, 22};
    ASSERT_EQ(zelSetLayerProp(layer, ZEL_LPROP_RECT, &moved, sizeof moved), ZEL_OK);
    RECT part = {11, 21, 13, 22};
    BYTE one[6] = {};
    ASSERT_EQ(zelGetLayerBits(layer, &part, one, 6), ZEL_OK);
    EXPECT_EQ(one[0], 14);
    EXPECT_EQ(one[5], 19);

    const BYTE other[18] = {}; // two rows of three pixels
    EXPECT_EQ(zelSetLayerBits(layer, nullptr, other, 9), ZEL_ERR_ARGUMENT) << "lent rows are not written";
    EXPECT_EQ(memcmp(dib, kept, sizeof dib), 0);

    ZELLAYER* clone = zelCloneLayer(layer);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(LayerBytes(clone), LayerBytes(layer));
    // The same write that the lent layer refused succeeds here, and the caller's bytes still do
    // not change.
    EXPECT_EQ(zelSetLayerBits(clone, nullptr, other, 9), ZEL_OK) << "the clone's rows are its own";
    EXPECT_EQ(memcmp(dib, kept, sizeof dib), 0);
    zelDestroyLayer(clone);

    LONG eight = 8;
    // Fewer bits a pixel cannot be stored in the lent rows without writing to them, so the
    // conversion gives the layer rows of its own.
    ASSERT_EQ(zelSetLayerProp(layer, ZEL_LPROP_BITS, &eight, sizeof eight), ZEL_OK);
    BYTE grey[2][3] = {};
    ASSERT_EQ(zelGetLayerBits(layer, nullptr, grey[0], 3), ZEL_OK);
    // GreyOf takes red, green, blue while the rows store blue, green, red, so the bytes 1, 2, 3
    // are passed as 3, 2, 1.
    EXPECT_EQ(grey[0][0], GreyOf(3, 2, 1));
    EXPECT_EQ(grey[1][2], GreyOf(19, 18, 17));
    EXPECT_EQ(zelSetLayerBits(layer, nullptr, other, 3), ZEL_OK) << "converted, the rows are its own";
    EXPECT_EQ(memcmp(dib, kept, sizeof dib), 0);
    zelDestroyLayer(layer);
    EXPECT_EQ(memcmp(dib, kept, sizeof dib), 0) << "destroying the layer leaves the rows";
}

TEST(Layer, DepthChangeConvertsWithGreyWeights)
{
    ZELLAYER* layer = zelCreateLayer(2, 1, 24);
    BYTE px[6] = {0, 0, 255, 10, 20, 30}; // B, G, R
    zelSetLayerBits(layer, nullptr, px, 6);
    LONG eight = 8;
    ASSERT_EQ(zelSetLayerProp(layer, ZEL_LPROP_BITS, &eight, sizeof eight), ZEL_OK);
    BYTE grey[2] = {};
    zelGetLayerBits(layer, nullptr, grey, 2);
    // Pure red: 19661 * 255 = 5013555, and the shift by 16 cuts 76.5 down to 76.
    EXPECT_EQ(grey[0], (19661 * 255) >> 16);
    // The sum is 72090 + 773320 + 589830 = 1435240, which shifted by 16 gives 21. The products are
    // added before the shift, so only one fraction is lost.
    EXPECT_EQ(grey[1], (7209 * 10 + 38666 * 20 + 19661 * 30) >> 16);
    zelDestroyLayer(layer);
}

TEST(Grey, WeightsSumToOneSoGreyLevelsStay)
{
    // The weights 7209, 38666 and 19661 add up to 65536, so an equal value in all three channels
    // comes back unchanged. Changing one weight means adjusting another. The three single results
    // below add up to only 254, which is why the channels must not be rounded one by one.
    for (unsigned v : {0u, 1u, 77u, 128u, 254u, 255u})
        EXPECT_EQ(GreyOf(v, v, v), v);
    EXPECT_EQ(GreyOf(255, 0, 0), 76);  // 0.3
    EXPECT_EQ(GreyOf(0, 255, 0), 150); // 0.59
    EXPECT_EQ(GreyOf(0, 0, 255), 28);  // 0.11
}

// A colour layer read into a grey band and the same layer made 8-bit give the same bytes.
TEST(Picture, AGreyBandOfAColourLayerIsItsGreyLayer)
{
    const BYTE px[9] = {0, 0, 255, 10, 20, 30, 200, 100, 50}; // B, G, R
    ZELPICTURE* p = zelCreatePicture(0);
    ZELLAYER* layer = zelCreateLayer(3, 1, 24);
    zelSetLayerBits(layer, nullptr, px, 9);
    zelInsertLayer(p, layer, 1);
    BYTE band[3] = {};
    RECT area = {0, 0, 3, 1};
    // The band describes the caller's memory: pointer, width, height, bytes from row to row and
    // bits a pixel. Its 8 bits make the picture convert the colour layer while composing.
    ZELBAND b = {band, 3, 1, 3, 8};
    ASSERT_EQ(zelGetPictureBits(p, &area, &b), ZEL_OK);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(band[x], GreyOf(px[3 * x + 2], px[3 * x + 1], px[3 * x])) << x;
    // The loop compares with the GreyOf helper. This value is worked out from the weights, so that
    // a mistake shared by both sides would still show.
    EXPECT_EQ(band[1], (7209 * 10 + 38666 * 20 + 19661 * 30) >> 16);

    // The first layer belongs to the picture by now, so the depth change is done on a separate
    // layer with the same pixels.
    ZELLAYER* alone = zelCreateLayer(3, 1, 24);
    zelSetLayerBits(alone, nullptr, px, 9);
    LONG eight = 8;
    ASSERT_EQ(zelSetLayerProp(alone, ZEL_LPROP_BITS, &eight, sizeof eight), ZEL_OK);
    BYTE grey[3] = {};
    zelGetLayerBits(alone, nullptr, grey, 3);
    EXPECT_EQ(memcmp(grey, band, 3), 0);
    zelDestroyLayer(alone);
    zelDestroyPicture(p);
}

TEST(Layer, MaskAttachReplaceDetach)
{
    ZELLAYER* layer = zelCreateLayer(4, 4, 24);
    ZELLAYER* wrongSize = zelCreateLayer(3, 4, 8);
    ZELLAYER* wrongDepth = zelCreateLayer(4, 4, 24);
    // A mask needs the layer's exact size and 8 bits a pixel. A refused mask stays with the
    // caller, who destroys both at the end.
    EXPECT_EQ(zelLayerAttachMask(layer, wrongSize), ZEL_ERR_ARGUMENT);
    EXPECT_EQ(zelLayerAttachMask(layer, wrongDepth), ZEL_ERR_ARGUMENT);
    ZELLAYER* first = zelCreateLayer(4, 4, 8);
    ZELLAYER* second = zelCreateLayer(4, 4, 8);
    ASSERT_EQ(zelLayerAttachMask(layer, first), ZEL_OK);
    ASSERT_EQ(zelLayerAttachMask(layer, second), ZEL_OK); // first destroyed
    EXPECT_EQ(zelLayerGetMask(layer), second);
    // Detaching returns the mask and its ownership, so the caller has to destroy it. Replacing it
    // would have destroyed it.
    EXPECT_EQ(zelLayerDetachMask(layer), second);
    EXPECT_EQ(zelLayerGetMask(layer), nullptr);
    zelDestroyLayer(second);
    zelDestroyLayer(wrongSize);
    zelDestroyLayer(wrongDepth);
    zelDestroyLayer(layer);
}

TEST(Picture, ComposeBlendsTheMaskedLayerOverTheBand)
{
    ZELPICTURE* p = zelCreatePicture(0);
    ZELLAYER* layer = zelCreateLayer(2, 1, 24);
    BYTE px[6] = {0, 0, 0, 200, 100, 50};
    zelSetLayerBits(layer, nullptr, px, 6);
    ZELLAYER* mask = zelCreateLayer(2, 1, 8);
    // Mask value 0 keeps the band and 255 takes the layer. The black first pixel must therefore
    // leave no trace.
    BYTE m[2] = {0, 255};
    zelSetLayerBits(mask, nullptr, m, 2);
    zelLayerAttachMask(layer, mask);
    // Moves the layer one pixel to the right, so it covers columns 1 and 2 of the band. Columns 0
    // and 3 lie outside it.
    RECT at = {1, 0, 3, 1};
    zelSetLayerProp(layer, ZEL_LPROP_RECT, &at, sizeof at);
    zelInsertLayer(p, layer, 1);
    BYTE band[4 * 3];
    // A white background, so that the black pixel hidden by the mask would stand out if it were
    // drawn.
    memset(band, 255, sizeof band);
    RECT area = {0, 0, 4, 1};
    ZELBAND b = {band, 4, 1, 12, 24};
    ASSERT_EQ(zelGetPictureBits(p, &area, &b), ZEL_OK);
    const BYTE expected[12] = {255, 255, 255, 255, 255, 255, 200, 100, 50, 255, 255, 255};
    EXPECT_EQ(memcmp(band, expected, 12), 0);
    zelDestroyPicture(p);
}

TEST(Picture, ClonePropertiesCopiesValuesAndExifButNotLayers)
{
    ZELPICTURE* src = zelCreatePicture(0);
    ZELPICTURE* dst = zelCreatePicture(0);
    LONG w = 640;
    zelSetPictureProp(src, ZEL_PROP_WIDTH, &w, sizeof w);
    const wchar_t model[] = L"Cam";
    ASSERT_EQ(zelSetExifInfo(src, ZEL_EXIF_MODEL, model, sizeof model), ZEL_OK);
    // The source gets a layer only to show that it is not copied: the count in the target must
    // stay at 1.
    zelInsertLayer(src, zelCreateLayer(2, 2, 24), 1);
    ZELLAYER* own = zelCreateLayer(1, 1, 24);
    zelInsertLayer(dst, own, 1);
    // The source comes first. The target keeps its own layer, the very same object, while values
    // and EXIF items come over.
    ASSERT_EQ(zelClonePictureProp(src, dst), ZEL_OK);
    LONG out = 0;
    zelGetPictureProp(dst, ZEL_PROP_WIDTH, &out, sizeof out);
    EXPECT_EQ(out, 640);
    wchar_t text[16] = {};
    EXPECT_GT(zelGetExifInfo(dst, ZEL_EXIF_MODEL, text, sizeof text), 0);
    EXPECT_STREQ(text, L"Cam");
    EXPECT_EQ(zelGetLayerCount(dst), 1);
    EXPECT_EQ(zelGetLayer(dst, 1), own);
    zelDestroyPicture(src);
    zelDestroyPicture(dst);
}

} // namespace
