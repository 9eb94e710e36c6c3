// The EXIF items a picture carries, kept as the metadata library's own record so that items
// this layer does not know survive an import-export round trip.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "win/types.h"

namespace zel {

class CExifStore;

CExifStore* ExifStoreCreate();
void ExifStoreDestroy(CExifStore* store);
CExifStore* ExifStoreClone(const CExifStore* store);
// Parses an EXIF block (TIFF header first; a leading "Exif\0\0" is skipped). False when the
// block is malformed; the store is then left empty.
bool ExifStoreDecode(CExifStore* store, const BYTE* data, size_t size, LONG* byteOrder);
// Reads the EXIF of a whole file held in memory (TIFF, PNG and other containers).
bool ExifStoreReadFile(CExifStore* store, const BYTE* data, size_t size, LONG* byteOrder);
// The APP1 payload ("Exif\0\0" + TIFF block) for a JPEG writer; empty when nothing to write.
std::vector<BYTE> ExifStoreEncodeApp1(const CExifStore* store, LONG byteOrder);
// Writes the items into an existing file (used for TIFF). False on any failure.
bool ExifStoreWriteToFile(const CExifStore* store, const std::string& path);
bool ExifStoreEmpty(const CExifStore* store);
// The embedded thumbnail (JPEG bytes); empty when none.
std::vector<BYTE> ExifStoreThumbnail(const CExifStore* store);

} // namespace zel
