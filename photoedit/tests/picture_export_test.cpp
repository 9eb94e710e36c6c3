// Picture export: what exiftool and ImageMagick read back from the files it writes (cloned
// camera items, the export's own items, no stale thumbnail, JPEG quality and byte order).
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <time.h>

#include <map>
#include <string>
#include <vector>

#include "core/gv_photo_helper.h"
#include "photoedit/dib_funcs.h"
#include "photoedit/photo_save_dlg.h"
#include "photoedit/picture_export.h"
#include "testing/temp_dir.h"
#include "zel/zel_exif.h"
#include "zel/zel_numbers.h"

namespace {

namespace fs = std::filesystem;

// Returns what the command prints to its standard output. Error text is included when the command
// itself redirects it with 2>&1. The exit status is dropped, and a pipe that can't be opened gives
// an empty string, so callers have to check the text.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

// Single quotes keep the shell from splitting or expanding the path. The path itself must not
// contain a single quote.
std::string Quote(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Tag -> value as exiftool prints them ("-s2 -n": tag names, plain numbers).
std::map<std::string, std::string> Tags(const fs::path& file, const std::string& options = "")
{
    std::map<std::string, std::string> tags;
    std::string text = Shell("exiftool -s2 -n " + options + " " + Quote(file) + " 2>&1");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // The split is at the first colon followed by a space, so a value with colons stays whole:
        // "DateTimeOriginal: 2024:05:06 21:30:15" gives the tag and the full date. Lines without
        // the separator are skipped, and a tag printed twice keeps its last value.
        size_t colon = line.find(": ");
        if (colon != std::string::npos)
            tags[line.substr(0, colon)] = line.substr(colon + 2);
        start = end + 1;
    }
    return tags;
}

// A camera file: a small JPEG whose EXIF exiftool writes in the given byte order, turned
// (orientation 6) and with an embedded thumbnail.
fs::path CameraFile(const nrtest::CTempDir& dir, const std::string& name, bool bigEndian)
{
    fs::path file = dir / name, thumb = dir / ("thumb_" + name);
    std::string order = bigEndian ? "Big-endian" : "Little-endian";
    // The thumbnail is a separate green picture, because exiftool reads it from a file in the next
    // step. An empty path tells the caller that one of the tools failed.
    if (system(("convert -size 96x64 gradient:red-blue " + Quote(file) + " && convert -size 32x24 xc:green " +
                Quote(thumb))
                   .c_str()) != 0)
        return {};
    // The "#" after Orientation makes exiftool take 6 as the stored number rather than as a
    // description. "<=" reads the thumbnail's bytes from the file, and its quotes stop the shell
    // from treating "<" as a redirection.
    std::string tags = "-ExifByteOrder=" + order +
                       " -Make=Lumen -Model='Night Cam 3' '-DateTimeOriginal=2024:05:06 21:30:15'"
                       " -ExposureTime=0.5 -FNumber=2.8 -ISO=3200 -GPSLatitude=52.5 -GPSLatitudeRef=N"
                       " -GPSLongitude=13.25 -GPSLongitudeRef=E -Orientation#=6 "
                       "'-ThumbnailImage<=" +
                       thumb.string() + "'";
    // Without -overwrite_original exiftool would leave a backup copy beside the file.
    if (system(
            ("exiftool -q -overwrite_original " + tags + " " + Quote(file) + " >/dev/null 2>&1").c_str()) !=
        0)
        return {};
    return file;
}

// The edited picture: a 24-bit DIB of w x h as a picture.
ZELPICTURE* EditedPicture(LONG w, LONG h)
{
    BITMAPINFOHEADER header;
    DWORD bytes = WriteDibHeader(w, &header, 24, h);
    // A 24-bit DIB has no colour table, so the pixel rows follow the header directly.
    std::vector<BYTE> dib(sizeof header + bytes);
    memcpy(dib.data(), &header, sizeof header);
    // The cast wraps at 256, which gives a varied but repeatable pattern. Row padding is filled
    // too.
    for (size_t i = sizeof header; i < dib.size(); ++i)
        dib[i] = BYTE(i * 7);
    ZELPICTURE* picture = nullptr;
    // The DIB is freed when this returns, so the picture has to hold its own pixels. The caller
    // owns the picture and destroys it.
    return CreatePictureFromDib(dib.data(), &picture) ? picture : nullptr;
}

// The edited picture with the source's metadata, the way the save dialog makes it.
ZELPICTURE* EditedWithSource(const fs::path& source, LONG w, LONG h)
{
    ZELPICTURE* picture = EditedPicture(w, h);
    ZELPICTURE* props = OpenPictureForProperties(source.wstring().c_str());
    // One exit covers all three failures. Either pointer may be null here: DestroyPicture answers
    // null with E_FAIL and does nothing else the caller must handle.
    if (!picture || !props || zelClonePictureProp(props, picture) != ZEL_OK) {
        DestroyPicture(props);
        DestroyPicture(picture);
        return nullptr;
    }
    DestroyPicture(props);
    // Set after the clone, since the cloned items describe the source, a 96 x 64 picture, and not
    // the edited one. In the other order the clone could overwrite these values.
    LONG bits = 24;
    zelSetPictureProp(picture, ZEL_PROP_WIDTH, &w, sizeof w);
    zelSetPictureProp(picture, ZEL_PROP_HEIGHT, &h, sizeof h);
    zelSetPictureProp(picture, ZEL_PROP_BITS, &bits, sizeof bits);
    return picture;
}

// Runs both byte orders through both container formats, four exports in all. Each is read back
// with exiftool, so the check does not depend on the library that wrote the file.
TEST(PictureExport, CameraItemsSurviveWithTheExportsOwn)
{
    nrtest::CTempDir dir;
    for (bool bigEndian : {false, true}) {
        fs::path source = CameraFile(dir, bigEndian ? "mm.jpg" : "ii.jpg", bigEndian);
        ASSERT_FALSE(source.empty()) << "exiftool or convert failed";
        // Proves that the source has a thumbnail. Otherwise the later check that the export has
        // none would pass without testing anything.
        ASSERT_EQ(Tags(source, "-IFD1:ThumbnailLength").count("ThumbnailLength"), 1u);
        for (const char* ext : {".jpg", ".tiff"}) {
            SCOPED_TRACE(std::string(bigEndian ? "MM " : "II ") + ext);
            ZELPICTURE* picture = EditedWithSource(source, 50, 30);
            ASSERT_NE(picture, nullptr);
            fs::path out = dir / (std::string(bigEndian ? "out_mm" : "out_ii") + ext);
            ASSERT_EQ(ExportPictureToFile(L"NocterraNR", picture, out.wstring().c_str()), 1);
            DestroyPicture(picture);

            auto tags = Tags(out);
            EXPECT_EQ(tags["Make"], "Lumen");
            EXPECT_EQ(tags["Model"], "Night Cam 3");
            EXPECT_EQ(tags["DateTimeOriginal"], "2024:05:06 21:30:15");
            EXPECT_EQ(tags["ExposureTime"], "0.5");
            EXPECT_EQ(tags["FNumber"], "2.8");
            EXPECT_EQ(tags["ISO"], "3200");
            // Coordinates are stored as rational numbers, so the value read back may carry extra
            // decimals. Only the leading digits are compared.
            EXPECT_EQ(tags["GPSLatitude"].substr(0, 4), "52.5");
            EXPECT_EQ(tags["GPSLongitude"].substr(0, 5), "13.25");
            // The title given to the export ends up as the Software item.
            EXPECT_EQ(tags["Software"], "NocterraNR");
            EXPECT_EQ(tags["ExifVersion"], "0220");
            EXPECT_EQ(tags["ExifImageWidth"], "50");
            EXPECT_EQ(tags["ExifImageHeight"], "30");
            EXPECT_EQ(tags["ImageWidth"], "50");
            // The source says 6. The export must reset it to 1, or viewers would turn the edited
            // picture again.
            EXPECT_EQ(tags["Orientation"], "1");
            // "YYYY:MM:DD HH:MM:SS" has 19 characters. The value depends on the clock, so just its
            // length is checked.
            EXPECT_EQ(tags["ModifyDate"].size(), 19u) << "date and time now";
            EXPECT_NE(tags["ModifyDate"], "");
            EXPECT_EQ(Tags(out, "-IFD1:all").size(), 0u) << "the source's thumbnail is dropped";
            std::string validate = Shell("exiftool -validate -warning -a " + Quote(out) + " 2>&1");
            EXPECT_EQ(validate.find("Error"), std::string::npos) << validate;
            EXPECT_EQ(validate.find("Missing required TIFF IFD0"), std::string::npos) << validate;
            // Shows that the validation really ran. If exiftool failed to start, the two searches
            // above would find nothing and pass.
            EXPECT_NE(validate.find("Validate"), std::string::npos) << validate;
        }
    }
}

// The save as it was written before the encoder read the DIB in place: the picture (and, for a
// size, the resized DIB) made from copies of the pixels, then the same steps.
bool SaveThroughCopies(const BYTE* dib, const wchar_t* source, const wchar_t* path, const wchar_t* title,
                       int formatIndex, int quality, const SIZE* target)
{
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    // Stays null when no target is given, and is then passed to FreeDib as null.
    BYTE* resized = nullptr;
    const BYTE* bits = dib;
    if (target) {
        SIZE size = FitSaveSize(*target, header->biWidth, header->biHeight);
        ZELLAYER* layer = nullptr;
        LONG wanted[2] = {size.cx, size.cy};
        DWORD length = 0;
        // The steps stop at the first failure: DIB to layer, resize, layer back to a new DIB.
        // ResizeLayer gets the address of the layer pointer and may replace it, so the layer is
        // destroyed through that same variable afterwards, whether or not the steps succeeded.
        bool made = SUCCEEDED(DibToZelLayer(dib, &layer)) && layer &&
                    SUCCEEDED(Galvane3::CGVPhotoHelper::ResizeLayer(nullptr, &layer, wanted, false)) &&
                    SUCCEEDED(ZelLayerToDib(layer, &resized, &length));
        zelDestroyLayer(layer);
        if (!made)
            return false;
        bits = resized;
    }
    ZELPICTURE* picture = nullptr;
    bool made = CreatePictureFromDib(bits, &picture);
    // The resized DIB can go before the file is written, because the picture was made from a copy
    // of its pixels.
    FreeDib(resized);
    if (!made)
        return false;
    const bool written = WritePictureFile(picture, source, path, title, formatIndex, quality);
    DestroyPicture(picture);
    return written;
}

// The save reads the DIB's rows in place and writes the very file the copies wrote: JPEG of two
// qualities and TIFF, with a camera file's items, at the picture's size and resized.
TEST(PictureExport, TheSaveWritesTheFileItsCopiesWrote)
{
    nrtest::CTempDir dir;
    fs::path source = CameraFile(dir, "camera.jpg", true);
    ASSERT_FALSE(source.empty()) << "exiftool or convert failed";
    // An odd width makes the row padding matter: 643 * 3 = 1929 bytes, rounded up to 1932, leaves
    // three padding bytes per row. A reader that ignored them would shear the picture.
    const LONG w = 643, h = 421;
    BITMAPINFOHEADER header;
    DWORD bytes = WriteDibHeader(w, &header, 24, h);
    std::vector<BYTE> dib(sizeof header + bytes);
    memcpy(dib.data(), &header, sizeof header);
    for (size_t i = sizeof header; i < dib.size(); ++i)
        dib[i] = BYTE((i * 7) ^ (i / 1931 * 5));
    // A copy to compare with after each save, since the encoder reads the caller's buffer itself
    // and must not change it.
    const std::vector<BYTE> kept = dib;
    // The width is the limit here: 643 x 421 fitted into 400 x 300 gives 400 x 262.
    const SIZE small = {400, 300};
    const struct {
        const char* name;
        int format, quality;
        const SIZE* target;
    } cases[] = {
        {"q100.jpg", 0, 100, nullptr}, {"q70.jpg", 0, 70, nullptr},   {"whole.tif", 1, 100, nullptr},
        {"small.jpg", 0, 90, &small},  {"small.tif", 1, 100, &small},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path now = dir / (std::string("now_") + c.name), before = dir / (std::string("before_") + c.name);
        // A TIFF carries the time of its save: both are written within one second (a few tries).
        bool sameSecond = false;
        // If the clock's second changes between the start and the end of the two saves, their
        // timestamps may differ, so both files are written again over the previous ones.
        for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
            const time_t start = time(nullptr);
            ASSERT_TRUE(WriteSavedPicture(dib.data(), source.wstring().c_str(), now.wstring().c_str(),
                                          L"NocterraNR", c.format, c.quality, c.target));
            ASSERT_TRUE(SaveThroughCopies(dib.data(), source.wstring().c_str(), before.wstring().c_str(),
                                          L"NocterraNR", c.format, c.quality, c.target));
            sameSecond = time(nullptr) == start;
        }
        ASSERT_TRUE(sameSecond);
        const std::string a = nrtest::ReadFile(now), b = nrtest::ReadFile(before);
        // Two empty or truncated files would also be equal, so a minimum size is required first.
        EXPECT_GT(a.size(), 10000u);
        EXPECT_TRUE(a == b) << "the file differs from the one the copies wrote";
        EXPECT_EQ(Tags(now, "-Make")["Make"], "Lumen") << "the camera's items are in";
        EXPECT_TRUE(dib == kept) << "the save left the picture as it was";
    }
}

// Checks how the extension picks the format, which quality is used, and how the picture's byte
// order property reaches the EXIF header. 'M' gives "MM", while 'I', 0 and the unknown 'X' all
// give "II".
TEST(PictureExport, FormatsQualityAndByteOrder)
{
    nrtest::CTempDir dir;
    struct Case {
        const char* name;
        int quality; // 0: ExportPictureToFile
        LONG order;  // property 14011 of the picture
        const char* format;
        const char* wantQuality;
        const char* wantOrder; // "" when the file has no EXIF
    };
    const Case cases[] = {
        {"q.png", 70, 'M', "PNG", "", ""},           {"caps.JPEG", 60, 0, "JPEG", "60", "II"},
        {"default.jpg", 0, 'I', "JPEG", "90", "II"}, {"big.jpg", 100, 'M', "JPEG", "100", "MM"},
        {"other.jpg", 80, 'X', "JPEG", "80", "II"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZELPICTURE* picture = EditedPicture(40, 20);
        ASSERT_NE(picture, nullptr);
        zelSetPictureProp(picture, ZEL_PROP_EXIF_BYTE_ORDER, &c.order, sizeof c.order);
        fs::path out = dir / c.name;
        // Quality 0 in the table selects the call without a quality argument, which is expected to
        // write JPEG at 90.
        int written = c.quality ? ExportPictureToFileQ(L"Title", picture, out.wstring().c_str(), c.quality)
                                : ExportPictureToFile(L"Title", picture, out.wstring().c_str());
        ASSERT_EQ(written, 1);
        DestroyPicture(picture);
        // Prints the format and the estimated quality with a space between, for example "JPEG 90".
        // The checks below cut the text at that space.
        std::string id = Shell("identify -format '%m %Q' " + Quote(out) + " 2>&1");
        EXPECT_EQ(id.substr(0, id.find(' ')), c.format) << id;
        // For the PNG the wanted quality is left empty, so the number is not checked.
        if (*c.wantQuality) {
            EXPECT_EQ(id.substr(id.find(' ') + 1), c.wantQuality) << id;
        }
        auto tags = Tags(out, "-ExifByteOrder -Software -ModifyDate");
        // od prints each byte as a character and a zero byte as \0, and tr removes the spacing.
        // The start of the EXIF block then reads Exif\0\0II or Exif\0\0MM, which shows the byte
        // order as stored in the file. 64 bytes are enough to reach it.
        std::string head = Shell("head -c 64 " + Quote(out) + " | od -An -c | tr -d ' \\n'");
        if (*c.wantOrder) {
            EXPECT_EQ(tags["Software"], "Title");
            EXPECT_NE(head.find(std::string("Exif\\0\\0") + c.wantOrder), std::string::npos) << head;
            // ExportPictureToFile stamps the current date, and ExportPictureToFileQ does not.
            EXPECT_EQ(tags.count("ModifyDate"), c.quality ? 0u : 1u) << "date only without a quality";
        } else {
            EXPECT_EQ(tags.count("Software"), 0u) << "no EXIF in a PNG";
            EXPECT_EQ(Tags(out, "-EXIF:all").size(), 0u);
        }
    }
}

// A null title is accepted and does not fail the export: the pixel size is still written, while
// the software name, the EXIF version and the date are left out.
TEST(PictureExport, NullTextWritesOnlyTheSizeItems)
{
    nrtest::CTempDir dir;
    ZELPICTURE* picture = EditedPicture(33, 21);
    ASSERT_NE(picture, nullptr);
    fs::path out = dir / "null.jpg";
    ASSERT_EQ(ExportPictureToFileQ(nullptr, picture, out.wstring().c_str(), 90), 1);
    auto tags = Tags(out, "-EXIF:all");
    EXPECT_EQ(tags["ExifImageWidth"], "33");
    EXPECT_EQ(tags["ExifImageHeight"], "21");
    EXPECT_EQ(tags.count("Software"), 0u);
    EXPECT_EQ(tags.count("ExifVersion"), 0u);
    EXPECT_EQ(tags.count("ModifyDate"), 0u);
    EXPECT_TRUE(SetExifSoftwareAndVersion(L"", picture));
    DestroyPicture(picture);
}

// The export calls report a refusal by returning 0, and the helpers by false, null or E_FAIL. None
// of them may crash on null.
TEST(PictureExport, RefusalsAndHelpers)
{
    nrtest::CTempDir dir;
    ZELPICTURE* picture = EditedPicture(8, 8);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(ExportPictureToFile(L"t", nullptr, (dir / "a.jpg").wstring().c_str()), 0);
    EXPECT_EQ(ExportPictureToFile(L"t", picture, nullptr), 0);
    EXPECT_EQ(ExportPictureToFileQ(L"t", picture, L"", 90), 0);
    // A missing folder is not created; the export fails.
    EXPECT_EQ(ExportPictureToFileQ(L"t", picture, (dir / "nofolder" / "a.jpg").wstring().c_str(), 90), 0);
    // An extension without an encoder is refused before a file is created, so no empty file is
    // left behind.
    EXPECT_EQ(ExportPictureToFileQ(L"t", picture, (dir / "a.psd").wstring().c_str(), 90), 0);
    EXPECT_FALSE(fs::exists(dir / "a.psd"));
    EXPECT_FALSE(SetExifDateNow(nullptr));
    EXPECT_FALSE(SetExifSoftwareAndVersion(L"t", nullptr));
    EXPECT_FALSE(SetExifPixelSize(nullptr));
    EXPECT_EQ(OpenPictureForProperties(nullptr), nullptr);
    EXPECT_EQ(OpenPictureForProperties(L""), nullptr);
    EXPECT_EQ(OpenPictureForProperties((dir / "missing.jpg").wstring().c_str()), nullptr);
    EXPECT_EQ(DestroyPicture(nullptr), E_FAIL);
    // This ends the picture's life, so the checks that need it come before.
    EXPECT_EQ(DestroyPicture(picture), S_OK);

    struct Ext {
        const wchar_t* ext;
        bool jpeg, jpegOrTiff, gif;
    };
    // Case does not matter in any of the three. The JPEG and TIFF checks need the leading dot, so
    // "jpg" is refused, but the GIF check takes "gif" with or without it.
    for (const Ext& e : {Ext{L".jpg", true, true, false}, Ext{L".JPEG", true, true, false},
                         Ext{L".Tif", false, true, false}, Ext{L".tiff", false, true, false},
                         Ext{L".png", false, false, false}, Ext{L"jpg", false, false, false},
                         Ext{L".GIF", false, false, true}, Ext{L"gif", false, false, true}}) {
        EXPECT_EQ(IsJpegExt(e.ext), e.jpeg);
        EXPECT_EQ(IsJpegOrTiffExt(e.ext), e.jpegOrTiff);
        EXPECT_EQ(IsGifExt(e.ext), e.gif);
    }
    EXPECT_FALSE(IsJpegExt(nullptr));
}

} // namespace
