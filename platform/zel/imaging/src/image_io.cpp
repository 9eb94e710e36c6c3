// The row-level file calls: open a reader or writer on a stream, move rows, close.
#include <string.h>

#include <new>

#include "exif_store.h"
#include "image_io.h"
#include "zel_internal.h"

namespace zel {

namespace {

// Turns a stream into an opened decoder and puts decoders and encoders behind one ZELIMAGE handle
// that moves rows. Opening looks at the first bytes to pick the format; JPEG then decodes from the
// stream, while other supported formats are loaded whole and decoded from memory. A handle is
// opened or created, started once, given row calls until the height is reached, and closed. The
// started flag and the row count serve both directions: they refuse calls out of order, cut
// requests at the last row and tell the close whether a written image is complete.
LONG OpenByFormat(LONG format, COpenedImage& out)
{
    const BYTE* d = out.bytes.data();
    size_t n = out.bytes.size();
    switch (format) {
    case ZEL_FORMAT_JPEG:
        out.decoder = CreateJpegMemoryDecoder(d, n);
        break;
    case ZEL_FORMAT_PNG:
        out.decoder = CreatePngDecoder(d, n);
        break;
    case ZEL_FORMAT_TIFF:
        out.decoder = CreateTiffDecoder(d, n);
        break;
    case ZEL_FORMAT_GIF:
        out.decoder = CreateGifDecoder(d, n);
        break;
    case ZEL_FORMAT_BMP:
        out.decoder = CreateBmpDecoder(d, n);
        break;
    case ZEL_FORMAT_TGA:
        out.decoder = CreateTgaDecoder(d, n);
        break;
    case ZEL_FORMAT_PCX:
        out.decoder = CreatePcxDecoder(d, n);
        break;
    case ZEL_FORMAT_PSD:
    case ZEL_FORMAT_FPX:
    case ZEL_FORMAT_FXF:
        return ZEL_ERR_UNSUPPORTED;
    default:
        return ZEL_ERR_UNKNOWN_FORMAT;
    }
    return out.decoder ? ZEL_OK : ZEL_ERR_MEMORY;
}

// Reads the header into out.desc. A failure drops the decoder, so a caller finds one in out only
// after ZEL_OK.
LONG FinishOpen(const CDecodeRequest& request, COpenedImage& out)
{
    out.desc.size = sizeof(ZELIMAGEDESC);
    LONG rc = out.decoder->Open(request, out.desc);
    if (rc != ZEL_OK) {
        out.decoder.reset();
        return rc;
    }
    // Every reader's answer is checked once more here: no row size escapes the cap.
    if (CheckedPixelBytes(out.desc.width, out.desc.height, 8) < 0) {
        out.decoder.reset();
        return ZEL_ERR_CORRUPT;
    }
    return ZEL_OK;
}

} // namespace

// A memory decoder is handed pointers into out.bytes, so the bytes are filled before it is created
// and must stay unchanged while it lives. A JPEG decoder needs the stream itself to stay open
// instead.
LONG OpenDecoder(ZELSTREAM* stream, const CDecodeRequest& request, COpenedImage& out)
{
    if (!stream || !stream->read || !stream->seek)
        return ZEL_ERR_NO_STREAM;
    BYTE head[32] = {};
    if (stream->seek(stream, 0, 0) != 0)
        return ZEL_ERR_READ;
    LONG got = stream->read(stream, head, LONG(sizeof head));
    if (got <= 0)
        return ZEL_ERR_CORRUPT;
    // Only the bytes really read are examined, so a file shorter than 32 bytes is not judged by
    // the zero filling.
    LONG format = SniffFormat(head, size_t(got));
    if (format == ZEL_FORMAT_UNKNOWN)
        return ZEL_ERR_UNKNOWN_FORMAT;
    // The look at the head moved the stream; the decoder or the full read must start at byte 0
    // again.
    if (stream->seek(stream, 0, 0) != 0)
        return ZEL_ERR_READ;
    if (format == ZEL_FORMAT_JPEG) {
        out.decoder = CreateJpegDecoder(stream);
        if (!out.decoder)
            return ZEL_ERR_MEMORY;
        return FinishOpen(request, out);
    }
    // Refused before the read below, so no memory is spent on a file that has no reader here.
    if (format == ZEL_FORMAT_PSD || format == ZEL_FORMAT_FPX || format == ZEL_FORMAT_FXF)
        return ZEL_ERR_UNSUPPORTED;
    if (!StreamReadAll(stream, out.bytes))
        return ZEL_ERR_READ;
    LONG rc = OpenByFormat(format, out);
    return rc == ZEL_OK ? FinishOpen(request, out) : rc;
}

// The thumbnail is copied out as bytes of its own, so the EXIF store can go before the decoder is
// made. A malformed block and a missing thumbnail both answer ZEL_ERR_NOT_FOUND.
LONG OpenThumbDecoder(const std::vector<BYTE>& exifBlock, const CDecodeRequest& request, COpenedImage& out)
{
    CExifStore* store = ExifStoreCreate();
    if (!store)
        return ZEL_ERR_MEMORY;
    bool ok = ExifStoreDecode(store, exifBlock.data(), exifBlock.size(), nullptr);
    if (ok)
        out.bytes = ExifStoreThumbnail(store);
    ExifStoreDestroy(store);
    if (!ok || out.bytes.size() < 4)
        return ZEL_ERR_NOT_FOUND;
    if (SniffFormat(out.bytes.data(), out.bytes.size()) != ZEL_FORMAT_JPEG)
        return ZEL_ERR_UNKNOWN_FORMAT;
    LONG rc = OpenByFormat(ZEL_FORMAT_JPEG, out);
    return rc == ZEL_OK ? FinishOpen(request, out) : rc;
}

} // namespace zel

// One handle for both directions: writer tells whether reader is in use, or encoder with writeDesc
// and writeRowBytes.
struct ZELIMAGE {
    bool writer = false;
    zel::COpenedImage reader;
    bool started = false;
    LONG rowsDone = 0;
    std::unique_ptr<zel::CEncoder> encoder;
    ZELIMAGEDESC writeDesc{};
    size_t writeRowBytes = 0;
};

namespace {

// The description works both ways: its request fields are read first, then it is overwritten with
// what the reader found. On failure it is left as the caller filled it.
ZELIMAGE* OpenCommon(ZELSTREAM* stream, ZELIMAGEDESC* description, LONG* error, bool thumb)
{
    LONG dummy = 0;
    // With no error pointer the codes go to a local, so later assignments need no null check.
    LONG& err = error ? *error : dummy;
    err = ZEL_OK;
    if (!description) {
        err = ZEL_ERR_ARGUMENT;
        return nullptr;
    }
    ZELIMAGE* image = new (std::nothrow) ZELIMAGE();
    if (!image) {
        err = ZEL_ERR_MEMORY;
        return nullptr;
    }
    zel::CDecodeRequest request{description->reqWidth, description->reqHeight, description->scaleLevel};
    LONG rc;
    if (thumb) {
        // The thumbnail lives in the main image's EXIF: open the main image's header first.
        zel::COpenedImage main;
        rc = zel::OpenDecoder(stream, zel::CDecodeRequest{}, main);
        // The block belongs to main's decoder, so it is used inside this scope; the opened
        // thumbnail keeps nothing of main.
        const std::vector<BYTE>* exif = rc == ZEL_OK ? main.decoder->ExifBlock() : nullptr;
        if (rc == ZEL_OK)
            rc = exif ? zel::OpenThumbDecoder(*exif, request, image->reader) : ZEL_ERR_NOT_FOUND;
    } else {
        rc = zel::OpenDecoder(stream, request, image->reader);
    }
    if (rc != ZEL_OK) {
        err = rc;
        delete image;
        return nullptr;
    }
    // The tag and the request fields are the caller's own; they are saved here because the
    // structure copy below would wipe them.
    DWORD tag = description->tag;
    LONG reqWidth = description->reqWidth, reqHeight = description->reqHeight,
         level = description->scaleLevel;
    *description = image->reader.desc;
    description->tag = tag;
    description->reqWidth = reqWidth;
    description->reqHeight = reqHeight;
    description->scaleLevel = level;
    return image;
}

} // namespace

ZELPLUGS zelIOLoadPlugs()
{
    // The readers and writers are linked in; the handle only has to be stable and non-null.
    static int plugs = 1;
    return &plugs;
}

ZELIMAGE* zelIOOpenImage(ZELPLUGS, ZELSTREAM* stream, ZELIMAGEDESC* description, LONG, LONG* error)
{
    return OpenCommon(stream, description, error, false);
}

ZELIMAGE* zelIOOpenThumb(ZELPLUGS, ZELSTREAM* stream, ZELIMAGEDESC* description, LONG, LONG* error)
{
    return OpenCommon(stream, description, error, true);
}

LONG zelIOStartReadImage(ZELIMAGE* image, ZELREADCTX* context)
{
    if (!image || image->writer || !context || image->started)
        return ZEL_ERR_ARGUMENT;
    const ZELIMAGEDESC& d = image->reader.desc;
    memset(context, 0, sizeof *context);
    context->size = sizeof(ZELREADCTX);
    context->rect = {0, 0, d.width, d.height};
    context->planes = 1;
    context->rowOrder = ZEL_ROWS_TOP_DOWN;
    // The product is taken in 64 bits because width times bits can pass the 32-bit range before
    // the division. A 640 pixel row of 24 bits gives 1920 bytes.
    context->rowBytes = LONG(int64_t(d.width) * d.bitsPerPixel / 8);
    image->started = true;
    return ZEL_OK;
}

// Answers the number of rows delivered, which may be fewer than asked, and 0 once the image is
// used up. Rows may be spaced wider than the image needs, but not narrower.
LONG zelIOReadRows(ZELIMAGE* image, LONG rows, void** planes, LONG rowBytes)
{
    if (!image || image->writer || !image->started || !planes || !planes[0] || rows < 1)
        return ZEL_ERR_ARGUMENT;
    const ZELIMAGEDESC& d = image->reader.desc;
    if (rowBytes < int64_t(d.width) * d.bitsPerPixel / 8)
        return ZEL_ERR_ARGUMENT;
    // With 96 of 100 rows done, a request for 32 becomes 4.
    rows = std::min(rows, d.height - image->rowsDone);
    if (rows < 1)
        return 0;
    LONG got = image->reader.decoder->ReadRows(static_cast<BYTE*>(planes[0]), size_t(rowBytes), rows);
    if (got > 0)
        image->rowsDone += got;
    return got;
}

// The encoder is already started when the handle is made. The caller's options are not read, and
// are filled only on success; they carry the row order the encoder wants.
ZELIMAGE* zelIOCreateImage(ZELPLUGS, ZELSTREAM* stream, const ZELIMAGEDESC* description,
                           ZELWRITEOPTS* options)
{
    if (!stream || !stream->write || !description || !options)
        return nullptr;
    if (zel::CheckedPixelBytes(description->width, description->height, 4) < 0)
        return nullptr;
    std::unique_ptr<zel::CEncoder> encoder;
    switch (description->format) {
    case ZEL_FORMAT_JPEG:
        encoder = zel::CreateJpegEncoder(stream);
        break;
    case ZEL_FORMAT_PNG:
        encoder = zel::CreatePngEncoder(stream);
        break;
    case ZEL_FORMAT_TIFF:
        encoder = zel::CreateTiffEncoder(stream);
        break;
    case ZEL_FORMAT_BMP:
        encoder = zel::CreateBmpEncoder(stream);
        break;
    case ZEL_FORMAT_GIF:
        encoder = zel::CreateGifEncoder(stream);
        break;
    default:
        return nullptr;
    }
    ZELWRITEOPTS wanted{};
    wanted.size = sizeof(ZELWRITEOPTS);
    if (!encoder || encoder->Start(*description, wanted) != ZEL_OK)
        return nullptr;
    ZELIMAGE* image = new (std::nothrow) ZELIMAGE();
    if (!image)
        return nullptr;
    image->writer = true;
    image->encoder = std::move(encoder);
    image->writeDesc = *description;
    image->writeRowBytes = size_t(description->width) * size_t(description->bitsPerPixel / 8);
    *options = wanted;
    return image;
}

LONG zelIOStartWriteImage(ZELIMAGE* image)
{
    if (!image || !image->writer || image->started)
        return ZEL_ERR_ARGUMENT;
    image->started = true;
    return ZEL_OK;
}

LONG zelIOWriteRows(ZELIMAGE* image, LONG rows, void** planes, LONG pitch)
{
    if (!image || !image->writer || !image->started || !planes || !planes[0] || rows < 1)
        return ZEL_ERR_ARGUMENT;
    // A negative pitch walks upwards from the first row given, so its size is compared, negated in
    // 64 bits because the lowest 32-bit value has no positive twin. A single row never uses the
    // pitch.
    if (size_t(pitch < 0 ? -int64_t(pitch) : pitch) < image->writeRowBytes && rows > 1)
        return ZEL_ERR_ARGUMENT;
    rows = std::min(rows, image->writeDesc.height - image->rowsDone);
    // Writing past the last row is an error, where reading past it just answers 0.
    if (rows < 1)
        return ZEL_ERR_WRITE;
    LONG done = image->encoder->WriteRows(static_cast<const BYTE*>(planes[0]), pitch, rows);
    if (done > 0)
        image->rowsDone += done;
    return done;
}

// The handle is freed whatever the outcome. Finish runs only when every row has arrived: 90 rows
// of a 100 row image give ZEL_ERR_WRITE.
LONG zelIOCloseImage(ZELIMAGE* image)
{
    if (!image)
        return ZEL_ERR_ARGUMENT;
    LONG rc = ZEL_OK;
    if (image->writer)
        rc = image->rowsDone == image->writeDesc.height ? image->encoder->Finish() : ZEL_ERR_WRITE;
    delete image;
    return rc;
}

namespace zel {

// Used by the exporter: the image's encoder for EXIF embedding.
CEncoder* WriterEncoder(ZELIMAGE* image)
{
    // The pointer is borrowed and dies with the handle in zelIOCloseImage; a reader gives null.
    return image && image->writer ? image->encoder.get() : nullptr;
}

} // namespace zel
