// Encoding and decoding between the two image kinds, used by CGVImage::ConvertTo: file bytes
// to a 24-bit DIB, and a 24-bit DIB (with its 8-bit mask DIB) to JPEG bytes at quality 90.
#pragma once

#include "core/gv_image.h"

namespace Galvane3 {

// Decodes encoded bytes at full size into `out` as a 24-bit bottom-up DIB (no mask). The
// decoded size must equal width x height. S_OK or E_FAIL.
HRESULT GVDecodeFileBytes(const BYTE* bytes, DWORD size, LONG width, LONG height, tagGVIMAGE_BUFFER& out);
// Encodes a 24-bit DIB as JPEG (quality 90) into `out`, with the 8-bit mask DIB carried
// over unchanged when `dib` has one. S_OK or E_FAIL.
HRESULT GVEncodeDib(tagGVIMAGE_BUFFER& dib, tagGVIMAGE_BUFFER& out);

} // namespace Galvane3
