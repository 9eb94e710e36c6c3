// CGVExifMetaDataPicker: opens a picture file's header through the imaging library and copies
// the asked-for EXIF items into the caller's GVEXIF_INFO. Every item goes through a zeroed
// local buffer of its full width and reaches the record only when it was found, so a missing
// or empty item leaves the caller's marker in place. Which items land where is one table.
#include "core/gv_exif_picker.h"

#include <stddef.h>
#include <string.h>
#include <wchar.h>

#include "gv_photo_helper_internal.h"
#include "zel/zel_exif.h"
#include "zel/zel_io.h"

namespace Galvane3 {

namespace {

// File formats whose pictures are held only when they carried EXIF, and those held always.
const LONG kFormatJpeg = ZEL_FORMAT_JPEG;
const LONG kFormatTiff = ZEL_FORMAT_TIFF;
const LONG kFormatHeldAlways1 = 15;
const LONG kFormatHeldAlways2 = 51;

bool AnyNonZero(const void* data, size_t bytes)
{
    const BYTE* p = static_cast<const BYTE*>(data);
    for (size_t i = 0; i < bytes; ++i)
        if (p[i])
            return true;
    return false;
}

// Days from 1601-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysSince1601(int64_t year, int64_t month, int64_t day)
{
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yoe = year - era * 400;
    int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t daysSince1970 = era * 146097 + doe - 719468;
    return daysSince1970 + 134774; // 1601-01-01 lies 134,774 days before 1970-01-01
}

bool IsLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The calendar time as a FILETIME, taken as it stands (no zone); false for a date that does
// not exist or lies outside what a FILETIME holds.
bool CalendarToFileTime(const SYSTEMTIME& t, FILETIME* out)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wHour > 23 ||
        t.wMinute > 59 || t.wSecond > 59 || t.wMilliseconds > 999)
        return false;
    int days = kDays[t.wMonth - 1] + (t.wMonth == 2 && IsLeap(t.wYear) ? 1 : 0);
    if (t.wDay > days)
        return false;
    int64_t seconds =
        DaysSince1601(t.wYear, t.wMonth, t.wDay) * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
    uint64_t ticks = uint64_t(seconds) * 10000000u + uint64_t(t.wMilliseconds) * 10000u;
    out->dwLowDateTime = DWORD(ticks & 0xFFFFFFFFu);
    out->dwHighDateTime = DWORD(ticks >> 32);
    return true;
}

// One item of the record: its mask bit, the library's item, where it lands and how wide it
// is, how many leading bytes must not all be zero for it to count, and whether it is text.
struct CExifItem {
    DWORD bit;
    LONG item;
    size_t offset;
    size_t bytes;
    size_t zeroCheck;
    bool text;
};

#define GV_EXIF_FIELD(field) offsetof(GVEXIF_INFO, field), sizeof(GVEXIF_INFO::field)
#define GV_EXIF_TEXT(field) GV_EXIF_FIELD(field), 8, true
#define GV_EXIF_VALUE(field) GV_EXIF_FIELD(field), 0, false
#define GV_EXIF_NONZERO(field) GV_EXIF_FIELD(field), sizeof(GVEXIF_INFO::field), false

// In the order the items are read.
const CExifItem kExifItems[] = {
    {GVEXIF_MODEL, ZEL_EXIF_MODEL, GV_EXIF_TEXT(szModel)},
    {GVEXIF_EXPOSURE_MODE, ZEL_EXIF_EXPOSURE_MODE, GV_EXIF_VALUE(wExposureMode)},
    {GVEXIF_SOFTWARE, ZEL_EXIF_SOFTWARE, GV_EXIF_TEXT(szSoftware)},
    {GVEXIF_EXPOSURE_PROGRAM, ZEL_EXIF_EXPOSURE_PROGRAM, GV_EXIF_VALUE(wExposureProgram)},
    {GVEXIF_EXPOSURE_TIME, ZEL_EXIF_EXPOSURE_TIME, GV_EXIF_VALUE(ExposureTime)},
    {GVEXIF_EXPOSURE_BIAS, ZEL_EXIF_EXPOSURE_BIAS, GV_EXIF_VALUE(ExposureBias)},
    {GVEXIF_ISO, ZEL_EXIF_ISO, GV_EXIF_VALUE(dwISOSpeed)},
    {GVEXIF_FNUMBER, ZEL_EXIF_FNUMBER, GV_EXIF_VALUE(FNumber)},
    {GVEXIF_MAX_APERTURE, ZEL_EXIF_MAX_APERTURE, GV_EXIF_VALUE(MaxAperture)},
    {GVEXIF_FLASH, ZEL_EXIF_FLASH, GV_EXIF_VALUE(wFlash)},
    {GVEXIF_FOCAL_LENGTH, ZEL_EXIF_FOCAL_LENGTH, GV_EXIF_VALUE(FocalLength)},
    {GVEXIF_METERING_MODE, ZEL_EXIF_METERING_MODE, GV_EXIF_VALUE(wMeteringMode)},
    {GVEXIF_ORIENTATION, ZEL_EXIF_ORIENTATION, GV_EXIF_VALUE(wOrientation)},
    {GVEXIF_LENS_MODEL, ZEL_EXIF_LENS_MODEL, GV_EXIF_TEXT(szLensModel)},
    {GVEXIF_MAKE, ZEL_EXIF_MAKE, GV_EXIF_TEXT(szMake)},
    {GVEXIF_SHOOTING_TIME, ZEL_EXIF_DATETIME_ORIGINAL, GV_EXIF_VALUE(ftShootingTime)},
    {GVEXIF_RATING, ZEL_EXIF_RATING, GV_EXIF_VALUE(wRating)},
    {GVEXIF_GPS, ZEL_EXIF_GPS_LATITUDE_REF, GV_EXIF_NONZERO(GPSLatitudeRef)},
    {GVEXIF_GPS, ZEL_EXIF_GPS_LATITUDE, GV_EXIF_NONZERO(GPSLatitude)},
    {GVEXIF_GPS, ZEL_EXIF_GPS_LONGITUDE_REF, GV_EXIF_NONZERO(GPSLongitudeRef)},
    {GVEXIF_GPS, ZEL_EXIF_GPS_LONGITUDE, GV_EXIF_NONZERO(GPSLongitude)},
    {GVEXIF_GPS, ZEL_EXIF_GPS_ALTITUDE_REF, GV_EXIF_NONZERO(GPSAltitudeRef)},
    {GVEXIF_GPS, ZEL_EXIF_GPS_ALTITUDE, GV_EXIF_NONZERO(GPSAltitude)},
    {GVEXIF_AUX_FILE, ZEL_EXIF_AUX_PATH, GV_EXIF_VALUE(dwHasAuxFile)},
    {GVEXIF_WHITE_BALANCE, ZEL_EXIF_WHITE_BALANCE, GV_EXIF_VALUE(wWhiteBalance)},
    {GVEXIF_BRIGHTNESS, ZEL_EXIF_BRIGHTNESS, GV_EXIF_VALUE(Brightness)},
    {GVEXIF_CONTRAST, ZEL_EXIF_CONTRAST, GV_EXIF_VALUE(wContrast)},
    {GVEXIF_SATURATION, ZEL_EXIF_SATURATION, GV_EXIF_VALUE(wSaturation)},
};

#undef GV_EXIF_NONZERO
#undef GV_EXIF_VALUE
#undef GV_EXIF_TEXT
#undef GV_EXIF_FIELD

const size_t kLargestItem = sizeof(GVEXIF_INFO::szModel);

} // namespace

CGVExifMetaDataPicker::~CGVExifMetaDataPicker()
{
    Close();
}

void CGVExifMetaDataPicker::Close()
{
    if (m_picture)
        zelDestroyPicture(m_picture);
    m_picture = nullptr;
}

bool CGVExifMetaDataPicker::Read(LONG item, void* buffer, LONG size) const
{
    try {
        return m_picture && zelGetExifInfo(m_picture, item, buffer, size) > 0;
    } catch (...) {
        return false;
    }
}

int CGVExifMetaDataPicker::Open(const wchar_t* path)
{
    Close();
    if (!path || !*path)
        return 0;
    m_picture = zelCreatePicture(0);
    if (!m_picture)
        return 0;
    // A readability probe before the import.
    ZELSTREAM* probe = Zel0FSRCreateWithPath(path);
    if (!probe) {
        Close();
        return 0;
    }
    Zel0FSRRelease(probe);
    if (GVPhotoImportHeader(m_picture, path) != ZEL_OK) {
        Close();
        return 0;
    }
    LONG format = -1;
    if (zelGetPictureProp(m_picture, ZEL_PROP_FORMAT, &format, sizeof format) != ZEL_OK)
        format = -1;
    bool held = false;
    if (format == kFormatJpeg || format == kFormatTiff) {
        LONG hasExif = 0;
        held = Read(ZEL_EXIF_HAS_EXIF, &hasExif, sizeof hasExif) && hasExif != 0;
    } else if (format == kFormatHeldAlways1 || format == kFormatHeldAlways2) {
        held = true;
    }
    if (!held)
        Close();
    return held ? 1 : 0;
}

int CGVExifMetaDataPicker::GetShootingTime(FILETIME* out)
{
    wchar_t text[50];
    wmemset(text, 0, 50);
    if (!Read(ZEL_EXIF_DATETIME_ORIGINAL, text, LONG(sizeof text)) || !AnyNonZero(text, 8))
        return 0;
    text[49] = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    SYSTEMTIME t{};
    if (out && swscanf(text, L"%d:%d:%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) >= 1 &&
        year >= 0 && month >= 0 && day >= 0 && hour >= 0 && minute >= 0 && second >= 0 && year <= 0xFFFF &&
        month <= 0xFFFF && day <= 0xFFFF && hour <= 0xFFFF && minute <= 0xFFFF && second <= 0xFFFF) {
        t.wYear = WORD(year);
        t.wMonth = WORD(month);
        t.wDay = WORD(day);
        t.wHour = WORD(hour);
        t.wMinute = WORD(minute);
        t.wSecond = WORD(second);
        FILETIME ft;
        if (CalendarToFileTime(t, &ft))
            *out = ft;
    }
    return 1;
}

HRESULT CGVExifMetaDataPicker::GetExifMetaData(const wchar_t* path, DWORD mask, GVEXIF_INFO* info)
{
    // A size word other than ours would have the picker write past the caller's record or
    // leave its fields where the caller does not expect them.
    if (!path || !*path || !info || info->dwSize != sizeof(GVEXIF_INFO))
        return E_FAIL;
    CGVExifMetaDataPicker picker;
    if (!picker.Open(path))
        return E_FAIL;
    bool found = false;

    BYTE version[4] = {0, 0, 0, 0};
    if (picker.Read(ZEL_EXIF_VERSION, version, sizeof version)) {
        for (int i = 0; i < 4; ++i)
            info->szExifVersion[i] = wchar_t(version[i]);
        info->szExifVersion[4] = 0;
        found = true;
    }
    BYTE* record = reinterpret_cast<BYTE*>(info);
    for (const CExifItem& entry : kExifItems) {
        if (!(mask & entry.bit))
            continue;
        if (entry.item == ZEL_EXIF_DATETIME_ORIGINAL) {
            found = picker.GetShootingTime(&info->ftShootingTime) || found;
            continue;
        }
        if (entry.item == ZEL_EXIF_AUX_PATH) {
            // Only noted: a path the library reports is never acted on, so reading metadata
            // can never remove a file named by what a picture file carries.
            wchar_t aux[260];
            wmemset(aux, 0, 260);
            if (picker.Read(ZEL_EXIF_AUX_PATH, aux, LONG(sizeof aux)) && AnyNonZero(aux, 8) && aux[0] != 0) {
                info->dwHasAuxFile = 1;
                found = true;
            }
            continue;
        }
        BYTE local[kLargestItem];
        memset(local, 0, sizeof local);
        if (entry.bytes > sizeof local || !picker.Read(entry.item, local, LONG(entry.bytes)) ||
            (entry.zeroCheck && !AnyNonZero(local, entry.zeroCheck)))
            continue;
        if (entry.text)
            reinterpret_cast<wchar_t*>(local)[entry.bytes / sizeof(wchar_t) - 1] = 0;
        memcpy(record + entry.offset, local, entry.bytes);
        found = true;
    }
    return found ? S_OK : E_FAIL;
}

} // namespace Galvane3
