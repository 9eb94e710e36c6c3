// A stand-in for the UI thread's event service in sharing tests: posts are queued from any
// thread and dispatched only when the test pumps, so a test sees exactly what is pending.
#pragma once

#include <stddef.h>

#include "core/gv_event_serv.h"

class CShareTestServ : public Galvane3::CGVEventServBase {
public:
    GV_IMPLEMENT_IUNKNOWN()

    HRESULT SendEvent(UINT eventType, UINT arg1, LONG arg2, Galvane3::IGVEventParam* param) override
    {
        return m_eventQueue.DispatchEvent(Galvane3::tagGVEVENT_ITEM(eventType, arg1, arg2, param));
    }
    HRESULT PostEvent(UINT eventType, UINT arg1, LONG arg2, Galvane3::IGVEventParam* param) override
    {
        return m_eventQueue.PushEvent(Galvane3::tagGVEVENT_ITEM(eventType, arg1, arg2, param)) ? S_OK
                                                                                               : E_FAIL;
    }

    // Dispatches every pending event, oldest first; answers how many were dispatched.
    size_t Pump()
    {
        size_t count = 0;
        while (m_eventQueue.PopAndDispatch())
            ++count;
        return count;
    }
    size_t Pending() { return m_eventQueue.GetPendingCount(); }
    size_t Observers(UINT type) { return m_eventQueue.GetObserverCount(type); }
};
