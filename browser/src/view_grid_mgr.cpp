// The thumbnail grid's logic and its grid control.
#include "browser/view_grid_mgr.h"

#include "browser/media_set_mgr.h"
#include "browser/photo_browser_component.h"
#include "browser/sgv_app_logic.h"
#include "browser/sgv_file_view.h"
#include "browser/sgv_usage.h"
#include "browser/thumb_loader.h"
#include "browser/view_file_info_tips.h"
#include "browser/view_temp_grid_item.h"
#include "core/gv_event_param.h"
#include "core/gv_tracklog.h"
#include "lumora/events.h"
#include "win/system_info.h"
#include <chrono>
#include <cwchar>

namespace {
// Keeps the thumbnail grid in step with the current media set. Init finds the elements, loads the
// photos already in the set and then registers for set notifications; from there OnMediaSetNotify
// clears the grid, adds batches, refreshes thumbnails and redraws marks. The grid's item array and
// m_listed, the paths it shows, have to change together. Selection and group state live in the
// media set manager, and the items ask it when they draw a mark. UnInit takes things down while
// m_pView is still set, because the profile and the manager are reached through it.
const UINT kObservedCodes[] = {MEDIASET_NOTIFY_FOLDER_CHANGING,   MEDIASET_NOTIFY_ITEMS_ADDED,
                               MEDIASET_NOTIFY_ITEMS_PARSED,      MEDIASET_NOTIFY_GROUPED,
                               MEDIASET_NOTIFY_THUMB_READY,       MEDIASET_NOTIFY_AUTO_GROUP,
                               MEDIASET_NOTIFY_AUTO_GROUP_SELECT, MEDIASET_NOTIFY_FOLDER_UNREADABLE};

// Uses the steady clock, so a change of the system time during the measurement cannot distort the
// result.
int GridElapsedMs(std::chrono::steady_clock::time_point start)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

// The cast relies on a rule of this code: the items put into the grid are CViewTempGridItem
// objects. Adding another kind would break the callers.
CViewTempGridItem* ItemAt(CMyTemplateGridCtrl* control, int index)
{
    return control ? static_cast<CViewTempGridItem*>(control->GetItem(index)) : nullptr;
}

// Gives 0 for a missing control or array, so the loops over the items need no null check of their
// own.
int ItemCount(CViewTempGridCtrl* control)
{
    CMyGridItemArray* items = control ? control->GetItems() : nullptr;
    return items ? items->GetCount() : 0;
}
} // namespace

// The control and the manager refer to each other from here on, until Uninit clears the control's
// side.
CViewTempGridCtrl::CViewTempGridCtrl(PubLumora::TemplateGrid* grid, CViewGridMgr* manager, CSGVFileView* view)
    : CMyTemplateGridCtrl(grid, manager), m_pView(view), m_pManager(manager)
{
}

CViewTempGridCtrl::~CViewTempGridCtrl() = default;

int CViewTempGridCtrl::Init()
{
    if (!CMyTemplateGridCtrl::Init())
        return 0;
    // Read only after the base class has initialised; 0 when there is no grid.
    m_nItemSize = GetGrid() ? static_cast<int>(GetGrid()->GetItemSize()) : 0;
    return 1;
}

void CViewTempGridCtrl::Uninit()
{
    CMyTemplateGridCtrl::Uninit();
    // The manager holds this control; dropping the back reference breaks the cycle.
    m_pManager = nullptr;
}

CMyGridItemArray* CViewTempGridCtrl::GetItems() const
{
    return GetItemArray();
}

// Passes the first and last visible item index to the manager, which loads thumbnails and updates
// the edge lines. Nothing is passed on after Uninit.
int CViewTempGridCtrl::OnVisibleRangeChanged(PubLumora::Element*, PubLumora::EventArgs* args)
{
    if (m_pManager && args)
        m_pManager->OnVisibleRange(LumGetEventItemIndex(args), LumGetEventLastIndex(args));
    return 0;
}

// Answers true for a key press that carries arguments, without acting on it or calling the base
// class.
bool CViewTempGridCtrl::OnKeyDown(PubLumora::Element*, PubLumora::EventArgs* args)
{
    return args != nullptr;
}

bool CViewTempGridCtrl::OnKeyUp(PubLumora::Element*, PubLumora::EventArgs* args)
{
    return args != nullptr;
}

CViewGridMgr::CViewGridMgr(CSGVFileView* view) : m_pView(view) {}

CViewGridMgr::~CViewGridMgr() = default;

// Looked up through the view on each call instead of being stored, so it turns null once UnInit
// clears m_pView. Callers must test the result.
CMediaSetMgr* CViewGridMgr::GetMediaSetMgr() const
{
    return m_pView ? m_pView->GetMediaSetMgr() : nullptr;
}

void CViewGridMgr::RegisterEventHandlers()
{
    if (m_pGroupCheck)
        BindElementHandler(m_pGroupCheck.Get(), LUM_EVT_CLICK, &CViewGridMgr::ToggleGroupMode);
}

// Returns 0 with nothing changed if the list's root element cannot be found. Otherwise the root is
// set first, since the later steps search below it, and observers are registered only after the
// grid has been loaded.
int CViewGridMgr::Init()
{
    CSimpleGalvane* browser = m_pView ? m_pView->GetOwner() : nullptr;
    CSGVAppLogic* logic = browser ? browser->GetAppLogic() : nullptr;
    PubLumora::Element* layout = logic ? logic->GetLayoutRoot() : nullptr;
    CGVAutoPtr<PubLumora::Element> root;
    if (!layout || !layout->FindName("Dpn_PicsList", &root) || !root)
        return 0;

    CGVAutoPtr<IAPPProfile> profile;
    // Group mode is on by default when the profile holds no value; whatever is stored is reduced
    // to 0 or 1.
    if (SUCCEEDED(m_pView->GetProfile(&profile)) && profile)
        m_bGroupMode = profile->GetUserInt(L"App_SGV_View", L"GroupSelect", 1) ? 1 : 0;

    SetRootElement(root);
    PubLumora::Element* found = nullptr;
    if (root->FindName("Chk_Group", &found) && found) {
        // The element is found by name only, so its kind is checked before the cast. Without a
        // check box m_pGroupCheck stays null and ToggleGroupMode cannot switch the mode.
        if (found->GetType() == PubLumora::LUM_KIND_CHECKBOX) {
            m_pGroupCheck = static_cast<PubLumora::CheckBox*>(found);
            m_pGroupCheck->SetChecked(m_bGroupMode);
        }
        // Drops the reference that FindName gave; m_pGroupCheck keeps its own.
        found->Release();
    }
    root->FindName("Pan_PicLineT", &m_pLineTop);
    root->FindName("Pan_PicLineB", &m_pLineBottom);
    root->FindName("Txt_PicNotice", &m_pNotice);
    ShowFolderNotice(nullptr, 0);
    if (m_pLineTop && m_pLineBottom) {
        m_pLineTop->SetVisibility(PubLumora::LUM_COLLAPSED);
        m_pLineBottom->SetVisibility(PubLumora::LUM_COLLAPSED);
    }
    InitTemplateGrid();
    RegisterObservers(1);
    RegisterEventHandlers();
    // A repeated Init keeps the existing tip object instead of making a second one with its own
    // timer and handlers.
    if (!m_pTips) {
        m_pTips = new CViewFileInfoTips(this, m_pView);
        m_pTips->Init(root);
    }
    return 1;
}

void CViewGridMgr::UnInit()
{
    // Keeps this object alive to the end, as the releases below may drop the references others
    // hold on it.
    CGVAutoPtr<CViewGridMgr> self(this);
    if (m_pTips) {
        // Goes first because the tip stops its timer through the view and refers back to this
        // manager.
        m_pTips->UnInit();
        m_pTips = nullptr;
    }
    // The group mode has to be saved before m_pView is cleared, since the profile comes from the
    // view.
    if (m_pView) {
        CGVAutoPtr<IAPPProfile> profile;
        if (SUCCEEDED(m_pView->GetProfile(&profile)) && profile)
            profile->SetUserInt(L"App_SGV_View", L"GroupSelect", m_bGroupMode ? 1 : 0);
    }
    UnregisterEventHandlers();
    // Also needs m_pView: with the view gone GetMediaSetMgr returns null and the observers would
    // stay registered.
    RegisterObservers(0);
    if (m_pGridCtrl) {
        // Uninit clears the control's pointer back to this manager before the control is let go.
        m_pGridCtrl->Uninit();
        m_pGridCtrl = nullptr;
    }
    m_placeholders.clear();
    m_listed.clear();
    m_pView = nullptr;
    m_pGroupCheck = nullptr;
    m_pLineTop = nullptr;
    m_pLineBottom = nullptr;
    m_pNotice = nullptr;
    SetRootElement(nullptr);
}

// The state is stored even if there is no root element to show or hide yet.
void CViewGridMgr::SetActive(int shown)
{
    m_bShown = shown;
    if (m_pRootElement)
        m_pRootElement->SetVisibility(shown ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
}

void CViewGridMgr::RegisterObservers(int on)
{
    CMediaSetMgr* sets = GetMediaSetMgr();
    if (!sets)
        return;
    // One observer is registered per code. Removal builds its records with the same object,
    // callback and code as registration, so the two can be matched.
    for (UINT code : kObservedCodes) {
        tagMEDIASET_OBSERVER observer;
        observer.pObject = static_cast<CAppLogicBase*>(this);
        observer.pfnCallback = static_cast<MEDIASET_NOTIFY_CALLBACK>(&CViewGridMgr::OnMediaSetNotify);
        observer.nCode = static_cast<int>(code);
        observer.bEnabled = 1;
        if (on)
            sets->RegisterObserver(&observer);
        else
            sets->UnregisterObserver(&observer);
    }
}

void CViewGridMgr::InitTemplateGrid()
{
    if (!m_pRootElement || !m_pView)
        return;
    auto start = std::chrono::steady_clock::now();
    PubLumora::Element* found = nullptr;
    if (!m_pRootElement->FindName("Tmg_PicsList", &found) || !found)
        return;
    CGVAutoPtr<PubLumora::Element> holder(found);
    // The holder has taken its own reference, so the one from FindName can go while found stays
    // usable.
    found->Release();
    // The cast below is valid only for a template grid; another kind of element leaves the manager
    // without a grid control.
    if (found->GetType() != PubLumora::LUM_KIND_TEMPLATE_GRID)
        return;
    auto* grid = static_cast<PubLumora::TemplateGrid*>(found);
    m_pGridCtrl = new CViewTempGridCtrl(grid, this, m_pView);
    if (!m_pGridCtrl->Init())
        return;
    grid->SetPadding(0.0);
    grid->SetItemSpacing(1);
    grid->SetLayoutScale(1.0);
    grid->ClearItems();

    CGVAutoPtr<CMyGridItemArray> items(new CMyGridItemArray());
    m_listed.clear();
    CMediaSetMgr* sets = GetMediaSetMgr();
    CMediaSetBase* set = sets ? sets->GetCurrentSet() : nullptr;
    CMediaInfoArray photos;
    // Copies the current set into a local array, which ReleaseMediaInfoArray must give back after
    // the loop.
    if (set)
        set->AppendTo(photos);
    for (CMediaInfo* photo : photos) {
        // A null entry ends the list; nothing after it is added.
        if (!photo)
            break;
        // The record's own path: a Linux path may run far beyond MAX_PATH.
        const wchar_t* path = photo->GetPath();
        CGVAutoPtr<CViewTempGridItem> item(new CViewTempGridItem(path, photo, m_pView, this));
        items->InsertAt(items->GetCount(), item);
        // Recorded so that BatchAdd can skip this photo if a later notification reports it again.
        m_listed.insert(path);
    }
    ReleaseMediaInfoArray(photos);
    // The full array is handed over in one call instead of item by item.
    m_pGridCtrl->SetItemArray(items);
    GV_TRACE_LOG(L"---->(TID:%d)CViewGridMgr::InitTemplateGrid ,Time = %d\n",
                 static_cast<int>(GetCurrentThreadId()), GridElapsedMs(start));
}

// Handles the codes in kObservedCodes. Notices about folders or files are checked against the
// current folders first, so one that arrives after the user has moved on does not touch the new
// grid.
HRESULT CViewGridMgr::OnMediaSetNotify(UINT code, UINT, LONG, Galvane3::IGVEventParam* param, LONG, int*)
{
    CMediaSetMgr* sets = GetMediaSetMgr();
    if (!sets)
        return E_FAIL;
    // Guards against the manager being released by something a case below sets off.
    CGVAutoPtr<CViewGridMgr> self(this);
    switch (code) {
    case MEDIASET_NOTIFY_FOLDER_CHANGING:
        ClearGrid();
        ShowFolderNotice(nullptr, 0);
        break;
    case MEDIASET_NOTIFY_FOLDER_UNREADABLE: {
        auto* info = Galvane3::GVGetEventData<tagMEDIASET_NOTIFY_INFO>(param);
        // nCount carries the error code in this notification, not a number of photos.
        if (info && sets->IsInCurrentFolders(info->strFolderPath.GetString()))
            ShowFolderNotice(info->strFolderPath.GetString(), info->nCount);
        break;
    }
    case MEDIASET_NOTIFY_ITEMS_ADDED: {
        auto start = std::chrono::steady_clock::now();
        auto* info = Galvane3::GVGetEventData<tagMEDIASET_NOTIFY_INFO>(param);
        if (!info || !sets->IsInCurrentFolders(info->strFolderPath.GetString()))
            break;
        CMediaSetBase* set = sets->GetCurrentSet();
        CMediaInfoArray photos;
        // The notification names only the first new file and a count; the photos themselves are
        // fetched from the set.
        if (set)
            set->GetItemsFrom(info->strFilePath.GetString(), photos, info->nCount);
        if (!photos.empty())
            BatchAdd(photos);
        GV_TRACE_LOG(L"---->(TID:%d)CViewGridMgr::Batch Add to Tempgrid UI ItemNum = %d,time %d \n",
                     static_cast<int>(GetCurrentThreadId()), static_cast<int>(photos.size()),
                     GridElapsedMs(start));
        ReleaseMediaInfoArray(photos);
        break;
    }
    case MEDIASET_NOTIFY_THUMB_READY: {
        auto* info = Galvane3::GVGetEventData<tagMEDIASET_NOTIFY_INFO>(param);
        if (!info || info->strFilePath.IsEmpty())
            break;
        std::wstring folder = info->strFilePath.GetString();
        // Cuts the file name but keeps the separator: \"/a/b.jpg\" becomes \"/a/\". Without a
        // separator npos + 1 is 0, and the whole string is erased.
        folder.erase(folder.find_last_of(L"/\\") + 1);
        if (sets->IsInCurrentFolders(folder.c_str()))
            UpdateItemThumb(info->strFilePath.GetString());
        break;
    }
    case MEDIASET_NOTIFY_AUTO_GROUP: {
        auto* condition = Galvane3::GVGetEventData<tagGroupCondition>(param);
        // A result worked out for another folder list is dropped.
        if (!condition || !sets->IsSameFolderList(condition->folderList))
            break;
        // The marks, the bin and the preview are brought up to date together: the photos are now
        // selected, so the preview of what would be selected is switched off.
        RefreshVisibleMarks();
        CMediaInfoArray selection;
        sets->GetSelection(selection);
        if (m_pView)
            m_pView->SetBinPhotos(selection);
        ReleaseMediaInfoArray(selection);
        ShowGroupPreview(0);
        break;
    }
    case MEDIASET_NOTIFY_AUTO_GROUP_SELECT:
        // A search that ends after the pointer left its photo previews nothing.
        ShowGroupPreview(m_bGroupMode && HoveredItem() ? 1 : 0);
        break;
    default:
        break;
    }
    return S_OK;
}

// Replaces the items by an empty array and empties m_listed with them; a path left behind could
// make BatchAdd skip a photo that is no longer shown.
void CViewGridMgr::ClearGrid()
{
    if (m_pGridCtrl) {
        CGVAutoPtr<CMyGridItemArray> items(new CMyGridItemArray());
        m_pGridCtrl->SetItemArray(items);
    }
    m_listed.clear();
}

// Appends to a filled grid, skipping known paths, or gives an empty grid a whole new array.
// Returns 0 only when there is no grid control or nothing to add.
int CViewGridMgr::BatchAdd(const CMediaInfoArray& photos)
{
    if (!m_pGridCtrl || photos.empty())
        return 0;
    auto pathOf = [](CMediaInfo* photo) { return std::wstring(photo->GetPath().GetString()); };
    if (ItemCount(m_pGridCtrl) > 0) {
        for (CMediaInfo* photo : photos) {
            if (!photo)
                break;
            std::wstring path = pathOf(photo);
            // Photos loaded by InitTemplateGrid or an earlier batch may be reported again, and
            // would otherwise appear twice.
            if (m_listed.count(path))
                continue;
            CGVAutoPtr<CViewTempGridItem> item(new CViewTempGridItem(path.c_str(), photo, m_pView, this));
            m_pGridCtrl->AppendItem(item);
            m_listed.insert(path);
        }
        return 1;
    }
    CGVAutoPtr<CMyGridItemArray> items(new CMyGridItemArray());
    // The grid is empty here, so paths still recorded are stale.
    m_listed.clear();
    for (CMediaInfo* photo : photos) {
        if (!photo)
            break;
        std::wstring path = pathOf(photo);
        CGVAutoPtr<CViewTempGridItem> item(new CViewTempGridItem(path.c_str(), photo, m_pView, this));
        items->InsertAt(items->GetCount(), item);
        m_listed.insert(path);
    }
    m_pGridCtrl->SetItemArray(items);
    // Only this branch asks for thumbnails; appending leaves that to OnVisibleRange.
    PrepareVisibleThumbs(0, static_cast<int>(photos.size()));
    return 1;
}

void CViewGridMgr::PrepareVisibleThumbs(int first, int last)
{
    CMediaSetMgr* manager = GetMediaSetMgr();
    if (CThumbLoader* loader = manager ? manager->GetThumbLoader() : nullptr)
        loader->PrepareVisibleThumbs(first, last);
}

int CViewGridMgr::ToggleGroupMode(PubLumora::Element*, PubLumora::EventArgs*)
{
    CGVAutoPtr<CViewGridMgr> self(this);
    const unsigned char value = 1;
    // Reported before the check box test, so the click counts even when the mode cannot change.
    if (m_pView)
        m_pView->ReportUsage(&value, USAGE_GROUP_TOGGLE);
    if (!m_pGroupCheck)
        return 0;
    // The member decides and the check box follows it, so the two agree whatever state the click
    // itself left in the box.
    m_bGroupMode = m_bGroupMode ? 0 : 1;
    m_pGroupCheck->SetChecked(m_bGroupMode);
    CMediaSetMgr* sets = GetMediaSetMgr();
    if (!sets)
        return 0;
    // Switching off drops the pending group search and hides its marks. Switching on previews the
    // photo under the pointer at once, without waiting for it to move.
    if (!m_bGroupMode) {
        sets->SetGroupSelectCondition(nullptr);
        ShowGroupPreview(0);
    } else {
        RefreshHoverPreview();
    }
    return 0;
}

// Returns the placeholder picture, decoded on first use and then shared by the items through
// m_placeholders. An unreadable file is stored too, so it is not tried again for each item.
CColorThumb* CViewGridMgr::GetNoThumbImage()
{
    PubLumora::Application* application = m_pView ? m_pView->GetApplication() : nullptr;
    std::wstring path = application ? application->GetProgramFolder() : L"";
    if (application)
        application->Release();
    // \"/opt/app\" and \"/opt/app/\" both lead to \"/opt/app/UI/Icons/IconNoThumb.png\", and so to
    // the same cache entry.
    if (!path.empty() && path.back() != L'/')
        path += L'/';
    path += L"UI/Icons/IconNoThumb.png";
    auto found = m_placeholders.find(path);
    if (found != m_placeholders.end())
        return found->second;
    CColorThumb* thumb = new CColorThumb(path.c_str());
    m_placeholders[path] = thumb;
    return thumb;
}

// Searches from the start and stops at the first match, which is enough because the grid lists a
// path once. The comparison is case-sensitive.
void CViewGridMgr::UpdateItemThumb(const wchar_t* path)
{
    int count = ItemCount(m_pGridCtrl);
    for (int i = 0; i < count; ++i) {
        CViewTempGridItem* item = ItemAt(m_pGridCtrl, i);
        if (item && wcscmp(item->GetPath(), path) == 0) {
            item->RefreshUI();
            return;
        }
    }
}

// Same search as UpdateItemThumb, but only the selection mark is redrawn and the picture is left
// alone.
void CViewGridMgr::UpdateItemMark(const wchar_t* path)
{
    int count = ItemCount(m_pGridCtrl);
    for (int i = 0; i < count; ++i) {
        CViewTempGridItem* item = ItemAt(m_pGridCtrl, i);
        if (item && wcscmp(item->GetPath(), path) == 0) {
            item->UpdateMark();
            return;
        }
    }
}

void CViewGridMgr::RefreshVisibleMarks()
{
    if (!m_pGridCtrl || !m_pGridCtrl->GetGrid())
        return;
    int first = -1, last = -1;
    m_pGridCtrl->GetGrid()->GetVisibleRange(&first, &last);
    // With no visible range first stays -1 and the loop does not run.
    for (int i = first; i >= 0 && i <= last; ++i)
        if (CViewTempGridItem* item = ItemAt(m_pGridCtrl, i))
            item->UpdateMark();
}

// With on set, each item still checks whether it belongs to the group, so just the members get the
// mark. Items without an element have nothing to draw and are skipped.
void CViewGridMgr::ShowGroupPreview(int on)
{
    int count = ItemCount(m_pGridCtrl);
    for (int i = 0; i < count; ++i) {
        CViewTempGridItem* item = ItemAt(m_pGridCtrl, i);
        if (item && item->GetElement())
            item->ShowGroupMark(on);
    }
}

// Returns a borrowed pointer, or null when the pointer is over no item. Only items that have an
// element can match.
CViewTempGridItem* CViewGridMgr::HoveredItem() const
{
    int count = ItemCount(m_pGridCtrl);
    for (int i = 0; i < count; ++i) {
        CViewTempGridItem* item = ItemAt(m_pGridCtrl, i);
        if (item && item->GetElement() && item->GetElement()->IsMouseOver())
            return item;
    }
    return nullptr;
}

// A null folder hides the notice. Otherwise the error picks one of two specific texts, and any
// other code gets the general one.
void CViewGridMgr::ShowFolderNotice(const wchar_t* folder, int error)
{
    if (!m_pNotice)
        return;
    if (!folder || !m_pView) {
        m_pNotice->SetVisibility(PubLumora::LUM_COLLAPSED);
        return;
    }
    const char* key = error == ERROR_ACCESS_DENIED    ? "IDS_SGV_VIEW_FOLDER_DENIED"
                      : error == ERROR_PATH_NOT_FOUND ? "IDS_SGV_VIEW_FOLDER_GONE"
                                                      : "IDS_SGV_VIEW_FOLDER_UNREADABLE";
    // The folder's path follows the text, so no format reads it.
    CZelStringW text = m_pView->LoadString(key);
    text += L" ";
    text += folder;
    m_pNotice->SetText(text);
    m_pNotice->SetVisibility(PubLumora::LUM_VISIBLE);
}

void CViewGridMgr::RefreshHoverPreview()
{
    if (CViewTempGridItem* item = HoveredItem())
        item->HoverPreview();
}

void CViewGridMgr::ShowMessage(const char* key, int argument, int hasArgument)
{
    if (!m_pView)
        return;
    CZelStringW text = m_pView->LoadString(key);
    CZelStringW caption = m_pView->LoadString("IDS_APPTITLE");
    // The text is used as a format only when there is an argument; it must then take exactly one
    // int. Otherwise it is shown as it is, percent signs included.
    if (hasArgument) {
        wchar_t buffer[512] = {};
        swprintf(buffer, 512, text.GetString(), argument);
        m_pView->ShowMessageBox(buffer, caption.GetString());
    } else {
        m_pView->ShowMessageBox(text.GetString(), caption.GetString());
    }
}

// Both indexes are inclusive. With 50 items and 0 to 19 visible, the top line is hidden because
// nothing lies above, and the bottom line shows because 19 is less than 49.
void CViewGridMgr::OnVisibleRange(int first, int last)
{
    PrepareVisibleThumbs(first, last);
    const int count = ItemCount(m_pGridCtrl);
    if (m_pLineTop && m_pLineBottom) {
        m_pLineTop->SetVisibility(first > 0 ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
        m_pLineBottom->SetVisibility(last < count - 1 ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
    }
}
