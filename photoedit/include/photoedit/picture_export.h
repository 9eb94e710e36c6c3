// Picture export: every picture file the plug-in writes (a saved edit, a share picture) goes
// through ExportPictureToFile or ExportPictureToFileQ, which add the JPEG quality and byte
// order and the EXIF items an edited file needs (date, software, EXIF version, pixel size,
// upright orientation) and drop the source's embedded thumbnail.
#pragma once

#include "win/types.h"
#include "zel/zel_picture.h"

// 1 when the file was written, else 0. JPEG quality 90; writes the date and time item.
int ExportPictureToFile(const wchar_t* text, ZELPICTURE* picture, const wchar_t* path);
// The same with the given JPEG quality (1 to 100) and without the date and time item.
int ExportPictureToFileQ(const wchar_t* text, ZELPICTURE* picture, const wchar_t* path, int quality);

// The file's properties and EXIF items in a new picture without pixels, to be cloned into an
// exported picture; null for a null or empty path or a file that cannot be read.
ZELPICTURE* OpenPictureForProperties(const wchar_t* path);

// The EXIF items of an export; false for a null picture. A null or empty text writes nothing
// and reports true. SetExifPixelSize also marks the pixels upright (orientation 1): they are
// written as they are shown, and a cloned orientation would turn them once more.
bool SetExifDateNow(ZELPICTURE* picture);
bool SetExifSoftwareAndVersion(const wchar_t* text, ZELPICTURE* picture);
bool SetExifPixelSize(ZELPICTURE* picture);

// S_OK when the picture was destroyed, E_FAIL otherwise (null included).
HRESULT DestroyPicture(ZELPICTURE* picture);

// Extension tests on the extension with its dot, case ignored.
bool IsJpegExt(const wchar_t* extension);
bool IsJpegOrTiffExt(const wchar_t* extension);
bool IsGifExt(const wchar_t* extension);
