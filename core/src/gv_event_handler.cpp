// The handler object that wraps a member-function functor.
#include "core/gv_event_handler.h"

namespace Galvane3 {

CGVEvetnHandler::~CGVEvetnHandler()
{
    delete m_pInvoker;
}

HRESULT CGVEvetnHandler::GetEventType(UINT* type)
{
    if (!type)
        return E_FAIL;
    *type = m_eventType;
    return S_OK;
}

HRESULT CGVEvetnHandler::IsValid(BOOL* valid)
{
    if (!valid)
        return E_FAIL;
    *valid = m_pInvoker ? 1 : 0;
    return S_OK;
}

HRESULT CGVEvetnHandler::IsStaticFunction(BOOL* isStatic)
{
    if (!isStatic)
        return E_FAIL;
    *isStatic = m_pInvoker && m_pInvoker->IsStaticFunction() ? 1 : 0;
    return S_OK;
}

LONG CGVEvetnHandler::Invoke(UINT arg1, LONG arg2, IGVEventParam* param)
{
    if (!m_pInvoker)
        return E_FAIL;
    return m_pInvoker->Invoke(arg1, arg2, param);
}

HRESULT CGVEvetnHandler::IsSame(IGVEventHandler* other, BOOL* same)
{
    if (!other || !same)
        return E_FAIL;
    CGVEvetnHandler* peer = dynamic_cast<CGVEvetnHandler*>(other);
    if (!peer)
        return E_FAIL;
    // No reference is taken on `other`: the caller owns one for the call, and taking and
    // dropping one would destroy a handler still at count 0.
    if (!m_pInvoker || !peer->m_pInvoker) {
        *same = 0;
        return S_OK;
    }
    if (m_pInvoker->IsStaticFunction() != peer->m_pInvoker->IsStaticFunction()) {
        *same = 0;
        return S_OK;
    }
    *same = m_pInvoker->IsSame(*peer->m_pInvoker) ? 1 : 0;
    return S_OK;
}

} // namespace Galvane3
