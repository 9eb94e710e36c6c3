// The reading side of CGVPhotoHelper: the memory stream the imaging library reads from, the
// row reader that decodes a stream into a packed DIB (thumbnail first where the mode allows,
// in bands, with progress and cancellation), and the picture loader that imports a file at
// the size the caller wants, turns it upright and hands it out as a picture buffer.
#include <string.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/gv_path.h"
#include "gv_photo_helper_internal.h"
#include "win/text.h"

namespace Galvane3 {

namespace {

// The tag written into every description before an open ('S', 'S', 'E', '2' in memory).
const DWORD kDescriptionTag = 0x32455353;
// Side of the requested box when LoadPicture gets no size.
const LONG kDefaultSide = 256;
// The most rows asked for in one direct read; the conversion bands are sized from it too.
const LONG kBandRows = 32;

// Owns a movable heap block until it is handed out.
class CHeapBlock {
public:
    explicit CHeapBlock(ZELHMEM block = nullptr) : m_block(block) {}
    ~CHeapBlock()
    {
        if (m_block)
            zelHeapFree(m_block);
    }
    // A copy would free the same block a second time.
    CHeapBlock(const CHeapBlock&) = delete;
    CHeapBlock& operator=(const CHeapBlock&) = delete;
    ZELHMEM Get() const { return m_block; }
    // Passes ownership to the caller; the destructor then finds null and frees nothing.
    ZELHMEM Release()
    {
        ZELHMEM b = m_block;
        m_block = nullptr;
        return b;
    }

private:
    ZELHMEM m_block;
};

// The library hands back a pointer to the hooks, which DecodeMemoryImage took from inside the
// record. The cast holds only while the hooks stand at the very start of tagGVMEMSTREAM.
tagGVMEMSTREAM* AsMemStream(ZELSTREAM* stream)
{
    return reinterpret_cast<tagGVMEMSTREAM*>(stream);
}

// Gives what is left when less than the request remains: at position 8 of 10, a request for 5
// bytes returns 2. The end of the data and bad arguments both return 0.
LONG MemRead(ZELSTREAM* stream, void* buffer, LONG count)
{
    tagGVMEMSTREAM* m = AsMemStream(stream);
    if (!m || !buffer || count <= 0 || m->position >= m->length)
        return 0;
    // The count is known to be positive here, so the cast to unsigned cannot turn it into a huge
    // number.
    DWORD n = std::min(DWORD(count), m->length - m->position);
    memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return LONG(n);
}

// Bounded by the capacity, not the length. The length follows the furthest position written, so
// overwriting earlier bytes does not shorten the stream.
LONG MemWrite(ZELSTREAM* stream, const void* buffer, LONG count)
{
    tagGVMEMSTREAM* m = AsMemStream(stream);
    if (!m || !m->writable || !buffer || count <= 0 || m->position >= m->capacity)
        return 0;
    DWORD n = std::min(DWORD(count), m->capacity - m->position);
    memcpy(m->data + m->position, buffer, n);
    m->position += n;
    m->length = std::max(m->length, m->position);
    return LONG(n);
}

// Origin 0 counts from the start, 1 from the current position, and other values from the end. A
// target outside the buffer is clamped instead of refused, so a seek to -5 lands on 0.
LONG MemSeek(ZELSTREAM* stream, LONG offset, LONG origin)
{
    tagGVMEMSTREAM* m = AsMemStream(stream);
    if (!m)
        return -1;
    int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m->position) : int64_t(m->length);
    // Computed in 64 bits so that base plus offset cannot overflow. The result fits a LONG because
    // CreateMemoryStream refuses larger capacities.
    int64_t pos = std::clamp<int64_t>(base + offset, 0, m->capacity);
    m->position = DWORD(pos);
    // Seeking forward in a writable stream extends it: a seek to 40 in an empty one makes its
    // length 40.
    if (m->writable)
        m->length = std::max(m->length, m->position);
    return LONG(pos);
}

// The modes for which OpenImageForRead passes the requested size on to the full open.
bool IsScaledMode(LONG mode)
{
    return mode == ZEL_IMPORT_FIT || mode == ZEL_IMPORT_THUMB_FIT || mode == ZEL_IMPORT_THUMB_EXACT;
}

// A fresh description for an open: only its size and tag set.
void ResetDescription(ZELIMAGEDESC& desc)
{
    memset(&desc, 0, sizeof desc);
    desc.size = sizeof desc;
    desc.tag = kDescriptionTag;
}

// Mode 5: a thumbnail of tw x th is kept unless it is below three quarters of the request
// (fitted to the thumbnail's shape first when the aspect is kept).
bool ThumbnailCoversThreeQuarters(int64_t tw, int64_t th, int64_t rw, int64_t rh, bool keepAspect)
{
    if (tw <= 0 || th <= 0)
        return false;
    // Shrinks one side of the request to the thumbnail's shape. For a 160 x 120 thumbnail and a
    // 256 x 256 request, the height becomes 120 * 256 / 160 = 192.
    if (keepAspect) {
        if (tw * rh < th * rw)
            rw = tw * rh / th;
        else
            rh = th * rw / tw;
    }
    // Multiplied out to stay in whole numbers. In the 256 x 192 case 4 * 120 = 480 is below 3 *
    // 192 = 576, so the thumbnail is rejected; for a 200 x 150 request it is kept.
    return !(4 * th < 3 * rh || 4 * tw < 3 * rw);
}

// Gives 0 when the item is missing or unreadable, which the callers treat as no turn.
WORD Orientation(const ZELPICTURE* picture)
{
    WORD orientation = 0;
    return zelGetExifInfo(picture, ZEL_EXIF_ORIENTATION, &orientation, sizeof orientation) > 0 ? orientation
                                                                                               : 0;
}

// The picture's size properties and EXIF pixel sizes after its image layer changed size.
void SetPictureSize(ZELPICTURE* picture, LONG width, LONG height)
{
    // The loaders and ResizeLayer read the picture's size from these properties, so they must
    // follow each change of the image layer.
    zelSetPictureProp(picture, ZEL_PROP_WIDTH, &width, sizeof width);
    zelSetPictureProp(picture, ZEL_PROP_HEIGHT, &height, sizeof height);
    zelSetExifInfo(picture, ZEL_EXIF_PIXEL_X, &width, sizeof width);
    zelSetExifInfo(picture, ZEL_EXIF_PIXEL_Y, &height, sizeof height);
}

// Puts `fresh` at index 1 of the picture in place of `old` and destroys `old`. When the
// picture refuses the new layer the old one goes back and the new one is destroyed.
bool ReplaceImageLayer(ZELPICTURE* picture, ZELLAYER* old, ZELLAYER* fresh)
{
    // Consumes `fresh` on every failure path, so a caller must not use or destroy it after false.
    // `old` stays valid in that case.
    if (zelRemoveLayer(picture, old) != ZEL_OK) {
        zelDestroyLayer(fresh);
        return false;
    }
    // Index 1 is where GetExifRotation, RotateLayer and ResizePicture look for the image layer.
    if (zelInsertLayer(picture, fresh, 1) < 0) {
        zelInsertLayer(picture, old, 1);
        zelDestroyLayer(fresh);
        return false;
    }
    zelDestroyLayer(old);
    return true;
}

// Resamples the `scaled` part of a layer (its rectangle times the ratios) into a new layer of
// the same depth standing at that rectangle.
ZELLAYER* ResampleInto(const RECT& scaled, const ZELLAYER* layer, const ZELRATIO& xRatio,
                       const ZELRATIO& yRatio)
{
    LONG bits = 0;
    // Both accepted depths are whole bytes per pixel, which the pitch computation below relies on.
    if (zelGetLayerProp(layer, ZEL_LPROP_BITS, &bits, sizeof bits) != ZEL_OK || (bits != 8 && bits != 24))
        return nullptr;
    LONG w = scaled.right - scaled.left, h = scaled.bottom - scaled.top;
    if (!zelSizeWithinLimits(w, h))
        return nullptr;
    // Rows are packed without padding, so 101 pixels at 24 bits take 303 bytes. The same pitch
    // goes to the resampler and to the new layer.
    size_t pitch = size_t(w) * size_t(bits / 8);
    std::vector<BYTE> band;
    // Running out of memory is reported as null, like the other failures here.
    try {
        band.assign(pitch * size_t(h), 0);
    } catch (...) {
        return nullptr;
    }
    ZELBAND b = {band.data(), w, h, LONG(pitch), bits};
    if (!zelCropResize(&b, &scaled, layer, &xRatio, &yRatio, ZEL_RESAMPLE_QUALITY))
        return nullptr;
    ZELLAYER* fresh = zelCreateLayer(w, h, bits);
    if (!fresh)
        return nullptr;
    // The new layer takes over the scaled rectangle, so it keeps its relative place on the resized
    // canvas.
    if (zelSetLayerBits(fresh, nullptr, band.data(), LONG(pitch)) != ZEL_OK ||
        zelSetLayerProp(fresh, ZEL_LPROP_RECT, &scaled, sizeof scaled) != ZEL_OK) {
        zelDestroyLayer(fresh);
        return nullptr;
    }
    return fresh;
}

} // namespace

ZELPLUGS GVPhotoPlugs()
{
    static std::once_flag once;
    static ZELPLUGS plugs = nullptr;
    // Threads that arrive during the first load wait for it. The handle it returns is kept even if
    // null, so a load that returned null is not repeated.
    std::call_once(once, [] { plugs = zelIOLoadPlugs(); });
    return plugs;
}

bool GVPhotoPathBuffer(const wchar_t* path, std::wstring& buffer)
{
    // Emptied first, so a refused path does not leave an earlier one in the buffer. An empty path
    // is accepted here and tested by the callers.
    buffer.clear();
    if (!path)
        return false;
    buffer = path;
    return true;
}

LONG GVPhotoImportHeader(ZELPICTURE* picture, const wchar_t* path)
{
    std::wstring buffer;
    if (!picture || !GVPhotoPathBuffer(path, buffer) || buffer.empty())
        return ZEL_ERR_ARGUMENT;
    tagGVIMPORT_OPTIONS request{};
    request.size = 68;
    request.outputFlags = 0xFFFFFF;
    request.importWord = 1;
    request.mode = ZEL_IMPORT_HEADER;
    request.keepAspect = 1;
    // Exceptions become an error code, so callers have a single result to check.
    try {
        return zelImportToPicture(GVPhotoPlugs(), picture, buffer.c_str(), &request);
    } catch (...) {
        return ZEL_ERR_FAIL;
    }
}

// The stream borrows `data` without copying it, so the buffer must outlive the stream and stays
// the caller's to free. The record itself sits in a heap block that stays locked until
// ReleaseMemoryStream.
tagGVMEMSTREAM* CGVPhotoHelper::CreateMemoryStream(BYTE* data, DWORD capacity, BOOL writable)
{
    // The hooks return positions and counts as LONG, so the capacity must fit in one.
    if (!data || capacity == 0 || capacity > DWORD(INT32_MAX))
        return nullptr;
    ZELHMEM handle = zelHeapAlloc(sizeof(tagGVMEMSTREAM), ZEL_HEAP_ZEROINIT);
    if (!handle)
        return nullptr;
    auto* m = static_cast<tagGVMEMSTREAM*>(zelHeapLock(handle));
    if (!m) {
        zelHeapFree(handle);
        return nullptr;
    }
    memset(m, 0, sizeof *m);
    m->hooks.read = MemRead;
    m->hooks.write = MemWrite;
    m->hooks.seek = MemSeek;
    m->data = data;
    m->handle = handle;
    m->capacity = capacity;
    // A read-only stream is full from the start, while a writable one grows as it is written.
    m->length = writable ? 0 : capacity;
    m->writable = writable ? 1 : 0;
    return m;
}

void CGVPhotoHelper::ReleaseMemoryStream(tagGVMEMSTREAM* stream)
{
    if (!stream)
        return;
    // The handle is stored inside the block it names, so it is copied out before the block is
    // unlocked and freed.
    ZELHMEM handle = stream->handle;
    zelHeapUnlock(handle);
    zelHeapFree(handle);
}

// Judges by the extension alone, ignoring case; the contents are not looked at. `*isGif` is set to
// 1 for a GIF but not cleared otherwise, so the caller must start it at 0.
bool CGVPhotoHelper::IsPngOrGif(const wchar_t* path, int* isGif)
{
    if (!path)
        return false;
    CZelStringW ext = GVGetFileExtension(path);
    bool gif = lstrcmpiW(ext, L".gif") == 0;
    if (gif && isGif)
        *isGif = 1;
    return gif || lstrcmpiW(ext, L".png") == 0;
}

// Tries the embedded thumbnail first in the two thumbnail modes, then falls back to the full
// image. It may lower the size in `request`, so the caller's request can differ afterwards.
ZELIMAGE* CGVPhotoHelper::OpenImageForRead(ZELIMAGEDESC& desc, tagGVIMPORT_OPTIONS& request,
                                           ZELSTREAM* stream)
{
    ResetDescription(desc);
    if (!stream)
        return nullptr;
    ZELPLUGS plugs = GVPhotoPlugs();
    LONG error = 0;
    ZELIMAGE* image = nullptr;
    if (request.mode == ZEL_IMPORT_THUMB_EXACT) {
        desc.reqWidth = std::max<LONG>(request.reqWidth, 0);
        desc.reqHeight = std::max<LONG>(request.reqHeight, 0);
        image = zelIOOpenThumb(plugs, stream, &desc, request.openWord, &error);
        // In the exact mode both sides of the thumbnail must reach the request; one short side
        // sends the read to the full image.
        if (image && !(desc.width >= request.reqWidth && desc.height >= request.reqHeight)) {
            zelIOCloseImage(image);
            image = nullptr;
        }
    } else if (request.mode == ZEL_IMPORT_THUMB_FIT) {
        // Asks for only three quarters of the size, 192 for 256, to agree with the test that
        // accepts the thumbnail below.
        desc.reqWidth = std::max<LONG>(request.reqWidth, 0) * 3 / 4;
        desc.reqHeight = std::max<LONG>(request.reqHeight, 0) * 3 / 4;
        image = zelIOOpenThumb(plugs, stream, &desc, request.openWord, &error);
        if (image && !ThumbnailCoversThreeQuarters(desc.width, desc.height, request.reqWidth,
                                                   request.reqHeight, request.keepAspect != 0)) {
            zelIOCloseImage(image);
            image = nullptr;
        }
    }
    if (image)
        return image;
    // The thumbnail attempt may have filled the description, so the full open starts from a fresh
    // one.
    ResetDescription(desc);
    if (IsScaledMode(request.mode)) {
        desc.reqWidth = std::max<LONG>(request.reqWidth, 0);
        desc.reqHeight = std::max<LONG>(request.reqHeight, 0);
    }
    image = zelIOOpenImage(plugs, stream, &desc, request.openWord, &error);
    // An image smaller on both sides is not to be enlarged: 100 x 80 against 256 x 256 lowers the
    // request to 100 x 80. When just one side is smaller, the request stays.
    if (image && desc.width < request.reqWidth && desc.height < request.reqHeight) {
        request.reqWidth = desc.width;
        request.reqHeight = desc.height;
    }
    return image;
}

// Opens the image, starts the read, chooses the output depth and lets ReadImageRows build the DIB.
// The returned block is unlocked and belongs to the caller; on failure it is null and `error`
// holds the reason.
ZELHMEM CGVPhotoHelper::ReadImage(ZELSTREAM* stream, tagGVIMPORT_OPTIONS& request, int* error)
{
    int ignored = 0;
    // Bound to a local when the caller wants no code, so the code below can write it without a
    // test.
    int& err = error ? *error : ignored;
    err = 0;
    ZELIMAGEDESC desc;
    ResetDescription(desc);
    ZELREADCTX context{};
    context.size = sizeof context;
    if (!stream) {
        err = ZEL_ERR_NO_STREAM;
        return nullptr;
    }
    // Declared outside the try block so that the palette and the image are still released after an
    // exception.
    ZELIMAGE* image = nullptr;
    ZELHMEM palette = nullptr;
    ZELHMEM result = nullptr;
    // Faults inside the imaging library end the read; the image is closed below.
    try {
        image = OpenImageForRead(desc, request, stream);
        if (!image) {
            err = ZEL_ERR_FAIL;
        } else if (request.refuseMultiFrame && desc.kind == ZEL_KIND_MULTIFRAME) {
            err = -87;
        } else if (zelIOStartReadImage(image, &context) != ZEL_OK) {
            err = ZEL_ERR_FAIL;
        } else {
            // A depth of 0 means no output format fits the request. A palette handed back here is
            // owned by this method and freed below.
            LONG bits = ChooseOutputDepth(request, desc, &palette);
            if (bits == 0)
                err = -85;
            else
                result = ReadImageRows(context, image, bits, palette, desc, request, &err);
        }
    } catch (...) {
        result = nullptr;
        err = ZEL_ERR_READ;
    }
    if (palette)
        zelHeapFree(palette);
    if (image)
        zelIOCloseImage(image);
    return result;
}

// Checks the geometry, allocates the DIB, then reads rows either straight into it or through bands
// and ConvertRows. The result is stored bottom-up whatever order the library delivers. An error or
// a cancellation drops the whole block, not just the missing rows.
ZELHMEM CGVPhotoHelper::ReadImageRows(const ZELREADCTX& context, ZELIMAGE* image, LONG outBits,
                                      ZELHMEM palette, const ZELIMAGEDESC& desc,
                                      const tagGVIMPORT_OPTIONS& request, int* error)
{
    int ignored = 0;
    int& err = error ? *error : ignored;
    (void)palette; // a kept palette means 8-bit output, which this reader refuses
    if (outBits != 24 && outBits != 32) {
        err = ZEL_ERR_MEMORY;
        return nullptr;
    }
    // Widened before subtracting, so extreme rectangle edges cannot overflow.
    int64_t width = int64_t(context.rect.right) - context.rect.left;
    int64_t rows = int64_t(context.rect.bottom) - context.rect.top;
    // These limits must pass before any size is computed, since the allocation and every row
    // address depend on them. The width has to agree between both records, and a delivered row
    // must hold all its pixels.
    if (!image || width <= 0 || rows <= 0 || width > ZEL_MAX_SIDE || rows > ZEL_MAX_SIDE ||
        width * rows > ZEL_MAX_PIXELS || desc.bitsPerPixel <= 0 || desc.bitsPerPixel > 64 ||
        desc.width != width || context.rowBytes < width * desc.bitsPerPixel / 8) {
        err = ZEL_ERR_MEMORY;
        return nullptr;
    }
    // Rounds up to 4 bytes: 101 pixels at 24 bits are 303 bytes, stored in a row of 304.
    size_t stride = size_t((width * outBits / 8 + 3) & ~int64_t(3));
    size_t outRowBytes = size_t(width * outBits / 8);
    // Zeroed, so the row padding never carries stale memory.
    CHeapBlock dib(zelHeapAlloc(size_t(rows) * stride + 44, ZEL_HEAP_ZEROINIT));
    BYTE* base = dib.Get() ? static_cast<BYTE*>(zelHeapLock(dib.Get())) : nullptr;
    if (!base) {
        err = ZEL_ERR_MEMORY;
        return nullptr;
    }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = LONG(width);
    // A positive height declares the rows bottom-up, which is the order the loop below stores them
    // in.
    header.biHeight = LONG(rows);
    header.biPlanes = 1;
    header.biBitCount = WORD(outBits);
    header.biSizeImage = DWORD(size_t(rows) * stride);
    memcpy(base, &header, sizeof header);
    BYTE* pixels = base + sizeof header;

    // Straight into the DIB only when a delivered row fits a DIB row: the library writes its
    // whole working length per row, and nothing may land past the block.
    bool direct = outBits == desc.bitsPerPixel && context.planes == 1 && desc.colorModel == ZEL_CM_BGR &&
                  size_t(context.rowBytes) <= stride;
    bool bottomUp = context.rowOrder == ZEL_ROWS_BOTTOM_UP;
    // As many band planes as either record names, so a converter never meets a missing plane.
    LONG planes = std::clamp<LONG>(std::max(context.planes, desc.planes), 1, 4);
    std::vector<BYTE> bands[4];
    BYTE* bandPtr[4] = {};
    if (!direct) {
        // A library row may be longer than its pixels: 304 bytes delivered for 300 of pixels give
        // a slack of 4, added once so that the longer row still fits at the end of a band.
        size_t pictureRowBytes = size_t(width * desc.bitsPerPixel / 8);
        size_t slack =
            size_t(context.rowBytes) > pictureRowBytes ? size_t(context.rowBytes) - pictureRowBytes : 0;
        try {
            for (LONG p = 0; p < planes; ++p) {
                bands[p].assign(size_t(kBandRows) * pictureRowBytes + slack, 0);
                bandPtr[p] = bands[p].data();
            }
        } catch (...) {
            // The lock is given back by hand, because the block's owner only frees it.
            zelHeapUnlock(dib.Get());
            err = -14;
            return nullptr;
        }
    }

    // Top-down delivery starts at the last row in memory and walks back. With 3 rows of 304 bytes
    // the offsets are 608, 304 and 0.
    BYTE* dest = bottomUp ? pixels : pixels + size_t(rows - 1) * stride;
    ptrdiff_t step = bottomUp ? ptrdiff_t(stride) : -ptrdiff_t(stride);
    int64_t done = 0;
    err = 0;
    while (done < rows) {
        // Several rows at once need delivery and memory to run in the same direction; other cases
        // go row by row.
        LONG want = direct && bottomUp ? LONG(std::min<int64_t>(kBandRows, rows - done)) : 1;
        LONG got;
        if (direct) {
            void* target[1] = {dest};
            BYTE* after = dest + outRowBytes;
            // Keeps the byte right after the row's pixels and puts it back after the read. In
            // top-down order without padding, that byte is the first one of the row decoded just
            // before.
            BYTE saved = want == 1 ? *after : 0;
            got = zelIOReadRows(image, want, target, LONG(stride));
            if (want == 1)
                *after = saved;
        } else {
            void* target[4] = {bandPtr[0], bandPtr[1], bandPtr[2], bandPtr[3]};
            got = zelIOReadRows(image, 1, target, context.rowBytes);
            if (got >= 1) {
                // The converter may return a buffer other than `dest`, in which case the row is
                // copied over. A null answer counts as a failed read.
                BYTE* converted = ConvertRows(desc, dest, bandPtr, outBits, false, context, 1);
                if (!converted)
                    got = 0;
                else if (converted != dest)
                    memcpy(dest, converted, outRowBytes);
            }
        }
        if (got < 1) {
            err = ZEL_ERR_READ;
            break;
        }
        // Capped so that `done` and `dest` cannot run past the rows that were asked for.
        got = std::min(got, want);
        done += got;
        dest += step * got;
        // Asked after every read and before progress is reported, so a cancelled read reports no
        // further progress.
        if (request.cancel && request.cancel(request.user)) {
            err = ZEL_ERR_CANCELLED;
            break;
        }
        // Maps the finished rows onto the caller's range: 32 of 128 rows between 0 and 100 reports
        // 25.
        if (request.progress)
            request.progress(
                LONG(done * (request.progressEnd - request.progressStart) / rows + request.progressStart),
                request.user);
    }
    zelHeapUnlock(dib.Get());
    // Without a release the destructor frees the partly filled block.
    return err == 0 ? dib.Release() : nullptr;
}

// Returns a pointer to the locked packed DIB, header first. The caller keeps `*handle` to unlock
// and free the block when done with the pointer.
BYTE* CGVPhotoHelper::DecodeMemoryImage(const BYTE* bytes, DWORD count, ZELHMEM* handle)
{
    if (handle)
        *handle = nullptr;
    if (!bytes || count == 0 || !handle)
        return nullptr;
    // The stream only reads; the library never writes through it.
    tagGVMEMSTREAM* stream = CreateMemoryStream(const_cast<BYTE*>(bytes), count, FALSE);
    if (!stream)
        return nullptr;
    tagGVIMPORT_OPTIONS request{};
    request.size = 68;
    request.openWord = 1;
    request.outputFlags = ZEL_OUT_24;
    request.importWord = 2;
    request.mode = ZEL_IMPORT_MEMORY_FULL;
    int error = 0;
    ZELHMEM dib = ReadImage(&stream->hooks, request, &error);
    // ReadImage has closed the image by now, so nothing reads from the stream any more.
    ReleaseMemoryStream(stream);
    if (!dib)
        return nullptr;
    *handle = dib;
    return static_cast<BYTE*>(zelHeapLock(dib));
}

void CGVPhotoHelper::OnImportProgress(LONG value, void* callbackObject)
{
    auto* helper = static_cast<CGVPhotoCallbackHelper*>(callbackObject);
    if (!helper)
        return;
    // Remembered because OnImportCancel has no progress value of its own to pass on.
    helper->m_lastProgress = value;
    if (helper->m_callback)
        helper->m_callback(value, helper->m_user);
}

LONG CGVPhotoHelper::OnImportCancel(void* callbackObject)
{
    auto* helper = static_cast<CGVPhotoCallbackHelper*>(callbackObject);
    if (!helper || !helper->m_callback)
        return 0;
    // Asks the same user callback again with the last progress value; a negative answer cancels.
    // The answer given to a plain progress call is ignored.
    return helper->m_callback(helper->m_lastProgress, helper->m_user) < 0 ? 1 : 0;
}

// Imports at a fitted size, turns the layer upright, shrinks PNG and GIF pictures afterwards and
// builds the buffer last. `embeddedFirst` lets the import try the file's own thumbnail before the
// full image.
HRESULT CGVPhotoHelper::LoadPicture(const wchar_t* path, const LONG* size, LONG kind, tagGVIMAGE_BUFFER& out,
                                    GVLoadCallback callback, void* user, bool embeddedFirst)
{
    if (!path || !*path || (kind != GVIMAGE_TYPE_DIB && kind != GVIMAGE_TYPE_FILE))
        return E_FAIL;
    CGVPhotoCallbackHelper helper(callback, user);
    tagGVIMPORT_OPTIONS request{};
    request.size = 68;
    request.outputFlags = ZEL_OUT_24;
    request.importWord = 1;
    request.keepAspect = 1;
    request.mode = embeddedFirst ? ZEL_IMPORT_THUMB_FIT : ZEL_IMPORT_FIT;
    request.reqWidth = size ? size[0] : kDefaultSide;
    request.reqHeight = size ? size[1] : kDefaultSide;
    request.progressStart = 0;
    request.progressEnd = 100;
    request.progress = OnImportProgress;
    request.cancel = OnImportCancel;
    request.user = &helper;
    int isGif = 0;
    bool pngOrGif = IsPngOrGif(path, &isGif);
    // These two formats are decoded in full, so the requested size is applied after the import
    // instead.
    if (pngOrGif)
        request.mode = ZEL_IMPORT_FULL;

    std::wstring buffer;
    if (!GVPhotoPathBuffer(path, buffer))
        return E_FAIL;
    ZELPICTURE* picture = zelCreatePicture(0);
    if (!picture)
        return E_FAIL;
    ZELLAYER* layer = nullptr;
    bool layerTaken = false;
    HRESULT hr = E_FAIL;
    try {
        LONG rc = zelImportToPicture(GVPhotoPlugs(), picture, buffer.c_str(), &request);
        if (rc == ZEL_ERR_CANCELLED) {
            hr = E_ABORT;
        } else if (rc == ZEL_OK && SUCCEEDED(RotateLayer(GetExifRotation(picture), picture, &layer))) {
            out.width = GVPictureLong(picture, ZEL_PROP_WIDTH);
            out.height = GVPictureLong(picture, ZEL_PROP_HEIGHT);
            bool ok = out.width > 0 && out.height > 0;
            if (ok && pngOrGif) {
                LONG side = size ? std::max(size[0], size[1]) : kDefaultSide;
                LONG fileSize[2] = {0, 0};
                ok = SUCCEEDED(GetImageSize(path, fileSize));
                // The longer requested side makes a square box, used only when the file's shorter
                // side exceeds it. With a request of 256 x 200, a 1000 x 800 file is fitted into
                // 256 x 256 and becomes 256 x 204.
                if (ok && side > 0 && std::min(fileSize[0], fileSize[1]) > side) {
                    LONG box[2] = {side, side};
                    ok = SUCCEEDED(ResizePicture(box, &layer, picture, true));
                }
            }
            if (ok)
                ok = GVBufferFromDecodedLayer(picture, layer, isGif, kind, out, &layerTaken);
            hr = ok ? S_OK : E_FAIL;
        }
    } catch (...) {
        hr = E_FAIL;
    }
    if (FAILED(hr))
        GVDropFailedLoad(out);
    // After being taken out, the layer belongs to this method and does not go with the picture.
    if (layerTaken)
        zelDestroyLayer(layer);
    zelDestroyPicture(picture);
    return hr;
}

bool GVBufferFromDecodedLayer(ZELPICTURE* picture, ZELLAYER* layer, bool isGif, LONG kind,
                              tagGVIMAGE_BUFFER& out, bool* layerTaken)
{
    // The buffer is built from a layer of our own: take it out of the picture first.
    *layerTaken = zelRemoveLayer(picture, layer) == ZEL_OK;
    if (!*layerTaken)
        return false;
    // Removing the layer leaves the picture's properties in place, so the canvas size can still be
    // read here.
    LONG canvas[2] = {GVPictureLong(picture, ZEL_PROP_WIDTH), GVPictureLong(picture, ZEL_PROP_HEIGHT)};
    if (FAILED(CGVPhotoHelper::BufferFromLayer(isGif ? canvas : nullptr, out, kind, layer)))
        return false;
    // Only a GIF asked for as a DIB is flattened; one already at 24 bits is left as it is.
    if (isGif && kind == GVIMAGE_TYPE_DIB) {
        const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(out.pixels.data);
        if (h && h->biBitCount != 24) {
            CGVImageBufferHolder flat;
            LONG wh[2] = {out.width, out.height};
            if (FAILED(CGVPhotoHelper::ConvertDIB(wh, out.dataSize, out.pixels.data, 0, nullptr, 24, *flat)))
                return false;
            GVImageBufferAssign(out, *flat);
        }
    }
    return true;
}

void GVDropFailedLoad(tagGVIMAGE_BUFFER& out)
{
    GVSharedBlockRelease(out.pixels);
    GVSharedBlockRelease(out.mask);
    out.dataSize = 0;
    out.maskSize = 0;
}

// Reads the header without decoding pixels. `out` is written only on success, so a failed call
// leaves the caller's values alone.
HRESULT CGVPhotoHelper::GetImageSize(const wchar_t* path, LONG out[2])
{
    if (!path || !*path || !out)
        return E_FAIL;
    ZELPICTURE* picture = zelCreatePicture(0);
    if (!picture)
        return E_FAIL;
    HRESULT hr = E_FAIL;
    LONG size[2] = {0, 0};
    if (GVPhotoImportHeader(picture, path) == ZEL_OK && SUCCEEDED(GetOrientedSize(picture, size))) {
        out[0] = size[0];
        out[1] = size[1];
        hr = S_OK;
    }
    zelDestroyPicture(picture);
    return hr;
}

HRESULT CGVPhotoHelper::GetOrientedSize(const ZELPICTURE* picture, LONG out[2])
{
    if (!picture || !out)
        return E_FAIL;
    LONG w = GVPictureLong(picture, ZEL_PROP_WIDTH), h = GVPictureLong(picture, ZEL_PROP_HEIGHT);
    if (w == 0 || h == 0)
        return E_FAIL;
    WORD orientation = Orientation(picture);
    // Swaps only a landscape size, matching GetExifRotation: with orientation 6, 4000 x 3000
    // becomes 3000 x 4000, while a stored 3000 x 4000 stays as it is.
    if ((orientation == 6 || orientation == 8) && h < w)
        std::swap(w, h);
    out[0] = w;
    out[1] = h;
    return S_OK;
}

// The result is the number of quarter turns, 0 to 3, that RotateLayer expects. Other orientation
// values, the mirrored ones included, give 0.
LONG CGVPhotoHelper::GetExifRotation(const ZELPICTURE* picture)
{
    const ZELLAYER* layer = picture ? zelGetLayer(picture, 1) : nullptr;
    if (!layer)
        return 0;
    WORD orientation = Orientation(picture);
    // A half turn keeps the shape, so it applies whatever the layer's shape. A quarter turn
    // applies only to a landscape layer: a portrait one was stored upright already.
    if (orientation == 3)
        return 2;
    RECT r = GVLayerRect(layer);
    // A square layer is not turned either, since its width does not exceed its height.
    if (int64_t(r.right) - r.left <= int64_t(r.bottom) - r.top)
        return 0;
    switch (orientation) {
    case 6:
        return 1;
    case 8:
        return 3;
    default:
        return 0;
    }
}

// `*layer` must be null on entry. On success it points at the picture's image layer, which the
// picture still owns, whether or not a turn was needed.
HRESULT CGVPhotoHelper::RotateLayer(LONG rotation, ZELPICTURE* picture, ZELLAYER** layer)
{
    if (!picture || !layer || *layer)
        return E_FAIL;
    ZELLAYER* current = zelGetLayer(picture, 1);
    if (!current)
        return E_FAIL;
    if (rotation == 0) {
        *layer = current;
        return S_OK;
    }
    if (rotation < 1 || rotation > 3)
        return E_FAIL;
    RECT r = GVLayerRect(current);
    LONG w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return E_FAIL;
    ZETROTATE request{};
    // One quarter turn is -90 degrees, so 3 gives -270. Odd counts swap the width and height of
    // the target.
    request.angle = -90 * rotation;
    request.source = {w, h};
    request.target = rotation == 2 ? SIZE{w, h} : SIZE{h, w};
    ZELLAYER* rotated = zetRotateLayer(current, &request, 0, 0);
    // When the swap fails, ReplaceImageLayer has already destroyed the rotated layer, so there is
    // nothing to release here.
    if (!rotated || !ReplaceImageLayer(picture, current, rotated))
        return E_FAIL;
    SetPictureSize(picture, request.target.cx, request.target.cy);
    *layer = rotated;
    return S_OK;
}

// Scales by the picture's size when one is given, otherwise by the layer's own rectangle moved to
// 0, 0. On success `*layer` is the resized layer and `size` holds the size really used; on failure
// both keep their values.
HRESULT CGVPhotoHelper::ResizeLayer(const ZELPICTURE* picture, ZELLAYER** layer, LONG size[2],
                                    bool keepAspect)
{
    if (!layer || !*layer || !size || size[0] <= 0 || size[1] <= 0)
        return E_FAIL;
    RECT rect = GVLayerRect(*layer);
    int64_t sw, sh;
    if (picture) {
        sw = GVPictureLong(picture, ZEL_PROP_WIDTH);
        sh = GVPictureLong(picture, ZEL_PROP_HEIGHT);
    } else {
        sw = int64_t(rect.right) - rect.left;
        sh = int64_t(rect.bottom) - rect.top;
        rect = RECT{0, 0, LONG(sw), LONG(sh)};
    }
    if (sw <= 0 || sh <= 0)
        return E_FAIL;
    int64_t tw = size[0], th = size[1];
    if (keepAspect) {
        // The longer side takes the requested length and the other follows: 4000 x 3000 into 800 x
        // 800 gives 800 x 600. Into 800 x 500 the height of 600 does not fit, and the call fails.
        if (sh < sw) {
            th = std::max<int64_t>(1, tw * sh / sw);
            if (th > size[1])
                return E_FAIL;
        } else {
            tw = std::max<int64_t>(1, th * sw / sh);
            if (tw > size[0])
                return E_FAIL;
        }
    }
    // Nothing to resample only when neither side changes.
    if (tw == sw && th == sh) {
        size[0] = LONG(tw);
        size[1] = LONG(th);
        return S_OK;
    }
    // A layer smaller than its canvas keeps its relative place: edges 100 and 300 on a canvas
    // halved from 400 to 200 become 50 and 150. The products are 64-bit.
    RECT scaled = {LONG(rect.left * tw / sw), LONG(rect.top * th / sh), LONG(rect.right * tw / sw),
                   LONG(rect.bottom * th / sh)};
    // Rounding down can collapse a tiny layer: edges 0 and 1 at half size both become 0.
    if (scaled.right <= scaled.left || scaled.bottom <= scaled.top)
        return E_FAIL;
    ZELRATIO xRatio = tw == sw ? ZELRATIO{1, 1} : ZELRATIO{LONG(tw), LONG(sw)};
    ZELRATIO yRatio = {LONG(th), LONG(sh)};
    // The resampler reads the layer in picture coordinates; a free layer counts from 0, 0.
    RECT place = GVLayerRect(*layer);
    if (!picture && (place.left != 0 || place.top != 0)) {
        RECT origin = rect;
        if (zelSetLayerProp(*layer, ZEL_LPROP_RECT, &origin, sizeof origin) != ZEL_OK)
            return E_FAIL;
    }
    ZELLAYER* fresh = ResampleInto(scaled, *layer, xRatio, yRatio);
    ZELLAYER* mask = zelLayerGetMask(*layer);
    ZELLAYER* freshMask = nullptr;
    bool ok = fresh != nullptr;
    // The mask is resampled with the same rectangle and ratios, so it stays aligned with its
    // layer.
    if (ok && mask)
        ok = SUCCEEDED(ResizeMask(scaled, mask, xRatio, yRatio, &freshMask)) &&
             zelLayerAttachMask(fresh, freshMask) == ZEL_OK;
    // Undoes the temporary move before success is judged, so a failed call leaves the layer where
    // the caller had it.
    if (!picture && (place.left != 0 || place.top != 0))
        zelSetLayerProp(*layer, ZEL_LPROP_RECT, &place, sizeof place);
    if (!ok) {
        // A mask already attached goes with `fresh`; only an unattached one is destroyed
        // separately.
        if (freshMask && zelLayerGetMask(fresh) != freshMask)
            zelDestroyLayer(freshMask);
        zelDestroyLayer(fresh);
        return E_FAIL;
    }
    // A layer that a picture holds is refused here and left to the caller.
    zelDestroyLayer(*layer);
    *layer = fresh;
    size[0] = LONG(tw);
    size[1] = LONG(th);
    return S_OK;
}

HRESULT CGVPhotoHelper::ResizeMask(const RECT& rect, const ZELLAYER* mask, const ZELRATIO& xRatio,
                                   const ZELRATIO& yRatio, ZELLAYER** out)
{
    if (!mask || !out)
        return E_FAIL;
    LONG bits = 0;
    // ResampleInto would also take 24 bits, so the single-channel rule for masks is enforced here.
    if (zelGetLayerProp(mask, ZEL_LPROP_BITS, &bits, sizeof bits) != ZEL_OK || bits != 8)
        return E_FAIL;
    *out = ResampleInto(rect, mask, xRatio, yRatio);
    return *out ? S_OK : E_FAIL;
}

// Works only on the picture's own image layer at index 1. It resizes that layer, swaps the new one
// in and then updates the recorded size.
HRESULT CGVPhotoHelper::ResizePicture(LONG size[2], ZELLAYER** layer, ZELPICTURE* picture, bool keepAspect)
{
    if (!picture || !layer || !*layer || !size || zelGetLayer(picture, 1) != *layer)
        return E_FAIL;
    ZELLAYER* old = *layer;
    // The picture still holds the old layer, so ResizeLayer cannot destroy it, and `old` stays
    // valid for the swap below.
    HRESULT hr = ResizeLayer(picture, layer, size, keepAspect);
    if (FAILED(hr))
        return hr;
    // An unchanged pointer means the layer already had the target size. If the swap fails, the new
    // layer is gone, so the caller's pointer returns to the old one.
    if (*layer != old && !ReplaceImageLayer(picture, old, *layer)) {
        *layer = old;
        return E_FAIL;
    }
    SetPictureSize(picture, size[0], size[1]);
    return S_OK;
}

} // namespace Galvane3
