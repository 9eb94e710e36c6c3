// Picture writing of CGVPhotoHelper: layers with and without masks to kind-1 DIBs and kind-2
// JPEG buffers, placement on a larger canvas, DIB buffers back to layers, and round trips
// through both kinds (masks survive them; the JPEG decodes with djpeg at quality 90).
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "core/gv_photo_helper.h"
#include "gv_image_test_helpers.h"
#include "gv_photo_helper_test_helpers.h"
#include "testing/temp_dir.h"

using namespace Galvane3;
using gvimagetest::At;

namespace {

// Owns a free layer.
struct CLayer {
    ZELLAYER* layer = nullptr;
    // The pointer may start null. Tests then pass &layer.layer to LayerFromBuffer, and the
    // destructor frees whatever was put there.
    explicit CLayer(ZELLAYER* l = nullptr) : layer(l) {}
    ~CLayer()
    {
        if (layer)
            zelDestroyLayer(layer);
    }
};

// The factors make neighbouring columns, rows and channels differ, so a shifted row or swapped
// channel shows up as a wrong value. Channel(1, 0, 0) is 37, Channel(0, 1, 0) is 11 and Channel(0,
// 0, 1) is 71; sums above 255 wrap, so Channel(7, 0, 0) is 259 & 0xFF = 3.
BYTE Channel(LONG x, LONG y, int c)
{
    return BYTE((x * 37 + y * 11 + c * 71) & 0xFF);
}

// Alpha uses other factors than Channel, so a mask filled from the colours by mistake would not
// match. Alpha(5, 5) is 15 + 25 = 40.
BYTE Alpha(LONG x, LONG y)
{
    return BYTE((x * 5 + y * 3) & 0xFF);
}

// A 24-bit layer of w x h with a pattern, at (left, top), with a mask when asked.
ZELLAYER* PatternLayer(LONG w, LONG h, LONG left, LONG top, bool mask)
{
    ZELLAYER* layer = zelCreateLayer(w, h, 24);
    std::vector<BYTE> px(size_t(w) * h * 3);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                px[(size_t(y) * w + x) * 3 + c] = Channel(x, y, c);
    // The source rows are packed without padding, so their stride is w * 3 and not the stride of a
    // DIB, which is rounded up to four bytes.
    zelSetLayerBits(layer, nullptr, px.data(), w * 3);
    if (mask) {
        ZELLAYER* m = zelCreateLayer(w, h, 8);
        std::vector<BYTE> a(size_t(w) * h);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x)
                a[size_t(y) * w + x] = Alpha(x, y);
        zelSetLayerBits(m, nullptr, a.data(), w);
        // The mask is not destroyed here: from now on it goes with the layer, and CLayer destroys
        // just the layer.
        zelLayerAttachMask(layer, m);
    }
    // Right and bottom are exclusive. A 100 x 50 layer at 10, 10 gets the rectangle {10, 10, 110,
    // 60}.
    RECT r = {left, top, left + w, top + h};
    zelSetLayerProp(layer, ZEL_LPROP_RECT, &r, sizeof r);
    return layer;
}

const BITMAPINFOHEADER* Header(const BYTE* block)
{
    return reinterpret_cast<const BITMAPINFOHEADER*>(block);
}

} // namespace

TEST(PhotoHelperWrite, KindOneWithoutMaskIsA24BitDibOfTheLayer)
{
    // The widths cover the different row paddings: 1 pixel is 3 bytes padded to 4, 2 are 6 padded
    // to 8, 3 are 9 padded to 12, 4 are 12 with no padding, and 5 are 15 padded to 16. The layer
    // stands at 3, 4, but without a canvas size its place does not matter and the DIB is just as
    // large as the layer.
    for (LONG w : {1, 2, 3, 4, 5, 61}) {
        CLayer layer(PatternLayer(w, 7, 3, 4, false));
        CGVImageBufferHolder out;
        ASSERT_EQ(CGVPhotoHelper::BufferFromLayer(nullptr, *out, GVIMAGE_TYPE_DIB, layer.layer), S_OK) << w;
        EXPECT_EQ(out->width, w);
        EXPECT_EQ(out->height, 7);
        EXPECT_EQ(out->maskSize, 0u);
        // The block is the 40-byte header followed by the padded rows. For w = 5 that is 40 + 16 *
        // 7 = 152 bytes.
        EXPECT_EQ(out->dataSize, 40 + gvimagetest::Stride(w, 24) * 7);
        const BYTE* dib = out->pixels.data;
        EXPECT_EQ(Header(dib)->biBitCount, 24);
        EXPECT_EQ(Header(dib)->biSizeImage, gvimagetest::Stride(w, 24) * 7);
        for (LONG y = 0; y < 7; ++y)
            for (LONG x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(At(dib, x, y, c), Channel(x, y, c)) << w << ": " << x << "," << y;
    }
}

TEST(PhotoHelperWrite, KindOneWithMaskCarriesTheMaskAsAlpha)
{
    CLayer layer(PatternLayer(13, 9, 0, 0, true));
    CGVImageBufferHolder out;
    ASSERT_EQ(CGVPhotoHelper::BufferFromLayer(nullptr, *out, GVIMAGE_TYPE_DIB, layer.layer), S_OK);
    const BYTE* dib = out->pixels.data;
    ASSERT_EQ(Header(dib)->biBitCount, 32);
    EXPECT_EQ(out->maskSize, 0u) << "no separate mask";
    // Rows of four-byte pixels need no padding: 13 * 4 = 52 bytes a row, 468 for nine rows, 508
    // with the header.
    EXPECT_EQ(out->dataSize, 40u + 13 * 4 * 9);
    for (LONG y = 0; y < 9; ++y)
        for (LONG x = 0; x < 13; ++x) {
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(At(dib, x, y, c), Channel(x, y, c));
            ASSERT_EQ(At(dib, x, y, 3), Alpha(x, y));
        }
}

TEST(PhotoHelperWrite, ALayerStandsAtItsPlaceOnALargerCanvas)
{
    // 100 x 50 at 10, 10 on 200 x 100: white around it.
    CLayer layer(PatternLayer(100, 50, 10, 10, false));
    CGVImageBufferHolder out;
    // The size array is the canvas as width and height. The layer's rectangle then decides where
    // its pixels land on it.
    LONG size[2] = {200, 100};
    ASSERT_EQ(CGVPhotoHelper::BufferFromLayer(size, *out, GVIMAGE_TYPE_DIB, layer.layer), S_OK);
    EXPECT_EQ(out->width, 200);
    EXPECT_EQ(out->height, 100);
    const BYTE* dib = out->pixels.data;
    for (LONG y = 0; y < 100; ++y)
        for (LONG x = 0; x < 200; ++x) {
            // Canvas pixel 10, 10 is the layer's pixel 0, 0, and the last covered one is 109, 59.
            bool inside = x >= 10 && x < 110 && y >= 10 && y < 60;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(At(dib, x, y, c), inside ? Channel(x - 10, y - 10, c) : 255) << x << "," << y;
        }
    // Hanging over the canvas edge: only the covered part is copied.
    CLayer over(PatternLayer(20, 20, 190, 90, true));
    CGVImageBufferHolder clipped;
    ASSERT_EQ(CGVPhotoHelper::BufferFromLayer(size, *clipped, GVIMAGE_TYPE_DIB, over.layer), S_OK);
    EXPECT_EQ(At(clipped->pixels.data, 195, 95, 0), Channel(5, 5, 0));
    EXPECT_EQ(At(clipped->pixels.data, 195, 95, 3), Alpha(5, 5));
    EXPECT_EQ(At(clipped->pixels.data, 0, 0, 3), 255) << "outside the layer counts as opaque";
    // Wholly outside: nothing to copy.
    CLayer outside(PatternLayer(5, 5, 300, 0, false));
    CGVImageBufferHolder none;
    EXPECT_EQ(CGVPhotoHelper::BufferFromLayer(size, *none, GVIMAGE_TYPE_DIB, outside.layer), E_FAIL);
    EXPECT_EQ(none->pixels.data, nullptr);
}

TEST(PhotoHelperWrite, ALayerAboveAndLeftOfTheCanvasGivesItsCoveredPart)
{
    // 8 x 6 at -3, -2 on 10 x 10: the canvas shows the layer's x 3.., y 2.. at 0, 0.
    LONG size[2] = {10, 10};
    // Both forms are tried, because without a mask the result has 24 bits and with one it has 32,
    // with the alpha placed by the same offset as the colours.
    for (bool mask : {false, true}) {
        CLayer layer(PatternLayer(8, 6, -3, -2, mask));
        CGVImageBufferHolder out;
        ASSERT_EQ(CGVPhotoHelper::BufferFromLayer(size, *out, GVIMAGE_TYPE_DIB, layer.layer), S_OK) << mask;
        const BYTE* dib = out->pixels.data;
        ASSERT_EQ(Header(dib)->biBitCount, mask ? 32 : 24);
        for (LONG y = 0; y < 10; ++y)
            for (LONG x = 0; x < 10; ++x) {
                // The layer spans -3 to 4 across and -2 to 3 down, which leaves 5 columns and 4
                // rows on the canvas. Canvas pixel 0, 0 shows the layer's 3, 2: channel 0 is 111 +
                // 22 = 133 and the alpha is 9 + 6 = 15.
                const bool inside = x < 5 && y < 4;
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(At(dib, x, y, c), inside ? Channel(x + 3, y + 2, c) : 255)
                        << mask << ": " << x << "," << y;
                }
                if (mask) {
                    ASSERT_EQ(At(dib, x, y, 3), inside ? Alpha(x + 3, y + 2) : 255) << x << "," << y;
                }
            }
    }
}

TEST(PhotoHelperWrite, KindTwoOnACanvasCarriesTheCoveredMask)
{
    // 20 x 20 at 190, 90 on 200 x 100: the mask DIB is the canvas, 255 where the layer is not.
    CLayer layer(PatternLayer(20, 20, 190, 90, true));
    LONG size[2] = {200, 100};
    CGVImageBufferHolder out;
    ASSERT_EQ(CGVPhotoHelper::BufferFromLayer(size, *out, GVIMAGE_TYPE_FILE, layer.layer), S_OK);
    EXPECT_EQ(out->width, 200);
    EXPECT_EQ(out->height, 100);
    // At 8 bits a row of 200 pixels needs no padding, so the mask is 40 + 200 * 100 = 20040 bytes.
    ASSERT_EQ(out->maskSize, 40 + gvimagetest::Stride(200, 8) * 100);
    const BYTE* mask = out->mask.data;
    EXPECT_EQ(Header(mask)->biWidth, 200);
    EXPECT_EQ(Header(mask)->biHeight, 100);
    for (LONG y = 0; y < 100; ++y)
        for (LONG x = 0; x < 200; ++x) {
            const bool inside = x >= 190 && y >= 90;
            ASSERT_EQ(At(mask, x, y, 0), inside ? Alpha(x - 190, y - 90) : 255) << x << "," << y;
        }
    // The decoder returns a pointer to the DIB and hands its memory over through h. The caller
    // unlocks and then frees h, and must not read the DIB after that.
    ZELHMEM h = nullptr;
    BYTE* dib = CGVPhotoHelper::DecodeMemoryImage(out->pixels.data, out->dataSize, &h);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(Header(dib)->biWidth, 200);
    EXPECT_EQ(Header(dib)->biHeight, 100);
    // JPEG is lossy, so white is tested as nearly white and not as exactly 255. The pixel is far
    // from the layer, whose colours cannot bleed into it.
    EXPECT_GT(At(dib, 10, 10, 0), 240) << "white where the layer is not";
    zelHeapUnlock(h);
    zelHeapFree(h);
    // The layer went back to the caller, mask and place unchanged.
    RECT r{};
    ASSERT_EQ(zelGetLayerProp(layer.layer, ZEL_LPROP_RECT, &r, sizeof r), ZEL_OK);
    EXPECT_EQ(r.left, 190);
    EXPECT_NE(zelLayerGetMask(layer.layer), nullptr);
}

TEST(PhotoHelperWrite, BufferFromLayerRefusesBadArguments)
{
    CLayer layer(PatternLayer(4, 4, 0, 0, false));
    CGVImageBufferHolder out;
    // Zero width, zero height and a negative width are tried apart, with the other side valid, so
    // that each has to be refused for itself.
    LONG zeroW[2] = {0, 4}, zeroH[2] = {4, 0}, negative[2] = {-4, 4};
    EXPECT_EQ(CGVPhotoHelper::BufferFromLayer(nullptr, *out, GVIMAGE_TYPE_EMPTY, layer.layer), E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::BufferFromLayer(nullptr, *out, 3, layer.layer), E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::BufferFromLayer(nullptr, *out, GVIMAGE_TYPE_DIB, nullptr), E_FAIL);
    for (LONG* size : {zeroW, zeroH, negative})
        EXPECT_EQ(CGVPhotoHelper::BufferFromLayer(size, *out, GVIMAGE_TYPE_DIB, layer.layer), E_FAIL);
    // The same buffer went through all the refused calls, so data left behind by one of them would
    // still be seen here.
    EXPECT_EQ(out->pixels.data, nullptr);
}

TEST(PhotoHelperWrite, KindTwoIsAJpegAtQualityNinetyWithTheMaskBeside)
{
    CLayer layer(PatternLayer(61, 47, 0, 0, true));
    CGVImageBufferHolder out;
    ASSERT_EQ(CGVPhotoHelper::BufferFromLayer(nullptr, *out, GVIMAGE_TYPE_FILE, layer.layer), S_OK);
    EXPECT_EQ(out->width, 61);
    EXPECT_EQ(out->height, 47);
    ASSERT_GT(out->dataSize, 100u);
    // FF D8 is the marker a JPEG stream starts with.
    EXPECT_EQ(out->pixels.data[0], 0xFF);
    EXPECT_EQ(out->pixels.data[1], 0xD8);
    // The mask: an 8-bit DIB whose rows are the mask, bottom-up.
    ASSERT_EQ(out->maskSize, 40 + gvimagetest::Stride(61, 8) * 47);
    const BYTE* mask = out->mask.data;
    EXPECT_EQ(Header(mask)->biBitCount, 8);
    EXPECT_EQ(Header(mask)->biWidth, 61);
    EXPECT_EQ(Header(mask)->biHeight, 47);
    for (LONG y = 0; y < 47; ++y)
        for (LONG x = 0; x < 61; ++x)
            ASSERT_EQ(At(mask, x, y, 0), Alpha(x, y));
    // The layer stays the caller's and whole.
    RECT r{};
    ASSERT_EQ(zelGetLayerProp(layer.layer, ZEL_LPROP_RECT, &r, sizeof r), ZEL_OK);
    EXPECT_EQ(r.right, 61);
    EXPECT_NE(zelLayerGetMask(layer.layer), nullptr);

    // The bytes go to a file so that programs outside this library can judge them: djpeg has to
    // decode the JPEG, and identify tells its quality.
    nrtest::CTempDir dir;
    std::vector<BYTE> bytes(out->pixels.data, out->pixels.data + out->dataSize);
    gvphototest::WriteBytes(dir / "k2.jpg", bytes);
    std::string path = (dir / "k2.jpg").string();
    // The second line of a PNM header holds width and height, and head and tail cut out just that
    // line.
    EXPECT_EQ(gvphototest::Output("djpeg -pnm '" + path + "' | head -2 | tail -1"), "61 47");
    EXPECT_EQ(gvphototest::Output("identify -format %Q '" + path + "'"), "90");
}

TEST(PhotoHelperWrite, KindTwoOfAGreyLayerAndOnACanvas)
{
    // An 8-bit layer takes the path from grey to JPEG. It has no mask, so the buffer must not get
    // one either.
    CLayer grey(zelCreateLayer(16, 8, 8));
    std::vector<BYTE> g(16 * 8, 77);
    zelSetLayerBits(grey.layer, nullptr, g.data(), 16);
    CGVImageBufferHolder out;
    ASSERT_EQ(CGVPhotoHelper::BufferFromLayer(nullptr, *out, GVIMAGE_TYPE_FILE, grey.layer), S_OK);
    EXPECT_EQ(out->maskSize, 0u);
    // Without a place for the memory handle the decoder gives nothing back, since the caller would
    // have no way to free the block.
    ASSERT_EQ(CGVPhotoHelper::DecodeMemoryImage(out->pixels.data, out->dataSize, nullptr), nullptr);
    ZELHMEM h = nullptr;
    BYTE* dib = CGVPhotoHelper::DecodeMemoryImage(out->pixels.data, out->dataSize, &h);
    ASSERT_NE(dib, nullptr);
    // The flat grey of 77 may move a little through JPEG compression, so a difference of 2 is
    // allowed.
    EXPECT_NEAR(At(dib, 8, 4, 1), 77, 2);
    zelHeapUnlock(h);
    zelHeapFree(h);

    // A layer at 4, 2 on a 20 x 10 canvas: the JPEG is the canvas, white where the layer is not.
    CLayer placed(PatternLayer(8, 4, 4, 2, false));
    LONG size[2] = {20, 10};
    CGVImageBufferHolder canvas;
    ASSERT_EQ(CGVPhotoHelper::BufferFromLayer(size, *canvas, GVIMAGE_TYPE_FILE, placed.layer), S_OK);
    dib = CGVPhotoHelper::DecodeMemoryImage(canvas->pixels.data, canvas->dataSize, &h);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(Header(dib)->biWidth, 20);
    EXPECT_EQ(Header(dib)->biHeight, 10);
    EXPECT_GT(At(dib, 19, 9, 0), 240);
    // h was used again for this second block. That loses nothing, because the first block was
    // freed before.
    zelHeapUnlock(h);
    zelHeapFree(h);
}

TEST(PhotoHelperWrite, WriteLayerToStreamFailsWhenTheFileDoesNotFit)
{
    CLayer layer(PatternLayer(64, 64, 0, 0, false));
    ZELPICTURE* picture = zelCreatePicture(0);
    // The writer is given the layer together with the picture that holds it, so the layer has to
    // be inserted first.
    ASSERT_GE(zelInsertLayer(picture, layer.layer, 1), 0);
    tagGVJPEG_OPTIONS jpeg;
    tagGVEXPORT_OPTIONS options = gvphototest::JpegExportOptions(jpeg);
    // The small buffer is meant to overflow, as 200 bytes cannot hold a JPEG of this pattern. The
    // large one has 64 * 64 * 4 + 65536 = 81920 bytes, ample for the same picture.
    std::vector<BYTE> small(200), large(64 * 64 * 4 + 65536);
    tagGVMEMSTREAM* tight = CGVPhotoHelper::CreateMemoryStream(small.data(), DWORD(small.size()), TRUE);
    EXPECT_NE(CGVPhotoHelper::WriteLayerToStream(options, layer.layer, tight, picture), 0);
    // After the failed write the length still has to lie within the buffer; a larger value would
    // claim bytes that were not stored.
    EXPECT_LE(tight->length, 200u);
    tagGVMEMSTREAM* room = CGVPhotoHelper::CreateMemoryStream(large.data(), DWORD(large.size()), TRUE);
    EXPECT_EQ(CGVPhotoHelper::WriteLayerToStream(options, layer.layer, room, picture), 0);
    EXPECT_GT(room->length, 200u);
    EXPECT_EQ(large[0], 0xFF);
    EXPECT_EQ(CGVPhotoHelper::WriteLayerToStream(options, nullptr, room, picture), ZEL_ERR_ARGUMENT);
    options.jpeg = 0;
    EXPECT_NE(CGVPhotoHelper::WriteLayerToStream(options, layer.layer, room, picture), 0) << "JPEG only";
    // The streams write into small and large, so they are released while both vectors still exist.
    CGVPhotoHelper::ReleaseMemoryStream(tight);
    CGVPhotoHelper::ReleaseMemoryStream(room);
    // The layer is taken out before the picture is destroyed, which leaves it to the CLayer alone
    // to destroy.
    zelRemoveLayer(picture, layer.layer);
    zelDestroyPicture(picture);
}

TEST(PhotoHelperWrite, LayerFromBufferRoundTripsTheRows)
{
    for (LONG w : {1, 3, 7, 61}) {
        std::vector<BYTE> dib = gvimagetest::MakeDib(w, 9, 24, [](LONG x, LONG y, BYTE* p) {
            for (int c = 0; c < 3; ++c)
                p[c] = Channel(x, y, c);
        });
        CGVImageBufferHolder in;
        gvimagetest::FillBuffer(*in, w, 9, dib);
        CLayer layer;
        ASSERT_EQ(CGVPhotoHelper::LayerFromBuffer(*in, &layer.layer), S_OK) << w;
        EXPECT_EQ(zelLayerGetMask(layer.layer), nullptr);
        CGVImageBufferHolder out;
        ASSERT_EQ(CGVPhotoHelper::BufferFromLayer(nullptr, *out, GVIMAGE_TYPE_DIB, layer.layer), S_OK);
        ASSERT_EQ(out->dataSize, DWORD(dib.size()));
        size_t stride = gvimagetest::Stride(w, 24);
        // Just the pixel bytes of a row are compared, because the padding has no defined content.
        // For w = 7 that is 21 of 24 bytes. Both blocks hold their rows in the same order, so no
        // flipping is needed.
        for (LONG y = 0; y < 9; ++y)
            EXPECT_EQ(memcmp(out->pixels.data + 40 + y * stride, dib.data() + 40 + y * stride, size_t(w) * 3),
                      0)
                << w << " row " << y;
    }
}

TEST(PhotoHelperWrite, MasksSurviveAWriteReadRoundTrip)
{
    // At a width of 29 both kinds of rows are padded, 87 to 88 bytes for the colours and 29 to 32
    // for the mask, so a mixed-up stride would show.
    const LONG w = 29, h = 11;
    std::vector<BYTE> dib = gvimagetest::MakeDib(w, h, 24, [](LONG x, LONG y, BYTE* p) {
        for (int c = 0; c < 3; ++c)
            p[c] = Channel(x, y, c);
    });
    std::vector<BYTE> mask = gvimagetest::MakeDib(w, h, 8, [](LONG x, LONG y, BYTE* p) { *p = Alpha(x, y); });
    CGVImageBufferHolder in;
    gvimagetest::FillBuffer(*in, w, h, dib, mask);
    CLayer layer;
    ASSERT_EQ(CGVPhotoHelper::LayerFromBuffer(*in, &layer.layer), S_OK);
    ASSERT_NE(zelLayerGetMask(layer.layer), nullptr);

    // Kind 2: the mask DIB comes back byte for byte.
    CGVImageBufferHolder file;
    ASSERT_EQ(CGVPhotoHelper::BufferFromLayer(nullptr, *file, GVIMAGE_TYPE_FILE, layer.layer), S_OK);
    ASSERT_EQ(file->maskSize, DWORD(mask.size()));
    size_t stride8 = gvimagetest::Stride(w, 8);
    // Of each 32-byte mask row the first 29 bytes count. The mask is stored beside the JPEG and
    // not in it, so it is compared exactly.
    for (LONG y = 0; y < h; ++y)
        EXPECT_EQ(memcmp(file->mask.data + 40 + y * stride8, mask.data() + 40 + y * stride8, size_t(w)), 0);
    // And through a second layer: kind 1 carries it as alpha.
    CLayer again;
    CGVImageBufferHolder withMask;
    // The source buffer has been read once already. Taking it again shows that LayerFromBuffer
    // leaves its colours and mask usable.
    GVImageBufferAssign(*withMask, *in);
    ASSERT_EQ(CGVPhotoHelper::LayerFromBuffer(*withMask, &again.layer), S_OK);
    CGVImageBufferHolder argb;
    ASSERT_EQ(CGVPhotoHelper::BufferFromLayer(nullptr, *argb, GVIMAGE_TYPE_DIB, again.layer), S_OK);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            ASSERT_EQ(At(argb->pixels.data, x, y, 3), Alpha(x, y));
            ASSERT_EQ(At(argb->pixels.data, x, y, 2), Channel(x, y, 2));
        }
}

TEST(PhotoHelperWrite, LayerFromBufferRefusesWhatIsNotA24BitDibWithAn8BitMask)
{
    // The pixel values play no part here. What is tested is the form of the blocks: bit depth,
    // size and length.
    auto fill = [](LONG, LONG, BYTE* p) { p[0] = 1; };
    std::vector<BYTE> dib32 = gvimagetest::MakeDib(4, 4, 32, fill);
    std::vector<BYTE> dib24 = gvimagetest::MakeDib(4, 4, 24, fill);
    std::vector<BYTE> mask24 = gvimagetest::MakeDib(4, 4, 24, fill);
    std::vector<BYTE> mask8 = gvimagetest::MakeDib(4, 4, 8, fill);
    std::vector<BYTE> smallMask = gvimagetest::MakeDib(3, 4, 8, fill);
    // A row of 4 pixels takes 12 bytes, so the full DIB has 48 bytes of rows. With 4 cut off, the
    // last row is incomplete although the header still promises it.
    std::vector<BYTE> cut(dib24.begin(), dib24.end() - 4);
    // Each row breaks one condition and keeps the others. The last one hands over a sound 4 x 4
    // DIB but gives the buffer a width of 5.
    struct {
        std::vector<BYTE> data, mask;
        LONG w, h;
        const char* what;
    } cases[] = {{dib32, {}, 4, 4, "32-bit DIB"},
                 {dib24, mask24, 4, 4, "24-bit mask"},
                 {dib24, smallMask, 4, 4, "mask of another size"},
                 {cut, {}, 4, 4, "rows missing"},
                 {dib24, {}, 5, 4, "size not the header's"}};
    for (const auto& c : cases) {
        CGVImageBufferHolder in;
        gvimagetest::FillBuffer(*in, c.w, c.h, c.data, c.mask);
        ZELLAYER* layer = nullptr;
        EXPECT_EQ(CGVPhotoHelper::LayerFromBuffer(*in, &layer), E_FAIL) << c.what;
        // A refused call leaves the pointer null, so there is nothing to destroy.
        EXPECT_EQ(layer, nullptr);
    }
    CGVImageBufferHolder ok, empty;
    gvimagetest::FillBuffer(*ok, 4, 4, dib24, mask8);
    EXPECT_EQ(CGVPhotoHelper::LayerFromBuffer(*ok, nullptr), E_FAIL);
    ZELLAYER* layer = nullptr;
    EXPECT_EQ(CGVPhotoHelper::LayerFromBuffer(*empty, &layer), E_FAIL);
    // The buffer made of the 24-bit DIB and the 8-bit mask is accepted in the end. That shows the
    // refusals above came from the broken detail and not from the way the blocks are made.
    ASSERT_EQ(CGVPhotoHelper::LayerFromBuffer(*ok, &layer), S_OK);
    zelDestroyLayer(layer);
}
