// CSGVFileView: the file view in the browser's centre, owner of the machinery behind the
// thumbnail grid: the thumbnail decoder, the photo information cache, the media-set manager
// (which owns the parse and auto-group threads and the thumbnail loader) and the metadata
// cache manager, which whichever worker needs it first opens on its own thread. The other
// components reach them through the browser's GetFileView; the grid's selection reaches the
// photo bin through SetBinPhotos.
#pragma once

#include <atomic>
#include <mutex>

#include "browser/image_load_tools.h"
#include "browser/media_set_mgr.h"
#include "browser/my_db_mgr.h"
#include "browser/photo_info_cache.h"
#include "browser/sgv_component_base.h"
#include "browser/view_grid_mgr.h"

class CSGVFileView : public CSGVComponentBase {
public:
    using CSGVComponentBase::CSGVComponentBase;
    ~CSGVFileView() override;

    // Makes the load tools, the photo information cache and the media-set manager and runs
    // the manager's Init; 1 when that succeeded.
    int Init() override;
    // The first showing makes the thumbnail grid; hiding keeps it.
    int SetActive(int shown) override;
    // The media-set manager first (it stops every worker thread, the thumbnail reader too),
    // then the photo information cache, the metadata cache manager and the load tools.
    void UnInit() override;
    // Worker threads (the parse thread, before it reads a photo, and the thumbnail reader): the
    // first call makes and opens the metadata cache manager, then marks it created whatever the
    // opening gave (a cache that cannot be opened is not retried); a call racing it waits for
    // it. Answers the manager (not referenced), null without one.
    CMyDBMgr* UseDBMgr();
    // G (key down) while shown: group-select mode and a usage report; true when it did.
    [[nodiscard]] bool OnKeyMessage(PubLumora::Element* sender, PubLumora::EventArgs* args) override;

    // Empties the photo bin and fills it with copies of the non-null records, in order.
    void SetBinPhotos(const CMediaInfoArray& photos);

    // Not referenced; null before Init and after UnInit.
    CMediaSetMgr* GetMediaSetMgr() const { return m_pMediaSetMgr.Get(); }
    // Any thread while the manager's threads run.
    CPhotoInfoCache* GetPhotoInfoCache() const { return m_pPhotoInfoCache; }
    int IsDBMgrCreated() const { return m_bDBMgrCreated.load(); }
    // Not referenced. Read on other threads only after IsDBMgrCreated answered 1.
    CMyDBMgr* GetDBMgr() const { return m_pDBMgr.Get(); }
    // Null before Init and after UnInit.
    const CImageLoadTools* GetLoadTools() const { return m_pLoadTools; }
    // Not referenced; null until the view is first shown.
    CViewGridMgr* GetGridMgr() const { return m_pGridMgr.Get(); }

private:
    CImageLoadTools* m_pLoadTools = nullptr; // owned
    CGVAutoPtr<CMyDBMgr> m_pDBMgr;
    CPhotoInfoCache* m_pPhotoInfoCache = nullptr; // owned
    CGVAutoPtr<CMediaSetMgr> m_pMediaSetMgr;
    CGVAutoPtr<CViewGridMgr> m_pGridMgr;
    std::atomic<int> m_bDBMgrCreated{0};
    std::mutex m_dbMgrMaking; // one maker of the manager
};
