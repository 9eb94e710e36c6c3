// CGVExifMetaDataPicker: the items of files tagged by exiftool in both byte orders land in
// GVEXIF_INFO with the values `exiftool -n` prints; the mask selects what may change; files
// without EXIF, with a corrupt EXIF block, of other formats or missing answer E_FAIL.
#include "core/gv_exif_picker.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gv_photo_helper_test_helpers.h"
#include "testing/temp_dir.h"
#include "zel/zel_exif.h"
#include "zel/zel_io.h"

using namespace Galvane3;
using gvphototest::ExifToolValue;
using gvphototest::Fixture;
using gvphototest::Fixtures;

namespace {

// A record prepared as the photo browser prepares it: zeroes, the size word, and 0xFFFF in
// the 16-bit fields that mark an absent item.
GVEXIF_INFO Prepared()
{
    GVEXIF_INFO info;
    // Clearing the whole record also zeroes any padding, which matters because later tests compare
    // complete records with memcmp.
    memset(&info, 0, sizeof info);
    info.dwSize = sizeof info;
    // Zero is a legal value for items such as flash or exposure mode, so it cannot stand for
    // "absent" in these fields.
    for (WORD* w : {&info.wFlash, &info.wExposureMode, &info.wExposureProgram, &info.wMeteringMode,
                    &info.wWhiteBalance, &info.wContrast, &info.wSaturation})
        *w = 0xFFFF;
    // Two different recognisable values, so a write to either word, or a swap of the two, would
    // show.
    info.dwCaller[0] = 0x11111111;
    info.dwCaller[1] = 0x22222222;
    return info;
}

std::string Narrow(const wchar_t* text)
{
    std::string s;
    // Each character is cut down to one char, so the result is right only for ASCII text, and the
    // input must end in a zero.
    for (; *text; ++text)
        s += char(*text);
    return s;
}

double Ratio(const DWORD r[2])
{
    // A zero denominator marks an item that was not filled. NAN makes any EXPECT_NEAR on it fail,
    // so a missing item cannot pass as 0. For example {1, 30} gives 0.0333.
    return r[1] ? double(r[0]) / r[1] : NAN;
}

double SignedRatio(const LONG r[2])
{
    // The signed form is needed for the exposure bias: read as DWORD, a numerator of -1 would
    // become 4294967295.
    return r[1] ? double(r[0]) / r[1] : NAN;
}

double Degrees(const DWORD r[6])
{
    // r holds three numerator and denominator pairs for degrees, minutes and seconds. 48/1, 30/1
    // and 36/1 give 48 + 0.5 + 0.01 = 48.51. One zero denominator turns the whole sum into NAN.
    return Ratio(r) + Ratio(r + 2) / 60 + Ratio(r + 4) / 3600;
}

// The FILETIME of a calendar time as given, computed through the C library.
uint64_t FileTimeOf(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so May 2012 is stored as 112 and 4.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm takes the fields as UTC. mktime would apply the zone of the machine, and the expected
    // values would change from one host to another.
    int64_t unix = int64_t(timegm(&t));
    // 11644473600 is the number of seconds from 1601-01-01 to 1970-01-01, and a FILETIME counts
    // 10,000,000 ticks a second. For the first moment of 1601, unix is -11644473600, the sum is 0
    // and so is the result. Earlier dates would go negative and wrap in the unsigned cast.
    return uint64_t(unix + 11644473600LL) * 10000000u;
}

uint64_t Ticks(const FILETIME& ft)
{
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The shooting time exiftool reads, as a FILETIME.
uint64_t ExifToolTime(const std::string& file)
{
    std::string text = ExifToolValue(file, "ExifIFD:DateTimeOriginal");
    int y, mo, d, h, mi, s;
    // All six numbers must be read. A missing tag gives an empty text and so 0, which equals the
    // zeroed time of a prepared record that nobody filled.
    if (sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return 0;
    return FileTimeOf(y, mo, d, h, mi, s);
}

double ExifToolNumber(const std::string& file, const std::string& tag)
{
    std::string v = ExifToolValue(file, tag);
    // An absent tag becomes NAN, not 0, so callers can tell it from a real zero with isnan.
    return v.empty() ? NAN : strtod(v.c_str(), nullptr);
}

// jpg_rgb.jpg written again by the imaging layer's exporter with the given EXIF text items
// (and an EXIF version, so the file always carries an item).
std::wstring ExportWithItems(const nrtest::CTempDir& dir, const std::string& name,
                             const std::vector<std::pair<LONG, std::wstring>>& items)
{
    ZELPICTURE* picture = zelCreatePicture(0);
    if (!picture)
        return L"";
    std::wstring src = Fixture("jpg_rgb.jpg");
    ZELIMPORTOPTIONS request{};
    request.size = 68;
    request.outputFlags = ZEL_OUT_24;
    request.importWord = 1;
    std::wstring out = gvphototest::Wide(dir / name);
    const BYTE version[4] = {'0', '2', '3', '1'};
    ZELJPEGOPTIONS jpeg;
    ZELEXPORTOPTIONS options = gvphototest::JpegExportOptions(jpeg);
    // From here on a failure only clears ok, and no path returns early, so the picture is
    // destroyed on every route out.
    bool ok = zelImportToPicture(zelIOLoadPlugs(), picture, src.c_str(), &request) == ZEL_OK &&
              zelSetExifInfo(picture, ZEL_EXIF_VERSION, version, 4) == ZEL_OK;
    // The length is in bytes and includes the closing zero: "2012:05:17" has 10 characters, so 11
    // * sizeof(wchar_t) bytes are passed. An empty text still passes one character, the zero
    // itself.
    for (const auto& item : items)
        ok = ok && zelSetExifInfo(picture, item.first, item.second.c_str(),
                                  LONG((item.second.size() + 1) * sizeof(wchar_t))) == ZEL_OK;
    ok = ok && zelExportImage(zelIOLoadPlugs(), out.c_str(), picture, &options) == ZEL_OK;
    zelDestroyPicture(picture);
    return ok ? out : L"";
}

class ExifPicker : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs on fixtures that
    // were not made.
    void SetUp() override { ASSERT_FALSE(Fixtures().empty()) << "fixture tools failed"; }
};

} // namespace

TEST_F(ExifPicker, TaggedFilesReadAsExifToolPrintsThem)
{
    for (const char* file : {"tags_ii.jpg", "tags_mm.jpg", "exif.jpg"}) {
        // Adds the file name to each failure message in this pass. A failing ASSERT still ends the
        // whole test, so the files after it are not tried.
        SCOPED_TRACE(file);
        GVEXIF_INFO info = Prepared();
        ASSERT_EQ(CGVExifMetaDataPicker::GetExifMetaData(Fixture(file).c_str(), GVEXIF_ALL, &info), S_OK);
        EXPECT_EQ(info.dwSize, sizeof info);
        EXPECT_EQ(info.dwCaller[0], 0x11111111u) << "the caller's words are never written";
        EXPECT_EQ(info.dwCaller[1], 0x22222222u);
        EXPECT_EQ(Narrow(info.szExifVersion), ExifToolValue(file, "ExifIFD:ExifVersion"));
        EXPECT_EQ(Narrow(info.szMake), ExifToolValue(file, "IFD0:Make"));
        EXPECT_EQ(Narrow(info.szModel), ExifToolValue(file, "IFD0:Model"));
        EXPECT_EQ(Narrow(info.szSoftware), ExifToolValue(file, "IFD0:Software"));
        EXPECT_EQ(Narrow(info.szLensModel), ExifToolValue(file, "ExifIFD:LensModel"));
        EXPECT_EQ(std::to_string(info.dwISOSpeed), ExifToolValue(file, "ExifIFD:ISO"));
        EXPECT_NEAR(Ratio(info.ExposureTime), ExifToolNumber(file, "ExifIFD:ExposureTime"), 1e-9);
        EXPECT_NEAR(Ratio(info.FNumber), ExifToolNumber(file, "ExifIFD:FNumber"), 1e-9);
        EXPECT_NEAR(SignedRatio(info.ExposureBias), ExifToolNumber(file, "ExifIFD:ExposureCompensation"),
                    1e-9);
        EXPECT_NEAR(Ratio(info.FocalLength), ExifToolNumber(file, "ExifIFD:FocalLength"), 1e-9);
        EXPECT_EQ(std::to_string(info.wOrientation), ExifToolValue(file, "IFD0:Orientation"));
        EXPECT_EQ(Ticks(info.ftShootingTime), ExifToolTime(file));
        // 16-bit items: the value, or the caller's marker when exiftool has none.
        struct {
            WORD value;
            const char* tag;
        } shorts[] = {{info.wFlash, "ExifIFD:Flash"},
                      {info.wExposureMode, "ExifIFD:ExposureMode"},
                      {info.wExposureProgram, "ExifIFD:ExposureProgram"},
                      {info.wMeteringMode, "ExifIFD:MeteringMode"},
                      {info.wWhiteBalance, "ExifIFD:WhiteBalance"},
                      {info.wContrast, "ExifIFD:Contrast"},
                      {info.wSaturation, "ExifIFD:Saturation"}};
        for (const auto& s : shorts) {
            std::string v = ExifToolValue(file, s.tag);
            // The marker is turned into the empty string that a missing tag gives. The one
            // comparison therefore works both ways: a value must match, and 0xFFFF is accepted
            // only when exiftool has nothing.
            EXPECT_EQ(s.value == 0xFFFF ? std::string() : std::to_string(s.value), v) << s.tag;
        }
        std::string rating = ExifToolValue(file, "IFD0:Rating");
        // The rating has no 0xFFFF marker. Absent means the 0 left by Prepared, so a missing tag
        // is compared as "0".
        EXPECT_EQ(rating.empty() ? std::string("0") : rating, std::to_string(info.wRating));
        // The maximum aperture is held as the file's APEX value.
        double maxAperture = ExifToolNumber(file, "ExifIFD:MaxApertureValue");
        // exiftool gives the f-number while the record keeps the APEX value, so the check raises 2
        // to half of that value: a held 3/1 gives 2 to the power 1.5, about 2.83. Without the tag
        // the denominator must still be 0.
        if (isnan(maxAperture))
            EXPECT_EQ(info.MaxAperture[1], 0u);
        else
            EXPECT_NEAR(pow(2.0, Ratio(info.MaxAperture) / 2), maxAperture, 1e-6);
        // GPS: the three rationals and their references; exiftool's raw group tags are unsigned.
        std::string latRef = ExifToolValue(file, "GPS:GPSLatitudeRef");
        // The field has four bytes and could be full without a closing zero, so strnlen stops the
        // read at its end.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.GPSLatitudeRef),
                              strnlen((const char*)info.GPSLatitudeRef, 4)),
                  latRef);
        std::string lonRef = ExifToolValue(file, "GPS:GPSLongitudeRef");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.GPSLongitudeRef),
                              strnlen((const char*)info.GPSLongitudeRef, 4)),
                  lonRef);
        // A file without a latitude reference is taken to have no position. Its denominator must
        // still be 0, and the pass ends here because the degree checks below would only compare
        // NAN.
        if (latRef.empty()) {
            EXPECT_EQ(info.GPSLatitude[1], 0u);
            continue;
        }
        EXPECT_NEAR(Degrees(info.GPSLatitude), ExifToolNumber(file, "GPS:GPSLatitude"), 1e-6);
        EXPECT_NEAR(Degrees(info.GPSLongitude), ExifToolNumber(file, "GPS:GPSLongitude"), 1e-6);
        EXPECT_NEAR(Ratio(info.GPSAltitude), ExifToolNumber(file, "GPS:GPSAltitude"), 1e-9);
        EXPECT_EQ(std::to_string(info.GPSAltitudeRef), ExifToolValue(file, "GPS:GPSAltitudeRef"));
    }
}

TEST_F(ExifPicker, BothByteOrdersGiveTheSameKindOfRecord)
{
    // The two fixtures are first shown to differ in byte order; otherwise the rest could pass
    // without the swapped path ever running.
    EXPECT_EQ(ExifToolValue("tags_ii.jpg", "File:ExifByteOrder"), "II");
    EXPECT_EQ(ExifToolValue("tags_mm.jpg", "File:ExifByteOrder"), "MM");
    GVEXIF_INFO ii = Prepared(), mm = Prepared();
    ASSERT_EQ(CGVExifMetaDataPicker::GetExifMetaData(Fixture("tags_ii.jpg").c_str(), GVEXIF_ALL, &ii), S_OK);
    ASSERT_EQ(CGVExifMetaDataPicker::GetExifMetaData(Fixture("tags_mm.jpg").c_str(), GVEXIF_ALL, &mm), S_OK);
    // Numbers that change when their bytes are swapped: 3200 is 0x0C80 and would read as 0x800C,
    // 32780, while 100 is 0x0064 and would read as 0x6400, 25600.
    EXPECT_EQ(ii.dwISOSpeed, 3200u);
    EXPECT_EQ(mm.dwISOSpeed, 100u);
    EXPECT_LT(mm.ExposureBias[0], 0) << "a negative bias keeps its sign";
    EXPECT_EQ(ii.GPSAltitudeRef, 1);
    // All four bytes are compared, so the rest of the field after the letter must be zero as well.
    EXPECT_EQ(memcmp(mm.GPSLatitudeRef, "S\0\0\0", 4), 0);
    EXPECT_EQ(mm.wOrientation, 8);
}

TEST_F(ExifPicker, ShootingTimeIsTakenWithoutAZoneShift)
{
    GVEXIF_INFO info = Prepared();
    ASSERT_EQ(
        CGVExifMetaDataPicker::GetExifMetaData(Fixture("exif.jpg").c_str(), GVEXIF_SHOOTING_TIME, &info),
        S_OK);
    // 14:03:59 is 14 * 3600 + 3 * 60 + 59 = 50,639 seconds into the day as written in the file. A
    // conversion between local time and UTC would move the result by the zone's offset.
    EXPECT_EQ(Ticks(info.ftShootingTime), FileTimeOf(2012, 5, 17, 14, 3, 59));
    // 150,251 days and 50,639 seconds after 1601-01-01 00:00:00.
    EXPECT_EQ(Ticks(info.ftShootingTime), (150251ull * 86400 + 50639) * 10000000);
    GVEXIF_INFO leap = Prepared();
    ASSERT_EQ(
        CGVExifMetaDataPicker::GetExifMetaData(Fixture("tags_ii.jpg").c_str(), GVEXIF_SHOOTING_TIME, &leap),
        S_OK);
    // Two seconds before midnight on a leap day, so a shift of even one hour forward would land in
    // March.
    EXPECT_EQ(Ticks(leap.ftShootingTime), FileTimeOf(2020, 2, 29, 23, 59, 58));
}

TEST_F(ExifPicker, MaskSelectsWhatMayChange)
{
    GVEXIF_INFO before = Prepared();
    GVEXIF_INFO onlyVersion = before;
    ASSERT_EQ(CGVExifMetaDataPicker::GetExifMetaData(Fixture("exif.jpg").c_str(), 0, &onlyVersion), S_OK);
    EXPECT_EQ(Narrow(onlyVersion.szExifVersion), ExifToolValue("exif.jpg", "ExifIFD:ExifVersion"));
    GVEXIF_INFO expect = before;
    // The expected record is the untouched one plus the single field that may change. Comparing
    // all bytes then reveals a write to any other field.
    memcpy(expect.szExifVersion, onlyVersion.szExifVersion, sizeof expect.szExifVersion);
    EXPECT_EQ(memcmp(&expect, &onlyVersion, sizeof expect), 0) << "mask 0 reads the version only";

    GVEXIF_INFO summary = before;
    ASSERT_EQ(CGVExifMetaDataPicker::GetExifMetaData(Fixture("exif.jpg").c_str(), GVEXIF_EXPOSURE_SUMMARY,
                                                     &summary),
              S_OK);
    // Starts from the version-only record because the version is read whatever the mask says. The
    // three fields are copied from the result itself, so the memcmp proves only that nothing else
    // changed; their values are checked separately below.
    expect = onlyVersion;
    memcpy(expect.ExposureTime, summary.ExposureTime, sizeof expect.ExposureTime);
    memcpy(expect.FNumber, summary.FNumber, sizeof expect.FNumber);
    expect.dwISOSpeed = summary.dwISOSpeed;
    EXPECT_EQ(memcmp(&expect, &summary, sizeof expect), 0) << "0x68: exposure time, ISO and F-number only";
    EXPECT_EQ(summary.dwISOSpeed, 800u);
    // Cross-multiplied to accept 1/30 s in any form: 1/30 gives 30 == 30 and 10/300 gives 300 ==
    // 300.
    EXPECT_EQ(summary.ExposureTime[0] * 30, summary.ExposureTime[1]);
    EXPECT_NEAR(Ratio(summary.FNumber), 2.8, 1e-9);

    // One bit at a time: each bit changes only its own fields.
    GVEXIF_INFO all = Prepared();
    ASSERT_EQ(CGVExifMetaDataPicker::GetExifMetaData(Fixture("tags_ii.jpg").c_str(), GVEXIF_ALL, &all), S_OK);
    for (int bit = 0; bit < 23; ++bit) {
        GVEXIF_INFO one = Prepared();
        // The result is ignored because only the bytes left in the record matter to this check.
        CGVExifMetaDataPicker::GetExifMetaData(Fixture("tags_ii.jpg").c_str(), 1u << bit, &one);
        const BYTE* a = reinterpret_cast<const BYTE*>(&all);
        const BYTE* o = reinterpret_cast<const BYTE*>(&one);
        const BYTE* p = reinterpret_cast<const BYTE*>(&before);
        // Each byte must be either what Prepared put there or what the full read gave. A third
        // value would mean that a single bit stores something the full mask does not.
        for (size_t i = 0; i < sizeof one; ++i)
            ASSERT_TRUE(o[i] == p[i] || o[i] == a[i]) << "bit " << bit << " byte " << i;
    }
}

TEST_F(ExifPicker, BitsAboveTwentyTwoMeanNothing)
{
    GVEXIF_INFO high = Prepared(), none = Prepared();
    // 0xFF800000 sets bits 23 to 31 and no other. The call must succeed and leave exactly the
    // record that mask 0 gives.
    ASSERT_EQ(CGVExifMetaDataPicker::GetExifMetaData(Fixture("exif.jpg").c_str(), 0xFF800000u, &high), S_OK);
    ASSERT_EQ(CGVExifMetaDataPicker::GetExifMetaData(Fixture("exif.jpg").c_str(), 0, &none), S_OK);
    EXPECT_EQ(memcmp(&high, &none, sizeof high), 0);
}

TEST_F(ExifPicker, FilesWithoutUsableMetadataAnswerFail)
{
    nrtest::CTempDir dir;
    // A corrupt EXIF block: the TIFF header after "Exif\0\0" overwritten.
    std::vector<BYTE> bytes = gvphototest::ReadBytes(Fixtures() / "exif.jpg");
    static const BYTE kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    auto at = std::search(bytes.begin(), bytes.end(), kExif, kExif + 6);
    ASSERT_NE(at, bytes.end());
    // The eight bytes after the six of the marker are the TIFF header: byte order, the number 42
    // and the offset of the first IFD. With 0xA5 to 0xAC there, neither "II" nor "MM" is left, so
    // no order can be chosen.
    for (int i = 0; i < 8; ++i)
        at[6 + i] = BYTE(0xA5 + i);
    gvphototest::WriteBytes(dir / "corrupt_exif.jpg", bytes);
    // Offsets inside the IFDs pointing far past the block.
    std::vector<BYTE> wild = gvphototest::ReadBytes(Fixtures() / "exif.jpg");
    at = std::search(wild.begin(), wild.end(), kExif, kExif + 6);
    // Starts right after the TIFF header and steps by 12, the size of an IFD entry, so within one
    // table the same byte of each entry is hit. The second size test keeps the writes inside a
    // short file.
    for (size_t i = 6 + 8; i < 400 && size_t(at - wild.begin()) + i < wild.size(); i += 12)
        at[i] = 0xFF;
    gvphototest::WriteBytes(dir / "wild_exif.jpg", wild);
    // 1 + 280 + 4 = 285 characters, more than the 260 of the Windows MAX_PATH, so a fixed buffer
    // of that size could not hold it.
    std::wstring longPath = L"/" + std::wstring(280, L'x') + L".jpg";

    struct {
        std::wstring path;
        const char* what;
    } cases[] = {{Fixture("noexif.jpg"), "a JPEG without EXIF"},
                 {gvphototest::Wide(dir / "corrupt_exif.jpg"), "a corrupt EXIF block"},
                 {Fixture("png_rgb8.png"), "a PNG (not a format held)"},
                 {Fixture("bmp_rgb24.bmp"), "a BMP"},
                 {Fixture("gif_transparent.gif"), "a GIF"},
                 {gvphototest::Wide(dir / "missing.jpg"), "a missing file"},
                 {gvphototest::Wide(dir.Path()), "a folder"},
                 {longPath, "a long path of no file"},
                 {L"", "an empty path"}};
    for (const auto& c : cases) {
        // The copy is taken before the call, since a failed read must leave every byte of the
        // caller's record alone, including its markers.
        GVEXIF_INFO info = Prepared(), untouched = info;
        EXPECT_EQ(CGVExifMetaDataPicker::GetExifMetaData(c.path.c_str(), GVEXIF_ALL, &info), E_FAIL)
            << c.what;
        EXPECT_EQ(memcmp(&info, &untouched, sizeof info), 0) << c.what;
    }
    // Wild offsets are refused item by item or as a whole; nothing is read past the block.
    GVEXIF_INFO info = Prepared();
    HRESULT hr = CGVExifMetaDataPicker::GetExifMetaData(gvphototest::Wide(dir / "wild_exif.jpg").c_str(),
                                                        GVEXIF_ALL, &info);
    // Either answer is accepted, because it depends on which items survive the damage. What must
    // hold is that the call returns and the size word is intact.
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
    EXPECT_EQ(info.dwSize, sizeof info);
}

TEST_F(ExifPicker, TiffMetadataIsRead)
{
    GVEXIF_INFO info = Prepared();
    // A TIFF is itself made of IFDs and needs no "Exif" marker in front of them, so this reads
    // metadata by a route the JPEG fixtures do not cover.
    ASSERT_EQ(CGVExifMetaDataPicker::GetExifMetaData(Fixture("exif.tif").c_str(), GVEXIF_ALL, &info), S_OK);
    EXPECT_EQ(Narrow(info.szMake), "Acme");
    EXPECT_EQ(Narrow(info.szModel), "Tiff Cam");
}

TEST_F(ExifPicker, ArgumentsAreCheckedBeforeTheFileIsOpened)
{
    GVEXIF_INFO info = Prepared();
    std::wstring path = Fixture("exif.jpg");
    // The size word must match exactly: one byte more is refused just like one byte less.
    for (DWORD size : {DWORD(sizeof info + 1), DWORD(sizeof info - 1), 2264u, 0u}) {
        info.dwSize = size;
        // Copied after the wrong size was set, so the comparison also shows that the call does not
        // correct the size word.
        GVEXIF_INFO untouched = info;
        EXPECT_EQ(CGVExifMetaDataPicker::GetExifMetaData(path.c_str(), GVEXIF_ALL, &info), E_FAIL) << size;
        EXPECT_EQ(memcmp(&info, &untouched, sizeof info), 0) << size;
    }
    // The right size is put back so that the two failures below can come only from the null
    // arguments.
    info.dwSize = sizeof info;
    EXPECT_EQ(CGVExifMetaDataPicker::GetExifMetaData(nullptr, GVEXIF_ALL, &info), E_FAIL);
    EXPECT_EQ(CGVExifMetaDataPicker::GetExifMetaData(path.c_str(), GVEXIF_ALL, nullptr), E_FAIL);
}

TEST_F(ExifPicker, OpenHoldsOnlyPicturesWithMetadata)
{
    CGVExifMetaDataPicker picker;
    EXPECT_EQ(picker.Open(Fixture("exif.jpg").c_str()), 1);
    // Low word 1 and high word 2 form a marker that shows whether the call wrote anything; the
    // failed read below must still give (2 << 32) | 1.
    FILETIME ft = {1, 2};
    EXPECT_EQ(picker.GetShootingTime(&ft), 1);
    EXPECT_EQ(Ticks(ft), FileTimeOf(2012, 5, 17, 14, 3, 59));
    // The same object is opened again. A failed open also drops the picture held before, so the
    // getter cannot answer with the old file's time.
    EXPECT_EQ(picker.Open(Fixture("noexif.jpg").c_str()), 0);
    ft = {1, 2};
    EXPECT_EQ(picker.GetShootingTime(&ft), 0) << "nothing held after a failed open";
    EXPECT_EQ(Ticks(ft), (uint64_t(2) << 32) | 1);
    EXPECT_EQ(picker.Open(Fixture("exif.tif").c_str()), 1);
    // 0 means that the item is absent. A text that is present but cannot be parsed answers 1
    // instead, as the next test shows.
    EXPECT_EQ(picker.GetShootingTime(&ft), 0) << "the TIFF has no shooting time";
    EXPECT_EQ(picker.Open(nullptr), 0);
}

TEST_F(ExifPicker, ShootingTimeTextsThatDoNotParseLeaveTheTime)
{
    nrtest::CTempDir dir;
    struct {
        const wchar_t* text;
        // A flag of its own is needed because 0 is a valid result: 1601-01-01 00:00:00 is tick 0,
        // so expect alone could not say "left unchanged".
        bool changes;
        // Used only when changes is true; the 0 in the refused rows is a filler. A date without a
        // time counts as midnight, while hour 24, minute 60 and a year before 1601 are refused.
        uint64_t expect;
    } cases[] = {{L"2012:05:17 14:03:59", true, FileTimeOf(2012, 5, 17, 14, 3, 59)},
                 {L"1601:01:01 00:00:00", true, 0},
                 {L"2000:02:29 12:00:00", true, FileTimeOf(2000, 2, 29, 12, 0, 0)},
                 {L"2012:05:17", true, FileTimeOf(2012, 5, 17, 0, 0, 0)},
                 {L"2021:02:29 10:00:00", false, 0}, // no 29 February in 2021
                 {L"2012:13:01 10:00:00", false, 0},
                 {L"2012:05:17 24:00:00", false, 0},
                 {L"2012:05:17 10:60:00", false, 0},
                 {L"1600:12:31 23:59:59", false, 0},
                 {L"0000:00:00 00:00:00", false, 0},
                 {L"-2012:05:17 10:00:00", false, 0},
                 {L"    :  :     :  :  ", false, 0},
                 {L"not a date", false, 0}};
    int n = 0;
    for (const auto& c : cases) {
        std::wstring file =
            ExportWithItems(dir, "t" + std::to_string(n++) + ".jpg", {{ZEL_EXIF_DATETIME_ORIGINAL, c.text}});
        ASSERT_FALSE(file.empty());
        CGVExifMetaDataPicker picker;
        ASSERT_EQ(picker.Open(file.c_str()), 1);
        // The marker is not zero, so a time of 0 that was written differs from a field that was
        // not touched.
        FILETIME ft = {0xDEADBEEF, 0x0BADF00D};
        // The answer is 1 even for a text that does not parse, because it only reports that the
        // item exists. A caller has to preset the time to notice that it was not written.
        EXPECT_EQ(picker.GetShootingTime(&ft), 1) << Narrow(c.text);
        uint64_t marker = (uint64_t(0x0BADF00D) << 32) | 0xDEADBEEF;
        EXPECT_EQ(Ticks(ft), c.changes ? c.expect : marker) << Narrow(c.text);
    }
}

TEST_F(ExifPicker, AnEmptyTextCountsAsAbsent)
{
    nrtest::CTempDir dir;
    std::wstring out =
        ExportWithItems(dir, "empty_model.jpg", {{ZEL_EXIF_MAKE, L"Maker"}, {ZEL_EXIF_MODEL, L""}});
    ASSERT_FALSE(out.empty());
    GVEXIF_INFO info = Prepared();
    // The field is filled beforehand; in a zeroed one, a written empty string and no write at all
    // would look the same.
    wcscpy(info.szModel, L"caller");
    ASSERT_EQ(CGVExifMetaDataPicker::GetExifMetaData(out.c_str(), GVEXIF_MODEL | GVEXIF_MAKE, &info), S_OK);
    EXPECT_EQ(Narrow(info.szMake), "Maker");
    EXPECT_EQ(Narrow(info.szModel), "caller") << "an empty model leaves the field alone";
    // The version comes from the four characters that ExportWithItems stores, and it is read
    // although this mask does not name it.
    EXPECT_EQ(Narrow(info.szExifVersion), "0231");
}

TEST_F(ExifPicker, ReadingNeverRemovesOrChangesFiles)
{
    nrtest::CTempDir dir;
    std::string copy = (dir / "keep.jpg").string();
    // Works on a copy, so that a change to the file could not spoil the shared fixture for other
    // tests.
    ASSERT_TRUE(gvphototest::Run("cp '" + (Fixtures() / "tags_ii.jpg").string() + "' '" + copy + "'"));
    std::vector<BYTE> before = gvphototest::ReadBytes(copy);
    // Widened one char at a time, which gives the right path only while it is ASCII.
    std::wstring wide(copy.begin(), copy.end());
    GVEXIF_INFO info = Prepared();
    ASSERT_EQ(CGVExifMetaDataPicker::GetExifMetaData(wide.c_str(), GVEXIF_ALL | GVEXIF_AUX_FILE, &info),
              S_OK);
    EXPECT_EQ(info.dwHasAuxFile, 0u) << "the imaging layer reports no auxiliary file";
    EXPECT_EQ(gvphototest::ReadBytes(copy), before);
}
