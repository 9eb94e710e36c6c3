// The private interface between the file calls and the format readers and writers. A reader
// delivers top-down packed rows in one of the shapes its description names; a writer takes
// packed rows (B, G, R; B, G, R, A; or grey) and writes them to a stream.
#pragma once

#include <stddef.h>

#include <memory>
#include <vector>

#include "zel/zel_io.h"

namespace zel {

struct CDecodeRequest {
    LONG reqWidth = 0;
    LONG reqHeight = 0;
    LONG scaleLevel = 0;
    bool keepAspect = false; // fit the requested box to the image's shape first
};

class CDecoder {
public:
    virtual ~CDecoder() = default;
    // Reads the header and fills the description's format, kind, colour model, depth, planes,
    // sizes and (for indexed rows) palette. A ZEL_ERR_* code on failure.
    virtual LONG Open(const CDecodeRequest& request, ZELIMAGEDESC& desc) = 0;
    // Reads the next `rows` rows into `dst`, rows `stride` bytes apart, each width x bits / 8
    // bytes. Answers the rows read, or a ZEL_ERR_* code.
    virtual LONG ReadRows(BYTE* dst, size_t stride, LONG rows) = 0;
    // The EXIF block found in the header (JPEG APP1), or null.
    virtual const std::vector<BYTE>* ExifBlock() const { return nullptr; }
    // Where the delivered rows stand on the file's canvas (a GIF frame may be smaller).
    virtual RECT FrameRect() const { return {0, 0, m_width, m_height}; }
    virtual SIZE Canvas() const { return {m_width, m_height}; }

protected:
    LONG m_width = 0;
    LONG m_height = 0;
};

// A JPEG reader streams from the file; the others decode from the file's bytes in memory,
// which the caller keeps alive for the decoder's life.
std::unique_ptr<CDecoder> CreateJpegDecoder(ZELSTREAM* stream);
std::unique_ptr<CDecoder> CreateJpegMemoryDecoder(const BYTE* data, size_t size);
std::unique_ptr<CDecoder> CreatePngDecoder(const BYTE* data, size_t size);
std::unique_ptr<CDecoder> CreateTiffDecoder(const BYTE* data, size_t size);
std::unique_ptr<CDecoder> CreateGifDecoder(const BYTE* data, size_t size);
std::unique_ptr<CDecoder> CreateBmpDecoder(const BYTE* data, size_t size);
std::unique_ptr<CDecoder> CreateTgaDecoder(const BYTE* data, size_t size);
std::unique_ptr<CDecoder> CreatePcxDecoder(const BYTE* data, size_t size);

// The format of a file from its first bytes (and, for TGA which has no signature, a plausible
// header); ZEL_FORMAT_UNKNOWN when none fits.
LONG SniffFormat(const BYTE* head, size_t size);

class CEncoder {
public:
    virtual ~CEncoder() = default;
    // Checks the description and answers what the writer wants in `options`.
    virtual LONG Start(const ZELIMAGEDESC& desc, ZELWRITEOPTS& options) = 0;
    // Writes rows in the writer's order; `first` addresses the first row handed over.
    virtual LONG WriteRows(const BYTE* first, ptrdiff_t pitch, LONG rows) = 0;
    // Completes the file; ZEL_OK when every row arrived and the stream took every byte.
    virtual LONG Finish() = 0;
    // APP1 payload ("Exif\0\0" + TIFF block) for writers that embed it (JPEG).
    virtual void SetExifApp1(std::vector<BYTE> app1) { (void)app1; }
};

std::unique_ptr<CEncoder> CreateJpegEncoder(ZELSTREAM* stream);
std::unique_ptr<CEncoder> CreatePngEncoder(ZELSTREAM* stream);
std::unique_ptr<CEncoder> CreateTiffEncoder(ZELSTREAM* stream);
std::unique_ptr<CEncoder> CreateBmpEncoder(ZELSTREAM* stream);
std::unique_ptr<CEncoder> CreateGifEncoder(ZELSTREAM* stream);

// What a writer of packed rows in one plane answers: its depth and its row order.
void PackedWriteOptions(ZELWRITEOPTS& options, LONG bits, bool topDown);

// Shared by the readers: fills the common description fields for packed rows.
void DescribeRows(ZELIMAGEDESC& desc, LONG format, LONG colorModel, LONG bits, LONG width, LONG height,
                  bool hasAlpha = false);

// Whole-stream helpers.
LONG StreamSize(ZELSTREAM* stream); // negative when unknown
bool StreamReadAll(ZELSTREAM* stream, std::vector<BYTE>& out);
bool StreamWriteAll(ZELSTREAM* stream, const void* data, size_t size);

} // namespace zel
