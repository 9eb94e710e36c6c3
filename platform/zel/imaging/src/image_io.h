// Opening a reader on a stream, shared by the row calls and the importer.
#pragma once

#include <memory>
#include <vector>

#include "codecs/codec.h"

namespace zel {

// An opened reader and what it needs kept alive (the file's bytes for in-memory decoders).
struct COpenedImage {
    std::vector<BYTE> bytes;
    std::unique_ptr<CDecoder> decoder;
    ZELIMAGEDESC desc{};
};

// Recognises the format and opens its reader; a ZEL_ERR_* code on failure. JPEG streams;
// other formats are read into memory first.
LONG OpenDecoder(ZELSTREAM* stream, const CDecodeRequest& request, COpenedImage& out);
// Opens the JPEG thumbnail embedded in an EXIF block.
LONG OpenThumbDecoder(const std::vector<BYTE>& exifBlock, const CDecodeRequest& request, COpenedImage& out);

} // namespace zel
