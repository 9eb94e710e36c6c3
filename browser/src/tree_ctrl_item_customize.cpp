// The folder tree's item customiser: rows are filled by the view logic.
#include "browser/tree_ctrl_item_customize.h"

#include "browser/sgv_file_source_app_logic.h"

// Passes each row the tree control wants filled on to the file source logic, through a pointer
// that Detach clears.
CTreeCtrlDataItemCustomizeBase::CTreeCtrlDataItemCustomizeBase(CSGVFileSourceAppLogic* view) : m_pView(view)
{
}

CTreeCtrlDataItemCustomizeBase::~CTreeCtrlDataItemCustomizeBase() = default;

HRESULT CTreeCtrlDataItemCustomizeBase::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ITreeCtrlDateItemCustomize || riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<PubLumora::ITreeCtrlDateItemCustomize*>(this), ppv);
    // ppv is left untouched for any other interface id.
    return E_FAIL;
}

void CTreeCtrlDataItemCustomizeBase::FillItem(PubLumora::TreeItem* item, PubLumora::Element* itemElement)
{
    if (m_pView)
        m_pView->FillItem(item, itemElement);
}

void CTreeCtrlDataItemCustomizeBase::Detach()
{
    // From here on FillItem does nothing, so a tree that still holds this object no longer reaches
    // the view.
    m_pView = nullptr;
}
