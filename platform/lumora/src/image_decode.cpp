// Picture files for image elements: PNG through cairo, JPEG through libjpeg, BMP (24 and 32
// bits, uncompressed) read here. Every failure ends in an error text, never a crash, and a
// picture costs at most kMaxPixels pixels whatever its header claims.
#include <cairo.h>
#include <setjmp.h>
#include <stdio.h>

#include "win/types.h"
// win/types.h already defines INT32 (as int32_t); XMD_H keeps jpeglib from defining it again.
#define XMD_H
#include <jpeglib.h>

#include <cstring>
#include <new>

#include "cairo_bitmap.h"
#include "lumora/controls.h"
#include "win/file_read.h"
#include "win/text_convert.h"

namespace PubLumora {

namespace {

// 8192 x 8192: 256 MiB of ARGB, far above any skin picture.
constexpr uint64_t kMaxPixels = uint64_t(1) << 26;
// Larger files are no pictures for image elements.
constexpr uint64_t kMaxFileBytes = uint64_t(64) << 20;

bool TooManyPixels(uint64_t w, uint64_t h)
{
    return w == 0 || h == 0 || w * h > kMaxPixels;
}

uint32_t Be32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

uint32_t Premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    if (a != 255) {
        r = r * a / 255;
        g = g * a / 255;
        b = b * a / 255;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Sizes the bitmap; false when memory runs out (never an exception across libjpeg's frames).
bool TryPixels(LumBitmap* out, int w, int h)
{
    try {
        out->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    out->width = w;
    out->height = h;
    return true;
}

struct CByteReader {
    const unsigned char* data;
    size_t size;
    size_t at;
};

cairo_status_t ReadPngBytes(void* closure, unsigned char* out, unsigned int length)
{
    auto* r = static_cast<CByteReader*>(closure);
    if (r->size - r->at < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

bool DecodePng(const unsigned char* data, size_t size, LumBitmap* out, std::string* error)
{
    // cairo makes the whole surface from the header's size before it reads a row.
    if (size < 24 || TooManyPixels(Be32(data + 16), Be32(data + 20))) {
        *error = "cannot decode PNG: no header or a picture too large";
        return false;
    }
    CByteReader reader{data, size, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPngBytes, &reader);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        *error = std::string("cannot decode PNG: ") + cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return false;
    }
    cairo_surface_t* argb = s;
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
        argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    LumBitmapFromSurface(argb, out);
    if (argb != s)
        cairo_surface_destroy(argb);
    cairo_surface_destroy(s);
    return true;
}

uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Rows of a DIB at `pixels` (header already read).
bool ReadDibRows(const unsigned char* f, size_t size, size_t pixels, int32_t w, int32_t h, uint16_t bpp,
                 uint32_t compression, LumBitmap* out, std::string* why)
{
    auto fail = [&](const char* text) {
        *why = text;
        return false;
    };
    if (bpp != 24 && bpp != 32)
        return fail("only 24 and 32 bits per pixel are read");
    if (compression != 0 && !(compression == 3 && bpp == 32))
        return fail("compressed pixels are not read");
    bool bottomUp = h > 0;
    int64_t height = bottomUp ? h : -static_cast<int64_t>(h);
    if (w <= 0 || height <= 0 || w > 32768 || height > 32768 || TooManyPixels(uint64_t(w), uint64_t(height)))
        return fail("bad dimensions");
    size_t stride = (static_cast<size_t>(w) * (bpp / 8) + 3) & ~static_cast<size_t>(3);
    if (pixels > size || (size - pixels) / stride < static_cast<size_t>(height))
        return fail("pixel data cut short");
    out->width = w;
    out->height = static_cast<int>(height);
    out->pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(height));
    // All-zero alpha in a 32-bit DIB means the writer did not fill it: read as opaque.
    bool anyAlpha = false;
    if (bpp == 32) {
        for (int64_t y = 0; y < height && !anyAlpha; ++y) {
            const unsigned char* row = &f[pixels + static_cast<size_t>(y) * stride];
            for (int32_t x = 0; x < w; ++x)
                anyAlpha |= row[x * 4 + 3] != 0;
        }
    }
    for (int64_t y = 0; y < height; ++y) {
        const unsigned char* row = &f[pixels + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride];
        for (int32_t x = 0; x < w; ++x) {
            const unsigned char* p = row + x * (bpp / 8);
            uint32_t a = (bpp == 32 && anyAlpha) ? p[3] : 255;
            out->pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = Premultiply(a, p[2], p[1], p[0]);
        }
    }
    return true;
}

// A DIB header at `header`; the rows start at `pixels`, or right after the header when 0.
bool ReadDib(const unsigned char* f, size_t size, size_t header, size_t pixels, LumBitmap* out, std::string* why)
{
    if (size < header + 40 || Le32(&f[header]) < 40) {
        *why = "no 40-byte bitmap header";
        return false;
    }
    return ReadDibRows(f, size, pixels ? pixels : header + Le32(&f[header]), static_cast<int32_t>(Le32(&f[header + 4])),
                       static_cast<int32_t>(Le32(&f[header + 8])), Le16(&f[header + 14]), Le32(&f[header + 16]), out, why);
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->text);
    longjmp(err->jump, 1);
}

// Warnings of a damaged file end in an error or in a picture; nothing goes to stderr.
void JpegQuiet(j_common_ptr) {}

// Only plain C objects live in this frame: a longjmp leaves no destructor unrun, and the row
// buffer belongs to libjpeg's pool, freed with the decompressor on every path.
bool DecodeJpegRaw(const unsigned char* data, size_t size, LumBitmap* out, char* why, size_t whySize)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.output_message = JpegQuiet;
    err.text[0] = 0;
    if (setjmp(err.jump)) {
        snprintf(why, whySize, "%s", err.text);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // A progressive file keeps all its coefficients while it decodes.
    cinfo.mem->max_memory_to_use = 256L * 1024 * 1024;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (TooManyPixels(cinfo.image_width, cinfo.image_height)) {
        snprintf(why, whySize, "a picture too large (%ux%u)", cinfo.image_width, cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) {
        snprintf(why, whySize, "unsupported components");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * 3, 1);
    if (!TryPixels(out, static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height))) {
        snprintf(why, whySize, "out of memory");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        size_t y = cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, row, 1);
        for (int x = 0; x < out->width; ++x)
            out->pixels[y * static_cast<size_t>(out->width) + static_cast<size_t>(x)] =
                Premultiply(255, row[0][x * 3], row[0][x * 3 + 1], row[0][x * 3 + 2]);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

bool LumDecodeImageBytes(const unsigned char* data, size_t size, LumBitmap* out, std::string* error)
{
    std::string dummy;
    if (!error)
        error = &dummy;
    if (!data || !out) {
        *error = "no data or no output";
        return false;
    }
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        return DecodePng(data, size, out, error);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        std::string why;
        if (size >= 14 && ReadDib(data, size, 14, Le32(&data[10]), out, &why))
            return true;
        *error = "cannot decode BMP: " + (why.empty() ? std::string("file too short") : why);
        return false;
    }
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        char why[JMSG_LENGTH_MAX + 32];
        if (DecodeJpegRaw(data, size, out, why, sizeof why))
            return true;
        *error = std::string("cannot decode JPEG: ") + why;
        return false;
    }
    *error = "not a PNG, BMP or JPEG picture";
    return false;
}

bool LumDecodePackedDib(const unsigned char* data, size_t size, LumBitmap* out, std::string* error)
{
    std::string why;
    if (data && out && ReadDib(data, size, 0, 0, out, &why))
        return true;
    if (error)
        *error = "cannot read the DIB: " + (why.empty() ? std::string("no data") : why);
    return false;
}

bool LumDecodeImageFile(const wchar_t* path, LumBitmap* out, std::string* error)
{
    std::string dummy;
    if (!error)
        error = &dummy;
    if (!path || !out) {
        *error = "no path or no output";
        return false;
    }
    std::string p = NrWideToUtf8(path);
    // The platform's one reader: a FIFO, socket, device or folder named as a picture is refused
    // at once, never waited on, and so is one put in a picture's place while it is opened.
    std::string bytes;
    switch (NrReadFileBounded(p, kMaxFileBytes, bytes)) {
    case NrFileRead::Read:
        break;
    case NrFileRead::NotAFile:
        *error = "'" + p + "' is not a picture file (a folder, FIFO, socket or device)";
        return false;
    case NrFileRead::TooLarge:
        *error = "'" + p + "' is not a picture file (larger than 64 MB)";
        return false;
    case NrFileRead::Missing:
    case NrFileRead::Failed:
        *error = "cannot open image file '" + p + "'";
        return false;
    }
    if (LumDecodeImageBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out, error))
        return true;
    *error = "'" + p + "': " + *error;
    return false;
}

void LumBitmapFromSurface(cairo_surface_t* surface, LumBitmap* out)
{
    cairo_surface_flush(surface);
    out->width = cairo_image_surface_get_width(surface);
    out->height = cairo_image_surface_get_height(surface);
    out->pixels.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
    const unsigned char* rows = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < out->height; ++y)
        std::memcpy(&out->pixels[static_cast<size_t>(y) * static_cast<size_t>(out->width)],
                    rows + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(out->width) * 4);
}

}  // namespace PubLumora
