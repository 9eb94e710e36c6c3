// CNegatronProcessor: develops one source picture with one parameter block through the
// negatron library, which it reaches through a table of function pointers (tests put a
// recording fake in its place). CropRectIsUsable: whether a block's crop may be applied.
#pragma once

#include <stddef.h>

#include "photoedit/edit_processor_base.h"
#include "negatron/negatron.h"
#include "photoedit/raw_edit_param.h"

// The library calls the processor makes, in one table.
struct NegatronApi {
    int (*StartSDK)();
    int (*FinishSDK)();
    int (*SetParamGlobalSetting)(const unsigned char settings[3]);
    int (*SetParamIsFilllight)(int on);
    int (*DisposeRawImage)(void* handle);
    int (*SetBGR24ImageColorSpace)(void* handle, const void* pixels, int width, int height, int colorSpace,
                                   int flags);
    int (*SetParamDefault)(void* handle);
    int (*SetParamCurrentIndex)(void* handle, int index);
    int (*SetParamBackGroundColor)(int red, int green, int blue);
    int (*SetParamWorkColorSpace)(void* handle, int space);
    int (*SetParamOutputColorSpace)(void* handle, int space);
    int (*SetAbortFunctionForParam)(void* handle, IspAbortFunction function, void* user);
    int (*SetParamBrightness)(void* handle, int value, int reserved);
    int (*SetParamContrast)(void* handle, int value, int reserved);
    int (*SetParamSaturation)(void* handle, int value);
    int (*RegionWhiteBalance)(void* handle, int x0, int x1, int y0, int y1);
    int (*SetParamTemperatureTint)(void* handle, int mode, int temperature, int tint);
    int (*GetParamTemperatureTint)(void* handle, int mode, int* temperature, int* tint);
    int (*SetParamHighlightsShadows)(void* handle, const int values[7]);
    int (*SetParamRotation)(void* handle, float degrees);
    int (*GetInnerRectByParam)(const IspGeometryParam* geometry, int* left, int* right, int* top,
                               int* bottom);
    int (*SetRectRegion)(void* handle, int left, int right, int top, int bottom, int* width, int* height);
    int (*ConvertImageByParam)(void* handle, int format, unsigned char** bits, int* width, int* height,
                               int* stride);
};

// The real library.
const NegatronApi& GetNegatronApi();

// Kind bits of CropRectIsUsable.
enum : int {
    EDIT_KIND_PREVIEW = 0x1,
    EDIT_KIND_FULL = 0x2,
};

// For each asked kind, the crop rectangle must be non-empty and strictly smaller than its
// reference size on both sides; a kind not asked counts as usable.
bool CropRectIsUsable(const RawEditParamBlock& block, int kinds);

// The geometry a pass of `kind` (1 the display copy's, 2 the full picture's) applies for `block`:
// the straighten angle, moved into [-180, 180), and the crop rectangle (left, top, right, bottom)
// in the box of the turned picture, as they go to the library. False when the pass keeps the
// picture upright and whole: the geometry group off, or a crop neither usable nor forced.
bool GetPassGeometry(const RawEditParamBlock& block, int kind, float* angle, RECT* crop);

class CNegatronProcessor : public CEditProcessorBase {
public:
    // Memory for a developed picture (null when there is none).
    using OutputAllocator = BYTE* (*)(size_t size);

    // api: null takes the real library.
    explicit CNegatronProcessor(const NegatronApi* api = nullptr, std::atomic<LONG>* ownerClosed = nullptr);

    bool Start() override;
    void Finish() override;
    // Develops source with the operation's block (read, and for a picked point written back, in
    // place) into *out: 0 with a new picture, E_FAIL without (bad arguments, a source that is not
    // a complete 24-bit DIB, a failed or aborted conversion), GV_S_EDIT_OUT_OF_MEMORY without
    // when the picture's memory could not be had. *changed is 1 when the white balance was
    // written back, 0 when the basic group ran without that, untouched otherwise.
    HRESULT Process(CImageData* source, CEditOperation* operation, CImageData** out, int kind, int* changed,
                    int reserved) override;
    bool Dispose() override;

    void SetOutputAllocator(OutputAllocator allocator) { m_allocate = allocator; }
    void* Handle() { return &m_image; }

private:
    const NegatronApi* m_api;
    OutputAllocator m_allocate;
    IspImageRecord m_image;
};
