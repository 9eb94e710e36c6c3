// CGVThreadEventQueue: the handlers of an event service by event type and its pending events.
// Any thread registers, unregisters, pushes, removes or clears; only the service's own thread
// pops and dispatches. Two locks (observers, pending list) are never held together, and no
// lock is held while a handler runs, so handlers may call back into their own service.
#pragma once

#include <stddef.h>

#include <deque>
#include <list>
#include <map>

#include "core/gv_event_codes.h"
#include "core/gv_event_handler.h"
#include "core/gv_event_param.h"
#include "core/gv_object.h"
#include "win/types.h"

namespace Galvane3 {

// Beyond this many pending events a queue drops new ones rather than grow.
#define GV_MAX_PENDING_EVENTS 0xFFFFu

// One pending event. A copy takes its own reference to the param.
struct tagGVEVENT_ITEM {
    UINT uEventType = 0;
    UINT uArg1 = 0;
    LONG lArg2 = 0;
    CGVAutoPtr<IGVEventParam> pParam;

    tagGVEVENT_ITEM() = default;
    tagGVEVENT_ITEM(UINT type, UINT arg1, LONG arg2, IGVEventParam* param)
        : uEventType(type), uArg1(arg1), lArg2(arg2), pParam(param)
    {
    }
    tagGVEVENT_ITEM(const tagGVEVENT_ITEM& other) = default;
    // The holder's own assignment keeps its object when the source is empty; an item takes
    // the source's param as it is, empty included.
    tagGVEVENT_ITEM& operator=(const tagGVEVENT_ITEM& other)
    {
        uEventType = other.uEventType;
        uArg1 = other.uArg1;
        lArg2 = other.lArg2;
        pParam = other.pParam.Get();
        return *this;
    }
};
typedef tagGVEVENT_ITEM GVEVENT_ITEM;

class CGVThreadEventQueue {
public:
    CGVThreadEventQueue() = default;
    virtual ~CGVThreadEventQueue();
    CGVThreadEventQueue(const CGVThreadEventQueue&) = delete;
    CGVThreadEventQueue& operator=(const CGVThreadEventQueue&) = delete;

    // Adds the handler (one reference) at the end of its type's list unless a handler that
    // IsSame with it is there already. Dispatch order is registration order.
    void RegisterObserver(UINT type, IGVEventHandler* handler);
    // Releases the registered handler that IsSame with the given one. When that empties the
    // type's list, the pending events of the type are dropped too.
    void UnregisterObserver(UINT type, IGVEventHandler* handler);
    // False, with a message on standard output, when the event was dropped at the limit.
    bool PushEvent(const tagGVEVENT_ITEM& item);
    // Dispatches the oldest pending event; false when nothing was pending.
    bool PopAndDispatch();
    // Calls the type's handlers in order until one answers GV_S_EVENT_HANDLED; answers the
    // last called handler's result, GV_E_NO_OBSERVER when the type has no handler.
    HRESULT DispatchEvent(const tagGVEVENT_ITEM& item);
    void ClearEvents();
    // Drops the pending events of the given types, keeping the order of the rest; E_FAIL for a
    // null array or a count of 0.
    HRESULT RemoveEvents(const UINT* types, UINT count);

    size_t GetPendingCount();
    size_t GetObserverCount(UINT type);

private:
    bool IsStillRegistered(UINT type, IGVEventHandler* handler);

    const UINT m_maxPending = GV_MAX_PENDING_EVENTS;
    std::map<UINT, std::list<IGVEventHandler*>> m_observers;
    std::deque<tagGVEVENT_ITEM> m_pending;
    CGVLock m_listLock;
    CGVLock m_observerLock;
};

} // namespace Galvane3
