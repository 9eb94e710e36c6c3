// The folder source: the tree's life, the last selection, the current folder and the merges.
#include "browser/sgv_file_source.h"

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "browser/folder_enum_thread.h"
#include "browser/folder_node_builder.h"
#include "browser/media_set_mgr.h"
#include "browser/photo_browser_component.h"
#include "browser/sgv_app_logic.h"
#include "browser/sgv_file_source_app_logic.h"
#include "browser/sgv_file_view.h"
#include "core/gv_event_handler.h"
#include "core/gv_path.h"
#include "core/gv_tracklog.h"
#include "win/shell_folders.h"
#include "win/system_info.h"
#include "window/my_lum_main_window.h"
#include "zel/zel_path.h"

using Galvane3::CGVEvetnHandler;
using Galvane3::IGVEventParam;
using Galvane3::IGVEventServ;

namespace {

// "*%d*%s*%s*" of a type, path and location; empty when a part holds the separator or the
// text would not be read back whole.
CZelStringW MakeLastSelect(int32_t type, const wchar_t* path, const wchar_t* location)
{
    // A star inside a part would shift the fields when SGVFSParseLastSelect splits the text at its
    // first four stars.
    if (std::wcschr(path ? path : L"", L'*') || std::wcschr(location ? location : L"", L'*'))
        return CZelStringW();
    CZelStringW text;
    text.Format(L"*%d*%s*%s*", type, path ? path : L"", location ? location : L"");
    // A text of exactly SGVFS_LAST_SELECT_CHARS characters is refused too, so the longest one kept
    // is a character shorter.
    if (text.GetLength() >= SGVFS_LAST_SELECT_CHARS)
        return CZelStringW();
    return text;
}

CZelStringW FolderWithSlash(const wchar_t* folder)
{
    CZelStringW text(folder);
    if (!GVPathAddSlash(text))
        return CZelStringW();
    return text;
}

// Takes the pointer by reference and clears it, so that a second call, or a later test for null,
// finds no deleted node.
void DeleteNode(CSGVFSDataBase*& node)
{
    delete node;
    node = nullptr;
}

} // namespace

CSGVFileSource::CSGVFileSource(CSimpleGalvane* owner) : CSGVComponentBase(owner) {}

CSGVFileSource::~CSGVFileSource()
{
    UnInit();
}

int CSGVFileSource::Init()
{
    // The service comes first, as LoadTree at the end of Init enumerates through it.
    if (!m_pService)
        m_pService = new CSGVMyComputerServ(this);
    // The enumeration thread reports through these; the host interface is the UI thread's.
    m_names[0] = LoadString("IDS_SGV_FS_DESKTOP");
    m_names[1] = LoadString("IDS_SGV_FS_LIBROOT");
    m_names[2] = LoadString("IDS_SGV_FS_COMPUTERROOT");
    CGVAutoPtr<IGVEventServ> eventServ;
    // The base version is named on purpose: this class's own GetEventServ only hands out
    // m_pEventServ, which is not set until the lines below.
    if (SUCCEEDED(CSGVComponentBase::GetEventServ(&eventServ)) && eventServ) {
        {
            CGVAutoLock_<CGVLock> guard(m_lock);
            m_pEventServ = eventServ.Get();
        }
        // Registered once per Init and UnInit pair; a second registration would deliver each
        // notification twice.
        if (!m_nHandlersRegistered) {
            CGVAutoPtr<CGVEvetnHandler> data(
                new CGVEvetnHandler(this, &CSGVFileSource::OnDataNotify, EVT_FS_DATA_NOTIFY));
            CGVAutoPtr<CGVEvetnHandler> result(
                new CGVEvetnHandler(this, &CSGVFileSource::OnEnumResult, EVT_FS_ENUM_RESULT));
            eventServ->RegisterObserver(data);
            eventServ->RegisterObserver(result);
            m_nHandlersRegistered = 1;
        }
    }
    if (!m_pTree)
        LoadTree();
    return 0;
}

void CSGVFileSource::UnInit()
{
    CGVAutoPtr<IAPPProfile> profile;
    // The selection is saved before the current folder is deleted below. The test for the service
    // limits this to the first UnInit after an Init; otherwise the destructor's second call, with
    // no current folder left, would overwrite the saved selection with an empty text.
    if (m_pService && SUCCEEDED(GetProfile(&profile)) && profile)
        profile->SetUserString(SGVFS_PROFILE_SECTION, SGVFS_PROFILE_LAST_SELECT, GetLastSelectString());
    DeleteNode(m_pCurrentFolder);
    DeleteNode(m_pFocusNode);
    CGVAutoPtr<IGVEventServ> eventServ;
    {
        CGVAutoLock_<CGVLock> guard(m_lock);
        // A counted copy is taken under the lock and used outside it, so the event service is not
        // called with the lock held.
        eventServ = m_pEventServ.Get();
    }
    if (m_nHandlersRegistered && eventServ) {
        // New handler objects are made for the removal. They name the same object, method and
        // event as those registered in Init, and must be kept the same as them.
        CGVAutoPtr<CGVEvetnHandler> data(
            new CGVEvetnHandler(this, &CSGVFileSource::OnDataNotify, EVT_FS_DATA_NOTIFY));
        CGVAutoPtr<CGVEvetnHandler> result(
            new CGVEvetnHandler(this, &CSGVFileSource::OnEnumResult, EVT_FS_ENUM_RESULT));
        eventServ->UnregisterObserver(data);
        eventServ->UnregisterObserver(result);
    }
    m_nHandlersRegistered = 0;
    {
        CGVAutoLock_<CGVLock> guard(m_lock);
        m_pPending = nullptr;
    }
    if (m_pService) {
        // The service may be deleted only after this wait, and the event service is cleared only
        // after that, since a running enumeration can still ask for it through GetEventServ.
        m_pService->ShutDown(); // waits for a running enumeration
        delete m_pService;
        m_pService = nullptr;
    }
    {
        CGVAutoLock_<CGVLock> guard(m_lock);
        m_pEventServ = nullptr;
    }
    if (m_pView) {
        // The view is unbound before the tree is deleted, because its items stand for the tree's
        // nodes.
        m_pView->Unbind();
        m_pView = nullptr;
    }
    DeleteNode(m_pTree);
}

int CSGVFileSource::SetActive(int shown)
{
    if (!CSGVComponentBase::SetActive(shown))
        return 0;
    // The view is made on the first showing and kept when the pane is hidden. Its items are built
    // here only if the tree has been loaded; otherwise OnDataNotify builds them when data has been
    // merged.
    if (shown && !m_pView) {
        m_pView = new CSGVFileSourceAppLogic(this);
        if (m_pView->Bind() && m_pTree)
            m_pView->RebuildItems();
    }
    return 1;
}

CZelStringW CSGVFileSource::GetLastSelectString() const
{
    const CSGVFSDataComputerFolder* folder = SGVFSAsFolder(m_pCurrentFolder);
    if (!folder)
        return CZelStringW();
    // Only the first location is saved. For a library with several, RestoreLastSelection takes the
    // full list from the tree again.
    return MakeLastSelect(folder->m_nType, folder->m_strPath, folder->GetFirstLocation());
}

CZelStringW CSGVFileSource::GetPicturesFolder()
{
    // Whole: a long pictures folder is still the first start's folder.
    std::wstring folder;
    if (!NrGetShellFolderPath(CSIDL_MYPICTURES, FALSE, &folder) || folder.empty())
        return CZelStringW();
    if (folder.back() != L'/')
        folder += L'/';
    return CZelStringW(folder.c_str());
}

// Tries the saved selection, then the host's sample folder, then the user's pictures folder. If
// the chosen folder is no longer on disk, the first folder in the tree is selected, and with no
// such folder the selection is cleared. It fails only when there is no profile or no text that can
// be parsed.
HRESULT CSGVFileSource::RestoreLastSelection()
{
    CGVAutoPtr<IAPPProfile> profile;
    if (FAILED(GetProfile(&profile)) || !profile)
        return E_FAIL;
    std::wstring stored;
    ReadProfileText(profile, true, SGVFS_PROFILE_SECTION, SGVFS_PROFILE_LAST_SELECT, L"", &stored);
    CZelStringW text(stored.c_str());
    if (text.IsEmpty()) {
        CGVAutoPtr<IAPPFramework> framework;
        wchar_t sample[APP_TEXT_BUFFER_CHARS] = {};
        if (SUCCEEDED(GetFramework(&framework)) && framework &&
            SUCCEEDED(framework->GetSampleFolder(sample)) && sample[0] && ZelPathIsDirectory(sample))
            text = MakeLastSelect(SGVFT_DRIVE_SUBFOLDER, L"", FolderWithSlash(sample));
    }
    if (text.IsEmpty()) {
        CZelStringW pictures = GetPicturesFolder();
        if (!pictures.IsEmpty())
            text = MakeLastSelect(SGVFT_MY_PICTURES, L"", pictures);
    }
    std::unique_ptr<CSGVFSDataBase> parsed(SGVFSParseLastSelect(text));
    CSGVFSDataComputerFolder* saved = SGVFSAsFolder(parsed.get());
    if (!saved)
        return E_FAIL;

    SGVFS_LOCATIONS candidates = saved->m_locations;
    CSGVFSDataBase* inTree = SGVFSFindEqualNode(m_pTree, saved);
    // The saved text holds a single location, while a library can have several, so the tree's
    // current list replaces it where the library is found there.
    if (SGVFSIsLibraryType(saved->m_nType) && SGVFSAsFolder(inTree))
        candidates = SGVFSAsFolder(inTree)->m_locations;
    // These values are copied out because the reset below deletes the node that saved points to.
    CZelStringW savedLocation = saved->GetFirstLocation();
    CZelStringW savedPath = saved->m_strPath;
    int32_t type = saved->m_nType;
    parsed.reset();

    if (SGVFSAnyPathExists(candidates)) {
        // A temporary on the stack is enough: SelectFolder and SetFocus each store a clone of it.
        CSGVFSDataComputerFolder made(CZelStringW(), type, candidates, savedPath, 0);
        SelectFolder(&made);
        SetFocus(&made);
        if (CSGVFSDataBase* node = SGVFSFindEqualNode(m_pTree, &made)) {
            if (m_pView && m_pView->HasItems())
                m_pView->SelectNodeInView(node);
        } else {
            // The whole tree down to the folder; supersedes the listing SelectFolder asked for.
            PostFolderRequest(type, savedLocation, savedPath, 1);
        }
        return S_OK;
    }
    CSGVFSDataBase* first = SGVFSFindFirstFolder(m_pTree);
    if (first) {
        SelectFolder(first);
        SetFocus(first);
        if (m_pView && m_pView->HasItems())
            m_pView->SelectNodeInView(first);
    } else {
        ClearCurrent();
    }
    return S_OK;
}

// Makes the folder current, asks for its listing and tells the file view's media set. Returns 1
// only if something changed; a null, a node that is no folder and the folder already current
// return 0.
int CSGVFileSource::SelectFolder(const CSGVFSDataBase* node)
{
    const CSGVFSDataComputerFolder* folder = SGVFSAsFolder(node);
    if (!folder)
        return 0;
    if (m_pCurrentFolder && m_pCurrentFolder->Equals(folder)) {
        // For a plain folder, equality settles it. A library can be equal as a node and still have
        // gained, lost or reordered locations, so its lists are compared one by one, and a
        // difference counts as a new selection.
        if (!SGVFSIsLibraryType(folder->m_nType))
            return 0;
        const CSGVFSDataComputerFolder* current = SGVFSAsFolder(m_pCurrentFolder);
        bool same = current->m_locations.size() == folder->m_locations.size();
        for (size_t i = 0; same && i < current->m_locations.size(); ++i)
            same = current->m_locations[i] == folder->m_locations[i];
        if (same)
            return 0;
    }
    SetCurrent(folder);
    PostFolderRequest(folder->m_nType, folder->GetFirstLocation(), folder->m_strPath, 0);
    NotifyFolderChanged(folder->m_locations);
    return 1;
}

HRESULT CSGVFileSource::NotifyFolderChanged(const SGVFS_LOCATIONS& locations)
{
    // The locations are recorded even when there is no file view yet to pass them to.
    m_notified = locations;
    CSGVFileView* view = GetFileView();
    CMediaSetMgr* manager = view ? view->GetMediaSetMgr() : nullptr;
    if (!manager)
        return E_FAIL;
    manager->ChangeFolder(locations);
    return S_OK;
}

void CSGVFileSource::PostFolderRequest(int32_t type, const wchar_t* location, const wchar_t* path,
                                       int32_t fullTree)
{
    if (!m_pService)
        return;
    SGVFS_ENUM_REQUEST request;
    // A request that cannot be filled from these values is dropped, and nothing is posted.
    if (SGVFSInitEnumRequest(&request, type, location, path, fullTree))
        m_pService->PostRequest(&request);
}

void CSGVFileSource::LoadTree()
{
    if (!m_pService)
        return;
    CWaitCursorGuard wait;
    SGVFS_ENUM_REQUEST request;
    if (!SGVFSInitEnumRequest(&request, SGVFT_DESKTOP_ROOT, L"", L"", 0))
        return;
    CGVAutoPtr<ISGVMyComputerFolder> result;
    // Enumerates on the calling thread, under a wait cursor, so that the tree is there when Init
    // returns. The old tree is deleted only once a new one has been built, and a failure leaves it
    // as it was.
    if (SUCCEEDED(m_pService->EnumerateNow(&request, &result)) && result) {
        if (CSGVFSDataBase* tree = SGVFSBuildNodeTree(result, this)) {
            delete m_pTree;
            m_pTree = tree;
        }
    }
}

// Lists one folder at once on the calling thread and merges the answer the same way as a posted
// one. The desktop root is left out; LoadTree is what enumerates it.
void CSGVFileSource::ReloadFolder(const wchar_t* location, int32_t type, const wchar_t* path)
{
    if (!m_pService || type == SGVFT_DESKTOP_ROOT)
        return;
    CWaitCursorGuard wait;
    SGVFS_ENUM_REQUEST request;
    if (!SGVFSInitEnumRequest(&request, type, location, path, 0))
        return;
    CGVAutoPtr<ISGVMyComputerFolder> result;
    if (FAILED(m_pService->EnumerateNow(&request, &result)) || !result)
        return;
    if (CSGVFSDataBase* tree = SGVFSBuildNodeTree(result, this)) {
        // The parameter carries the new nodes into OnDataNotify, which takes them out and owns
        // them from there.
        CGVAutoPtr<IGVEventParam> param(new CSGVFSDataNotifyParam(tree));
        OnDataNotify(0, 0, param);
    }
}

LONG CSGVFileSource::OnDataNotify(UINT, LONG, IGVEventParam* param)
{
    GV_TRACE_LOG(L"---->(TID:%d)CSGVFileSource::OnDataNotify begin \n",
                 static_cast<int>(GetCurrentThreadId()));
    if (!param)
        return E_FAIL;
    // Whatever is not moved into the tree by the merge is freed with this pointer, on each way
    // out.
    std::unique_ptr<CSGVFSDataBase> received(SGVFSTakeNotifyData(param));
    if (!received)
        return E_FAIL;
    SGVFSMarkLoaded(received.get());
    // An answer for a folder that has left the tree in the meantime is dropped, and this is not an
    // error.
    CSGVFSDataBase* target = SGVFSFindEqualNode(m_pTree, received.get());
    if (!target)
        return S_OK;
    // The merge deletes nodes that are gone, so the old shape is copied first. SGVFSFindNeighbour
    // needs it to see what stood beside a current folder that has disappeared.
    std::unique_ptr<CSGVFSDataBase> oldTree(SGVFSCloneTree(m_pTree));
    // The merge updates the view item by item only if it has items. An empty view is passed as
    // null and built whole from the merged tree below.
    CSGVFileSourceAppLogic* view = (m_pView && m_pView->HasItems()) ? m_pView.Get() : nullptr;
    if (m_pView)
        m_pView->BeginMerge();
    SGVFSMergeNode(view, target, received.get());
    if (m_pView)
        m_pView->EndMerge();

    if (m_pCurrentFolder) {
        CSGVFSDataBase* node = SGVFSFindEqualNode(m_pTree, m_pCurrentFolder);
        if (!node)
            node = SGVFSFindNeighbour(oldTree.get(), m_pTree, m_pCurrentFolder);
        if (node) {
            // For a folder that has not changed this returns early, so an arriving listing does
            // not ask for the same listing again. For a changed library or a neighbour it starts a
            // new selection.
            SelectFolder(node);
            SetFocus(node);
        } else {
            ClearCurrent();
        }
    }
    if (m_pView) {
        if (!m_pView->HasItems())
            m_pView->RebuildItems();
        else {
            m_pView->SyncSelection();
            m_pView->SyncFocus();
        }
    }
    return S_OK;
}

LONG CSGVFileSource::OnEnumResult(UINT, LONG, IGVEventParam*)
{
    std::unique_ptr<CSGVFSDataBase> made;
    {
        // The pending result is set under this lock too. It is turned into a node and cleared in
        // one step, and the slower tree work follows outside the lock.
        CGVAutoLock_<CGVLock> guard(m_lock);
        if (!m_pPending)
            return E_FAIL;
        made.reset(SGVFSMakeNode(this, m_pPending));
        m_pPending = nullptr;
    }
    // The result names a folder whose node is to leave the tree. A node that is not found, or a
    // root without a parent, is left alone.
    CSGVFSDataBase* node = SGVFSFindEqualNode(m_pTree, made.get());
    if (!node || !node->m_pParent)
        return S_OK;
    CSGVFSDataComputerFolder* parent = SGVFSAsFolder(node->m_pParent);
    if (parent && parent->m_nType == SGVFT_LIBRARIES) {
        // Under the libraries root the node is not removed by hand: the root is listed again at
        // once, and the merge drops what is no longer there.
        ReloadFolder(parent->GetFirstLocation(), SGVFT_LIBRARIES, parent->m_strPath);
        return S_OK;
    }
    // The parent's listing is asked for as well, so that the rest of its children are brought up
    // to date when the answer arrives.
    if (parent)
        PostFolderRequest(parent->m_nType, parent->GetFirstLocation(), parent->m_strPath, 0);
    // The view goes first, while the node still exists and is linked; then the node is unlinked,
    // and only then deleted.
    if (m_pView && m_pView->HasItems())
        m_pView->RemoveNode(node);
    SGVFSUnlinkNode(node, node->m_pParent);
    delete node;
    return S_OK;
}

// The reference is added while the lock is held. Otherwise UnInit could clear the member between
// the read and the AddRef.
HRESULT CSGVFileSource::GetEventServ(IGVEventServ** eventServ)
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (!eventServ || !m_pEventServ)
        return E_FAIL;
    *eventServ = m_pEventServ.Get();
    (*eventServ)->AddRef();
    return S_OK;
}

void CSGVFileSource::SetPendingResult(ISGVMyComputerFolder* result)
{
    // One result is held at a time until OnEnumResult takes it.
    CGVAutoLock_<CGVLock> guard(m_lock);
    m_pPending = result;
}

CZelStringW CSGVFileSource::GetResourceString(const wchar_t* id)
{
    // The order must match the one in which Init fills m_names, since the index found here picks
    // the name. No host call is made, which lets the enumeration thread use this method.
    const wchar_t* ids[3] = {L"IDS_SGV_FS_DESKTOP", L"IDS_SGV_FS_LIBROOT", L"IDS_SGV_FS_COMPUTERROOT"};
    for (int i = 0; id && i < 3; ++i) {
        if (std::wcscmp(id, ids[i]) == 0)
            return m_names[i].IsEmpty() ? CZelStringW(L"UnKnown") : m_names[i];
    }
    return CZelStringW(L"UnKnown");
}

void CSGVFileSource::SetCurrent(const CSGVFSDataBase* node)
{
    // The clone is made before the old copy is deleted, so the argument may be the current node
    // itself. Keeping a clone also means that a merge can delete tree nodes without touching the
    // selection.
    CSGVFSDataBase* copy = SGVFSCloneNode(node);
    delete m_pCurrentFolder;
    m_pCurrentFolder = copy;
}

void CSGVFileSource::SetFocus(const CSGVFSDataBase* node)
{
    CSGVFSDataBase* copy = SGVFSCloneNode(node);
    delete m_pFocusNode;
    m_pFocusNode = copy;
}

void CSGVFileSource::ClearCurrent()
{
    DeleteNode(m_pCurrentFolder);
    DeleteNode(m_pFocusNode);
}

// ---- helpers ----

CSGVFSDataBase* SGVFSParseLastSelect(const wchar_t* text)
{
    if (!text)
        return nullptr;
    const wchar_t* stars[4] = {};
    const wchar_t* p = text;
    for (int i = 0; i < 4; ++i) {
        p = std::wcschr(p, L'*');
        if (!p)
            return nullptr;
        stars[i] = p++;
    }
    CZelStringW typeText(stars[0] + 1, static_cast<int>(stars[1] - stars[0] - 1));
    wchar_t* end = nullptr;
    long type = std::wcstol(typeText, &end, 10);
    if (end == typeText.GetString())
        type = 0;
    CZelStringW path(stars[1] + 1, static_cast<int>(stars[2] - stars[1] - 1));
    CZelStringW location(stars[2] + 1, static_cast<int>(stars[3] - stars[2] - 1));
    // A library is identified by its path, so a saved one without a path is refused.
    if (SGVFSIsLibraryType(static_cast<int32_t>(type)) && path.IsEmpty())
        return nullptr;
    // The caller owns the new node. Its name stays empty, as the saved text has none.
    return new CSGVFSDataComputerFolder(CZelStringW(), static_cast<int32_t>(type), location, path);
}

bool SGVFSAnyPathExists(const SGVFS_LOCATIONS& paths)
{
    for (const CZelStringW& path : paths) {
        if (!path.IsEmpty() && ZelPathFileExists(path))
            return true;
    }
    return false;
}

// Finds the child of parent that equals node. With take set, it also copies the match's data into
// node and reports through changed whether the name differs or the children have become loaded;
// without it, changed stays 0.
CSGVFSDataBase* SGVFSFindMatchingChild(CSGVFSDataBase* node, CSGVFSDataBase* parent, int* changed, int take)
{
    if (changed)
        *changed = 0;
    if (!node || !parent)
        return nullptr;
    CSGVFSDataBase* match = SGVFSFindEqualChild(parent, node);
    if (!match || !take)
        return match;
    // Both comparisons must come before Assign, which overwrites the old values in node.
    bool renamed = !(node->m_strName == match->m_strName);
    const CSGVFSDataComputerFolder* from = SGVFSAsFolder(match);
    const CSGVFSDataComputerFolder* to = SGVFSAsFolder(node);
    bool loaded = from && to && from->m_nChildrenLoaded == 1 && to->m_nChildrenLoaded == 0;
    node->Assign(match);
    if (changed)
        *changed = (renamed || loaded) ? 1 : 0;
    return match;
}

// Brings target and the nodes below it into line with received, reusing existing nodes and moving
// new ones over. The view may be null; then only the tree changes.
void SGVFSMergeNode(CSGVFileSourceAppLogic* view, CSGVFSDataBase* target, CSGVFSDataBase* received)
{
    if (!target || !received)
        return;
    target->Assign(received);
    if (view)
        view->RefreshNode(target);
    const CSGVFSDataComputerFolder* folder = SGVFSAsFolder(received);
    // A folder that was not enumerated says nothing about its children. Going on would take its
    // empty list as proof that they are all gone and delete them.
    if (folder && !folder->m_nEnumerated)
        return;
    // First pass, over the children already there: those also received are updated and merged in
    // depth, the others removed.
    for (CSGVFSDataBase* child = target->m_pFirstChild; child;) {
        int changed = 0;
        CSGVFSDataBase* match = SGVFSFindMatchingChild(child, received, &changed, 1);
        if (match) {
            if (changed && view)
                view->RefreshNode(child);
            SGVFSMergeNode(view, child, match);
            child = child->m_pNextSibling;
        } else {
            if (view)
                view->RemoveNode(child);
            // Unlinking returns the next sibling, which has to be fetched before the child is
            // deleted.
            CSGVFSDataBase* next = SGVFSUnlinkNode(child, target);
            delete child;
            child = next;
        }
    }
    // Second pass, over the received children, adds what is missing in the received order. With A
    // and C present and A, B, C received, A becomes previous, B goes in after it and becomes
    // previous, and C is found in place.
    CSGVFSDataBase* previous = nullptr;
    for (CSGVFSDataBase* child = received->m_pFirstChild; child;) {
        CSGVFSDataBase* existing = SGVFSFindEqualChild(target, child);
        if (existing) {
            previous = existing;
            child = child->m_pNextSibling;
            continue;
        }
        // Unlinking takes the child away from received, so that freeing received later does not
        // free a node now in the tree. The sibling is kept because the child's links change on
        // insertion.
        CSGVFSDataBase* next = SGVFSUnlinkNode(child, received);
        if (SGVFSInsertChildAfter(previous, target, child)) {
            // The view is told only after the child is linked into the tree, where its parent and
            // neighbours can be read.
            if (view)
                view->InsertNode(child);
            previous = child;
        } else {
            // A child that could not be inserted belongs to neither tree any more, so it is
            // deleted here.
            delete child;
        }
        child = next;
    }
}
