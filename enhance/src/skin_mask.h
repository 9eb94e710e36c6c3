// Skin-tone mask of a packed (4:2:2) picture: where, and how strongly, spatial noise reduction
// holds back its luma correction so that faces keep their texture. Classified on a picture
// resampled to at most 640 pixels on its longer side, then smoothed by an 11 x 11 box mean.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "umbrafix.h"

struct UfxEngine;

constexpr int32_t kUfxSkinMaskSide = 640;
constexpr uint8_t kUfxSkinMark = 3;

// Values 0..3 at 1/factor resolution: the luma correction at pixel (x, y) is shifted right by
// the value at (x / factor, y / factor), clamped to the mask (see UfxSkinShift).
struct UfxSkinMask {
    uint8_t* values; // from the engine's allocator; null when there is no mask
    int32_t width;   // width / factor
    int32_t height;  // height / factor
    int32_t pitch;   // width rounded up to a multiple of 4
    int32_t factor;
};

// 1 when max(width, height) <= 640, else the smallest m >= 2 with max(width, height) / m <= 640.
int32_t SkinMaskFactor(int32_t width, int32_t height);

// Builds the mask of a packed target: 0, UFX_ERR_UNSUPPORTED_FORMAT (not packed) or
// UFX_ERR_NO_MEMORY (nothing is kept then). The working picture is given back before it returns.
int32_t BuildSkinMask(UfxEngine* engine, const UfxImage* target, UfxSkinMask* mask);
void FreeSkinMask(UfxEngine* engine, UfxSkinMask* mask);

// The shift for luma pixel (x, y). Widths that the factor does not divide leave a few last
// columns and rows beyond the mask: they take the mask's last column and row.
inline int32_t UfxSkinShift(const UfxSkinMask* mask, int32_t x, int32_t y)
{
    int32_t mx = x / mask->factor;
    int32_t my = y / mask->factor;
    mx = mx < mask->width ? mx : mask->width - 1;
    my = my < mask->height ? my : mask->height - 1;
    return mask->values[static_cast<size_t>(my) * mask->pitch + mx];
}

// The building blocks, exposed for the tests.

// Colour tables: rs[i] = 255 x 4096 / i and rh[i] = 30 x 4096 / i, rounded; entry 0 is 0.
void BuildHsvTables(int32_t rs[256], int32_t rh[256]);
// Resamples the packed target to outWidth x outHeight B, G, R pixels (rgbPitch bytes a row).
// columnMap needs 4 x outWidth entries, rowMap 2 x outHeight.
void ResampleToRgb(const UfxImage* target, int32_t outWidth, int32_t outHeight, int32_t* columnMap,
                   int32_t* rowMap, uint8_t* rgb, int32_t rgbPitch);
// In place, B, G, R -> H (2-degree steps, 0..179), S, V for `count` pixels.
void RgbToHsv(uint8_t* pixels, int32_t count, const int32_t rs[256], const int32_t rh[256]);
// Sets the 3 x 3 neighbourhood of every interior skin pixel to 3 in the (cleared) mask.
void MarkSkin(const uint8_t* hsv, int32_t hsvPitch, int32_t width, int32_t height, uint8_t* mask,
              int32_t maskPitch);
// In place 11 x 11 box mean cut to the mask. ring: 6 rows of `width` bytes; columnSums: width
// entries.
void BoxMeanMask(uint8_t* mask, int32_t width, int32_t height, int32_t pitch, uint8_t* ring, int32_t* columnSums);
