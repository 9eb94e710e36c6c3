// The EXIF picker: reads the metadata of one picture file through the imaging library and
// copies the items a caller asks for, one mask bit per item or group, into the fixed record
// GVEXIF_INFO that the caller prepared (size word, 0xFFFF for absent 16-bit fields). Reading
// never changes or removes a file.
#pragma once

#include "win/types.h"

struct ZELPICTURE;

namespace Galvane3 {

// The record's layout is fixed by its readers; texts are wchar_t, so every byte size of a
// text field is taken with sizeof (the record is larger than with 2-byte characters).
struct GVEXIF_INFO {
    DWORD dwSize;             // sizeof(GVEXIF_INFO), set by the caller
    DWORD dwCaller[2];        // the caller's; never written
    wchar_t szExifVersion[5]; // 11507, four characters such as "0220"
    wchar_t szModel[260];     // 11008
    wchar_t szMake[260];      // 11007
    wchar_t szSoftware[260];  // 11019
    DWORD dwISOSpeed;         // 11505
    DWORD ExposureTime[2];    // 11501 numerator, denominator
    DWORD FNumber[2];         // 11502
    DWORD MaxAperture[2];     // 11516
    FILETIME ftShootingTime;  // 11508, no time-zone shift
    LONG ExposureBias[2];     // 11515, signed
    WORD wFlash;              // 11520, 0xFFFF when absent
    DWORD FocalLength[2];     // 11521
    WORD wExposureMode;       // 11546, 0xFFFF when absent
    WORD wExposureProgram;    // 11503, 0xFFFF when absent
    WORD wMeteringMode;       // 11518, 0xFFFF when absent
    BYTE GPSLatitudeRef[4];   // 11702 ("N" or "S")
    DWORD GPSLatitude[6];     // 11703 degrees, minutes, seconds as rationals
    BYTE GPSLongitudeRef[4];  // 11704 ("E" or "W")
    DWORD GPSLongitude[6];    // 11705
    BYTE GPSAltitudeRef;      // 11706
    DWORD GPSAltitude[2];     // 11707
    WORD wRating;             // 11053
    DWORD dwHasAuxFile;       // 1 when the library reported an auxiliary file (10002)
    WORD wOrientation;        // 11010
    wchar_t szLensModel[260]; // 11571
    WORD wWhiteBalance;       // 11547, 0xFFFF when absent
    LONG Brightness[2];       // 11514, signed
    WORD wContrast;           // 11552, 0xFFFF when absent
    WORD wSaturation;         // 11553, 0xFFFF when absent
};

// Mask bits of GetExifMetaData (bit n = 1 << n), in the order the items are read.
enum : DWORD {
    GVEXIF_MODEL = 1u << 0,
    GVEXIF_EXPOSURE_MODE = 1u << 1,
    GVEXIF_EXPOSURE_PROGRAM = 1u << 2,
    GVEXIF_EXPOSURE_TIME = 1u << 3,
    GVEXIF_EXPOSURE_BIAS = 1u << 4,
    GVEXIF_ISO = 1u << 5,
    GVEXIF_FNUMBER = 1u << 6,
    GVEXIF_FLASH = 1u << 7,
    GVEXIF_FOCAL_LENGTH = 1u << 8,
    GVEXIF_METERING_MODE = 1u << 9,
    GVEXIF_ORIENTATION = 1u << 10,
    GVEXIF_LENS_MODEL = 1u << 11,
    GVEXIF_MAKE = 1u << 12,
    GVEXIF_SHOOTING_TIME = 1u << 13,
    GVEXIF_RATING = 1u << 14,
    GVEXIF_GPS = 1u << 15,
    GVEXIF_AUX_FILE = 1u << 16,
    GVEXIF_WHITE_BALANCE = 1u << 17,
    GVEXIF_BRIGHTNESS = 1u << 18,
    GVEXIF_CONTRAST = 1u << 19,
    GVEXIF_SATURATION = 1u << 20,
    GVEXIF_MAX_APERTURE = 1u << 21,
    GVEXIF_SOFTWARE = 1u << 22,
    GVEXIF_ALL = 0xFFFFFFu,
    // What the photo bin's exposure summary asks for: exposure time, ISO, F-number.
    GVEXIF_EXPOSURE_SUMMARY = 0x68u,
};

class CGVExifMetaDataPicker {
public:
    CGVExifMetaDataPicker() = default;
    virtual ~CGVExifMetaDataPicker();
    CGVExifMetaDataPicker(const CGVExifMetaDataPicker&) = delete;
    CGVExifMetaDataPicker& operator=(const CGVExifMetaDataPicker&) = delete;

    // Fills the record's fields for the items the mask selects that the file carries. S_OK
    // when at least one item was found; E_FAIL for a null or empty path, a null record, a
    // size word other than the record's size, a file that cannot be opened or has no
    // metadata, or when nothing asked for is present.
    static HRESULT GetExifMetaData(const wchar_t* path, DWORD mask, GVEXIF_INFO* info);

    // 1 when the file opened and carries metadata (the picture is then held), else 0.
    int Open(const wchar_t* path);
    // 1 when the shooting time is present; a text that does not parse leaves *out as it was.
    int GetShootingTime(FILETIME* out);

private:
    void Close();
    // Reads an item into `buffer`; true when the library answered it.
    bool Read(LONG item, void* buffer, LONG size) const;

    ZELPICTURE* m_picture = nullptr;
};

} // namespace Galvane3
