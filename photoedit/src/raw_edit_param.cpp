// The parameter block's defaults, its comparison and its holder.
#include "photoedit/raw_edit_param.h"

#include <string.h>

void InitRawEditParamBlock(RawEditParamBlock* block)
{
    if (!block)
        return;
    memset(block, 0, sizeof *block);
    block->nBasicOn = 1;
    block->nWBMode = 8;
    block->nToneOn = 1;
    block->nGeometryOn = 1;
}

RawEditParamBlock DefaultRawEditParamBlock()
{
    RawEditParamBlock block;
    InitRawEditParamBlock(&block);
    return block;
}

namespace {

// Fields [first, last] of the two blocks differ as raw bytes.
bool FieldsDiffer(const RawEditParamBlock& a, const RawEditParamBlock& b, int first, int last)
{
    const BYTE* pa = reinterpret_cast<const BYTE*>(&a) + first * 4;
    const BYTE* pb = reinterpret_cast<const BYTE*>(&b) + first * 4;
    return memcmp(pa, pb, size_t(last - first + 1) * 4) != 0;
}

} // namespace

bool EditParamsEqual(const RawEditParamBlock& a, const RawEditParamBlock& b)
{
    // Basic group: looked at only when something in it changed and one side applies it; the
    // on switch itself is not compared, and a picked point matters only while it is asked for.
    if (FieldsDiffer(a, b, 0, 9) && (a.nBasicOn == 1 || b.nBasicOn == 1)) {
        if (FieldsDiffer(a, b, 5, 9) || a.nPickPoint != b.nPickPoint || a.nWBMode != b.nWBMode)
            return false;
        if (a.nPickPoint == 1 && (a.nPointX != b.nPointX || a.nPointY != b.nPointY))
            return false;
    }
    // Geometry: force geometry (field 18) is a rendering hint, not a different picture.
    if (a.nGeometryOn != b.nGeometryOn || a.nAngleDegrees != b.nAngleDegrees ||
        a.fAngleFraction != b.fAngleFraction || FieldsDiffer(a, b, 19, 30))
        return false;
    return !FieldsDiffer(a, b, 10, 14);
}

CRawEditParam::CRawEditParam()
{
    InitRawEditParamBlock(&m_block);
}

CRawEditParam::CRawEditParam(const RawEditParamBlock* block)
{
    if (block)
        m_block = *block;
    else
        InitRawEditParamBlock(&m_block);
}

CRawEditParam::CRawEditParam(const CRawEditParam* other)
{
    if (other)
        m_block = other->m_block;
    else
        InitRawEditParamBlock(&m_block);
}

HRESULT CRawEditParam::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IUnknown*>(this), ppv);
    return E_FAIL;
}
