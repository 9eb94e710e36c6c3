// CParsePhotoInfoThread: the media-set manager's parse thread. A folder change reaches it as
// a work request; it lists, parses and groups the folders through the manager, and turns the
// progress events the manager posts to the UI thread into the manager's notifications there.
#pragma once

#include "browser/media_set_mgr.h"
#include "core/gv_thread.h"

class CParsePhotoInfoThread : public Galvane3::CGVThread {
public:
    CParsePhotoInfoThread(CSGVFileView* view, CMediaSetMgr* manager);

    // COM for the worker, as the pictures' readers expect.
    void OnThreadStart() override;
    void OnThreadEnd() override;

    // Registers (1) or unregisters (0) the work handler on this thread's queue and the four
    // progress handlers on the UI event service; E_FAIL when the UI event service is not
    // reachable.
    HRESULT RegisterHandlers(int on);
    HRESULT StartThread();
    // Unregisters, stops and waits, then lets the manager go.
    HRESULT StopThread();

private:
    LONG OnWork(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG OnFolderBegin(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG OnItemsAdded(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG OnItemsParsed(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG OnGrouped(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG OnFolderUnreadable(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG NotifyManager(int code, Galvane3::IGVEventParam* param);

    CGVAutoPtr<CMediaSetMgr> m_pManager;
    CSGVFileView* m_pView; // not counted
};
