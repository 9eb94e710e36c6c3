// TIFF through libtiff. The reader goes through libtiff's RGBA interface, which covers
// 8- and 16-bit samples, planar and contiguous layouts, strips and tiles, grey, palette,
// RGB, RGBA, CMYK and YCbCr; 16-bit samples are narrowed to their high byte. Rows are read
// in bands so progress and cancellation work. libtiff reports errors by return value; its
// message handlers are silenced.
#include <string.h>

#include <mutex>
#include <tiffio.h>

#include "../zel_internal.h"
#include "codec.h"

namespace zel {
namespace {

// Decodes a TIFF held in memory and encodes rows as a TIFF onto a stream, with libtiff's client
// callbacks standing in for file access. On the way in, Open creates the handle and RGBA state,
// then ReadRows pulls successive bands into a raster and repacks them as grey, BGR or BGRA, with
// m_next as the shared row cursor. On the way out, Start sets the tags, WriteRows swaps colour
// order and writes scanlines, and Finish checks the row count and flushes. Both classes borrow
// their source or target, which must outlive them.
void Quiet(const char*, const char*, va_list) {}

// libtiff keeps its handlers per process, so this also mutes any other libtiff user in the same
// process. The once flag makes concurrent Open and Start calls safe to race here.
void SilenceLibtiff()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(Quiet);
        TIFFSetWarningHandler(Quiet);
    });
}

// A read cursor over borrowed bytes. pos may lie beyond size after a seek, which MemRead treats as
// end of data.
struct CMemFile {
    const BYTE* data;
    toff_t size;
    toff_t pos;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* f = static_cast<CMemFile*>(h);
    // The position test also protects the unsigned subtraction below, which would wrap to a huge
    // count if pos were past size.
    if (n <= 0 || f->pos >= f->size)
        return 0;
    tmsize_t count = tmsize_t(std::min<toff_t>(toff_t(n), f->size - f->pos));
    memcpy(buf, f->data + f->pos, size_t(count));
    f->pos += toff_t(count);
    return count;
}

// The reader's handle is read-only, so a write is reported as failed.
tmsize_t MemWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<CMemFile*>(h);
    // Any whence other than SEEK_SET and SEEK_CUR counts from the end.
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(f->pos) : int64_t(f->size);
    // toff_t is unsigned, so a backward seek arrives as a huge number. The signed cast restores
    // it: from pos 100, an offset of -8 gives 92.
    int64_t pos = base + int64_t(off);
    if (pos < 0)
        return toff_t(-1);
    f->pos = toff_t(pos);
    return f->pos;
}

// Closing releases nothing, because neither the memory block nor the stream belongs to the TIFF
// handle. The encoder uses this callback too.
int MemClose(thandle_t)
{
    return 0;
}

toff_t MemSize(thandle_t h)
{
    return static_cast<CMemFile*>(h)->size;
}

// Returning 0 says that mapping is unavailable, so libtiff goes through the read and seek
// callbacks instead.
int NoMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void NoUnmap(thandle_t, void*, toff_t) {}

class CTiffDecoder : public CDecoder {
public:
    CTiffDecoder(const BYTE* data, size_t size) : m_file{data, toff_t(size), 0} {}
    ~CTiffDecoder() override
    {
        // m_begun is set only after TIFFRGBAImageBegin succeeds, so the RGBA state is released
        // only if it was set up, and before the handle it refers to is closed.
        if (m_begun)
            TIFFRGBAImageEnd(&m_img);
        if (m_tiff)
            TIFFClose(m_tiff);
    }

    LONG Open(const CDecodeRequest&, ZELIMAGEDESC& desc) override
    {
        SilenceLibtiff();
        // libtiff keeps the address of m_file, so the decoder must stay where it is while the
        // handle is open.
        m_tiff = TIFFClientOpen("memory", "rm", &m_file, MemRead, MemWrite, MemSeek, MemClose, MemSize, NoMap,
                                NoUnmap);
        if (!m_tiff)
            return ZEL_ERR_CORRUPT;
        uint32_t w = 0, h = 0;
        uint16_t spp = 1, photometric = 0, extra = 0, bps = 1;
        uint16_t* extraTypes = nullptr;
        TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
        // Without a photometric tag the sample count decides: three or more samples count as RGB,
        // fewer as grey. The result feeds only the m_grey choice below.
        if (!TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        // This has to come before w and h are narrowed to LONG and before any raster is sized from
        // them.
        if (CheckedPixelBytes(w, h, 8) < 0)
            return ZEL_ERR_MEMORY;
        // libtiff writes its reason for a refusal here and expects room for 1024 characters. The
        // text is dropped; the caller gets only the code.
        char message[1024] = {};
        if (!TIFFRGBAImageOK(m_tiff, message) || !TIFFRGBAImageBegin(&m_img, m_tiff, 0, message))
            return ZEL_ERR_UNSUPPORTED;
        m_begun = true;
        // libtiff's default raster starts with the bottom row, whereas ReadRows copies raster row
        // y to output row y.
        m_img.req_orientation = ORIENTATION_TOPLEFT;
        m_width = LONG(w);
        m_height = LONG(h);
        m_alpha = m_img.alpha != 0;
        // One-sample palette images fail the photometric test and come out as 24-bit BGR, since
        // their colours need three channels.
        m_grey = !m_alpha && spp == 1 &&
                 (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
        DescribeRows(desc, ZEL_FORMAT_TIFF, m_grey ? ZEL_CM_GREY : ZEL_CM_BGR,
                     m_grey    ? 8
                     : m_alpha ? 32
                               : 24,
                     m_width, m_height, m_alpha);
        // Further directories are only announced. Nothing here changes the directory, so the rows
        // come from the first one.
        if (TIFFNumberOfDirectories(m_tiff) > 1)
            desc.kind = ZEL_KIND_MULTIFRAME;
        return ZEL_OK;
    }

    LONG ReadRows(BYTE* dst, size_t stride, LONG rows) override
    {
        // The last band may be short: with 100 rows, m_next at 96 and 16 requested, 4 are read and
        // returned. A call after the last row gives ZEL_ERR_READ.
        rows = std::min(rows, m_height - m_next);
        if (rows <= 0)
            return ZEL_ERR_READ;
        if (!TryResize(m_raster, size_t(m_width) * size_t(rows), uint32_t(0)))
            return ZEL_ERR_MEMORY;
        // The raster covers just this band, so memory grows with width times rows and not with the
        // full height.
        m_img.row_offset = int(m_next);
        m_img.col_offset = 0;
        if (!TIFFRGBAImageGet(&m_img, m_raster.data(), uint32_t(m_width), uint32_t(rows)))
            return ZEL_ERR_CORRUPT;
        for (LONG y = 0; y < rows; ++y) {
            const uint32_t* s = m_raster.data() + size_t(y) * size_t(m_width);
            BYTE* d = dst + size_t(y) * stride;
            for (LONG x = 0; x < m_width; ++x, ++s) {
                BYTE r = BYTE(TIFFGetR(*s)), g = BYTE(TIFFGetG(*s)), b = BYTE(TIFFGetB(*s)),
                     a = BYTE(TIFFGetA(*s));
                // For grey sources libtiff sets red, green and blue alike and has already inverted
                // min-is-white, so one channel is enough.
                if (m_grey) {
                    *d++ = r;
                } else if (m_alpha) {
                    // libtiff hands out premultiplied colour; rows carry straight colour.
                    if (a == 0) {
                        // A fully transparent pixel has no recoverable colour, and dividing by its
                        // alpha would be a division by zero.
                        r = g = b = 0;
                    } else if (a != 255) {
                        // Adding a / 2 rounds to nearest: r 64 with a 128 gives (16320 + 64) / 128
                        // = 128. The cap handles colour above its alpha: r 120 with a 100 gives
                        // 306, stored as 255.
                        r = BYTE(std::min(255u, (r * 255u + a / 2u) / a));
                        g = BYTE(std::min(255u, (g * 255u + a / 2u) / a));
                        b = BYTE(std::min(255u, (b * 255u + a / 2u) / a));
                    }
                    d[0] = b, d[1] = g, d[2] = r, d[3] = a;
                    d += 4;
                } else {
                    d[0] = b, d[1] = g, d[2] = r;
                    d += 3;
                }
            }
        }
        // The cursor moves only after the whole band succeeded.
        m_next += rows;
        return rows;
    }

private:
    CMemFile m_file;
    TIFF* m_tiff = nullptr;
    TIFFRGBAImage m_img{};
    bool m_begun = false;
    bool m_alpha = false;
    bool m_grey = false;
    LONG m_next = 0;
    std::vector<uint32_t> m_raster;
};

// --- writer over a ZELSTREAM ------------------------------------------------------------
tmsize_t StreamReadProc(thandle_t h, void* buf, tmsize_t n)
{
    auto* s = static_cast<ZELSTREAM*>(h);
    // The stream callback takes a LONG count, so larger requests are turned away before the cast.
    // A stream without a read callback looks like one at its end.
    if (!s->read || n <= 0 || n > 0x7FFFFFFF)
        return 0;
    LONG got = s->read(s, buf, LONG(n));
    return got < 0 ? -1 : tmsize_t(got);
}

tmsize_t StreamWriteProc(thandle_t h, void* buf, tmsize_t n)
{
    if (n <= 0 || n > 0x7FFFFFFF)
        return n == 0 ? 0 : -1;
    // All or nothing: libtiff sees either the full count or -1, not a partial write.
    return StreamWriteAll(static_cast<ZELSTREAM*>(h), buf, size_t(n)) ? n : -1;
}

toff_t StreamSeekProc(thandle_t h, toff_t off, int whence)
{
    auto* s = static_cast<ZELSTREAM*>(h);
    // Negative offsets arrive as huge unsigned values. The cast recovers the sign, and the range
    // test keeps the later cast to LONG exact.
    if (int64_t(off) > 0x7FFFFFFF || int64_t(off) < -0x7FFFFFFF)
        return toff_t(-1);
    LONG pos = s->seek(s, LONG(int64_t(off)), whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2);
    return pos < 0 ? toff_t(-1) : toff_t(pos);
}

toff_t StreamSizeProc(thandle_t h)
{
    LONG size = StreamSize(static_cast<ZELSTREAM*>(h));
    return size < 0 ? 0 : toff_t(size);
}

class CTiffEncoder : public CEncoder {
public:
    explicit CTiffEncoder(ZELSTREAM* stream) : m_stream(stream) {}
    ~CTiffEncoder() override
    {
        // Reached with an open handle when Finish was not called or returned early. TIFFClose may
        // still write through m_stream, so the stream must be alive here.
        if (m_tiff)
            TIFFClose(m_tiff);
    }

    LONG Start(const ZELIMAGEDESC& desc, ZELWRITEOPTS& options) override
    {
        SilenceLibtiff();
        if (desc.colorModel == ZEL_CM_BGR && (desc.bitsPerPixel == 24 || desc.bitsPerPixel == 32))
            m_channels = desc.bitsPerPixel / 8;
        else if (desc.colorModel == ZEL_CM_GREY && desc.bitsPerPixel == 8)
            m_channels = 1;
        else
            return ZEL_ERR_ARGUMENT;
        // libtiff goes back to fill in the directory offset after the data is written, which a
        // forward-only stream cannot do.
        if (!m_stream->seek)
            return ZEL_ERR_ARGUMENT;
        m_width = desc.width;
        m_height = desc.height;
        m_tiff = TIFFClientOpen("stream", "w", m_stream, StreamReadProc, StreamWriteProc, StreamSeekProc,
                                MemClose, StreamSizeProc, NoMap, NoUnmap);
        if (!m_tiff)
            return ZEL_ERR_WRITE;
        TIFFSetField(m_tiff, TIFFTAG_IMAGEWIDTH, uint32_t(m_width));
        TIFFSetField(m_tiff, TIFFTAG_IMAGELENGTH, uint32_t(m_height));
        TIFFSetField(m_tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(m_tiff, TIFFTAG_SAMPLESPERPIXEL, m_channels);
        TIFFSetField(m_tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(m_tiff, TIFFTAG_PHOTOMETRIC, m_channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(m_tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(m_tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        // Baseline readers expect a resolution; 72 dpi says nothing about the print size.
        TIFFSetField(m_tiff, TIFFTAG_XRESOLUTION, 72.0f);
        TIFFSetField(m_tiff, TIFFTAG_YRESOLUTION, 72.0f);
        TIFFSetField(m_tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // The default strip size is computed from the row size, so width, bits and samples must be
        // set first.
        TIFFSetField(m_tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(m_tiff, 0));
        if (m_channels == 4) {
            // Rows carry straight alpha, so the fourth sample is declared unassociated; declared
            // premultiplied, readers would show wrong colours.
            uint16_t type = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(m_tiff, TIFFTAG_EXTRASAMPLES, 1, &type);
        }
        if (!TryResize(m_row, size_t(m_width) * size_t(m_channels), BYTE(0)))
            return ZEL_ERR_MEMORY;
        PackedWriteOptions(options, desc.bitsPerPixel, true);
        return ZEL_OK;
    }

    LONG WriteRows(const BYTE* first, ptrdiff_t pitch, LONG rows) override
    {
        for (LONG i = 0; i < rows; ++i, ++m_next) {
            // pitch is signed, so a bottom-up bitmap works with first at its top row and a
            // negative pitch.
            const BYTE* s = first + ptrdiff_t(i) * pitch;
            // The caller's pixels are const, so the swap from BGR to TIFF's RGB happens in a copy.
            // Each source row must hold at least m_row.size() bytes.
            memcpy(m_row.data(), s, m_row.size());
            if (m_channels >= 3)
                for (size_t x = 0; x < m_row.size(); x += size_t(m_channels))
                    std::swap(m_row[x], m_row[x + 2]);
            if (TIFFWriteScanline(m_tiff, m_row.data(), uint32_t(m_next), 0) < 0)
                return ZEL_ERR_WRITE;
        }
        return rows;
    }

    LONG Finish() override
    {
        // A failed scanline leaves m_next short, so an incomplete image is reported here and the
        // destructor closes the handle.
        if (m_next != m_height || !m_tiff)
            return ZEL_ERR_WRITE;
        // TIFFClose returns nothing, so flushing first is the way to learn that the final writes
        // failed.
        bool ok = TIFFFlush(m_tiff) == 1;
        TIFFClose(m_tiff);
        m_tiff = nullptr;
        return ok ? ZEL_OK : ZEL_ERR_WRITE;
    }

private:
    ZELSTREAM* m_stream;
    TIFF* m_tiff = nullptr;
    LONG m_channels = 3;
    LONG m_width = 0;
    LONG m_height = 0;
    LONG m_next = 0;
    std::vector<BYTE> m_row;
};

} // namespace

std::unique_ptr<CDecoder> CreateTiffDecoder(const BYTE* data, size_t size)
{
    return std::make_unique<CTiffDecoder>(data, size);
}

std::unique_ptr<CEncoder> CreateTiffEncoder(ZELSTREAM* stream)
{
    return std::make_unique<CTiffEncoder>(stream);
}

} // namespace zel
