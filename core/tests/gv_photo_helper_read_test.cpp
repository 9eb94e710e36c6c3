// Picture reading of CGVPhotoHelper: the memory stream, the thumbnail-first row reader, the
// picture loader (sizes, orientation, PNG and GIF rules, progress and cancellation), header
// sizes, and the rotation and resize steps on pictures built in memory.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/gv_exif_picker.h"
#include "core/gv_photo_helper.h"
#include "gv_image_test_helpers.h"
#include "gv_photo_helper_test_helpers.h"
#include "testing/temp_dir.h"

using namespace Galvane3;
using gvphototest::Fixture;
using gvphototest::Fixtures;

namespace {

// A loaded picture buffer that frees itself.
struct CLoaded {
    // Dereferencing the holder gives the raw buffer that LoadPicture fills.
    CGVImageBufferHolder buffer;
    // Stays a failure until Load stores a real result.
    HRESULT hr = E_FAIL;
    // Meaningful for GVIMAGE_TYPE_DIB only, where the data begins with the bitmap header. With
    // GVIMAGE_TYPE_FILE the same pointer leads to JPEG bytes. After a failed load it is null.
    const BITMAPINFOHEADER* Header()
    {
        return reinterpret_cast<const BITMAPINFOHEADER*>((*buffer).pixels.data);
    }
};

// The result is both stored and returned, so a test can assert on the call itself. A null size
// asks for the default box of 256 x 256.
HRESULT Load(const std::wstring& path, const LONG* size, LONG kind, CLoaded& out, GVLoadCallback cb = nullptr,
             void* user = nullptr)
{
    out.hr = CGVPhotoHelper::LoadPicture(path.c_str(), size, kind, *out.buffer, cb, user);
    return out.hr;
}

// Pixel (x, y from the top) of a loaded 24-bit DIB as B, G, R.
std::vector<BYTE> Pixel(CLoaded& p, LONG x, LONG y)
{
    const BYTE* dib = (*p.buffer).pixels.data;
    return {gvimagetest::At(dib, x, y, 0), gvimagetest::At(dib, x, y, 1), gvimagetest::At(dib, x, y, 2)};
}

// A decoded DIB in a heap block, freed on destruction.
struct CHeapDib {
    // Null until a read delivers a block, and it stays null when the read fails.
    ZELHMEM handle = nullptr;
    ~CHeapDib()
    {
        if (handle)
            zelHeapFree(handle);
    }
    // Each call locks the block again and leaves the unlock to the caller, so keep the returned
    // pointer instead of calling twice.
    const BITMAPINFOHEADER* Header() const
    {
        return handle ? static_cast<const BITMAPINFOHEADER*>(zelHeapLock(handle)) : nullptr;
    }
};

// ReadImage over the bytes of a file with the given request.
ZELHMEM ReadFileBytes(const std::vector<BYTE>& bytes, tagGVIMPORT_OPTIONS& request, int* error)
{
    // The stream is opened with FALSE and refuses writes, which is why the const can be cast away
    // here.
    tagGVMEMSTREAM* s =
        CGVPhotoHelper::CreateMemoryStream(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()), FALSE);
    // Reached for an empty file, since a stream of zero bytes is refused. The error value is then
    // left as the caller set it.
    if (!s)
        return nullptr;
    ZELHMEM dib = CGVPhotoHelper::ReadImage(&s->hooks, request, error);
    // The DIB is a heap block of its own, so the stream can go before the block is returned. The
    // caller owns the block.
    CGVPhotoHelper::ReleaseMemoryStream(s);
    return dib;
}

// Everything not named here is zero, including the progress and cancel callbacks and
// refuseMultiFrame. Tests start from this request and change just the field they are about.
tagGVIMPORT_OPTIONS Request(LONG mode, LONG w, LONG h, LONG keepAspect)
{
    tagGVIMPORT_OPTIONS r{};
    r.size = 68;
    r.outputFlags = ZEL_OUT_24;
    r.importWord = 1;
    r.mode = mode;
    r.reqWidth = w;
    r.reqHeight = h;
    r.keepAspect = keepAspect;
    r.progressEnd = 100;
    return r;
}

class PhotoRead : public ::testing::Test {
protected:
    // An empty fixture path means that the images could not be made, and the fatal failure keeps
    // the test body from running. Tests that need no files use plain TEST and skip this check.
    void SetUp() override { ASSERT_FALSE(Fixtures().empty()) << "fixture tools failed"; }
};

} // namespace

TEST(PhotoMemoryStream, ReadOnlyStreamClampsReadsAndSeeks)
{
    // Each byte equals its own offset, so a value that was read also tells where it was read from.
    BYTE data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    tagGVMEMSTREAM* s = CGVPhotoHelper::CreateMemoryStream(data, sizeof data, FALSE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length, 10u);
    EXPECT_EQ(s->writable, 0);
    ZELSTREAM* z = &s->hooks;
    // The seeks run in order and those with origin 1 start where the last one ended: after 4, a
    // step of 3 gives 7, and -20 from there stops at 0. Origin 0 counts from the start and 2 from
    // the end, so -2 gives 8. Targets outside 0 to 10 are pulled back to the nearer end.
    struct {
        LONG offset, origin, expect;
    } seeks[] = {{0, 2, 10}, {5, 2, 10},  {-3, 0, 0}, {4, 0, 4},
                 {3, 1, 7},  {-20, 1, 0}, {-2, 2, 8}, {100, 0, 10}};
    for (const auto& c : seeks)
        EXPECT_EQ(z->seek(z, c.offset, c.origin), c.expect) << c.offset << "/" << c.origin;
    BYTE out[8] = {};
    z->seek(z, 6, 0);
    // From offset 6 only four of the ten bytes are left, so a request for eight is cut to four.
    // The next read, at the end, answers 0 and not an error.
    EXPECT_EQ(z->read(z, out, 8), 4);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[3], 9);
    EXPECT_EQ(z->read(z, out, 8), 0);
    EXPECT_EQ(z->write(z, out, 2), 0) << "a read-only stream takes no bytes";
    CGVPhotoHelper::ReleaseMemoryStream(s);
}

TEST(PhotoMemoryStream, WritableStreamGrowsToItsCapacityOnly)
{
    // The array sets the capacity. The length starts at 0 and grows with the writes.
    BYTE data[6] = {};
    tagGVMEMSTREAM* s = CGVPhotoHelper::CreateMemoryStream(data, sizeof data, TRUE);
    ASSERT_NE(s, nullptr);
    ZELSTREAM* z = &s->hooks;
    EXPECT_EQ(s->length, 0u);
    const BYTE bytes[4] = {7, 8, 9, 10};
    EXPECT_EQ(z->write(z, bytes, 4), 4);
    // The end is the written length of 4, not the capacity of 6.
    EXPECT_EQ(z->seek(z, 0, 2), 4);
    // Four more bytes would reach 8, so two are taken: 7 and 8 land in data[4] and data[5]. Once
    // full, the stream answers 0.
    EXPECT_EQ(z->write(z, bytes, 4), 2) << "only up to the capacity";
    EXPECT_EQ(s->length, 6u);
    EXPECT_EQ(z->write(z, bytes, 1), 0);
    EXPECT_EQ(data[4], 7);
    EXPECT_EQ(data[5], 8);
    // Reading and writing share one position, so the stream must be rewound before the bytes can
    // be read back.
    z->seek(z, 0, 0);
    BYTE back[6] = {};
    EXPECT_EQ(z->read(z, back, 6), 6);
    // The writes went straight into the caller's array, which therefore holds the same bytes as
    // the stream.
    EXPECT_EQ(memcmp(back, data, 6), 0);
    CGVPhotoHelper::ReleaseMemoryStream(s);
}

TEST(PhotoMemoryStream, RefusesEmptyStreams)
{
    BYTE b = 0;
    // Zero length and null memory are both refused with a null stream, and releasing that null
    // must be harmless.
    EXPECT_EQ(CGVPhotoHelper::CreateMemoryStream(&b, 0, FALSE), nullptr);
    EXPECT_EQ(CGVPhotoHelper::CreateMemoryStream(nullptr, 4, TRUE), nullptr);
    CGVPhotoHelper::ReleaseMemoryStream(nullptr);
}

TEST(PhotoHelperRead, IsPngOrGifTellsByExtension)
{
    // The last extension decides, in either letter case, and it needs its dot. A dot in a folder
    // name does not count, and neither does an inner extension as in x.png.jpg.
    struct {
        const wchar_t* path;
        bool result;
        int gif;
    } cases[] = {{L"/a/b.png", true, 0},  {L"/a/B.PNG", true, 0}, {L"x.gif", true, 1},
                 {L"x.GiF", true, 1},     {L"x.jpg", false, 0},   {L"png", false, 0},
                 {L"/a.gif/b", false, 0}, {L"x.pngx", false, 0},  {L"x.png.jpg", false, 0},
                 {L"", false, 0}};
    for (const auto& c : cases) {
        // Reset for each row so that the 1 from an earlier GIF cannot carry over.
        int gif = 0;
        EXPECT_EQ(CGVPhotoHelper::IsPngOrGif(c.path, &gif), c.result) << c.path;
        EXPECT_EQ(gif, c.gif) << c.path;
    }
    // The GIF flag is optional: a null pointer for it is accepted, and a null path simply answers
    // false.
    EXPECT_TRUE(CGVPhotoHelper::IsPngOrGif(L"a.gif", nullptr));
    EXPECT_FALSE(CGVPhotoHelper::IsPngOrGif(nullptr, nullptr));
}

TEST_F(PhotoRead, LoadPictureFitsIntoTheRequestedBox)
{
    // Most formats must fit the box on both sides, so 400 x 300 becomes 256 x 192. A PNG is shrunk
    // only when its smaller side is above the longer side of the box. At 1000 x 300 it is, against
    // 256, and the height of 76.8 is cut to 76. Against a 300 x 100 box it is not, and the picture
    // stays whole.
    struct {
        const char* file;
        bool nullSize;
        LONG box[2];
        LONG w, h;
    } cases[] = {
        {"jpg_rgb.jpg", true, {0, 0}, 256, 192}, // no size: 256 x 256
        {"jpg_rgb.jpg", false, {256, 256}, 256, 192},
        {"jpg_rgb.jpg", false, {100, 100}, 100, 75},
        {"jpg_rgb.jpg", false, {1000, 1000}, 400, 300}, // never enlarged
        {"large.png", true, {0, 0}, 256, 192},
        {"wide300.png", true, {0, 0}, 256, 76},        // smaller side 300 > 256: shrunk
        {"wide200.png", true, {0, 0}, 1000, 200},      // smaller side 200: left whole
        {"wide300.png", false, {300, 100}, 1000, 300}, // smaller side not above 300
        {"tif_rgb8.tif", true, {0, 0}, 61, 47},
        {"bmp_rgb24.bmp", false, {30, 30}, 30, 23},
    };
    for (const auto& c : cases) {
        CLoaded p;
        ASSERT_EQ(Load(Fixture(c.file), c.nullSize ? nullptr : c.box, GVIMAGE_TYPE_DIB, p), S_OK) << c.file;
        EXPECT_EQ((*p.buffer).width, c.w) << c.file;
        EXPECT_EQ((*p.buffer).height, c.h) << c.file;
        ASSERT_NE(p.Header(), nullptr);
        EXPECT_EQ(p.Header()->biBitCount, 24);
        EXPECT_EQ(p.Header()->biWidth, c.w);
        EXPECT_EQ(p.Header()->biHeight, c.h);
        // The data is a 40-byte header followed by rows padded to a multiple of four bytes. For 61
        // x 47 a row of 183 bytes takes 184, which makes 40 + 184 x 47 = 8688.
        EXPECT_EQ((*p.buffer).dataSize, 40 + gvimagetest::Stride(c.w, 24) * size_t(c.h));
        EXPECT_EQ((*p.buffer).maskSize, 0u);
    }
}

TEST_F(PhotoRead, OrientationTurnsThePictureUpright)
{
    // Plain is the reference for the tagged landscape files, and portrait is the reference for the
    // two tagged portrait ones.
    CLoaded plain, six, eight, three, portrait, portrait6, portrait3;
    ASSERT_EQ(Load(Fixture("jpg_rgb.jpg"), nullptr, GVIMAGE_TYPE_DIB, plain), S_OK);
    ASSERT_EQ(Load(Fixture("exif.jpg"), nullptr, GVIMAGE_TYPE_DIB, six), S_OK);
    ASSERT_EQ(Load(Fixture("orient8.jpg"), nullptr, GVIMAGE_TYPE_DIB, eight), S_OK);
    ASSERT_EQ(Load(Fixture("orient3.jpg"), nullptr, GVIMAGE_TYPE_DIB, three), S_OK);
    ASSERT_EQ(Load(Fixture("portrait.jpg"), nullptr, GVIMAGE_TYPE_DIB, portrait), S_OK);
    ASSERT_EQ(Load(Fixture("portrait6.jpg"), nullptr, GVIMAGE_TYPE_DIB, portrait6), S_OK);
    ASSERT_EQ(Load(Fixture("portrait3.jpg"), nullptr, GVIMAGE_TYPE_DIB, portrait3), S_OK);
    // These sizes are asserted because the coordinates of the turned pixels are computed from
    // them.
    LONG w = (*plain.buffer).width, h = (*plain.buffer).height;
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 192);
    // A quarter turn swaps the sides, so 256 x 192 becomes 192 x 256.
    for (CLoaded* p : {&six, &eight}) {
        EXPECT_EQ((*p->buffer).width, h);
        EXPECT_EQ((*p->buffer).height, w);
    }
    EXPECT_EQ((*three.buffer).width, w);
    EXPECT_EQ((*three.buffer).height, h);
    // The same pixels, turned: 6 a quarter clockwise, 8 counter-clockwise, 3 a half turn.
    for (LONG y = 0; y < h; y += 7)
        for (LONG x = 0; x < w; x += 5) {
            // For the top left pixel (0, 0) the targets are (191, 0) with tag 6, (0, 255) with tag
            // 8 and (255, 191) with tag 3. The values must match exactly, since a turn moves
            // pixels and does not blend them.
            std::vector<BYTE> px = Pixel(plain, x, y);
            ASSERT_EQ(Pixel(six, h - 1 - y, x), px) << x << "," << y;
            ASSERT_EQ(Pixel(eight, y, w - 1 - x), px) << x << "," << y;
            ASSERT_EQ(Pixel(three, w - 1 - x, h - 1 - y), px) << x << "," << y;
        }
    // Stored upright already: not turned again.
    EXPECT_EQ((*portrait6.buffer).width, 192);
    // Turning it by its tag would have given 256 x 192.
    EXPECT_EQ((*portrait6.buffer).height, 256);
    // Equal sizes are asserted first because the compare reads that many bytes from both buffers.
    ASSERT_EQ((*portrait6.buffer).dataSize, (*portrait.buffer).dataSize);
    EXPECT_EQ(
        memcmp((*portrait6.buffer).pixels.data, (*portrait.buffer).pixels.data, (*portrait.buffer).dataSize),
        0);
    // A half turn keeps the shape: a portrait picture tagged 3 is turned all the same.
    ASSERT_EQ((*portrait3.buffer).width, 192);
    // The loop below mirrors around 191 and 255, which holds only for this size.
    ASSERT_EQ((*portrait3.buffer).height, 256);
    for (LONG y = 0; y < 256; y += 7)
        for (LONG x = 0; x < 192; x += 5)
            ASSERT_EQ(Pixel(portrait3, 191 - x, 255 - y), Pixel(portrait, x, y)) << x << "," << y;
}

TEST_F(PhotoRead, TransparentGifAreasComeOutWhite)
{
    LONG box[2] = {256, 256};
    // A null size stands for the same 256 x 256 box, so both rounds must give the same picture.
    // The cast gives the two list entries one type, which a bare nullptr would not.
    for (LONG* size : {static_cast<LONG*>(nullptr), box}) {
        CLoaded p;
        ASSERT_EQ(Load(Fixture("gif_transparent.gif"), size, GVIMAGE_TYPE_DIB, p), S_OK);
        // The GIF is smaller than the box and keeps its own size.
        EXPECT_EQ((*p.buffer).width, 40);
        EXPECT_EQ((*p.buffer).height, 30);
        ASSERT_EQ(p.Header()->biBitCount, 24);
        EXPECT_EQ((*p.buffer).maskSize, 0u);
        EXPECT_EQ(Pixel(p, 0, 0), (std::vector<BYTE>{255, 255, 255})) << "the transparent red";
        EXPECT_EQ(Pixel(p, 39, 0), (std::vector<BYTE>{255, 255, 255}));
        // Values are in the order B, G, R, so 255, 0, 0 is blue.
        EXPECT_EQ(Pixel(p, 10, 10), (std::vector<BYTE>{255, 0, 0})) << "the blue rectangle";
    }
}

TEST_F(PhotoRead, AGifFrameKeepsItsPlaceOnTheShrunkCanvas)
{
    // The frame covers just part of the canvas, and its place must survive both in the plain DIB
    // and in the JPEG made from it.
    for (LONG kind : {GVIMAGE_TYPE_DIB, GVIMAGE_TYPE_FILE}) {
        CLoaded p;
        ASSERT_EQ(Load(Fixture("offset.gif"), nullptr, kind, p), S_OK);
        // 600 x 400 into 256 x 256: 256 x 170; the frame lands at 42, 21 .. 128, 63.
        EXPECT_EQ((*p.buffer).width, 256);
        EXPECT_EQ((*p.buffer).height, 170);
        const BYTE* dib = (*p.buffer).pixels.data;
        ZELHMEM handle = nullptr;
        // The file kind holds JPEG bytes, so they are decoded before pixels can be compared. From
        // here dib points into the decoded block.
        if (kind == GVIMAGE_TYPE_FILE) {
            dib = CGVPhotoHelper::DecodeMemoryImage(dib, (*p.buffer).dataSize, &handle);
            ASSERT_NE(dib, nullptr);
        }
        ASSERT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(dib)->biWidth, 256);
        ASSERT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(dib)->biHeight, 170);
        // Shrinking blends neighbouring pixels and JPEG is lossy, so a channel may be off by up to
        // 8.
        auto near = [](BYTE v, int want) { return v >= want - 8 && v <= want + 8; };
        // Two of the points, at 30 and 140 on row 40, lie just left and right of the frame. A
        // frame stretched over the canvas or moved sideways would colour one of them. Blue and red
        // both near 255 tell white from the blue of the frame.
        for (auto [x, y] : {std::pair{5, 5}, std::pair{250, 165}, std::pair{30, 40}, std::pair{140, 40}}) {
            EXPECT_TRUE(near(gvimagetest::At(dib, x, y, 0), 255) && near(gvimagetest::At(dib, x, y, 2), 255))
                << "white outside the frame at " << x << "," << y;
        }
        for (auto [x, y] : {std::pair{50, 30}, std::pair{120, 58}, std::pair{85, 42}}) {
            EXPECT_TRUE(near(gvimagetest::At(dib, x, y, 0), 255) && near(gvimagetest::At(dib, x, y, 2), 0))
                << "blue inside the frame at " << x << "," << y;
        }
        // The handle is set for the file kind alone. Its pixels must not be read after this.
        if (handle) {
            zelHeapUnlock(handle);
            zelHeapFree(handle);
        }
    }
}

TEST_F(PhotoRead, TransparentPngKeepsItsMaskAsAlpha)
{
    CLoaded p;
    ASSERT_EQ(Load(Fixture("png_rgba.png"), nullptr, GVIMAGE_TYPE_DIB, p), S_OK);
    // Unlike the opaque pictures, this one is delivered with four bytes per pixel, and channel 3
    // is the alpha.
    ASSERT_EQ(p.Header()->biBitCount, 32);
    // The alpha ramp: white at the top (opaque) to black at the bottom (transparent).
    EXPECT_GT(gvimagetest::At((*p.buffer).pixels.data, 5, 0, 3), 250);
    EXPECT_LT(gvimagetest::At((*p.buffer).pixels.data, 5, 46, 3), 5);
}

TEST_F(PhotoRead, KindTwoHoldsJpegBytesAtQualityNinety)
{
    CLoaded p;
    ASSERT_EQ(Load(Fixture("exif.jpg"), nullptr, GVIMAGE_TYPE_FILE, p), S_OK);
    // The stated size is the one after the turn: 400 x 300 shrinks to 256 x 192 and then stands
    // upright.
    EXPECT_EQ((*p.buffer).width, 192);
    EXPECT_EQ((*p.buffer).height, 256);
    ASSERT_GT((*p.buffer).dataSize, 4u);
    const BYTE* bytes = (*p.buffer).pixels.data;
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    nrtest::CTempDir dir;
    // Written to a file so that independent tools can judge the bytes, and not the library's own
    // decoder.
    gvphototest::WriteBytes(dir / "k2.jpg", std::vector<BYTE>(bytes, bytes + (*p.buffer).dataSize));
    // P6 is the mark of a colour PNM, where a grey JPEG would give P5. The second line of that
    // format holds the width and height.
    EXPECT_EQ(gvphototest::Output("djpeg -pnm " + (dir / "k2.jpg").string() + " | head -c 2"), "P6");
    EXPECT_EQ(gvphototest::Output("djpeg -pnm " + (dir / "k2.jpg").string() + " | head -2 | tail -1"),
              "192 256");
    // ImageMagick estimates the quality from the quantization tables in the file, so this checks
    // the setting that was really used.
    EXPECT_EQ(gvphototest::Output("identify -format %Q " + (dir / "k2.jpg").string()), "90");
}

TEST_F(PhotoRead, TheCallbackSeesProgressAndCanCancel)
{
    struct CSeen {
        std::vector<LONG> values;
        // Progress ends at 100, so the default of 1000 lets a load run to its end.
        LONG cancelAt = 1000;
    };
    // The lambda captures nothing, which lets it pass as a plain function pointer. Its state
    // arrives through the user pointer.
    auto callback = [](LONG progress, void* user) -> LONG {
        auto* seen = static_cast<CSeen*>(user);
        seen->values.push_back(progress);
        return progress >= seen->cancelAt ? -1 : 0;
    };
    CSeen all;
    CLoaded full;
    ASSERT_EQ(Load(Fixture("jpg_rgb.jpg"), nullptr, GVIMAGE_TYPE_DIB, full, callback, &all), S_OK);
    // More than two calls are required, so reporting just the start and the end would not be
    // enough.
    ASSERT_GT(all.values.size(), 2u);
    EXPECT_EQ(all.values.back(), 100);
    // Equal values in a row are allowed, but progress must not go back.
    for (size_t i = 1; i < all.values.size(); ++i)
        EXPECT_GE(all.values[i], all.values[i - 1]);

    // The limit 0 cancels at the first report, and 50 cancels when part of the work is done. Both
    // must release what was built so far.
    for (LONG at : {0, 50}) {
        CSeen seen;
        seen.cancelAt = at;
        CLoaded cancelled;
        EXPECT_EQ(Load(Fixture("jpg_rgb.jpg"), nullptr, GVIMAGE_TYPE_DIB, cancelled, callback, &seen),
                  E_ABORT);
        EXPECT_EQ((*cancelled.buffer).pixels.data, nullptr) << "no pixel block after a cancel";
        // The last value seen is the one that was answered with a cancel, so a load that still
        // went on to report its end would fail here.
        EXPECT_LT(seen.values.back(), 100);
    }
    // A positive answer does not cancel.
    CLoaded kept;
    EXPECT_EQ(Load(
                  Fixture("jpg_rgb.jpg"), nullptr, GVIMAGE_TYPE_DIB, kept,
                  [](LONG, void*) -> LONG { return 5; }, nullptr),
              S_OK);
}

TEST(PhotoHelperRead, CallbackBridgeAnswersCancelOnlyForNegativeAnswers)
{
    // Both bridge functions accept a null helper: the progress is dropped and the answer is to go
    // on.
    EXPECT_EQ(CGVPhotoHelper::OnImportCancel(nullptr), 0);
    CGVPhotoHelper::OnImportProgress(10, nullptr);
    // Without a callback the progress value is still remembered, and there is nobody to ask for a
    // cancel.
    CGVPhotoHelper::CGVPhotoCallbackHelper none(nullptr, nullptr);
    CGVPhotoHelper::OnImportProgress(30, &none);
    EXPECT_EQ(none.m_lastProgress, 30);
    EXPECT_EQ(CGVPhotoHelper::OnImportCancel(&none), 0);
    // The callback reads its answer through a pointer, so the test can change the answer without
    // building a new helper. No progress value is -1, so seen shows whether the callback ran.
    LONG answer = 0, seen = -1;
    struct CState {
        LONG* answer;
        LONG* seen;
    } state{&answer, &seen};
    CGVPhotoHelper::CGVPhotoCallbackHelper helper(
        [](LONG v, void* u) -> LONG {
            auto* s = static_cast<CState*>(u);
            *s->seen = v;
            return *s->answer;
        },
        &state);
    CGVPhotoHelper::OnImportProgress(42, &helper);
    EXPECT_EQ(seen, 42);
    // Reset so that the 42 below can only come from the cancel question and not from the progress
    // call before it.
    seen = -1;
    EXPECT_EQ(CGVPhotoHelper::OnImportCancel(&helper), 0);
    EXPECT_EQ(seen, 42) << "cancel asks with the last progress value";
    for (LONG a : {1, 0x7FFFFFFF}) {
        answer = a;
        EXPECT_EQ(CGVPhotoHelper::OnImportCancel(&helper), 0) << a;
    }
    // Any negative answer, down to the smallest 32-bit value, becomes exactly 1. The callback's
    // own number is not passed on.
    for (LONG a : {-1, -30, LONG(0x80000000)}) {
        answer = a;
        EXPECT_EQ(CGVPhotoHelper::OnImportCancel(&helper), 1) << a;
    }
}

TEST_F(PhotoRead, LoadPictureFailsCleanlyOnBadInput)
{
    nrtest::CTempDir dir;
    // The text starts with real JPEG marker bytes, so the file looks like a JPEG at its start and
    // fails further in.
    auto garbage = dir.WriteFile("bad.jpg", std::string("\xFF\xD8\xFF\xE0 not really a jpeg", 22));
    auto truncated = gvphototest::ReadBytes(Fixtures() / "jpg_rgb.jpg");
    truncated.resize(truncated.size() / 3);
    gvphototest::WriteBytes(dir / "cut.jpg", truncated);
    // The name has 304 characters after the slash, more than the 255 bytes Linux file systems
    // commonly allow for one name, so the open itself fails.
    std::wstring longPath(300, L'a');
    longPath.insert(0, L"/");
    longPath += L".jpg";
    // The list also holds a directory, a PSD picture that this loader refuses, and the empty path.
    // All of them must give the same plain failure and no pixels.
    const std::wstring paths[] = {gvphototest::Wide(garbage),    gvphototest::Wide(dir / "missing.jpg"),
                                  gvphototest::Wide(dir.Path()), longPath,
                                  Fixture("psd_image.psd"),      L""};
    for (const auto& path : paths) {
        CLoaded p;
        EXPECT_EQ(Load(path, nullptr, GVIMAGE_TYPE_DIB, p), E_FAIL)
            << "path of " << path.size() << " characters";
        EXPECT_EQ((*p.buffer).pixels.data, nullptr);
    }
    CLoaded p;
    EXPECT_EQ(CGVPhotoHelper::LoadPicture(nullptr, nullptr, GVIMAGE_TYPE_DIB, *p.buffer, nullptr, nullptr),
              E_FAIL);
    // The file is good, so the refusal comes from the kind.
    EXPECT_EQ(Load(Fixture("jpg_rgb.jpg"), nullptr, GVIMAGE_TYPE_EMPTY, p), E_FAIL);
    // A truncated JPEG either decodes what is there or fails; it never reads past its bytes.
    CLoaded cut;
    // Both results are accepted because the outcome depends on how much of the scan survives in
    // the first third of the file.
    HRESULT hr = Load(gvphototest::Wide(dir / "cut.jpg"), nullptr, GVIMAGE_TYPE_DIB, cut);
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
}

TEST_F(PhotoRead, GetImageSizeAnswersTheDisplayedSize)
{
    // This is the full size, not shrunk to a box. The stored 400 x 300 of exif.jpg is answered as
    // 300 x 400 because of its tag, while portrait6.jpg is upright already and keeps its sides.
    struct {
        const char* file;
        LONG w, h;
    } cases[] = {{"jpg_rgb.jpg", 400, 300},       {"exif.jpg", 300, 400},      {"orient8.jpg", 300, 400},
                 {"orient3.jpg", 400, 300},       {"portrait6.jpg", 300, 400}, {"wide300.png", 1000, 300},
                 {"gif_transparent.gif", 40, 30}, {"tif_rgb8.tif", 61, 47}};
    for (const auto& c : cases) {
        LONG size[2] = {0, 0};
        ASSERT_EQ(CGVPhotoHelper::GetImageSize(Fixture(c.file).c_str(), size), S_OK) << c.file;
        EXPECT_EQ(size[0], c.w) << c.file;
        EXPECT_EQ(size[1], c.h) << c.file;
    }
    // No real size is negative, so an untouched -7 proves that a failed call does not write to the
    // array.
    LONG size[2] = {-7, -7};
    EXPECT_EQ(CGVPhotoHelper::GetImageSize(Fixture("nothing-here.jpg").c_str(), size), E_FAIL);
    EXPECT_EQ(size[0], -7) << "left as the caller set it";
    EXPECT_EQ(CGVPhotoHelper::GetImageSize(nullptr, size), E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::GetImageSize(L"", size), E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::GetImageSize(Fixture("jpg_rgb.jpg").c_str(), nullptr), E_FAIL);
}

// Linux paths run to 4096 bytes: a photo whose path is far beyond 260 characters is read
// like any other (its size, its picture and its EXIF items).
TEST_F(PhotoRead, AFileOfALongPathIsRead)
{
    nrtest::CTempDir dir;
    // Six nested folders of 90 letters make 540 characters, while each single name stays short
    // enough for the file system.
    std::filesystem::path folder = dir.Path();
    for (int i = 0; i < 6; ++i)
        folder /= std::string(90, char('a' + i));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(Fixtures() / "exif.jpg", folder / "exif.jpg");
    std::wstring path = gvphototest::Wide(folder / "exif.jpg");
    // Guards the test itself: with a shorter path the calls below would prove nothing about long
    // ones.
    ASSERT_GT(path.size(), 540u);

    LONG size[2] = {0, 0};
    ASSERT_EQ(CGVPhotoHelper::GetImageSize(path.c_str(), size), S_OK);
    EXPECT_EQ(size[0], 300);
    EXPECT_EQ(size[1], 400);
    LONG box[2] = {160, 120};
    CLoaded p;
    ASSERT_EQ(Load(path, box, GVIMAGE_TYPE_FILE, p), S_OK);
    EXPECT_GT((*p.buffer).dataSize, 0u);
    GVEXIF_INFO info{};
    // The size field is filled in before the call, as the picker gets the structure with its size
    // set.
    info.dwSize = sizeof info;
    EXPECT_EQ(CGVExifMetaDataPicker::GetExifMetaData(path.c_str(), GVEXIF_ALL, &info), S_OK);
}

TEST_F(PhotoRead, ThumbnailModesFollowTheSizeRules)
{
    // exif.jpg is 400 x 300 with an embedded 160 x 120 thumbnail.
    std::vector<BYTE> bytes = gvphototest::ReadBytes(Fixtures() / "exif.jpg");
    // The image itself opens reduced to the smallest 1/2^n size not below the request.
    struct {
        // THUMB_FIT takes the thumbnail when both of its sides reach three quarters of the
        // request, written without fractions as 4 x thumbnail >= 3 x request. With keep set, the
        // request is first fitted to the shape of the image. THUMB_EXACT needs both sides to reach
        // the full request, so one pixel more, 161 against 160, sends it to the image itself.
        LONG mode, w, h, keep;
        LONG expectW, expectH;
    } cases[] = {
        {ZEL_IMPORT_THUMB_FIT, 200, 150, 1, 160, 120}, // 4 x 120 = 480 >= 450
        {ZEL_IMPORT_THUMB_FIT, 256, 256, 0, 400, 300}, // 480 < 768: refused
        {ZEL_IMPORT_THUMB_FIT, 256, 256, 1, 400, 300}, // fitted to 256 x 192: 480 < 576
        {ZEL_IMPORT_THUMB_FIT, 213, 160, 1, 160, 120}, // fitted to 213 x 159: kept
        {ZEL_IMPORT_THUMB_FIT, 214, 161, 1, 400, 300}, // 4 x 160 = 640 < 642
        {ZEL_IMPORT_THUMB_FIT, 100, 75, 1, 80, 60},    // the thumbnail asked at 75 x 56 decodes at 1/2
        {ZEL_IMPORT_THUMB_EXACT, 160, 120, 1, 160, 120},
        {ZEL_IMPORT_THUMB_EXACT, 161, 120, 1, 200, 150}, // too small: the image at 1/2
        {ZEL_IMPORT_THUMB_EXACT, 100, 50, 1, 160, 120},
        {ZEL_IMPORT_FIT, 100, 75, 1, 100, 75},   // the image at 1/4
        {ZEL_IMPORT_FULL, 100, 75, 1, 400, 300}, // full size ignores the request
    };
    for (const auto& c : cases) {
        // Built anew for each row, since the request is passed by reference and a read may change
        // it.
        tagGVIMPORT_OPTIONS r = Request(c.mode, c.w, c.h, c.keep);
        int error = 0;
        CHeapDib dib;
        dib.handle = ReadFileBytes(bytes, r, &error);
        ASSERT_NE(dib.handle, nullptr) << c.mode << " " << c.w << "x" << c.h << " error " << error;
        const BITMAPINFOHEADER* h = dib.Header();
        EXPECT_EQ(h->biWidth, c.expectW) << c.mode << " " << c.w << "x" << c.h;
        EXPECT_EQ(h->biHeight, c.expectH) << c.mode << " " << c.w << "x" << c.h;
        EXPECT_EQ(h->biBitCount, 24);
        // The header pointer is not used after this line.
        zelHeapUnlock(dib.handle);
    }
}

TEST_F(PhotoRead, OpenImageForReadLowersTheRequestToASmallerImage)
{
    std::vector<BYTE> bytes = gvphototest::ReadBytes(Fixtures() / "tif_rgb8.tif");
    tagGVMEMSTREAM* s = CGVPhotoHelper::CreateMemoryStream(bytes.data(), DWORD(bytes.size()), FALSE);
    ASSERT_NE(s, nullptr);
    for (LONG mode : {ZEL_IMPORT_FIT, ZEL_IMPORT_THUMB_FIT}) {
        // The call writes the lowered size back into the request, so the second round needs a
        // fresh one that asks for 256 x 256 again.
        tagGVIMPORT_OPTIONS r = Request(mode, 256, 256, 1);
        ZELIMAGEDESC desc{};
        ZELIMAGE* image = CGVPhotoHelper::OpenImageForRead(desc, r, &s->hooks);
        ASSERT_NE(image, nullptr);
        // The description started as zeros, so a set tag shows that the open filled it in.
        EXPECT_EQ(desc.tag, 0x32455353u);
        EXPECT_EQ(r.reqWidth, 61);
        EXPECT_EQ(r.reqHeight, 47);
        // The caller owns the opened image and must close it before the stream below it is
        // released.
        zelIOCloseImage(image);
    }
    ZELIMAGEDESC desc{};
    tagGVIMPORT_OPTIONS r = Request(ZEL_IMPORT_FIT, 256, 256, 1);
    // A missing stream gives a null image and not a crash.
    EXPECT_EQ(CGVPhotoHelper::OpenImageForRead(desc, r, nullptr), nullptr);
    CGVPhotoHelper::ReleaseMemoryStream(s);
}

TEST_F(PhotoRead, ReadImageReportsItsErrorCodes)
{
    int error = 0;
    tagGVIMPORT_OPTIONS r = Request(ZEL_IMPORT_FULL, 0, 0, 1);
    EXPECT_EQ(CGVPhotoHelper::ReadImage(nullptr, r, &error), nullptr);
    EXPECT_EQ(error, -40);

    std::vector<BYTE> anim = gvphototest::ReadBytes(Fixtures() / "anim.gif");
    // The same file is read twice: with the flag set an animation is refused with its own code,
    // and without it the first frame is delivered.
    r.refuseMultiFrame = 1;
    EXPECT_EQ(ReadFileBytes(anim, r, &error), nullptr);
    EXPECT_EQ(error, -87);
    r.refuseMultiFrame = 0;
    CHeapDib first;
    first.handle = ReadFileBytes(anim, r, &error);
    ASSERT_NE(first.handle, nullptr) << "the first frame is read when not refused";
    zelHeapUnlock(first.handle);

    std::vector<BYTE> jpeg = gvphototest::ReadBytes(Fixtures() / "jpg_rgb.jpg");
    tagGVIMPORT_OPTIONS grey = Request(ZEL_IMPORT_FULL, 0, 0, 1);
    // The JPEG itself reads well in other tests, so the two codes below come from the output
    // flags: an unsupported depth gives -2 and no depth at all gives -85.
    grey.outputFlags = ZEL_OUT_48;
    EXPECT_EQ(ReadFileBytes(jpeg, grey, &error), nullptr);
    EXPECT_EQ(error, -2) << "48-bit output is not a DIB this reader makes";
    grey.outputFlags = 0;
    EXPECT_EQ(ReadFileBytes(jpeg, grey, &error), nullptr);
    EXPECT_EQ(error, -85);

    tagGVIMPORT_OPTIONS cancel = Request(ZEL_IMPORT_FULL, 0, 0, 1);
    // The sense is the reverse of the picture loader's callback: here a positive answer cancels,
    // while there it must be negative.
    cancel.cancel = [](void*) -> LONG { return 1; };
    EXPECT_EQ(ReadFileBytes(jpeg, cancel, &error), nullptr);
    EXPECT_EQ(error, -30);

    // The exact code depends on which step rejects the bytes, so only its sign is fixed.
    std::vector<BYTE> junk(500, 0x5A);
    EXPECT_EQ(ReadFileBytes(junk, r, &error), nullptr);
    EXPECT_LT(error, 0);
}

TEST_F(PhotoRead, ReadImageDeliversEveryFormatAsA24BitDib)
{
    // Packed, grey, palette, 16-bit and planar sources all end as the same 24-bit rows as the
    // picture loader's own decode.
    for (const char* file : {"png_rgb8.png", "png_grey8.png", "png_palette.png", "png_rgb16.png",
                             "tif_planar8.tif", "bmp_palette.bmp", "tga_rle.tga", "pcx_rgb.pcx"}) {
        std::vector<BYTE> bytes = gvphototest::ReadBytes(Fixtures() / file);
        tagGVIMPORT_OPTIONS r = Request(ZEL_IMPORT_FULL, 0, 0, 1);
        int error = 0;
        // The row callback has no state of its own and counts through the user pointer.
        LONG progressCalls = 0;
        r.progress = [](LONG, void* u) { ++*static_cast<LONG*>(u); };
        r.user = &progressCalls;
        CHeapDib dib;
        dib.handle = ReadFileBytes(bytes, r, &error);
        ASSERT_NE(dib.handle, nullptr) << file << " " << error;
        EXPECT_EQ(progressCalls, 47) << "one call per row";
        CLoaded loaded;
        // The box is larger than the 61 x 47 pictures, so the loader does not shrink them and both
        // decodes can be compared byte by byte.
        LONG box[2] = {1000, 1000};
        ASSERT_EQ(Load(Fixture(file), box, GVIMAGE_TYPE_DIB, loaded), S_OK) << file;
        const BITMAPINFOHEADER* h = dib.Header();
        ASSERT_EQ(h->biWidth, 61);
        ASSERT_EQ(h->biHeight, 47);
        // The loader's data size includes the 40-byte header, while biSizeImage counts just the
        // padded rows.
        ASSERT_EQ(h->biSizeImage, (*loaded.buffer).dataSize - 40);
        // A 24-bit DIB has no palette, so the pixels follow the header directly.
        const BYTE* mine = reinterpret_cast<const BYTE*>(h) + 40;
        const BYTE* theirs = (*loaded.buffer).pixels.data + 40;
        // Rows are 184 bytes apart but only 183 are compared, because the value of the padding
        // byte is not part of the picture.
        size_t stride = gvimagetest::Stride(61, 24);
        for (LONG y = 0; y < 47; ++y)
            ASSERT_EQ(memcmp(mine + size_t(y) * stride, theirs + size_t(y) * stride, 61 * 3), 0)
                << file << " row " << y;
        // The row pointers above lead into this block, so it is unlocked after the last compare.
        zelHeapUnlock(dib.handle);
        zelHeapUnlock(dib.handle);
    }
}

TEST_F(PhotoRead, DecodeMemoryImageGivesAFullSizeDib)
{
    std::vector<BYTE> bytes = gvphototest::ReadBytes(Fixtures() / "exif.jpg");
    ZELHMEM handle = nullptr;
    // The result points into the block named by the handle. The caller keeps the handle, unlocks
    // it and then frees it, and the pointer ends with it.
    BYTE* dib = CGVPhotoHelper::DecodeMemoryImage(bytes.data(), DWORD(bytes.size()), &handle);
    ASSERT_NE(dib, nullptr);
    ASSERT_NE(handle, nullptr);
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    EXPECT_EQ(h->biWidth, 400) << "in-memory decodes are not turned or shrunk";
    EXPECT_EQ(h->biHeight, 300);
    EXPECT_EQ(h->biBitCount, 24);
    // A row of 400 pixels takes 1200 bytes and needs no padding, which makes 360000 bytes in all.
    EXPECT_EQ(h->biSizeImage, 300u * gvimagetest::Stride(400, 24));
    zelHeapUnlock(handle);
    zelHeapFree(handle);

    std::vector<BYTE> junk(64, 0xFF);
    // A fake non-null handle shows that a failed decode really clears it, so a caller can test the
    // handle before freeing.
    handle = reinterpret_cast<ZELHMEM>(1);
    EXPECT_EQ(CGVPhotoHelper::DecodeMemoryImage(junk.data(), DWORD(junk.size()), &handle), nullptr);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(CGVPhotoHelper::DecodeMemoryImage(nullptr, 10, &handle), nullptr);
    EXPECT_EQ(CGVPhotoHelper::DecodeMemoryImage(bytes.data(), 0, &handle), nullptr);
    // Without a place for the handle the caller could not free the block, so the call is refused
    // although the picture is good.
    EXPECT_EQ(CGVPhotoHelper::DecodeMemoryImage(bytes.data(), DWORD(bytes.size()), nullptr), nullptr);
}

TEST_F(PhotoRead, JpegWithoutItsEndMarkerLoadsThroughEveryEntry)
{
    // Phones and card readers leave files that lack only the final end marker; a file cut
    // inside the scan data still fails.
    nrtest::CTempDir dir;
    for (const char* file : {"exif.jpg", "tags_mm.jpg"}) {
        std::vector<BYTE> whole = gvphototest::ReadBytes(Fixtures() / file);
        // The complete file gives the reference, so a load without the marker must match it to the
        // last byte and not merely succeed.
        CLoaded reference;
        ASSERT_EQ(Load(Fixture(file), nullptr, GVIMAGE_TYPE_DIB, reference), S_OK);
        // The end marker is two bytes long, so a cut of 2 removes just that, and a cut of 200 also
        // takes scan data.
        for (size_t cut : {size_t(2), size_t(200)}) {
            SCOPED_TRACE(std::string(file) + " cut by " + std::to_string(cut));
            bool loads = cut == 2;
            std::vector<BYTE> bytes(whole.begin(), whole.end() - ptrdiff_t(cut));
            auto path = dir / ("cut" + std::to_string(cut) + file);
            gvphototest::WriteBytes(path, bytes);
            CLoaded loaded;
            ASSERT_EQ(Load(gvphototest::Wide(path), nullptr, GVIMAGE_TYPE_DIB, loaded),
                      loads ? S_OK : E_FAIL);
            if (loads) {
                // Asserted before the compare, which reads this many bytes from both buffers.
                ASSERT_EQ((*loaded.buffer).dataSize, (*reference.buffer).dataSize);
                EXPECT_EQ(memcmp((*loaded.buffer).pixels.data, (*reference.buffer).pixels.data,
                                 (*reference.buffer).dataSize),
                          0);
            }
            // The same bytes go through the row reader and the memory decoder as well, and all
            // three entries must agree on whether the file loads.
            tagGVIMPORT_OPTIONS r = Request(ZEL_IMPORT_FULL, 0, 0, 1);
            int error = 0;
            CHeapDib dib;
            dib.handle = ReadFileBytes(bytes, r, &error);
            EXPECT_EQ(dib.handle != nullptr, loads) << error;
            if (dib.handle)
                zelHeapUnlock(dib.handle);
            ZELHMEM handle = nullptr;
            BYTE* memory = CGVPhotoHelper::DecodeMemoryImage(bytes.data(), DWORD(bytes.size()), &handle);
            EXPECT_EQ(memory != nullptr, loads);
            // The handle is null after a failed decode, so this one check serves both cuts.
            if (handle) {
                zelHeapUnlock(handle);
                zelHeapFree(handle);
            }
        }
    }
}
