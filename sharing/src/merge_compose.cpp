// Tile sizes and the white canvas of the merged share picture.
#include "sharing/merge_compose.h"

#include <string.h>

#include <algorithm>

namespace {

LONG DibStride(LONG width, LONG bits)
{
    return ((width * bits + 31) / 32) * 4;
}

// The tile's header when it is a whole 24- or 32-bit uncompressed DIB; false otherwise.
bool ReadTileHeader(const MergeTile& tile, BITMAPINFOHEADER* header)
{
    if (!tile.dib || tile.size < sizeof(BITMAPINFOHEADER))
        return false;
    memcpy(header, tile.dib, sizeof *header);
    if (header->biSize != sizeof *header || header->biWidth <= 0 || header->biHeight == 0 ||
        header->biCompression != 0 || (header->biBitCount != 24 && header->biBitCount != 32) ||
        header->biWidth > 65535 || header->biHeight > 65535 || header->biHeight < -65535)
        return false;
    int64_t rows = header->biHeight < 0 ? -int64_t(header->biHeight) : header->biHeight;
    return int64_t(sizeof *header) + rows * DibStride(header->biWidth, header->biBitCount) <=
           int64_t(tile.size);
}

bool Cancelled(const std::atomic<int32_t>* cancel)
{
    return cancel && cancel->load() != 0;
}

} // namespace

bool IsWholeShareDib(const BYTE* dib, DWORD size)
{
    BITMAPINFOHEADER header;
    return ReadTileHeader(MergeTile{0, 0, dib, size}, &header);
}

MergeEdge GetMergeEdge(const std::vector<LONG>& widths)
{
    LONG widest = 0;
    bool allNarrow = !widths.empty();
    for (LONG w : widths) {
        if (w <= 0 || w >= MERGE_SHARE_EDGE)
            allNarrow = false;
        else
            widest = std::max(widest, w);
    }
    // The edge came from the widest photo: scale proportionally even when it happens to be 160
    // (the standard rule would shrink a 160-px photo to a 58-px tile).
    if (allNarrow)
        return {widest, MERGE_RULE_PROPORTIONAL};
    return {MERGE_SHARE_EDGE, MERGE_RULE_STANDARD};
}

SIZE GetMergeTileSize(LONG w, LONG h, LONG edge, MergeSizeRule rule, MergeMode mode)
{
    if ((w == 0 && h == 0) || w < 0 || h < 0 || edge <= 0)
        return SIZE{0, 0};
    // 64-bit products: a side of a large photo times 440 still fits.
    auto scale = [](LONG side, LONG num, LONG den) { return LONG(int64_t(side) * num / den); };
    if (rule == MERGE_RULE_STANDARD) {
        if (mode == MERGE_MODE_PREVIEW) {
            if (w >= MERGE_SHARE_EDGE)
                return SIZE{MERGE_PREVIEW_EDGE, scale(h, MERGE_PREVIEW_EDGE, w)};
            return SIZE{scale(w, MERGE_PREVIEW_EDGE, MERGE_SHARE_EDGE),
                        scale(h, MERGE_PREVIEW_EDGE, MERGE_SHARE_EDGE)};
        }
        if (w >= MERGE_SHARE_EDGE)
            return SIZE{MERGE_SHARE_EDGE, scale(h, MERGE_SHARE_EDGE, w)};
        return SIZE{w, h};
    }
    if (mode == MERGE_MODE_PREVIEW)
        return SIZE{scale(w, MERGE_PREVIEW_EDGE, edge), scale(h, MERGE_PREVIEW_EDGE, edge)};
    return SIZE{w, h};
}

BYTE BlendOverWhite(BYTE channel, BYTE alpha)
{
    // With s = alpha / 256 both terms are exact fractions of 256, so integer division truncates
    // each exactly as the rule says: alpha 255 keeps about its colour (channel x 255/256).
    int base = 255 * (256 - alpha) / 256;
    return BYTE(base + channel * alpha / 256);
}

bool ComposeMergeTiles(const std::vector<MergeTile>& tiles, LONG edge, MergeMode mode,
                       const std::atomic<int32_t>* cancel, std::vector<BYTE>* canvas)
{
    if (!canvas)
        return false;
    canvas->clear();
    if (tiles.empty())
        return false;
    LONG widest = 0;
    int64_t heightSum = 0;
    for (const MergeTile& tile : tiles) {
        if (tile.width <= 0 || tile.height <= 0)
            continue;
        widest = std::max(widest, tile.width);
        heightSum += tile.height;
    }
    LONG width = widest;
    if (tiles.size() > 1) {
        LONG threshold = mode == MERGE_MODE_PREVIEW ? MERGE_PREVIEW_EDGE : MERGE_SHARE_EDGE;
        if (widest >= threshold)
            width = edge;
    }
    int64_t height = heightSum + int64_t(MERGE_GAP_ROWS) * int64_t(tiles.size() - 1);
    if (width <= 0 || height <= 0 || height > 65535)
        return false;
    LONG stride = DibStride(width, 24);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = LONG(height);
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = 0;
    header.biSizeImage = DWORD(int64_t(stride) * height);
    canvas->assign(sizeof header + size_t(header.biSizeImage), 255);
    memcpy(canvas->data(), &header, sizeof header);
    BYTE* pixels = canvas->data() + sizeof header;

    // Memory row 0 is the bottom of the picture: the last tile goes there first.
    int64_t row = 0;
    for (size_t n = tiles.size(); n-- > 0;) {
        if (Cancelled(cancel)) {
            canvas->clear();
            return false;
        }
        BITMAPINFOHEADER h;
        if (!ReadTileHeader(tiles[n], &h))
            continue;
        LONG rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        // Drawn only as large as it said it was, so it stays inside the canvas.
        if (h.biWidth != tiles[n].width || rows != tiles[n].height || h.biWidth > width ||
            row + rows > height)
            continue;
        LONG tileStride = DibStride(h.biWidth, h.biBitCount);
        const BYTE* tilePixels = tiles[n].dib + sizeof h;
        LONG left = (width - h.biWidth) / 2;
        for (LONG y = 0; y < rows; ++y) {
            // A top-down tile (negative height) keeps its first stored row at the top.
            LONG sourceRow = h.biHeight < 0 ? rows - 1 - y : y;
            const BYTE* src = tilePixels + int64_t(sourceRow) * tileStride;
            BYTE* dst = pixels + (row + y) * stride + int64_t(left) * 3;
            if (h.biBitCount == 24) {
                memcpy(dst, src, size_t(h.biWidth) * 3);
                continue;
            }
            for (LONG x = 0; x < h.biWidth; ++x) {
                BYTE alpha = src[x * 4 + 3];
                dst[x * 3 + 0] = BlendOverWhite(src[x * 4 + 0], alpha);
                dst[x * 3 + 1] = BlendOverWhite(src[x * 4 + 1], alpha);
                dst[x * 3 + 2] = BlendOverWhite(src[x * 4 + 2], alpha);
            }
        }
        row += rows + MERGE_GAP_ROWS;
    }
    if (Cancelled(cancel)) {
        canvas->clear();
        return false;
    }
    return true;
}
