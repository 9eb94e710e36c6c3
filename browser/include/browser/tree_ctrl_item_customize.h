// CTreeCtrlDataItemCustomizeBase: the folder tree's item customiser. The tree control asks it
// to fill each row it makes from the item template; it hands the row to the view logic.
#pragma once

#include "core/gv_object.h"
#include "lumora/tree_control.h"

class CSGVFileSourceAppLogic;

// {79869850-47F2-474E-AAB8-2B340C645823}
inline constexpr IID IID_ITreeCtrlDateItemCustomize = {
    0x79869850, 0x47F2, 0x474E, {0xAA, 0xB8, 0x2B, 0x34, 0x0C, 0x64, 0x58, 0x23}};

class CTreeCtrlDataItemCustomizeBase : public PubLumora::ITreeCtrlDateItemCustomize,
                                       public Galvane3::CGVUnknown {
public:
    explicit CTreeCtrlDataItemCustomizeBase(CSGVFileSourceAppLogic* view);
    ~CTreeCtrlDataItemCustomizeBase() override;

    GV_IMPLEMENT_IUNKNOWN()
    // That interface and IUnknown; E_FAIL for any other.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;
    void FillItem(PubLumora::TreeItem* item, PubLumora::Element* itemElement) override;
    // Drops the view (the view's Unbind breaks the cycle).
    void Detach();

private:
    CGVAutoPtr<CSGVFileSourceAppLogic> m_pView;
};
