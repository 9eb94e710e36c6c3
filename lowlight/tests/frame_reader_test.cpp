// The direct read of a photo into a 4:2:0 frame: the same bytes as the general road (the photo
// helper's picture, then DibToYuv420), and every picture it does not take left to that road.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/gv_image.h"
#include "core/gv_photo_helper.h"
#include "frame_reader.h"
#include "merge_job.h"
#include "umbrafix.h"
#include "win/text_convert.h"
#include "testing/temp_dir.h"
#include "yuv420.h"

namespace fs = std::filesystem;

namespace {

// The assertion returns from this helper alone, so when a command exits non-zero the failure is
// recorded with its text and the calling test still carries on. Callers put file paths in single
// quotes because the string goes through the shell.
void Shell(const std::string& command)
{
    ASSERT_EQ(system(command.c_str()), 0) << command;
}

// The general road: the photo helper's full-size picture converted.
CYuv420Frame ThroughTheDib(const fs::path& file, int width, int height)
{
    // The expectations below record a failure without stopping, so a frame comes back even when
    // loading or converting went wrong, and the caller's comparison then runs against whatever it
    // holds.
    CYuv420Frame frame;
    CGVImageBufferHolder picture;
    LONG size[2] = {width, height};
    EXPECT_EQ(Galvane3::CGVPhotoHelper::LoadPicture(file.wstring().c_str(), size, GVIMAGE_TYPE_DIB, *picture,
                                                    nullptr, nullptr),
              S_OK);
    EXPECT_TRUE(DibToYuv420(picture->pixels.data, picture->dataSize, frame));
    return frame;
}

// Cancel callback for reads that should run to their end.
bool Never(void*)
{
    return false;
}

// Asks for cancellation at the first poll, so the outcome doesn't depend on timing.
bool Always(void*)
{
    return true;
}

// The sizes are all even, so neither road has to repeat a column or row. Some rows still need
// padding in the DIB: 130 pixels take 390 bytes, stored as 392, and a reader that let padding into
// the planes would differ here.
TEST(FrameReaderTest, AJpegReadsToTheSameBytesAsThroughTheDib)
{
    nrtest::CTempDir dir;
    struct Case {
        const char* name;
        std::string make;
        int width, height;
    } cases[] = {
        {"noise.jpg", "-size 130x98 xc: +noise Random -quality 92", 130, 98},
        {"progressive.jpg", "-size 96x64 plasma:fractal -interlace JPEG -quality 85", 96, 64},
        {"subsampled.jpg", "-size 200x150 gradient:red-blue -sampling-factor 2x2 -quality 75", 200, 150},
        {"wide.jpg", "-size 4002x40 xc: +noise Random -sampling-factor 1x1 -quality 95", 4002, 40},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / c.name;
        // The fixed seed makes the random noise repeatable from run to run.
        Shell("convert -seed 7 " + c.make + " '" + file.string() + "'");
        CYuv420Frame direct;
        ASSERT_EQ(ReadFrameYuv420(file.wstring().c_str(), c.width, c.height, direct, Never, nullptr),
                  FrameRead::Done)
            << c.name;
        const CYuv420Frame general = ThroughTheDib(file, c.width, c.height);
        // The sizes are compared apart from the bytes because a 4:2:0 frame's length is width x
        // height x 3 / 2: 130 x 98 and 98 x 130 both give 19,110 bytes.
        EXPECT_EQ(direct.width, general.width) << c.name;
        EXPECT_EQ(direct.height, general.height) << c.name;
        EXPECT_TRUE(direct.bytes == general.bytes) << c.name;
    }
    // A shot of the sample burst, as a merge reads it.
    const fs::path shot = fs::path(LOWLIGHT_SAMPLE_DIR) / "Night_01.jpg";
    LONG size[2] = {0, 0};
    ASSERT_EQ(Galvane3::CGVPhotoHelper::GetImageSize(shot.wstring().c_str(), size), S_OK);
    CYuv420Frame direct;
    // A null callback must be accepted too, and the read must still finish.
    ASSERT_EQ(ReadFrameYuv420(shot.wstring().c_str(), size[0], size[1], direct, nullptr, nullptr),
              FrameRead::Done);
    EXPECT_TRUE(direct.bytes == ThroughTheDib(shot, size[0], size[1]).bytes);
}

TEST(FrameReaderTest, WhatItDoesNotTakeIsLeftToTheGeneralRoadOrRefused)
{
    nrtest::CTempDir dir;
    auto make = [&](const char* name, const std::string& how) {
        const fs::path file = dir / name;
        Shell("convert -seed 3 " + how + " '" + file.string() + "'");
        return file;
    };
    const fs::path plain = make("plain.jpg", "-size 64x48 xc: +noise Random -quality 90");
    const fs::path turned6 = make("turned6.jpg", "-size 64x48 xc: +noise Random");
    const fs::path turned3 = make("turned3.jpg", "-size 64x48 xc: +noise Random");
    const fs::path turned8 = make("turned8.jpg", "-size 64x48 xc: +noise Random");
    const fs::path mirrored = make("mirrored.jpg", "-size 64x48 xc: +noise Random");
    // Only the orientation tag is rewritten; the stored pixels stay 64 x 48. With -n the value is
    // taken as a number: 6 and 8 are quarter turns, 3 is a half turn.
    Shell("exiftool -q -overwrite_original -n -Orientation=6 '" + turned6.string() + "'");
    Shell("exiftool -q -overwrite_original -n -Orientation=3 '" + turned3.string() + "'");
    Shell("exiftool -q -overwrite_original -n -Orientation=8 '" + turned8.string() + "'");
    // A mirror is not turned on the general road either.
    Shell("exiftool -q -overwrite_original -n -Orientation=2 '" + mirrored.string() + "'");
    const fs::path grey = make("grey.jpg", "-size 64x48 gradient: -colorspace Gray -type Grayscale");
    const fs::path odd = make("odd.jpg", "-size 65x47 xc: +noise Random");
    const fs::path png = make("plain.png", "-size 64x48 xc: +noise Random");
    const fs::path cut = dir / "cut.jpg";
    {
        // Keeps the first half of a good JPEG, so the file starts validly and then runs out of
        // data. The temporary output stream closes at the end of its statement, which flushes the
        // file before any read.
        std::ifstream in(plain, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cut, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    }
    // The turned shots are requested at their stored 64 x 48, so the size agrees and the tag alone
    // must cause NotDirect. The plain shot asked for as 62 wide tests the opposite, a size
    // mismatch with no turn. Its last two rows differ only in the callback, which ties Cancelled
    // to the callback and not to the file.
    struct Case {
        fs::path file;
        int width, height;
        bool (*cancel)(void*);
        FrameRead expected;
    } cases[] = {
        {turned6, 64, 48, Never, FrameRead::NotDirect},
        {turned3, 64, 48, Never, FrameRead::NotDirect},
        {turned8, 64, 48, Never, FrameRead::NotDirect},
        {mirrored, 64, 48, Never, FrameRead::Done},
        {grey, 64, 48, Never, FrameRead::NotDirect},
        {odd, 65, 47, Never, FrameRead::NotDirect},
        {png, 64, 48, Never, FrameRead::NotDirect},
        {plain, 62, 48, Never, FrameRead::NotDirect},
        {cut, 64, 48, Never, FrameRead::Unreadable},
        {dir / "missing.jpg", 64, 48, Never, FrameRead::NotDirect}, // the general road reports it
        {plain, 64, 48, Always, FrameRead::Cancelled},
        {plain, 64, 48, Never, FrameRead::Done},
    };
    for (const Case& c : cases) {
        // A fresh frame for each case, so bytes left by an earlier read can't make a comparison
        // pass.
        CYuv420Frame frame;
        EXPECT_EQ(ReadFrameYuv420(c.file.wstring().c_str(), c.width, c.height, frame, c.cancel, nullptr),
                  c.expected)
            << c.file << " as " << c.width << " x " << c.height;
        // Frame contents are checked only after Done; the other results promise nothing here about
        // what the frame holds.
        if (c.expected == FrameRead::Done) {
            EXPECT_TRUE(frame.bytes == ThroughTheDib(c.file, c.width, c.height).bytes) << c.file;
        }
    }
}

// A merge takes both roads in one burst: portrait shots stored turned (read whole, a few at a
// time, and turned upright) beside one stored upright merge at the upright size.
TEST(FrameReaderTest, AMergeOfTurnedAndUprightShotsIsUpright)
{
    nrtest::CTempDir dir;
    std::vector<std::wstring> photos;
    // Fills the burst to the engine's limit; one photo more would end the merge with TooFewPhotos,
    // which also covers too many.
    for (int i = 0; i < UFX_MAX_FRAMES; ++i) {
        const fs::path file = dir / ("shot" + std::to_string(i) + ".jpg");
        const bool upright = i == 0;
        // Shot 0 is stored as 200 x 256. The others are stored as 256 x 200 and tagged 6, so a
        // quarter turn brings them to 200 x 256 as well. The seed changes with the index, giving
        // each shot its own noise.
        Shell("convert -seed " + std::to_string(i) + " -size " + (upright ? "200x256" : "256x200") +
              " gradient:#503020-#102040 -attenuate 0.2 +noise Gaussian -quality 90 '" + file.string() + "'");
        if (!upright)
            Shell("exiftool -q -overwrite_original -n -Orientation=6 '" + file.string() + "'");
        photos.push_back(file.wstring());
    }
    CMergeJob job(photos, NrUtf8ToWide(NOCTERRA_BIN_DIR));
    // Runs on this thread, so the state is final on return and no Join or polling is needed.
    job.RunHere();
    ASSERT_EQ(job.GetState(), MergeState::Done)
        << static_cast<int>(job.GetError()) << " " << job.GetErrorPhoto();
    // Both sides are even, so the frame size equals the upright picture size with nothing
    // repeated. A merge at the stored size of the turned shots would report 256 x 200.
    EXPECT_EQ(job.GetFrameWidth(), 200);
    EXPECT_EQ(job.GetFrameHeight(), 256);
}

} // namespace
