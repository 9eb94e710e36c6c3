// CGVImage: slot order, sharing of blocks, the 24-bit copy, kind conversions both ways with
// their masks, and the argument checks.
#include <gtest/gtest.h>

#include "core/gv_image.h"
#include "core/gv_photo_helper.h"
#include "gv_image_test_helpers.h"

using namespace gvimagetest;
using Galvane3::IGVImage2;

namespace {

CGVAutoPtr<CGVImage> NewImage(LONG type, LONG width, LONG height, const std::vector<BYTE>& data,
                              const std::vector<BYTE>& mask = {})
{
    CGVImageBufferHolder buffer;
    // The holder's share ends with this function, so the image must keep its own share of the
    // blocks for the returned object to have pixels.
    FillBuffer(*buffer, width, height, data, mask);
    CGVAutoPtr<CGVImage> image(new CGVImage());
    // EXPECT, not ASSERT: the ASSERT macros return without a value and so cannot be used in a
    // function that returns one.
    EXPECT_EQ(image->SetData(type, *buffer), S_OK);
    return image;
}

std::vector<BYTE> Gradient32(LONG w, LONG h)
{
    return MakeDib(w, h, 32, [](LONG x, LONG y, BYTE* p) {
        // The alpha wraps at 256, so it does not simply grow along a row or column: at x = 4, y =
        // 2 it is 148 + 182 = 330, stored as 74.
        p[0] = BYTE(x * 20), p[1] = BYTE(y * 30), p[2] = BYTE(100 + x), p[3] = BYTE((x * 37 + y * 91) & 0xFF);
    });
}

TEST(GVImage, SlotsAreInTheFixedOrder)
{
    CGVAutoPtr<CGVImage> image = NewImage(
        GVIMAGE_TYPE_DIB, 2, 2, MakeDib(2, 2, 24, [](LONG, LONG, BYTE* p) { p[0] = p[1] = p[2] = 9; }));
    IGVImage2* iface = image.Get();
    // Reads the method table through the object's first word and calls by slot number, passing the
    // object by hand as the first argument. This relies on the platform's calling convention.
    // Slots 0 to 2 belong to IUnknown, and a virtual method inserted before any slot used here
    // would shift it and break callers that count on the order.
    void** vtbl = *reinterpret_cast<void***>(iface);
    using NoArg = LONG (*)(IGVImage2*);
    using PtrArg = const BYTE* (*)(IGVImage2*);
    using TwoWords = HRESULT (*)(IGVImage2*, DWORD, DWORD);
    EXPECT_EQ(reinterpret_cast<NoArg>(vtbl[3])(iface), GVIMAGE_TYPE_DIB);
    EXPECT_EQ(DWORD(reinterpret_cast<NoArg>(vtbl[4])(iface)), image->GetDataSize());
    EXPECT_EQ(reinterpret_cast<PtrArg>(vtbl[5])(iface), image->GetData());
    EXPECT_EQ(reinterpret_cast<NoArg>(vtbl[6])(iface), 3);
    EXPECT_EQ(DWORD(reinterpret_cast<NoArg>(vtbl[10])(iface)), image->GetDataSize());
    EXPECT_EQ(reinterpret_cast<PtrArg>(vtbl[11])(iface), image->GetData());
    EXPECT_EQ(DWORD(reinterpret_cast<NoArg>(vtbl[12])(iface)), 0u);
    EXPECT_EQ(reinterpret_cast<PtrArg>(vtbl[13])(iface), nullptr);
    EXPECT_EQ(reinterpret_cast<NoArg>(vtbl[14])(iface), 0);
    EXPECT_EQ(reinterpret_cast<TwoWords>(vtbl[16])(iface, 1, 2), E_FAIL);
    EXPECT_EQ(reinterpret_cast<TwoWords>(vtbl[17])(iface, 1, 2), E_FAIL);
}

TEST(GVImage, QueryInterfaceAnswersItsThreeIdentities)
{
    CGVAutoPtr<CGVImage> image(new CGVImage());
    for (const IID& iid : {Galvane3::IID_IGVImage, Galvane3::IID_IGVImage2, IID_IUnknown}) {
        void* out = nullptr;
        ASSERT_EQ(image->QueryInterface(iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<IGVImage2*>(image.Get()));
        // Gives back the reference the query added. The count of 1 at the end of the test also
        // shows that the refused queries added none.
        image->Release();
    }
    void* out = nullptr;
    IID other = Galvane3::IID_IGVImage;
    // One changed bit gives an IID as close as possible to a known one, and it must still be
    // refused.
    other.Data1 ^= 1;
    EXPECT_EQ(image->QueryInterface(other, &out), E_FAIL);
    EXPECT_EQ(image->QueryInterface(Galvane3::IID_IGVImage, nullptr), E_FAIL);
    EXPECT_EQ(image->RefCount(), 1);
}

TEST(GVImage, FillingChecksItsArguments)
{
    CGVAutoPtr<CGVImage> image(new CGVImage());
    BYTE bytes[8] = {};
    // Each of these four calls breaks one argument: width 0, height 0, byte count 0, then a null
    // data pointer. The rest stay valid, so each check is tried alone.
    EXPECT_EQ(image->SetImageData(1, 0, 0, 1, 8, bytes), E_FAIL);
    EXPECT_EQ(image->SetImageData(1, 0, 1, 0, 8, bytes), E_FAIL);
    EXPECT_EQ(image->SetImageData(1, 0, 1, 1, 0, bytes), E_FAIL);
    EXPECT_EQ(image->SetImageData(1, 0, 1, 1, 8, nullptr), E_FAIL);
    CGVImageBufferHolder buffer;
    FillBuffer(*buffer, 1, 1, std::vector<BYTE>(8, 1));
    EXPECT_EQ(image->SetData(GVIMAGE_TYPE_EMPTY, *buffer), E_FAIL);
    (*buffer).maskSize = 4; // a mask size without a mask block is incomplete
    EXPECT_EQ(image->SetData(GVIMAGE_TYPE_DIB, *buffer), E_FAIL);
    // After all the refusals the image is still empty, so a failed call leaves no half-set state
    // behind.
    EXPECT_EQ(image->GetType(), GVIMAGE_TYPE_EMPTY);
    EXPECT_EQ(image->SetImageData(GVIMAGE_TYPE_FILE, 77, 3, 4, 8, bytes), S_OK);
    LONG size[2] = {};
    EXPECT_EQ(image->GetSize(size), S_OK);
    EXPECT_EQ(size[0], 3);
    EXPECT_EQ(size[1], 4);
    EXPECT_EQ(image->GetSize(nullptr), E_FAIL);
    EXPECT_EQ(image->GetDIB24Size(), 8u); // kind 2: the file bytes
    EXPECT_NE(image->GetData(), bytes);   // a copy was taken
}

TEST(GVImage, ConvertToOwnKindAnswersTheSameObject)
{
    CGVAutoPtr<CGVImage> image = NewImage(GVIMAGE_TYPE_DIB, 2, 2, Gradient32(2, 2));
    IGVImage2* out = nullptr;
    ASSERT_EQ(image->ConvertTo(GVIMAGE_TYPE_DIB, &out), S_OK);
    EXPECT_EQ(out, static_cast<IGVImage2*>(image.Get()));
    // No new object is made, but a reference is added. Callers release the result in the same way
    // whether or not a conversion took place.
    EXPECT_EQ(image->RefCount(), 2);
    out->Release();
    EXPECT_EQ(image->ConvertTo(GVIMAGE_TYPE_EMPTY, &out), E_FAIL);
    EXPECT_EQ(image->ConvertTo(GVIMAGE_TYPE_FILE, nullptr), E_FAIL);
    EXPECT_EQ(image->ConvertTo(7, &out), E_FAIL);
}

TEST(GVImage, Dib24OfA24BitImageIsItsOwnData)
{
    CGVAutoPtr<CGVImage> image =
        NewImage(GVIMAGE_TYPE_DIB, 3, 2,
                 MakeDib(3, 2, 24, [](LONG x, LONG, BYTE* p) { p[0] = p[1] = p[2] = BYTE(x); }));
    // At 24 bits no second block is made; both getters return the same address.
    EXPECT_EQ(image->GetDIB24Bits(), image->GetData());
    EXPECT_EQ(image->GetDIB24Size(), image->GetDataSize());
}

TEST(GVImage, Dib24OfA32BitImageIsTheCompositedCopyMadeOnce)
{
    CGVAutoPtr<CGVImage> image = NewImage(GVIMAGE_TYPE_DIB, 5, 3, Gradient32(5, 3));
    const BYTE* bits = image->GetDIB24Bits();
    ASSERT_NE(bits, nullptr);
    EXPECT_NE(bits, image->GetData());
    // The second call returns the same address, so the image keeps the copy for itself and callers
    // must not free it.
    EXPECT_EQ(image->GetDIB24Bits(), bits);
    // A row of 5 pixels takes 15 bytes, padded to 16, so the size is 40 + 3 * 16 = 88.
    EXPECT_EQ(image->GetDIB24Size(), 40u + 3u * Stride(5, 24));
    EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(bits)->biBitCount, 24);
    const BYTE* src = image->GetData();
    for (LONG y = 0; y < 3; ++y)
        for (LONG x = 0; x < 5; ++x) {
            // The divisor is 256, so alpha 255 is not quite opaque: a colour of 100 becomes
            // int(99.6) = 99.
            double a = At(src, x, y, 3) / 256.0;
            // The white share is cut to a whole number before it is added, and the order of the
            // cuts affects the result. With alpha 128, w is 127 and a colour of 100 gives 50 + 127
            // = 177; with alpha 0 the pixel is white.
            int w = int((1 - a) * 255);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(At(bits, x, y, c), int(At(src, x, y, c) * a + w)) << x << "," << y;
        }
}

TEST(GVImage, CloneSharesBlocksAndOutlivesTheOriginal)
{
    std::vector<BYTE> dib = Gradient32(4, 4);
    IGVImage2* clone = nullptr;
    const BYTE* data;
    {
        // The original lives only in this block, so the comparisons after it read pixels that the
        // clone alone keeps alive.
        CGVAutoPtr<CGVImage> image = NewImage(GVIMAGE_TYPE_DIB, 4, 4, dib);
        ASSERT_EQ(image->Clone(&clone), S_OK);
        data = image->GetData();
        EXPECT_EQ(clone->GetData(), data); // shared, not copied
        EXPECT_EQ(image->Clone(nullptr), E_FAIL);
    }
    // The original is gone; the clone's pixels are still there.
    EXPECT_EQ(memcmp(clone->GetData(), dib.data(), dib.size()), 0);
    IGVImage2* second = nullptr;
    // A clone of a clone shares the same block, which must survive the release of the one it was
    // made from.
    ASSERT_EQ(clone->Clone(&second), S_OK);
    clone->Release();
    EXPECT_EQ(memcmp(second->GetData(), dib.data(), dib.size()), 0);
    second->Release();
}

TEST(GVImage, DibToFileAndBackKeepsTheMask)
{
    const LONG w = 16, h = 8;
    std::vector<BYTE> dib = MakeDib(w, h, 32, [](LONG x, LONG y, BYTE* p) {
        // The alpha is different for every pixel and never wraps, as its largest value is 15 * 16
        // + 7 = 247. A swapped row or column in the mask would therefore be noticed.
        p[0] = 200, p[1] = BYTE(100 + y), p[2] = BYTE(50 + x), p[3] = BYTE(x * 16 + y);
    });
    CGVAutoPtr<CGVImage> image = NewImage(GVIMAGE_TYPE_DIB, w, h, dib);
    IGVImage2* file = nullptr;
    ASSERT_EQ(image->ConvertTo(GVIMAGE_TYPE_FILE, &file), S_OK);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetType(), GVIMAGE_TYPE_FILE);
    ASSERT_GT(file->GetDataSize(), 4u);
    EXPECT_EQ(file->GetData()[0], 0xFF); // JPEG start of image
    EXPECT_EQ(file->GetData()[1], 0xD8);
    // JPEG has no alpha channel, so the alpha travels beside it as an 8-bit DIB: 40 + 8 rows of 16
    // bytes = 168, with no room counted for a palette.
    ASSERT_EQ(file->GetMaskSize(), 40u + h * Stride(w, 8));
    const BYTE* mask = file->GetMask();
    EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(mask)->biBitCount, 8);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            ASSERT_EQ(At(mask, x, y, 0), At(dib.data(), x, y, 3));

    IGVImage2* back = nullptr;
    ASSERT_EQ(file->ConvertTo(GVIMAGE_TYPE_DIB, &back), S_OK);
    const BYTE* px = back->GetData();
    EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(px)->biBitCount, 32);
    // The way back merges the mask into the fourth byte of each pixel, and the result carries no
    // separate mask.
    EXPECT_EQ(back->GetMaskSize(), 0u);
    double diff = 0;
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            ASSERT_EQ(At(px, x, y, 3), At(dib.data(), x, y, 3)); // alpha kept exactly
            for (int c = 0; c < 3; ++c)
                diff += std::abs(At(px, x, y, c) - At(dib.data(), x, y, c));
        }
    // The colours are lossy, so only their mean error over 16 * 8 * 3 = 384 samples is limited.
    // The alpha does not go through JPEG and had to match exactly.
    EXPECT_LT(diff / (w * h * 3), 3.0); // colour through JPEG at quality 90
    back->Release();
    file->Release();
}

TEST(GVImage, Dib24ToFileHasNoMaskAndDecodesTo24Bits)
{
    const LONG w = 9, h = 7;
    std::vector<BYTE> dib = MakeDib(
        w, h, 24, [](LONG x, LONG y, BYTE* p) { p[0] = BYTE(x * 25), p[1] = BYTE(y * 30), p[2] = 128; });
    CGVAutoPtr<CGVImage> image = NewImage(GVIMAGE_TYPE_DIB, w, h, dib);
    IGVImage2* file = nullptr;
    ASSERT_EQ(image->ConvertTo(GVIMAGE_TYPE_FILE, &file), S_OK);
    EXPECT_EQ(file->GetMaskSize(), 0u);
    EXPECT_EQ(file->GetDIB24Size(), file->GetDataSize());
    IGVImage2* back = nullptr;
    ASSERT_EQ(file->ConvertTo(GVIMAGE_TYPE_DIB, &back), S_OK);
    // Nine pixels take 27 bytes, padded to 28, so the size is 40 + 7 * 28 = 236.
    EXPECT_EQ(back->GetDataSize(), 40u + h * Stride(w, 24));
    EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(back->GetData())->biBitCount, 24);
    back->Release();
    file->Release();
}

TEST(GVImage, FileBytesThatDoNotDecodeFailToConvert)
{
    CGVAutoPtr<CGVImage> image(new CGVImage());
    std::vector<BYTE> junk(64, 0x5A);
    // Filling checks only the arguments, not whether the bytes are a picture, so bad data is first
    // noticed by ConvertTo.
    ASSERT_EQ(image->SetImageData(GVIMAGE_TYPE_FILE, 0, 4, 4, DWORD(junk.size()), junk.data()), S_OK);
    IGVImage2* out = nullptr;
    EXPECT_EQ(image->ConvertTo(GVIMAGE_TYPE_DIB, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
}

TEST(GVImageBuffer, CopiesShareOneCountedBlock)
{
    CGVImageBufferHolder a;
    FillBuffer(*a, 1, 1, std::vector<BYTE>(44, 7));
    ASSERT_NE((*a).pixels.ref, nullptr);
    EXPECT_EQ((*a).pixels.ref->count, 1);
    {
        tagGVIMAGE_BUFFER b;
        GVImageBufferCopy(b, *a);
        EXPECT_EQ(b.pixels.data, (*a).pixels.data);
        EXPECT_EQ((*a).pixels.ref->count, 2);
        CGVImageBufferHolder c;
        // c comes from a holder and already has a live buffer, so it is assigned to, while the
        // fresh b above is filled by a copy.
        GVImageBufferAssign(*c, b);
        EXPECT_EQ((*a).pixels.ref->count, 3);
        GVImageBufferClear(b);
        EXPECT_EQ(b.pixels.data, nullptr);
        EXPECT_EQ((*a).pixels.ref->count, 2);
        // b is a plain struct that no holder ends, so it is destroyed by hand. Having been
        // cleared, it must not lower the count again: c's holder takes it from 2 to the 1 checked
        // below.
        GVImageBufferDestroy(b);
    }
    EXPECT_EQ((*a).pixels.ref->count, 1);
    // Releasing first and taking afterwards would bring the count from 1 to 0 and free the very
    // block that is to be kept, so the same pointer has to be recognised.
    GVSharedBlockReset((*a).pixels, (*a).pixels.data); // same pointer: nothing changes
    EXPECT_EQ((*a).pixels.ref->count, 1);
}

} // namespace
