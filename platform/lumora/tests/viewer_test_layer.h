// A program-side layer and provider for the photo viewer's tests: a bottom-up 24-bit buffer
// lent through LockRect, as the edit window's.
#pragma once

#include <algorithm>
#include <vector>

#include "lumora/photo_viewer.h"

namespace lumtest {

using PubLumora::IVILayer;
using PubLumora::IVIProvider;
using PubLumora::LumLockRecord;

// A layer as the edit window's: a bottom-up 24-bit buffer; LockRect refuses when nobody but
// the lock holds the layer.
struct CViewerTestLayer : IVILayer {
    int refs = 1;
    int w, h;
    std::vector<BYTE> rows; // bottom-up
    int locks = 0;
    // Overwrites the rows as the last lock goes, as a program that frees its picture would.
    bool scribble = false;
    CViewerTestLayer(int width, int height) : w(width), h(height)
    {
        LONG stride = ((24 * w + 31) / 32) * 4;
        rows.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
        for (int y = 0; y < h; ++y) // y counted from the top: red on top, blue below
            for (int x = 0; x < w; ++x) {
                BYTE* p = &rows[static_cast<size_t>(h - 1 - y) * static_cast<size_t>(stride) +
                                static_cast<size_t>(x) * 3];
                p[0] = y < h / 2 ? 0 : 255;
                p[2] = y < h / 2 ? 255 : 0;
            }
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    int GetScaleTag() override { return 1; }
    SIZE* GetSize(SIZE* out) override
    {
        *out = SIZE{w, h};
        return out;
    }
    int LockRect(LumLockRecord* r) override
    {
        if (++refs < 3 || r->left < 0 || r->top < 0 || r->right > w || r->bottom > h) { // the test holds 1
            --refs;
            return -1;
        }
        ++locks;
        r->bitCount = 24;
        r->stride = ((24 * w + 31) / 32) * 4;
        r->bits = rows.data() + static_cast<size_t>(h - r->bottom) * static_cast<size_t>(r->stride) +
                  3u * static_cast<size_t>(r->left);
        return 0;
    }
    int UnlockRect(LumLockRecord*) override
    {
        --refs;
        if (--locks == 0 && scribble)
            std::fill(rows.begin(), rows.end(), BYTE(0xA5));
        return 0;
    }
    // Fills every pixel from a function of (x, y) counted from the top (0xRRGGBB).
    template <class F> void Paint(F&& colour)
    {
        LONG stride = ((24 * w + 31) / 32) * 4;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t c = colour(x, y);
                BYTE* p = &rows[static_cast<size_t>(h - 1 - y) * static_cast<size_t>(stride) +
                                static_cast<size_t>(x) * 3];
                p[0] = static_cast<BYTE>(c);
                p[1] = static_cast<BYTE>(c >> 8);
                p[2] = static_cast<BYTE>(c >> 16);
            }
    }
    WORD GetKind() override { return 1; }
    int Reserved8() override { return 0; }
    int Reserved9() override { return 0; }
};

// Shows its layer at the layer's size, or stretched over `shown` (a display copy the program
// reduced from a larger picture, as the edit window hands one in).
struct CViewerTestProvider : IVIProvider {
    int refs = 1;
    CViewerTestLayer* layer;
    SIZE shown{0, 0};
    explicit CViewerTestProvider(CViewerTestLayer* l, SIZE over = SIZE{0, 0}) : layer(l), shown(over) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    SIZE* GetSize(SIZE* out) override
    {
        if (shown.cx <= 0 || shown.cy <= 0)
            return layer->GetSize(out);
        *out = shown;
        return out;
    }
    IVILayer* GetLayer(int want) override
    {
        if (!want)
            return nullptr;
        layer->AddRef();
        return layer;
    }
};

} // namespace lumtest
