// CGVPhotoHelper: static picture functions of the framework. The DIB-level functions (header,
// copy, conversion, alpha split) and row converters move pixels between the imaging library's
// row shapes, packed bottom-up DIBs and 8-bit masks; the reading side decodes picture files
// and encoded bytes at a requested size with orientation, progress and cancellation; the
// writing side turns layers into picture buffers (a DIB, or JPEG bytes) and back.
#pragma once

#include "core/gv_image.h"
#include "win/types.h"
#include "zel/zel_exif.h"
#include "zel/zel_io.h"
#include "zel/zel_memory.h"
#include "zel/zel_picture.h"

namespace Galvane3 {

// The read request of the photo helper (the imaging library's import record).
typedef ZELIMPORTOPTIONS tagGVIMPORT_OPTIONS;
// What the layer writer is handed: JPEG with its options.
typedef ZELEXPORTOPTIONS tagGVEXPORT_OPTIONS;
typedef ZELJPEGOPTIONS tagGVJPEG_OPTIONS;

// The caller's progress callback of a load: (progress 0..100, user data); a negative answer
// asks to cancel.
typedef LONG (*GVLoadCallback)(LONG progress, void* user);

// A stream over memory that the imaging library reads from or writes to. It lives in a
// movable heap block of its own (`handle`); the stream hooks come first so the record is a
// ZELSTREAM for the library.
struct tagGVMEMSTREAM {
    ZELSTREAM hooks;
    void* reserved[2];
    BYTE* data;
    ZELHMEM handle;
    DWORD capacity;
    DWORD position;
    DWORD length; // the capacity for a read-only stream; grows with writes otherwise
    LONG writable;
    DWORD reserved2;
};

class CGVPhotoHelper {
public:
    CGVPhotoHelper() = delete;

    // Bridges the imaging library's progress and cancel hooks to the caller's callback for
    // one load; lives on the loader's stack.
    class CGVPhotoCallbackHelper {
    public:
        CGVPhotoCallbackHelper(GVLoadCallback callback, void* user) : m_callback(callback), m_user(user) {}
        virtual ~CGVPhotoCallbackHelper() = default;

        LONG m_lastProgress = 0;
        GVLoadCallback m_callback;
        void* m_user;
    };

    // ---- reading ----

    // A read-only (over `capacity` bytes) or writable memory stream; null for a capacity of
    // 0 or when the block cannot be had. Freed with ReleaseMemoryStream.
    static tagGVMEMSTREAM* CreateMemoryStream(BYTE* data, DWORD capacity, BOOL writable);
    static void ReleaseMemoryStream(tagGVMEMSTREAM* stream);
    // True for a ".png" or ".gif" extension (any case); *isGif = 1 for ".gif" only.
    static bool IsPngOrGif(const wchar_t* path, int* isGif);
    // Opens the image in the stream as the request's mode says: an embedded thumbnail first
    // for modes 5 and 9 when it is large enough, else the image itself at the requested size
    // (the request's size is lowered to a smaller image's). Null when nothing opened.
    static ZELIMAGE* OpenImageForRead(ZELIMAGEDESC& desc, tagGVIMPORT_OPTIONS& request, ZELSTREAM* stream);
    // Decodes the stream into a 24- or 32-bit bottom-up DIB in a movable heap block (unlocked),
    // or 0 with a negative code in *error: -2 depth or memory, -14 band memory, -21 a read or
    // conversion failed, -30 cancelled, -40 no stream, -85 no output depth, -87 refused kind.
    static ZELHMEM ReadImage(ZELSTREAM* stream, tagGVIMPORT_OPTIONS& request, int* error);
    // The row loop of ReadImage.
    static ZELHMEM ReadImageRows(const ZELREADCTX& context, ZELIMAGE* image, LONG outBits, ZELHMEM palette,
                                 const ZELIMAGEDESC& desc, const tagGVIMPORT_OPTIONS& request, int* error);
    // Encoded bytes to a packed 24-bit bottom-up DIB at full size, locked in the heap block
    // handed out in *handle (the caller unlocks and frees it); null on failure.
    static BYTE* DecodeMemoryImage(const BYTE* bytes, DWORD count, ZELHMEM* handle);
    // Decodes a picture file into `out` as kind 1 (DIB) or 2 (JPEG bytes, mask DIB) scaled
    // into `size` (256 x 256 when null; PNG and GIF decoded in full and shrunk after), turned
    // upright by its EXIF orientation. With `embeddedFirst` a JPEG's embedded thumbnail is
    // taken instead when it covers three quarters of `size` (its shape is the caller's to
    // check). S_OK, E_FAIL, or E_ABORT when the callback cancelled.
    static HRESULT LoadPicture(const wchar_t* path, const LONG* size, LONG kind, tagGVIMAGE_BUFFER& out,
                               GVLoadCallback callback, void* user, bool embeddedFirst = false);
    // Decodes a picture file into `out` (kind 1 a DIB, kind 2 JPEG bytes and a mask DIB) as
    // the mode asks: 1 full size; 2 reduced by a power of two (the level from `size`, else
    // `level`; full with `forceFull`) and shrunk into `size` when given; 3 a thumbnail fitted
    // into `size` (256 x 256 when null); 4 exactly `size`, then divided by 2, 4 or 8 for
    // levels 1 to 3. PNG and GIF are always decoded in full. `knownImageSize` spares reading
    // the header. S_OK, E_FAIL, or E_ABORT when the callback cancelled.
    static HRESULT LoadPictureByMode(const wchar_t* path, LONG mode, const SIZE* size, LONG kind,
                                     tagGVIMAGE_BUFFER& out, LONG level, bool forceFull,
                                     GVLoadCallback callback, void* user, const SIZE* knownImageSize);
    // The displayed width and height of a picture file from its header alone.
    static HRESULT GetImageSize(const wchar_t* path, LONG out[2]);
    // The picture's width and height, swapped for EXIF orientation 6 or 8 on a landscape size.
    static HRESULT GetOrientedSize(const ZELPICTURE* picture, LONG out[2]);
    // 2 quarter turns for EXIF orientation 3 whatever the layer's shape; 1 or 3 for 6 or 8
    // while the image layer is landscape; 0 otherwise.
    static LONG GetExifRotation(const ZELPICTURE* picture);
    // Hands out the picture's image layer in *layer (still the picture's), rotated first by
    // `rotation` quarter turns: the rotated copy replaces the layer in the picture.
    static HRESULT RotateLayer(LONG rotation, ZELPICTURE* picture, ZELLAYER** layer);
    // ResizeLayer, then the new layer replaces the old one at index 1 and the picture's size
    // properties and EXIF pixel sizes follow.
    static HRESULT ResizePicture(LONG size[2], ZELLAYER** layer, ZELPICTURE* picture, bool keepAspect);
    // Resamples *layer (a free layer, or the picture's with `picture` given for the source
    // size) to `size`, fitted to the source's shape with `keepAspect`; *layer becomes the new
    // layer and the old one is destroyed (a layer inside a picture is left to the caller).
    static HRESULT ResizeLayer(const ZELPICTURE* picture, ZELLAYER** layer, LONG size[2], bool keepAspect);
    // Resamples the part `rect` (in the scaled frame) of an 8-bit mask layer into a new one.
    static HRESULT ResizeMask(const RECT& rect, const ZELLAYER* mask, const ZELRATIO& xRatio,
                              const ZELRATIO& yRatio, ZELLAYER** out);
    // The imaging library's hooks; `callbackObject` is a CGVPhotoCallbackHelper.
    static void OnImportProgress(LONG value, void* callbackObject);
    static LONG OnImportCancel(void* callbackObject);

    // ---- writing ----

    // The layer (with its mask) as a picture buffer: kind 1 a 24-bit DIB, or 32 bits with the
    // mask as alpha; kind 2 JPEG bytes at quality 90 plus an 8-bit mask DIB. With a size the
    // buffer has that size and the layer stands at its own position on white; without, the
    // buffer is the layer's own size. The layer stays the caller's.
    static HRESULT BufferFromLayer(const LONG* size, tagGVIMAGE_BUFFER& out, LONG kind, ZELLAYER* layer);
    // Encodes the picture's area of the layer's rectangle (layers over white) into the stream
    // with the export options' format. 0 on success, non-zero on failure.
    static LONG WriteLayerToStream(const tagGVEXPORT_OPTIONS& options, ZELLAYER* layer,
                                   tagGVMEMSTREAM* stream, ZELPICTURE* picture);
    // A 24-bit DIB buffer (with an optional 8-bit mask DIB) as a new layer with its mask.
    static HRESULT LayerFromBuffer(const tagGVIMAGE_BUFFER& buffer, ZELLAYER** out);

    // ---- pixels ----

    // Fills a DIB header for the buffer's width and height at 8, 24 or 32 bits.
    static HRESULT InitDIBHeader(BITMAPINFOHEADER* header, LONG bits, const tagGVIMAGE_BUFFER& size);
    // Gives `out` a fresh pixel block holding a copy of `data`; no mask.
    static HRESULT CopyDIBToBuffer(const LONG* size, tagGVIMAGE_BUFFER& out, DWORD byteSize, const BYTE* data,
                                   DWORD reserved);
    // A 24-bit DIB with an 8-bit mask DIB to 24 or 32 bits, or a 32-bit DIB without mask to
    // 24 bits (composited over white). The result has no mask and a reserved word of 0.
    static HRESULT ConvertDIB(const LONG* size, DWORD byteSize, const BYTE* dib, DWORD maskSize,
                              const BYTE* maskDib, LONG targetBits, tagGVIMAGE_BUFFER& out);
    // A 24- or 32-bit DIB to a 24-bit DIB plus, for 32 bits, an 8-bit mask DIB of the alpha.
    static HRESULT SplitAlphaDIB(const tagGVIMAGE_BUFFER& size, DWORD byteSize, const BYTE* dib,
                                 tagGVIMAGE_BUFFER& out);
    // The output depth of a read (8, 16, 24, 32, 48) or 0; may hand out a palette copy.
    static LONG ChooseOutputDepth(const tagGVIMPORT_OPTIONS& options, const ZELIMAGEDESC& desc,
                                  ZELHMEM* palette);
    // A heap block of 1,032 bytes: entry count (at most 256), a word, the entries.
    static ZELHMEM CopyPalette(const ZELIMAGEDESC& desc);
    static bool IsGreyPalette(const ZELPALETTE* palette);
    // Converts `rows` rows of the source band to `outBits`; answers where the converted rows
    // stand (the destination, or the source plane itself when no conversion is needed), or
    // null for a combination that is not supported.
    static BYTE* ConvertRows(const ZELIMAGEDESC& desc, BYTE* dest, BYTE* const* source, LONG outBits,
                             bool keepIndices, const ZELREADCTX& context, LONG rows);
    // Packed rows to the plane layout a writer asks for; answers the plane pointer to hand to
    // the writer, or null.
    static BYTE* SplitRows(BYTE* source, BYTE* const* destPlanes, LONG destStride, LONG rowBytes, LONG rows,
                           LONG sourceDepth, LONG sourceStride, LONG writerLayout, LONG writerSampleDepth,
                           LONG planes);
};

} // namespace Galvane3
