// CReadThumbThread: the thumbnail reader's thread. Work requests (which task list to drain)
// arrive on its own queue; the photos it finishes are announced on the UI thread, where the
// loader turns them into the media-set manager's thumbnail notification.
#pragma once

#include "browser/thumb_loader.h"
#include "core/gv_thread.h"

class CReadThumbThread : public Galvane3::CGVThread {
public:
    CReadThumbThread(CThumbLoader* loader, CSGVFileView* view);

    // COM for the worker, as the pictures' readers expect.
    void OnThreadStart() override;
    void OnThreadEnd() override;

    // Registers (1) or unregisters (0) the work handler on this thread's queue and the
    // thumbnail-ready handler on the UI event service; E_FAIL when that is not reachable.
    HRESULT RegisterHandlers(int on);
    HRESULT StartThread();
    // Unregisters, stops and waits, then lets the loader go.
    HRESULT StopThread();

private:
    LONG OnWork(UINT arg1, LONG list, Galvane3::IGVEventParam* param);
    LONG OnThumbReady(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);

    CGVAutoPtr<CThumbLoader> m_pLoader;
    CSGVFileView* m_pView; // not counted
};
