// Fine-level geometry and filling, whole pyramids, their copies and release.
#include "pyramid.h"

#include "bit_image.h"
#include "formats.h"
#include "memory.h"

namespace {

void* AllocCleared(UfxMemPool* pool, size_t bytes)
{
    // A zero-row level still gets a block, so a null always means out of memory.
    if (bytes == 0)
        bytes = 8;
    void* p = UfxAlloc(pool, bytes);
    if (p)
        UfxFill(p, 0, bytes);
    return p;
}

size_t LevelBytes(const UfxPyramidLevel& level)
{
    // Rows can be 0 for a very low picture: a level height of 1 halves to 0 and gives no rows.
    return static_cast<size_t>(level.rowBytes) * static_cast<size_t>(level.rows > 0 ? level.rows : 0);
}

} // namespace

int32_t LevelGeometry(UfxMemPool* pool, int32_t levels, int32_t width, int32_t height, int32_t levelIndex,
                      UfxPyramidLevel* level, int32_t allocate)
{
    // Level `levels` is the full resolution and each level below it halves both sides. For the top
    // level of a 4000 x 3000 picture, wl = 4000 and hl = 3000.
    const int32_t wl = width >> (levels - levelIndex);
    const int32_t hl = height >> (levels - levelIndex);
    int32_t s = 0;
    while (((wl > hl ? wl : hl) >> s) > 512)
        ++s;
    // The window is at least halved against the level and at most cut to an eighth. For 4000
    // samples the loop stops at 3, because 4000 >> 3 = 500; a larger level keeps 3 and gets a
    // window wider than 512.
    s = s < 1 ? 1 : s > 3 ? 3 : s;
    level->rows = (((hl >> s) + 3) / 4) * 4;
    const int32_t q = ((wl >> s) + 3) / 4;
    // Rounding the sub-block width up to a multiple of 8 lets every sub-block start on a byte,
    // which BuildLevel relies on when it computes its target address. For 4000 samples q = 125
    // becomes 128, so the window is 512 wide.
    level->width = ((q + 7) & ~7) * 4;
    // The bits rounded up to whole 32-bit words, plus one spare word: 512 samples take 64 + 4 = 68
    // bytes.
    level->rowBytes = (((level->width + 31) >> 3) & ~3) + 4;
    // An eighth of the difference centres a sub-block in its cell, since both are a quarter of the
    // whole: (1000 - 128) / 2 equals (4000 - 512) / 8 = 436. The result is then rounded to a
    // multiple of 4.
    level->originX = (((wl - level->width) / 8) + 2) & ~3;
    level->originY = (hl - level->rows) / 8;
    // No sub-block counts as usable until BuildLevel has tested it against the picture.
    for (uint8_t& v : level->valid)
        v = 0;
    level->bits = nullptr;
    if (allocate) {
        level->bits = static_cast<uint8_t*>(AllocCleared(pool, LevelBytes(*level)));
        if (!level->bits)
            return UFX_ERR_NO_MEMORY;
    }
    return UFX_OK;
}

void BuildLevel(UfxPyramidLevel* level, int32_t threshold, const uint8_t* luma, int32_t width, int32_t height,
                int32_t pitch, int32_t k, uint32_t format)
{
    const int32_t blockWidth = level->width / 4; // a multiple of 8: sub-blocks start on bytes
    const int32_t blockRows = level->rows / 4;
    // From here on sizes and positions are in picture pixels, held in 64 bits so that a moved
    // origin cannot overflow them.
    const int64_t extentX = static_cast<int64_t>(blockWidth) << k;
    const int64_t extentY = static_cast<int64_t>(blockRows) << k;
    const size_t step = static_cast<size_t>(UfxLumaStep(format)) << k;
    const uint8_t* base = luma + UfxLumaOffset(format);
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            // The origin may be negative once a caller has moved it by a displacement, so it is
            // multiplied by 2^k instead of shifted. With originX = 436, k = 0 and width 4000,
            // column 1 starts at pixel 1436.
            const int64_t px = static_cast<int64_t>(level->originX) * (int64_t{1} << k) + c * (width / 4);
            const int64_t py = static_cast<int64_t>(level->originY) * (int64_t{1} << k) + r * (height / 4);
            // A sub-block is taken whole or not at all, so the loops below need no bounds checks.
            // The bits of a rejected one keep their former content and mean nothing without the
            // flag.
            const bool inside = px >= 0 && py >= 0 && px + extentX <= width && py + extentY <= height;
            level->valid[r * 4 + c] = inside ? 1 : 0;
            if (!inside || !level->bits)
                continue;
            for (int32_t j = 0; j < blockRows; ++j) {
                const uint8_t* src = base + static_cast<size_t>(py + (static_cast<int64_t>(j) << k)) * pitch +
                                     static_cast<size_t>(px) * UfxLumaStep(format);
                uint8_t* dst = level->bits + static_cast<size_t>(r * blockRows + j) * level->rowBytes +
                               c * blockWidth / 8;
                size_t x = 0;
                for (int32_t b = 0; b < blockWidth / 8; ++b) {
                    uint32_t byte = 0;
                    // The leftmost sample goes into the lowest bit, and x runs on from byte to
                    // byte. A sample equal to the threshold gives 0.
                    for (int32_t i = 0; i < 8; ++i, x += step)
                        byte |= static_cast<uint32_t>(src[x] > threshold) << i;
                    dst[b] = static_cast<uint8_t>(byte);
                }
            }
        }
    }
}

int32_t PyramidBaseRows(int32_t height, int32_t levels, int32_t bottomLevel)
{
    // This must stay the same shift BuildPyramid uses for the base: 3000 rows with 7 levels above
    // bottom level 4 give 3000 >> 3 = 375.
    return levels > bottomLevel ? height >> (levels - bottomLevel) : height;
}

void FreePyramid(UfxMemPool* pool, UfxPyramid** holder)
{
    // BuildPyramid and CopyPyramid come here on failure even when no pyramid was made, so a null
    // one has to be accepted.
    if (!holder || !*holder)
        return;
    UfxPyramid* pyramid = *holder;
    if (pyramid->levels) {
        // The bits go first, because their pointers live in the array released next. The base
        // image is not part of the record and stays with its owner.
        for (int32_t k = 0; k < pyramid->topLevel - pyramid->bottomLevel; ++k)
            UfxFree(pool, pyramid->levels[k].bits);
        UfxFree(pool, pyramid->levels);
    }
    UfxFree(pool, pyramid);
    *holder = nullptr;
}

namespace {

// The pyramid record and its cleared level array (bits null), or null.
UfxPyramid* NewPyramid(UfxMemPool* pool, int32_t levels, int32_t bottomLevel)
{
    UfxPyramid* pyramid = static_cast<UfxPyramid*>(AllocCleared(pool, sizeof(UfxPyramid)));
    if (!pyramid)
        return nullptr;
    pyramid->topLevel = levels;
    pyramid->bottomLevel = bottomLevel;
    // The clearing matters: FreePyramid walks all records, also after a build that stopped
    // halfway, and must not find stray pointers in those not reached.
    pyramid->levels = static_cast<UfxPyramidLevel*>(
        AllocCleared(pool, sizeof(UfxPyramidLevel) * static_cast<size_t>(levels - bottomLevel)));
    if (!pyramid->levels) {
        UfxFree(pool, pyramid);
        return nullptr;
    }
    return pyramid;
}

} // namespace

int32_t BuildPyramid(const uint8_t* luma, int32_t pitch, uint32_t format, UfxMemPool* pool, int32_t threshold,
                     int32_t width, int32_t height, int32_t levels, int32_t bottomLevel, int32_t baseRowBytes,
                     int32_t fill, UfxPyramid** pyramidOut, uint8_t** baseOut)
{
    *pyramidOut = nullptr;
    *baseOut = nullptr;
    const bool filling = fill != 0 && luma != nullptr;
    UfxPyramid* pyramid = nullptr;
    if (levels > bottomLevel) {
        pyramid = NewPyramid(pool, levels, bottomLevel);
        if (!pyramid)
            return UFX_ERR_NO_MEMORY;
        // k is both the record index and the subsampling shift: record 0 is the full resolution,
        // record 1 takes every second pixel.
        for (int32_t k = 0; k < levels - bottomLevel; ++k) {
            UfxPyramidLevel* level = &pyramid->levels[k];
            if (LevelGeometry(pool, levels, width, height, levels - k, level, 1) != UFX_OK) {
                FreePyramid(pool, &pyramid);
                return UFX_ERR_NO_MEMORY;
            }
            if (filling)
                BuildLevel(level, threshold, luma, width, height, pitch, k, format);
        }
    }
    const int32_t baseRows = PyramidBaseRows(height, levels, bottomLevel);
    uint8_t* base =
        static_cast<uint8_t*>(AllocCleared(pool, static_cast<size_t>(baseRows) * static_cast<size_t>(baseRowBytes)));
    if (!base) {
        FreePyramid(pool, &pyramid);
        return UFX_ERR_NO_MEMORY;
    }
    if (filling) {
        // The base continues where the records end: with levels 7 and 4 the records use shifts 0
        // to 2 and the base uses 3.
        const int32_t s = levels > bottomLevel ? levels - bottomLevel : 0;
        BinariseImage(threshold, width, height, s, luma, pitch, format, base, baseRowBytes);
    }
    *pyramidOut = pyramid;
    *baseOut = base;
    return UFX_OK;
}

int32_t CopyPyramid(UfxMemPool* pool, const UfxPyramid* pyramid, const uint8_t* base, size_t baseBytes,
                    UfxPyramid** copyOut, uint8_t** baseCopyOut)
{
    *copyOut = nullptr;
    *baseCopyOut = nullptr;
    UfxPyramid* copy = nullptr;
    if (pyramid) {
        copy = NewPyramid(pool, pyramid->topLevel, pyramid->bottomLevel);
        if (!copy)
            return UFX_ERR_NO_MEMORY;
        for (int32_t k = 0; k < pyramid->topLevel - pyramid->bottomLevel; ++k) {
            const UfxPyramidLevel& from = pyramid->levels[k];
            UfxPyramidLevel& to = copy->levels[k];
            to = from;
            // The assignment also copied the source's pointer. It is cleared before anything can
            // fail, otherwise FreePyramid on the copy would release the bits of the original.
            to.bits = nullptr;
            if (!from.bits)
                continue;
            to.bits = static_cast<uint8_t*>(UfxAlloc(pool, LevelBytes(from) ? LevelBytes(from) : 8));
            if (!to.bits) {
                FreePyramid(pool, &copy);
                return UFX_ERR_NO_MEMORY;
            }
            UfxCopy(to.bits, from.bits, LevelBytes(from));
        }
    }
    // The base is copied even without a pyramid, since a small picture has only its base.
    uint8_t* baseCopy = static_cast<uint8_t*>(UfxAlloc(pool, baseBytes ? baseBytes : 8));
    if (!baseCopy) {
        FreePyramid(pool, &copy);
        return UFX_ERR_NO_MEMORY;
    }
    if (base)
        UfxCopy(baseCopy, base, baseBytes);
    *copyOut = copy;
    *baseCopyOut = baseCopy;
    return UFX_OK;
}
