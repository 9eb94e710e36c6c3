// CEditOperation: one entry of the undo history and of a render request; it carries the
// parameters a render develops with. (Only what the render processor needs.)
#pragma once

#include "core/gv_object.h"
#include "photoedit/raw_edit_param.h"
#include "win/types.h"
#include "win/unknown.h"

class CEditOperation : public IUnknown, public Galvane3::CGVUnknown {
public:
    CEditOperation() = default;
    CEditOperation(const CEditOperation&) = delete;
    CEditOperation& operator=(const CEditOperation&) = delete;

    GV_IMPLEMENT_IUNKNOWN()

    // Holds `param` (referenced) in place of the old one.
    void SetParam(CRawEditParam* param) { m_pParam = param; }
    CRawEditParam* GetParam() const { return m_pParam; }

private:
    CGVAutoPtr<CRawEditParam> m_pParam;
};
