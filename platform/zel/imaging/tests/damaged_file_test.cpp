// Damaged files: every fixture cut short ends in an error code, and a bounded loop of
// mutated fixtures never crashes or reads out of bounds (run it under AddressSanitizer).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "test_support.h"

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
}

TEST(DamagedFiles, MutatedFilesNeverCrash)
{
    std::mt19937 rng(20261217);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int runs = 0, failures = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const char* file : kFiles) {
            std::vector<BYTE> bytes = ReadBytes(Fixture(file));
            int flips = 1 + int(rng() % 8);
            for (int i = 0; i < flips; ++i) {
                // Bias towards the header, where sizes and offsets live.
                size_t at = rng() % 2 ? rng() % std::min<size_t>(bytes.size(), 256) : rng() % bytes.size();
                bytes[at] = rng() % 3 ? BYTE(rng()) : BYTE(rng() % 2 ? 0xFF : 0x00);
            }
            LONG rc = ImportBytes(bytes, rng() % 2 ? ZEL_IMPORT_FULL : ZEL_IMPORT_FIT);
            failures += rc < 0;
            ++runs;
        }
    }
    EXPECT_GT(runs, 0);
    RecordProperty("runs", runs);
    RecordProperty("failures", failures);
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

// A FIFO named like a picture is no stream: the open answers at once instead of waiting for
// a writer that never comes; a folder is refused as well.
TEST(DamagedFiles, SpecialFilesAreNoStreams)
{
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zel_fifo_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::path fifo = dir / "pipe.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::wstring wide = fifo.wstring();
    std::promise<ZELSTREAM*> opened;
    std::future<ZELSTREAM*> result = opened.get_future();
    std::thread reader([&] { opened.set_value(Zel0FSRCreateWithPath(wide.c_str())); });
    bool answered = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!answered) {
        // Release the blocked open so the test can end.
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
    }
    reader.join();
    ZELSTREAM* stream = result.get();
    EXPECT_TRUE(answered) << "opening a FIFO blocked";
    EXPECT_EQ(stream, nullptr);
    if (stream)
        Zel0FSRRelease(stream);
    EXPECT_EQ(Zel0FSRCreateWithPath(dir.wstring().c_str()), nullptr);
    std::filesystem::remove_all(dir);
}
