// Quarter-turn rotation of a layer and its mask (the EXIF orientation of camera photos).
#include <string.h>

#include "zel_internal.h"

namespace {

// 0, 1, 2, 3 clockwise quarter turns for an angle (negative = clockwise), or -1.
int QuarterTurns(LONG angle)
{
    if (angle % 90 != 0)
        return -1;
    // The remainder keeps the sign of its operand, so 4 is added to bring it into 0 to 3. An angle
    // of -90 gives 1, while 90 and 450 both give 3.
    int turns = int(((-angle / 90) % 4 + 4) % 4);
    return turns;
}

ZELLAYER* Rotate(const ZELLAYER* src, int turns)
{
    LONG w = src->Width(), h = src->Height();
    bool swap = turns % 2 == 1;
    // The new layer starts at 0, 0: the source's position is not carried over.
    ZELLAYER* dst = zelCreateLayer(swap ? h : w, swap ? w : h, src->bits);
    if (!dst)
        return nullptr;
    size_t bpp = size_t(src->bits / 8);
    for (LONG y = 0; y < h; ++y) {
        const BYTE* s = src->Row(y);
        for (LONG x = 0; x < w; ++x, s += bpp) {
            LONG dx, dy;
            switch (turns) {
            // With a 3 x 2 source, the top left pixel goes to dx 1, dy 0, the top right corner of
            // the 2 x 3 result.
            case 1:
                dx = h - 1 - y, dy = x;
                break;
            case 2:
                dx = w - 1 - x, dy = h - 1 - y;
                break;
            case 3:
                dx = y, dy = w - 1 - x;
                break;
            default:
                dx = x, dy = y;
                break;
            }
            memcpy(dst->Row(dy) + size_t(dx) * bpp, s, bpp);
        }
    }
    if (src->mask) {
        // The same turns give the mask the new layer's size, which zelLayerAttachMask insists on.
        ZELLAYER* mask = Rotate(src->mask, turns);
        if (!mask || zelLayerAttachMask(dst, mask) != ZEL_OK) {
            zelDestroyLayer(mask);
            zelDestroyLayer(dst);
            return nullptr;
        }
    }
    return dst;
}

} // namespace

// The request must state both sizes correctly: a 400 x 300 layer turned by 90 needs a 300 x 400
// target. The source stays unchanged, and even zero turns return a new layer that the caller owns.
ZELLAYER* zetRotateLayer(const ZELLAYER* layer, const ZETROTATE* request, LONG, LONG)
{
    if (!layer || !request)
        return nullptr;
    int turns = QuarterTurns(request->angle);
    LONG w = layer->Width(), h = layer->Height();
    if (turns < 0 || request->source.cx != w || request->source.cy != h)
        return nullptr;
    bool swap = turns % 2 == 1;
    if (request->target.cx != (swap ? h : w) || request->target.cy != (swap ? w : h))
        return nullptr;
    return Rotate(layer, turns);
}
