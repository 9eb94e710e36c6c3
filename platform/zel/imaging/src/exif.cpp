// EXIF items over exiv2. Every exiv2 call is guarded: a malformed block or file becomes a
// failed call, never an exception across the C-style API. Item ids map to exiv2 keys here.
#include <string.h>

#include <exiv2/exiv2.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "exif_store.h"
#include "text_convert.h"
#include "zel_internal.h"

namespace zel {

// Holds a picture's EXIF data and gives numbered access to it through fixed binary layouts or wide
// text. Data enters from a raw EXIF block or a whole image in memory, and leaves as a JPEG APP1
// payload, a thumbnail or an update of a file on disk. The get, set and remove calls look an item
// up in one table, whose key finds the exiv2 entry and whose shape selects the conversion. A null
// store and an empty one both mean that there is no EXIF.
class CExifStore {
public:
    Exiv2::ExifData data;
};

namespace {

// The shape fixes the caller's buffer layout: Short takes 2 bytes, Long and Bytes4 take 4, Byte
// takes 1, Rational and SRational take two int32 values, Rational3 takes six, and Text is wchar_t
// characters. Get and set must agree on it.
enum class Shape { Short, Long, Rational, SRational, Rational3, Text, Bytes4, Byte };

struct ItemInfo {
    LONG item;
    const char* key;
    Shape shape;
};

// Only items listed here are reachable by number; the rest of a file's EXIF is kept as is.
const ItemInfo kItems[] = {
    {ZEL_EXIF_IMAGE_DESCRIPTION, "Exif.Image.ImageDescription", Shape::Text},
    {ZEL_EXIF_MAKE, "Exif.Image.Make", Shape::Text},
    {ZEL_EXIF_MODEL, "Exif.Image.Model", Shape::Text},
    {ZEL_EXIF_ORIENTATION, "Exif.Image.Orientation", Shape::Short},
    {ZEL_EXIF_SOFTWARE, "Exif.Image.Software", Shape::Text},
    {ZEL_EXIF_DATETIME, "Exif.Image.DateTime", Shape::Text},
    {ZEL_EXIF_ARTIST, "Exif.Image.Artist", Shape::Text},
    {ZEL_EXIF_COPYRIGHT, "Exif.Image.Copyright", Shape::Text},
    {ZEL_EXIF_RATING, "Exif.Image.Rating", Shape::Short},
    {ZEL_EXIF_EXPOSURE_TIME, "Exif.Photo.ExposureTime", Shape::Rational},
    {ZEL_EXIF_FNUMBER, "Exif.Photo.FNumber", Shape::Rational},
    {ZEL_EXIF_EXPOSURE_PROGRAM, "Exif.Photo.ExposureProgram", Shape::Short},
    {ZEL_EXIF_ISO, "Exif.Photo.ISOSpeedRatings", Shape::Long},
    {ZEL_EXIF_VERSION, "Exif.Photo.ExifVersion", Shape::Bytes4},
    {ZEL_EXIF_DATETIME_ORIGINAL, "Exif.Photo.DateTimeOriginal", Shape::Text},
    {ZEL_EXIF_DATETIME_DIGITIZED, "Exif.Photo.DateTimeDigitized", Shape::Text},
    {ZEL_EXIF_SHUTTER_SPEED, "Exif.Photo.ShutterSpeedValue", Shape::SRational},
    {ZEL_EXIF_APERTURE, "Exif.Photo.ApertureValue", Shape::Rational},
    {ZEL_EXIF_BRIGHTNESS, "Exif.Photo.BrightnessValue", Shape::SRational},
    {ZEL_EXIF_EXPOSURE_BIAS, "Exif.Photo.ExposureBiasValue", Shape::SRational},
    {ZEL_EXIF_MAX_APERTURE, "Exif.Photo.MaxApertureValue", Shape::Rational},
    {ZEL_EXIF_SUBJECT_DISTANCE, "Exif.Photo.SubjectDistance", Shape::Rational},
    {ZEL_EXIF_METERING_MODE, "Exif.Photo.MeteringMode", Shape::Short},
    {ZEL_EXIF_LIGHT_SOURCE, "Exif.Photo.LightSource", Shape::Short},
    {ZEL_EXIF_FLASH, "Exif.Photo.Flash", Shape::Short},
    {ZEL_EXIF_FOCAL_LENGTH, "Exif.Photo.FocalLength", Shape::Rational},
    {ZEL_EXIF_USER_COMMENT, "Exif.Photo.UserComment", Shape::Text},
    {ZEL_EXIF_COLOR_SPACE, "Exif.Photo.ColorSpace", Shape::Short},
    {ZEL_EXIF_PIXEL_X, "Exif.Photo.PixelXDimension", Shape::Long},
    {ZEL_EXIF_PIXEL_Y, "Exif.Photo.PixelYDimension", Shape::Long},
    {ZEL_EXIF_SENSING_METHOD, "Exif.Photo.SensingMethod", Shape::Short},
    {ZEL_EXIF_CUSTOM_RENDERED, "Exif.Photo.CustomRendered", Shape::Short},
    {ZEL_EXIF_EXPOSURE_MODE, "Exif.Photo.ExposureMode", Shape::Short},
    {ZEL_EXIF_WHITE_BALANCE, "Exif.Photo.WhiteBalance", Shape::Short},
    {ZEL_EXIF_DIGITAL_ZOOM, "Exif.Photo.DigitalZoomRatio", Shape::Rational},
    {ZEL_EXIF_FOCAL_LENGTH_35MM, "Exif.Photo.FocalLengthIn35mmFilm", Shape::Short},
    {ZEL_EXIF_SCENE_CAPTURE, "Exif.Photo.SceneCaptureType", Shape::Short},
    {ZEL_EXIF_GAIN_CONTROL, "Exif.Photo.GainControl", Shape::Short},
    {ZEL_EXIF_CONTRAST, "Exif.Photo.Contrast", Shape::Short},
    {ZEL_EXIF_SATURATION, "Exif.Photo.Saturation", Shape::Short},
    {ZEL_EXIF_SHARPNESS, "Exif.Photo.Sharpness", Shape::Short},
    {ZEL_EXIF_LENS_MAKE, "Exif.Photo.LensMake", Shape::Text},
    {ZEL_EXIF_LENS_MODEL, "Exif.Photo.LensModel", Shape::Text},
    {ZEL_EXIF_GPS_VERSION, "Exif.GPSInfo.GPSVersionID", Shape::Bytes4},
    {ZEL_EXIF_GPS_LATITUDE_REF, "Exif.GPSInfo.GPSLatitudeRef", Shape::Bytes4},
    {ZEL_EXIF_GPS_LATITUDE, "Exif.GPSInfo.GPSLatitude", Shape::Rational3},
    {ZEL_EXIF_GPS_LONGITUDE_REF, "Exif.GPSInfo.GPSLongitudeRef", Shape::Bytes4},
    {ZEL_EXIF_GPS_LONGITUDE, "Exif.GPSInfo.GPSLongitude", Shape::Rational3},
    {ZEL_EXIF_GPS_ALTITUDE_REF, "Exif.GPSInfo.GPSAltitudeRef", Shape::Byte},
    {ZEL_EXIF_GPS_ALTITUDE, "Exif.GPSInfo.GPSAltitude", Shape::Rational},
};

// Callers treat a null result differently: get returns 0, set returns ZEL_ERR_NOT_FOUND and remove
// returns ZEL_ERR_ARGUMENT.
const ItemInfo* FindItem(LONG item)
{
    for (const ItemInfo& info : kItems)
        if (info.item == item)
            return &info;
    return nullptr;
}

// exiv2 prints its warnings to standard error unless told otherwise.
void QuietExiv2()
{
    // The log level belongs to the whole library, so other exiv2 users in the process are muted as
    // well.
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // The XMP toolkit must be set up once before threads read files that carry XMP.
        Exiv2::XmpParser::initialize();
    });
}

// The letters are the first characters of the TIFF marks "II" and "MM". An unknown order gives 0,
// which ExifStoreEncodeApp1 treats as little-endian.
LONG ByteOrderOf(Exiv2::ByteOrder order)
{
    return order == Exiv2::littleEndian ? 'I' : order == Exiv2::bigEndian ? 'M' : 0;
}

// The undefined and text types are left out on purpose, so a numeric item stored that way reads as
// absent.
bool IsIntegerType(Exiv2::TypeId type)
{
    return type == Exiv2::unsignedByte || type == Exiv2::unsignedShort || type == Exiv2::unsignedLong ||
           type == Exiv2::signedByte || type == Exiv2::signedShort || type == Exiv2::signedLong;
}

bool IsRationalType(Exiv2::TypeId type)
{
    return type == Exiv2::unsignedRational || type == Exiv2::signedRational;
}

// One decimal number ("34", "34.0118", or with a decimal comma) as a rational; at most nine
// digits after the point so that the numerator stays within 32 bits.
bool DecimalToRational(const std::string& text, int32_t* num, int32_t* den)
{
    // value collects the digits as if there were no point, and scale is the matching power of ten:
    // "34.0118" gives 340118 and 10000.
    int64_t value = 0, scale = 1;
    bool point = false, digits = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // Digits past the ninth decimal are dropped, not rounded, which also keeps scale
            // within int32.
            if (point && scale >= 1000000000)
                continue;
            value = value * 10 + (c - '0');
            if (point)
                scale *= 10;
            digits = true;
            // Testing after each digit means value cannot come near the int64 limit, however long
            // the text is.
            if (value > INT32_MAX)
                return false;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            // A sign, an inner space or a second point makes the text invalid. The outputs are not
            // written in that case.
            return false;
        }
    }
    // Trailing zeros are cancelled so that whole numbers get denominator 1: "52.0" goes from
    // 520/10 to 52/1. The scale test ends the loop for zero and keeps "50" at 50/1.
    while (scale > 1 && value % 10 == 0) {
        value /= 10;
        scale /= 10;
    }
    *num = int32_t(value);
    *den = int32_t(scale);
    // An empty text or a lone point has no digits and fails, although the outputs then hold 0/1.
    return digits;
}

// GPS coordinates some phones store as text instead of three rationals: "52/1 50/1 3401/100",
// "52.0 50.0 34.0118", "52,50,34.0118" or, with decimal commas, "52,00000,50,00000,34,01180".
// Anything else is no coordinate.
bool ParseGpsText(std::string text, int32_t r[6])
{
    // Trailing padding would otherwise end up in the last field and make its number invalid.
    while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
        text.pop_back();
    std::vector<std::string> fields;
    std::string field;
    bool rationals = text.find('/') != std::string::npos;
    // A comma separates fields only if no space or semicolon does, or if the text holds rationals.
    // In "52,5 50,0 34,0" it is therefore the decimal point.
    bool commaSeparated = text.find(' ') == std::string::npos && text.find(';') == std::string::npos;
    // The added space closes the last field. Runs of separators produce no empty fields, and "52,
    // 50, 34.01" works too, since the comma left in "52," reads as a point with no decimals.
    for (char c : text + " ") {
        bool separator = c == ' ' || c == ';' || (c == ',' && (commaSeparated || rationals));
        if (!separator) {
            field += c;
        } else if (!field.empty()) {
            fields.push_back(field);
            field.clear();
        }
    }
    if (rationals) {
        if (fields.size() != 3)
            return false;
        for (size_t i = 0; i < 3; ++i) {
            size_t slash = fields[i].find('/');
            // A field without a slash becomes an empty numerator, which DecimalToRational refuses,
            // so mixed forms are rejected.
            std::string top = slash == std::string::npos ? "" : fields[i].substr(0, slash);
            std::string bottom = slash == std::string::npos ? "" : fields[i].substr(slash + 1);
            // A whole number always comes back with denominator 1. That test alone would accept
            // "52.0", which reduces to 52/1, hence the separate search for a point.
            int32_t one = 0;
            // Whole numbers on both sides: a decimal point there is no rational.
            if (!DecimalToRational(top, &r[2 * i], &one) || one != 1 ||
                !DecimalToRational(bottom, &r[2 * i + 1], &one) || one != 1 || r[2 * i + 1] == 0 ||
                top.find_first_of(".,") != std::string::npos ||
                bottom.find_first_of(".,") != std::string::npos)
                return false;
        }
        return true;
    }
    // Six comma-separated fields without a point are three numbers with decimal commas.
    if (fields.size() == 6 && text.find('.') == std::string::npos) {
        std::vector<std::string> joined;
        // "34" and "01180" become "34.01180", which the loop below turns into 340118/10000.
        for (size_t i = 0; i < 6; i += 2)
            joined.push_back(fields[i] + "." + fields[i + 1]);
        fields = joined;
    }
    if (fields.size() != 3)
        return false;
    // A failure here can leave r partly filled, so the caller must ignore it when the result is
    // false.
    for (size_t i = 0; i < 3; ++i)
        if (!DecimalToRational(fields[i], &r[2 * i], &r[2 * i + 1]))
            return false;
    return true;
}

// Copies all values or none: a buffer that is too small is left untouched and gives an error,
// otherwise the byte count is returned. memcpy lets the caller's buffer be unaligned.
template <class T> LONG PutFixed(void* buffer, LONG size, const T* values, size_t count)
{
    size_t bytes = sizeof(T) * count;
    if (size < LONG(bytes))
        return ZEL_ERR_ARGUMENT;
    memcpy(buffer, values, bytes);
    return LONG(bytes);
}

} // namespace

CExifStore* ExifStoreCreate()
{
    // Failure to allocate shows up as null, which zelSetExifInfo turns into ZEL_ERR_MEMORY.
    return new (std::nothrow) CExifStore();
}

void ExifStoreDestroy(CExifStore* store)
{
    delete store;
}

// Null means either that there was nothing to copy or that the copy failed; the caller can tell
// which by checking its source.
CExifStore* ExifStoreClone(const CExifStore* store)
{
    try {
        return store ? new CExifStore(*store) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

bool ExifStoreDecode(CExifStore* store, const BYTE* data, size_t size, LONG* byteOrder)
{
    if (!store || !data)
        return false;
    QuietExiv2();
    // Both a full APP1 payload and a bare TIFF block are accepted. The size test comes first so
    // that memcmp stays inside short input.
    if (size >= 6 && memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    // A TIFF header takes 8 bytes, counted after the prefix is removed: 13 bytes with the prefix
    // leave 7 and are refused. The upper bound keeps the cast to uint32_t exact.
    if (size < 8 || size > 0x7FFFFFFF)
        return false;
    try {
        Exiv2::ByteOrder order = Exiv2::ExifParser::decode(store->data, data, uint32_t(size));
        if (byteOrder)
            *byteOrder = ByteOrderOf(order);
        // A block that exiv2 does not recognise yields an invalid order instead of an exception,
        // and byteOrder is then 0.
        return order != Exiv2::invalidByteOrder;
    } catch (...) {
        // An exception may come midway through decoding, so whatever was already stored is
        // discarded.
        store->data.clear();
        return false;
    }
}

bool ExifStoreReadFile(CExifStore* store, const BYTE* data, size_t size, LONG* byteOrder)
{
    if (!store || !data || size == 0 || size > 0x7FFFFFFF)
        return false;
    QuietExiv2();
    try {
        // exiv2 reads straight from the caller's memory, which has to stay valid until the
        // metadata has been copied out below.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, long(size));
        if (!image.get())
            return false;
        image->readMetadata();
        // The image object goes away at the end of the block, so the store takes its own copy,
        // replacing what it held before.
        store->data = image->exifData();
        if (byteOrder)
            *byteOrder = ByteOrderOf(image->byteOrder());
        // A readable image without EXIF also returns false, though byteOrder may have been set by
        // then.
        return !store->data.empty();
    } catch (...) {
        store->data.clear();
        return false;
    }
}

// Every failure gives an empty vector: no data, an encoding error or a block too large for one
// segment. Nothing is truncated.
std::vector<BYTE> ExifStoreEncodeApp1(const CExifStore* store, LONG byteOrder)
{
    std::vector<BYTE> out;
    if (!store || store->data.empty())
        return out;
    QuietExiv2();
    try {
        Exiv2::Blob blob;
        // Any byteOrder other than 'M' selects little-endian, including the 0 that stands for an
        // unknown order.
        Exiv2::ExifParser::encode(blob, byteOrder == 'M' ? Exiv2::bigEndian : Exiv2::littleEndian,
                                  store->data);
        // A JPEG segment holds at most 65533 bytes after its length word.
        if (blob.empty() || blob.size() + 6 > 65533)
            return out;
        static const BYTE kHead[6] = {'E', 'x', 'i', 'f', 0, 0};
        // The six-byte prefix counts toward the segment limit, so the encoded block itself may be
        // at most 65527 bytes.
        out.assign(kHead, kHead + 6);
        out.insert(out.end(), blob.begin(), blob.end());
    } catch (...) {
        // The prefix may already be in place when the insert throws, and a prefix alone must not
        // pass for a valid payload.
        out.clear();
    }
    return out;
}

bool ExifStoreWriteToFile(const CExifStore* store, const std::string& path)
{
    // Having nothing to write counts as success, and the file is not opened. EXIF already in it
    // therefore stays.
    if (!store || store->data.empty())
        return true;
    QuietExiv2();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        if (!image.get())
            return false;
        // Reading first loads the file's other metadata, such as XMP and IPTC, so that
        // writeMetadata keeps it. The EXIF part is replaced as a whole.
        image->readMetadata();
        image->setExifData(store->data);
        image->writeMetadata();
        return true;
    } catch (...) {
        return false;
    }
}

bool ExifStoreEmpty(const CExifStore* store)
{
    return !store || store->data.empty();
}

std::vector<BYTE> ExifStoreThumbnail(const CExifStore* store)
{
    std::vector<BYTE> out;
    if (!store || store->data.empty())
        return out;
    try {
        Exiv2::ExifThumbC thumb(store->data);
        // Thumbnails in other formats, or none at all, give an empty result.
        if (std::string(thumb.mimeType()) != "image/jpeg")
            return out;
        // buf owns the thumbnail bytes only within this block, hence the copy into the vector.
        Exiv2::DataBuf buf = thumb.copy();
        if (buf.size_ > 0)
            out.assign(buf.pData_, buf.pData_ + buf.size_);
    } catch (...) {
        out.clear();
    }
    return out;
}

} // namespace zel

using zel::CExifStore;

// Returns the number of bytes written, 0 if the item is unknown, absent or stored in an unsuitable
// type, or an error code for bad arguments or a buffer that is too small.
LONG zelGetExifInfo(const ZELPICTURE* picture, LONG item, void* buffer, LONG size)
{
    if (!picture || !buffer || size <= 0)
        return ZEL_ERR_ARGUMENT;
    // This item has no table entry, so it must be answered before the lookup. It writes a LONG of
    // 0 or 1 and also works for a picture without a store.
    if (item == ZEL_EXIF_HAS_EXIF) {
        LONG has = zel::ExifStoreEmpty(picture->exif) ? 0 : 1;
        return zel::PutFixed(buffer, size, &has, 1);
    }
    const zel::ItemInfo* info = zel::FindItem(item);
    if (!info || zel::ExifStoreEmpty(picture->exif))
        return 0;
    try {
        const Exiv2::ExifData& data = picture->exif->data;
        auto it = data.findKey(Exiv2::ExifKey(info->key));
        // The conversions below read component 0, so a value without components is treated as
        // absent.
        if (it == data.end() || it->count() == 0)
            return 0;
        const Exiv2::Value& v = it->value();
        // A number is read only from an item stored as a number: exiv2 would turn the
        // characters of a text item into their codes.
        bool integer = zel::IsIntegerType(v.typeId()), rational = zel::IsRationalType(v.typeId());
        switch (info->shape) {
        case zel::Shape::Short: {
            long value = v.toLong(0);
            // A value out of range reads as absent instead of wrapping: a stored 70000 would
            // otherwise come back as 4464.
            if (!integer || value < 0 || value > 0xFFFF)
                return 0;
            uint16_t s = uint16_t(value);
            return zel::PutFixed(buffer, size, &s, 1);
        }
        case zel::Shape::Byte: {
            long value = v.toLong(0);
            if (!integer || value < 0 || value > 0xFF)
                return 0;
            uint8_t b = uint8_t(value);
            return zel::PutFixed(buffer, size, &b, 1);
        }
        // Values stored with 8 or 16 bits are widened, so the caller gets 4 bytes whatever the
        // file used. ISO is usually stored as a short.
        case zel::Shape::Long: {
            if (!integer)
                return 0;
            int32_t l = int32_t(v.toLong(0));
            return zel::PutFixed(buffer, size, &l, 1);
        }
        case zel::Shape::Rational:
        case zel::Shape::SRational:
        case zel::Shape::Rational3: {
            size_t n = info->shape == zel::Shape::Rational3 ? 3 : 1;
            // Only the coordinate items accept text here. Both this path and the rational one
            // below deliver six int32 values, so the caller cannot tell them apart.
            if (n == 3 && v.typeId() == Exiv2::asciiString) {
                int32_t r[6];
                return zel::ParseGpsText(v.toString(), r) ? zel::PutFixed(buffer, size, r, 6) : 0;
            }
            if (!rational)
                return 0;
            // A coordinate with fewer than three parts reads as absent, because the loop would ask
            // for components that are not there.
            if (size_t(v.count()) < n)
                return 0;
            int32_t r[6];
            for (size_t i = 0; i < n; ++i) {
                Exiv2::Rational q = v.toRational(long(i));
                r[2 * i] = q.first;
                r[2 * i + 1] = q.second;
            }
            // A single rational fills r[0] and r[1], 8 bytes; a coordinate fills all six, 24
            // bytes.
            return zel::PutFixed(buffer, size, r, 2 * n);
        }
        // Output is always 4 bytes padded with zeros: a reference stored as "N" gives 'N', 0, 0,
        // 0. Text of four or more characters leaves no terminator.
        case zel::Shape::Bytes4: {
            BYTE b[4] = {0, 0, 0, 0};
            if (v.typeId() == Exiv2::asciiString) {
                std::string s = v.toString();
                memcpy(b, s.data(), std::min<size_t>(s.size(), 4));
            } else {
                for (long i = 0; i < 4 && i < v.count(); ++i)
                    b[i] = BYTE(v.toLong(i));
            }
            return zel::PutFixed(buffer, size, b, 4);
        }
        case zel::Shape::Text: {
            // For a user comment, toString would put the charset label in front of the text;
            // comment() returns the text alone.
            const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&v);
            std::string s = comment ? comment->comment() : v.toString();
            while (!s.empty() && s.back() == '\0')
                s.pop_back();
            std::wstring w = zel::Utf8ToWide(s);
            // Room is counted in characters, and a zero must be caught before room - 1 wraps.
            // Unlike the numeric shapes, long text is cut to fit: with 2-byte characters, a
            // 10-byte buffer receives four and the terminator.
            size_t room = size_t(size) / sizeof(wchar_t);
            if (room == 0)
                return ZEL_ERR_ARGUMENT;
            size_t n = std::min(w.size(), room - 1);
            wchar_t* out = static_cast<wchar_t*>(buffer);
            memcpy(out, w.data(), n * sizeof(wchar_t));
            out[n] = 0;
            // The count includes the terminator, so an empty text still differs from the 0 that
            // means absent.
            return LONG((n + 1) * sizeof(wchar_t));
        }
        }
    } catch (...) {
        return 0;
    }
    return 0;
}

LONG zelSetExifInfo(ZELPICTURE* picture, LONG item, const void* buffer, LONG size)
{
    if (!picture || !buffer || size <= 0)
        return ZEL_ERR_ARGUMENT;
    const zel::ItemInfo* info = zel::FindItem(item);
    if (!info)
        return ZEL_ERR_NOT_FOUND;
    // The store is created before the buffer is checked, so a failed call may leave an empty one
    // behind, which ExifStoreEmpty reports as no EXIF.
    if (!picture->exif && !(picture->exif = zel::ExifStoreCreate()))
        return ZEL_ERR_MEMORY;
    auto need = [&](size_t bytes) { return size_t(size) >= bytes; };
    try {
        Exiv2::ExifData& data = picture->exif->data;
        // The new value is built completely before data is touched, so a bad size or a failed
        // conversion leaves the old entry as it was.
        Exiv2::Value::AutoPtr value;
        switch (info->shape) {
        case zel::Shape::Short: {
            if (!need(2))
                return ZEL_ERR_ARGUMENT;
            uint16_t s;
            // memcpy avoids any demand on the alignment of the caller's buffer.
            memcpy(&s, buffer, 2);
            value = Exiv2::Value::create(Exiv2::unsignedShort);
            value->read(std::to_string(s));
            break;
        }
        case zel::Shape::Byte: {
            // No size test is needed for one byte, since size is already known to be positive.
            value = Exiv2::Value::create(Exiv2::unsignedByte);
            value->read(std::to_string(*static_cast<const uint8_t*>(buffer)));
            break;
        }
        case zel::Shape::Long: {
            if (!need(4))
                return ZEL_ERR_ARGUMENT;
            int32_t l;
            memcpy(&l, buffer, 4);
            // EXIF defines the ISO tag as a 16-bit short, though callers pass it in 4 bytes like
            // the other Long items.
            bool shortTag = item == ZEL_EXIF_ISO;
            value = Exiv2::Value::create(shortTag ? Exiv2::unsignedShort : Exiv2::unsignedLong);
            value->read(std::to_string(shortTag ? uint16_t(l) : uint32_t(l)));
            break;
        }
        case zel::Shape::Rational:
        case zel::Shape::SRational:
        case zel::Shape::Rational3: {
            size_t n = info->shape == zel::Shape::Rational3 ? 3 : 1;
            if (!need(8 * n))
                return ZEL_ERR_ARGUMENT;
            int32_t r[6];
            memcpy(r, buffer, 8 * n);
            value = Exiv2::Value::create(info->shape == zel::Shape::SRational ? Exiv2::signedRational
                                                                              : Exiv2::unsignedRational);
            std::string text;
            // exiv2 parses rationals from text, so three pairs become, for example, "52/1 50/1
            // 3401/100".
            for (size_t i = 0; i < n; ++i)
                text += (i ? " " : "") + std::to_string(r[2 * i]) + "/" + std::to_string(r[2 * i + 1]);
            value->read(text);
            break;
        }
        case zel::Shape::Bytes4: {
            if (!need(4))
                return ZEL_ERR_ARGUMENT;
            const BYTE* b = static_cast<const BYTE*>(buffer);
            // The reference items are text in EXIF. strnlen stops at the first zero or after four
            // bytes, so 'N', 0, 0, 0 is stored as "N" and a missing terminator does no harm.
            if (item == ZEL_EXIF_GPS_LATITUDE_REF || item == ZEL_EXIF_GPS_LONGITUDE_REF) {
                value = Exiv2::Value::create(Exiv2::asciiString);
                value->read(std::string(reinterpret_cast<const char*>(b),
                                        strnlen(reinterpret_cast<const char*>(b), 4)));
            } else {
                // The EXIF version has type undefined in the standard, which leaves the GPS
                // version as the byte-typed item here.
                value =
                    Exiv2::Value::create(item == ZEL_EXIF_VERSION ? Exiv2::undefined : Exiv2::unsignedByte);
                // The byte order argument has no effect on single-byte components.
                value->read(b, 4, Exiv2::littleEndian);
            }
            break;
        }
        case zel::Shape::Text: {
            const wchar_t* w = static_cast<const wchar_t*>(buffer);
            size_t n = 0, room = size_t(size) / sizeof(wchar_t);
            // The text ends at the first zero or at the end of the buffer, so a terminator is
            // optional.
            while (n < room && w[n])
                ++n;
            std::string text = zel::WideToUtf8(std::wstring(w, n));
            if (item == ZEL_EXIF_USER_COMMENT) {
                value = Exiv2::Value::create(Exiv2::comment);
                text = "charset=Ascii " + text;
            } else {
                value = Exiv2::Value::create(Exiv2::asciiString);
            }
            value->read(text);
            break;
        }
        }
        // The index operator adds the entry if it is missing and otherwise overwrites it, with the
        // type of the new value replacing the old type.
        data[info->key] = *value;
        return ZEL_OK;
    } catch (...) {
        return ZEL_ERR_FAIL;
    }
}

LONG zelRemoveExifInfo(ZELPICTURE* picture, LONG item)
{
    const zel::ItemInfo* info = zel::FindItem(item);
    // An unknown item is an argument error here, while a known item that is not present gives
    // ZEL_ERR_NOT_FOUND.
    if (!picture || !info)
        return ZEL_ERR_ARGUMENT;
    if (zel::ExifStoreEmpty(picture->exif))
        return ZEL_ERR_NOT_FOUND;
    try {
        Exiv2::ExifData& data = picture->exif->data;
        auto it = data.findKey(Exiv2::ExifKey(info->key));
        if (it == data.end())
            return ZEL_ERR_NOT_FOUND;
        // Removing the last entry leaves an empty store in place, and ZEL_EXIF_HAS_EXIF then reads
        // 0.
        data.erase(it);
        return ZEL_OK;
    } catch (...) {
        return ZEL_ERR_FAIL;
    }
}
