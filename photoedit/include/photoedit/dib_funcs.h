// Packed DIBs (a 40-byte header and bottom-up rows padded to 4 bytes), the pixel format that
// crosses between the parts of the photo-edit plug-in and web sharing, and their way into and
// out of the imaging library's layers and pictures. DIBs handed out are new BYTE arrays the
// caller frees with FreeDib.
#pragma once

#include "core/gv_image.h"
#include "win/types.h"
#include "zel/zel_picture.h"

// Fills `header` for a DIB of width x height at `bits` and answers the image size in bytes.
DWORD WriteDibHeader(LONG width, BITMAPINFOHEADER* header, LONG bits, LONG height);
// Whether `bytes` bytes hold a whole 24- or 32-bit DIB as its header describes it (positive
// width, non-zero height, no compression, every row present).
bool IsWholeDib(const BYTE* dib, DWORD bytes);
void FreeDib(BYTE* dib);

// A 24-bit DIB as a 24-bit layer; a 32-bit one as a 24-bit layer with an 8-bit alpha mask.
// Other depths make nothing and answer S_OK; a failure leaves nothing behind and answers
// E_FAIL. The mask is also handed out when `mask` is given.
HRESULT DibToZelLayer(const BYTE* dib, ZELLAYER** layer, ZELLAYER** mask = nullptr);
// The layer's rectangle as a 24-bit DIB, or a 32-bit one whose alpha is the layer's mask.
HRESULT ZelLayerToDib(const ZELLAYER* layer, BYTE** dib, DWORD* length);
// The DIB reduced by 1, 2, 4 or 8 (levels 0 to 3), each side rounded half up.
HRESULT ReduceDib(const BYTE* dib, SIZE* size, DWORD* length, BYTE** out, int level);
// The size ReduceDib gives a picture of `picture` size at `level` (0 to 3).
SIZE ReducedDibSize(SIZE picture, int level);
// The DIB resampled to `target` (fitted to its shape with `keepAspect`); *out must be null. A
// 24-bit DIB is read in place (its rows lent), so the only picture-sized memory is the result.
HRESULT ResizeDibImage(const BYTE* dib, SIZE target, BYTE** out, DWORD* length, bool keepAspect);
// A 24-bit DIB's rows lent to a new layer, nothing copied (the imaging layer's
// zelCreateLayerOnRows): the DIB must stay alive and unchanged until the layer is destroyed.
// Null for another depth or a failure.
ZELLAYER* LendDibToZelLayer(const BYTE* dib);
// A new 24-bit picture of the DIB's size with the DIB's layer at index 0.
bool CreatePictureFromDib(const BYTE* dib, ZELPICTURE** picture);
// The same picture over the DIB's own rows, for a picture that is only read (a file written
// from it): a 24-bit DIB's rows are lent, not copied, so the DIB must outlive the picture and
// stay unchanged while it lives; a 32-bit DIB (its alpha split into a mask) is copied.
bool CreatePictureOnDib(const BYTE* dib, ZELPICTURE** picture);
