/*
 * umbrafix: multi-frame noise reduction. A caller hands the engine a burst of two to six YUV
 * frames of one scene (same format and size) and gets back one frame with less noise.
 *
 * Plain C interface of libumbrafix.so; exactly the five UFX_ functions below are exported.
 *
 * Calling order: UFX_GetVersion and UFX_GetDefaultParam at any time; UFX_Init creates an
 * engine, UFX_Enhancement runs as often as wanted (one call at a time per engine: a second
 * call on a busy engine answers UFX_ERR_INVALID_ARG), UFX_Uninit destroys it. Separate engines
 * share nothing and may run in parallel.
 *
 * Frames are refused (UFX_ERR_INVALID_ARG) when:
 *  - the list holds fewer than 2 or more than 6 frames, or a frame pointer is null;
 *  - the format is not one of the eight codes, or differs between frames; an output record
 *    must have the frames' format or its partner (0x801 <-> 0x802, 0x803 <-> 0x804);
 *  - the sizes differ, or a size is below UFX_MIN_WIDTH x UFX_MIN_HEIGHT (the smallest picture
 *    on which the engine's 8 x 8 tile grid, its 16 x 16 packed grid and the margin bands fit);
 *  - the width is odd, or the height is odd for 0x601, 0x801 and 0x802;
 *  - a plane that the format uses is null, a pitch is smaller than that plane's row, or a
 *    plane spans more than 2^31 - 1 bytes (pitch x rows).
 */
#ifndef UMBRAFIX_H
#define UMBRAFIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(UFX_BUILDING_LIBRARY)
#define UFX_API __attribute__((visibility("default")))
#else
#define UFX_API
#endif

/* Result codes. */
#define UFX_OK 0
#define UFX_ERR_INVALID_ARG 2
#define UFX_ERR_UNSUPPORTED_FORMAT 3
#define UFX_ERR_NO_MEMORY 4
#define UFX_ERR_CANCELLED 6

/* Frame formats; all samples are 8-bit, luma is plane 0 in every format. */
#define UFX_FMT_YUYV 0x501              /* packed 4:2:2, Y0 Cb Y1 Cr */
#define UFX_FMT_UYVY 0x503              /* packed 4:2:2, Cb Y0 Cr Y1 */
#define UFX_FMT_PLANAR420 0x601         /* Y, then two chroma planes of w/2 x h/2 */
#define UFX_FMT_PLANAR422 0x603         /* Y, then two chroma planes of w/2 x h */
#define UFX_FMT_SEMI420 0x801           /* Y, then interleaved chroma pairs, w bytes x h/2 */
#define UFX_FMT_SEMI420_SWAPPED 0x802   /* as 0x801 with the bytes of each pair swapped */
#define UFX_FMT_SEMI422 0x803           /* Y, then interleaved chroma pairs, w bytes x h */
#define UFX_FMT_SEMI422_SWAPPED 0x804   /* as 0x803 with the bytes of each pair swapped */

#define UFX_MAX_FRAMES 6
#define UFX_MIN_WIDTH 192
#define UFX_MIN_HEIGHT 192

/* One frame or the output picture. Plane 3 and pitch 3 are never read. */
typedef struct UfxImage {
    uint32_t format;
    int32_t width;
    int32_t height;
    uint8_t* planes[4];
    int32_t pitches[4];
} UfxImage;

/* The input burst: count (2..6) frames, frame 0 first. */
typedef struct UfxFrameList {
    int32_t count;
    UfxImage* frames[UFX_MAX_FRAMES];
} UfxFrameList;

typedef struct UfxParam {
    int32_t referenceIndex; /* negative: automatic choice; on return, the index used */
    int32_t level;          /* 0..10; 0 copies the reference */
    int32_t sharpen;        /* nonzero: sharpen the fused luma */
    int32_t reserved;
} UfxParam;

typedef struct UfxVersion {
    int32_t major;
    int32_t minor;
    int32_t revision;
    int32_t build;
    const char* versionText;
    const char* buildDate;
    const char* notice;
} UfxVersion;

/* Called with rising percentages (5..100); reserved is always 0 and user is the caller's
 * value. A nonzero answer stops the call with UFX_ERR_CANCELLED. It may be called from an
 * engine worker thread, never from two threads at once. */
typedef int32_t (*UfxProgressCallback)(int32_t percent, int32_t reserved, int32_t user);

/* A caller-prepared memory region: a chain of blocks, each this 8-byte header followed by
 * `size` payload bytes; the chain ends with a header of size UFX_POOL_END. Normally one free
 * block (used 0) covers the region, which starts on an 8-byte boundary (payloads are handed
 * out in multiples of 8 bytes). The engine takes all its memory from the chain; the
 * region must stay valid and unused by anyone else until UFX_Uninit returns. */
typedef struct UfxMemPool {
    int32_t size;
    int32_t used;
} UfxMemPool;
#define UFX_POOL_END (-1)

/* Opaque engine. */
typedef struct UfxEngine UfxEngine;

UFX_API void UFX_GetVersion(UfxVersion* out);
UFX_API int32_t UFX_GetDefaultParam(UfxParam* out);
UFX_API int32_t UFX_Init(UfxMemPool* pool, UfxEngine** outEngine);
UFX_API int32_t UFX_Uninit(UfxEngine** engine);
/* output null: the result replaces the reference frame's pixels. param null: defaults. */
UFX_API int32_t UFX_Enhancement(UfxEngine* engine, const UfxFrameList* frames, UfxImage* output,
                                UfxParam* param, UfxProgressCallback progress, int32_t user);

#ifdef __cplusplus
}
#endif

#endif /* UMBRAFIX_H */
