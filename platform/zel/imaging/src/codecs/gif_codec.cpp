// GIF through giflib. Reading: the first frame, as B, G, R, A rows where the transparent
// colour of its graphics control block has alpha 0; the frame may be smaller than the canvas
// and FrameRect says where it stands. Writing: the rows are gathered and reduced to a
// 256-colour table (median cut) when the file is finished, since a table needs every pixel.
#include <string.h>

#include <gif_lib.h>

#include "../zel_internal.h"
#include "codec.h"
#include "gif_quantize.h"

namespace zel {
namespace {

// Both directions drive giflib through callbacks: ReadGif serves it from memory, WriteGif passes
// its output to a ZELSTREAM. The decoder does all its decoding in Open, which leaves a raster of
// colour indices, and ReadRows then turns these into pixels a few rows at a time. The encoder goes
// Start, WriteRows until every row is in, then Finish, which alone touches the stream. Each class
// keeps its place in m_next, so rows pass once, top to bottom.
struct CGifReader {
    const BYTE* data;
    size_t size;
    size_t pos;
};

int ReadGif(GifFileType* gif, GifByteType* out, int count)
{
    auto* r = static_cast<CGifReader*>(gif->UserData);
    if (count <= 0)
        return 0;
    // pos never exceeds size, so the subtraction cannot wrap. With 100 bytes, pos 90 and count 20,
    // this copies 10, and the next call returns 0; giflib takes a short count as a read error.
    size_t n = std::min(size_t(count), r->size - r->pos);
    memcpy(out, r->data + r->pos, n);
    r->pos += n;
    return int(n);
}

class CGifDecoder : public CDecoder {
public:
    CGifDecoder(const BYTE* data, size_t size) : m_reader{data, size, 0} {}
    ~CGifDecoder() override
    {
        // m_gif is null if Open was never called or DGifOpen failed.
        if (m_gif) {
            int err = 0;
            DGifCloseFile(m_gif, &err);
        }
    }

    LONG Open(const CDecodeRequest&, ZELIMAGEDESC& desc) override
    {
        int err = 0;
        // giflib keeps the address of m_reader for its later reads, so the decoder must stay where
        // it is while m_gif is open.
        m_gif = DGifOpen(&m_reader, ReadGif, &err);
        if (!m_gif)
            return ZEL_ERR_CORRUPT;
        // The first frame is decoded record by record (not with DGifSlurp, which would
        // allocate whatever size a frame header claims before checking it).
        int transparent = NO_TRANSPARENT_COLOR;
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(m_gif, &type) != GIF_OK || type == TERMINATE_RECORD_TYPE)
                return ZEL_ERR_CORRUPT;
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* ext = nullptr;
                if (DGifGetExtension(m_gif, &code, &ext) != GIF_OK)
                    return ZEL_ERR_CORRUPT;
                // ext[0] is the length of the block and its data starts at ext + 1. If several
                // control blocks come before the image, the last valid one decides.
                if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                    GraphicsControlBlock gcb;
                    if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
                        transparent = gcb.TransparentColor;
                }
                // An extension is a chain of sub-blocks; all must be consumed, until ext is null,
                // before the next record type can be read.
                while (ext) {
                    if (DGifGetExtensionNext(m_gif, &ext) != GIF_OK)
                        return ZEL_ERR_CORRUPT;
                }
                continue;
            }
            if (type != IMAGE_DESC_RECORD_TYPE)
                continue;
            if (DGifGetImageDesc(m_gif) != GIF_OK)
                return ZEL_ERR_CORRUPT;
            break;
        }
        const GifImageDesc& d = m_gif->Image;
        // The second size check covers the canvas out to the frame's right and bottom edges. It
        // adds in 64 bits so that offset plus size cannot overflow.
        if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 ||
            CheckedPixelBytes(d.Width, d.Height, 4) < 0 ||
            CheckedPixelBytes(int64_t(d.Left) + d.Width, int64_t(d.Top) + d.Height, 4) < 0)
            return ZEL_ERR_CORRUPT;
        // A frame's own colour table takes precedence over the file's shared one.
        ColorMapObject* map = d.ColorMap ? d.ColorMap : m_gif->SColorMap;
        if (!map || !map->Colors || map->ColorCount <= 0)
            return ZEL_ERR_CORRUPT;
        // All 256 entries are filled, so whatever byte the raster holds is a valid subscript in
        // ReadRows.
        for (int i = 0; i < 256; ++i)
            m_colors[i] = i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
        m_width = d.Width;
        m_height = d.Height;
        if (!TryResize(m_raster, size_t(m_width) * size_t(m_height), GifByteType(0)))
            return ZEL_ERR_MEMORY;
        // Interlaced rows arrive in four passes. For a height of 10 they are 0, 8, then 4, then 2,
        // 6, then 1, 3, 5, 7, 9; each is stored at its final place, so the raster ends up
        // top-down.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < (d.Interlace ? 4 : 1); ++pass) {
            for (LONG y = d.Interlace ? kStart[pass] : 0; y < m_height; y += d.Interlace ? kStep[pass] : 1) {
                if (DGifGetLine(m_gif, m_raster.data() + size_t(y) * size_t(m_width), m_width) != GIF_OK)
                    return ZEL_ERR_CORRUPT;
            }
        }
        m_transparent = transparent;
        m_frame = {d.Left, d.Top, d.Left + d.Width, d.Top + d.Height};
        // The canvas grows if the frame sticks out: a 100 wide screen with a 50 wide frame at left
        // 80 becomes 130 wide.
        m_canvas = {std::max<LONG>(m_gif->SWidth, m_frame.right),
                    std::max<LONG>(m_gif->SHeight, m_frame.bottom)};
        DescribeRows(desc, ZEL_FORMAT_GIF, ZEL_CM_BGR, 32, m_width, m_height,
                     m_transparent != NO_TRANSPARENT_COLOR);
        // Must follow DescribeRows, which sets the kind to photo, and the row loop, because
        // MoreFrames reads on from the end of the first frame's data.
        desc.kind = MoreFrames() ? ZEL_KIND_MULTIFRAME : ZEL_KIND_PHOTO;
        return ZEL_OK;
    }

    LONG ReadRows(BYTE* dst, size_t stride, LONG rows) override
    {
        const GifByteType* raster = m_raster.data();
        LONG done = 0;
        // m_next persists between calls, so each call continues where the last one stopped.
        for (; done < rows && m_next < m_height; ++done, ++m_next) {
            const GifByteType* s = raster + size_t(m_next) * size_t(m_width);
            BYTE* d = dst + size_t(done) * stride;
            for (LONG x = 0; x < m_width; ++x, d += 4) {
                int index = s[x];
                // NO_TRANSPARENT_COLOR is -1, which no byte index equals, so without a transparent
                // colour every pixel comes out opaque.
                if (index == m_transparent) {
                    d[0] = d[1] = d[2] = d[3] = 0;
                    continue;
                }
                // An index past the colour table reads as black, as viewers do.
                const GifColorType& c = m_colors[index];
                d[0] = c.Blue, d[1] = c.Green, d[2] = c.Red, d[3] = 255;
            }
        }
        return done > 0 ? done : ZEL_ERR_READ;
    }

    RECT FrameRect() const override { return m_frame; }
    SIZE Canvas() const override { return m_canvas; }

private:
    // Whether another frame follows the first (the file is then animated).
    bool MoreFrames()
    {
        GifRecordType type;
        while (DGifGetRecordType(m_gif, &type) == GIF_OK) {
            if (type == IMAGE_DESC_RECORD_TYPE)
                return true;
            if (type != EXTENSION_RECORD_TYPE)
                return false;
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(m_gif, &code, &ext) != GIF_OK)
                return false;
            while (ext)
                if (DGifGetExtensionNext(m_gif, &ext) != GIF_OK)
                    return false;
        }
        return false;
    }

    CGifReader m_reader;
    GifFileType* m_gif = nullptr;
    GifColorType m_colors[256];
    std::vector<GifByteType> m_raster;
    int m_transparent = NO_TRANSPARENT_COLOR;
    RECT m_frame{};
    SIZE m_canvas{};
    LONG m_next = 0;
};

// Answers all or nothing: giflib compares the result with count, and 0 makes its call fail.
int WriteGif(GifFileType* gif, const GifByteType* data, int count)
{
    return StreamWriteAll(static_cast<ZELSTREAM*>(gif->UserData), data, size_t(count)) ? count : 0;
}

class CGifEncoder : public CEncoder {
public:
    explicit CGifEncoder(ZELSTREAM* stream) : m_stream(stream) {}

    LONG Start(const ZELIMAGEDESC& desc, ZELWRITEOPTS& options) override
    {
        if (desc.colorModel == ZEL_CM_BGR && desc.bitsPerPixel == 24)
            m_grey = false;
        else if (desc.colorModel == ZEL_CM_GREY && desc.bitsPerPixel == 8)
            m_grey = true;
        else
            return ZEL_ERR_ARGUMENT;
        m_width = desc.width;
        m_height = desc.height;
        size_t count = size_t(m_width) * size_t(m_height);
        // Grey images use m_r alone, and the other two planes stay empty.
        if (!TryResize(m_r, count, GifByteType(0)) ||
            (!m_grey && (!TryResize(m_g, count, GifByteType(0)) || !TryResize(m_b, count, GifByteType(0)))))
            return ZEL_ERR_MEMORY;
        PackedWriteOptions(options, desc.bitsPerPixel, true);
        return ZEL_OK;
    }

    LONG WriteRows(const BYTE* first, ptrdiff_t pitch, LONG rows) override
    {
        for (LONG i = 0; i < rows && m_next < m_height; ++i, ++m_next) {
            // pitch is signed, so rows stored bottom-up in memory can be handed over with a
            // negative one.
            const BYTE* s = first + ptrdiff_t(i) * pitch;
            size_t at = size_t(m_next) * size_t(m_width);
            for (LONG x = 0; x < m_width; ++x, ++at) {
                if (m_grey) {
                    m_r[at] = s[x];
                } else {
                    m_b[at] = s[3 * x], m_g[at] = s[3 * x + 1], m_r[at] = s[3 * x + 2];
                }
            }
        }
        return rows;
    }

    LONG Finish() override
    {
        // Missing rows fail here, before anything is written to the stream.
        if (m_next != m_height)
            return ZEL_ERR_WRITE;
        GifColorType colors[256];
        int colorCount = 256;
        std::vector<GifByteType> indices;
        // Grey needs no reduction: entry i is level i, so the samples serve directly as indices.
        // The swap avoids a copy but empties m_r, so Finish works once.
        if (m_grey) {
            for (int i = 0; i < 256; ++i)
                colors[i] = {GifByteType(i), GifByteType(i), GifByteType(i)};
            indices.swap(m_r);
        } else {
            CQuantized q;
            if (!QuantizeColours(m_r.data(), m_g.data(), m_b.data(), m_r.size(), 256, q))
                return ZEL_ERR_MEMORY;
            colorCount = int(q.table.size() / 3);
            for (int i = 0; i < colorCount; ++i)
                colors[i] = {q.table[3 * size_t(i)], q.table[3 * size_t(i) + 1], q.table[3 * size_t(i) + 2]};
            indices.swap(q.indices);
        }
        // The table of a GIF has a power-of-two size.
        int bits = 1;
        // 5 colours give 3 bits and a table of 8, and 200 give 8 bits and 256. Starting at 1 keeps
        // at least two entries for a single colour.
        while ((1 << bits) < colorCount)
            ++bits;
        ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
        if (!map)
            return ZEL_ERR_MEMORY;
        // Entries beyond the colours in use are padded with black; no index refers to them.
        for (int i = 0; i < map->ColorCount; ++i)
            map->Colors[i] = i < colorCount ? colors[i] : GifColorType{0, 0, 0};
        int err = 0;
        GifFileType* gif = EGifOpen(m_stream, WriteGif, &err);
        // The null map in the image descriptor makes the frame use the table written with the
        // screen descriptor.
        bool ok = gif && EGifPutScreenDesc(gif, m_width, m_height, bits, 0, map) == GIF_OK &&
                  EGifPutImageDesc(gif, 0, 0, m_width, m_height, false, nullptr) == GIF_OK;
        for (LONG y = 0; ok && y < m_height; ++y)
            ok = EGifPutLine(gif, indices.data() + size_t(y) * size_t(m_width), m_width) == GIF_OK;
        // Closing runs even after a failure, to release gif. It also writes the end of the file,
        // so an error here means the output is incomplete.
        if (gif && EGifCloseFile(gif, &err) != GIF_OK)
            ok = false;
        // giflib made its own copy of the map for the screen descriptor, so this one is still ours
        // to free.
        GifFreeMapObject(map);
        return ok ? ZEL_OK : ZEL_ERR_WRITE;
    }

private:
    ZELSTREAM* m_stream;
    bool m_grey = false;
    LONG m_width = 0;
    LONG m_height = 0;
    LONG m_next = 0;
    std::vector<GifByteType> m_r, m_g, m_b;
};

} // namespace

std::unique_ptr<CEncoder> CreateGifEncoder(ZELSTREAM* stream)
{
    return std::make_unique<CGifEncoder>(stream);
}

std::unique_ptr<CDecoder> CreateGifDecoder(const BYTE* data, size_t size)
{
    return std::make_unique<CGifDecoder>(data, size);
}

} // namespace zel
