// CGetAutoGroupSetThread: a worker that computes one auto group at a time for the media-set
// manager: kind 0 fills the selection, kind 1 the group-select list. A new request cancels
// the running one through the cancel flag, which the scan reads between photos.
#pragma once

#include <atomic>

#include "browser/media_set_mgr.h"
#include "core/gv_thread.h"

class CGetAutoGroupSetThread : public Galvane3::CGVThread {
public:
    CGetAutoGroupSetThread(CSGVFileView* view, CMediaSetMgr* manager, int kind);

    void OnThreadStart() override;
    void OnThreadEnd() override;

    // Registers (1) or unregisters (0) the work handler on this thread's queue and the result
    // handler on the UI event service; E_FAIL when the UI event service is not reachable.
    HRESULT RegisterHandlers(int on);
    HRESULT StartThread();
    HRESULT StopThread();

    int GetKind() const { return m_nKind; }
    // Written by the UI thread while the scan reads it.
    const std::atomic<int>* GetCancelFlag() const { return &m_bCancel; }
    int IsCancelled() const { return m_bCancel.load(); }
    void SetCancel(int cancel) { m_bCancel.store(cancel); }

private:
    LONG OnWork(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG OnResult(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);

    CGVAutoPtr<CMediaSetMgr> m_pManager;
    CSGVFileView* m_pView; // not counted
    int m_nKind;
    std::atomic<int> m_bCancel{0};
};
