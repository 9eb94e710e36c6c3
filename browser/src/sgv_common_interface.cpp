// The browser's common component interface.
#include "browser/sgv_common_interface.h"

#include "browser/photo_browser_component.h"
#include "browser/sgv_file_bin.h"
#include "browser/sgv_file_source.h"

// Exposes the browser to callers through a COM-style interface that clears the photo bin and tells
// whether the folder pane shows. Calls pass straight to the browser's components.
HRESULT CSGVCommonInterface::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ISGVCommonInterface || riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<ISGVCommonInterface*>(this), ppv);
    if (riid == IID_ISGVInterfaceBase)
        return Galvane3::GVAnswerInterface(static_cast<ISGVInterfaceBase*>(this), ppv);
    return E_FAIL;
}

HRESULT CSGVCommonInterface::ClearPhotoBin()
{
    CSGVFileBin* bin = m_pBrowser ? m_pBrowser->GetFileBin() : nullptr;
    // Without a browser or a bin the call fails; nothing is kept for later.
    return bin ? bin->ClearAll() : E_FAIL;
}

int CSGVCommonInterface::IsFileSourceVisible()
{
    CSGVFileSource* source = m_pBrowser ? m_pBrowser->GetFileSource() : nullptr;
    // A browser without a folder source counts as showing it.
    return source ? source->IsShown() : 1;
}

int CSGVCommonInterface::SupportsInterface(REFIID riid)
{
    return riid == IID_ISGVCommonInterface ? 1 : 0;
}
