// CGVExifMetaDataPicker: opens a picture file's header through the imaging library and copies
// the asked-for EXIF items into the caller's GVEXIF_INFO. Every item goes through a zeroed
// local buffer of its full width and reaches the record only when it was found, so a missing
// or empty item leaves the caller's marker in place.
#include "core/gv_exif_picker.h"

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

    // Copies an item of `bytes` bytes into `field` when the library answers it (and, for
    // `nonZero`, when its first `zeroCheck` bytes are not all zero).
    auto pick = [&](LONG item, void* field, size_t bytes, size_t zeroCheck) {
        BYTE local[1040];
        memset(local, 0, sizeof local);
        if (bytes > sizeof local || !picker.Read(item, local, LONG(bytes)))
            return false;
        if (zeroCheck && !AnyNonZero(local, zeroCheck))
            return false;
        memcpy(field, local, bytes);
        found = true;
        return true;
    };
    auto text = [&](LONG item, wchar_t(&field)[260]) {
        if (pick(item, field, sizeof field, 8))
            field[259] = 0;
    };

    BYTE version[4] = {0, 0, 0, 0};
    if (picker.Read(ZEL_EXIF_VERSION, version, sizeof version)) {
        for (int i = 0; i < 4; ++i)
            info->szExifVersion[i] = wchar_t(version[i]);
        info->szExifVersion[4] = 0;
        found = true;
    }
    if (mask & GVEXIF_MODEL)
        text(ZEL_EXIF_MODEL, info->szModel);
    if (mask & GVEXIF_EXPOSURE_MODE)
        pick(ZEL_EXIF_EXPOSURE_MODE, &info->wExposureMode, sizeof info->wExposureMode, 0);
    if (mask & GVEXIF_SOFTWARE)
        text(ZEL_EXIF_SOFTWARE, info->szSoftware);
    if (mask & GVEXIF_EXPOSURE_PROGRAM)
        pick(ZEL_EXIF_EXPOSURE_PROGRAM, &info->wExposureProgram, sizeof info->wExposureProgram, 0);
    if (mask & GVEXIF_EXPOSURE_TIME)
        pick(ZEL_EXIF_EXPOSURE_TIME, info->ExposureTime, sizeof info->ExposureTime, 0);
    if (mask & GVEXIF_EXPOSURE_BIAS)
        pick(ZEL_EXIF_EXPOSURE_BIAS, info->ExposureBias, sizeof info->ExposureBias, 0);
    if (mask & GVEXIF_ISO)
        pick(ZEL_EXIF_ISO, &info->dwISOSpeed, sizeof info->dwISOSpeed, 0);
    if (mask & GVEXIF_FNUMBER)
        pick(ZEL_EXIF_FNUMBER, info->FNumber, sizeof info->FNumber, 0);
    if (mask & GVEXIF_MAX_APERTURE)
        pick(ZEL_EXIF_MAX_APERTURE, info->MaxAperture, sizeof info->MaxAperture, 0);
    if (mask & GVEXIF_FLASH)
        pick(ZEL_EXIF_FLASH, &info->wFlash, sizeof info->wFlash, 0);
    if (mask & GVEXIF_FOCAL_LENGTH)
        pick(ZEL_EXIF_FOCAL_LENGTH, info->FocalLength, sizeof info->FocalLength, 0);
    if (mask & GVEXIF_METERING_MODE)
        pick(ZEL_EXIF_METERING_MODE, &info->wMeteringMode, sizeof info->wMeteringMode, 0);
    if (mask & GVEXIF_ORIENTATION)
        pick(ZEL_EXIF_ORIENTATION, &info->wOrientation, sizeof info->wOrientation, 0);
    if (mask & GVEXIF_LENS_MODEL)
        text(ZEL_EXIF_LENS_MODEL, info->szLensModel);
    if (mask & GVEXIF_MAKE)
        text(ZEL_EXIF_MAKE, info->szMake);
    if ((mask & GVEXIF_SHOOTING_TIME) && picker.GetShootingTime(&info->ftShootingTime))
        found = true;
    if (mask & GVEXIF_RATING)
        pick(ZEL_EXIF_RATING, &info->wRating, sizeof info->wRating, 0);
    if (mask & GVEXIF_GPS) {
        pick(ZEL_EXIF_GPS_LATITUDE_REF, info->GPSLatitudeRef, sizeof info->GPSLatitudeRef,
             sizeof info->GPSLatitudeRef);
        pick(ZEL_EXIF_GPS_LATITUDE, info->GPSLatitude, sizeof info->GPSLatitude, sizeof info->GPSLatitude);
        pick(ZEL_EXIF_GPS_LONGITUDE_REF, info->GPSLongitudeRef, sizeof info->GPSLongitudeRef,
             sizeof info->GPSLongitudeRef);
        pick(ZEL_EXIF_GPS_LONGITUDE, info->GPSLongitude, sizeof info->GPSLongitude,
             sizeof info->GPSLongitude);
        pick(ZEL_EXIF_GPS_ALTITUDE_REF, &info->GPSAltitudeRef, sizeof info->GPSAltitudeRef,
             sizeof info->GPSAltitudeRef);
        pick(ZEL_EXIF_GPS_ALTITUDE, info->GPSAltitude, sizeof info->GPSAltitude, sizeof info->GPSAltitude);
    }
    if (mask & GVEXIF_AUX_FILE) {
        // Only noted: a path the library reports is never acted on, so reading metadata can
        // never remove a file named by what a picture file carries.
        wchar_t aux[260];
        wmemset(aux, 0, 260);
        if (picker.Read(ZEL_EXIF_AUX_PATH, aux, LONG(sizeof aux)) && AnyNonZero(aux, 8) && aux[0] != 0) {
            info->dwHasAuxFile = 1;
            found = true;
        }
    }
    if (mask & GVEXIF_WHITE_BALANCE)
        pick(ZEL_EXIF_WHITE_BALANCE, &info->wWhiteBalance, sizeof info->wWhiteBalance, 0);
    if (mask & GVEXIF_BRIGHTNESS)
        pick(ZEL_EXIF_BRIGHTNESS, info->Brightness, sizeof info->Brightness, 0);
    if (mask & GVEXIF_CONTRAST)
        pick(ZEL_EXIF_CONTRAST, &info->wContrast, sizeof info->wContrast, 0);
    if (mask & GVEXIF_SATURATION)
        pick(ZEL_EXIF_SATURATION, &info->wSaturation, sizeof info->wSaturation, 0);
    return found ? S_OK : E_FAIL;
}

} // namespace Galvane3
