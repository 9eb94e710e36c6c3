// Picture files for image elements: PNG through cairo, JPEG through libjpeg, BMP (24 and 32
// bits, uncompressed) read here. Every failure ends in an error text, never a crash.
#include <cairo.h>
#include <setjmp.h>
#include <stdio.h>

#include "win/types.h"
// win/types.h already defines INT32 (as int32_t); XMD_H keeps jpeglib from defining it again.
#define XMD_H
#include <jpeglib.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "lumora/controls.h"
#include "win/text_convert.h"

namespace PubLumora {

namespace {

uint32_t Premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    if (a != 255) {
        r = r * a / 255;
        g = g * a / 255;
        b = b * a / 255;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

bool DecodePng(const std::string& path, LumBitmap* out, std::string* error)
{
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        *error = "cannot decode PNG '" + path + "': " + cairo_status_to_string(cairo_surface_status(s));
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
    cairo_surface_flush(argb);
    out->width = w;
    out->height = h;
    out->pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    const unsigned char* data = cairo_image_surface_get_data(argb);
    int stride = cairo_image_surface_get_stride(argb);
    for (int y = 0; y < h; ++y)
        std::memcpy(&out->pixels[static_cast<size_t>(y) * static_cast<size_t>(w)], data + static_cast<ptrdiff_t>(y) * stride,
                    static_cast<size_t>(w) * 4);
    if (argb != s)
        cairo_surface_destroy(argb);
    cairo_surface_destroy(s);
    return true;
}

uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool DecodeBmp(const std::vector<unsigned char>& f, const std::string& path, LumBitmap* out, std::string* error)
{
    auto fail = [&](const char* why) {
        *error = "cannot decode BMP '" + path + "': " + why;
        return false;
    };
    if (f.size() < 54)
        return fail("file too short");
    uint32_t offset = Le32(&f[10]);
    int32_t w = static_cast<int32_t>(Le32(&f[18]));
    int32_t h = static_cast<int32_t>(Le32(&f[22]));
    uint16_t bpp = Le16(&f[28]);
    uint32_t compression = Le32(&f[30]);
    if (bpp != 24 && bpp != 32)
        return fail("only 24 and 32 bits per pixel are read");
    if (compression != 0 && !(compression == 3 && bpp == 32))
        return fail("compressed pixels are not read");
    bool bottomUp = h > 0;
    int64_t height = bottomUp ? h : -static_cast<int64_t>(h);
    if (w <= 0 || height <= 0 || w > 32768 || height > 32768)
        return fail("bad dimensions");
    size_t stride = (static_cast<size_t>(w) * (bpp / 8) + 3) & ~static_cast<size_t>(3);
    if (offset > f.size() || (f.size() - offset) / stride < static_cast<size_t>(height))
        return fail("pixel data cut short");
    out->width = w;
    out->height = static_cast<int>(height);
    out->pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(height));
    // All-zero alpha in a 32-bit file means the writer did not fill it: read as opaque.
    bool anyAlpha = false;
    if (bpp == 32) {
        for (int64_t y = 0; y < height && !anyAlpha; ++y) {
            const unsigned char* row = &f[offset + static_cast<size_t>(y) * stride];
            for (int32_t x = 0; x < w; ++x)
                anyAlpha |= row[x * 4 + 3] != 0;
        }
    }
    for (int64_t y = 0; y < height; ++y) {
        const unsigned char* row = &f[offset + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride];
        for (int32_t x = 0; x < w; ++x) {
            const unsigned char* p = row + x * (bpp / 8);
            uint32_t a = (bpp == 32 && anyAlpha) ? p[3] : 255;
            out->pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = Premultiply(a, p[2], p[1], p[0]);
        }
    }
    return true;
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

// Only plain C objects live in this frame: a longjmp leaves no destructor unrun.
bool DecodeJpegRaw(const unsigned char* data, size_t size, LumBitmap* out, char* why, size_t whySize)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.output_message = JpegQuiet;
    err.text[0] = 0;
    unsigned char* row = nullptr;
    if (setjmp(err.jump)) {
        snprintf(why, whySize, "%s", err.text);
        jpeg_destroy_decompress(&cinfo);
        free(row);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width > 32768 || cinfo.output_height > 32768 || cinfo.output_components != 3) {
        snprintf(why, whySize, "unsupported dimensions or components");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    out->width = static_cast<int>(cinfo.output_width);
    out->height = static_cast<int>(cinfo.output_height);
    out->pixels.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
    row = static_cast<unsigned char*>(malloc(static_cast<size_t>(out->width) * 3));
    if (!row) {
        snprintf(why, whySize, "out of memory");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        size_t y = cinfo.output_scanline;
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int x = 0; x < out->width; ++x)
            out->pixels[y * static_cast<size_t>(out->width) + static_cast<size_t>(x)] =
                Premultiply(255, row[x * 3], row[x * 3 + 1], row[x * 3 + 2]);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    free(row);
    return true;
}

}  // namespace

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
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        *error = "cannot open image file '" + p + "'";
        return false;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
        return DecodePng(p, out, error);
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return DecodeBmp(bytes, p, out, error);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        char why[JMSG_LENGTH_MAX + 32];
        if (DecodeJpegRaw(bytes.data(), bytes.size(), out, why, sizeof why))
            return true;
        *error = "cannot decode JPEG '" + p + "': " + why;
        return false;
    }
    *error = "not a PNG, BMP or JPEG file: '" + p + "'";
    return false;
}

}  // namespace PubLumora
