// EXIF items of a picture: read when a file is imported, changed by the program (size,
// orientation, software, dates) and written back when a picture is exported as JPEG or TIFF.
// Item ids and value shapes are listed in zel_numbers.h.
#pragma once

#include "win/types.h"
#include "zel/zel_numbers.h"

struct ZELPICTURE;

// Copies the item's value into `buffer` (at most `size` bytes; text is truncated and always
// terminated). Answers the number of bytes written (> 0) when the item is present, 0 when it
// is absent, negative for bad arguments or a buffer too small for a fixed-size value.
LONG zelGetExifInfo(const ZELPICTURE* picture, LONG item, void* buffer, LONG size);
// Sets an item from a value of its shape (text items take wide text of `size` bytes, a
// terminator may end it early). Answers 0 on success.
LONG zelSetExifInfo(ZELPICTURE* picture, LONG item, const void* buffer, LONG size);
// Removes an item; 0 when it was there, ZEL_ERR_NOT_FOUND otherwise.
LONG zelRemoveExifInfo(ZELPICTURE* picture, LONG item);
// Removes the embedded thumbnail (IFD1 and its data), which would show the picture as it was
// before an edit; 0 when there was one, ZEL_ERR_NOT_FOUND otherwise.
LONG zelRemoveExifThumbnail(ZELPICTURE* picture);
