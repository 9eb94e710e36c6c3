// The direct read: the imaging library's row reader, each pair of rows converted as it comes.
// Whatever would be turned, reduced or converted on the way (EXIF orientation, grey or CMYK
// files, other formats) takes the general road, so both roads give the same frame.
#include "frame_reader.h"

#include <vector>

#include "zel/zel_exif.h"
#include "zel/zel_io.h"
#include "zel/zel_picture.h"

namespace {

// Rows read between two questions to `cancel`.
constexpr int kRowsPerBand = 32;

// The EXIF orientation only: a picture to be turned is left to the general road.
bool NeedsTurn(const wchar_t* path)
{
    ZELPICTURE* picture = zelCreatePicture(0);
    // Each failure here answers true, which sends the file to the general road.
    if (!picture)
        return true;
    ZELIMPORTOPTIONS request{};
    request.size = sizeof request;
    request.outputFlags = 0xFFFFFF;
    request.importWord = 1;
    request.mode = ZEL_IMPORT_HEADER;
    request.keepAspect = 1;
    bool turn = true;
    if (zelImportToPicture(zelIOLoadPlugs(), picture, path, &request) == ZEL_OK) {
        WORD orientation = 0;
        // A missing tag counts as 0, meaning no turn.
        if (zelGetExifInfo(picture, ZEL_EXIF_ORIENTATION, &orientation, sizeof orientation) <= 0)
            orientation = 0;
        // In EXIF, 3 is a half turn, and 6 and 8 are quarter turns.
        turn = orientation == 3 || orientation == 6 || orientation == 8;
    }
    zelDestroyPicture(picture);
    return turn;
}

struct CStream {
    ZELSTREAM* stream = nullptr;
    ZELIMAGE* image = nullptr;
    // The image reads from the stream, so it is closed first. Every return and exception below
    // passes through here.
    ~CStream()
    {
        if (image)
            zelIOCloseImage(image);
        if (stream)
            Zel0FSRRelease(stream);
    }
};

} // namespace

FrameRead ReadFrameYuv420(const wchar_t* path, int width, int height, CYuv420Frame& out,
                          bool (*cancel)(void* user), void* user)
{
    // The OR has its lowest bit set when either size is odd: 641 x 480 is refused, because each
    // chroma sample covers two columns and two rows.
    if (!path || width < 2 || height < 2 || (width | height) & 1)
        return FrameRead::NotDirect;
    try {
        if (NeedsTurn(path))
            return FrameRead::NotDirect;
        CStream file;
        file.stream = Zel0FSRCreateWithPath(path);
        if (!file.stream)
            return FrameRead::Unreadable;
        ZELIMAGEDESC desc{};
        desc.size = sizeof desc;
        LONG error = 0;
        file.image = zelIOOpenImage(zelIOLoadPlugs(), file.stream, &desc, 0, &error);
        if (!file.image)
            return FrameRead::NotDirect;
        // The caller's size must match exactly, since nothing is scaled here.
        if (desc.format != ZEL_FORMAT_JPEG || desc.colorModel != ZEL_CM_BGR || desc.bitsPerPixel != 24 ||
            desc.width != width || desc.height != height)
            return FrameRead::NotDirect;
        ZELREADCTX context{};
        context.size = sizeof context;
        // Rows may be padded but must hold three bytes per pixel; a negative stride fails this
        // test too, before the cast below.
        if (zelIOStartReadImage(file.image, &context) != ZEL_OK || context.planes != 1 ||
            context.rowOrder != ZEL_ROWS_TOP_DOWN || context.rowBytes < 3 * width)
            return FrameRead::NotDirect;

        const size_t rowBytes = static_cast<size_t>(context.rowBytes);
        std::vector<uint8_t> rows(kRowsPerBand * rowBytes);
        std::vector<int32_t> scratch(2 * static_cast<size_t>(width));
        out.bytes.clear();
        // Full luma plus two quarter planes: 640 x 480 takes 307200 + 2 * 76800 = 460800 bytes.
        out.bytes.resize(static_cast<size_t>(width) * height * 3 / 2);
        out.width = width;
        out.height = height;
        const size_t chromaWidth = static_cast<size_t>(width / 2);
        for (int y = 0; y < height;) {
            // Asked before each band; on cancelling, `out` is already resized and may be partly
            // filled.
            if (cancel && cancel(user))
                return FrameRead::Cancelled;
            // Height and band size are even, so each band is too: 50 rows come as 32 and 18, and
            // no pair is split.
            const int want = std::min(kRowsPerBand, height - y);
            void* planes[1] = {rows.data()};
            int got = 0;
            // The reader may deliver fewer rows than asked, so the rest is appended behind those
            // already there.
            while (got < want) {
                planes[0] = rows.data() + static_cast<size_t>(got) * rowBytes;
                const LONG n = zelIOReadRows(file.image, want - got, planes, context.rowBytes);
                if (n < 1)
                    return FrameRead::Unreadable;
                got += n;
            }
            for (int r = 0; r < want; r += 2) {
                // With y = 32 and r = 4 the pair is 18: luma goes to rows 36 and 37, chroma to row
                // 18.
                const size_t pair = static_cast<size_t>(y + r) / 2;
                BgrRowPairToYuv420(rows.data() + r * rowBytes, rows.data() + (r + 1) * rowBytes,
                                   out.Y() + pair * 2 * width, out.Cb() + pair * chromaWidth,
                                   out.Cr() + pair * chromaWidth, scratch.data(), width);
            }
            y += want;
        }
        return FrameRead::Done;
    } catch (const std::bad_alloc&) {
        // Covers the buffers above; `out` may already be changed.
        return FrameRead::OutOfMemory;
    }
}
