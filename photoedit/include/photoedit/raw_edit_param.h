// The development parameters of one edit: the 124-byte RawEditParamBlock that panels, history,
// edit channels and the raw development copy and compare as raw memory, its reference-counted
// holder CRawEditParam, and the comparison that tells whether a finished render still matches
// what the user asked for last.
#pragma once

#include <stddef.h>

#include "core/gv_object.h"
#include "win/types.h"
#include "win/unknown.h"

// 31 signed 32-bit fields (field 17 a float) in a fixed order: blocks are copied and compared
// bytewise, so no field may move and no padding may appear.
struct RawEditParamBlock {
    // Basic group, applied while nBasicOn is 1.
    LONG nBasicOn;     // 0
    LONG nPickPoint;   // 1: measure the white balance at the picked point
    LONG nPointX;      // 2: picked point in the rendered source's pixels
    LONG nPointY;      // 3
    LONG nWBMode;      // 4: 0 as shot, 1 auto, 8 custom (temperature and tint)
    LONG nTemperature; // 5: sign ignored by the development
    LONG nTint;        // 6
    LONG nSaturation;  // 7
    LONG nContrast;    // 8
    LONG nBrightness;  // 9
    // Tone group, applied while nToneOn is 1.
    LONG nToneOn;     // 10
    LONG nHighlights; // 11
    LONG nLight;      // 12
    LONG nShadows;    // 13
    LONG nDarks;      // 14
    // Geometry: straightening and crop.
    LONG nGeometryOn;     // 15
    LONG nAngleDegrees;   // 16: whole degrees
    float fAngleFraction; // 17: added to the whole degrees
    LONG nForceGeometry;  // 18: apply even when the crop is not strictly inside the image
    // Crop of the preview channel, in the display copy's pixels, and that copy's size.
    LONG nPreviewCropLeft;   // 19
    LONG nPreviewCropTop;    // 20
    LONG nPreviewCropRight;  // 21
    LONG nPreviewCropBottom; // 22
    LONG nPreviewRefWidth;   // 23
    LONG nPreviewRefHeight;  // 24
    // Crop of the full-size channel, in the full picture's pixels, and its size.
    LONG nFullCropLeft;   // 25
    LONG nFullCropTop;    // 26
    LONG nFullCropRight;  // 27
    LONG nFullCropBottom; // 28
    LONG nFullRefWidth;   // 29
    LONG nFullRefHeight;  // 30
};
static_assert(sizeof(RawEditParamBlock) == 124, "a parameter block is 31 fields of 4 bytes");
static_assert(sizeof(float) == 4, "the angle fraction is a 32-bit float");
static_assert(offsetof(RawEditParamBlock, nToneOn) == 10 * 4, "tone group at field 10");
static_assert(offsetof(RawEditParamBlock, nGeometryOn) == 15 * 4, "geometry at field 15");
static_assert(offsetof(RawEditParamBlock, fAngleFraction) == 17 * 4, "the float is field 17");
static_assert(offsetof(RawEditParamBlock, nPreviewCropLeft) == 19 * 4, "preview crop at field 19");
static_assert(offsetof(RawEditParamBlock, nFullCropLeft) == 25 * 4, "full crop at field 25");
static_assert(offsetof(RawEditParamBlock, nFullRefHeight) == 30 * 4, "the last field is 30");

// The block every holder starts from: basic, tone and geometry on, white balance custom,
// everything else 0.
void InitRawEditParamBlock(RawEditParamBlock* block);
RawEditParamBlock DefaultRawEditParamBlock();

// Whether a render made with `a` still shows what `b` asks for (see the .cpp for the rules:
// force geometry never counts, the basic values only while one of the two has basic on).
bool EditParamsEqual(const RawEditParamBlock& a, const RawEditParamBlock& b);

// One parameter block shared by reference between the history, render tasks and the engine.
class CRawEditParam : public IUnknown, public Galvane3::CGVUnknown {
public:
    CRawEditParam();
    // A copy of the block; null gives the defaults.
    explicit CRawEditParam(const RawEditParamBlock* block);
    // A copy of the other's block; null gives the defaults.
    explicit CRawEditParam(const CRawEditParam* other);

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    RawEditParamBlock& Block() { return m_block; }
    const RawEditParamBlock& Block() const { return m_block; }

private:
    RawEditParamBlock m_block;
};
