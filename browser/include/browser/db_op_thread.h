// CDBOPThread: the metadata cache's writer thread. A flush request (EVT_THREAD_WORK, first
// argument 0 normal, 1 forced) on its own queue runs the manager's Flush here.
#pragma once

#include "core/gv_event_handler.h"
#include "core/gv_thread.h"

class CMyDBMgr;
class CSGVFileView;

class CDBOPThread : public Galvane3::CGVThread {
public:
    CDBOPThread(CSGVFileView* view, CMyDBMgr* manager);

    void OnThreadStart() override;
    void OnThreadEnd() override;

    // Registers (1) or unregisters (0) the flush handler on the thread's own queue, when the
    // host interface and its event service are reachable.
    HRESULT RegisterHandlers(int on);
    HRESULT StartThread();
    // Waits for the thread; the manager is forgotten afterwards.
    HRESULT StopThread();

    LONG OnFlushRequest(UINT forced, LONG unused, Galvane3::IGVEventParam* param);

private:
    CMyDBMgr* m_pManager; // not counted; the manager stops this thread before it goes
    CSGVFileView* m_pView;
};
