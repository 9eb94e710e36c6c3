// EXIF items: reading a camera file's items, setting and reading back, export carrying them
// into JPEG and TIFF files, and malformed blocks ending in an absent item, not a crash.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_support.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

using namespace zeltest;

namespace {

// Checks each kind of item against a known camera file: text, 16-bit and 32-bit numbers, rationals
// and raw bytes. The getter returns the number of bytes it wrote, so the expected return value is
// the width of the item, and 0 means that the file has no such item.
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
    // A rational comes back as two 32-bit numbers, numerator first, so one takes 8 bytes. Only the
    // quotient is compared, so 1/30 and 10/300 would both pass.
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_EXPOSURE_TIME, rational, sizeof rational), 8);
    EXPECT_EQ(double(rational[0]) / rational[1], 1.0 / 30);
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_FNUMBER, rational, sizeof rational), 8);
    EXPECT_DOUBLE_EQ(double(rational[0]) / rational[1], 2.8);
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_EXPOSURE_BIAS, rational, sizeof rational), 8);
    // The bias is a signed rational, and a reader that took its halves as unsigned would give a
    // huge positive number here. The tolerance admits fractions that only come near -0.7.
    EXPECT_NEAR(double(rational[0]) / rational[1], -0.7, 0.01);
    int32_t iso = 0;
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_ISO, &iso, 4), 4);
    EXPECT_EQ(iso, 800);
    BYTE version[4] = {};
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_VERSION, version, 4), 4);
    EXPECT_EQ(version[0], '0');
    int32_t gps[6] = {};
    // The buffer has room for three rationals (6 numbers, 24 bytes), so the 0 comes from the
    // missing item and not from a short buffer.
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_GPS_LATITUDE, gps, sizeof gps), 0); // absent
    LONG order = 0;
    zelGetPictureProp(p, ZEL_PROP_EXIF_BYTE_ORDER, &order, sizeof order);
    EXPECT_TRUE(order == 'I' || order == 'M');
    // Fixed-size values need their full width; text is cut to the buffer and terminated.
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_EXPOSURE_TIME, rational, 4), ZEL_ERR_ARGUMENT);
    wchar_t shortText[4];
    // Sizes are in bytes, not characters. Four wide characters hold three letters and the
    // terminator, and the returned size counts the terminator too.
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_MODEL, shortText, sizeof shortText), LONG(4 * sizeof(wchar_t)));
    EXPECT_STREQ(shortText, L"Nig");
    zelDestroyPicture(p);
}

// A TIFF-structured EXIF block made by hand, so that items can carry types no camera tool
// would write: entries of IFD0 and of the GPS folder, values past four bytes placed after them.
class CExifBlock {
public:
    struct Entry {
        // The type is the TIFF field type: 2 is text, 4 a 32-bit number, 5 an unsigned rational.
        // Nothing checks it against the value, which lets a test give a tag the wrong type.
        uint16_t tag, type;
        // Counts values of the type, not bytes: three rationals have a count of 3 and 24 bytes of
        // value.
        uint32_t count;
        std::vector<BYTE> value; // in file order already
    };

    // The byte order is fixed for the whole block. Entry values must be built with the same
    // object's U16, U32 or Rationals, or they would disagree with the header.
    explicit CExifBlock(bool bigEndian) : m_big(bigEndian) {}

    // Writes the low 16 bits in the block's byte order: 0x8825 becomes 88 25 in a big-endian block
    // and 25 88 in a little-endian one.
    std::vector<BYTE> U16(uint32_t v) const
    {
        return m_big ? std::vector<BYTE>{BYTE(v >> 8), BYTE(v)} : std::vector<BYTE>{BYTE(v), BYTE(v >> 8)};
    }
    // Swaps at two levels: U16 orders the bytes within each half, and the order of the halves is
    // chosen here. The number 8 gives 00 00 00 08 or 08 00 00 00.
    std::vector<BYTE> U32(uint32_t v) const
    {
        std::vector<BYTE> hi = U16(v >> 16), lo = U16(v & 0xFFFF);
        return m_big ? Join(hi, lo) : Join(lo, hi);
    }
    // Takes numerators and denominators in turn, so the list needs an even length and the entry's
    // count is half of it: {13, 1, 24, 1, 5, 2} is three rationals.
    std::vector<BYTE> Rationals(std::initializer_list<uint32_t> values) const
    {
        std::vector<BYTE> out;
        for (uint32_t v : values)
            out = Join(out, U32(v));
        return out;
    }
    // The terminating zero belongs to the value and to its count, as TIFF text requires: "6" has a
    // count of 2. It can be static because single bytes have no byte order.
    static Entry Ascii(uint16_t tag, const std::string& text)
    {
        std::vector<BYTE> bytes(text.begin(), text.end());
        bytes.push_back(0);
        return {tag, 2, uint32_t(bytes.size()), bytes};
    }

    // The APP1 payload ("Exif\0\0" and the block) with IFD0 and the GPS folder.
    std::vector<BYTE> Make(const std::vector<Entry>& ifd0, const std::vector<Entry>& gps) const
    {
        // The header is the byte order mark, the number 42 in that order and the offset of IFD0.
        // Offsets count from this mark and not from "Exif", which is why the prefix is joined on
        // only at the end.
        std::vector<BYTE> out =
            m_big ? std::vector<BYTE>{'M', 'M', 0, 42} : std::vector<BYTE>{'I', 'I', 42, 0};
        out = Join(out, U32(8));
        std::vector<Entry> first = ifd0;
        // The GPS folder starts right after IFD0 and its values. The pointer entry is not in the
        // list yet, so Size is told to count it. With a 2-byte text and one rational, IFD0 takes 2
        // + 3 * 12 + 4 + 8 = 50 bytes and the GPS folder starts at 58.
        uint32_t gpsAt = 8 + Size(ifd0, true);
        // Tag 0x8825 points to the GPS folder. Its value fits in the entry, so it adds nothing
        // beyond the 12 bytes already counted. TIFF wants tags in ascending order and nothing here
        // sorts them, so callers list theirs in order and below this one.
        first.push_back({0x8825, 4, 1, U32(gpsAt)});
        out = Join(out, Folder(first, 8));
        out = Join(out, Folder(gps, gpsAt));
        return Join(std::vector<BYTE>{'E', 'x', 'i', 'f', 0, 0}, out);
    }

private:
    // The first argument is a copy, so the caller's vector stays as it was and calls can be
    // nested.
    static std::vector<BYTE> Join(std::vector<BYTE> a, const std::vector<BYTE>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // The length of what Folder writes for these entries: a 2-byte count, 12 bytes an entry, a
    // 4-byte link to the next folder, then the values longer than four bytes. It must follow the
    // same four-byte rule as Folder, or the GPS pointer would miss its folder.
    static uint32_t Size(const std::vector<Entry>& entries, bool plusPointer)
    {
        uint32_t size = 2 + 12 * uint32_t(entries.size() + plusPointer) + 4;
        for (const Entry& e : entries)
            size += e.value.size() > 4 ? uint32_t(e.value.size()) : 0;
        return size;
    }
    // Writes one folder that will stand at offset `at` of the block. Entries and long values are
    // gathered apart, since each entry needs the offset of its value before the values are
    // appended.
    std::vector<BYTE> Folder(const std::vector<Entry>& entries, uint32_t at) const
    {
        std::vector<BYTE> head = U16(uint32_t(entries.size())), data;
        // The first byte after the entries and the next-folder link. For three entries at offset 8
        // it is 8 + 2 + 36 + 4 = 50.
        uint32_t dataAt = at + 2 + 12 * uint32_t(entries.size()) + 4;
        for (const Entry& e : entries) {
            head = Join(Join(Join(head, U16(e.tag)), U16(e.type)), U32(e.count));
            if (e.value.size() <= 4) {
                std::vector<BYTE> inline4 = e.value;
                // A short value fills the field from its first byte and is padded behind, in both
                // byte orders.
                inline4.resize(4, 0);
                head = Join(head, inline4);
            } else {
                // The bytes gathered so far give the position of the next value, so the offset has
                // to be taken before the value is appended.
                head = Join(head, U32(dataAt + uint32_t(data.size())));
                data = Join(data, e.value);
            }
        }
        // A next-folder offset of 0 ends the chain. The GPS folder is reached through its pointer
        // entry and not through this link.
        return Join(Join(head, U32(0)), data);
    }
    bool m_big;
};

// jpg_rgb.jpg with the APP1 segment put right after its start marker.
std::vector<BYTE> JpegWithApp1(const std::vector<BYTE>& app1)
{
    std::vector<BYTE> jpeg = ReadBytes(Fixture("jpg_rgb.jpg"));
    // A JPEG segment length counts its own two bytes but not the marker: a payload of 100 bytes
    // gives 102. It has 16 bits, so the payload may have at most 65533 bytes.
    size_t length = app1.size() + 2;
    // The length is big-endian in every JPEG, whatever the byte order of the EXIF block inside.
    std::vector<BYTE> segment = {0xFF, 0xE1, BYTE(length >> 8), BYTE(length)};
    segment.insert(segment.end(), app1.begin(), app1.end());
    // The first two bytes are the start marker FF D8, which must stay in front.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// Runs each text through both byte orders, beside a longitude stored properly as rationals, so
// that a failure shows whether the text or the whole folder was misread.
TEST(Exif, NumbersAreReadOnlyFromNumericItems)
{
    // Some phones store the GPS coordinates as text. The digits' character codes must never
    // come out as degrees: the text is parsed, or the item is absent.
    struct Case {
        // A comma can separate values or stand for the decimal point. Six groups pair up into
        // 52.00000, 50.00000 and 34.01180, while three groups are the values themselves. Four
        // groups pair up into only two values, so that item is absent, as it is for words and for
        // a zero denominator.
        const char* text;
        double degrees, minutes, seconds; // negative: absent
    } cases[] = {
        {"52,00000,50,00000,34,01180", 52, 50, 34.0118},
        {"52/1 50/1 340118/10000", 52, 50, 34.0118},
        {"52.0 50.0 34.0118", 52, 50, 34.0118},
        {"52,50,34.0118", 52, 50, 34.0118},
        {"52,00000,50,00000", -1, 0, 0},
        {"north", -1, 0, 0},
        {"52/0 50/1 34/1", -1, 0, 0},
    };
    for (bool big : {false, true}) {
        CExifBlock block(big);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (big ? " MM" : " II"));
            // The entries are in ascending tag order. Only the latitude text changes from case to
            // case; the other entries stay the same and are checked in each round.
            std::vector<BYTE> app1 =
                block.Make({CExifBlock::Ascii(0x0112, "6"),           // orientation as text
                            {0x4746, 5, 1, block.Rationals({4, 1})}}, // rating as a rational
                           {CExifBlock::Ascii(1, "N"),
                            CExifBlock::Ascii(2, c.text),                     // latitude as text
                            {4, 5, 3, block.Rationals({13, 1, 24, 1, 5, 2})}, // longitude as numbers
                            CExifBlock::Ascii(6, "35.5")});                   // altitude as text
            CMemStream stream(JpegWithApp1(app1));
            ZELPICTURE* p = zelCreatePicture(0);
            ZELIMPORTOPTIONS r = Request(ZEL_IMPORT_HEADER);
            ASSERT_EQ(zelImportStreamToPicture(nullptr, p, stream.Stream(), &r), ZEL_OK);
            int32_t g[6] = {};
            LONG got = zelGetExifInfo(p, ZEL_EXIF_GPS_LATITUDE, g, sizeof g);
            if (c.degrees < 0) {
                EXPECT_EQ(got, 0);
            } else {
                // Degrees, minutes and seconds are three rationals of 8 bytes each, even when the
                // file stored them as one text.
                ASSERT_EQ(got, 24);
                EXPECT_DOUBLE_EQ(double(g[0]) / g[1], c.degrees);
                EXPECT_DOUBLE_EQ(double(g[2]) / g[3], c.minutes);
                // The seconds come back as a fraction of whole numbers, so they are compared with
                // a small tolerance.
                EXPECT_NEAR(double(g[4]) / g[5], c.seconds, 1e-9);
            }
            // The numeric longitude must be read in each case, including those where the latitude
            // beside it is refused. Its last pair, 5/2, gives 2.5 seconds.
            EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_GPS_LONGITUDE, g, sizeof g), 24);
            EXPECT_EQ(g[0], 13);
            EXPECT_EQ(g[2], 24);
            EXPECT_EQ(double(g[4]) / g[5], 2.5);
            BYTE ref[4] = {};
            // The hemisphere letter is text by definition, so it is read as bytes and does not
            // depend on the latitude being readable.
            EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_GPS_LATITUDE_REF, ref, 4), 4);
            EXPECT_EQ(ref[0], 'N');
            uint16_t shortValue = 0;
            int32_t rational[2] = {};
            // Unlike the coordinates, these items are not parsed from text. The orientation "6"
            // must be absent and not 54, the code of that character, and a rating stored as a
            // rational does not pass for a 16-bit number.
            EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_ORIENTATION, &shortValue, 2), 0) << shortValue;
            EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_RATING, &shortValue, 2), 0) << shortValue;
            EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_GPS_ALTITUDE, rational, 8), 0) << rational[0];
            zelDestroyPicture(p);
        }
    }
}

TEST(Exif, FileWithoutExifHasNone)
{
    ZELPICTURE* p = Import(Fixture("jpg_rgb.jpg"), Request(ZEL_IMPORT_HEADER));
    ASSERT_NE(p, nullptr);
    // Starts at 1 so that the 0 below must have been written by the call.
    LONG has = 1;
    // This item is answered even without EXIF data: the return value is its full width and the
    // answer is in the value. Ordinary items such as the model return 0 instead.
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_HAS_EXIF, &has, sizeof has), 4);
    EXPECT_EQ(has, 0);
    wchar_t text[32];
    EXPECT_EQ(zelGetExifInfo(p, ZEL_EXIF_MODEL, text, sizeof text), 0);
    zelDestroyPicture(p);
}

// A TIFF file has no APP1 segment, since its items are in the file's own folders, yet the same
// getter has to find them.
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
    // The picture comes from no file, so the setters have to work without any EXIF data to start
    // from.
    ZELPICTURE* p = zelCreatePicture(0);
    uint16_t orientation = 3;
    int32_t pixels = 4000;
    int32_t bias[2] = {-7, 10};
    // The seconds 1234/100 could be reduced to 617/50. The byte comparison further down requires
    // the pairs to come back exactly as they were set.
    int32_t gps[6] = {52, 1, 30, 1, 1234, 100};
    // The accented letter goes beyond ASCII, so the text has to survive whatever form it is stored
    // in.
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
    // Four bytes are half a rational. The call is refused, and the later read still gives -7 and
    // 10, so a refused set leaves the stored value alone.
    EXPECT_EQ(zelSetExifInfo(p, ZEL_EXIF_EXPOSURE_BIAS, bias, 4), ZEL_ERR_ARGUMENT);

    uint16_t o = 0;
    int32_t px = 0, r[2] = {}, g[6] = {};
    wchar_t text[64] = {};
    // Filled with nines so that the zero bytes after the 'N' must really be written by the getter.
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
    // A removed item reads like one that was never there: the getter returns 0 and not an error.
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
    // The camera file has orientation 6. Reading 1 back after the export shows that the picture's
    // current items are written and not a copy of the source file's.
    ASSERT_EQ(zelSetExifInfo(p, ZEL_EXIF_ORIENTATION, &upright, 2), ZEL_OK);
    ASSERT_EQ(zelSetExifInfo(p, ZEL_EXIF_PIXEL_X, &width, 4), ZEL_OK);
    ZELJPEGOPTIONS jpeg{0, 90, {}, 2};
    for (const char* name : {"e.jpg", "e.tif"}) {
        ZELEXPORTOPTIONS options{};
        options.size = 40;
        bool isJpeg = std::string(name) == "e.jpg";
        options.jpeg = isJpeg;
        // The options hold only a pointer, so `jpeg` is declared outside the loop and outlives the
        // export call. The TIFF export gets none.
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
        // The byte order was requested through the JPEG options, so only the JPEG file is held to
        // it.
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

namespace {

ZELEXPORTOPTIONS PlainOptions()
{
    ZELEXPORTOPTIONS options{};
    options.size = 40;
    return options;
}

// Counts the entries of the folder itself without descending, so a temporary file left beside the
// target raises the number.
size_t FilesIn(const std::filesystem::path& dir)
{
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator();
         ++it)
        ++n;
    return n;
}

// Also gives false when the file cannot be opened, so a false result means "no thumbnail" only for
// a file known to exist.
bool HasThumbnail(const std::filesystem::path& path)
{
    LONG rc = 0;
    ZELIMAGEDESC desc{};
    desc.size = sizeof desc;
    ZELSTREAM* s = Zel0FSRCreateWithPath(WidePath(path).c_str());
    if (!s)
        return false;
    ZELIMAGE* thumb = zelIOOpenThumb(nullptr, s, &desc, 0, &rc);
    // The image was opened from the stream, so it is closed first. Afterwards its pointer is only
    // compared with null.
    if (thumb)
        zelIOCloseImage(thumb);
    Zel0FSRRelease(s);
    return thumb != nullptr;
}

TEST(Exif, ThumbnailRemovedOnlyWhereThereIsOne)
{
    nrtest::CTempDir dir;
    // Without a thumbnail in the fixture, the checks for its absence would prove nothing.
    ASSERT_TRUE(HasThumbnail(Fixture("exif.jpg")));
    ZELPICTURE* p = Import(Fixture("exif.jpg"), Request(ZEL_IMPORT_FIT, 64, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(zelRemoveExifThumbnail(p), ZEL_OK);
    // The second removal finds nothing and says so, which also shows that the first one took
    // effect at once and not at export.
    EXPECT_EQ(zelRemoveExifThumbnail(p), ZEL_ERR_NOT_FOUND);
    EXPECT_EQ(zelRemoveExifThumbnail(nullptr), ZEL_ERR_ARGUMENT);
    ZELEXPORTOPTIONS options = PlainOptions();
    for (const char* name : {"t.jpg", "t.tif"}) {
        ASSERT_EQ(zelExportImage(nullptr, WidePath(dir / name).c_str(), p, &options), ZEL_OK) << name;
        EXPECT_FALSE(HasThumbnail(dir / name)) << name;
        ZELPICTURE* back = Import(dir / name, Request(ZEL_IMPORT_HEADER));
        ASSERT_NE(back, nullptr);
        wchar_t model[64] = {};
        // Removing the thumbnail must leave the other items in place, and the model stands for
        // them.
        EXPECT_GT(zelGetExifInfo(back, ZEL_EXIF_MODEL, model, sizeof model), 0) << name;
        zelDestroyPicture(back);
    }
    zelDestroyPicture(p);
}

// An export replaces an existing file only when the new one is complete: a write cut short
// (the file-size limit fails write() the way a full disk does) leaves the old bytes and no
// temporary file; a complete one replaces the file and keeps its permissions.
TEST(Export, FailedOverwriteKeepsTheOldFile)
{
    nrtest::CTempDir dir;
    ZELPICTURE* p = Import(Fixture("exif.jpg"), Request(ZEL_IMPORT_HEADER));
    ASSERT_NE(p, nullptr);
    zelDestroyPicture(p);
    p = Import(Fixture("exif.jpg"), Request(ZEL_IMPORT_FIT, 0, 0));
    ASSERT_NE(p, nullptr);
    ZELEXPORTOPTIONS options = PlainOptions();
    for (const char* name : {"old.jpg", "old.tif", "old.png"}) {
        std::filesystem::path path = dir / name;
        // Smaller than the 4096-byte limit used below and of one repeated letter, so a partly
        // written export could not be mistaken for it.
        std::string oldBytes(3000, 'x');
        {
            FILE* f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fwrite(oldBytes.data(), 1, oldBytes.size(), f);
            fclose(f);
        }
        // Set explicitly because the mode given by fopen depends on the umask. The export below
        // has to carry this mode over to the new file.
        chmod(path.c_str(), 0640);
        // Starts as success, so the check for failure also catches an export that was never run.
        LONG rc = ZEL_OK;
        ASSERT_TRUE(nrtest::WithFileSizeLimit(
            4096, [&] { rc = zelExportImage(nullptr, WidePath(path).c_str(), p, &options); }));
        EXPECT_NE(rc, ZEL_OK) << name;
        std::vector<BYTE> now = ReadBytes(path);
        EXPECT_EQ(std::string(now.begin(), now.end()), oldBytes) << name;
        EXPECT_EQ(FilesIn(dir.Path()), 1u) << name << ": the temporary file is removed";

        // The same export without the limit must succeed, which shows that the failure above came
        // from the limit and not from the picture or the path.
        ASSERT_EQ(zelExportImage(nullptr, WidePath(path).c_str(), p, &options), ZEL_OK) << name;
        EXPECT_NE(ReadBytes(path).size(), oldBytes.size()) << name;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask drops the file type bits, so only the permissions are compared.
        EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
        EXPECT_EQ(FilesIn(dir.Path()), 1u) << name;
        // Each round expects exactly one file in the folder, so the target is removed before the
        // next name is tried.
        std::filesystem::remove(path);
    }
    zelDestroyPicture(p);
}

} // namespace
