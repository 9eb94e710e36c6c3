// The file view: owner of the thumbnail decoder, the photo information cache, the media-set
// manager and the metadata cache manager.
#include "browser/sgv_file_view.h"

#include "browser/photo_browser_component.h"
#include "browser/sgv_file_bin.h"
#include "browser/sgv_usage.h"
#include "browser/view_grid_mgr.h"

namespace {
const WPARAM kKeyG = 0x47;
}

CSGVFileView::~CSGVFileView()
{
    // A view deleted without UnInit must still stop the threads that point back at it.
    UnInit();
}

int CSGVFileView::Init()
{
    if (!m_pLoadTools)
        m_pLoadTools = new CImageLoadTools();
    if (!m_pPhotoInfoCache)
        m_pPhotoInfoCache = new CPhotoInfoCache();
    if (!m_pMediaSetMgr)
        m_pMediaSetMgr = new CMediaSetMgr(this);
    return m_pMediaSetMgr->Init() ? 1 : 0;
}

int CSGVFileView::SetActive(int shown)
{
    if (!CSGVComponentBase::SetActive(shown))
        return 0;
    if (shown && !m_pGridMgr) {
        m_pGridMgr = new CViewGridMgr(this);
        m_pGridMgr->Init();
    }
    if (m_pGridMgr)
        m_pGridMgr->SetActive(shown);
    return 1;
}

void CSGVFileView::UnInit()
{
    if (m_pGridMgr) {
        m_pGridMgr->UnInit();
        m_pGridMgr = nullptr;
    }
    // The manager stops every worker thread before the cache those threads use goes.
    if (m_pMediaSetMgr) {
        m_pMediaSetMgr->UnInit();
        m_pMediaSetMgr = nullptr;
    }
    delete m_pPhotoInfoCache;
    m_pPhotoInfoCache = nullptr;
    if (m_pDBMgr) {
        m_pDBMgr->UnInit();
        m_pDBMgr = nullptr;
    }
    delete m_pLoadTools;
    m_pLoadTools = nullptr;
}

CMyDBMgr* CSGVFileView::UseDBMgr()
{
    if (!m_bDBMgrCreated.load()) {
        std::lock_guard<std::mutex> making(m_dbMgrMaking);
        if (!m_bDBMgrCreated.load()) {
            m_pDBMgr = new CMyDBMgr(this);
            m_pDBMgr->Init();
            // Set only now: a thread that sees the flag sees a finished manager.
            m_bDBMgrCreated.exchange(1);
        }
    }
    return m_pDBMgr.Get();
}

bool CSGVFileView::OnKeyMessage(PubLumora::Element*, PubLumora::EventArgs* args)
{
    if (!m_nShown || !args)
        return false;
    const MSG* message = LumGetEventMessage(args);
    if (!message || message->message != WM_KEYDOWN || message->wParam != kKeyG)
        return false;
    if (m_pGridMgr)
        m_pGridMgr->ToggleGroupMode();
    const unsigned char value = 0;
    ReportUsage(&value, USAGE_SHORTCUT_KEY);
    return true;
}

void CSGVFileView::SetBinPhotos(const CMediaInfoArray& photos)
{
    CSGVFileBin* bin = m_pOwner ? m_pOwner->GetFileBin() : nullptr;
    if (!bin)
        return;
    bin->ReleaseAll();
    bin->SetPhotos(photos);
    bin->RefreshView();
}
