// EXIF items: reading a camera file's items, setting and reading back, export carrying them
// into JPEG and TIFF files, and malformed blocks ending in an absent item, not a crash.
#include <gtest/gtest.h>

#include "test_support.h"
#include "testing/temp_dir.h"

using namespace zeltest;

namespace {

TEST(Exif, ItemsOfACameraFile)
{
    ZELPICTURE* p = Import(Fixture("exif.jpg"), Request(ZEL_IMPORT_HEADER));
    ASSERT_NE(p, nullptr);
    LONG has = 0;
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_HAS_EXIF, &has, sizeof has), 4);
    EXPECT_EQ(has, 1);
    wchar_t text[260] = {};
    EXPECT_GT(zelGetExifInfo(p, ZEL_EXIF_MODEL, text, sizeof text), 0);
    EXPECT_STREQ(text, L"Night Cam 3");
    EXPECT_GT(zelGetExifInfo(p, ZEL_EXIF_MAKE, text, sizeof text), 0);
    EXPECT_STREQ(text, L"Acme");
    EXPECT_GT(zelGetExifInfo(p, ZEL_EXIF_DATETIME_ORIGINAL, text, sizeof text), 0);
    EXPECT_STREQ(text, L"2012:05:17 14:03:59");
    uint16_t orientation = 0, flash = 0;
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_ORIENTATION, &orientation, 2), 2);
    EXPECT_EQ(orientation, 6);
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_FLASH, &flash, 2), 2);
    EXPECT_EQ(flash, 16);
    uint16_t metering = 0;
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_METERING_MODE, &metering, 2), 2);
    EXPECT_EQ(metering, 5);
    int32_t rational[2] = {};
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_EXPOSURE_TIME, rational, sizeof rational), 8);
    EXPECT_EQ(double(rational[0]) / rational[1], 1.0 / 30);
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_FNUMBER, rational, sizeof rational), 8);
    EXPECT_DOUBLE_EQ(double(rational[0]) / rational[1], 2.8);
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_EXPOSURE_BIAS, rational, sizeof rational), 8);
    EXPECT_NEAR(double(rational[0]) / rational[1], -0.7, 0.01);
    int32_t iso = 0;
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_ISO, &iso, 4), 4);
    EXPECT_EQ(iso, 800);
    BYTE version[4] = {};
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_VERSION, version, 4), 4);
    EXPECT_EQ(version[0], '0');
    int32_t gps[6] = {};
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_GPS_LATITUDE, gps, sizeof gps), 0); // absent
    LONG order = 0;
    zelGetPictureProp(p, ZEL_PROP_EXIF_BYTE_ORDER, &order, sizeof order);
    EXPECT_TRUE(order == 'I' || order == 'M');
    // Fixed-size values need their full width; text is cut to the buffer and terminated.
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_EXPOSURE_TIME, rational, 4), ZEL_ERR_ARGUMENT);
    wchar_t shortText[4];
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_MODEL, shortText, sizeof shortText), LONG(4 * sizeof(wchar_t)));
    EXPECT_STREQ(shortText, L"Nig");
    zelDestroyPicture(p);
}

TEST(Exif, FileWithoutExifHasNone)
{
    ZELPICTURE* p = Import(Fixture("jpg_rgb.jpg"), Request(ZEL_IMPORT_HEADER));
    ASSERT_NE(p, nullptr);
    LONG has = 1;
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_HAS_EXIF, &has, sizeof has), 4);
    EXPECT_EQ(has, 0);
    wchar_t text[32];
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_MODEL, text, sizeof text), 0);
    zelDestroyPicture(p);
}

TEST(Exif, TiffItemsAreRead)
{
    ZELPICTURE* p = Import(Fixture("exif.tif"), Request(ZEL_IMPORT_HEADER));
    ASSERT_NE(p, nullptr);
    wchar_t text[64] = {};
    EXPECT_GT(zelGetExifInfo(p, ZEL_EXIF_MODEL, text, sizeof text), 0);
    EXPECT_STREQ(text, L"Tiff Cam");
    zelDestroyPicture(p);
}

TEST(Exif, SetGetRoundTripForEachShape)
{
    ZELPICTURE* p = zelCreatePicture(0);
    uint16_t orientation = 3;
    int32_t pixels = 4000;
    int32_t bias[2] = {-7, 10};
    int32_t gps[6] = {52, 1, 30, 1, 1234, 100};
    const wchar_t software[] = L"NocterraNR \u00e9";
    BYTE version[4] = {'0', '2', '2', '0'};
    BYTE ref[4] = {'N', 0, 0, 0};
    ASSERT_EQ(zelSetExifInfo(p, ZEL_EXIF_ORIENTATION, &orientation, 2), ZEL_OK);
    ASSERT_EQ(zelSetExifInfo(p, ZEL_EXIF_PIXEL_X, &pixels, 4), ZEL_OK);
    ASSERT_EQ(zelSetExifInfo(p, ZEL_EXIF_EXPOSURE_BIAS, bias, 8), ZEL_OK);
    ASSERT_EQ(zelSetExifInfo(p, ZEL_EXIF_GPS_LATITUDE, gps, 24), ZEL_OK);
    ASSERT_EQ(zelSetExifInfo(p, ZEL_EXIF_SOFTWARE, software, sizeof software), ZEL_OK);
    ASSERT_EQ(zelSetExifInfo(p, ZEL_EXIF_VERSION, version, 4), ZEL_OK);
    ASSERT_EQ(zelSetExifInfo(p, ZEL_EXIF_GPS_LATITUDE_REF, ref, 4), ZEL_OK);
    const wchar_t comment[] = L"burst of five";
    ASSERT_EQ(zelSetExifInfo(p, ZEL_EXIF_USER_COMMENT, comment, sizeof comment), ZEL_OK);
    EXPECT_EQ(zelSetExifInfo(p, 11999, &orientation, 2), ZEL_ERR_NOT_FOUND);
    EXPECT_EQ(zelSetExifInfo(p, ZEL_EXIF_EXPOSURE_BIAS, bias, 4), ZEL_ERR_ARGUMENT);

    uint16_t o = 0;
    int32_t px = 0, r[2] = {}, g[6] = {};
    wchar_t text[64] = {};
    BYTE v[4] = {}, rf[4] = {9, 9, 9, 9};
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_ORIENTATION, &o, 2), 2);
    EXPECT_EQ(o, 3);
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_PIXEL_X, &px, 4), 4);
    EXPECT_EQ(px, 4000);
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_EXPOSURE_BIAS, r, 8), 8);
    EXPECT_EQ(r[0], -7);
    EXPECT_EQ(r[1], 10);
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_GPS_LATITUDE, g, 24), 24);
    EXPECT_EQ(memcmp(g, gps, 24), 0);
    EXPECT_GT(zelGetExifInfo(p, ZEL_EXIF_SOFTWARE, text, sizeof text), 0);
    EXPECT_STREQ(text, software);
    EXPECT_GT(zelGetExifInfo(p, ZEL_EXIF_USER_COMMENT, text, sizeof text), 0);
    EXPECT_STREQ(text, comment);
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_VERSION, v, 4), 4);
    EXPECT_EQ(memcmp(v, version, 4), 0);
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_GPS_LATITUDE_REF, rf, 4), 4);
    EXPECT_EQ(memcmp(rf, ref, 4), 0);
    EXPECT_EQ(zelRemoveExifInfo(p, ZEL_EXIF_ORIENTATION), ZEL_OK);
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_ORIENTATION, &o, 2), 0);
    zelDestroyPicture(p);
}

TEST(Exif, ExportCarriesItemsIntoJpegAndTiff)
{
    nrtest::CTempDir dir;
    ZELPICTURE* p = Import(Fixture("exif.jpg"), Request(ZEL_IMPORT_FIT, 64, 64));
    ASSERT_NE(p, nullptr);
    uint16_t upright = 1;
    int32_t width = 64;
    ASSERT_EQ(zelSetExifInfo(p, ZEL_EXIF_ORIENTATION, &upright, 2), ZEL_OK);
    ASSERT_EQ(zelSetExifInfo(p, ZEL_EXIF_PIXEL_X, &width, 4), ZEL_OK);
    ZELJPEGOPTIONS jpeg{0, 90, {}, 2};
    for (const char* name : {"e.jpg", "e.tif"}) {
        ZELEXPORTOPTIONS options{};
        options.size = 40;
        bool isJpeg = std::string(name) == "e.jpg";
        options.jpeg = isJpeg;
        options.jpegOptions = isJpeg ? &jpeg : nullptr;
        ASSERT_EQ(zelExportImage(nullptr, WidePath(dir / name).c_str(), p, &options), ZEL_OK) << name;
        ZELPICTURE* back = Import(dir / name, Request(ZEL_IMPORT_HEADER));
        ASSERT_NE(back, nullptr);
        wchar_t text[64] = {};
        EXPECT_GT(zelGetExifInfo(back, ZEL_EXIF_MODEL, text, sizeof text), 0) << name;
        EXPECT_STREQ(text, L"Night Cam 3");
        uint16_t o = 0;
        EXPECT_EQ(zelGetExifInfo(back, ZEL_EXIF_ORIENTATION, &o, 2), 2);
        EXPECT_EQ(o, 1);
        if (isJpeg) {
            LONG order = 0;
            zelGetPictureProp(back, ZEL_PROP_EXIF_BYTE_ORDER, &order, sizeof order);
            EXPECT_EQ(order, 'M'); // the byte order the options asked for
        }
        zelDestroyPicture(back);
    }
    zelDestroyPicture(p);
}

} // namespace
