// Edit-session image data: CImageData from an image and from raw bits, the slots of the
// session record, the size and angle arithmetic, DIBs through layers, and the image loader's
// argument rules and the screen-fit loader.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/gv_photo_helper.h"
#include "photoedit/dib_funcs.h"
#include "photoedit/image_data.h"
#include "photoedit/image_load_tools.h"
#include "photoedit/image_size_funcs.h"
#include "photoedit/media_info.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"

namespace {

// A 24- or 32-bit bottom-up DIB with a pattern.
std::vector<BYTE> MakePatternDib(LONG w, LONG h, int bits)
{
    BITMAPINFOHEADER header;
    // The returned size covers the padded rows but not the header, so the buffer is the header
    // plus it. At 37 x 21 and 24 bits a row is 111 bytes padded to 112, giving 40 + 21 * 112 =
    // 2392.
    DWORD image = WriteDibHeader(w, &header, bits, h);
    std::vector<BYTE> dib(sizeof header + image);
    memcpy(dib.data(), &header, sizeof header);
    // Dividing by the height gives the stride with its padding. The padding bytes stay zero from
    // the vector, and the byte-for-byte round trip further down counts on that.
    size_t stride = image / size_t(h);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE* p = dib.data() + sizeof header + size_t(y) * stride + size_t(x) * size_t(bits / 8);
            p[0] = BYTE(x * 7);
            p[1] = BYTE(y * 5);
            p[2] = BYTE(x + y);
            // The fourth byte ramps from 0 at the left edge to 255 at the right; at width 37, x =
            // 18 gives 18 * 255 / 36 = 127. A 32-bit pattern must be at least two pixels wide, or
            // this divides by zero.
            if (bits == 32)
                p[3] = BYTE(x * 255 / (w - 1));
        }
    return dib;
}

CGVAutoPtr<CGVImage> Image(const std::vector<BYTE>& dib, LONG w, LONG h)
{
    CGVAutoPtr<CGVImage> image(new CGVImage());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do
    // not compile in a function that returns one.
    EXPECT_EQ(image->SetImageData(GVIMAGE_TYPE_DIB, 0, w, h, DWORD(dib.size()), dib.data()), S_OK);
    return image;
}

// One object goes from empty to image, to raw bits and back to the image, so each switch also
// shows what happens to the source held before it.
TEST(ImageData, FromAnImageAndFromRawBits)
{
    CGVAutoPtr<CImageData> data(new CImageData());
    int size[2] = {0, 0};
    EXPECT_EQ(data->GetTag(), -1);
    EXPECT_EQ(data->GetBits(), nullptr);
    EXPECT_EQ(data->GetBitsSize(), 0);
    EXPECT_EQ(data->GetDimensions(size), E_FAIL);
    EXPECT_EQ(data->GetDimensions(nullptr), E_FAIL);

    std::vector<BYTE> dib = MakePatternDib(40, 30, 24);
    CGVAutoPtr<CGVImage> image = Image(dib, 40, 30);
    // The tag goes in by pointer, which lets null mean "leave the tag as it is".
    int one = 1;
    ASSERT_EQ(data->SetImage(static_cast<IGVImage2*>(image), &one), S_OK);
    EXPECT_EQ(data->GetTag(), 1);
    EXPECT_FALSE(data->IsFromRaw());
    // With an image the object hands out the image's own bytes and makes no copy, so the pointers
    // are equal. The size counts the header too: 40 + 30 * 120 = 3640.
    EXPECT_EQ(data->GetBits(), image->GetDIB24Bits());
    EXPECT_EQ(data->GetBitsSize(), int(dib.size()));
    ASSERT_EQ(data->GetDimensions(size), S_OK);
    EXPECT_EQ(size[0], 40);
    EXPECT_EQ(size[1], 30);
    EXPECT_EQ(data->SetImage(nullptr, &one), E_FAIL);

    std::vector<BYTE> small = MakePatternDib(10, 8, 24);
    int four = 4;
    ASSERT_EQ(data->SetRawData(small.data(), int(small.size()), &four, 10, 8), S_OK);
    EXPECT_TRUE(data->IsFromRaw());
    EXPECT_EQ(data->GetImage(), nullptr) << "the image is dropped";
    // Back to the test's own reference: taking raw bits released the one that SetImage had added.
    EXPECT_EQ(image->RefCount(), 1);
    EXPECT_EQ(data->GetTag(), 4);
    EXPECT_EQ(data->GetBitsSize(), int(small.size()));
    EXPECT_EQ(memcmp(data->GetBits(), small.data(), small.size()), 0);
    EXPECT_NE(data->GetBits(), small.data()) << "a copy";
    ASSERT_EQ(data->GetDimensions(size), S_OK);
    EXPECT_EQ(size[0], 10);
    // A tag left out keeps the old one; empty input is refused and changes nothing.
    ASSERT_EQ(data->SetRawData(small.data(), int(small.size()), nullptr, 10, 8), S_OK);
    EXPECT_EQ(data->GetTag(), 4);
    // Both refused calls carry a valid tag of 1. The tag still reading 4 afterwards shows that a
    // refused call does not store it.
    EXPECT_EQ(data->SetRawData(nullptr, 10, &one, 1, 1), E_FAIL);
    EXPECT_EQ(data->SetRawData(small.data(), 0, &one, 1, 1), E_FAIL);
    EXPECT_EQ(data->GetTag(), 4);
    // Back to an image: the raw bits go.
    ASSERT_EQ(data->SetImage(static_cast<IGVImage2*>(image), nullptr), S_OK);
    EXPECT_FALSE(data->IsFromRaw());
    EXPECT_EQ(data->GetBits(), image->GetDIB24Bits());
}

// Follows the reference counts through the record: a setter adds a reference, a getter hands out
// another that the caller must release, and clearing a slot or ending the record gives its
// reference back.
TEST(MediaInfo, SlotsHandOutReferences)
{
    RetaskaPictureInfo info{};
    info.words[5] = 40;
    CGVAutoPtr<CMediaInfo> record(new CMediaInfo(info));
    EXPECT_EQ(record->GetPictureInfo().words[5], 40u);
    CImageData* out = nullptr;
    EXPECT_FALSE(record->GetFullImage(&out));
    EXPECT_FALSE(record->GetDisplayImage(&out));
    // A null out pointer is answered with false, the same as an empty slot.
    EXPECT_FALSE(record->GetFullImage(nullptr));
    EXPECT_EQ(record->GetDisplayImageStatus(), 0);

    CGVAutoPtr<CImageData> a(new CImageData()), b(new CImageData());
    record->SetFullImage(a);
    record->SetFullResult(a);
    // One reference is the test's pointer and two are the slots: the same object may sit in
    // several slots, each holding its own reference.
    EXPECT_EQ(a->RefCount(), 3);
    ASSERT_TRUE(record->GetFullResult(&out));
    EXPECT_EQ(out, a.Get());
    EXPECT_EQ(a->RefCount(), 4);
    out->Release();
    record->SetFullResult(nullptr);
    EXPECT_FALSE(record->GetFullResult(&out));
    // The test's pointer and the full-image slot remain; the getter's reference was released by
    // hand and the result slot was cleared with null.
    EXPECT_EQ(a->RefCount(), 2);

    // Unlike the full result, the display image cannot be cleared with null. The second refusal
    // below comes with b in the slot, and b is still there afterwards.
    EXPECT_FALSE(record->SetDisplayImage(nullptr));
    EXPECT_TRUE(record->SetDisplayImage(b));
    EXPECT_FALSE(record->SetDisplayImage(nullptr)) << "null is refused";
    ASSERT_TRUE(record->GetDisplayImage(&out));
    EXPECT_EQ(out, b.Get());
    out->Release();
    record->SetDisplayImageLoaded();
    EXPECT_EQ(record->GetDisplayImageStatus(), 16);

    // The tag is written into the picture itself, not kept beside the slot, so b now carries 2 in
    // the display slot as well.
    record->SetPreviewResult(b, 2);
    EXPECT_EQ(b->GetTag(), 2);
    record->SetPreviewResult(nullptr, 8);
    EXPECT_FALSE(record->GetPreviewResult(&out));
    EXPECT_EQ(b->GetTag(), 2) << "no picture, no tag written";
    // Drops the record's last reference. Its end releases a from the full-image slot and b from
    // the display slot, leaving the test's own pointers.
    record = nullptr;
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(b->RefCount(), 1);
}

TEST(ImageSize, FitsLevelsDivisorsAndWrap)
{
    struct Fit {
        SIZE bounds, size, want;
    } fits[] = {
        {{0, 768}, {640, 480}, {0, 0}},
        {{1024, 768}, {0, 480}, {0, 0}},
        {{1920, 1080}, {4000, 3000}, {1440, 1080}},
        {{1920, 1080}, {800, 600}, {800, 600}},
        {{1000, 1000}, {3000, 2000}, {1000, 667}},
        {{100, 100}, {3, 1000}, {0, 100}},
        {{1280, 800}, {3001, 1999}, {1201, 800}},
    };
    // The tighter side sets the factor and the other is rounded: 4000 x 3000 in 1920 x 1080 gives
    // 4000 * 1080 / 3000 = 1440, and 3000 x 2000 in 1000 x 1000 gives 666.7, so 667. Smaller
    // pictures are not enlarged. A very thin one can round to a zero side (3 x 1000 gives 0 x
    // 100), which callers must expect.
    for (const Fit& f : fits) {
        SIZE got = FitSizeInBounds(f.bounds, f.size);
        EXPECT_EQ(got.cx, f.want.cx) << f.size.cx << "x" << f.size.cy;
        EXPECT_EQ(got.cy, f.want.cy) << f.size.cx << "x" << f.size.cy;
    }
    struct Aspect {
        SIZE bounds, aspect, want;
    } aspects[] = {
        {{1000, 1000}, {4, 3}, {1000, 750}},
        {{1000, 500}, {4, 3}, {666, 500}},
        {{0, 500}, {4, 3}, {0, 0}},
        {{300, 301}, {1, 1}, {300, 300}},
    };
    // Here the derived side is cut, not rounded: 500 * 4 / 3 = 666.7 gives 666, where
    // FitSizeInBounds would give 667.
    for (const Aspect& a : aspects) {
        SIZE got = FitAspectInto(a.bounds, a.aspect);
        EXPECT_EQ(got.cx, a.want.cx);
        EXPECT_EQ(got.cy, a.want.cy);
    }
    struct Level {
        SIZE target, image;
        int decode, display;
    } levels[] = {
        // Decode levels step at strictly above a half, quarter, eighth; display levels at or
        // above.
        {{1440, 1080}, {4000, 3000}, 1, 2}, {{800, 600}, {800, 600}, 0, 0},
        {{2001, 10}, {4000, 3000}, 0, 1},   {{2000, 10}, {4000, 3000}, 1, 1},
        {{1001, 10}, {4000, 3000}, 1, 2},   {{1000, 10}, {4000, 3000}, 2, 2},
        {{500, 1}, {4000, 3000}, 3, 3},     {{501, 1}, {4000, 3000}, 2, 3},
        {{0, 0}, {4000, 3000}, 3, 3},
    };
    // For a 4000 wide picture and a 1440 wide target, decode level 1 leaves 2000 pixels, enough to
    // scale down from, while display level 2 leaves 1000, no more than the target. Both stop at
    // level 3, even for an empty target. The tiny heights in the table do not raise the level, as
    // the width's larger ratio decides.
    for (const Level& l : levels) {
        EXPECT_EQ(CalcDecodeScaleLevel(l.target, l.image), l.decode) << l.target.cx;
        EXPECT_EQ(CalcDisplayScaleLevel(l.target, l.image), l.display) << l.target.cx;
    }
    int divisors[] = {-1, 1, 2, 4, 8, -1};
    // Runs one step past both ends of the valid levels 0 to 3; those outside give -1, so a caller
    // must check before dividing. The index is shifted by one because the loop starts at -1.
    for (int level = -1; level <= 4; ++level)
        EXPECT_EQ(ScaleDivisor(level), divisors[level + 1]) << level;
    struct Wrap {
        float value, want;
    } wraps[] = {{180, -180}, {-540, -180}, {-180, -180}, {179.5f, 179.5f},
                 {540, -180}, {-181, 179},  {725, 5}};
    // The range is half open: 180 becomes -180 while -180 stays. Values several turns away come
    // back too, as 725 - 2 * 360 = 5.
    for (const Wrap& w : wraps)
        EXPECT_EQ(WrapToRange(-180, 180, w.value), w.want) << w.value;
}

TEST(Dib, ThroughLayersAndReduced)
{
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        // An odd width makes the 24-bit rows need a padding byte, so the round trip covers padding
        // as well as pixels; 32-bit rows have none.
        std::vector<BYTE> dib = MakePatternDib(37, 21, bits);
        EXPECT_TRUE(IsWholeDib(dib.data(), DWORD(dib.size())));
        EXPECT_FALSE(IsWholeDib(dib.data(), DWORD(dib.size() - 1)));
        ZELLAYER* layer = nullptr;
        ZELLAYER* mask = nullptr;
        ASSERT_EQ(DibToZelLayer(dib.data(), &layer, &mask), S_OK);
        ASSERT_NE(layer, nullptr);
        // The mask comes out for 32-bit input alone, where the fourth byte has something to put in
        // it.
        EXPECT_EQ(mask != nullptr, bits == 32);
        BYTE* back = nullptr;
        DWORD length = 0;
        ASSERT_EQ(ZelLayerToDib(layer, &back, &length), S_OK);
        EXPECT_EQ(length, dib.size());
        EXPECT_EQ(memcmp(back, dib.data(), dib.size()), 0) << "a round trip keeps every byte";
        FreeDib(back);
        zelDestroyLayer(layer);
    }
    // Other depths: nothing made, success.
    std::vector<BYTE> grey = MakePatternDib(8, 8, 24);
    reinterpret_cast<BITMAPINFOHEADER*>(grey.data())->biBitCount = 8;
    ZELLAYER* none = nullptr;
    // Success does not mean that a layer exists: for a depth it does not handle the call returns
    // S_OK and leaves the pointer null, so callers must test the pointer.
    EXPECT_EQ(DibToZelLayer(grey.data(), &none), S_OK);
    EXPECT_EQ(none, nullptr);

    // Reduced by the level's divisor, each side rounded half up; a constant picture stays
    // constant.
    std::vector<BYTE> flat = MakePatternDib(101, 51, 24);
    // Starts behind the 40-byte header and fills the row padding along with the pixels.
    for (size_t i = 40; i < flat.size(); ++i)
        flat[i] = 0x80;
    struct Case {
        int level;
        LONG w, h;
    } cases[] = {{0, 101, 51}, {1, 51, 26}, {2, 25, 13}, {3, 13, 6}};
    // Worked sides: 101 / 2 = 50.5 gives 51, 101 / 4 = 25.25 gives 25 and 101 / 8 = 12.6 gives 13,
    // while 51 / 8 = 6.4 gives 6.
    for (const Case& c : cases) {
        SIZE size{};
        DWORD length = 0;
        BYTE* out = nullptr;
        ASSERT_EQ(ReduceDib(flat.data(), &size, &length, &out, c.level), S_OK) << c.level;
        EXPECT_EQ(size.cx, c.w);
        EXPECT_EQ(size.cy, c.h);
        const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(out);
        EXPECT_EQ(h->biWidth, c.w);
        EXPECT_EQ(h->biHeight, c.h);
        // Rows are rounded up to four bytes: at level 1, 51 * 3 = 153 becomes 156, and 40 + 26 *
        // 156 = 4096.
        EXPECT_EQ(length, 40 + DWORD(c.h) * DWORD((c.w * 3 + 3) & ~3));
        EXPECT_EQ(out[40], 0x80);
        // Looks near the end of the last stored row, the picture's top one, to match the check of
        // the first pixel. At level 1 the index is 4096 - 4 - 156 + 153 - 3 = 4086, still a pixel
        // byte and not padding.
        EXPECT_EQ(out[length - 4 - (length - 40) / DWORD(c.h) + 3 * DWORD(c.w) - 3], 0x80);
        FreeDib(out);
    }
    SIZE size{};
    DWORD length = 0;
    BYTE* out = nullptr;
    // Level 4 has no divisor. The failure leaves out null, which the successful resize below
    // relies on.
    EXPECT_EQ(ReduceDib(flat.data(), &size, &length, &out, 4), E_FAIL);
    // Any non-null value will do: the call refuses it before using it, so a result still held by
    // the caller is not overwritten.
    BYTE* held = reinterpret_cast<BYTE*>(1);
    EXPECT_EQ(ResizeDibImage(flat.data(), SIZE{10, 10}, &held, &length, true), E_FAIL) << "out must be empty";
    // The target is taken as given; 20 x 7 does not keep the proportions of 101 x 51.
    ASSERT_EQ(ResizeDibImage(flat.data(), SIZE{20, 7}, &out, &length, false), S_OK);
    EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(out)->biWidth, 20);
    EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(out)->biHeight, 7);
    FreeDib(out);

    ZELPICTURE* picture = nullptr;
    ASSERT_TRUE(CreatePictureFromDib(flat.data(), &picture));
    LONG value = 0;
    zelGetPictureProp(picture, ZEL_PROP_WIDTH, &value, sizeof value);
    EXPECT_EQ(value, 101);
    zelGetPictureProp(picture, ZEL_PROP_BITS, &value, sizeof value);
    EXPECT_EQ(value, 24);
    EXPECT_EQ(zelGetLayerCount(picture), 1);
    // Layers are numbered from 1, so index 1 is the sole layer here.
    EXPECT_NE(zelGetLayer(picture, 1), nullptr);
    zelDestroyPicture(picture);
    // For the same 8-bit DIB this reports failure, where DibToZelLayer reports success without a
    // layer.
    EXPECT_FALSE(CreatePictureFromDib(grey.data(), &picture));
}

// Resizing reads a 24-bit DIB's rows where they lie (bottom-up or top-down, rows padded to four
// bytes): the result is, byte for byte, that of a layer copied from the DIB; a 32-bit DIB is
// copied as before.
TEST(Dib, ResizedInPlaceAsFromACopy)
{
    const struct {
        int bits;
        bool topDown;
        SIZE target;
    } cases[] = {
        {24, false, {20, 9}}, {24, false, {60, 40}}, {24, true, {20, 9}},
        {24, true, {60, 40}}, {32, false, {20, 9}},
    };
    // The targets shrink and enlarge the 37 x 21 source, since the two directions may take
    // different paths through the filter.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bits << (c.topDown ? " top-down " : " bottom-up ") << c.target.cx);
        std::vector<BYTE> dib = MakePatternDib(37, 21, c.bits);
        // Flipping the height's sign leaves the bytes alone but makes the first stored row the top
        // one, so a reader that ignored the sign would give an upside-down result.
        if (c.topDown)
            reinterpret_cast<BITMAPINFOHEADER*>(dib.data())->biHeight = -21;
        const std::vector<BYTE> kept = dib;
        BYTE* resized = nullptr;
        DWORD length = 0;
        ASSERT_EQ(ResizeDibImage(dib.data(), c.target, &resized, &length, false), S_OK);
        ZELLAYER* layer = nullptr;
        ASSERT_EQ(DibToZelLayer(dib.data(), &layer), S_OK);
        LONG size[2] = {c.target.cx, c.target.cy};
        BYTE* copied = nullptr;
        DWORD copiedLength = 0;
        // The reference result: the DIB copied into a layer, resized there and written back. The
        // layer goes in by address, so the pointer is read again afterwards for the conversion and
        // the release.
        ASSERT_EQ(Galvane3::CGVPhotoHelper::ResizeLayer(nullptr, &layer, size, false), S_OK);
        ASSERT_EQ(ZelLayerToDib(layer, &copied, &copiedLength), S_OK);
        zelDestroyLayer(layer);
        EXPECT_EQ(length, copiedLength);
        // The lengths are compared first so that memcmp cannot run past the shorter buffer.
        EXPECT_TRUE(length == copiedLength && memcmp(resized, copied, length) == 0);
        EXPECT_TRUE(dib == kept) << "the DIB is only read";
        FreeDib(resized);
        FreeDib(copied);
    }
}

TEST(ImageLoadTools, ArgumentsAndTheScreenFit)
{
    nrtest::CTempDir dir;
    std::vector<BYTE> dib = MakePatternDib(1600, 1200, 24);
    CGVAutoPtr<CGVImage> image = Image(dib, 1600, 1200);
    CGVAutoPtr<IGVImage2> jpeg;
    ASSERT_EQ(image->ConvertTo(GVIMAGE_TYPE_FILE, &jpeg), S_OK);
    std::filesystem::path file = dir.WriteFile(
        "photo.jpg", std::string(reinterpret_cast<const char*>(jpeg->GetData()), jpeg->GetDataSize()));
    std::wstring path = NrUtf8ToWide(file.string());

    CImageLoadTools loader;
    IGVImage2* out = nullptr;
    SIZE box = {400, 400};
    // Each refused call spoils its arguments in a different way: an empty path, a 3 as third
    // argument, no box where the fourth is 2, no out pointer, and an out pointer already filled.
    EXPECT_EQ(loader.LoadImageFile(&box, L"", 1, 1, -1, false, &out, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(loader.LoadImageFile(&box, path.c_str(), 3, 1, -1, false, &out, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(loader.LoadImageFile(nullptr, path.c_str(), 1, 2, -1, false, &out, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(loader.LoadImageFile(&box, path.c_str(), 1, 1, -1, false, nullptr, nullptr, nullptr), E_FAIL);
    IGVImage2* held = jpeg;
    EXPECT_EQ(loader.LoadImageFile(&box, path.c_str(), 1, 1, -1, false, &held, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(loader.LoadUserDefImg(nullptr, path.c_str(), 1, &box, -1, false, nullptr, nullptr), E_FAIL);

    // 1600 x 1200 in a 400 x 400 box is limited by its width: a quarter of each side, 400 x 300.
    // The result is a decoded DIB, while the thumbnail below comes back as an encoded file.
    ASSERT_EQ(loader.LoadUserDefImg(&out, path.c_str(), 1, &box, -1, false, nullptr, nullptr), S_OK);
    LONG size[2] = {0, 0};
    out->GetSize(size);
    EXPECT_EQ(out->GetType(), GVIMAGE_TYPE_DIB);
    EXPECT_EQ(size[0], 400);
    EXPECT_EQ(size[1], 300);
    out->Release();
    out = nullptr;
    ASSERT_EQ(loader.LoadThumbnail(path.c_str(), &out), S_OK);
    EXPECT_EQ(out->GetType(), GVIMAGE_TYPE_FILE);
    out->GetSize(size);
    EXPECT_EQ(size[0], 256);
    out->Release();
    // Must be null again before the next load, as LoadImageFile refuses a filled pointer with
    // E_FAIL and the cancel would not be reached.
    out = nullptr;
    auto cancel = [](LONG, void*) -> LONG { return -1; };
    // A negative return from the callback ends the load with E_ABORT. The null box is accepted
    // here because the fourth argument is 1, not 2.
    EXPECT_EQ(loader.LoadImageFile(nullptr, path.c_str(), 1, 1, -1, false, &out, cancel, nullptr), E_ABORT);
    EXPECT_EQ(out, nullptr);

    // Three quarters of the screen: 1280 x 800 gives bounds 960 x 600, fitted 800 x 600, the
    // exact size of JPEG; PNG takes the level (800 > 1600 / 4: level 1, 800 x 600 too).
    struct Screen {
        SIZE screen;
        LONG w, h;
    } screens[] = {{{1280, 800}, 800, 600}, {{640, 480}, 480, 360}, {{4000, 4000}, 1600, 1200}};
    // 640 x 480 gives bounds of 480 x 360, which the picture fills exactly; 4000 x 4000 gives 3000
    // x 3000, larger than the picture, which then keeps its own size.
    for (const Screen& s : screens) {
        CGVImageBufferHolder buffer;
        ASSERT_EQ(LoadPictureFitScreen(&s.screen, path.c_str(), *buffer, nullptr, nullptr), S_OK);
        EXPECT_EQ(buffer->width, s.w) << s.screen.cx;
        EXPECT_EQ(buffer->height, s.h) << s.screen.cx;
    }
    // PNG is decoded in full whatever the level: the reduced fall-back keeps its size.
    std::filesystem::path png = dir / "photo.png";
    // Needs ImageMagick's convert on the path; without it the test stops here. PNG24: forces
    // 24-bit colour whatever the picture holds.
    ASSERT_EQ(system(("convert '" + file.string() + "' PNG24:'" + png.string() + "' 2>/dev/null").c_str()),
              0);
    {
        CGVImageBufferHolder buffer;
        SIZE screen = {1280, 800};
        ASSERT_EQ(
            LoadPictureFitScreen(&screen, NrUtf8ToWide(png.string()).c_str(), *buffer, nullptr, nullptr),
            S_OK);
        EXPECT_EQ(buffer->width, 1600);
        EXPECT_EQ(buffer->height, 1200);
    }
    CGVImageBufferHolder buffer;
    SIZE screen = {1280, 800};
    // A cancelled load is told apart from a failed one: E_ABORT here, E_FAIL for a missing file or
    // a screen without size.
    EXPECT_EQ(LoadPictureFitScreen(&screen, path.c_str(), *buffer, cancel, nullptr), E_ABORT);
    EXPECT_EQ(LoadPictureFitScreen(&screen, L"/no/such.jpg", *buffer, nullptr, nullptr), E_FAIL);
    SIZE nothing = {0, 0};
    EXPECT_EQ(LoadPictureFitScreen(&nothing, path.c_str(), *buffer, nullptr, nullptr), E_FAIL);
}

} // namespace
