/*
 * negatron: our raw-development library. Develops a borrowed bottom-up BGR24 picture (white
 * balance, brightness, contrast, saturation, a four-zone tone curve, straightening and crop)
 * into a new bottom-up BGR24 picture, and answers the geometry of a straightened picture.
 *
 * Static library with a plain C interface; every function answers ISP_OK (0) or a negative
 * ISP_E_ code unless its comment says otherwise.
 *
 * Handle: the address of a caller-owned record of ISP_IMAGE_RECORD_SIZE bytes that starts out
 * zeroed (zeroed = empty). The first call that needs state fills it; ispDisposeRawImage frees
 * everything it holds and zeroes it again. One handle is used by one thread at a time;
 * separate handles share nothing but the few global settings below, which are atomic.
 *
 * A pass: ispSetBGR24ImageColorSpace, the parameter setters, ispSetRectRegion,
 * ispConvertImageByParam, then ispDisposeRawImage once the output has been copied.
 */
#ifndef NEGATRON_NEGATRON_H
#define NEGATRON_NEGATRON_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ISP_OK 0
#define ISP_E_INVALID_ARG (-1) /* null pointer, bad size, unknown value */
#define ISP_E_NO_IMAGE (-2)    /* the handle holds no picture */
#define ISP_E_NO_MEMORY (-3)
#define ISP_E_ABORTED (-4)      /* the abort function asked the conversion to stop */
#define ISP_E_BAD_HANDLE (-5)   /* the record is neither zeroed nor one of ours */
#define ISP_E_EMPTY_REGION (-6) /* the crop rectangle misses the picture's box */
#define ISP_E_NOT_QUARTER (-7)  /* ispRotationRect: the angle is not a multiple of 90 */
#define ISP_E_NO_CROSSING (-8)  /* ispIntersectImage: the line misses or only touches */

#define ISP_IMAGE_RECORD_SIZE 792

/* The caller's handle record; any zeroed block of this size serves as well. */
typedef struct IspImageRecord {
    union {
        unsigned char bytes[ISP_IMAGE_RECORD_SIZE];
        uint64_t align;
    } u;
} IspImageRecord;

/* A picture of width x height turned by angle degrees (positive turns clockwise on screen). */
typedef struct IspGeometryParam {
    int32_t width;
    int32_t height;
    int32_t reserved[3]; /* 0 */
    float angle;
} IspGeometryParam;

/* Polled during a conversion (every 32 rows of work); non-zero stops it. */
typedef int (*IspAbortFunction)(void* user);

/* White-balance modes. */
#define ISP_WB_AS_SHOT 0 /* the picture as it is: (5000 K, tint 10) */
#define ISP_WB_AUTO 1    /* grey world over the unclipped pixels */
#define ISP_WB_CUSTOM 8  /* temperature 2000..12000 K, tint -150..150 */

#define ISP_NEUTRAL_TEMPERATURE 5000
#define ISP_NEUTRAL_TINT 10

/* ---- Library and global settings (no handle; atomic, shared by every handle) ---- */

/* Counted: each ispStartSDK needs one ispFinishSDK; the last one puts the global settings
 * back to their defaults. */
int ispStartSDK(void);
int ispFinishSDK(void);

/* Three bytes: [0] bilinear resampling (1, default) or nearest pixel (0); [1] a conversion may
 * share its rows with worker threads (1, default) or runs on the calling thread only (0); the
 * output is the same either way; [2] reserved, 0. */
int ispSetParamGlobalSetting(const unsigned char settings[3]);

/* Fill light (default on): with it on, positive darks and shadows values lift their zones;
 * off, they count as 0 and the tone curve can only deepen the dark half. */
int ispSetParamIsFilllight(int on);

/* Colour of the box outside a straightened picture (default 228, 228, 228), read at the start
 * of each conversion. */
int ispSetParamBackGroundColor(int red, int green, int blue);

/* ---- A pass (handle = the caller's record) ---- */

/* Frees the output and the state; the record is zeroed again. A zeroed record is fine. */
int ispDisposeRawImage(void* handle);

/* Borrows the pixels (kept until ispDisposeRawImage): bottom-up BGR24 rows with the DIB stride
 * ((width * 3 + 3) & ~3). colorSpace 0 (sRGB) and flags 0 are the only values. Resets every
 * parameter to its default. */
int ispSetBGR24ImageColorSpace(void* handle, const void* pixels, int width, int height, int colorSpace,
                               int flags);

/* Every parameter back to its default (identity development, no rotation, whole picture). */
int ispSetParamDefault(void* handle);
/* One parameter set per handle: index 0 only. */
int ispSetParamCurrentIndex(void* handle, int index);
/* 0 = sRGB, the only colour space. */
int ispSetParamWorkColorSpace(void* handle, int space);
int ispSetParamOutputColorSpace(void* handle, int space);
int ispSetAbortFunctionForParam(void* handle, IspAbortFunction function, void* user);

/* -100..100 (clamped); 0 is identity. Brightness b maps x to x^(2^(-b/100)); contrast is an
 * S-curve about mid grey; saturation scales the distance from Rec.709 luma (-100: grey).
 * reserved: 0. */
int ispSetParamBrightness(void* handle, int value, int reserved);
int ispSetParamContrast(void* handle, int value, int reserved);
int ispSetParamSaturation(void* handle, int value);

/* Measures the mean of the square x0..x1, y0..y1 (inclusive, rows counted from the top,
 * clamped to the picture) and sets the custom (mode 8) white balance that makes it neutral;
 * ispGetParamTemperatureTint (8) then answers the measured pair. */
int ispRegionWhiteBalance(void* handle, int x0, int x1, int y0, int y1);

/* Mode 0 as shot, 1 automatic, 8 custom with (|temperature|, tint) clamped to 2000..12000 K
 * and -150..150; a temperature of 0 means none was given and develops as shot. Another mode
 * is refused. */
int ispSetParamTemperatureTint(void* handle, int mode, int temperature, int tint);
/* The pair a mode develops with: mode 0 (5000, 10), mode 1 the grey-world pair of the
 * picture, mode 8 the custom pair (what was set, clamped, or what a region measured). */
int ispGetParamTemperatureTint(void* handle, int mode, int* temperature, int* tint);

/* values: highlights, lights, darks, shadows (-100..100 each) and the zone split points in
 * percent (25, 50, 75). */
int ispSetParamHighlightsShadows(void* handle, const int values[7]);

/* Degrees, positive clockwise on screen; 0 turns nothing. */
int ispSetParamRotation(void* handle, float degrees);

/* The output rectangle in pixels of the turned picture's box (right and bottom exclusive),
 * clamped to the box; width and height receive the output size. (0, 0, picture width, picture
 * height) with a rotation set means the whole box. Without a call: the whole box. */
int ispSetRectRegion(void* handle, int left, int right, int top, int bottom, int* width, int* height);

/* Develops the picture. format 0: bottom-up BGR24 rows with the DIB stride. The output stays
 * valid until ispDisposeRawImage (or the next conversion) of this handle. */
int ispConvertImageByParam(void* handle, int format, unsigned char** bits, int* width, int* height,
                           int* stride);

/* ---- Geometry of a turned picture (no handle) ---- */

/* The box: round(w|cos| + h|sin|) x round(w|sin| + h|cos|), the picture centred in it. A box
 * pixel is in the picture when its centre maps inside the span of the picture's pixel centres
 * (exactly the pixels a conversion takes no background for). */

/* Box size and the largest upright rectangle inside the picture (x, y, width, height); the
 * whole picture at 0 degrees. */
int ispGetLargeAndInnerSize(const IspGeometryParam* geometry, int* boxWidth, int* boxHeight, int* innerX,
                            int* innerY, int* innerWidth, int* innerHeight);
/* The same inner rectangle as left, right, top, bottom. */
int ispGetInnerRectByParam(const IspGeometryParam* geometry, int* left, int* right, int* top, int* bottom);
/* inside = 1 when the box pixel (x, y) lies in the picture, else 0. */
int ispIsInImage(const IspGeometryParam* geometry, int x, int y, int* inside);
/* The picture's corner pixels in the box: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
 * of the unturned picture (0 and 3 opposite). */
int ispGetFourPointsCorrdinate(const IspGeometryParam* geometry, int xs[4], int ys[4]);
/* Where the line through (x1, y1) and (x2, y2) crosses the picture's border, in the line's
 * direction; each point rounded toward the other. ISP_E_NO_CROSSING on a miss or a touch. */
int ispIntersectImage(const IspGeometryParam* geometry, int x1, int y1, int x2, int y2, int* xa, int* ya,
                      int* xb, int* yb);
/* Maps a rectangle of the unturned width x height picture into the box of a turn by angle
 * degrees (a multiple of 90, clockwise). */
int ispRotationRect(int width, int height, int left, int right, int top, int bottom, int* outLeft,
                    int* outRight, int* outTop, int* outBottom, int angle);

#ifdef __cplusplus
}
#endif

#endif
