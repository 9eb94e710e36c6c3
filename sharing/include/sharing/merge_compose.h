// The geometry of the merged share picture: tile sizes, the edge value of a list of photos and
// the white canvas the tiles are stacked on (a packed 24-bit DIB, first photo on top). Plain
// functions, so that the merge thread's rules can be checked without decoding a photo.
#pragma once

#include <stdint.h>

#include <atomic>
#include <vector>

#include "core/gv_image.h"
#include "win/types.h"

#define MERGE_PREVIEW_EDGE 160      // the preview is never wider
#define MERGE_SHARE_EDGE 440        // merged share picture
#define MERGE_SINGLE_SHARE_EDGE 880 // one photo shared
#define MERGE_GAP_ROWS 5            // white rows between stacked photos

enum MergeMode { MERGE_MODE_PREVIEW = 0, MERGE_MODE_SHARE = 1 };

// How the tile size follows from a photo's size: the standard rule scales photos at least 440
// wide to the edge and shrinks narrower ones by 160/440 (preview) or keeps them (share); the
// proportional rule scales every photo by 160/edge (preview) or keeps it (share).
enum MergeSizeRule { MERGE_RULE_STANDARD = 0, MERGE_RULE_PROPORTIONAL = 1 };

// The edge value of a merge and the rule that goes with it. `widths` holds, per entry, the
// photo's width, or a value <= 0 for an entry that is no readable photo. When every entry is a
// photo narrower than 440 the edge is the widest of them and the rule proportional, otherwise
// 440 and standard.
struct MergeEdge {
    LONG edge;
    MergeSizeRule rule;
};
MergeEdge GetMergeEdge(const std::vector<LONG>& widths);

// The tile of a w x h photo (integer divisions); {0, 0} for a photo of 0 x 0 or an edge <= 0.
SIZE GetMergeTileSize(LONG w, LONG h, LONG edge, MergeSizeRule rule, MergeMode mode);

// One tile: the size its image holder reports (0 x 0 when it cannot tell) and its pixels as a
// packed DIB (header and rows) of `size` bytes. The canvas is sized by the reported sizes.
struct MergeTile {
    LONG width;
    LONG height;
    const BYTE* dib;
    DWORD size;
};

// The canvas of the tiles (composition edge `edge`, the canvas width rule of `mode`) as a
// packed 24-bit bottom-up DIB, every pixel white but the tiles, each centred at
// (W - width) / 2, 5 white rows between two. A 32-bit tile is blended over white by its alpha;
// a tile that is not a whole 24- or 32-bit DIB of its reported size is not drawn and the tiles
// after it move up, leaving white rows at the top. False without tiles, or when `cancel` rose before the end
// (drawing stops there); `canvas` is then emptied.
bool ComposeMergeTiles(const std::vector<MergeTile>& tiles, LONG edge, MergeMode mode,
                       const std::atomic<int32_t>* cancel, std::vector<BYTE>* canvas);

// Whether `size` bytes hold a whole uncompressed 24- or 32-bit packed DIB as its header says.
bool IsWholeShareDib(const BYTE* dib, DWORD size);

// One colour channel of a pixel of alpha `alpha` over white: s = alpha / 256,
// (255 x (1 - s) truncated) + s x channel, truncated.
BYTE BlendOverWhite(BYTE channel, BYTE alpha);
