// Image files: streams, the readers and writers behind them (JPEG, PNG, TIFF, GIF, BMP, TGA,
// PCX), importing a file into a picture and exporting a picture to a file. Readers deliver
// rows in bands so callers can report progress and cancel between bands.
#pragma once

#include "win/types.h"
#include "zel/zel_numbers.h"
#include "zel/zel_picture.h"

// --- streams ----------------------------------------------------------------------------
// Every stream the file library reads or writes begins with these three hooks; the
// program's memory stream and the file-stream reader below share that head.
struct ZELSTREAM;
typedef LONG (*ZELSTREAMREAD)(ZELSTREAM* stream, void* buffer, LONG count);
typedef LONG (*ZELSTREAMWRITE)(ZELSTREAM* stream, const void* buffer, LONG count);
// origin 0 start, 1 current, 2 end; answers the new position (negative on failure).
typedef LONG (*ZELSTREAMSEEK)(ZELSTREAM* stream, LONG offset, LONG origin);
struct ZELSTREAM {
    ZELSTREAMREAD read;
    ZELSTREAMWRITE write;
    ZELSTREAMSEEK seek;
};

// A read-only stream over a file (wide path); null when the file cannot be opened.
ZELSTREAM* Zel0FSRCreateWithPath(const wchar_t* path);
void Zel0FSRRelease(ZELSTREAM* stream);

// --- plug-ins ---------------------------------------------------------------------------
// The set of format readers and writers; one per process, never freed. The handle is
// accepted (or null) wherever a call takes `plugs`.
typedef void* ZELPLUGS;
ZELPLUGS zelIOLoadPlugs();

// --- descriptions -----------------------------------------------------------------------
struct ZELPALETTE {
    LONG count; // at most 256
    DWORD reserved;
    BYTE entries[256][4]; // B, G, R, unused
};

// What an opened image delivers, and on the writer side what it is asked to write.
struct ZELIMAGEDESC {
    LONG size;   // sizeof(ZELIMAGEDESC)
    DWORD tag;   // the caller's; not read
    LONG format; // ZEL_FORMAT_*
    LONG kind;   // ZEL_KIND_*
    LONG colorModel;
    LONG bitsPerPixel; // per pixel of the delivered rows (8, 16, 24, 32, 48)
    LONG planes;
    LONG width; // size of the delivered rows (after a reduced decode)
    LONG height;
    LONG fileWidth; // size stored in the file
    LONG fileHeight;
    LONG reqWidth; // in: smallest size wanted from a reduced decode; 0 = full size
    LONG reqHeight;
    LONG scaleLevel;     // in: reduce by 2^level (0..3) when reqWidth/reqHeight are 0
    LONG hasAlpha;       // 32-bit rows carry meaningful alpha
    void* formatOptions; // writer side: ZELJPEGOPTIONS* for JPEG, else null
    ZELPALETTE palette;
};

// Read state of an opened image, filled by zelIOStartReadImage.
struct ZELREADCTX {
    LONG size; // sizeof(ZELREADCTX)
    RECT rect; // the rows and columns delivered: 0, 0, width, height
    LONG planes;
    LONG rowOrder;             // ZEL_ROWS_*
    LONG rowBytes;             // bytes one delivered row needs (the reader writes no more per row)
    const ZELPALETTE* palette; // override of the description's palette, or null
};

// JPEG writer options: tag (any), quality 1..100, the rest the writer's.
struct ZELJPEGOPTIONS {
    DWORD tag;
    LONG quality;
    LONG reserved[4];
    LONG byteOrder; // EXIF byte order for the export: 1 'I', 2 'M', 0 keep the source's
};

// What a writer wants, answered by zelIOCreateImage.
struct ZELWRITEOPTS {
    LONG size;       // 32
    LONG layout;     // ZEL_LAYOUT_*
    LONG sampleBits; // per sample of a planar layout, per pixel of a packed one
    LONG planes;
    LONG slack; // bytes a row buffer needs beyond width x bits / 8
    BYTE order; // bit 0 set: rows top-down, clear: bottom-up
    BYTE pad[3];
    LONG reserved[2];
};
static_assert(sizeof(ZELWRITEOPTS) == 32, "the write-options record is 32 bytes");

// --- reading and writing rows -------------------------------------------------------------
struct ZELIMAGE;

// Opens the image in the stream; fills the description (format, colour model, depth, sizes;
// reqWidth/reqHeight or scaleLevel choose a reduced decode where the format offers one).
// The stream must outlive the image. `error` receives a ZEL_ERR_* code on failure.
ZELIMAGE* zelIOOpenImage(ZELPLUGS plugs, ZELSTREAM* stream, ZELIMAGEDESC* description, LONG openWord,
                         LONG* error);
// Opens the thumbnail embedded in the file's EXIF (JPEG); null when there is none.
ZELIMAGE* zelIOOpenThumb(ZELPLUGS plugs, ZELSTREAM* stream, ZELIMAGEDESC* description, LONG openWord,
                         LONG* error);
LONG zelIOStartReadImage(ZELIMAGE* image, ZELREADCTX* context);
// Reads up to `rows` rows, top-down; row i of plane p goes to planes[p] + i x rowBytes.
// Answers the rows read, below 1 on failure or at the end.
LONG zelIOReadRows(ZELIMAGE* image, LONG rows, void** planes, LONG rowBytes);

// A writer of description->format (JPEG, PNG, TIFF, BMP, GIF) over the stream, for rows of the
// description's colour model (ZEL_CM_BGR 24 or 32, ZEL_CM_GREY 8). `options` receives what
// the writer wants.
ZELIMAGE* zelIOCreateImage(ZELPLUGS plugs, ZELSTREAM* stream, const ZELIMAGEDESC* description,
                           ZELWRITEOPTS* options);
LONG zelIOStartWriteImage(ZELIMAGE* image);
// Writes `rows` rows in the writer's order; planes[p] addresses the first row handed over,
// the next one is `pitch` bytes on (negative for bottom-up memory). Answers the rows written.
LONG zelIOWriteRows(ZELIMAGE* image, LONG rows, void** planes, LONG pitch);
// Ends a reader or writer; a writer flushes its file here. 0 when all went well.
LONG zelIOCloseImage(ZELIMAGE* image);

// --- import and export --------------------------------------------------------------------
typedef void (*ZELPROGRESSPROC)(LONG value, void* user);
typedef LONG (*ZELCANCELPROC)(void* user); // non-zero: stop

// The read request (68 bytes in a 32-bit build; `size` is 68 or sizeof).
struct ZELIMPORTOPTIONS {
    LONG size;
    LONG openWord;
    DWORD outputFlags; // ZEL_OUT_*
    LONG importWord;
    LONG refuseMultiFrame; // refuse pictures of kind ZEL_KIND_MULTIFRAME
    LONG mode;             // ZEL_IMPORT_*
    LONG reqWidth;
    LONG reqHeight;
    LONG keepAspect;
    LONG progressStart;
    LONG progressEnd;
    ZELPROGRESSPROC progress;
    ZELCANCELPROC cancel;
    void* user;
    LONG scaleLevel; // ZEL_IMPORT_LEVEL
    LONG reserved[2];
};

// Imports a file into an empty picture: properties, EXIF items and (unless the mode is
// header only) layer 1 with a mask where the file has transparency. 0 on success,
// ZEL_ERR_CANCELLED when the cancel hook stopped it.
LONG zelImportToPicture(ZELPLUGS plugs, ZELPICTURE* picture, const wchar_t* path,
                        const ZELIMPORTOPTIONS* request);
LONG zelImportStreamToPicture(ZELPLUGS plugs, ZELPICTURE* picture, ZELSTREAM* stream,
                              const ZELIMPORTOPTIONS* request);
// Imports a stream into a new layer of the caller's.
LONG zelImportToLayerRef(ZELPLUGS plugs, ZELSTREAM* stream, const ZELIMPORTOPTIONS* request,
                         ZELLAYER** layer);

// Export request (ten 32-bit words in a 32-bit build).
struct ZELEXPORTOPTIONS {
    LONG size;
    LONG jpeg; // 1: write JPEG with jpegOptions
    LONG reserved1;
    LONG reserved2[5];
    ZELJPEGOPTIONS* jpegOptions;
    LONG reserved3;
};
// Writes the picture (layers composed over white) to a file whose format follows the path's
// extension (.jpg/.jpeg, .tif/.tiff, .png, .bmp, .gif), with its EXIF items for JPEG and TIFF.
// 0 on success.
LONG zelExportImage(ZELPLUGS plugs, const wchar_t* path, const ZELPICTURE* picture,
                    const ZELEXPORTOPTIONS* options);
