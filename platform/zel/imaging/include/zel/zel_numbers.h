// Every number of the imaging layer in one place: result codes, file formats, colour models,
// picture and layer property ids, EXIF item ids, import modes and option flags. Callers code
// against these names; the values are part of the layer's contract.
#pragma once

#include "win/types.h"

// Result codes of the zel* calls: 0 success, negative failure.
enum : LONG {
    ZEL_OK = 0,
    ZEL_ERR_FAIL = -1,
    ZEL_ERR_MEMORY = -2,          // an allocation failed or a size passed the pixel cap
    ZEL_ERR_ARGUMENT = -3,        // null or inconsistent argument
    ZEL_ERR_UNKNOWN_FORMAT = -10, // no reader recognises the bytes
    ZEL_ERR_UNSUPPORTED = -11,    // a known format this build cannot decode (FPX, FXF, PSD)
    ZEL_ERR_CORRUPT = -12,        // the file contradicts itself or ends early
    ZEL_ERR_READ = -21,           // a row read failed
    ZEL_ERR_WRITE = -22,          // a row write or the final flush failed
    ZEL_ERR_CANCELLED = -30,      // the caller's cancel hook asked to stop
    ZEL_ERR_NO_STREAM = -40,
    ZEL_ERR_NOT_FOUND = -50, // property, item or layer absent
};

// File formats: the type numbers of the program's file-type service.
enum : LONG {
    ZEL_FORMAT_UNKNOWN = 0,
    ZEL_FORMAT_JPEG = 1,
    ZEL_FORMAT_BMP = 2,
    ZEL_FORMAT_TIFF = 3,
    ZEL_FORMAT_PNG = 4,
    ZEL_FORMAT_TGA = 5,
    ZEL_FORMAT_GIF = 6,
    ZEL_FORMAT_PCX = 7,
    ZEL_FORMAT_FPX = 8,
    ZEL_FORMAT_FXF = 9,
    ZEL_FORMAT_PSD = 10,
};

// Colour models of an opened image's description (the order of the delivered samples).
enum : LONG {
    ZEL_CM_RGB = 1,     // R, G, B
    ZEL_CM_BGR = 2,     // B, G, R (and A for 32 bits)
    ZEL_CM_COLOR = 4,   // other colour layouts; never delivered by this build's readers
    ZEL_CM_INDEXED = 8, // 8-bit indices into the description's palette
    ZEL_CM_GREY = 16,
};

// Picture kinds (the description's kind word and property ZEL_PROP_KIND).
enum : LONG {
    ZEL_KIND_PHOTO = 1,
    ZEL_KIND_MULTIFRAME = 6, // animated GIF or multi-page TIFF: only the first frame is read
};

// Picture properties (zelGetPictureProp / zelSetPictureProp), value sizes in brackets.
enum : LONG {
    ZEL_PROP_KIND = -201,             // LONG
    ZEL_PROP_FORMAT = -202,           // LONG, a ZEL_FORMAT_* value
    ZEL_PROP_WIDTH = -203,            // LONG
    ZEL_PROP_HEIGHT = -204,           // LONG
    ZEL_PROP_FILE_WIDTH = -205,       // LONG, the size stored in the file before any scaled decode
    ZEL_PROP_FILE_HEIGHT = -206,      // LONG
    ZEL_PROP_FILE_BITS = -207,        // LONG, bits per pixel stored in the file
    ZEL_PROP_BITS = -208,             // LONG, bits per pixel of the picture (24 after an import)
    ZEL_PROP_EXPORT_BITS = 104,       // LONG, bits per pixel a writer should use (0: from the layer)
    ZEL_PROP_EXIF_BYTE_ORDER = 14011, // LONG, 'I' (73) or 'M' (77) of the source EXIF, 0 when none
};

// Layer properties (zelGetLayerProp / zelSetLayerProp).
enum : LONG {
    ZEL_LPROP_RECT = -104, // RECT (16 bytes) in picture coordinates; setting it moves the layer
    ZEL_LPROP_BITS = -112, // LONG, 8 (grey or mask) or 24 (B, G, R); setting it converts
};

// EXIF items (zelGetExifInfo / zelSetExifInfo). 10000-10999 are the layer's own facts;
// 11000 + n is TIFF/IFD0 tag number n of the list in zel_exif.cpp, 11500 + n the EXIF
// sub-IFD list, 11700 + tag + 1 the GPS IFD. Value shapes: SHORT = 2 bytes, LONG = 4,
// RATIONAL = two 32-bit words (numerator, denominator), TEXT = wide text with terminator
// (truncated to the buffer), BYTES4 = four raw bytes.
enum : LONG {
    ZEL_EXIF_HAS_EXIF = 10000, // LONG: 1 when the file carried EXIF
    ZEL_EXIF_AUX_PATH = 10002, // TEXT: auxiliary file the reader made (none in this build)
    ZEL_EXIF_IMAGE_DESCRIPTION = 11006,
    ZEL_EXIF_MAKE = 11007,               // TEXT
    ZEL_EXIF_MODEL = 11008,              // TEXT
    ZEL_EXIF_ORIENTATION = 11010,        // SHORT
    ZEL_EXIF_SOFTWARE = 11019,           // TEXT
    ZEL_EXIF_DATETIME = 11020,           // TEXT "YYYY:MM:DD hh:mm:ss"
    ZEL_EXIF_ARTIST = 11021,             // TEXT
    ZEL_EXIF_COPYRIGHT = 11033,          // TEXT
    ZEL_EXIF_RATING = 11053,             // SHORT
    ZEL_EXIF_EXPOSURE_TIME = 11501,      // RATIONAL
    ZEL_EXIF_FNUMBER = 11502,            // RATIONAL
    ZEL_EXIF_EXPOSURE_PROGRAM = 11503,   // SHORT
    ZEL_EXIF_ISO = 11505,                // LONG
    ZEL_EXIF_VERSION = 11507,            // BYTES4, e.g. "0220"
    ZEL_EXIF_DATETIME_ORIGINAL = 11508,  // TEXT
    ZEL_EXIF_DATETIME_DIGITIZED = 11509, // TEXT
    ZEL_EXIF_SHUTTER_SPEED = 11512,      // signed RATIONAL
    ZEL_EXIF_APERTURE = 11513,           // RATIONAL
    ZEL_EXIF_BRIGHTNESS = 11514,         // signed RATIONAL
    ZEL_EXIF_EXPOSURE_BIAS = 11515,      // signed RATIONAL
    ZEL_EXIF_MAX_APERTURE = 11516,       // RATIONAL
    ZEL_EXIF_SUBJECT_DISTANCE = 11517,   // RATIONAL
    ZEL_EXIF_METERING_MODE = 11518,      // SHORT
    ZEL_EXIF_LIGHT_SOURCE = 11519,       // SHORT
    ZEL_EXIF_FLASH = 11520,              // SHORT
    ZEL_EXIF_FOCAL_LENGTH = 11521,       // RATIONAL
    ZEL_EXIF_USER_COMMENT = 11523,       // TEXT
    ZEL_EXIF_COLOR_SPACE = 11528,        // SHORT
    ZEL_EXIF_PIXEL_X = 11529,            // LONG
    ZEL_EXIF_PIXEL_Y = 11530,            // LONG
    ZEL_EXIF_SENSING_METHOD = 11539,     // SHORT
    ZEL_EXIF_CUSTOM_RENDERED = 11545,    // SHORT
    ZEL_EXIF_EXPOSURE_MODE = 11546,      // SHORT
    ZEL_EXIF_WHITE_BALANCE = 11547,      // SHORT
    ZEL_EXIF_DIGITAL_ZOOM = 11548,       // RATIONAL
    ZEL_EXIF_FOCAL_LENGTH_35MM = 11549,  // SHORT
    ZEL_EXIF_SCENE_CAPTURE = 11550,      // SHORT
    ZEL_EXIF_GAIN_CONTROL = 11551,       // SHORT
    ZEL_EXIF_CONTRAST = 11552,           // SHORT
    ZEL_EXIF_SATURATION = 11553,         // SHORT
    ZEL_EXIF_SHARPNESS = 11554,          // SHORT
    ZEL_EXIF_LENS_MAKE = 11570,          // TEXT
    ZEL_EXIF_LENS_MODEL = 11571,         // TEXT
    ZEL_EXIF_GPS_VERSION = 11701,        // BYTES4
    ZEL_EXIF_GPS_LATITUDE_REF = 11702,   // BYTES4 ("N" or "S", zero padded)
    ZEL_EXIF_GPS_LATITUDE = 11703,       // three RATIONALs (24 bytes)
    ZEL_EXIF_GPS_LONGITUDE_REF = 11704,  // BYTES4
    ZEL_EXIF_GPS_LONGITUDE = 11705,      // three RATIONALs
    ZEL_EXIF_GPS_ALTITUDE_REF = 11706,   // BYTE (1 byte)
    ZEL_EXIF_GPS_ALTITUDE = 11707,       // RATIONAL
};

// Import modes (ZELIMPORTOPTIONS::mode).
enum : LONG {
    ZEL_IMPORT_FULL = 0,
    ZEL_IMPORT_MEMORY_FULL = 1,
    ZEL_IMPORT_FIT = 2,         // decode reduced (DCT scaling) and shrink into the requested box
    ZEL_IMPORT_HEADER = 3,      // properties and EXIF only, no layer
    ZEL_IMPORT_THUMB_FIT = 5,   // embedded thumbnail when at least 3/4 of the box, else FIT
    ZEL_IMPORT_LEVEL = 6,       // decode reduced by 2^scaleLevel (0..3)
    ZEL_IMPORT_THUMB_EXACT = 9, // embedded thumbnail when it covers the box, else FIT
    ZEL_IMPORT_EXACT = 12,      // resample to exactly the requested size
};

// Output-depth allow flags of a read request.
enum : DWORD {
    ZEL_OUT_KEEP_PALETTE = 0x8,
    ZEL_OUT_GREY8 = 0x80,
    ZEL_OUT_GREY16 = 0x100,
    ZEL_OUT_24 = 0x200,
    ZEL_OUT_32 = 0x400,
    ZEL_OUT_48 = 0x800,
};

// Row order of a reader or writer.
enum : LONG {
    ZEL_ROWS_TOP_DOWN = 1,
    ZEL_ROWS_BOTTOM_UP = 2,
};

// Writer layouts (ZELWRITEOPTS::layout).
enum : LONG {
    ZEL_LAYOUT_PLANAR = 1,
    ZEL_LAYOUT_PACKED = 2,
};

// Resampling modes of zelCropResize.
enum : LONG {
    ZEL_RESAMPLE_NEAREST = 0,
    ZEL_RESAMPLE_QUALITY = 2, // area average when shrinking, bicubic when enlarging
};

// Limits applied to every size read from a file or handed in.
enum : LONG {
    ZEL_MAX_SIDE = 65535,
};
#define ZEL_MAX_PIXELS (int64_t(1) << 28) // 268 megapixels

// Whether a picture of width x height is one the readers would take: both sides positive and
// within the limits above. A size kept elsewhere (a cache row) is held to the same rule.
inline bool zelSizeWithinLimits(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= ZEL_MAX_SIDE && height <= ZEL_MAX_SIDE &&
           width * height <= ZEL_MAX_PIXELS;
}
