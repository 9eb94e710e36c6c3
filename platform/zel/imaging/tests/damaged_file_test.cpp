// Damaged files: every fixture cut short ends in an error code (a JPEG that lacks only its end
// marker excepted), a fixed set of mutated fixtures never crashes or reads out of bounds, and
// headers claiming huge pictures cost neither time nor memory.
#include <gtest/gtest.h>

#include <random>

#include "test_support.h"
#include "testing/bounded_run.h"

using namespace zeltest;

namespace {

const char* const kFiles[] = {
    "jpg_rgb.jpg",         "jpg_cmyk.jpg",       "exif.jpg",        "png_rgb16.png",   "png_interlaced.png",
    "png_palette.png",     "tif_rgb16.tif",      "tif_planar8.tif", "tif_tiled.tif",   "tif_palette.tif",
    "gif_transparent.gif", "gif_interlaced.gif", "bmp_rgb24.bmp",   "bmp_palette.bmp", "bmp_rgba.bmp",
    "tga_rle.tga",         "tga_rgba.tga",       "pcx_rgb.pcx",     "pcx_palette.pcx"};

LONG ImportBytes(const std::vector<BYTE>& bytes, LONG mode)
{
    CMemStream stream(bytes);
    ZELPICTURE* p = zelCreatePicture(0);
    ZELIMPORTOPTIONS r = Request(mode, 64, 64);
    LONG rc = zelImportStreamToPicture(nullptr, p, stream.Stream(), &r);
    zelDestroyPicture(p);
    return rc;
}

TEST(DamagedFiles, TruncatedFilesEndInAnError)
{
    for (const char* file : kFiles) {
        std::vector<BYTE> bytes = ReadBytes(Fixture(file));
        ASSERT_GT(bytes.size(), 100u) << file;
        ASSERT_EQ(ImportBytes(bytes, ZEL_IMPORT_FULL), ZEL_OK) << file;
        for (double keep : {0.0, 0.02, 0.3, 0.6}) {
            std::vector<BYTE> cut(bytes.begin(), bytes.begin() + ptrdiff_t(double(bytes.size()) * keep));
            EXPECT_LT(ImportBytes(cut, ZEL_IMPORT_FULL), 0) << file << " cut at " << keep;
        }
    }
    // A BMP's pixels end the file: a few bytes short means the last stored row is incomplete.
    for (const char* file : {"bmp_rgb24.bmp", "bmp_palette.bmp", "bmp_rgba.bmp"}) {
        std::vector<BYTE> bytes = ReadBytes(Fixture(file));
        bytes.resize(bytes.size() - 4);
        EXPECT_LT(ImportBytes(bytes, ZEL_IMPORT_FULL), 0) << file;
    }
}

// The file's pixels as imported (full size, flattened), or empty when the import fails.
std::vector<BYTE> Pixels(const std::vector<BYTE>& bytes)
{
    CMemStream stream(bytes);
    ZELPICTURE* p = zelCreatePicture(0);
    ZELIMPORTOPTIONS r = Request(ZEL_IMPORT_FULL);
    std::vector<BYTE> rgb;
    if (zelImportStreamToPicture(nullptr, p, stream.Stream(), &r) == ZEL_OK)
        rgb = FlattenRgb(p);
    zelDestroyPicture(p);
    return rgb;
}

TEST(DamagedFiles, JpegWithoutItsEndMarkerKeepsItsPixels)
{
    for (const char* file :
         {"jpg_rgb.jpg", "jpg_grey.jpg", "jpg_cmyk.jpg", "exif.jpg", "jpg_progressive.jpg"}) {
        SCOPED_TRACE(file);
        std::vector<BYTE> bytes = ReadBytes(Fixture(file));
        ASSERT_GT(bytes.size(), 1000u);
        ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
        ASSERT_EQ(bytes[bytes.size() - 1], 0xD9);
        std::vector<BYTE> whole = Pixels(bytes);
        ASSERT_FALSE(whole.empty());
        std::vector<BYTE> noEnd(bytes.begin(), bytes.end() - 2);
        EXPECT_EQ(Pixels(noEnd), whole) << "only the end marker is missing";
        // Cut inside the scan data: the missing rows are not made up.
        for (size_t cut : {size_t(3), size_t(40), bytes.size() / 3}) {
            std::vector<BYTE> shorter(bytes.begin(), bytes.end() - ptrdiff_t(cut));
            EXPECT_TRUE(Pixels(shorter).empty()) << cut << " bytes cut";
        }
    }
    // A progressive file cut between two scans lacks its last refinement, though no scan ran short.
    std::vector<BYTE> progressive = ReadBytes(Fixture("jpg_progressive.jpg"));
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA)
            lastScan = i;
    ASSERT_GT(lastScan, 0u);
    EXPECT_TRUE(
        Pixels(std::vector<BYTE>(progressive.begin(), progressive.begin() + ptrdiff_t(lastScan))).empty());
}

// A fixed set of mutated files (fixed seed, fixed count: the same cases on every machine and
// under any load). Each import answers success or an error code, a success holds a whole
// picture, and a second import of the same bytes answers the same: no read of memory the file
// did not fill. tools/test runs this once more under AddressSanitizer.
TEST(DamagedFiles, MutatedFilesNeverCrash)
{
    std::mt19937 rng(20261217);
    for (int round = 0; round < 24; ++round) {
        for (const char* file : kFiles) {
            std::vector<BYTE> bytes = ReadBytes(Fixture(file));
            int flips = 1 + int(rng() % 8);
            for (int i = 0; i < flips; ++i) {
                // Bias towards the header, where sizes and offsets live.
                size_t at = rng() % 2 ? rng() % std::min<size_t>(bytes.size(), 256) : rng() % bytes.size();
                bytes[at] = rng() % 3 ? BYTE(rng()) : BYTE(rng() % 2 ? 0xFF : 0x00);
            }
            LONG mode = rng() % 2 ? ZEL_IMPORT_FULL : ZEL_IMPORT_FIT;
            SCOPED_TRACE(std::string(file) + " round " + std::to_string(round));
            std::vector<BYTE> first, second;
            LONG rc[2];
            for (int pass = 0; pass < 2; ++pass) {
                CMemStream stream(bytes);
                ZELPICTURE* p = zelCreatePicture(0);
                ZELIMPORTOPTIONS r = Request(mode, 64, 64);
                rc[pass] = zelImportStreamToPicture(nullptr, p, stream.Stream(), &r);
                if (rc[pass] == ZEL_OK) {
                    EXPECT_EQ(zelGetLayerCount(p), 1);
                    if (const ZELLAYER* layer = zelGetLayer(p, 1)) {
                        RECT r{};
                        zelGetLayerProp(layer, ZEL_LPROP_RECT, &r, sizeof r);
                        (pass ? second : first) = LayerBytes(layer);
                        EXPECT_GE((pass ? second : first).size(),
                                  size_t(r.right - r.left) * size_t(r.bottom - r.top));
                    }
                }
                zelDestroyPicture(p);
            }
            ASSERT_TRUE(rc[0] == ZEL_OK || rc[0] < 0) << rc[0];
            EXPECT_EQ(rc[1], rc[0]);
            EXPECT_TRUE(first == second) << "the same bytes gave other pixels";
        }
    }
}

TEST(DamagedFiles, HugeClaimsCostNeitherMemoryNorTime)
{
    // Each file is under 1 KB; its header claims pictures or chunks of hundreds of megabytes.
    for (const char* file : {"claim_tga.tga", "claim_text.png", "claim_jpeg.jpg"}) {
        SCOPED_TRACE(file);
        std::vector<BYTE> bytes = ReadBytes(Fixture(file));
        ASSERT_GT(bytes.size(), 40u);
        ASSERT_LT(bytes.size(), 1024u);
        nrtest::CBoundedRun run = nrtest::RunBounded([&] {
            LONG rc = ImportBytes(bytes, ZEL_IMPORT_FULL);
            return rc == ZEL_ERR_CORRUPT ? 0 : rc == ZEL_OK ? 1 : 2;
        });
        EXPECT_TRUE(run.exited) << "the import ended the process or ran out of time";
        EXPECT_EQ(run.answer, 0) << "1: imported, 2: failed for another reason than the data";
        EXPECT_LT(run.peakGrowthMiB, 256u);
    }
}

TEST(DamagedFiles, HugeClaimedSizesAreRefusedBeforeAllocation)
{
    // A BMP header claiming 60000 x 60000 pixels over a few bytes of data.
    std::vector<BYTE> bmp(80, 0);
    bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 54, bmp[14] = 40;
    bmp[18] = 0x60, bmp[19] = 0xEA; // 60000
    bmp[22] = 0x60, bmp[23] = 0xEA;
    bmp[26] = 1, bmp[28] = 24;
    EXPECT_LT(ImportBytes(bmp, ZEL_IMPORT_FULL), 0);
    // A TGA of 65535 x 65535 with no pixel data.
    std::vector<BYTE> tga(18, 0);
    tga[2] = 2, tga[12] = tga[13] = tga[14] = tga[15] = 0xFF, tga[16] = 24;
    EXPECT_LT(ImportBytes(tga, ZEL_IMPORT_FULL), 0);
}

} // namespace
