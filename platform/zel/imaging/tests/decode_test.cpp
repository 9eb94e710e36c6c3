// Readers against reference decodes: every lossless fixture matches ImageMagick's flattened
// pixels within +-1, JPEG within a small mean difference, reduced JPEG decodes match djpeg.
#include <gtest/gtest.h>

#include <string.h>

#include <tuple>

#include "test_support.h"

using namespace zeltest;

namespace {

// Checks the readers end to end: a fixture is imported through the picture, layer or row calls,
// and its pixels, size, format and mask are compared with stored references or hand-made bytes.
// The lossless formats run from one table as a parameterised test, while JPEG scaling, GIF, TGA
// and BMP details have tests of their own. Later tests cover error codes, progress and cancel
// hooks, the row reader and embedded thumbnails. Each test creates its own picture, stream or
// image and releases it at the end, so the tests share no state beyond the fixtures.
struct CLosslessCase {
    const char* file;
    LONG format;
    bool hasMask;
};

// The last column is true for the files whose transparency must arrive as a layer mask; for the
// others a mask that turns up is a failure too. A new row needs its fixture and a reference named
// after it with ".rgb" added.
const CLosslessCase kLossless[] = {
    {"png_rgb8.png", ZEL_FORMAT_PNG, false},       {"png_rgb16.png", ZEL_FORMAT_PNG, false},
    {"png_rgba.png", ZEL_FORMAT_PNG, true},        {"png_grey8.png", ZEL_FORMAT_PNG, false},
    {"png_grey16.png", ZEL_FORMAT_PNG, false},     {"png_palette.png", ZEL_FORMAT_PNG, false},
    {"png_interlaced.png", ZEL_FORMAT_PNG, false}, {"tif_rgb8.tif", ZEL_FORMAT_TIFF, false},
    {"tif_rgb16.tif", ZEL_FORMAT_TIFF, false},     {"tif_planar8.tif", ZEL_FORMAT_TIFF, false},
    {"tif_planar16.tif", ZEL_FORMAT_TIFF, false},  {"tif_grey8.tif", ZEL_FORMAT_TIFF, false},
    {"tif_grey16.tif", ZEL_FORMAT_TIFF, false},    {"tif_palette.tif", ZEL_FORMAT_TIFF, false},
    {"tif_rgba.tif", ZEL_FORMAT_TIFF, true},       {"tif_tiled.tif", ZEL_FORMAT_TIFF, false},
    {"gif_transparent.gif", ZEL_FORMAT_GIF, true}, {"gif_interlaced.gif", ZEL_FORMAT_GIF, false},
    {"bmp_rgb24.bmp", ZEL_FORMAT_BMP, false},      {"bmp_palette.bmp", ZEL_FORMAT_BMP, false},
    {"bmp_rgba.bmp", ZEL_FORMAT_BMP, true},        {"tga_rgb.tga", ZEL_FORMAT_TGA, false},
    {"tga_rle.tga", ZEL_FORMAT_TGA, false},        {"tga_rgba.tga", ZEL_FORMAT_TGA, true},
    {"pcx_rgb.pcx", ZEL_FORMAT_PCX, false},        {"pcx_palette.pcx", ZEL_FORMAT_PCX, false},
};

class LosslessDecode : public ::testing::TestWithParam<CLosslessCase> {};

TEST_P(LosslessDecode, MatchesFlattenedReference)
{
    const CLosslessCase& c = GetParam();
    LONG rc = 0;
    ZELPICTURE* picture = Import(Fixture(c.file), Request(ZEL_IMPORT_FULL), &rc);
    // Stops here on a failed import, because the calls below need a picture; the return code goes
    // into the message.
    ASSERT_NE(picture, nullptr) << c.file << " rc " << rc;
    LONG format = 0;
    zelGetPictureProp(picture, ZEL_PROP_FORMAT, &format, sizeof format);
    EXPECT_EQ(format, c.format);
    ASSERT_EQ(zelGetLayerCount(picture), 1);
    EXPECT_EQ(zelLayerGetMask(zelGetLayer(picture, 1)) != nullptr, c.hasMask) << c.file;
    // Both sides are flattened RGB, so a wrong mask shows up as wrong colours as well. The limit
    // of 1 leaves room for rounding, as when 16-bit samples become 8-bit.
    CDiff d = Compare(FlattenRgb(picture), ReadBytes(Fixture(std::string(c.file) + ".rgb")));
    EXPECT_LE(d.maxAbs, 1) << c.file << " mean " << d.meanAbs;
    zelDestroyPicture(picture);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "png_rgb8.png"
// becomes "png_rgb8_png". Names must also stay unique after the replacement. The cast matters
// because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Fixtures, LosslessDecode, ::testing::ValuesIn(kLossless), [](const auto& info) {
    std::string n = info.param.file;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

TEST(JpegDecode, ColourGreyAndCmykAreCloseToReference)
{
    for (const char* file : {"jpg_rgb.jpg", "jpg_grey.jpg", "jpg_cmyk.jpg"}) {
        ZELPICTURE* picture = Import(Fixture(file), Request(ZEL_IMPORT_FULL));
        ASSERT_NE(picture, nullptr) << file;
        CDiff d = Compare(FlattenRgb(picture), ReadBytes(Fixture(std::string(file) + ".rgb")));
        // JPEG decoders may round differently, so the mean must stay small while single samples
        // may stray further. A shifted row or swapped channels would raise the mean well before a
        // few edge pixels could.
        EXPECT_LT(d.meanAbs, 1.5) << file;
        EXPECT_LE(d.maxAbs, 24) << file;
        zelDestroyPicture(picture);
    }
}

TEST(JpegDecode, ReducedDecodeMatchesDjpegScale)
{
    // Each level halves the size once more: level 1 is compared with the "_s2" reference, level 2
    // with "_s4" and level 3 with "_s8".
    for (LONG level : {1, 2, 3}) {
        ZELIMPORTOPTIONS r = Request(ZEL_IMPORT_LEVEL);
        r.scaleLevel = level;
        ZELPICTURE* picture = Import(Fixture("jpg_rgb.jpg"), r);
        ASSERT_NE(picture, nullptr);
        LONG w = 0, h = 0;
        std::vector<BYTE> expected;
        ASSERT_TRUE(ReadPpm(Fixture("jpg_rgb_s" + std::to_string(1 << level) + ".ppm"), &w, &h, &expected));
        LONG pw = 0, ph = 0, fw = 0;
        zelGetPictureProp(picture, ZEL_PROP_WIDTH, &pw, sizeof pw);
        zelGetPictureProp(picture, ZEL_PROP_HEIGHT, &ph, sizeof ph);
        zelGetPictureProp(picture, ZEL_PROP_FILE_WIDTH, &fw, sizeof fw);
        EXPECT_EQ(pw, w);
        EXPECT_EQ(ph, h);
        // The file's own width is reported unreduced at every level, while the picture's width
        // follows the reduction.
        EXPECT_EQ(fw, 400);
        CDiff d = Compare(FlattenRgb(picture), expected);
        // No tolerance here, unlike the full-size JPEG test: the reduced pixels have to equal the
        // reference sample for sample.
        EXPECT_EQ(d.maxAbs, 0) << "level " << level;
        zelDestroyPicture(picture);
    }
}

TEST(JpegDecode, FitModeShrinksIntoTheBoxKeepingAspect)
{
    // The file is 400 x 300. A 256 x 256 box is bound by its width, giving 256 * 300 / 400 = 192
    // rows, and 40 x 300 likewise gives 40 x 30. A box of 1000 x 1000 leaves the picture at 400 x
    // 300, since this mode does not enlarge.
    struct {
        LONG w, h;
        LONG expectW, expectH;
    } cases[] = {{256, 256, 256, 192}, {100, 100, 100, 75}, {1000, 1000, 400, 300}, {40, 300, 40, 30}};
    for (const auto& c : cases) {
        ZELPICTURE* picture = Import(Fixture("jpg_rgb.jpg"), Request(ZEL_IMPORT_FIT, c.w, c.h));
        ASSERT_NE(picture, nullptr);
        LONG w = 0, h = 0;
        zelGetPictureProp(picture, ZEL_PROP_WIDTH, &w, sizeof w);
        zelGetPictureProp(picture, ZEL_PROP_HEIGHT, &h, sizeof h);
        EXPECT_EQ(w, c.expectW);
        EXPECT_EQ(h, c.expectH);
        // The layer has to be shrunk along with the picture; a picture size that changed without
        // its layer would pass the checks above and fail here.
        RECT r;
        zelGetLayerProp(zelGetLayer(picture, 1), ZEL_LPROP_RECT, &r, sizeof r);
        EXPECT_EQ(r.right - r.left, c.expectW);
        EXPECT_EQ(r.bottom - r.top, c.expectH);
        zelDestroyPicture(picture);
    }
}

TEST(JpegDecode, ExactModeResamplesToTheGivenSize)
{
    // 123 x 45 is far from the file's 4:3 shape, so a result that kept the aspect could not pass.
    ZELPICTURE* picture = Import(Fixture("jpg_rgb.jpg"), Request(ZEL_IMPORT_EXACT, 123, 45));
    ASSERT_NE(picture, nullptr);
    LONG w = 0, h = 0;
    zelGetPictureProp(picture, ZEL_PROP_WIDTH, &w, sizeof w);
    zelGetPictureProp(picture, ZEL_PROP_HEIGHT, &h, sizeof h);
    EXPECT_EQ(w, 123);
    EXPECT_EQ(h, 45);
    zelDestroyPicture(picture);
}

TEST(GifDecode, TransparencyBecomesTheMask)
{
    ZELPICTURE* picture = Import(Fixture("gif_transparent.gif"), Request(ZEL_IMPORT_FULL));
    ASSERT_NE(picture, nullptr);
    const ZELLAYER* mask = zelLayerGetMask(zelGetLayer(picture, 1));
    ASSERT_NE(mask, nullptr);
    std::vector<BYTE> m = LayerBytes(mask);
    // The mask holds one byte per pixel without row padding, so pixel (x, y) is at y * 40 + x; the
    // index 10 * 40 + 10 = 410 below is column 10 of row 10.
    ASSERT_EQ(m.size(), 40u * 30u);
    EXPECT_EQ(m[0], 0);              // red corner: transparent
    EXPECT_EQ(m[10 * 40 + 10], 255); // inside the blue square
    zelDestroyPicture(picture);
}

TEST(TgaDecode, OriginBitsChooseTheRowAndColumnOrder)
{
    // 2 x 2 grey pixels stored 1 2 / 3 4; the descriptor says where the first one stands.
    struct {
        // Bit 0x20 means the first stored row is the top one, and bit 0x10 means rows run from
        // right to left. With 0x00 the stored rows 1 2 / 3 4 start at the bottom, so top-down they
        // read 3 4 1 2.
        BYTE descriptor;
        BYTE expected[4]; // top-down, left to right
    } cases[] = {{0x00, {3, 4, 1, 2}}, {0x20, {1, 2, 3, 4}}, {0x10, {4, 3, 2, 1}}, {0x30, {2, 1, 4, 3}}};
    for (const auto& c : cases) {
        std::vector<BYTE> tga(18, 0);
        // Sets the low bytes of the fields that matter and leaves the rest of the 18-byte header
        // zero, so the pixels follow it directly.
        tga[2] = 3, tga[12] = 2, tga[14] = 2, tga[16] = 8, tga[17] = c.descriptor;
        tga.insert(tga.end(), {1, 2, 3, 4});
        CMemStream stream(tga);
        ZELPICTURE* p = zelCreatePicture(0);
        ZELIMPORTOPTIONS r = Request(ZEL_IMPORT_FULL);
        ASSERT_EQ(zelImportStreamToPicture(nullptr, p, stream.Stream(), &r), ZEL_OK);
        // Grey pixels arrive as 24-bit ones with three bytes each, which is why the loop below
        // looks at byte i * 3.
        std::vector<BYTE> px = LayerBytes(zelGetLayer(p, 1));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(px[size_t(i) * 3], c.expected[i]) << int(c.descriptor) << " pixel " << i;
        zelDestroyPicture(p);
    }
}

// A 2 x 1 BMP with 32-bit pixels and B, G, R, A bit fields.
std::vector<BYTE> Bmp32(BYTE alpha0, BYTE alpha1)
{
    // 14 bytes of file header, 40 of info header and 16 for four channel masks put the pixels at
    // offset 70; two pixels of 4 bytes follow.
    std::vector<BYTE> b(70 + 8, 0);
    // Stores a value low byte first, as BMP expects, whatever the byte order of the machine:
    // 0x0000FF00 becomes 00 FF 00 00.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = BYTE(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, 70);
    put32(14, 40);
    put32(18, 2);
    put32(22, 1);
    b[26] = 1, b[28] = 32;
    put32(30, 6); // bit fields with alpha
    // Masks for red, green, blue and alpha, in that order. Read as a little-endian number, the
    // bytes 10, 20, 30, a hold blue 10 in the lowest eight bits, so the pixels are B, G, R, A in
    // memory.
    put32(54, 0x00FF0000), put32(58, 0x0000FF00), put32(62, 0x000000FF), put32(66, 0xFF000000);
    const BYTE px[8] = {10, 20, 30, alpha0, 40, 50, 60, alpha1};
    memcpy(&b[70], px, 8);
    return b;
}

TEST(BmpDecode, AlphaMaskWithEveryAlphaZeroMeansOpaque)
{
    // With alphas 0 and 0 the channel counts as unused and no mask is made. A single value above
    // zero, here 128, makes it real, and the 0 beside it then does mean transparent.
    for (auto [a0, a1, masked] : {std::tuple{0, 0, false}, {0, 128, true}}) {
        CMemStream stream(Bmp32(BYTE(a0), BYTE(a1)));
        ZELPICTURE* p = zelCreatePicture(0);
        ZELIMPORTOPTIONS r = Request(ZEL_IMPORT_FULL);
        ASSERT_EQ(zelImportStreamToPicture(nullptr, p, stream.Stream(), &r), ZEL_OK);
        const ZELLAYER* layer = zelGetLayer(p, 1);
        EXPECT_EQ(zelLayerGetMask(layer) != nullptr, masked);
        // The colours must come through unchanged in both cases, even under alpha 0: they are
        // neither blanked nor multiplied by it.
        EXPECT_EQ(LayerBytes(layer), (std::vector<BYTE>{10, 20, 30, 40, 50, 60}));
        if (masked) {
            EXPECT_EQ(LayerBytes(zelLayerGetMask(layer)), (std::vector<BYTE>{0, 128}));
        }
        zelDestroyPicture(p);
    }
}

TEST(Decode, ImportToLayerHandsTheLayerToTheCaller)
{
    CMemStream stream(ReadBytes(Fixture("png_rgba.png")));
    ZELIMPORTOPTIONS r = Request(ZEL_IMPORT_FULL);
    // The output pointer has to be null on entry; the last check of this test expects
    // ZEL_ERR_ARGUMENT when it already holds a value.
    ZELLAYER* layer = nullptr;
    ASSERT_EQ(zelImportToLayerRef(nullptr, stream.Stream(), &r, &layer), ZEL_OK);
    ASSERT_NE(layer, nullptr);
    RECT rect;
    zelGetLayerProp(layer, ZEL_LPROP_RECT, &rect, sizeof rect);
    EXPECT_EQ(rect.right, 61);
    EXPECT_EQ(rect.bottom, 47);
    EXPECT_NE(zelLayerGetMask(layer), nullptr);
    EXPECT_EQ(zelDestroyLayer(layer), ZEL_OK); // the caller's, not a picture's
    ZELLAYER* held = layer;
    EXPECT_EQ(zelImportToLayerRef(nullptr, stream.Stream(), &r, &held), ZEL_ERR_ARGUMENT);
}

TEST(Decode, HeaderModeGivesSizeAndFormatWithoutLayer)
{
    ZELPICTURE* picture = Import(Fixture("jpg_rgb.jpg"), Request(ZEL_IMPORT_HEADER));
    ASSERT_NE(picture, nullptr);
    LONG w = 0, h = 0, format = 0;
    zelGetPictureProp(picture, ZEL_PROP_WIDTH, &w, sizeof w);
    zelGetPictureProp(picture, ZEL_PROP_HEIGHT, &h, sizeof h);
    zelGetPictureProp(picture, ZEL_PROP_FORMAT, &format, sizeof format);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(format, ZEL_FORMAT_JPEG);
    // The size and format are known without pixels being decoded, so a caller of this mode must
    // not expect a layer.
    EXPECT_EQ(zelGetLayerCount(picture), 0);
    zelDestroyPicture(picture);
}

TEST(Decode, UnsupportedAndMissingFilesFailCleanly)
{
    // Each failure has its own code: a format that is recognised but not read, a path that cannot
    // be opened as a file, and data that no reader recognises. The raw pixel dump serves as the
    // last, having no header.
    LONG rc = 0;
    EXPECT_EQ(Import(Fixture("psd_image.psd"), Request(ZEL_IMPORT_FULL), &rc), nullptr);
    EXPECT_EQ(rc, ZEL_ERR_UNSUPPORTED);
    EXPECT_EQ(Import(Fixture("no_such_file.jpg"), Request(ZEL_IMPORT_FULL), &rc), nullptr);
    EXPECT_EQ(rc, ZEL_ERR_NO_STREAM);
    EXPECT_EQ(Import(Fixture("png_rgb8.png.rgb"), Request(ZEL_IMPORT_FULL), &rc), nullptr);
    EXPECT_EQ(rc, ZEL_ERR_UNKNOWN_FORMAT);
    EXPECT_EQ(Import(Fixture(""), Request(ZEL_IMPORT_FULL), &rc), nullptr); // the folder itself
    EXPECT_EQ(rc, ZEL_ERR_NO_STREAM);
    EXPECT_EQ(Zel0FSRCreateWithPath(WidePath(Fixture("")).c_str()), nullptr);
}

// Collects what the two hooks below see. The import gets its address as the user pointer, so it
// must outlive the import call. A negative cancelAfter means never cancel.
struct CProgressLog {
    std::vector<LONG> values;
    int cancelAfter = -1;
    int cancelCalls = 0;
};

void OnProgress(LONG value, void* user)
{
    static_cast<CProgressLog*>(user)->values.push_back(value);
}

LONG OnCancel(void* user)
{
    auto* log = static_cast<CProgressLog*>(user);
    // Lets cancelAfter calls pass and cancels from the next one on: with 1 the first call returns
    // 0 and the second returns 1, with 0 the first already cancels. When cancelAfter is negative
    // the && stops early and no calls are counted.
    return log->cancelAfter >= 0 && ++log->cancelCalls > log->cancelAfter ? 1 : 0;
}

TEST(Decode, ProgressRisesByBandsToTheEnd)
{
    CProgressLog log;
    ZELIMPORTOPTIONS r = Request(ZEL_IMPORT_FULL);
    r.progressStart = 10;
    r.progressEnd = 90;
    r.progress = OnProgress;
    r.cancel = OnCancel;
    r.user = &log;
    ZELPICTURE* picture = Import(Fixture("jpg_rgb.jpg"), r);
    ASSERT_NE(picture, nullptr);
    // The picture has 300 rows, and 300 / 32 is 9 in whole numbers, so at least 9 reports are
    // asked for. This fails if progress is reported just once at the end.
    ASSERT_GE(log.values.size(), 300u / 32u);
    EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));
    // The first report follows some finished work, so it lies above the start value; the last one
    // must hit the end value exactly.
    EXPECT_GT(log.values.front(), 10);
    EXPECT_EQ(log.values.back(), 90);
    zelDestroyPicture(picture);
}

TEST(Decode, CancelHookStopsTheImport)
{
    for (const char* file : {"jpg_rgb.jpg", "tif_rgb8.tif", "png_rgb8.png"}) {
        CProgressLog log;
        // Lets one check pass, so the larger JPEG is stopped after decoding has begun.
        log.cancelAfter = 1;
        ZELIMPORTOPTIONS r = Request(ZEL_IMPORT_FULL);
        r.cancel = OnCancel;
        r.user = &log;
        LONG rc = 0;
        std::vector<BYTE> bytes = ReadBytes(Fixture(file));
        ZELPICTURE* picture = zelCreatePicture(0);
        if (std::string(file) == "jpg_rgb.jpg") {
            rc = zelImportToPicture(nullptr, picture, WidePath(Fixture(file)).c_str(), &r);
            EXPECT_EQ(rc, ZEL_ERR_CANCELLED);
        } else {
            // Small pictures fit in one band: the first check already cancels.
            log.cancelAfter = 0;
            CMemStream stream(bytes);
            rc = zelImportStreamToPicture(nullptr, picture, stream.Stream(), &r);
            EXPECT_EQ(rc, ZEL_ERR_CANCELLED) << file;
        }
        // A cancelled import must not leave a half-filled layer behind. The picture itself still
        // belongs to the caller and has to be destroyed.
        EXPECT_EQ(zelGetLayerCount(picture), 0);
        zelDestroyPicture(picture);
    }
}

TEST(RowReader, DeliversBandsAndReducedSizes)
{
    CMemStream stream(ReadBytes(Fixture("jpg_rgb.jpg")));
    ZELIMAGEDESC desc{};
    desc.size = sizeof desc;
    // Asks for a quarter of the 400 x 300 file. Opening writes the size that will really be
    // delivered back into the same record, next to the file's own width.
    desc.reqWidth = 100;
    desc.reqHeight = 75;
    LONG error = 0;
    ZELIMAGE* image = zelIOOpenImage(nullptr, stream.Stream(), &desc, 0, &error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(desc.width, 100);
    EXPECT_EQ(desc.height, 75);
    EXPECT_EQ(desc.fileWidth, 400);
    EXPECT_EQ(desc.colorModel, ZEL_CM_BGR);
    EXPECT_EQ(desc.bitsPerPixel, 24);
    ZELREADCTX ctx{};
    ASSERT_EQ(zelIOStartReadImage(image, &ctx), ZEL_OK);
    EXPECT_EQ(ctx.rect.right, 100);
    EXPECT_EQ(ctx.rowOrder, ZEL_ROWS_TOP_DOWN);
    EXPECT_EQ(ctx.rowBytes, 300);
    // Rows land rowBytes apart and nothing is written past the asked rows.
    std::vector<BYTE> band(304 * 33, 0xAB);
    void* planes[1] = {band.data()};
    LONG total = 0, got;
    // Each pass overwrites the same band. The loop ends on 0 at the end of the picture or on a
    // negative error, and the total of 75 afterwards tells the two apart.
    while ((got = zelIOReadRows(image, 32, planes, 304)) > 0) {
        EXPECT_LE(got, 32);
        EXPECT_EQ(band[304 * 32], 0xAB);
        EXPECT_EQ(band[300], 0xAB); // the padding of each row stays untouched
        total += got;
    }
    EXPECT_EQ(total, 75);
    EXPECT_EQ(zelIOCloseImage(image), ZEL_OK);
}

TEST(RowReader, ThumbnailOpensTheEmbeddedPicture)
{
    CMemStream stream(ReadBytes(Fixture("exif.jpg")));
    ZELIMAGEDESC desc{};
    desc.size = sizeof desc;
    LONG error = 0;
    ZELIMAGE* thumb = zelIOOpenThumb(nullptr, stream.Stream(), &desc, 0, &error);
    ASSERT_NE(thumb, nullptr) << error;
    EXPECT_EQ(desc.width, 160);
    EXPECT_EQ(desc.height, 120);
    zelIOCloseImage(thumb);

    // A JPEG without an embedded thumbnail gives null and ZEL_ERR_NOT_FOUND; the main picture is
    // not handed out in its place.
    CMemStream plain(ReadBytes(Fixture("jpg_rgb.jpg")));
    EXPECT_EQ(zelIOOpenThumb(nullptr, plain.Stream(), &desc, 0, &error), nullptr);
    EXPECT_EQ(error, ZEL_ERR_NOT_FOUND);
}

TEST(Decode, ThumbnailModesUseTheEmbeddedThumbnailOnlyWhenLargeEnough)
{
    // 160 x 120 thumbnail: kept for a 200 x 150 box (4 x 120 >= 3 x 150), not for 256 x 256.
    ZELPICTURE* picture = Import(Fixture("exif.jpg"), Request(ZEL_IMPORT_THUMB_FIT, 200, 150));
    ASSERT_NE(picture, nullptr);
    LONG w = 0;
    zelGetPictureProp(picture, ZEL_PROP_WIDTH, &w, sizeof w);
    // The thumbnail is taken at its own 160 pixels and not enlarged to the 200 asked for.
    EXPECT_EQ(w, 160);
    zelDestroyPicture(picture);
    // Here 4 x 120 = 480 is below 3 x 256 = 768, so the thumbnail is too small for the box, and
    // the exact mode still has to deliver the full 256 pixels.
    picture = Import(Fixture("exif.jpg"), Request(ZEL_IMPORT_THUMB_EXACT, 256, 256));
    ASSERT_NE(picture, nullptr);
    zelGetPictureProp(picture, ZEL_PROP_WIDTH, &w, sizeof w);
    EXPECT_EQ(w, 256);
    zelDestroyPicture(picture);
}

} // namespace
