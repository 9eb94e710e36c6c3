// CSGVFileView: the file view in the browser's centre, owner of the machinery behind the
// thumbnail grid: the photo information cache and the media-set manager (which owns the
// parse and auto-group threads). The other components reach them through the browser's
// GetFileView; the grid's selection reaches the photo bin through SetBinPhotos.
#pragma once

#include <atomic>

#include "browser/media_set_mgr.h"
#include "browser/photo_info_cache.h"
#include "browser/sgv_component_base.h"
#include "browser/view_grid_mgr.h"

class CSGVFileView : public CSGVComponentBase {
public:
    using CSGVComponentBase::CSGVComponentBase;
    ~CSGVFileView() override;

    // Makes the photo information cache and the media-set manager and runs the manager's
    // Init; 1 when that succeeded.
    int Init() override;
    // The first showing makes the thumbnail grid; hiding keeps it.
    int SetActive(int shown) override;
    // The media-set manager first (it stops every worker thread), then the cache.
    void UnInit() override;
    // G (key down) while shown: group-select mode and a usage report; never handled, so the
    // next component sees the key too.
    void OnKeyMessage(PubLumora::Element* sender, PubLumora::EventArgs* args, int* handled) override;

    // Empties the photo bin and fills it with copies of the non-null records, in order.
    void SetBinPhotos(const CMediaInfoArray& photos);

    // Not referenced; null before Init and after UnInit.
    CMediaSetMgr* GetMediaSetMgr() const { return m_pMediaSetMgr.Get(); }
    // Any thread while the manager's threads run.
    CPhotoInfoCache* GetPhotoInfoCache() const { return m_pPhotoInfoCache; }
    int IsDBMgrCreated() const { return m_bDBMgrCreated.load(); }
    // Not referenced; null until the view is first shown.
    CViewGridMgr* GetGridMgr() const { return m_pGridMgr.Get(); }

private:
    CPhotoInfoCache* m_pPhotoInfoCache = nullptr; // owned
    CGVAutoPtr<CMediaSetMgr> m_pMediaSetMgr;
    CGVAutoPtr<CViewGridMgr> m_pGridMgr;
    std::atomic<int> m_bDBMgrCreated{0};
};
