// The exit control the web-sharing library polls.
#include "sharing/web_share_exit_ctrl.h"

HRESULT CWebShareSyncExitCtrl::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IVtrNubivexSyncExitCtrl || riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IVtrNubivexSyncExitCtrl*>(this), ppv);
    return E_FAIL;
}
