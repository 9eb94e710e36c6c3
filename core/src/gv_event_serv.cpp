// The thread-independent operations of every event service.
#include "core/gv_event_serv.h"

namespace Galvane3 {

namespace {

// Forwards observer and event calls to m_eventQueue, filing each handler under the type it
// reports. If that lookup fails, type 0 is used, for registering and unregistering alike.
UINT TypeOf(IGVEventHandler* handler)
{
    UINT type = 0;
    if (handler->GetEventType(&type) != S_OK)
        type = 0;
    return type;
}

} // namespace

HRESULT CGVEventServBase::RegisterObserver(IGVEventHandler* handler)
{
    if (!handler)
        return E_FAIL;
    // S_OK follows even when the queue ignores the handler as a duplicate.
    m_eventQueue.RegisterObserver(TypeOf(handler), handler);
    return S_OK;
}

HRESULT CGVEventServBase::UnregisterObserver(IGVEventHandler* handler)
{
    if (!handler)
        return E_FAIL;
    m_eventQueue.UnregisterObserver(TypeOf(handler), handler);
    return S_OK;
}

HRESULT CGVEventServBase::RemoveEvents(const UINT* eventTypes, UINT count)
{
    return m_eventQueue.RemoveEvents(eventTypes, count);
}

HRESULT CGVEventServBase::ClearEvents()
{
    m_eventQueue.ClearEvents();
    return S_OK;
}

} // namespace Galvane3
