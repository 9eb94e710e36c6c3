// A 12 MP picture for the viewer benchmarks: a 4000 x 3000 bottom-up 24-bit layer with a
// pattern and the provider that lends it, as the UI layer's photo viewer reads them.
#pragma once

#include <vector>

#include "lumora/photo_viewer.h"

namespace benchview {

using PubLumora::IVILayer;
using PubLumora::IVIProvider;
using PubLumora::LumLockRecord;

// A 4000 x 3000 bottom-up 24-bit layer with a pattern, lent as it is.
struct CBigLayer : IVILayer {
    int w = 4000, h = 3000;
    LONG stride = 4000 * 3;
    std::vector<BYTE> rows;
    CBigLayer()
    {
        rows.resize(static_cast<size_t>(stride) * static_cast<size_t>(h));
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = static_cast<BYTE>((i * 2654435761u) >> 24);
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    int GetScaleTag() override { return 1; }
    SIZE* GetSize(SIZE* out) override
    {
        *out = SIZE{w, h};
        return out;
    }
    int LockRect(LumLockRecord* r) override
    {
        r->bitCount = 24;
        r->stride = stride;
        r->bits = rows.data();
        return 0;
    }
    int UnlockRect(LumLockRecord*) override { return 0; }
    WORD GetKind() override { return 1; }
    int Reserved8() override { return 0; }
    int Reserved9() override { return 0; }
};

struct CBigProvider : IVIProvider {
    CBigLayer* layer;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    SIZE* GetSize(SIZE* out) override { return layer->GetSize(out); }
    IVILayer* GetLayer(int want) override { return want ? layer : nullptr; }
};

} // namespace benchview
