// Importing a file into a picture (header, EXIF, layer and mask, reduced or resized as the
// request asks, in bands with progress and cancellation) and exporting a picture to a file.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "exif_store.h"
#include "file_stream.h"
#include "image_io.h"
#include "resample.h"
#include "zel_internal.h"

namespace zel {
// Brings an image file into a picture as one 24-bit layer with an optional mask, and writes a
// picture out in the format its file name asks for. Import opens the file at full size for the
// header and EXIF, then picks the pixel source: the embedded thumbnail, a JPEG reopened at reduced
// scale, or the image already open. That source is read in bands, resampled if it misses the
// target size, and inserted into the picture. Export composes bands over white, feeds them to an
// encoder in the order it wants, and commits the finished file last.
CEncoder* WriterEncoder(ZELIMAGE* image);
}

namespace {

using zel::COpenedImage;

// Bounds the reading buffer and sets how often progress and cancellation are served. A 4000 pixel
// wide 24-bit image needs 384000 bytes a band.
const LONG kBandRows = 32;

// The structure is accepted in two sizes, 68 bytes and its full present size; any other is refused
// before further fields are read.
bool ValidRequest(const ZELIMPORTOPTIONS* r)
{
    return r && (r->size == 68 || r->size == LONG(sizeof(ZELIMPORTOPTIONS)));
}

// The size a picture of w x h takes in the request's box (never enlarged when fitting).
SIZE TargetSize(const ZELIMPORTOPTIONS* r, LONG w, LONG h)
{
    // The exact mode alone may enlarge. With a side missing it falls through to the unchanged
    // size, as it is not one of the fitting modes.
    if (r->mode == ZEL_IMPORT_EXACT && r->reqWidth > 0 && r->reqHeight > 0)
        return {r->reqWidth, r->reqHeight};
    bool fit =
        r->mode == ZEL_IMPORT_FIT || r->mode == ZEL_IMPORT_THUMB_FIT || r->mode == ZEL_IMPORT_THUMB_EXACT;
    if (!fit || r->reqWidth <= 0 || r->reqHeight <= 0 || (w <= r->reqWidth && h <= r->reqHeight))
        return {w, h};
    // Each side is cut by itself: 4000 x 200 in a 256 x 256 box becomes 256 x 200.
    if (!r->keepAspect)
        return {std::min(w, r->reqWidth), std::min(h, r->reqHeight)};
    int64_t tw = r->reqWidth, th = r->reqHeight;
    // Cross products compare the two shapes without rounding. For 4000 x 3000 in 256 x 256,
    // 1024000 is not below 768000, so the width fills the box and the height is 3000 * 256 / 4000
    // = 192. The floor of 1 keeps a very thin picture from losing a side: 10000 x 10 in 100 x 100
    // would otherwise get height 0.
    if (int64_t(w) * th < int64_t(h) * tw)
        tw = std::max<int64_t>(1, int64_t(w) * th / h);
    else
        th = std::max<int64_t>(1, int64_t(h) * tw / w);
    return {LONG(tw), LONG(th)};
}

// Opens the embedded thumbnail when the request's mode prefers it and it is large enough.
bool TryThumbnail(const COpenedImage& main, const ZELIMPORTOPTIONS* r, COpenedImage& thumb)
{
    if ((r->mode != ZEL_IMPORT_THUMB_FIT && r->mode != ZEL_IMPORT_THUMB_EXACT) || !main.decoder->ExifBlock())
        return false;
    if (zel::OpenThumbDecoder(*main.decoder->ExifBlock(), zel::CDecodeRequest{}, thumb) != ZEL_OK)
        return false;
    int64_t tw = thumb.desc.width, th = thumb.desc.height, rw = r->reqWidth, rh = r->reqHeight;
    // The exact mode wants both sides to cover the box. The fitting mode accepts three quarters of
    // it: for a 200 x 150 box a 160 x 120 thumbnail passes, as 640 >= 600 and 480 >= 450.
    if (r->mode == ZEL_IMPORT_THUMB_EXACT)
        return tw >= rw && th >= rh;
    return 4 * tw >= 3 * rw && 4 * th >= 3 * rh;
}

// One band of delivered rows into the layer's B, G, R rows and the mask.
void StoreBand(const ZELIMAGEDESC& d, const BYTE* band, size_t stride, LONG rows, ZELLAYER* layer, LONG y0)
{
    ZELLAYER* mask = layer->mask;
    for (LONG i = 0; i < rows; ++i) {
        const BYTE* s = band + size_t(i) * stride;
        BYTE* p = layer->Row(y0 + i);
        BYTE* m = mask ? mask->Row(y0 + i) : nullptr;
        for (LONG x = 0; x < d.width; ++x, p += 3) {
            switch (d.bitsPerPixel) {
            case 8:
                p[0] = p[1] = p[2] = s[x];
                break;
            case 16:
                // Keeps the second byte of the sample, which is the high one when samples are
                // stored low byte first: 0xABCD lies as CD AB and gives AB. The 48-bit case does
                // the same for each colour.
                p[0] = p[1] = p[2] = s[2 * x + 1];
                break;
            case 24:
                memcpy(p, s + 3 * x, 3);
                break;
            case 32:
                memcpy(p, s + 4 * x, 3);
                // The fourth byte goes to the mask when there is one and is dropped otherwise.
                if (m)
                    m[x] = s[4 * x + 3];
                break;
            case 48:
                p[0] = s[6 * x + 1], p[1] = s[6 * x + 3], p[2] = s[6 * x + 5];
                break;
            }
        }
    }
}

// The caller gets a layer, and owns it, only on ZEL_OK; each failure after the layer is made
// destroys it here.
LONG ReadLayer(COpenedImage& img, const ZELIMPORTOPTIONS* r, ZELLAYER** out)
{
    const ZELIMAGEDESC& d = img.desc;
    ZELLAYER* layer = zelCreateLayer(d.width, d.height, 24);
    if (!layer)
        return ZEL_ERR_MEMORY;
    if (d.hasAlpha) {
        ZELLAYER* mask = zelCreateLayer(d.width, d.height, 8);
        if (!mask || zelLayerAttachMask(layer, mask) != ZEL_OK) {
            zelDestroyLayer(mask);
            zelDestroyLayer(layer);
            return ZEL_ERR_MEMORY;
        }
        // StoreBand fills the mask from 32-bit rows only, so for other depths it keeps this 255
        // throughout.
        std::fill(mask->pixels.begin(), mask->pixels.end(), BYTE(255));
    }
    size_t stride = size_t(d.width) * size_t(d.bitsPerPixel / 8);
    std::vector<BYTE> band;
    if (!zel::TryResize(band, stride * size_t(kBandRows), BYTE(0))) {
        zelDestroyLayer(layer);
        return ZEL_ERR_MEMORY;
    }
    LONG done = 0;
    while (done < d.height) {
        // A 100 row image comes in bands of 32, 32, 32 and 4, or in more if the decoder answers
        // short.
        LONG got = img.decoder->ReadRows(band.data(), stride, std::min(kBandRows, d.height - done));
        // Zero rows would keep this loop running for ever, so it counts as a read error; a
        // negative answer is passed on as the code.
        if (got <= 0 || got > d.height - done) {
            zelDestroyLayer(layer);
            return got < 0 ? got : ZEL_ERR_READ;
        }
        StoreBand(d, band.data(), stride, got, layer, done);
        done += got;
        // Asked after the last band too, so a late cancel still throws away a fully read layer.
        if (r->cancel && r->cancel(r->user)) {
            zelDestroyLayer(layer);
            return ZEL_ERR_CANCELLED;
        }
        // Progress is scaled into the caller's range: with 20 to 80, 50 of 200 rows report 50 * 60
        // / 200 + 20 = 35.
        if (r->progress)
            r->progress(
                LONG(int64_t(done) * (r->progressEnd - r->progressStart) / d.height + r->progressStart),
                r->user);
    }
    *out = layer;
    return ZEL_OK;
}

// Finding no usable EXIF does not fail the import; the picture then keeps the store it had. A
// block offered by the decoder is the only source tried, even if it proves malformed. Otherwise
// TIFF and PNG are searched through the file bytes that OpenDecoder loaded.
void ReadExif(ZELPICTURE* picture, COpenedImage& img)
{
    zel::CExifStore* store = zel::ExifStoreCreate();
    if (!store)
        return;
    bool ok = false;
    LONG order = 0;
    if (const std::vector<BYTE>* block = img.decoder->ExifBlock())
        ok = zel::ExifStoreDecode(store, block->data(), block->size(), &order);
    else if (img.desc.format == ZEL_FORMAT_TIFF || img.desc.format == ZEL_FORMAT_PNG)
        ok = zel::ExifStoreReadFile(store, img.bytes.data(), img.bytes.size(), &order);
    if (!ok || zel::ExifStoreEmpty(store)) {
        zel::ExifStoreDestroy(store);
        return;
    }
    // The picture takes over the new store, so the one it held is destroyed first.
    zel::ExifStoreDestroy(picture->exif);
    picture->exif = store;
    picture->byteOrder = order;
}

// Takes a picture without layers. The header fields and EXIF are set before any pixels are read,
// so a later failure leaves them filled in while no layer is added.
LONG Import(ZELPICTURE* picture, ZELSTREAM* stream, const ZELIMPORTOPTIONS* r, bool wantLayer)
{
    if (!picture || !ValidRequest(r))
        return ZEL_ERR_ARGUMENT;
    if (!picture->layers.empty())
        return ZEL_ERR_ARGUMENT;
    zel::CDecodeRequest dr;
    if (r->mode == ZEL_IMPORT_LEVEL) {
        if (r->scaleLevel < 0 || r->scaleLevel > 3)
            return ZEL_ERR_ARGUMENT;
        dr.scaleLevel = r->scaleLevel;
    } else if (r->mode == ZEL_IMPORT_FIT || r->mode == ZEL_IMPORT_THUMB_FIT ||
               r->mode == ZEL_IMPORT_THUMB_EXACT || r->mode == ZEL_IMPORT_EXACT) {
        // Negative sides become 0, the value the test before the JPEG reopening takes as no
        // request.
        dr.reqWidth = std::max<LONG>(r->reqWidth, 0);
        dr.reqHeight = std::max<LONG>(r->reqHeight, 0);
        dr.keepAspect = r->mode != ZEL_IMPORT_EXACT && r->keepAspect;
    }
    // The header is read at full size first: it carries the EXIF (and a thumbnail). A 12 MP
    // JPEG imports into a 256 x 256 box in 46 ms this way (DCT-scaled to 1/8, then shrunk),
    // against 107 ms at full size (one core of an AMD EPYC, -O2).
    COpenedImage main;
    LONG rc = zel::OpenDecoder(stream, zel::CDecodeRequest{}, main);
    if (rc != ZEL_OK)
        return rc;
    if (r->refuseMultiFrame && main.desc.kind == ZEL_KIND_MULTIFRAME)
        return ZEL_ERR_UNSUPPORTED;
    SIZE canvas = main.decoder->Canvas();
    picture->format = main.desc.format;
    picture->kind = main.desc.kind;
    // The file's own size is kept apart, because width and height are replaced by the target size
    // at the end.
    picture->fileWidth = canvas.cx;
    picture->fileHeight = canvas.cy;
    picture->fileBits = main.desc.bitsPerPixel;
    picture->bits = 24;
    picture->width = canvas.cx;
    picture->height = canvas.cy;
    ReadExif(picture, main);
    if (r->mode == ZEL_IMPORT_HEADER || !wantLayer)
        return ZEL_OK;

    COpenedImage thumb, reduced;
    COpenedImage* img = &main;
    if (TryThumbnail(main, r, thumb)) {
        img = &thumb;
    } else if (dr.reqWidth || dr.reqHeight || dr.scaleLevel) {
        // Only JPEG decodes reduced; reopen it with the request. Other formats read in full.
        if (main.desc.format == ZEL_FORMAT_JPEG) {
            // Both readers work on the one stream, so the first is let go before the second
            // rewinds it. The EXIF has been taken by now, and main.desc stays readable.
            main.decoder.reset();
            rc = zel::OpenDecoder(stream, dr, reduced);
            if (rc != ZEL_OK)
                return rc;
            img = &reduced;
        }
    }
    ZELLAYER* layer = nullptr;
    rc = ReadLayer(*img, r, &layer);
    if (rc != ZEL_OK)
        return rc;
    // The layer's place on the canvas, in the decoded scale.
    RECT frame = img->decoder->FrameRect();
    SIZE decodedCanvas = img->decoder->Canvas();
    layer->rect = frame;
    if (layer->mask)
        layer->mask->rect = frame;
    // The target is worked out from the decoded size, not the file's. A 4000 x 3000 JPEG decoded
    // at 500 x 375 gets 256 x 192 in a 256 x 256 box, while a 160 x 120 thumbnail stays as it is.
    SIZE target = TargetSize(r, decodedCanvas.cx, decodedCanvas.cy);
    if (target.cx != decodedCanvas.cx || target.cy != decodedCanvas.cy) {
        double sx = double(target.cx) / decodedCanvas.cx, sy = double(target.cy) / decodedCanvas.cy;
        // A layer smaller than its canvas scales by the canvas factors, and rounding must not take
        // a side to 0.
        LONG w = std::max<LONG>(1, LONG(lround(layer->Width() * sx))),
             h = std::max<LONG>(1, LONG(lround(layer->Height() * sy)));
        RECT place = {LONG(lround(frame.left * sx)), LONG(lround(frame.top * sy)), 0, 0};
        // The far edges come from the new size instead of being scaled themselves, so the
        // rectangle always matches the pixel count. At half scale a 100 x 50 layer at (10, 20)
        // becomes 50 x 25 at (5, 10), ending at (55, 35).
        place.right = place.left + w;
        place.bottom = place.top + h;
        ZELLAYER* resized = zel::ResampleLayer(layer, w, h, place);
        zelDestroyLayer(layer);
        if (!resized)
            return ZEL_ERR_MEMORY;
        layer = resized;
    }
    // From a successful insert on the picture owns the layer; until then it must be destroyed
    // here.
    if (zelInsertLayer(picture, layer, 1) < 0) {
        zelDestroyLayer(layer);
        return ZEL_ERR_MEMORY;
    }
    picture->width = target.cx;
    picture->height = target.cy;
    return ZEL_OK;
}

// The suffix must be given in lower case, since only the path's characters are lowered.
bool EndsWithNoCase(const std::string& s, const char* suffix)
{
    size_t n = strlen(suffix);
    if (s.size() < n)
        return false;
    // The cast keeps bytes above 127, as in UTF-8 names, from reaching tolower as negative values.
    for (size_t i = 0; i < n; ++i)
        if (tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    return true;
}

// Only the end of the name decides, not the contents of a file already there.
LONG FormatOfPath(const std::string& path)
{
    if (EndsWithNoCase(path, ".jpg") || EndsWithNoCase(path, ".jpeg"))
        return ZEL_FORMAT_JPEG;
    if (EndsWithNoCase(path, ".tif") || EndsWithNoCase(path, ".tiff"))
        return ZEL_FORMAT_TIFF;
    if (EndsWithNoCase(path, ".png"))
        return ZEL_FORMAT_PNG;
    if (EndsWithNoCase(path, ".bmp"))
        return ZEL_FORMAT_BMP;
    if (EndsWithNoCase(path, ".gif"))
        return ZEL_FORMAT_GIF;
    return ZEL_FORMAT_UNKNOWN;
}

// Composes the picture over white in bands of eight rows and writes it.
LONG WritePicture(ZELSTREAM* stream, const ZELPICTURE* picture, LONG format, const ZELEXPORTOPTIONS* options)
{
    // Eight bits means grey, except for GIF, whose eight bits are a colour table.
    LONG bits = picture->exportBits == 8 && format != ZEL_FORMAT_GIF ? 8 : 24;
    ZELIMAGEDESC desc{};
    desc.size = sizeof desc;
    desc.format = format;
    desc.colorModel = bits == 8 ? ZEL_CM_GREY : ZEL_CM_BGR;
    desc.bitsPerPixel = bits;
    desc.planes = 1;
    desc.width = picture->width;
    desc.height = picture->height;
    // The format options are read as ZELJPEGOPTIONS below, so they are passed on for JPEG alone.
    if (format == ZEL_FORMAT_JPEG && options->jpeg && options->jpegOptions)
        desc.formatOptions = options->jpegOptions;
    ZELWRITEOPTS wo{};
    ZELIMAGE* writer = zelIOCreateImage(nullptr, stream, &desc, &wo);
    if (!writer)
        return ZEL_ERR_WRITE;
    if (format == ZEL_FORMAT_JPEG && picture->exif) {
        LONG order = picture->byteOrder;
        if (desc.formatOptions) {
            LONG want = static_cast<const ZELJPEGOPTIONS*>(desc.formatOptions)->byteOrder;
            // 'I' and 'M' are the TIFF marks for little and big endian; a setting other than 1 or
            // 2 keeps the picture's own order.
            order = want == 1 ? 'I' : want == 2 ? 'M' : order;
        }
        // Done before the first rows, because the APP1 segment stands ahead of the image data in a
        // JPEG.
        zel::WriterEncoder(writer)->SetExifApp1(zel::ExifStoreEncodeApp1(picture->exif, order));
    }
    size_t stride = size_t(desc.width) * size_t(bits / 8);
    std::vector<BYTE> band;
    LONG rc = zelIOStartWriteImage(writer);
    if (rc == ZEL_OK && !zel::TryResize(band, stride * 8, BYTE(255)))
        rc = ZEL_ERR_MEMORY;
    // Bit 0 of the order the encoder answered asks for the top row first; without it the picture
    // is sent from the bottom up.
    bool topDown = wo.order & 1;
    for (LONG done = 0; rc == ZEL_OK && done < desc.height;) {
        LONG rows = std::min<LONG>(8, desc.height - done);
        // Bottom up, a picture 20 rows high is sent as bands starting at rows 12, 4 and 0, the
        // last with 4 rows.
        LONG top = topDown ? done : desc.height - done - rows;
        // The picture is composed over what the band holds, so the white is laid anew or the
        // previous band would show through.
        std::fill(band.begin(), band.end(), BYTE(255));
        RECT area = {0, top, desc.width, top + rows};
        ZELBAND b = {band.data(), desc.width, rows, LONG(stride), bits};
        if (zelGetPictureBits(picture, &area, &b) != ZEL_OK) {
            rc = ZEL_ERR_FAIL;
            break;
        }
        // For bottom-up order the band's last row goes first and the negative pitch steps back
        // through it.
        BYTE* first = topDown ? band.data() : band.data() + size_t(rows - 1) * stride;
        void* planes[1] = {first};
        if (zelIOWriteRows(writer, rows, planes, topDown ? LONG(stride) : -LONG(stride)) != rows)
            rc = ZEL_ERR_WRITE;
        done += rows;
    }
    // The close runs after a failure too, as it frees the writer; its own code counts only when
    // the rows went well.
    LONG closed = zelIOCloseImage(writer);
    return rc != ZEL_OK ? rc : closed;
}

} // namespace

LONG zelImportStreamToPicture(ZELPLUGS, ZELPICTURE* picture, ZELSTREAM* stream,
                              const ZELIMPORTOPTIONS* request)
{
    return Import(picture, stream, request, true);
}

LONG zelImportToPicture(ZELPLUGS plugs, ZELPICTURE* picture, const wchar_t* path,
                        const ZELIMPORTOPTIONS* request)
{
    // The arguments are checked before the file is opened, so a bad request never touches the
    // disk.
    if (!picture || !path || !*path || !ValidRequest(request))
        return ZEL_ERR_ARGUMENT;
    ZELSTREAM* stream = Zel0FSRCreateWithPath(path);
    if (!stream)
        return ZEL_ERR_NO_STREAM;
    LONG rc = zelImportStreamToPicture(plugs, picture, stream, request);
    Zel0FSRRelease(stream);
    return rc;
}

LONG zelImportToLayerRef(ZELPLUGS plugs, ZELSTREAM* stream, const ZELIMPORTOPTIONS* request, ZELLAYER** layer)
{
    // The caller's pointer must be null on entry, so a layer it already holds cannot be
    // overwritten and lost.
    if (!layer || *layer)
        return ZEL_ERR_ARGUMENT;
    ZELPICTURE* picture = zelCreatePicture(0);
    if (!picture)
        return ZEL_ERR_MEMORY;
    LONG rc = zelImportStreamToPicture(plugs, picture, stream, request);
    ZELLAYER* first = rc == ZEL_OK ? zelGetLayer(picture, 1) : nullptr;
    // The layer is taken out before the temporary picture is destroyed, which hands it to the
    // caller. A header-only request succeeds without a layer and ends as ZEL_ERR_NOT_FOUND.
    if (first && zelRemoveLayer(picture, first) == ZEL_OK)
        *layer = first;
    else if (rc == ZEL_OK)
        rc = ZEL_ERR_NOT_FOUND;
    zelDestroyPicture(picture);
    return rc;
}

LONG zelExportImage(ZELPLUGS, const wchar_t* path, const ZELPICTURE* picture, const ZELEXPORTOPTIONS* options)
{
    if (!path || !*path || !picture || !options || options->size < 40)
        return ZEL_ERR_ARGUMENT;
    if (zel::CheckedPixelBytes(picture->width, picture->height, 3) < 0)
        return ZEL_ERR_ARGUMENT;
    std::string native = zel::NativePath(path);
    LONG format = FormatOfPath(native);
    if (format == ZEL_FORMAT_UNKNOWN)
        return ZEL_ERR_UNSUPPORTED;
    // A request carrying JPEG settings is refused for a name of another format instead of having
    // them ignored.
    if (options->jpeg && format != ZEL_FORMAT_JPEG)
        return ZEL_ERR_ARGUMENT;
    // The file is written whole beside the target and put in its place only when complete, so
    // that a failed export (a full disk, a cut-off write) leaves an existing file as it was.
    zel::CSiblingFile pending;
    ZELSTREAM* stream = zel::CreateSiblingWriteStream(native, pending);
    if (!stream)
        return ZEL_ERR_WRITE;
    LONG rc = WritePicture(stream, picture, format, options);
    // Closing flushes the buffered tail, so it comes before the EXIF step and the commit, which
    // both work on the file itself.
    if (!zel::CloseFileStream(stream) && rc == ZEL_OK)
        rc = ZEL_ERR_WRITE;
    // TIFF gets its EXIF by reopening the pending file by path, still before the commit, so a
    // failure here leaves the target alone.
    if (rc == ZEL_OK && format == ZEL_FORMAT_TIFF &&
        !zel::ExifStoreWriteToFile(picture->exif, zel::SiblingFilePath(pending)))
        rc = ZEL_ERR_WRITE;
    if (rc == ZEL_OK && !zel::CommitSiblingFile(pending))
        rc = ZEL_ERR_WRITE;
    // Needed after success as well, to close the descriptor; a committed file is not removed.
    zel::DiscardSiblingFile(pending);
    return rc;
}
