// PNG through libpng. Rows come out as grey (8 or 16 bits), B, G, R (24 or 48 bits) or
// B, G, R, A (32 bits); palettes and transparency are expanded. libpng's errors longjmp back
// into the call that started the work.
#include <setjmp.h>
#include <string.h>

#include <png.h>

#include "../zel_internal.h"
#include "codec.h"

namespace zel {
namespace {

// Decodes PNG from a memory block and encodes it to a ZELSTREAM, with libpng calling back for its
// bytes: ReadMem advances pos through this struct, WriteStream passes output to the stream. The
// struct only points at the caller's data, which must outlive the decoder. On both sides the first
// method creates the libpng structs and settles the pixel layout, and later calls move rows in
// order. A libpng error leaves through PngError to the setjmp of the method then running.
struct CMemReader {
    const BYTE* data;
    size_t size;
    size_t pos;
};

void ReadMem(png_structp png, png_bytep out, png_size_t count)
{
    auto* r = static_cast<CMemReader*>(png_get_io_ptr(png));
    // pos never passes size, so the subtraction cannot wrap, while pos + count might. png_error
    // does not return, so the copy is not reached.
    if (count > r->size - r->pos)
        png_error(png, "read past end");
    memcpy(out, r->data + r->pos, count);
    r->pos += count;
}

void PngError(png_structp png, png_const_charp)
{
    // The jump lands in the latest setjmp on this png struct, and that frame must still be live.
    // So each method that can meet a libpng error sets its own before the first such call.
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

class CPngDecoder : public CDecoder {
public:
    CPngDecoder(const BYTE* data, size_t size) : m_reader{data, size, 0} {}

    ~CPngDecoder() override
    {
        // m_info is null when creating the info struct failed after the read struct was made.
        if (m_png)
            png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
    }

    LONG Open(const CDecodeRequest&, ZELIMAGEDESC& desc) override
    {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (!m_png || !(m_info = png_create_info_struct(m_png)))
            return ZEL_ERR_MEMORY;
        if (setjmp(png_jmpbuf(m_png)))
            return ZEL_ERR_CORRUPT;
        png_set_read_fn(m_png, &m_reader, ReadMem);
        png_set_user_limits(m_png, ZEL_MAX_SIDE, ZEL_MAX_SIDE);
        // libpng allocates what an ancillary chunk's length claims before reading it, and an
        // oversized one is only a warning: a few bytes could claim gigabytes. None of these
        // chunks is used here, so they are skipped unread.
        static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0sPLT\0pCAL\0sCAL\0eXIf\0iCCP";
        // Each name takes five bytes, four letters and a zero, the last zero being the literal's
        // own: 40 / 5 = 8 chunks. The call must come before png_read_info, which already meets
        // such chunks.
        png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
        png_read_info(m_png, m_info);
        png_uint_32 w = png_get_image_width(m_png, m_info), h = png_get_image_height(m_png, m_info);
        if (CheckedPixelBytes(w, h, 8) < 0)
            return ZEL_ERR_MEMORY;
        int depth = png_get_bit_depth(m_png, m_info), type = png_get_color_type(m_png, m_info);
        bool trns = png_get_valid(m_png, m_info, PNG_INFO_tRNS);
        if (type == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(m_png);
        if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
            png_set_expand_gray_1_2_4_to_8(m_png);
        if (trns)
            png_set_tRNS_to_alpha(m_png);
        // A tRNS chunk counts as alpha for palette, grey and colour files alike, as it was
        // expanded to an alpha channel above.
        bool alpha = trns || (type & PNG_COLOR_MASK_ALPHA);
        bool grey = !(type & PNG_COLOR_MASK_COLOR) && type != PNG_COLOR_TYPE_PALETTE;
        LONG model = ZEL_CM_BGR, bits;
        if (grey && !alpha) {
            model = ZEL_CM_GREY;
            bits = depth == 16 ? 16 : 8;
        } else if (alpha) {
            // The only layout with alpha is 32-bit B, G, R, A, so grey with alpha is widened to
            // colour and 16-bit samples are cut to 8.
            if (grey)
                png_set_gray_to_rgb(m_png);
            if (depth == 16)
                png_set_strip_16(m_png);
            bits = 32;
        } else {
            bits = depth == 16 ? 48 : 24;
        }
        if (model == ZEL_CM_BGR)
            png_set_bgr(m_png);
        // PNG stores 16-bit samples high byte first. With bits at 32 they have already been
        // stripped to 8, so there is nothing to swap.
        if (depth == 16 && bits != 32)
            png_set_swap(m_png); // 16-bit samples little-endian
        // Gives 1 for a plain file and 7 for an Adam7 one, which is how ReadRows picks its path.
        // It has to precede png_read_update_info, which fixes the transformations.
        m_passes = png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_info);
        m_width = LONG(w);
        m_height = LONG(h);
        m_rowBytes = size_t(w) * size_t(bits / 8);
        // After the update libpng reports the row size with all transformations applied. Each row
        // is written into memory laid out for m_rowBytes, so a mismatch would overrun it; 5 pixels
        // at 24 bits must give 15.
        if (png_get_rowbytes(m_png, m_info) != m_rowBytes)
            return ZEL_ERR_CORRUPT;
        DescribeRows(desc, ZEL_FORMAT_PNG, model, bits, m_width, m_height, alpha);
        return ZEL_OK;
    }

    LONG ReadRows(BYTE* dst, size_t stride, LONG rows) override
    {
        if (m_passes > 1)
            return ReadInterlaced(dst, stride, rows);
        // The setjmp frame of Open is gone by now, so the jump target is set anew. An error here
        // drops the count of rows already decoded in this call.
        if (setjmp(png_jmpbuf(m_png)))
            return ZEL_ERR_CORRUPT;
        LONG done = 0;
        for (; done < rows && m_next < m_height; ++done, ++m_next)
            png_read_row(m_png, dst + size_t(done) * stride, nullptr);
        return done > 0 ? done : ZEL_ERR_READ;
    }

private:
    // Interlaced files decode whole on the first request and hand out rows from there.
    LONG ReadInterlaced(BYTE* dst, size_t stride, LONG rows)
    {
        if (m_whole.empty()) {
            if (!TryResize(m_whole, m_rowBytes * size_t(m_height), BYTE(0)) ||
                !TryResize(m_rows, size_t(m_height), (BYTE*)nullptr))
                return ZEL_ERR_MEMORY;
            // The pointers lead into m_whole, which must not be resized from here on.
            for (LONG y = 0; y < m_height; ++y)
                m_rows[size_t(y)] = m_whole.data() + size_t(y) * m_rowBytes;
            if (DecodeWhole() != ZEL_OK)
                return ZEL_ERR_CORRUPT;
        }
        LONG done = 0;
        for (; done < rows && m_next < m_height; ++done, ++m_next)
            memcpy(dst + size_t(done) * stride, m_rows[size_t(m_next)], m_rowBytes);
        return done > 0 ? done : ZEL_ERR_READ;
    }

    LONG DecodeWhole()
    {
        if (setjmp(png_jmpbuf(m_png)))
            return ZEL_ERR_CORRUPT;
        // Each pass touches rows all over the picture, so libpng needs the pointers to every row
        // at once and runs all passes itself.
        png_read_image(m_png, m_rows.data());
        return ZEL_OK;
    }

    CMemReader m_reader;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    int m_passes = 1;
    size_t m_rowBytes = 0;
    LONG m_next = 0;
    std::vector<BYTE> m_whole;
    std::vector<BYTE*> m_rows;
};

void WriteStream(png_structp png, png_bytep data, png_size_t length)
{
    // libpng expects a write callback to take everything or fail, so a short write becomes an
    // error that ends the running WriteHeader, WriteRows or Finish.
    if (!StreamWriteAll(static_cast<ZELSTREAM*>(png_get_io_ptr(png)), data, length))
        png_error(png, "write failed");
}

// Does nothing but has to be passed: for a null flush libpng falls back to its default, which
// treats the io pointer as a FILE, and here it is a ZELSTREAM.
void FlushStream(png_structp) {}

class CPngEncoder : public CEncoder {
public:
    explicit CPngEncoder(ZELSTREAM* stream) : m_stream(stream) {}
    ~CPngEncoder() override
    {
        if (m_png)
            png_destroy_write_struct(&m_png, m_info ? &m_info : nullptr);
    }

    LONG Start(const ZELIMAGEDESC& desc, ZELWRITEOPTS& options) override
    {
        if (desc.colorModel == ZEL_CM_BGR && desc.bitsPerPixel == 24)
            m_type = PNG_COLOR_TYPE_RGB;
        else if (desc.colorModel == ZEL_CM_BGR && desc.bitsPerPixel == 32)
            m_type = PNG_COLOR_TYPE_RGB_ALPHA;
        else if (desc.colorModel == ZEL_CM_GREY && desc.bitsPerPixel == 8)
            m_type = PNG_COLOR_TYPE_GRAY;
        else
            return ZEL_ERR_ARGUMENT;
        m_width = desc.width;
        m_height = desc.height;
        m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (!m_png || !(m_info = png_create_info_struct(m_png)))
            return ZEL_ERR_MEMORY;
        if (WriteHeader() != ZEL_OK)
            return ZEL_ERR_WRITE;
        PackedWriteOptions(options, desc.bitsPerPixel, true);
        return ZEL_OK;
    }

    LONG WriteHeader()
    {
        if (setjmp(png_jmpbuf(m_png)))
            return ZEL_ERR_WRITE;
        png_set_write_fn(m_png, m_stream, WriteStream, FlushStream);
        png_set_IHDR(m_png, m_info, png_uint_32(m_width), png_uint_32(m_height), 8, m_type,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(m_png, m_info);
        // Rows arrive as B, G, R and PNG stores R, G, B, so libpng swaps them as it writes. Grey
        // has nothing to swap.
        if (m_type != PNG_COLOR_TYPE_GRAY)
            png_set_bgr(m_png);
        return ZEL_OK;
    }

    LONG WriteRows(const BYTE* first, ptrdiff_t pitch, LONG rows) override
    {
        if (setjmp(png_jmpbuf(m_png)))
            return ZEL_ERR_WRITE;
        // pitch is signed, so a negative one walks a bottom-up picture from its last row in
        // memory.
        for (LONG i = 0; i < rows; ++i)
            png_write_row(m_png, const_cast<BYTE*>(first + ptrdiff_t(i) * pitch));
        m_written += rows;
        return rows;
    }

    LONG Finish() override
    {
        // The end chunk is written only when the row count matches the height in the header.
        if (m_written != m_height)
            return ZEL_ERR_WRITE;
        if (setjmp(png_jmpbuf(m_png)))
            return ZEL_ERR_WRITE;
        png_write_end(m_png, nullptr);
        return ZEL_OK;
    }

private:
    ZELSTREAM* m_stream;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    int m_type = PNG_COLOR_TYPE_RGB;
    LONG m_width = 0;
    LONG m_height = 0;
    LONG m_written = 0;
};

} // namespace

std::unique_ptr<CDecoder> CreatePngDecoder(const BYTE* data, size_t size)
{
    return std::make_unique<CPngDecoder>(data, size);
}

std::unique_ptr<CEncoder> CreatePngEncoder(ZELSTREAM* stream)
{
    return std::make_unique<CPngEncoder>(stream);
}

} // namespace zel
