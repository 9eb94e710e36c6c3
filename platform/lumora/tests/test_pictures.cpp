// Picture fixtures made by code (see test_pictures.h).
#include "test_pictures.h"

#include <cairo.h>
#include <stdio.h>

#include <cstdlib>
#include <vector>

// jpeglib defines INT32 itself; nothing of win/types.h is included in this file.
#include <jpeglib.h>

namespace lumtest {

namespace {
// Builds one-colour pictures: BMP bytes laid out by hand, JPEG bytes compressed in memory, and a
// PNG written straight to disk. The functions share no state, and only MakeBmp uses Put32, which
// stores a number low byte first whatever the host's byte order, so 54 becomes 36 00 00 00 in hex.
// The string must already reach four bytes past the given position.
void Put32(std::string& s, size_t at, unsigned v)
{
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

std::string MakeBmp(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    // BMP rows are padded to a multiple of four bytes: a width of 3 needs 9 and takes 12.
    size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
    // 54 is the 14-byte file header plus the 40-byte info header. The zero fill also supplies the
    // row padding and the header fields not set below, such as no compression.
    std::string s(54 + stride * static_cast<size_t>(h), '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put32(s, 2, static_cast<unsigned>(s.size()));
    Put32(s, 10, 54);
    Put32(s, 14, 40);
    Put32(s, 18, static_cast<unsigned>(w));
    // A positive height means the bottom row comes first.
    Put32(s, 22, static_cast<unsigned>(h));
    // One plane and 24 bits a pixel are two-byte fields; their high bytes are already zero.
    s[26] = 1;
    s[28] = 24;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            size_t at = 54 + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
            // BMP stores blue first.
            s[at] = static_cast<char>(b);
            s[at + 1] = static_cast<char>(g);
            s[at + 2] = static_cast<char>(r);
        }
    }
    return s;
}

std::string MakeJpeg(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager must be in place before the compressor is created, as creation can already
    // report errors.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer, and the caller frees it.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[static_cast<size_t>(x) * 3] = r;
        row[static_cast<size_t>(x) * 3 + 1] = g;
        row[static_cast<size_t>(x) * 3 + 2] = b;
    }
    // Each write advances next_scanline; the same row serves for the whole height.
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    // Finishing flushes the last bytes and sets the final pointer and size, so the copy comes
    // after it.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<char*>(out), size);
    free(out);
    return bytes;
}

bool WritePng(const std::filesystem::path& path, int w, int h, unsigned int argb)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    // Cairo takes plain components from 0 to 1 and multiplies by alpha itself: 0x80FF0000 gives
    // red 1 at alpha 128 / 255.
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          ((argb >> 24) & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // A surface that could not be created carries its error to this call, so that failure gives
    // false too.
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace lumtest
