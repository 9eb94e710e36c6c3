// The two launch parameters: what a plug-in session works on.
#include "plugin_host/launch_params.h"

#include "plugin_host/photo_browser.h"

// Holds the session data in the shared base: the nocterra parameter starts without a picture and
// receives one later, while the edit parameter starts with its picture and hands it out.
CPluginNocterraParam::CPluginNocterraParam(IMediaInfoSet* set, int index, IPluginHostFrame* frame)
    : CPluginLaunchParamT(set, nullptr, index), m_pFrame(frame)
{
}

PubLumora::Element* CPluginNocterraParam::GetParentWindow()
{
    return m_pFrame ? m_pFrame->GetActionContainer() : nullptr;
}

HRESULT CPluginNocterraParam::SetResultImage(IGVImage2* image)
{
    if (!image)
        return E_FAIL;
    m_pImage = image; // the picture already held keeps its one reference
    return S_OK;
}

CPluginResultEditParam::CPluginResultEditParam(IGVImage2* image, IMediaInfoSet* set, int index)
    : CPluginLaunchParamT(set, image, index)
{
}

PubLumora::Element* CPluginResultEditParam::GetParentWindow()
{
    // No element is offered, so the plug-in gets nothing of the main window to draw into.
    return nullptr;
}

HRESULT CPluginResultEditParam::GetImage(IGVImage2** image)
{
    // On success the caller owns one reference and must release it.
    if (!image || !m_pImage)
        return E_FAIL;
    *image = m_pImage;
    (*image)->AddRef();
    return S_OK;
}
