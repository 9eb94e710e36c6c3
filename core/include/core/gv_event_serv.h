// IGVEventServ, the place where components register handlers for event types and to which
// they send or post events, and CGVEventServBase, its thread-independent part over a
// CGVThreadEventQueue. Worker threads and the UI thread's assist window derive from it and
// supply SendEvent and PostEvent for their own thread.
#pragma once

#include "core/gv_event_codes.h"
#include "core/gv_event_handler.h"
#include "core/gv_event_param.h"
#include "core/gv_event_queue.h"
#include "core/gv_object.h"
#include "win/types.h"
#include "win/unknown.h"

namespace Galvane3 {

// {59D643B8-E52A-4D1D-BDC6-442844E201C2}
inline constexpr IID IID_IGVEventServ = {0x59D643B8, 0xE52A, 0x4D1D, {0xBD, 0xC6, 0x44, 0x28, 0x44, 0xE2, 0x01, 0xC2}};

struct IGVEventServ : public IUnknown {
    virtual HRESULT RegisterObserver(IGVEventHandler* handler) = 0;
    virtual HRESULT UnregisterObserver(IGVEventHandler* handler) = 0;
    // Dispatches at once; allowed only on the service's own thread.
    virtual HRESULT SendEvent(UINT eventType, UINT arg1, LONG arg2, IGVEventParam* param) = 0;
    // Queues the event for the service's thread and returns; any thread may post. E_FAIL when
    // the queue is full and the event was dropped.
    virtual HRESULT PostEvent(UINT eventType, UINT arg1, LONG arg2, IGVEventParam* param) = 0;
    virtual HRESULT RemoveEvents(const UINT* eventTypes, UINT count) = 0;
    virtual HRESULT ClearEvents() = 0;
};

class CGVEventServBase : public IGVEventServ, public CGVUnknown {
public:
    // E_FAIL for a null handler; the handler is filed under its own event type.
    HRESULT RegisterObserver(IGVEventHandler* handler) override;
    HRESULT UnregisterObserver(IGVEventHandler* handler) override;
    HRESULT RemoveEvents(const UINT* eventTypes, UINT count) override;
    HRESULT ClearEvents() override;

protected:
    CGVThreadEventQueue m_eventQueue;
};

} // namespace Galvane3
