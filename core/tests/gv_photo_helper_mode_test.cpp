// CGVPhotoHelper::LoadPictureByMode: the size each mode gives for JPEG, PNG and GIF, the level
// rules of the reduced mode, the exact mode and its divided sizes, the known image size, and
// the failures and the cancel.
#include <gtest/gtest.h>

#include <string>

#include "core/gv_photo_helper.h"
#include "gv_photo_helper_test_helpers.h"
#include "testing/temp_dir.h"

using namespace Galvane3;

namespace {

// One set of three generated images serves the whole suite. They are made once before the first
// test, and every test then reads them through Path(), so a test must not change or delete them.
class PhotoMode : public ::testing::Test {
protected:
    // The commands are joined with &&, so the first one that fails stops the rest and s_made is
    // true only when all three images exist.
    static void SetUpTestSuite()
    {
        s_dir = new nrtest::CTempDir();
        std::string im = gvphototest::Convert();
        // The directory change goes in front of each command, which lets the short output names
        // land in the temporary directory.
        std::string cd = "cd '" + s_dir->Path().string() + "' && ";
        // The PNG24 prefix fixes a plain 24-bit colour PNG, while the GIF is held to 64 palette
        // colours.
        s_made = gvphototest::Run(cd + im + " -size 1600x1200 gradient:red-blue -quality 90 mode.jpg") &&
                 gvphototest::Run(cd + im + " -size 1600x1200 gradient:green-black PNG24:mode.png") &&
                 gvphototest::Run(cd + im + " -size 400x300 gradient:yellow-blue -colors 64 mode.gif");
    }
    static void TearDownTestSuite()
    {
        // Cleared after the delete so that no stale pointer to the directory object remains.
        delete s_dir;
        s_dir = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so missing images are reported
    // once per test and not as a string of load errors.
    void SetUp() override { ASSERT_TRUE(s_made) << "ImageMagick could not make the fixtures"; }
    static std::wstring Path(const char* name) { return gvphototest::Wide(s_dir->Path() / name); }

    // Held by pointer so that the directory is made in the suite's set-up and not during static
    // initialization.
    static nrtest::CTempDir* s_dir;
    static bool s_made;
};
nrtest::CTempDir* PhotoMode::s_dir = nullptr;
bool PhotoMode::s_made = false;

// One call and its expected answer. For rows that expect a failure the width and height are not
// compared.
struct CModeCase {
    const char* file;
    LONG mode;
    SIZE size; // {0, 0}: none
    // A level of n divides both sides by 2^n, so level 3 turns 1600 x 1200 into 200 x 150. With -1
    // in mode 2 the level comes from the box, and with neither a box nor a level the call fails.
    LONG level;
    // Overrides the level: mode 2 with level 3 and no box gives 200 x 150 without it and 1600 x
    // 1200 with it.
    bool forceFull;
    HRESULT hr;
    LONG width, height;
};

} // namespace

TEST_F(PhotoMode, EachModeGivesItsSize)
{
    // Rows that differ in one value show what that value does. In mode 4 the PNG ignores the 333 x
    // 222 box and obeys just the level, 1600 / 4 by 1200 / 4, while the JPEG takes the box first
    // and then divides it, rounding up: 333 / 8 gives 42 and 222 / 8 gives 28.
    const CModeCase cases[] = {
        // JPEG 1600 x 1200.
        {"mode.jpg", 1, {0, 0}, -1, false, S_OK, 1600, 1200},
        {"mode.jpg", 2, {400, 300}, -1, false, S_OK, 400, 300},     // ratio 4: level 2 is the box already
        {"mode.jpg", 2, {500, 500}, -1, false, S_OK, 500, 375},     // ratio 3.2: level 1, then shrunk
        {"mode.jpg", 2, {1600, 1600}, -1, false, S_OK, 1600, 1200}, // ratio 1: level 0, fits
        {"mode.jpg", 2, {0, 0}, 3, false, S_OK, 200, 150},
        {"mode.jpg", 2, {0, 0}, 0, false, S_OK, 1600, 1200},
        {"mode.jpg", 2, {400, 300}, 3, true, S_OK, 400, 300}, // full decode, then shrunk
        {"mode.jpg", 2, {0, 0}, 3, true, S_OK, 1600, 1200},   // full decode, no box
        {"mode.jpg", 2, {0, 0}, -1, false, E_FAIL, 0, 0},
        {"mode.jpg", 3, {0, 0}, -1, false, S_OK, 256, 192},
        {"mode.jpg", 3, {100, 100}, -1, false, S_OK, 100, 75},
        {"mode.jpg", 4, {333, 222}, -1, false, S_OK, 333, 222}, // exact, shape not kept
        {"mode.jpg", 4, {333, 222}, 0, false, S_OK, 333, 222},
        {"mode.jpg", 4, {333, 222}, 1, false, S_OK, 167, 111}, // ceil(333 / 2) x ceil(222 / 2)
        {"mode.jpg", 4, {333, 222}, 3, false, S_OK, 42, 28},
        {"mode.jpg", 4, {0, 0}, -1, false, E_FAIL, 0, 0},
        {"mode.jpg", 0, {0, 0}, -1, false, E_FAIL, 0, 0},
        {"mode.jpg", 5, {0, 0}, -1, false, E_FAIL, 0, 0},
        // PNG 1600 x 1200: always decoded in full.
        {"mode.png", 2, {0, 0}, 2, false, S_OK, 1600, 1200},
        {"mode.png", 2, {400, 400}, -1, false, S_OK, 400, 300},
        {"mode.png", 3, {0, 0}, -1, false, S_OK, 256, 192},
        {"mode.png", 3, {100, 40}, -1, false, S_OK, 100, 75}, // square of the longer side
        {"mode.png", 4, {333, 222}, -1, false, S_OK, 1600, 1200},
        {"mode.png", 4, {333, 222}, 2, false, S_OK, 400, 300},
        // GIF 400 x 300, delivered as 24 bits.
        {"mode.gif", 1, {0, 0}, -1, false, S_OK, 400, 300},
        {"mode.gif", 3, {100, 50}, -1, false, S_OK, 100, 75},
        {"mode.gif", 2, {200, 200}, -1, false, S_OK, 200, 150},
    };
    for (const CModeCase& c : cases) {
        // The rows share the same assertions, so the trace is what tells which row failed.
        SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode) + " size " +
                     std::to_string(c.size.cx) + "x" + std::to_string(c.size.cy) + " level " +
                     std::to_string(c.level) + (c.forceFull ? " full" : ""));
        CGVImageBufferHolder out;
        // A {0, 0} size is passed as a null pointer, so these rows test a missing box and not a
        // box of zero size.
        const SIZE* size = c.size.cx || c.size.cy ? &c.size : nullptr;
        HRESULT hr = CGVPhotoHelper::LoadPictureByMode(Path(c.file).c_str(), c.mode, size, GVIMAGE_TYPE_DIB,
                                                       *out, c.level, c.forceFull, nullptr, nullptr, nullptr);
        ASSERT_EQ(hr, c.hr);
        // A failed load must leave no pixels behind. The size checks are skipped because there is
        // no header to read.
        if (FAILED(hr)) {
            EXPECT_EQ(out->pixels.data, nullptr);
            continue;
        }
        EXPECT_EQ(out->width, c.width);
        EXPECT_EQ(out->height, c.height);
        // The size is stored twice, in the buffer fields and in the DIB header, and both must
        // agree with the row. A positive biHeight also means that the rows are stored bottom up.
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(out->pixels.data);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->biWidth, c.width);
        EXPECT_EQ(header->biHeight, c.height);
        EXPECT_EQ(header->biBitCount, 24);
    }
}

// The false size makes the two paths tell apart: the real header would give a ratio of 4, level 2
// and a 400 x 300 picture.
TEST_F(PhotoMode, AKnownImageSizeChoosesTheLevelWithoutReadingTheHeader)
{
    // Told the photo is 3200 x 2400, a 400 x 300 box is a ratio of 8: level 3 of the real
    // 1600 x 1200 file gives 200 x 150, which already fits the box.
    SIZE box = {400, 300}, known = {3200, 2400};
    CGVImageBufferHolder out;
    ASSERT_EQ(CGVPhotoHelper::LoadPictureByMode(Path("mode.jpg").c_str(), 2, &box, GVIMAGE_TYPE_DIB, *out, -1,
                                                false, nullptr, nullptr, &known),
              S_OK);
    // The decoded picture is smaller than the box and is not enlarged to fill it.
    EXPECT_EQ(out->width, 200);
    EXPECT_EQ(out->height, 150);
}

TEST_F(PhotoMode, KindTwoAndFailures)
{
    CGVImageBufferHolder jpeg;
    ASSERT_EQ(CGVPhotoHelper::LoadPictureByMode(Path("mode.jpg").c_str(), 3, nullptr, GVIMAGE_TYPE_FILE,
                                                *jpeg, -1, false, nullptr, nullptr, nullptr),
              S_OK);
    // Checked first because the next lines read two bytes, the marker that starts a JPEG.
    ASSERT_GT(jpeg->dataSize, 2u);
    EXPECT_EQ(jpeg->pixels.data[0], 0xFF);
    EXPECT_EQ(jpeg->pixels.data[1], 0xD8);

    // The failing calls below share this buffer, so the one null check at the end covers them all.
    CGVImageBufferHolder out;
    SIZE box = {10, 10};
    EXPECT_EQ(CGVPhotoHelper::LoadPictureByMode(L"", 1, nullptr, GVIMAGE_TYPE_DIB, *out, -1, false, nullptr,
                                                nullptr, nullptr),
              E_FAIL);
    // File and mode are valid here, which leaves the unknown kind 3 as the reason for the failure.
    EXPECT_EQ(CGVPhotoHelper::LoadPictureByMode(Path("mode.jpg").c_str(), 1, nullptr, 3, *out, -1, false,
                                                nullptr, nullptr, nullptr),
              E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::LoadPictureByMode(Path("missing.jpg").c_str(), 4, &box, GVIMAGE_TYPE_DIB, *out,
                                                -1, false, nullptr, nullptr, nullptr),
              E_FAIL);
    // Reduced to a box needs the image size: a missing file fails before any decode.
    EXPECT_EQ(CGVPhotoHelper::LoadPictureByMode(Path("missing.jpg").c_str(), 2, &box, GVIMAGE_TYPE_DIB, *out,
                                                -1, false, nullptr, nullptr, nullptr),
              E_FAIL);
    EXPECT_EQ(out->pixels.data, nullptr);
}

TEST_F(PhotoMode, ACancelGivesAbort)
{
    // Answers -1 on the first call, so the load is cancelled at the earliest point where it asks.
    auto cancel = [](LONG, void*) -> LONG { return -1; };
    for (LONG mode : {1, 2, 3, 4}) {
        // A box and level 0 are valid arguments for all four modes, so the cancel alone can end
        // the call, and it must give E_ABORT and not E_FAIL.
        SIZE box = {800, 600};
        CGVImageBufferHolder out;
        EXPECT_EQ(CGVPhotoHelper::LoadPictureByMode(Path("mode.jpg").c_str(), mode, &box, GVIMAGE_TYPE_DIB,
                                                    *out, 0, false, cancel, nullptr, nullptr),
                  E_ABORT)
            << "mode " << mode;
        EXPECT_EQ(out->pixels.data, nullptr);
    }
}
