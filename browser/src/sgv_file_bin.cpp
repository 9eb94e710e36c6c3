// The photo bin's photos and the set it hands to a plug-in.
#include "browser/sgv_file_bin.h"

#include "browser/media_set_mgr.h"
#include "browser/same_path.h"
#include "browser/sgv_file_bin_app_logic.h"
#include "browser/sgv_file_view.h"
#include "browser/sgv_usage.h"
#include "browser/view_grid_mgr.h"
#include "lumora/application.h"
#include "lumora/controls.h"

namespace {
const WPARAM kKeyEnter = 13;
// The low-light plug-in's type.
const int kLowLightPlugin = 1;
} // namespace

CSGVFileBin::~CSGVFileBin()
{
    UnInit();
}

void CSGVFileBin::UnInit()
{
    if (m_pAppLogic) {
        m_pAppLogic->UnInit();
        m_pAppLogic = nullptr;
    }
    ReleaseAll();
}

int CSGVFileBin::SetActive(int shown)
{
    if (!CSGVComponentBase::SetActive(shown))
        return 0;
    if (shown && !m_pAppLogic) {
        m_pAppLogic = new CSGVFileBinAppLogic(this);
        m_pAppLogic->Init();
    }
    if (m_pAppLogic)
        m_pAppLogic->SetShown(m_nShown);
    return 1;
}

bool CSGVFileBin::OnKeyMessage(PubLumora::Element*, PubLumora::EventArgs* args)
{
    if (!m_nShown || !args)
        return false;
    const MSG* message = LumGetEventMessage(args);
    if (!message || message->message != WM_KEYDOWN || message->wParam != kKeyEnter)
        return false;
    if (GetPhotoCount() < 3)
        return false;
    // A focused button takes its own Enter (the title row's menu button a closed box gave the
    // keys back to): the bin's Enter is for when the keys are on no control that takes one.
    PubLumora::Application* app = PubLumora::Application::GetCurrent();
    PubLumora::Element* focus = app ? app->GetFocusedElement() : nullptr;
    if (focus &&
        (focus->GetType() == PubLumora::LUM_KIND_BUTTON ||
         focus->GetType() == PubLumora::LUM_KIND_CHECKBOX) &&
        static_cast<PubLumora::Button*>(focus)->TakesEnter() && focus->IsEnabled())
        return false;
    const unsigned char value = 1;
    ReportUsage(&value, USAGE_SHORTCUT_KEY);
    ProcessPhotos();
    return true;
}

void CSGVFileBin::ProcessPhotos()
{
    CGVAutoPtr<IAPPFramework> framework;
    if (FAILED(GetFramework(&framework)) || !framework)
        return;
    // The plug-in reads each path through a buffer of MAX_PATH + 1 characters, and a path that
    // does not fit fails its launch with nothing shown: the user is told which photo instead.
    for (CMediaInfo* photo : m_photos) {
        wchar_t path[MAX_PATH + 1] = {};
        if (photo && FAILED(photo->GetFilePath(path))) {
            CZelStringW text = LoadString("IDS_BIN_PATH_TOO_LONG");
            text += L" ";
            text += photo->GetPath();
            ShowMessageBox(text.GetString(), LoadString("IDS_APPTITLE").GetString());
            return;
        }
    }
    CSGVFileView* view = GetFileView();
    CViewGridMgr* grid = view ? view->GetGridMgr() : nullptr;
    const unsigned char mode = grid && grid->IsGroupMode() ? 1 : 0;
    ReportUsage(&mode, USAGE_GROUP_SELECT_MODE);
    const unsigned char start = 1;
    ReportUsage(&start, USAGE_PROCESS_START);
    const int count = GetPhotoCount();
    const unsigned char counted = static_cast<unsigned char>(count > 255 ? 255 : count);
    ReportUsage(&counted, USAGE_PROCESS_PHOTO_COUNT);
    framework->RunPlugin(kLowLightPlugin, nullptr);
}

void CSGVFileBin::UnselectInView(const wchar_t* path)
{
    CSGVFileView* view = GetFileView();
    if (!view || !path)
        return;
    if (CMediaSetMgr* sets = view->GetMediaSetMgr())
        sets->Unselect(path);
    if (CViewGridMgr* grid = view->GetGridMgr())
        grid->UpdateItemMark(path);
}

void CSGVFileBin::RemovePhoto(const wchar_t* path)
{
    if (!path)
        return;
    // The path may belong to the record removed below.
    CZelStringW kept(path);
    UnselectInView(kept);
    for (auto it = m_photos.begin(); it != m_photos.end(); ++it) {
        if (*it && SGVIsSamePath((*it)->GetPath(), kept)) {
            CMediaInfo* photo = *it;
            m_photos.erase(it);
            photo->Release();
            break;
        }
    }
    RefreshView();
}

void CSGVFileBin::RefreshView()
{
    if (m_pAppLogic)
        m_pAppLogic->Refresh();
}

CZelStringW CSGVFileBin::GetPhotoPath(int index) const
{
    if (index < 0 || index >= GetPhotoCount() || !m_photos[index])
        return CZelStringW();
    return m_photos[index]->GetPath();
}

void CSGVFileBin::SetPhotos(const CMediaInfoArray& photos)
{
    for (CMediaInfo* photo : photos) {
        if (!photo)
            continue;
        // The bin's own copy keeps its information and thumbnail when the folder changes.
        CMediaInfo* copy = new CMediaInfo(*photo);
        copy->AddRef();
        m_photos.push_back(copy);
    }
}

void CSGVFileBin::ReleaseAll()
{
    ReleaseMediaInfoArray(m_photos);
}

HRESULT CSGVFileBin::GetMediaSet(IMediaInfoSet** out)
{
    if (!out)
        return E_FAIL;
    CMediaSetBase* set = new CMediaSetBase();
    set->AddRef();
    for (CMediaInfo* photo : m_photos)
        set->Add(photo);
    *out = set;
    return S_OK;
}

HRESULT CSGVFileBin::FindPhoto(const wchar_t* path, CMediaInfo** out)
{
    if (!path || !out)
        return E_FAIL;
    for (CMediaInfo* photo : m_photos) {
        if (photo && SGVIsSamePath(photo->GetPath(), path)) {
            photo->AddRef();
            *out = photo;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CSGVFileBin::ClearAll()
{
    for (int i = 0; i < GetPhotoCount(); ++i)
        UnselectInView(GetPhotoPath(i));
    ReleaseAll();
    RefreshView();
    return S_OK;
}
