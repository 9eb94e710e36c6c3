// Writers: lossless round trips through PNG, TIFF and BMP, JPEG within a small difference,
// the row order each writer asks for, and failures of a full medium or missing rows.
#include <gtest/gtest.h>

#include "test_support.h"
#include "testing/temp_dir.h"

using namespace zeltest;

namespace {

// Exercises the writers at two levels: rows pushed straight through the row calls into a memory
// stream, and whole pictures exported to files in a temporary folder. The row tests make
// repeatable pixels, write them in the order the writer asks for, then rewind the stream and
// decode it for comparison. The export tests go through pictures and layers and import the result
// again, or compare the files byte for byte. Lossless formats must match exactly, apart from TIFF
// with alpha; JPEG and a reduced GIF get a tolerance.
std::vector<BYTE> Pattern(LONG w, LONG h, LONG channels)
{
    std::vector<BYTE> px(size_t(w) * size_t(h) * size_t(channels));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = BYTE((i * 7 + (i / 3) * 13) & 0xFF);
    return px;
}

// Writes top-down rows through the row calls in the order the writer asks for.
bool WriteRows(ZELSTREAM* stream, LONG format, LONG model, LONG bits, LONG w, LONG h,
               const std::vector<BYTE>& px, ZELWRITEOPTS* wanted = nullptr, LONG rowsToWrite = -1)
{
    ZELIMAGEDESC desc{};
    desc.size = sizeof desc;
    desc.format = format;
    desc.colorModel = model;
    desc.bitsPerPixel = bits;
    desc.planes = 1;
    desc.width = w;
    desc.height = h;
    ZELJPEGOPTIONS jpeg{0, 95, {}, 0};
    if (format == ZEL_FORMAT_JPEG)
        desc.formatOptions = &jpeg;
    ZELWRITEOPTS wo{};
    // Creation also fills in the writer's wishes, so the row order is known only after this call.
    // A refused format or depth gives null.
    ZELIMAGE* writer = zelIOCreateImage(nullptr, stream, &desc, &wo);
    if (!writer)
        return false;
    if (wanted)
        *wanted = wo;
    // A failure here fails the test itself and does not merely return false. Tests that expect
    // false therefore need the writer to fail at creation, in a row call or on closing.
    EXPECT_EQ(zelIOStartWriteImage(writer), ZEL_OK);
    LONG stride = w * bits / 8;
    bool topDown = wo.order & 1;
    if (rowsToWrite < 0)
        rowsToWrite = h;
    for (LONG i = 0; i < rowsToWrite; ++i) {
        // For a bottom-up writer the last row goes first: with h = 9, i = 0 picks row 8 and i = 8
        // picks row 0. The source pixels stay top-down either way.
        LONG row = topDown ? i : h - 1 - i;
        void* planes[1] = {const_cast<BYTE*>(px.data()) + size_t(row) * size_t(stride)};
        if (zelIOWriteRows(writer, 1, planes, stride) != 1) {
            // The writer is closed on this path too, or it would leak; its result no longer
            // matters because the write has already failed.
            zelIOCloseImage(writer);
            return false;
        }
    }
    // The result of closing counts, since missing rows or a full medium may come to light only
    // when the file is finished.
    return zelIOCloseImage(writer) == ZEL_OK;
}

// Decodes a stream into the delivered rows.
std::vector<BYTE> ReadRows(CMemStream& stream, ZELIMAGEDESC* desc)
{
    *desc = ZELIMAGEDESC{};
    desc->size = sizeof *desc;
    // The writer leaves the stream behind its last byte, so reading has to start again from the
    // beginning.
    stream.pos = 0;
    LONG error = 0;
    ZELIMAGE* image = zelIOOpenImage(nullptr, stream.Stream(), desc, 0, &error);
    if (!image)
        return {};
    ZELREADCTX ctx{};
    zelIOStartReadImage(image, &ctx);
    // Sized only after reading has started, because the row length comes from that call.
    std::vector<BYTE> out(size_t(ctx.rowBytes) * size_t(desc->height));
    void* planes[1] = {out.data()};
    LONG total = 0;
    while (total < desc->height) {
        planes[0] = out.data() + size_t(total) * size_t(ctx.rowBytes);
        // Asks for 16 rows even when fewer remain and relies on the reader to stop at the last
        // one. It may also deliver fewer, so the next destination is worked out from the running
        // total.
        LONG got = zelIOReadRows(image, 16, planes, ctx.rowBytes);
        if (got <= 0)
            break;
        total += got;
    }
    zelIOCloseImage(image);
    // A short read gives an empty vector, so a partly decoded picture cannot pass for a whole one
    // in the comparisons.
    return total == desc->height ? out : std::vector<BYTE>();
}

struct CRoundTrip {
    LONG format;
    LONG model;
    LONG bits;
    BYTE order; // the writer's wish
};

TEST(Writers, LosslessFormatsRoundTripExactly)
{
    const CRoundTrip cases[] = {
        {ZEL_FORMAT_PNG, ZEL_CM_BGR, 24, 1},  {ZEL_FORMAT_PNG, ZEL_CM_BGR, 32, 1},
        {ZEL_FORMAT_PNG, ZEL_CM_GREY, 8, 1},  {ZEL_FORMAT_TIFF, ZEL_CM_BGR, 24, 1},
        {ZEL_FORMAT_TIFF, ZEL_CM_BGR, 32, 1}, {ZEL_FORMAT_TIFF, ZEL_CM_GREY, 8, 1},
        {ZEL_FORMAT_BMP, ZEL_CM_BGR, 24, 0},  {ZEL_FORMAT_GIF, ZEL_CM_GREY, 8, 1},
    };
    for (const CRoundTrip& c : cases) {
        // An odd width on purpose: 13 pixels of 24 bits make 39 bytes, which is no multiple of
        // four, so BMP has to pad each row and the reader has to drop the padding again.
        const LONG w = 13, h = 9;
        std::vector<BYTE> px = Pattern(w, h, c.bits / 8);
        CMemStream stream;
        ZELWRITEOPTS wo{};
        ASSERT_TRUE(WriteRows(stream.Stream(), c.format, c.model, c.bits, w, h, px, &wo))
            << c.format << "/" << c.bits;
        EXPECT_EQ(wo.order & 1, c.order);
        EXPECT_EQ(wo.size == 0 || wo.size == 32, true);
        ZELIMAGEDESC desc;
        std::vector<BYTE> back = ReadRows(stream, &desc);
        EXPECT_EQ(desc.format, c.format);
        if (c.format == ZEL_FORMAT_GIF) {
            // GIF rows come back as B, G, R, A through the grey colour table.
            ASSERT_EQ(back.size(), px.size() * 4);
            for (size_t i = 0; i < px.size(); ++i)
                ASSERT_TRUE(back[4 * i] == px[i] && back[4 * i + 1] == px[i] && back[4 * i + 2] == px[i] &&
                            back[4 * i + 3] == 255)
                    << i;
            continue;
        }
        EXPECT_EQ(desc.bitsPerPixel, c.bits) << c.format;
        if (c.format == ZEL_FORMAT_TIFF && c.bits == 32) {
            // libtiff hands out premultiplied colour: what survives exactly is the colour
            // as it shows over white.
            ASSERT_EQ(back.size(), px.size());
            for (size_t i = 0; i < px.size(); i += 4) {
                EXPECT_EQ(back[i + 3], px[i + 3]);
                // Colour times alpha is compared, not colour alone. At alpha 0 both sides are 0
                // whatever the colour, and at alpha 51 a colour of 200 counts as 40, so only
                // visible differences matter.
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(back[i + k] * px[i + 3] / 255.0, px[i + k] * px[i + 3] / 255.0, 1.0) << i;
            }
        } else {
            EXPECT_EQ(back, px) << c.format << "/" << c.bits;
        }
    }
}

TEST(Writers, JpegRoundTripIsClose)
{
    const LONG w = 32, h = 24;
    std::vector<BYTE> px(size_t(w * h * 3));
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE* p = &px[size_t((y * w + x) * 3)];
            // Smooth ramps suit JPEG, and none of them wraps around: the largest values are 31 * 8
            // = 248 and 23 * 10 = 230, and the third channel runs from 105 to 159. A wrap would
            // add a hard edge and raise the difference.
            p[0] = BYTE(x * 8), p[1] = BYTE(y * 10), p[2] = BYTE(128 + x - y);
        }
    CMemStream stream;
    ASSERT_TRUE(WriteRows(stream.Stream(), ZEL_FORMAT_JPEG, ZEL_CM_BGR, 24, w, h, px));
    ZELIMAGEDESC desc;
    std::vector<BYTE> back = ReadRows(stream, &desc);
    CDiff d = Compare(back, px);
    EXPECT_LT(d.meanAbs, 2.0);
}

TEST(Writers, MissingRowsOrAFullMediumFail)
{
    std::vector<BYTE> px = Pattern(16, 16, 3);
    for (LONG format : {ZEL_FORMAT_JPEG, ZEL_FORMAT_PNG, ZEL_FORMAT_TIFF, ZEL_FORMAT_BMP}) {
        CMemStream partial;
        // Writes 8 of the 16 rows and closes. The file must be reported as failed, not passed off
        // as a shorter picture.
        EXPECT_FALSE(WriteRows(partial.Stream(), format, ZEL_CM_BGR, 24, 16, 16, px, nullptr, 8)) << format;
        CMemStream full;
        // 40 is far below the 16 * 16 * 3 = 768 bytes of pixels, so each of these writers runs out
        // of room.
        full.limit = 40;
        EXPECT_FALSE(WriteRows(full.Stream(), format, ZEL_CM_BGR, 24, 16, 16, px)) << format;
    }
}

TEST(Writers, RefuseUnknownFormatsAndDepths)
{
    CMemStream stream;
    ZELIMAGEDESC desc{};
    desc.size = sizeof desc;
    desc.width = desc.height = 4;
    desc.format = ZEL_FORMAT_PSD;
    desc.colorModel = ZEL_CM_BGR;
    desc.bitsPerPixel = 24;
    ZELWRITEOPTS wo{};
    EXPECT_EQ(zelIOCreateImage(nullptr, stream.Stream(), &desc, &wo), nullptr);
    desc.format = ZEL_FORMAT_JPEG;
    desc.bitsPerPixel = 48;
    EXPECT_EQ(zelIOCreateImage(nullptr, stream.Stream(), &desc, &wo), nullptr);
    // The depth is put back to a valid one, so that the zero width alone can be the reason for the
    // refusal.
    desc.bitsPerPixel = 24;
    desc.width = 0;
    EXPECT_EQ(zelIOCreateImage(nullptr, stream.Stream(), &desc, &wo), nullptr);
}

TEST(Export, PictureToEachFormatAndBack)
{
    nrtest::CTempDir dir;
    ZELPICTURE* picture = Import(Fixture("jpg_rgb.jpg"), Request(ZEL_IMPORT_FULL));
    ASSERT_NE(picture, nullptr);
    std::vector<BYTE> original = FlattenRgb(picture);
    ZELJPEGOPTIONS jpeg{0x3247504A, 95, {-1, 2, 1, 0}, 0};
    // The file extension picks the format; the upper-case ".TIF" and the long ".jpeg" check that
    // the choice is not tied to one spelling.
    for (const char* name : {"out.png", "out.TIF", "out.bmp", "out.jpeg"}) {
        ZELEXPORTOPTIONS options{};
        options.size = 40;
        bool isJpeg = std::string(name) == "out.jpeg";
        options.jpeg = isJpeg ? 1 : 0;
        options.jpegOptions = isJpeg ? &jpeg : nullptr;
        std::wstring path = WidePath(dir / name);
        ASSERT_EQ(zelExportImage(nullptr, path.c_str(), picture, &options), ZEL_OK) << name;
        ZELPICTURE* back = Import(dir / name, Request(ZEL_IMPORT_FULL));
        ASSERT_NE(back, nullptr) << name;
        CDiff d = Compare(FlattenRgb(back), original);
        if (isJpeg)
            EXPECT_LT(d.meanAbs, 3.0);
        else
            EXPECT_EQ(d.maxAbs, 0) << name;
        zelDestroyPicture(back);
    }
    ZELEXPORTOPTIONS options{};
    options.size = 40;
    EXPECT_EQ(zelExportImage(nullptr, WidePath(dir / "out.psd").c_str(), picture, &options),
              ZEL_ERR_UNSUPPORTED);
    // A refused export must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.psd"));
    // GIF: eight bits of a colour table made for the picture.
    LONG eight = 8;
    zelSetPictureProp(picture, ZEL_PROP_EXPORT_BITS, &eight, sizeof eight);
    ASSERT_EQ(zelExportImage(nullptr, WidePath(dir / "out.gif").c_str(), picture, &options), ZEL_OK);
    ZELPICTURE* gif = Import(dir / "out.gif", Request(ZEL_IMPORT_FULL));
    ASSERT_NE(gif, nullptr);
    LONG format = 0;
    zelGetPictureProp(gif, ZEL_PROP_FORMAT, &format, sizeof format);
    EXPECT_EQ(format, ZEL_FORMAT_GIF);
    CDiff d = Compare(FlattenRgb(gif), original);
    EXPECT_LT(d.meanAbs, 6.0); // ImageMagick's own 256-colour reduction of this picture: 4.6
    EXPECT_LE(d.maxAbs, 64);
    zelDestroyPicture(gif);
    zelDestroyPicture(picture);
}

// A picture over lent rows (a bottom-up DIB's) writes the same file, byte for byte, as the
// picture of a copy of them, EXIF included, in every format.
TEST(Export, APictureOnLentRowsWritesTheFileOfItsCopy)
{
    nrtest::CTempDir dir;
    // 301 * 3 = 903 bytes are rounded up to 904, so each row ends in one padding byte. It is
    // filled with 0xEE, and if that byte slipped into a file, the comparison would show it.
    const LONG w = 301, h = 203, stride = (w * 3 + 3) & ~3;
    std::vector<BYTE> dib(size_t(stride) * size_t(h), 0xEE);
    std::vector<BYTE> px = Pattern(w, h, 3);
    for (LONG y = 0; y < h; ++y) // the top row stored last
        memcpy(&dib[size_t(h - 1 - y) * size_t(stride)], &px[size_t(y) * size_t(w) * 3], size_t(w) * 3);
    auto picture = [&](bool lend) {
        // The lent layer starts at the row stored last, which is the top one, and steps backwards
        // by -stride. It reads from dib itself, so dib must outlive every picture made here.
        ZELLAYER* layer = lend ? zelCreateLayerOnRows(w, h, 24, &dib[size_t(h - 1) * size_t(stride)], -stride)
                               : zelCreateLayer(w, h, 24);
        if (!layer || (!lend && zelSetLayerBits(layer, nullptr, px.data(), w * 3) != ZEL_OK))
            return static_cast<ZELPICTURE*>(nullptr);
        ZELPICTURE* p = zelCreatePicture(0);
        LONG bits = 24, ww = w, hh = h;
        zelSetPictureProp(p, ZEL_PROP_BITS, &bits, sizeof bits);
        zelSetPictureProp(p, ZEL_PROP_WIDTH, &ww, sizeof ww);
        zelSetPictureProp(p, ZEL_PROP_HEIGHT, &hh, sizeof hh);
        zelInsertLayer(p, layer, 0);
        const wchar_t software[] = L"Lent rows";
        // The size is given in bytes and includes the closing null character.
        zelSetExifInfo(p, ZEL_EXIF_SOFTWARE, software, sizeof software);
        return p;
    };
    ZELJPEGOPTIONS jpeg{0x3247504A, 100, {-1, 2, 1, 0}, 0};
    for (const char* ext : {".jpg", ".tif", ".png", ".bmp"}) {
        SCOPED_TRACE(ext);
        std::vector<BYTE> files[2];
        for (bool lend : {false, true}) {
            ZELPICTURE* p = picture(lend);
            ASSERT_NE(p, nullptr);
            ZELEXPORTOPTIONS options{};
            options.size = 40;
            options.jpeg = std::string(ext) == ".jpg";
            options.jpegOptions = options.jpeg ? &jpeg : nullptr;
            std::filesystem::path out = dir / (std::string(lend ? "lent" : "copy") + ext);
            ASSERT_EQ(zelExportImage(nullptr, WidePath(out).c_str(), p, &options), ZEL_OK);
            zelDestroyPicture(p);
            // The flag serves as the index: 0 is the copy's file and 1 the lent rows' file.
            files[lend] = ReadBytes(out);
        }
        // Rules out two equal but empty or header-only files.
        EXPECT_GT(files[0].size(), 200u);
        EXPECT_TRUE(files[0] == files[1]) << "the lent rows' file differs from the copy's";
    }
}

TEST(Export, GifKeepsAPictureOfFewColoursExactly)
{
    nrtest::CTempDir dir;
    ZELPICTURE* picture = zelCreatePicture(0);
    ZELLAYER* layer = zelCreateLayer(16, 4, 24);
    std::vector<BYTE> px(16 * 4 * 3);
    // Base-4 digits of i choose the channels. For i = 37 they are 1, 1 and 2, giving blue 64,
    // green 72 and red 160; no two values of i share a colour.
    for (size_t i = 0; i < 64; ++i) // 64 colours, each in its own 8-level cell
        px[3 * i] = BYTE((i % 4) * 64), px[3 * i + 1] = BYTE((i / 4 % 4) * 64 + 8),
               px[3 * i + 2] = BYTE((i / 16) * 80);
    zelSetLayerBits(layer, nullptr, px.data(), 48);
    zelInsertLayer(picture, layer, 1);
    LONG w = 16, h = 4;
    zelSetPictureProp(picture, ZEL_PROP_WIDTH, &w, sizeof w);
    zelSetPictureProp(picture, ZEL_PROP_HEIGHT, &h, sizeof h);
    ZELEXPORTOPTIONS options{};
    options.size = 40;
    ASSERT_EQ(zelExportImage(nullptr, WidePath(dir / "few.gif").c_str(), picture, &options), ZEL_OK);
    ZELPICTURE* back = Import(dir / "few.gif", Request(ZEL_IMPORT_FULL));
    ASSERT_NE(back, nullptr);
    // 64 colours fit in a GIF table of 256, so no colour may be merged or moved, not even by one
    // step.
    EXPECT_EQ(Compare(FlattenRgb(back), FlattenRgb(picture)).maxAbs, 0);
    zelDestroyPicture(back);
    zelDestroyPicture(picture);
}

} // namespace
