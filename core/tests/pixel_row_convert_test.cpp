// Pixel-row conversion against hand-computed pixels: DIB headers, compositing over white with
// its /256 arithmetic, the alpha split, the output-depth choice and the row converters.
#include <gtest/gtest.h>

#include <array>

#include "core/gv_photo_helper.h"
#include "gv_image_test_helpers.h"

using namespace gvimagetest;
using Galvane3::CGVPhotoHelper;

namespace {

// Runs the three accepted depths through one reused header, then breaks one argument at a time:
// the depth, the header pointer and the width.
TEST(InitDIBHeader, FillsTheHeaderAndRefusesOtherDepths)
{
    CGVImageBufferHolder size;
    (*size).width = 3;
    (*size).height = 5;
    BITMAPINFOHEADER h;
    for (LONG bits : {8, 24, 32}) {
        ASSERT_EQ(CGVPhotoHelper::InitDIBHeader(&h, bits, *size), S_OK);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 3);
        EXPECT_EQ(h.biHeight, 5);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, bits);
        // DIB rows are padded to a multiple of four bytes. At 24 bits, 3 pixels take 9 bytes,
        // padded to 12, so 5 rows give 60; at 8 bits the row is 4 bytes and the image 20.
        EXPECT_EQ(h.biSizeImage, Stride(3, bits) * 5);
        EXPECT_EQ(h.biClrUsed, 0u);
    }
    EXPECT_EQ(CGVPhotoHelper::InitDIBHeader(&h, 16, *size), E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::InitDIBHeader(nullptr, 24, *size), E_FAIL);
    (*size).width = 0;
    EXPECT_EQ(CGVPhotoHelper::InitDIBHeader(&h, 24, *size), E_FAIL);
}

// Blending scales a colour by alpha / 256 and adds the truncated white share. For {100, 50, 200,
// 64} the factor is 0.25 and the white share int(191.25) = 191, giving 216, 203 and 241. Fully
// opaque pixels must bypass this: 255 * 255 / 256 + 0 would truncate to 254, but the table expects
// 255 unchanged.
TEST(ConvertDIB, CompositesOverWhiteWithTheDivisor256)
{
    struct {
        BYTE px[4]; // B, G, R, A
        BYTE out[3];
    } cases[] = {
        {{0, 0, 0, 128}, {127, 127, 127}},       {{0, 0, 0, 0}, {255, 255, 255}},
        {{255, 255, 255, 0}, {255, 255, 255}},   {{0, 0, 0, 255}, {0, 0, 0}},
        {{255, 255, 255, 255}, {255, 255, 255}}, {{100, 50, 200, 64}, {216, 203, 241}},
        {{255, 0, 10, 255}, {255, 0, 10}},       {{255, 255, 255, 254}, {254, 254, 254}},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> dib = MakeDib(1, 1, 32, [&](LONG, LONG, BYTE* p) { memcpy(p, c.px, 4); });
        LONG size[2] = {1, 1};
        CGVImageBufferHolder out;
        ASSERT_EQ(CGVPhotoHelper::ConvertDIB(size, DWORD(dib.size()), dib.data(), 0, nullptr, 24, *out),
                  S_OK);
        // One 24-bit pixel takes 3 bytes, padded to 4, behind the 40-byte header.
        ASSERT_EQ((*out).dataSize, 40u + 4u);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(At((*out).pixels.data, 0, 0, k), c.out[k]) << int(c.px[3]) << " channel " << k;
        EXPECT_EQ((*out).maskSize, 0u);
    }
}

// The same colours and mask go to both depths. At 32 bits the mask becomes the fourth byte and the
// colours stay as they are; at 24 bits the mask is used up by blending over white.
TEST(ConvertDIB, TwentyFourBitWithMaskToBothDepths)
{
    const LONG w = 3, h = 2;
    std::vector<BYTE> dib = MakeDib(
        w, h, 24, [](LONG x, LONG y, BYTE* p) { p[0] = BYTE(10 * x), p[1] = BYTE(20 * y), p[2] = 200; });
    // The mask values run from 0 to 220 and stay below 255, so the blending formula below holds
    // for each pixel without the opaque special case.
    std::vector<BYTE> mask = MakeDib(w, h, 8, [](LONG x, LONG y, BYTE* p) { *p = BYTE(x * 100 + y * 20); });
    LONG size[2] = {w, h};
    CGVImageBufferHolder out32, out24;
    ASSERT_EQ(CGVPhotoHelper::ConvertDIB(size, DWORD(dib.size()), dib.data(), DWORD(mask.size()), mask.data(),
                                         32, *out32),
              S_OK);
    ASSERT_EQ(CGVPhotoHelper::ConvertDIB(size, DWORD(dib.size()), dib.data(), DWORD(mask.size()), mask.data(),
                                         24, *out24),
              S_OK);
    EXPECT_EQ((*out32).dataSize, 40u + h * Stride(w, 32));
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE m = At(mask.data(), x, y, 0);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(At((*out32).pixels.data, x, y, c), At(dib.data(), x, y, c));
                // At x = 1, y = 1 the mask is 120, so a = 0.46875 and the white share is
                // int(135.47) = 135. The colours 10, 20 and 200 become 139, 144 and 228. The white
                // share is truncated before the sum, and the sum once more.
                double a = m / 256.0;
                EXPECT_EQ(At((*out24).pixels.data, x, y, c),
                          int(At(dib.data(), x, y, c) * a + int((1 - a) * 255)));
            }
            EXPECT_EQ(At((*out32).pixels.data, x, y, 3), m);
        }
}

// Two pairings are accepted elsewhere in these tests: 32-bit without a mask to 24, and 24-bit with
// an 8-bit mask to 24 or 32. Here one part of such a call is changed at a time, and the output
// must stay unallocated throughout.
TEST(ConvertDIB, RefusesTheOtherCombinations)
{
    std::vector<BYTE> d32 = MakeDib(2, 2, 32, [](LONG, LONG, BYTE* p) { p[3] = 1; });
    std::vector<BYTE> d24 = MakeDib(2, 2, 24, [](LONG, LONG, BYTE*) {});
    std::vector<BYTE> d8 = MakeDib(2, 2, 8, [](LONG, LONG, BYTE*) {});
    LONG size[2] = {2, 2};
    CGVImageBufferHolder out;
    // A 32-bit source brings its own alpha, so a second one in a mask is refused.
    EXPECT_EQ(CGVPhotoHelper::ConvertDIB(size, DWORD(d32.size()), d32.data(), DWORD(d8.size()), d8.data(), 24,
                                         *out),
              E_FAIL);
    // Without a mask a 24-bit source has no alpha to blend with, so this is an error and not a
    // plain copy.
    EXPECT_EQ(CGVPhotoHelper::ConvertDIB(size, DWORD(d24.size()), d24.data(), 0, nullptr, 24, *out), E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::ConvertDIB(size, DWORD(d32.size()), d32.data(), 0, nullptr, 32, *out), E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::ConvertDIB(size, DWORD(d32.size()), d32.data(), 0, nullptr, 16, *out), E_FAIL);
    EXPECT_EQ(
        CGVPhotoHelper::ConvertDIB(size, DWORD(d8.size()), d8.data(), DWORD(d8.size()), d8.data(), 24, *out),
        E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::ConvertDIB(size, DWORD(d24.size()), d24.data(), DWORD(d24.size()), d24.data(),
                                         24, *out),
              E_FAIL); // a mask that is not 8-bit
    // Fewer bytes than the header's rows need: refused before any row is read.
    EXPECT_EQ(CGVPhotoHelper::ConvertDIB(size, DWORD(d32.size() - 1), d32.data(), 0, nullptr, 24, *out),
              E_FAIL);
    // One byte short of the 40-byte header, so not even the dimensions can be read from it.
    EXPECT_EQ(CGVPhotoHelper::ConvertDIB(size, 39, d32.data(), 0, nullptr, 24, *out), E_FAIL);
    // A size other than the header's; the smaller ones fit the bytes given.
    for (std::array<LONG, 2> wrong : {std::array<LONG, 2>{3, 2}, {1, 2}, {2, 3}, {2, 1}})
        EXPECT_EQ(
            CGVPhotoHelper::ConvertDIB(wrong.data(), DWORD(d32.size()), d32.data(), 0, nullptr, 24, *out),
            E_FAIL)
            << wrong[0] << " x " << wrong[1];
    // The holder was shared by all the calls above, so this one check shows that none of them left
    // a block behind.
    EXPECT_EQ((*out).pixels.data, nullptr);
}

// The reverse of joining a mask: the fourth byte of each pixel moves to a separate 8-bit DIB, and
// the colours close up to 24 bits. A 24-bit source has nothing to split, so its rows are copied
// and no mask is made.
TEST(SplitAlphaDIB, ThirtyTwoBitsSplitAndTwentyFourBitsCopy)
{
    const LONG w = 3, h = 2;
    // Alpha is 50 * x + y, which differs for all six pixels, so a swapped row or column in the
    // mask shows up.
    std::vector<BYTE> d32 = MakeDib(w, h, 32, [](LONG x, LONG y, BYTE* p) {
        p[0] = BYTE(x), p[1] = BYTE(y), p[2] = 9, p[3] = BYTE(50 * x + y);
    });
    CGVImageBufferHolder size;
    (*size).width = w;
    (*size).height = h;
    CGVImageBufferHolder out;
    ASSERT_EQ(CGVPhotoHelper::SplitAlphaDIB(*size, DWORD(d32.size()), d32.data(), *out), S_OK);
    EXPECT_EQ((*out).dataSize, 40u + h * Stride(w, 24));
    // The mask is a complete DIB with its own 40-byte header. Its 3-byte rows are padded to 4, so
    // two rows make 48 bytes in total.
    EXPECT_EQ((*out).maskSize, 40u + h * Stride(w, 8));
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(At((*out).pixels.data, x, y, c), At(d32.data(), x, y, c));
            EXPECT_EQ(At((*out).mask.data, x, y, 0), At(d32.data(), x, y, 3));
        }
    std::vector<BYTE> d24 =
        MakeDib(w, h, 24, [](LONG x, LONG, BYTE* p) { p[0] = p[1] = p[2] = BYTE(x + 1); });
    CGVImageBufferHolder copy;
    ASSERT_EQ(CGVPhotoHelper::SplitAlphaDIB(*size, DWORD(d24.size()), d24.data(), *copy), S_OK);
    EXPECT_EQ((*copy).maskSize, 0u);
    // Compares the rows alone, padding included, and skips both headers.
    EXPECT_EQ(memcmp((*copy).pixels.data + 40, d24.data() + 40, d24.size() - 40), 0);
    std::vector<BYTE> d8 = MakeDib(w, h, 8, [](LONG, LONG, BYTE*) {});
    EXPECT_EQ(CGVPhotoHelper::SplitAlphaDIB(*size, DWORD(d8.size()), d8.data(), *copy), E_FAIL);
}

TEST(CopyDIBToBuffer, CopiesIntoAFreshBlock)
{
    // Each byte is 3, which does not form a valid DIB header. The copy still succeeds, so the size
    // and length come from the arguments and not from the data.
    std::vector<BYTE> bytes(44, 3);
    LONG size[2] = {1, 1};
    CGVImageBufferHolder out;
    ASSERT_EQ(CGVPhotoHelper::CopyDIBToBuffer(size, *out, 44, bytes.data(), 5), S_OK);
    EXPECT_NE((*out).pixels.data, bytes.data());
    EXPECT_EQ((*out).dataSize, 44u);
    EXPECT_EQ((*out).reserved, 5u);
    // The new block starts with a single reference, held by the output buffer.
    EXPECT_EQ((*out).pixels.ref->count, 1);
    EXPECT_EQ(CGVPhotoHelper::CopyDIBToBuffer(nullptr, *out, 44, bytes.data(), 0), E_FAIL);
    EXPECT_EQ(CGVPhotoHelper::CopyDIBToBuffer(size, *out, 0, bytes.data(), 0), E_FAIL);
}

// Builds a description with everything else zero, including the palette count, so an indexed case
// has to fill in its own table.
ZELIMAGEDESC Desc(LONG model, LONG bits, LONG planes = 1)
{
    ZELIMAGEDESC d{};
    d.size = sizeof d;
    d.colorModel = model;
    d.bitsPerPixel = bits;
    d.planes = planes;
    return d;
}

// Allows just the output formats named by the flag bits; the other options stay zero.
ZELIMPORTOPTIONS Flags(DWORD flags)
{
    ZELIMPORTOPTIONS o{};
    o.size = 68;
    o.outputFlags = flags;
    return o;
}

// Each kind of source has its own ordered list of depths, and the result is the first one the
// flags allow, or 0 when none is. The rows with 0xFFFFFF set all low 24 bits and so reveal the
// head of a list: 32 for 24-bit BGR, 48 for 16-bit RGB. Order matters with several flags: 48-bit
// BGR prefers 24 to 32, while 8-bit grey comes before 16-bit grey for 32-bit BGR.
TEST(ChooseOutputDepth, FirstAllowedEntryOfEachList)
{
    struct {
        LONG model, bits;
        DWORD flags;
        LONG expected;
    } cases[] = {
        {ZEL_CM_RGB, 24, ZEL_OUT_24, 24},
        {ZEL_CM_BGR, 8, ZEL_OUT_24, 24},
        {ZEL_CM_COLOR, 32, ZEL_OUT_24, 24},
        {ZEL_CM_BGR, 24, 0xFFFFFF, 32},
        {ZEL_CM_BGR, 24, ZEL_OUT_48 | ZEL_OUT_GREY8, 48},
        {ZEL_CM_BGR, 32, ZEL_OUT_GREY16 | ZEL_OUT_GREY8, 8},
        {ZEL_CM_RGB, 16, 0xFFFFFF, 48},
        {ZEL_CM_RGB, 16, ZEL_OUT_GREY8 | ZEL_OUT_GREY16, 16},
        {ZEL_CM_BGR, 48, ZEL_OUT_32 | ZEL_OUT_24, 24},
        {ZEL_CM_BGR, 48, ZEL_OUT_GREY8, 0},
        {ZEL_CM_GREY, 16, 0xFFFFFF, 16},
        {ZEL_CM_GREY, 16, ZEL_OUT_24 | ZEL_OUT_GREY8, 8},
        {ZEL_CM_GREY, 16, ZEL_OUT_24, 24},
        {ZEL_CM_GREY, 8, 0xFFFFFF, 8},
        {ZEL_CM_GREY, 8, ZEL_OUT_48, 48},
        {ZEL_CM_GREY, 24, 0xFFFFFF, 0},
        {3, 24, 0xFFFFFF, 0},
        {ZEL_CM_BGR, 24, 0, 0},
    };
    for (const auto& c : cases) {
        ZELHMEM palette = nullptr;
        EXPECT_EQ(CGVPhotoHelper::ChooseOutputDepth(Flags(c.flags), Desc(c.model, c.bits), &palette),
                  c.expected)
            << c.model << "/" << c.bits << " flags " << c.flags;
        // None of these sources is indexed, so no table may be handed back, even when all flag
        // bits are set.
        EXPECT_EQ(palette, nullptr);
    }
}

// An indexed source may keep its indices, in which case the function also returns a heap copy of
// the table that the caller must free. Otherwise a grey table leads to 8-bit grey and a coloured
// one to the colour depths first.
TEST(ChooseOutputDepth, IndexedPicturesKeepTheirTableWhenAllowed)
{
    ZELIMAGEDESC grey = Desc(ZEL_CM_INDEXED, 8);
    grey.palette.count = 4;
    for (int i = 0; i < 4; ++i)
        memset(grey.palette.entries[i], i * 60, 3);
    ZELIMAGEDESC colour = grey;
    // Entry 2 becomes 120, 1, 120. One unequal channel is enough to make the whole table count as
    // coloured.
    colour.palette.entries[2][1] = 1;
    ZELHMEM palette = nullptr;
    EXPECT_EQ(CGVPhotoHelper::ChooseOutputDepth(Flags(ZEL_OUT_KEEP_PALETTE | ZEL_OUT_24), grey, &palette), 8);
    ASSERT_NE(palette, nullptr);
    auto* copied = static_cast<ZELPALETTE*>(zelHeapLock(palette));
    EXPECT_EQ(copied->count, 4);
    EXPECT_EQ(copied->entries[3][0], 180);
    // The block holds the full-size table, not just the four entries in use, which would need only
    // 16 bytes.
    EXPECT_EQ(zelHeapSize(palette), 1032u);
    zelHeapUnlock(palette);
    zelHeapFree(palette);
    // Clears the freed handle, so that the null checks below test what the next calls return and
    // not a stale value.
    palette = nullptr;
    EXPECT_EQ(CGVPhotoHelper::ChooseOutputDepth(Flags(ZEL_OUT_GREY8 | ZEL_OUT_32), grey, &palette), 8);
    EXPECT_EQ(palette, nullptr); // grey, not the kept table
    // The same flags gave 8 for the grey table; the coloured one goes to 32 although 8-bit grey is
    // allowed as well.
    EXPECT_EQ(CGVPhotoHelper::ChooseOutputDepth(Flags(ZEL_OUT_GREY8 | ZEL_OUT_32), colour, &palette), 32);
    // With no colour depth allowed, a coloured table still falls back to grey, and 8 bits comes
    // before 16.
    EXPECT_EQ(CGVPhotoHelper::ChooseOutputDepth(Flags(ZEL_OUT_GREY8 | ZEL_OUT_GREY16), colour, &palette), 8);
    // A grey table of more than 16 entries is kept only after the 8-bit grey choice.
    grey.palette.count = 200;
    EXPECT_EQ(CGVPhotoHelper::ChooseOutputDepth(Flags(ZEL_OUT_KEEP_PALETTE | ZEL_OUT_GREY8), grey, &palette),
              8);
    EXPECT_EQ(palette, nullptr);
}

TEST(Palette, GreyTestAndCopy)
{
    ZELPALETTE p{};
    EXPECT_TRUE(CGVPhotoHelper::IsGreyPalette(&p)); // empty counts as grey
    p.count = 2;
    memset(p.entries[1], 77, 3);
    p.entries[1][3] = 5; // the fourth byte is not read
    EXPECT_TRUE(CGVPhotoHelper::IsGreyPalette(&p));
    // A difference of one in a single channel, 77, 77, 78, already fails the test.
    p.entries[1][2] = 78;
    EXPECT_FALSE(CGVPhotoHelper::IsGreyPalette(&p));
    EXPECT_FALSE(CGVPhotoHelper::IsGreyPalette(nullptr));
}

// One converter case: a 2-pixel row in, the expected bytes out.
struct CRowCase {
    // Printed on failure, since the cases share one loop and the line number would not tell them
    // apart.
    const char* name;
    // The declared plane count is stored apart from the source rows because one case declares four
    // planes and supplies three.
    LONG model, bits, planes, outBits;
    std::vector<std::vector<BYTE>> source; // one row per plane
    std::vector<BYTE> expected;            // empty: null expected
};

// Each case converts a single row. RGB sources come out in B, G, R order, and BGR sources keep
// theirs. A 16-bit sample is stored low byte first: narrowing keeps the high byte, so 0x34, 0x12
// gives 0x12, and widening repeats the byte, so 0xAB gives 0xAB, 0xAB. An output alpha without a
// source becomes 255.
TEST(ConvertRows, TableOfHandComputedPixels)
{
    // Grey uses the weights 7209, 38666 and 19661 for B, G and R. They add up to 65536, so the
    // shift by 16 maps white to exactly 255. The pixel {0, 0, 255} gives 76, and {10, 20, 30}
    // gives 1435240 >> 16 = 21.
    const std::vector<CRowCase> cases = {
        {"rgb 24 -> 24 swaps", ZEL_CM_RGB, 24, 1, 24, {{1, 2, 3, 4, 5, 6}}, {3, 2, 1, 6, 5, 4}},
        {"rgb 32 -> 24 drops A", ZEL_CM_RGB, 32, 1, 24, {{1, 2, 3, 9, 4, 5, 6, 8}}, {3, 2, 1, 6, 5, 4}},
        {"rgb 32 -> 32", ZEL_CM_RGB, 32, 1, 32, {{1, 2, 3, 9, 4, 5, 6, 8}}, {3, 2, 1, 9, 6, 5, 4, 8}},
        {"rgb 24 -> 32", ZEL_CM_RGB, 24, 1, 32, {{1, 2, 3, 4, 5, 6}}, {3, 2, 1, 255, 6, 5, 4, 255}},
        {"rgb planes 8 -> 24",
         ZEL_CM_RGB,
         8,
         3,
         24,
         {{10, 11}, {20, 21}, {30, 31}},
         {30, 20, 10, 31, 21, 11}},
        {"rgb 4 planes -> 32",
         ZEL_CM_RGB,
         8,
         4,
         32,
         {{10, 11}, {20, 21}, {30, 31}, {40, 41}},
         {30, 20, 10, 40, 31, 21, 11, 41}},
        {"rgb planes 16 -> 24 high bytes",
         ZEL_CM_RGB,
         16,
         3,
         24,
         {{0x01, 0xA0, 0x02, 0xA1}, {0x03, 0xB0, 0x04, 0xB1}, {0x05, 0xC0, 0x06, 0xC1}},
         {0xC0, 0xB0, 0xA0, 0xC1, 0xB1, 0xA1}},
        {"rgb planes 8 -> 48 doubled",
         ZEL_CM_RGB,
         8,
         3,
         48,
         {{1, 2}, {3, 4}, {5, 6}},
         {5, 5, 3, 3, 1, 1, 6, 6, 4, 4, 2, 2}},
        {"rgb 24 -> 48", ZEL_CM_RGB, 24, 1, 48, {{1, 2, 3, 4, 5, 6}}, {3, 3, 2, 2, 1, 1, 6, 6, 5, 5, 4, 4}},
        {"rgb 48 -> 24 none", ZEL_CM_RGB, 48, 1, 24, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, {}},
        {"rgb -> 8 none", ZEL_CM_RGB, 24, 1, 8, {{1, 2, 3, 4, 5, 6}}, {}},
        {"bgr 24 -> grey",
         ZEL_CM_BGR,
         24,
         1,
         8,
         {{0, 0, 255, 10, 20, 30}},
         {BYTE((19661 * 255) >> 16), BYTE((19661 * 30 + 38666 * 20 + 7209 * 10) >> 16)}},
        {"bgr 32 -> 8 none", ZEL_CM_BGR, 32, 1, 8, {{1, 2, 3, 4, 5, 6, 7, 8}}, {}},
        {"bgr 32 -> 24", ZEL_CM_BGR, 32, 1, 24, {{1, 2, 3, 9, 4, 5, 6, 8}}, {1, 2, 3, 4, 5, 6}},
        {"bgr 48 -> 24 high",
         ZEL_CM_BGR,
         48,
         1,
         24,
         {{0, 1, 0, 2, 0, 3, 9, 4, 9, 5, 9, 6}},
         {1, 2, 3, 4, 5, 6}},
        {"bgr 48 -> 32",
         ZEL_CM_BGR,
         48,
         1,
         32,
         {{0, 1, 0, 2, 0, 3, 9, 4, 9, 5, 9, 6}},
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"bgr 24 -> 32", ZEL_CM_BGR, 24, 1, 32, {{1, 2, 3, 4, 5, 6}}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"bgr planes -> 32 A 255",
         ZEL_CM_BGR,
         8,
         3,
         32,
         {{1, 2}, {3, 4}, {5, 6}},
         {1, 3, 5, 255, 2, 4, 6, 255}},
        {"bgr 32 -> 48 drops A",
         ZEL_CM_BGR,
         32,
         1,
         48,
         {{1, 2, 3, 9, 4, 5, 6, 8}},
         {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
        {"bgr planes 16 -> 48",
         ZEL_CM_BGR,
         16,
         3,
         48,
         {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}},
         {1, 2, 5, 6, 9, 10, 3, 4, 7, 8, 11, 12}},
        {"bgr -> 16 none", ZEL_CM_BGR, 24, 1, 16, {{1, 2, 3, 4, 5, 6}}, {}},
        {"colour model 4 none", ZEL_CM_COLOR, 24, 1, 24, {{1, 2, 3, 4, 5, 6}}, {}},
        {"grey 16 -> 8 high byte", ZEL_CM_GREY, 16, 1, 8, {{0x34, 0x12, 0xFF, 0xAB}}, {0x12, 0xAB}},
        {"grey 8 -> 16 doubled", ZEL_CM_GREY, 8, 1, 16, {{0x12, 0xAB}}, {0x12, 0x12, 0xAB, 0xAB}},
        {"grey 8 -> 24", ZEL_CM_GREY, 8, 1, 24, {{7, 9}}, {7, 7, 7, 9, 9, 9}},
        {"grey 16 -> 32", ZEL_CM_GREY, 16, 1, 32, {{0, 7, 0, 9}}, {7, 7, 7, 255, 9, 9, 9, 255}},
        {"grey 16 -> 48", ZEL_CM_GREY, 16, 1, 48, {{1, 2, 3, 4}}, {1, 2, 1, 2, 1, 2, 3, 4, 3, 4, 3, 4}},
        {"grey 8 -> 48", ZEL_CM_GREY, 8, 1, 48, {{5, 6}}, {5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6}},
        {"grey 8 -> 32", ZEL_CM_GREY, 8, 1, 32, {{5, 6}}, {5, 5, 5, 255, 6, 6, 6, 255}},
        {"grey 16 -> 24 high byte",
         ZEL_CM_GREY,
         16,
         1,
         24,
         {{0x34, 0x12, 0xFF, 0xAB}},
         {0x12, 0x12, 0x12, 0xAB, 0xAB, 0xAB}},
        {"grey 16 -> 16", ZEL_CM_GREY, 16, 1, 16, {{1, 2, 3, 4}}, {1, 2, 3, 4}},
        {"grey 24 none", ZEL_CM_GREY, 24, 1, 24, {{1, 2, 3, 4, 5, 6}}, {}},
        {"bgr 32 -> 32", ZEL_CM_BGR, 32, 1, 32, {{1, 2, 3, 9, 4, 5, 6, 8}}, {1, 2, 3, 9, 4, 5, 6, 8}},
        {"bgr 48 -> 48",
         ZEL_CM_BGR,
         48,
         1,
         48,
         {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"bgr planes 8 -> 24", ZEL_CM_BGR, 8, 3, 24, {{1, 2}, {3, 4}, {5, 6}}, {1, 3, 5, 2, 4, 6}},
        {"bgr planes 16 -> 24 high bytes",
         ZEL_CM_BGR,
         16,
         3,
         24,
         {{0, 1, 0, 2}, {0, 3, 0, 4}, {0, 5, 0, 6}},
         {1, 3, 5, 2, 4, 6}},
        {"rgb planes 16 -> 32",
         ZEL_CM_RGB,
         16,
         3,
         32,
         {{0, 1, 0, 2}, {0, 3, 0, 4}, {0, 5, 0, 6}},
         {5, 3, 1, 255, 6, 4, 2, 255}},
        {"rgb 3 planes -> 32 A 255",
         ZEL_CM_RGB,
         8,
         3,
         32,
         {{10, 11}, {20, 21}, {30, 31}},
         {30, 20, 10, 255, 31, 21, 11, 255}},
        {"rgb 4 planes, no fourth row -> A 255",
         ZEL_CM_RGB,
         8,
         4,
         32,
         {{10, 11}, {20, 21}, {30, 31}},
         {30, 20, 10, 255, 31, 21, 11, 255}},
        {"rgb 32 -> 48 drops A",
         ZEL_CM_RGB,
         32,
         1,
         48,
         {{1, 2, 3, 9, 4, 5, 6, 8}},
         {3, 3, 2, 2, 1, 1, 6, 6, 5, 5, 4, 4}},
        {"rgb 48 -> 48 none", ZEL_CM_RGB, 48, 1, 48, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, {}},
        {"rgb two planes none", ZEL_CM_RGB, 8, 2, 24, {{1, 2}, {3, 4}}, {}},
        {"bgr 64 none", ZEL_CM_BGR, 64, 1, 24, {std::vector<BYTE>(16, 1)}, {}},
        {"bgr -> 40 none", ZEL_CM_BGR, 24, 1, 40, {{1, 2, 3, 4, 5, 6}}, {}},
        {"grey 8 -> 40 none", ZEL_CM_GREY, 8, 1, 40, {{1, 2}}, {}},
    };
    for (const CRowCase& c : cases) {
        ZELIMAGEDESC desc = Desc(c.model, c.bits, c.planes);
        ZELREADCTX ctx{};
        ctx.rect = {0, 0, 2, 1};
        // A writable copy, because the converter takes non-const row pointers. It has to outlive
        // the comparison, since the result may point into it.
        std::vector<std::vector<BYTE>> planes = c.source;
        // Slots without a source row stay null, which is how the case with a missing fourth plane
        // reaches the converter.
        BYTE* src[4] = {};
        for (size_t p = 0; p < planes.size(); ++p)
            src[p] = planes[p].data();
        std::vector<BYTE> dest(64, 0xEE);
        BYTE* got = CGVPhotoHelper::ConvertRows(desc, dest.data(), src, c.outBits, false, ctx, 1);
        if (c.expected.empty()) {
            EXPECT_EQ(got, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(got, nullptr) << c.name;
        // Reads through the returned pointer and not dest: when source and output layouts match,
        // the converter may answer the source row and leave dest unwritten.
        EXPECT_EQ(std::vector<BYTE>(got, got + c.expected.size()), c.expected) << c.name;
    }
}

// Source rows are packed without DIB padding: two 24-bit pixels step by 6 bytes and two 32-bit
// pixels by 8.
TEST(ConvertRows, SeveralRowsStepByTheirStrides)
{
    // Two rows of two pixels: the second output row starts one output row further on.
    std::vector<BYTE> rgb = {1, 2, 3, 4, 5, 6, /*row 2*/ 7, 8, 9, 10, 11, 12};
    BYTE* src[1] = {rgb.data()};
    ZELREADCTX ctx{};
    ctx.rect = {5, 0, 7, 2}; // the width comes from the rectangle, wherever it stands
    std::vector<BYTE> dest(64, 0xEE);
    BYTE* got = CGVPhotoHelper::ConvertRows(Desc(ZEL_CM_RGB, 24), dest.data(), src, 32, false, ctx, 2);
    ASSERT_EQ(got, dest.data());
    // Two output rows take 16 bytes. The seventeenth must still hold the 0xEE filler, which shows
    // that nothing is written past the end.
    EXPECT_EQ(std::vector<BYTE>(got, got + 17),
              (std::vector<BYTE>{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255, 0xEE}));

    // The indexed path has its own row stepping. Index 1 is the grey 200, which the weights turn
    // into 200 again, so the output shows directly which index was read.
    ZELIMAGEDESC indexed = Desc(ZEL_CM_INDEXED, 8);
    indexed.palette.count = 2;
    memset(indexed.palette.entries[1], 200, 3);
    std::vector<BYTE> indices = {0, 1, /*row 2*/ 1, 0};
    src[0] = indices.data();
    got = CGVPhotoHelper::ConvertRows(indexed, dest.data(), src, 8, false, ctx, 2);
    ASSERT_EQ(got, dest.data());
    EXPECT_EQ(std::vector<BYTE>(got, got + 4), (std::vector<BYTE>{0, 200, 200, 0}));
}

// Starts from a valid 24 to 32 call and spoils one argument at a time. The answer is null for a
// missing buffer, row array or first row, for zero rows, for zero width and for zero depth.
TEST(ConvertRows, RefusesMissingRowsAndEmptyRequests)
{
    std::vector<BYTE> row = {1, 2, 3, 4, 5, 6};
    BYTE* src[1] = {row.data()};
    BYTE* none[1] = {nullptr};
    ZELREADCTX ctx{};
    ctx.rect = {0, 0, 2, 1};
    ZELREADCTX empty{};
    // Left and right are both 3, so the width is zero although the height is one.
    empty.rect = {3, 0, 3, 1};
    std::vector<BYTE> dest(16);
    const ZELIMAGEDESC bgr = Desc(ZEL_CM_BGR, 24);
    EXPECT_EQ(CGVPhotoHelper::ConvertRows(bgr, nullptr, src, 32, false, ctx, 1), nullptr);
    EXPECT_EQ(CGVPhotoHelper::ConvertRows(bgr, dest.data(), nullptr, 32, false, ctx, 1), nullptr);
    EXPECT_EQ(CGVPhotoHelper::ConvertRows(bgr, dest.data(), none, 32, false, ctx, 1), nullptr);
    EXPECT_EQ(CGVPhotoHelper::ConvertRows(bgr, dest.data(), src, 32, false, ctx, 0), nullptr);
    EXPECT_EQ(CGVPhotoHelper::ConvertRows(bgr, dest.data(), src, 32, false, empty, 1), nullptr);
    EXPECT_EQ(CGVPhotoHelper::ConvertRows(Desc(ZEL_CM_BGR, 0), dest.data(), src, 32, false, ctx, 1), nullptr);
}

// When nothing needs converting, the answer is the source pointer and the destination is skipped.
// Callers must therefore use the returned pointer and keep the source rows alive as long as they
// read from it.
TEST(ConvertRows, MatchingLayoutAnswersTheSourceItself)
{
    std::vector<BYTE> row = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    BYTE* src[1] = {row.data()};
    ZELREADCTX ctx{};
    ctx.rect = {0, 0, 3, 1};
    std::vector<BYTE> dest(16);
    EXPECT_EQ(CGVPhotoHelper::ConvertRows(Desc(ZEL_CM_BGR, 24), dest.data(), src, 24, false, ctx, 1),
              row.data());
    // The same nine bytes, now read as three rows of three grey pixels.
    EXPECT_EQ(CGVPhotoHelper::ConvertRows(Desc(ZEL_CM_GREY, 8), dest.data(), src, 8, false, ctx, 3),
              row.data());
    // The width comes from the read rectangle: one pixel, stride 3, still the source itself.
    ctx.rect = {0, 0, 1, 1};
    BYTE* got = CGVPhotoHelper::ConvertRows(Desc(ZEL_CM_BGR, 24), dest.data(), src, 24, false, ctx, 3);
    EXPECT_EQ(got, row.data());
}

// Each index is looked up in the description's table unless the read context supplies another one,
// and the colour found is then written at the output depth. Passing true as the fifth argument
// keeps the indices themselves.
TEST(ConvertRows, IndexedThroughTheTableOrItsOverride)
{
    ZELIMAGEDESC desc = Desc(ZEL_CM_INDEXED, 8);
    desc.palette.count = 3;
    // Entries are stored in B, G, R order with a fourth byte that is not used as alpha, so entry 1
    // is pure red.
    const BYTE entries[3][4] = {{10, 20, 30, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};
    memcpy(desc.palette.entries, entries, sizeof entries);
    std::vector<BYTE> indices = {2, 0, 1};
    BYTE* src[1] = {indices.data()};
    ZELREADCTX ctx{};
    ctx.rect = {0, 0, 3, 1};
    std::vector<BYTE> dest(32);
    BYTE* got = CGVPhotoHelper::ConvertRows(desc, dest.data(), src, 24, false, ctx, 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<BYTE>(got, got + 9), (std::vector<BYTE>{255, 255, 255, 10, 20, 30, 0, 0, 255}));
    got = CGVPhotoHelper::ConvertRows(desc, dest.data(), src, 8, false, ctx, 1);
    // The indices 2, 0, 1 select white, {10, 20, 30} and red, which the grey weights turn into
    // 255, 21 and 76.
    EXPECT_EQ(
        std::vector<BYTE>(got, got + 3),
        (std::vector<BYTE>{BYTE((7209 * 255 + 38666 * 255 + 19661 * 255) >> 16),
                           BYTE((7209 * 10 + 38666 * 20 + 19661 * 30) >> 16), BYTE((19661 * 255) >> 16)}));
    // Indices that are kept need no conversion, so the source row itself comes back.
    EXPECT_EQ(CGVPhotoHelper::ConvertRows(desc, dest.data(), src, 8, true, ctx, 1), indices.data());
    got = CGVPhotoHelper::ConvertRows(desc, dest.data(), src, 48, false, ctx, 1);
    // A 48-bit pixel takes 6 bytes, so this is the start of the second pixel: index 0, whose blue
    // value 10 appears in both bytes.
    EXPECT_EQ(got[6], 10);
    EXPECT_EQ(got[7], 10);
    ZELPALETTE override{};
    override.count = 3;
    // Fills the fourth bytes with 7 as well, so the 255 expected below shows that alpha does not
    // come from the table.
    memset(override.entries, 7, sizeof override.entries);
    // The context holds just a pointer, so the table must outlive the calls. It stays set for the
    // two refusals that follow, which therefore fail on the depth and not for want of a table.
    ctx.palette = &override;
    got = CGVPhotoHelper::ConvertRows(desc, dest.data(), src, 32, false, ctx, 1);
    EXPECT_EQ(std::vector<BYTE>(got, got + 4), (std::vector<BYTE>{7, 7, 7, 255}));
    EXPECT_EQ(CGVPhotoHelper::ConvertRows(Desc(ZEL_CM_INDEXED, 16), dest.data(), src, 24, false, ctx, 1),
              nullptr);
    EXPECT_EQ(CGVPhotoHelper::ConvertRows(desc, dest.data(), src, 16, false, ctx, 1), nullptr);
}

// Prepares rows for a writer. Planar output separates the channels, with the last channel of a
// pixel going to plane 0. Packed output either passes the source through or, for 8-bit rows,
// copies it to the writer's stride.
TEST(SplitRows, WriterLayouts)
{
    std::vector<BYTE> rows = {1, 2, 3, 4, 5, 6, /*row 2*/ 7, 8, 9, 10, 11, 12};
    // Sixteen bytes are enough for the largest case below: a second row at offset 8 with 6 bytes
    // ends at 14.
    std::vector<BYTE> p0(16), p1(16), p2(16);
    BYTE* planes[3] = {p0.data(), p1.data(), p2.data()};
    // 24-bit to three planes: byte 2 to plane 0, byte 1 to plane 1, byte 0 to plane 2.
    EXPECT_EQ(CGVPhotoHelper::SplitRows(rows.data(), planes, 4, 6, 2, 24, 6, ZEL_LAYOUT_PLANAR, 8, 3),
              p0.data());
    // With an output stride of 4, the second row starts at index 4 although a row holds just two
    // bytes; indices 2 and 3 are padding.
    EXPECT_EQ((std::vector<BYTE>{p0[0], p0[1], p0[4], p0[5]}), (std::vector<BYTE>{3, 6, 9, 12}));
    EXPECT_EQ((std::vector<BYTE>{p1[0], p1[1]}), (std::vector<BYTE>{2, 5}));
    EXPECT_EQ((std::vector<BYTE>{p2[0], p2[1]}), (std::vector<BYTE>{1, 4}));
    // Packed with equal strides passes the source through; otherwise 24 and 16 bits fail.
    EXPECT_EQ(CGVPhotoHelper::SplitRows(rows.data(), planes, 6, 6, 2, 24, 6, ZEL_LAYOUT_PACKED, 24, 1),
              rows.data());
    EXPECT_EQ(CGVPhotoHelper::SplitRows(rows.data(), planes, 8, 6, 2, 24, 6, ZEL_LAYOUT_PACKED, 24, 1),
              nullptr);
    EXPECT_EQ(CGVPhotoHelper::SplitRows(rows.data(), planes, 6, 6, 2, 16, 6, ZEL_LAYOUT_PACKED, 16, 1),
              rows.data());
    EXPECT_EQ(CGVPhotoHelper::SplitRows(rows.data(), planes, 8, 6, 2, 16, 6, ZEL_LAYOUT_PACKED, 16, 1),
              nullptr);
    // 8-bit rows are copied when the strides differ; bottom-up sources step backwards.
    EXPECT_EQ(CGVPhotoHelper::SplitRows(rows.data() + 6, planes, 8, 6, 2, 8, -6, ZEL_LAYOUT_PACKED, 8, 1),
              p0.data());
    EXPECT_EQ((std::vector<BYTE>(p0.begin(), p0.begin() + 6)), (std::vector<BYTE>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ((std::vector<BYTE>(p0.begin() + 8, p0.begin() + 14)), (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));
    // 48-bit to three 16-bit planes.
    std::vector<BYTE> wide = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(CGVPhotoHelper::SplitRows(wide.data(), planes, 8, 6, 1, 48, 6, ZEL_LAYOUT_PLANAR, 16, 3),
              p0.data());
    // Whole 16-bit samples move and the two bytes within each keep their order: the last pair, 5
    // and 6, goes to plane 0.
    EXPECT_EQ((std::vector<BYTE>{p0[0], p0[1], p1[0], p1[1], p2[0], p2[1]}),
              (std::vector<BYTE>{5, 6, 3, 4, 1, 2}));
    // Matching strides do not help here: 32-bit packed rows are refused outright.
    EXPECT_EQ(CGVPhotoHelper::SplitRows(rows.data(), planes, 6, 6, 1, 32, 6, ZEL_LAYOUT_PACKED, 32, 1),
              nullptr);
}

} // namespace
