// The preview and the share image of a merge.
#include "sharing/merge_images.h"

#include <string.h>

#include "core/gv_image.h"
#include "core/gv_path.h"
#include "sharing/merge_compose.h"
#include "sharing/share_picture_funcs.h"
#include "win/files.h"
#include "win/text.h"

using Galvane3::CGVPhotoHelper;

namespace {

// A null flag means the work can't be cancelled this way.
bool Cancelled(const MergeImageServices& services)
{
    return services.cancel && services.cancel->load() != 0;
}

// Fails for an empty path, a missing file, a directory or an unreadable image. The outputs are
// meaningful just when it returns true: they are also written when a side turns out not to be
// positive.
bool ReadPhotoSize(const wchar_t* path, LONG* w, LONG* h)
{
    LONG size[2] = {0, 0};
    if (!path || !*path || !ShareFileExists(path) || FAILED(CGVPhotoHelper::GetImageSize(path, size)))
        return false;
    *w = size[0];
    *h = size[1];
    return size[0] > 0 && size[1] > 0;
}

// The host's resize of a packed DIB into a block of our own.
bool ResizeInto(const MergeImageServices& services, const BYTE* dib, LONG tw, LONG th, std::vector<BYTE>* out)
{
    const SharePictureFuncs* funcs = SharingGetPictureFuncs();
    // The function table is required before the resize starts, since its freeDib has to release
    // the block the host returns.
    if (!services.resizeDib || !dib || !funcs)
        return false;
    BYTE* resized = nullptr;
    DWORD length = 0;
    HRESULT hr = services.resizeDib(dib, SIZE{tw, th}, &resized, &length, 0);
    // Callers read a bitmap header from the result, so a block shorter than that counts as a
    // failure.
    bool ok = SUCCEEDED(hr) && resized && length >= sizeof(BITMAPINFOHEADER);
    if (ok)
        out->assign(resized, resized + length);
    // Freed on failure as well: the host may have handed out a block that was then rejected as too
    // short.
    if (resized)
        funcs->freeDib(resized);
    return ok;
}

// Whether the entry's image can be handed to the resizer: a whole 24- or 32-bit DIB.
bool EntryImageIsDib(const MergeEntryView& entry)
{
    // The resizer gets a bare pointer without a length, so the size named in the header is checked
    // against bitsSize first.
    return entry.bits && IsWholeShareDib(entry.bits, entry.bitsSize);
}

// One tile: either a view of the entry's own image or a block of its own.
struct OwnedTile {
    // Width and height have to match the header of the DIB, because ComposeMergeTiles leaves out a
    // tile that differs from its stated size.
    LONG width = 0;
    LONG height = 0;
    // Borrowed from the entry, whose image must stay alive until the canvas is composed. When
    // null, the pixels are in bytes.
    const BYTE* view = nullptr;
    DWORD viewSize = 0;
    std::vector<BYTE> bytes;
};

// The returned views point into the tiles or the entries' images, so the tiles must outlive them
// and stay unchanged meanwhile.
std::vector<MergeTile> TileViews(const std::vector<OwnedTile>& tiles)
{
    std::vector<MergeTile> views;
    for (const OwnedTile& tile : tiles) {
        if (tile.view)
            views.push_back(MergeTile{tile.width, tile.height, tile.view, tile.viewSize});
        else
            views.push_back(MergeTile{tile.width, tile.height, tile.bytes.data(), DWORD(tile.bytes.size())});
    }
    return views;
}

// Takes over the pixel block by moving it, so a large image isn't copied. The constant true lets
// SingleTile return this call directly.
bool DibTile(std::vector<BYTE>&& dib, LONG tw, LONG th, std::vector<OwnedTile>* tiles)
{
    OwnedTile tile;
    tile.width = tw;
    tile.height = th;
    tile.bytes = std::move(dib);
    tiles->push_back(std::move(tile));
    return true;
}

// Every photo of the list that can be read, at its tile size, in list order.
std::vector<OwnedTile> CollectTiles(const std::vector<MergeEntryView>& entries, LONG edge, MergeSizeRule rule,
                                    MergeMode mode, const MergeImageServices& services)
{
    std::vector<OwnedTile> tiles;
    for (const MergeEntryView& entry : entries) {
        // Returns the tiles gathered so far; ComposeMergeTiles tests the same flag before it
        // draws.
        if (Cancelled(services))
            break;
        LONG w = 0, h = 0;
        if (!ReadPhotoSize(entry.path, &w, &h))
            continue;
        SIZE size = GetMergeTileSize(w, h, edge, rule, mode);
        if (size.cx <= 0 || size.cy <= 0)
            continue;
        if (entry.bits && entry.width > 0 && entry.height > 0) {
            // The image already has the tile's size, so it is used in place with no resize and no
            // copy.
            if (entry.width == size.cx && entry.height == size.cy) {
                OwnedTile tile;
                tile.width = entry.width;
                tile.height = entry.height;
                tile.view = entry.bits;
                tile.viewSize = entry.bitsSize;
                tiles.push_back(std::move(tile));
                continue;
            }
            // The image is shrunk when at least one side reaches the tile. For a 160 x 120 tile,
            // an image of 300 x 100 is resized from memory, while one of 100 x 80 falls through to
            // the file.
            if (!(entry.width < size.cx && entry.height < size.cy)) {
                std::vector<BYTE> resized;
                if (EntryImageIsDib(entry) && ResizeInto(services, entry.bits, size.cx, size.cy, &resized))
                    DibTile(std::move(resized), size.cx, size.cy, &tiles);
                // Also reached when the resize failed: the photo is then left out instead of being
                // read from its file.
                continue;
            }
            // Smaller than its tile: the file gives a sharper one.
        }
        std::vector<BYTE> dib;
        if (SUCCEEDED(LoadScaledDib(entry.path, services, size.cx, size.cy, &dib)))
            DibTile(std::move(dib), size.cx, size.cy, &tiles);
    }
    return tiles;
}

// An unreadable photo counts as width 0, which makes GetMergeEdge fall back to the standard rule.
// Widths of 200 and 300, both below the share edge, give edge 300 with proportional scaling;
// adding one unreadable file gives the share edge.
MergeEdge EdgeOfList(const std::vector<MergeEntryView>& entries)
{
    std::vector<LONG> widths;
    for (const MergeEntryView& entry : entries) {
        LONG w = 0, h = 0;
        widths.push_back(ReadPhotoSize(entry.path, &w, &h) ? w : 0);
    }
    return GetMergeEdge(widths);
}

bool ComposeTiles(const std::vector<OwnedTile>& tiles, LONG edge, MergeMode mode,
                  const MergeImageServices& services, std::vector<BYTE>* canvas)
{
    // Returns before the canvas is touched, so callers pass in an empty one.
    if (tiles.empty())
        return false;
    return ComposeMergeTiles(TileViews(tiles), edge, mode, services.cancel, canvas);
}

// The canvas turned into a picture and written to the share path; true when the file was written.
bool WriteSharePicture(const std::vector<BYTE>& canvas, const MergeImageServices& services,
                       const wchar_t* sharePath)
{
    // Cancellation is tested a last time before the picture is made; from there on the write runs
    // to its end.
    const SharePictureFuncs* funcs = SharingGetPictureFuncs();
    if (canvas.empty() || !funcs || !services.createPicture || !sharePath || !*sharePath ||
        Cancelled(services))
        return false;
    ZELPICTURE* picture = nullptr;
    if (!services.createPicture(canvas.data(), &picture) || !picture)
        return false;
    bool written = false;
    // An old file at the share path has to go first. If it can't be deleted nothing is exported,
    // so a true result can't refer to a leftover picture.
    if (!ShareFileExists(sharePath) || GVShellDelete(sharePath))
        written =
            funcs->exportPictureToFile(services.appTitle.IsEmpty() ? nullptr : services.appTitle.GetString(),
                                       picture, sharePath) == 1;
    // Reached whether or not the export worked, so the picture is released on both paths.
    funcs->destroyPicture(picture);
    return written;
}

// The result is set after the file has been written, so a caller that emptied it beforehand can
// take an empty string as failure.
bool ComposeAndWrite(const std::vector<OwnedTile>& tiles, LONG edge, const MergeImageServices& services,
                     const wchar_t* sharePath, CZelStringW* result)
{
    std::vector<BYTE> canvas;
    if (!ComposeTiles(tiles, edge, MERGE_MODE_SHARE, services, &canvas))
        return false;
    if (!WriteSharePicture(canvas, services, sharePath))
        return false;
    *result = sharePath;
    return true;
}

// One tile from the entry's own image resized to tw x th, or from its file.
bool SingleTile(const MergeEntryView& entry, bool fromImage, LONG tw, LONG th,
                const MergeImageServices& services, std::vector<OwnedTile>* tiles)
{
    std::vector<BYTE> dib;
    // Scaling can round a side down to nothing: a photo of 2000 x 10 brought to a width of 160
    // gets 10 * 160 / 2000 = 0 rows.
    if (tw <= 0 || th <= 0)
        return false;
    if (fromImage) {
        if (!EntryImageIsDib(entry) || !ResizeInto(services, entry.bits, tw, th, &dib))
            return false;
    } else if (FAILED(LoadScaledDib(entry.path, services, tw, th, &dib))) {
        return false;
    }
    return DibTile(std::move(dib), tw, th, tiles);
}

} // namespace

// A directory doesn't count as a file, nor does a path whose attributes can't be read.
bool ShareFileExists(const wchar_t* path)
{
    if (!path || !*path)
        return false;
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Works in two steps: the loader decodes the file to roughly the right size, then the host's
// resize brings it to exactly tw x th. The output is filled on success.
HRESULT LoadScaledDib(const wchar_t* path, const MergeImageServices& services, LONG tw, LONG th,
                      std::vector<BYTE>* dib)
{
    const SharePictureFuncs* funcs = SharingGetPictureFuncs();
    if (!path || !*path || !dib || !funcs || !services.resizeDib || tw <= 0 || th <= 0)
        return E_FAIL;
    LONG w = 0, h = 0;
    // Enlarging is refused: both sides of the target must fit within the photo.
    if (!ReadPhotoSize(path, &w, &h) || tw > w || th > h)
        return E_FAIL;
    // LoadPictureFitScreen fills at most three quarters of the box: 4/3 of the tile.
    SIZE box = {LONG(int64_t(tw) * 4 / 3), LONG(int64_t(th) * 4 / 3)};
    CGVImageBufferHolder buffer;
    // For a 300 x 150 tile the box is 400 x 200, and three quarters of that is the tile again, so
    // the loaded image isn't needlessly small for the resize.
    HRESULT hr = funcs->loadPictureFitScreen(&box, path, *buffer, services.abortCheck, services.abortContext);
    // Passed on as it is so that the caller can tell an abort from a failure; other errors become
    // E_FAIL.
    if (hr == E_ABORT)
        return hr;
    if (FAILED(hr) || !GVImageBufferIsComplete(*buffer) ||
        !IsWholeShareDib(buffer->pixels.data, buffer->dataSize))
        return E_FAIL;
    return ResizeInto(services, buffer->pixels.data, tw, th, dib) ? S_OK : E_FAIL;
}

// Builds the small picture from one photo or many. The output is cleared first and stays empty
// when the function returns false.
bool MakeMergePreview(const std::vector<MergeEntryView>& entries, const MergeImageServices& services,
                      std::vector<BYTE>* dib)
{
    if (!dib)
        return false;
    dib->clear();
    if (entries.empty() || Cancelled(services))
        return false;
    std::vector<OwnedTile> tiles;
    if (entries.size() == 1) {
        const MergeEntryView& entry = entries[0];
        // The file must still exist even when its image is already in memory.
        if (!ShareFileExists(entry.path))
            return false;
        // An image in memory wider than the preview edge is shrunk. A narrower one is passed over,
        // and the size of the file decides.
        if (entry.bits && entry.width > MERGE_PREVIEW_EDGE) {
            LONG th = LONG(int64_t(entry.height) * MERGE_PREVIEW_EDGE / entry.width);
            SingleTile(entry, true, MERGE_PREVIEW_EDGE, th, services, &tiles);
        } else {
            LONG w = 0, h = 0;
            if (!ReadPhotoSize(entry.path, &w, &h))
                return false;
            SIZE size = w > MERGE_PREVIEW_EDGE
                            ? SIZE{MERGE_PREVIEW_EDGE, LONG(int64_t(h) * MERGE_PREVIEW_EDGE / w)}
                            : SIZE{w, h};
            // The return value isn't needed: a failure leaves the tile list empty, and
            // ComposeTiles then returns false.
            SingleTile(entry, false, size.cx, size.cy, services, &tiles);
        }
    } else {
        MergeEdge edge = EdgeOfList(entries);
        tiles = CollectTiles(entries, edge.edge, edge.rule, MERGE_MODE_PREVIEW, services);
    }
    return ComposeTiles(tiles, MERGE_PREVIEW_EDGE, MERGE_MODE_PREVIEW, services, dib);
}

// On success the result names either the new file at sharePath or the original photo, so a caller
// must not treat it as a temporary file to delete.
bool MakeMergeShare(const std::vector<MergeEntryView>& entries, const MergeImageServices& services,
                    const wchar_t* sharePath, CZelStringW* result)
{
    if (!result)
        return false;
    result->Empty();
    if (entries.empty() || Cancelled(services))
        return false;
    if (entries.size() > 1) {
        MergeEdge edge = EdgeOfList(entries);
        std::vector<OwnedTile> tiles =
            CollectTiles(entries, edge.edge, edge.rule, MERGE_MODE_SHARE, services);
        // The share edge goes in even when the tiles follow a narrower one: ComposeMergeTiles
        // applies it once the widest tile reaches it and otherwise uses the widest tile's width.
        return ComposeAndWrite(tiles, MERGE_SHARE_EDGE, services, sharePath, result);
    }
    const MergeEntryView& entry = entries[0];
    LONG w = 0, h = 0;
    if (!ReadPhotoSize(entry.path, &w, &h))
        return false;
    CZelStringW extension = GVGetFileExtension(entry.path);
    std::vector<OwnedTile> tiles;
    if (extension.IsEmpty()) {
        // No extension to judge by: the photo at its own size, written as a JPEG.
        if (entry.bits && entry.width == w && entry.height == h) {
            OwnedTile tile;
            tile.width = w;
            tile.height = h;
            tile.view = entry.bits;
            tile.viewSize = entry.bitsSize;
            tiles.push_back(std::move(tile));
        } else {
            SingleTile(entry, false, w, h, services, &tiles);
        }
        return ComposeAndWrite(tiles, w, services, sharePath, result);
    }
    // The comparison ignores case, so .JPG counts too.
    bool shareable = _wcsicmp(extension, L".gif") == 0 || _wcsicmp(extension, L".jpg") == 0 ||
                     _wcsicmp(extension, L".jpeg") == 0 || _wcsicmp(extension, L".png") == 0;
    // The photo is small enough and in a listed format, so its own path is handed back and nothing
    // is written.
    if (shareable && w < MERGE_SINGLE_SHARE_EDGE) {
        *result = entry.path;
        return true;
    }
    // Having the image wider than the edge means it gets shrunk, not stretched; otherwise the file
    // is read.
    if (entry.bits && entry.width > MERGE_SINGLE_SHARE_EDGE) {
        LONG th = LONG(int64_t(entry.height) * MERGE_SINGLE_SHARE_EDGE / entry.width);
        SingleTile(entry, true, MERGE_SINGLE_SHARE_EDGE, th, services, &tiles);
    } else {
        SingleTile(entry, false, MERGE_SINGLE_SHARE_EDGE, LONG(int64_t(h) * MERGE_SINGLE_SHARE_EDGE / w),
                   services, &tiles);
    }
    return ComposeAndWrite(tiles, MERGE_SINGLE_SHARE_EDGE, services, sharePath, result);
}
