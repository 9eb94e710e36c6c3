// Handler lists and pending events of one event service.
#include "core/gv_event_queue.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "gv_event_report.h"
#include "win/text_convert.h"

namespace Galvane3 {

namespace {

// Keeps a handler list per event type and a bounded first-in, first-out queue of pending events.
// PushEvent stores an item; PopAndDispatch takes the oldest and hands it to DispatchEvent, which
// calls the handlers of its type. m_observerLock guards the lists and m_listLock the pending
// items; no method here holds both at once, and neither is held while a handler's Invoke runs.
// Each listed handler carries one reference, dropped on unregistering or in the destructor.
bool HandlersAreSame(IGVEventHandler* registered, IGVEventHandler* other)
{
    BOOL same = 0;
    return registered->IsSame(other, &same) == S_OK && same;
}

// One handler's call. A handler that throws (the "Invalid cast!" of a missing or mistyped
// payload) must not take down the dispatching thread and the handlers after it.
LONG InvokeGuarded(IGVEventHandler* handler, const tagGVEVENT_ITEM& item)
{
    const char* kFormat = "CGVThreadEventQueue::DispatchEvent, a handler of event %u threw: %s\n";
    try {
        return handler->Invoke(item.uArg1, item.lArg2, item.pParam.Get());
    } catch (const wchar_t* text) {
        GVReportToStdout(kFormat, item.uEventType, text ? NrWideToUtf8(text).c_str() : "(null)");
    } catch (const std::exception& e) {
        GVReportToStdout(kFormat, item.uEventType, e.what());
    } catch (...) {
        GVReportToStdout(kFormat, item.uEventType, "an unknown exception");
    }
    return E_FAIL;
}

} // namespace

CGVThreadEventQueue::~CGVThreadEventQueue()
{
    std::map<UINT, std::list<IGVEventHandler*>> observers;
    {
        CGVAutoLock_<CGVLock> guard(m_observerLock);
        observers.swap(m_observers);
    }
    for (auto& entry : observers)
        for (IGVEventHandler* handler : entry.second)
            handler->Release();
    ClearEvents();
}

void CGVThreadEventQueue::RegisterObserver(UINT type, IGVEventHandler* handler)
{
    if (!handler)
        return;
    CGVAutoLock_<CGVLock> guard(m_observerLock);
    // This may create an empty list, but it does not stay empty: with nothing to compare against,
    // the handler is added.
    std::list<IGVEventHandler*>& list = m_observers[type];
    // An equal handler already listed wins; the new one is neither added nor referenced, so one
    // UnregisterObserver undoes several equal registrations.
    for (IGVEventHandler* registered : list)
        if (HandlersAreSame(registered, handler))
            return;
    handler->AddRef();
    list.push_back(handler);
}

void CGVThreadEventQueue::UnregisterObserver(UINT type, IGVEventHandler* handler)
{
    if (!handler)
        return;
    IGVEventHandler* removed = nullptr;
    bool typeRemoved = false;
    {
        CGVAutoLock_<CGVLock> guard(m_observerLock);
        auto found = m_observers.find(type);
        if (found == m_observers.end()) {
            GVReportToStdout("CGVThreadEventQueue::UnregisterObserver, szType=%d has been unregistered before.\n",
                             static_cast<int>(type));
            return;
        }
        std::list<IGVEventHandler*>& list = found->second;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (HandlersAreSame(*it, handler)) {
                // Equality is decided by IsSame, so the listed object may not be the one passed
                // in; the list's reference belongs to the listed one.
                removed = *it;
                list.erase(it);
                break;
            }
        }
        if (list.empty()) {
            m_observers.erase(found);
            typeRemoved = true;
        }
    }
    // Released outside the lock: the last release runs the handler's destructor.
    if (removed)
        removed->Release();
    // With the last handler gone, the type's pending events are dropped too.
    if (typeRemoved) {
        UINT types[1] = {type};
        RemoveEvents(types, 1);
    }
}

bool CGVThreadEventQueue::PushEvent(const tagGVEVENT_ITEM& item)
{
    CGVAutoLock_<CGVLock> guard(m_listLock);
    // With m_maxPending at 3, the third event is accepted and the fourth refused, leaving the
    // queue unchanged.
    if (m_pending.size() >= m_maxPending) {
        GVReportToStdout("Event queue overflow, please check your logic!\n");
        return false;
    }
    m_pending.push_back(item);
    return true;
}

bool CGVThreadEventQueue::PopAndDispatch()
{
    tagGVEVENT_ITEM item;
    {
        CGVAutoLock_<CGVLock> guard(m_listLock);
        if (m_pending.empty())
            return false;
        // Copied out before the pop, so the item stays valid while handlers run without m_listLock
        // and may push events themselves.
        item = m_pending.front();
        m_pending.pop_front();
    }
    DispatchEvent(item);
    return true;
}

// Compares addresses, not IsSame, because DispatchEvent asks about the very objects it holds
// references on.
bool CGVThreadEventQueue::IsStillRegistered(UINT type, IGVEventHandler* handler)
{
    CGVAutoLock_<CGVLock> guard(m_observerLock);
    auto found = m_observers.find(type);
    if (found == m_observers.end())
        return false;
    const std::list<IGVEventHandler*>& list = found->second;
    return std::find(list.begin(), list.end(), handler) != list.end();
}

// Calls handlers in registration order until one answers GV_S_EVENT_HANDLED. Returns
// GV_E_NO_OBSERVER when the type has no list, otherwise the result of the last handler called, or
// E_FAIL if none was. If the first of three answers S_OK and the second GV_S_EVENT_HANDLED, the
// third is not called.
HRESULT CGVThreadEventQueue::DispatchEvent(const tagGVEVENT_ITEM& item)
{
    std::vector<IGVEventHandler*> handlers;
    {
        CGVAutoLock_<CGVLock> guard(m_observerLock);
        auto found = m_observers.find(item.uEventType);
        if (found == m_observers.end())
            return GV_E_NO_OBSERVER;
        handlers.reserve(found->second.size());
        for (IGVEventHandler* handler : found->second) {
            handler->AddRef();
            handlers.push_back(handler);
        }
    }
    HRESULT result = E_FAIL;
    bool consumed = false;
    for (IGVEventHandler* handler : handlers) {
        // A handler unregistered by an earlier one of this dispatch is skipped: its owner may
        // be gone already. Our reference keeps the handler itself (and its address) alive, so
        // a new registration cannot be mistaken for it.
        if (!consumed && IsStillRegistered(item.uEventType, handler)) {
            result = InvokeGuarded(handler, item);
            consumed = result == GV_S_EVENT_HANDLED;
        }
        // Skipped handlers must be released too, so the loop does not break once the event is
        // consumed.
        handler->Release();
    }
    return result;
}

void CGVThreadEventQueue::ClearEvents()
{
    std::deque<tagGVEVENT_ITEM> dropped;
    {
        CGVAutoLock_<CGVLock> guard(m_listLock);
        dropped.swap(m_pending);
    }
    // The params are released here, outside the lock.
}

HRESULT CGVThreadEventQueue::RemoveEvents(const UINT* types, UINT count)
{
    if (!types || count == 0)
        return E_FAIL;
    std::deque<tagGVEVENT_ITEM> old;
    {
        CGVAutoLock_<CGVLock> guard(m_listLock);
        old.swap(m_pending);
        // Kept items return in their old order: pending types 5, 7, 5, 9 with 5 to remove become
        // 7, 9. Holding the lock from swap to refill keeps a concurrent push from landing in
        // between.
        for (const tagGVEVENT_ITEM& item : old)
            if (std::find(types, types + count, item.uEventType) == types + count)
                m_pending.push_back(item);
    }
    // `old` releases the dropped params here, outside the lock.
    return S_OK;
}

size_t CGVThreadEventQueue::GetPendingCount()
{
    CGVAutoLock_<CGVLock> guard(m_listLock);
    return m_pending.size();
}

size_t CGVThreadEventQueue::GetObserverCount(UINT type)
{
    CGVAutoLock_<CGVLock> guard(m_observerLock);
    auto found = m_observers.find(type);
    // Using find rather than operator[] keeps a query for an unknown type from adding an empty
    // list.
    return found == m_observers.end() ? 0 : found->second.size();
}

} // namespace Galvane3
