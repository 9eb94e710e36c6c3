// JPEG through libjpeg-turbo: a streaming reader with DCT-scaled (1/2, 1/4, 1/8) decoding and
// CMYK converted to B, G, R, and a writer with an optional EXIF segment. libjpeg reports
// fatal errors by calling error_exit; ours longjmps back into the call that started the work,
// so a broken file ends that call with an error instead of ending the process.
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

// win/types.h already defines INT32; XMD_H keeps jmorecfg.h from defining it again.
#define XMD_H
#include <jpeglib.h>
#include <jerror.h>

#include "../zel_internal.h"
#include "codec.h"

namespace zel {
namespace {

const size_t kBufferSize = 64 * 1024;

struct CJpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
    int hitMarker = 0; // entropy-coded data that ran into a marker before it was complete
    int endOfFile = 0; // libjpeg's memory source padded a file that ended early
};

void ErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<CJpegError*>(cinfo->err)->jump, 1);
}

void QuietMessage(j_common_ptr, int) {}

// Warnings are kept quiet but counted: they tell a file that only lacks its end marker from
// one whose scan data was cut short.
void CountWarning(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    auto* err = reinterpret_cast<CJpegError*>(cinfo->err);
    if (cinfo->err->msg_code == JWRN_HIT_MARKER)
        ++err->hitMarker;
    else if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        ++err->endOfFile;
}

// --- source over a ZELSTREAM ------------------------------------------------------------
struct CStreamSource {
    jpeg_source_mgr pub;
    ZELSTREAM* stream;
    JOCTET buffer[kBufferSize];
    bool endReached;
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<CStreamSource*>(cinfo->src);
    LONG got = src->stream->read ? src->stream->read(src->stream, src->buffer, LONG(kBufferSize)) : -1;
    if (got <= 0) {
        // A file that ends early gets a fake end-of-image; the reader reports it afterwards.
        src->endReached = true;
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = size_t(got);
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count)
{
    auto* src = reinterpret_cast<CStreamSource*>(cinfo->src);
    while (count > 0) {
        if (src->pub.bytes_in_buffer == 0)
            FillInput(cinfo);
        size_t step = std::min(size_t(count), src->pub.bytes_in_buffer);
        src->pub.next_input_byte += step;
        src->pub.bytes_in_buffer -= step;
        count -= long(step);
        if (src->endReached)
            break;
    }
}

void TermSource(j_decompress_ptr) {}

class CJpegDecoder : public CDecoder {
public:
    CJpegDecoder(ZELSTREAM* stream, const BYTE* data, size_t size)
        : m_stream(stream), m_data(data), m_size(size)
    {
        memset(&m_cinfo, 0, sizeof m_cinfo);
        m_cinfo.err = jpeg_std_error(&m_err.pub);
        m_err.pub.error_exit = ErrorExit;
        m_err.pub.emit_message = CountWarning;
    }

    ~CJpegDecoder() override
    {
        if (m_created && setjmp(m_err.jump) == 0)
            jpeg_destroy_decompress(&m_cinfo);
    }

    LONG Open(const CDecodeRequest& request, ZELIMAGEDESC& desc) override
    {
        if (setjmp(m_err.jump) != 0)
            return ZEL_ERR_CORRUPT;
        jpeg_create_decompress(&m_cinfo);
        m_created = true;
        // A progressive file keeps all its coefficients: a header claiming a huge picture
        // ends in an error here instead of taking the machine's memory.
        m_cinfo.mem->max_memory_to_use = 1536L * 1024 * 1024;
        if (m_stream) {
            m_source = static_cast<CStreamSource*>((*m_cinfo.mem->alloc_small)(
                reinterpret_cast<j_common_ptr>(&m_cinfo), JPOOL_PERMANENT, sizeof(CStreamSource)));
            m_source->pub.init_source = InitSource;
            m_source->pub.fill_input_buffer = FillInput;
            m_source->pub.skip_input_data = SkipInput;
            m_source->pub.resync_to_restart = jpeg_resync_to_restart;
            m_source->pub.term_source = TermSource;
            m_source->pub.bytes_in_buffer = 0;
            m_source->pub.next_input_byte = nullptr;
            m_source->stream = m_stream;
            m_source->endReached = false;
            m_cinfo.src = &m_source->pub;
            if (m_stream->seek) {
                LONG here = m_stream->seek(m_stream, 0, 1), end = m_stream->seek(m_stream, 0, 2);
                if (m_stream->seek(m_stream, here, 0) != here)
                    return ZEL_ERR_READ;
                m_fileBytes = here >= 0 && end >= here ? end - here : -1;
            }
        } else {
            jpeg_mem_src(&m_cinfo, m_data, (unsigned long)m_size);
            m_fileBytes = int64_t(m_size);
        }
        jpeg_save_markers(&m_cinfo, JPEG_APP0 + 1, 0xFFFF);
        if (jpeg_read_header(&m_cinfo, TRUE) != JPEG_HEADER_OK)
            return ZEL_ERR_CORRUPT;
        if (RanDry())
            return ZEL_ERR_CORRUPT;
        if (CheckedPixelBytes(m_cinfo.image_width, m_cinfo.image_height, 4) < 0)
            return ZEL_ERR_MEMORY;
        // Huffman coding spends at least one bit on every 8 x 8 block it holds: a header that
        // claims more blocks than the file has bits is refused before the picture is allocated
        // (a few hundred bytes could otherwise cost gigabytes). Arithmetic coding may spend
        // less and is not judged.
        if (!m_cinfo.arith_code && m_fileBytes >= 0 &&
            (int64_t(m_cinfo.image_width) + 7) / 8 * ((int64_t(m_cinfo.image_height) + 7) / 8) >
                m_fileBytes * 8)
            return ZEL_ERR_CORRUPT;
        for (jpeg_saved_marker_ptr m = m_cinfo.marker_list; m; m = m->next) {
            if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && memcmp(m->data, "Exif\0\0", 6) == 0) {
                m_exif.assign(m->data, m->data + m->data_length);
                break;
            }
        }
        unsigned denom = 1;
        if (request.reqWidth > 0 || request.reqHeight > 0) {
            int64_t iw = m_cinfo.image_width, ih = m_cinfo.image_height;
            int64_t rw = std::max<LONG>(request.reqWidth, 1), rh = std::max<LONG>(request.reqHeight, 1);
            if (request.keepAspect) {
                if (iw * rh < ih * rw)
                    rw = std::max<int64_t>(1, iw * rh / ih);
                else
                    rh = std::max<int64_t>(1, ih * rw / iw);
            }
            for (unsigned d : {8u, 4u, 2u}) {
                if ((iw + d - 1) / d >= rw && (ih + d - 1) / d >= rh) {
                    denom = d;
                    break;
                }
            }
        } else if (request.scaleLevel > 0 && request.scaleLevel <= 3) {
            denom = 1u << request.scaleLevel;
        }
        m_cinfo.scale_num = 1;
        m_cinfo.scale_denom = denom;
        m_cmyk = m_cinfo.jpeg_color_space == JCS_CMYK || m_cinfo.jpeg_color_space == JCS_YCCK;
        bool grey = m_cinfo.jpeg_color_space == JCS_GRAYSCALE;
        m_cinfo.out_color_space = m_cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
        jpeg_calc_output_dimensions(&m_cinfo);
        m_width = LONG(m_cinfo.output_width);
        m_height = LONG(m_cinfo.output_height);
        DescribeRows(desc, ZEL_FORMAT_JPEG, grey ? ZEL_CM_GREY : ZEL_CM_BGR, grey ? 8 : 24, m_width,
                     m_height);
        desc.fileWidth = LONG(m_cinfo.image_width);
        desc.fileHeight = LONG(m_cinfo.image_height);
        if (m_cmyk && !TryResize(m_cmykRow, size_t(m_width) * 4, BYTE(0)))
            return ZEL_ERR_MEMORY;
        return ZEL_OK;
    }

    LONG ReadRows(BYTE* dst, size_t stride, LONG rows) override
    {
        if (setjmp(m_err.jump) != 0)
            return ZEL_ERR_CORRUPT;
        if (!m_started) {
            jpeg_start_decompress(&m_cinfo);
            m_started = true;
        }
        LONG done = 0;
        while (done < rows && m_cinfo.output_scanline < m_cinfo.output_height) {
            BYTE* out = dst + size_t(done) * stride;
            JSAMPROW row = m_cmyk ? m_cmykRow.data() : out;
            if (jpeg_read_scanlines(&m_cinfo, &row, 1) != 1)
                return ZEL_ERR_CORRUPT;
            if (m_cmyk)
                CmykToBgr(m_cmykRow.data(), out, size_t(m_width), m_cinfo.saw_Adobe_marker);
            ++done;
        }
        // A file that ran dry was padded with an end marker. Phones and card readers leave
        // files that lack only that marker: their pixels are all there and the read goes on.
        // When the scan data itself ran short, the rows from that point are not the file's.
        if (RanDry() && (m_err.hitMarker > 0 || !AllScansArrived()))
            return ZEL_ERR_CORRUPT;
        return done > 0 ? done : ZEL_ERR_READ;
    }

    const std::vector<BYTE>* ExifBlock() const override { return m_exif.empty() ? nullptr : &m_exif; }

private:
    bool RanDry() const { return (m_source && m_source->endReached) || m_err.endOfFile > 0; }

    // A file of several scans is read whole when decoding starts; one cut between two scans
    // runs short of no data inside a scan, so its scans are checked: every coefficient of a
    // progressive file refined to the last bit. Arithmetic coding reports no shortage at all.
    bool AllScansArrived() const
    {
        if (m_cinfo.arith_code)
            return false;
        if (!m_cinfo.progressive_mode || !m_cinfo.coef_bits)
            return true;
        for (int c = 0; c < m_cinfo.num_components; ++c)
            for (int k = 0; k < DCTSIZE2; ++k)
                if (m_cinfo.coef_bits[c][k] != 0)
                    return false;
        return true;
    }

    // Adobe writers store inverted ink values; others store ink directly.
    static void CmykToBgr(const BYTE* s, BYTE* d, size_t n, bool inverted)
    {
        for (size_t i = 0; i < n; ++i, s += 4, d += 3) {
            unsigned c = s[0], m = s[1], y = s[2], k = s[3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            d[2] = BYTE((c * k + 127) / 255);
            d[1] = BYTE((m * k + 127) / 255);
            d[0] = BYTE((y * k + 127) / 255);
        }
    }

    ZELSTREAM* m_stream;
    const BYTE* m_data;
    size_t m_size;
    jpeg_decompress_struct m_cinfo;
    CJpegError m_err;
    CStreamSource* m_source = nullptr;
    int64_t m_fileBytes = -1; // unknown
    bool m_created = false;
    bool m_started = false;
    bool m_cmyk = false;
    std::vector<BYTE> m_cmykRow;
    std::vector<BYTE> m_exif;
};

// --- destination over a ZELSTREAM -------------------------------------------------------
struct CStreamDest {
    jpeg_destination_mgr pub;
    ZELSTREAM* stream;
    JOCTET buffer[kBufferSize];
};

void InitDest(j_compress_ptr cinfo)
{
    auto* dst = reinterpret_cast<CStreamDest*>(cinfo->dest);
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = kBufferSize;
}

boolean EmptyOutput(j_compress_ptr cinfo)
{
    auto* dst = reinterpret_cast<CStreamDest*>(cinfo->dest);
    if (!StreamWriteAll(dst->stream, dst->buffer, kBufferSize))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = kBufferSize;
    return TRUE;
}

void TermDest(j_compress_ptr cinfo)
{
    auto* dst = reinterpret_cast<CStreamDest*>(cinfo->dest);
    size_t used = kBufferSize - dst->pub.free_in_buffer;
    if (used && !StreamWriteAll(dst->stream, dst->buffer, used))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

class CJpegEncoder : public CEncoder {
public:
    explicit CJpegEncoder(ZELSTREAM* stream) : m_stream(stream)
    {
        memset(&m_cinfo, 0, sizeof m_cinfo);
        m_cinfo.err = jpeg_std_error(&m_err.pub);
        m_err.pub.error_exit = ErrorExit;
        m_err.pub.emit_message = QuietMessage;
    }

    ~CJpegEncoder() override
    {
        if (m_created && setjmp(m_err.jump) == 0)
            jpeg_destroy_compress(&m_cinfo);
    }

    LONG Start(const ZELIMAGEDESC& desc, ZELWRITEOPTS& options) override
    {
        if (desc.colorModel == ZEL_CM_BGR && desc.bitsPerPixel == 24) {
            m_in = JCS_EXT_BGR;
            m_components = 3;
        } else if (desc.colorModel == ZEL_CM_BGR && desc.bitsPerPixel == 32) {
            m_in = JCS_EXT_BGRX;
            m_components = 4;
        } else if (desc.colorModel == ZEL_CM_GREY && desc.bitsPerPixel == 8) {
            m_in = JCS_GRAYSCALE;
            m_components = 1;
        } else {
            return ZEL_ERR_ARGUMENT;
        }
        m_quality = desc.formatOptions ? static_cast<const ZELJPEGOPTIONS*>(desc.formatOptions)->quality : 90;
        if (m_quality < 1 || m_quality > 100)
            return ZEL_ERR_ARGUMENT;
        m_width = desc.width;
        m_height = desc.height;
        if (Create() != ZEL_OK)
            return ZEL_ERR_WRITE;
        PackedWriteOptions(options, desc.bitsPerPixel, true);
        return ZEL_OK;
    }

    LONG Create()
    {
        if (setjmp(m_err.jump) != 0)
            return ZEL_ERR_WRITE;
        jpeg_create_compress(&m_cinfo);
        m_created = true;
        auto* dest = static_cast<CStreamDest*>((*m_cinfo.mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(&m_cinfo), JPOOL_PERMANENT, sizeof(CStreamDest)));
        dest->pub.init_destination = InitDest;
        dest->pub.empty_output_buffer = EmptyOutput;
        dest->pub.term_destination = TermDest;
        dest->stream = m_stream;
        m_cinfo.dest = &dest->pub;
        m_cinfo.image_width = JDIMENSION(m_width);
        m_cinfo.image_height = JDIMENSION(m_height);
        m_cinfo.input_components = m_components;
        m_cinfo.in_color_space = m_in;
        jpeg_set_defaults(&m_cinfo);
        jpeg_set_quality(&m_cinfo, m_quality, TRUE);
        return ZEL_OK;
    }

    void SetExifApp1(std::vector<BYTE> app1) override { m_exif = std::move(app1); }

    LONG WriteRows(const BYTE* first, ptrdiff_t pitch, LONG rows) override
    {
        if (setjmp(m_err.jump) != 0)
            return ZEL_ERR_WRITE;
        if (!m_begun) {
            jpeg_start_compress(&m_cinfo, TRUE);
            m_begun = true;
            if (!m_exif.empty())
                jpeg_write_marker(&m_cinfo, JPEG_APP0 + 1, m_exif.data(), unsigned(m_exif.size()));
        }
        LONG done = 0;
        while (done < rows && m_cinfo.next_scanline < m_cinfo.image_height) {
            JSAMPROW row = const_cast<BYTE*>(first + ptrdiff_t(done) * pitch);
            jpeg_write_scanlines(&m_cinfo, &row, 1);
            ++done;
        }
        return done > 0 ? done : ZEL_ERR_WRITE;
    }

    LONG Finish() override
    {
        if (!m_begun || m_cinfo.next_scanline != m_cinfo.image_height)
            return ZEL_ERR_WRITE;
        if (setjmp(m_err.jump) != 0)
            return ZEL_ERR_WRITE;
        jpeg_finish_compress(&m_cinfo);
        return ZEL_OK;
    }

private:
    ZELSTREAM* m_stream;
    jpeg_compress_struct m_cinfo;
    CJpegError m_err;
    bool m_created = false;
    bool m_begun = false;
    J_COLOR_SPACE m_in = JCS_EXT_BGR;
    int m_components = 3;
    int m_quality = 90;
    LONG m_width = 0;
    LONG m_height = 0;
    std::vector<BYTE> m_exif;
};

} // namespace

std::unique_ptr<CDecoder> CreateJpegDecoder(ZELSTREAM* stream)
{
    return std::make_unique<CJpegDecoder>(stream, nullptr, 0);
}

std::unique_ptr<CDecoder> CreateJpegMemoryDecoder(const BYTE* data, size_t size)
{
    return std::make_unique<CJpegDecoder>(nullptr, data, size);
}

std::unique_ptr<CEncoder> CreateJpegEncoder(ZELSTREAM* stream)
{
    return std::make_unique<CJpegEncoder>(stream);
}

} // namespace zel
