// The upload picture holder: raw bytes and an image replace each other, and a refused set
// leaves the holder as it was.
#include <string.h>

#include <gtest/gtest.h>

#include "core/gv_image.h"
#include "sharing/upload_image_data.h"

namespace {

// Fills a CUploadImageData in its two ways, with raw bytes plus a given width and height, or with
// an image plus an optional tag, and reads back bits, size and dimensions. The last accepted set
// decides those answers and drops what the other way had stored. This helper supplies a tiny real
// image for the switch between the two.
CGVAutoPtr<CGVImage> SmallImage()
{
    // A 2 x 1 24-bit DIB: 40-byte header and one row padded to 8 bytes.
    BYTE dib[48] = {};
    BITMAPINFOHEADER* header = reinterpret_cast<BITMAPINFOHEADER*>(dib);
    header->biSize = 40;
    header->biWidth = 2;
    header->biHeight = 1;
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biSizeImage = 8;
    // Writes 10 to 60 into bytes 40 to 45; bytes 46 and 47 stay zero as row padding.
    for (int i = 0; i < 6; ++i)
        dib[40 + i] = BYTE(10 * (i + 1));
    CGVAutoPtr<CGVImage> image(new CGVImage());
    EXPECT_TRUE(SUCCEEDED(image->SetImageData(GVIMAGE_TYPE_DIB, 0, 2, 1, sizeof dib, dib)));
    return image;
}

} // namespace

TEST(UploadImageData, RawThenImageFreesTheRawBytesAndAnswersThePixels)
{
    CGVAutoPtr<CUploadImageData> data(new CUploadImageData());
    EXPECT_EQ(data->GetTag(), -1);
    int dims[2] = {0, 0};
    EXPECT_EQ(data->GetDimensions(dims), E_FAIL);
    EXPECT_EQ(data->GetBits(), nullptr);

    const BYTE raw[5] = {1, 2, 3, 4, 5};
    // Five bytes cannot fill 7 x 3 pixels: the dimensions are kept as given, not checked against
    // the byte count.
    ASSERT_EQ(data->SetRawData(raw, 5, 7, 3), S_OK);
    EXPECT_TRUE(data->IsFromRaw());
    ASSERT_NE(data->GetBits(), nullptr);
    EXPECT_NE(data->GetBits(), raw); // a copy
    EXPECT_EQ(memcmp(data->GetBits(), raw, 5), 0);
    EXPECT_EQ(data->GetBitsSize(), 5);
    ASSERT_EQ(data->GetDimensions(dims), S_OK);
    EXPECT_EQ(dims[0], 7);
    EXPECT_EQ(dims[1], 3);

    CGVAutoPtr<CGVImage> image = SmallImage();
    int tag = 1;
    ASSERT_EQ(data->SetImage(static_cast<Galvane3::IGVImage2*>(image.Get()), &tag), S_OK);
    EXPECT_FALSE(data->IsFromRaw());
    EXPECT_FALSE(data->HasRaw());
    EXPECT_EQ(data->GetTag(), 1);
    // Unlike raw bytes, an image is not copied: the holder answers with the image's own buffer.
    EXPECT_EQ(data->GetBits(), image->GetData());
    EXPECT_EQ(data->GetBitsSize(), int(image->GetDataSize()));
    ASSERT_EQ(data->GetDimensions(dims), S_OK);
    EXPECT_EQ(dims[0], 2);
    EXPECT_EQ(dims[1], 1);
}

TEST(UploadImageData, RefusedRawDataLeavesTheHolderUnchanged)
{
    CGVAutoPtr<CUploadImageData> data(new CUploadImageData());
    const BYTE raw[3] = {9, 8, 7};
    ASSERT_EQ(data->SetRawData(raw, 3, 1, 1), S_OK);
    const BYTE* before = data->GetBits();
    EXPECT_EQ(data->SetRawData(raw, 0, 4, 4), E_FAIL);
    EXPECT_EQ(data->SetRawData(nullptr, 3, 4, 4), E_FAIL);
    EXPECT_EQ(data->SetRawData(raw, -1, 4, 4), E_FAIL);
    // The unchanged address shows that bad input is refused before the old buffer is touched.
    EXPECT_EQ(data->GetBits(), before);
    EXPECT_EQ(data->GetBitsSize(), 3);
    int dims[2] = {0, 0};
    ASSERT_EQ(data->GetDimensions(dims), S_OK);
    EXPECT_EQ(dims[0], 1);

    // An image after it replaces it; raw data after the image replaces the image.
    CGVAutoPtr<CGVImage> image = SmallImage();
    ASSERT_EQ(data->SetImage(static_cast<Galvane3::IGVImage2*>(image.Get()), nullptr), S_OK);
    // A null tag pointer leaves the tag at -1, the value a new holder starts with.
    EXPECT_EQ(data->GetTag(), -1);
    ASSERT_EQ(data->SetRawData(raw, 2, 5, 6), S_OK);
    // Accepting raw bytes also lets go of the image, so the two are not held together.
    EXPECT_EQ(data->GetImage(), nullptr);
    EXPECT_EQ(data->GetBitsSize(), 2);
}
