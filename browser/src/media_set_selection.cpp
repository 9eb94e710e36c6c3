// The media-set manager's selection, group-select list and auto-group requests.
#include <algorithm>

#include "browser/get_auto_group_set_thread.h"
#include "browser/media_set_mgr.h"
#include "browser/same_path.h"
#include "win/system_info.h"

using namespace Galvane3;

namespace {

// Keeps two lists of photos, the selection and the group-select list, each under its own lock and
// each with a grouping condition under a second lock. Starting a grouping cancels the running job,
// empties the list and posts a new request; OnAutoGroup then fills the list from the group of the
// same frame size and posts a result event. Listed photos hold a reference that is given back when
// they leave the list. Where both locks are needed, the condition lock is taken first and the list
// lock inside it.
typedef CGVAutoLock_<CGVLock> CAutoLock;

// The caller holds the list's lock, as the walk reads the array directly. A null path matches
// nothing, and null entries are passed over.
bool HasPath(const CMediaInfoArray& items, const wchar_t* path)
{
    return path && std::any_of(items.begin(), items.end(), [path](CMediaInfo* item) {
               return item && SGVIsSamePath(item->GetPath(), path);
           });
}

} // namespace

void CMediaSetMgr::Select(CMediaInfo* item)
{
    if (!item)
        return;
    CAutoLock lock(m_csSelection);
    if (HasPath(m_selection, item->GetPath()))
        return;
    // This is the list's own reference, given back on removal. The duplicate test comes first, so
    // a refused photo gains none.
    item->AddRef();
    m_selection.push_back(item);
}

// Removing the last photo also marks the selection's condition invalid. A path that is not listed
// returns early and leaves the condition as it was.
void CMediaSetMgr::Unselect(const wchar_t* path)
{
    if (!path)
        return;
    bool emptied = false;
    {
        CAutoLock lock(m_csSelection);
        auto it = std::find_if(m_selection.begin(), m_selection.end(), [path](CMediaInfo* item) {
            return item && SGVIsSamePath(item->GetPath(), path);
        });
        if (it == m_selection.end())
            return;
        CMediaInfo* item = *it;
        m_selection.erase(it);
        item->Release();
        emptied = m_selection.empty();
    }
    // The condition lock is never taken inside a list lock.
    if (emptied) {
        CAutoLock lock(m_csSelectionCondition);
        m_bSelectionConditionValid = 0;
    }
}

int CMediaSetMgr::IsSelected(const wchar_t* path)
{
    CAutoLock lock(m_csSelection);
    return HasPath(m_selection, path) ? 1 : 0;
}

// Appends to out without emptying it, and adds a reference to each photo that the caller must
// release.
void CMediaSetMgr::GetSelection(CMediaInfoArray& out)
{
    CAutoLock lock(m_csSelection);
    for (CMediaInfo* item : m_selection) {
        if (item)
            item->AddRef();
        out.push_back(item);
    }
}

void CMediaSetMgr::ClearSelection()
{
    CAutoLock lock(m_csSelection);
    ReleaseMediaInfoArray(m_selection);
}

int CMediaSetMgr::GetSelectionCount()
{
    CAutoLock lock(m_csSelection);
    return static_cast<int>(m_selection.size());
}

// Leaves the cancel flag set: a caller that wants the thread to work again must call SetCancel(0)
// before posting. A null thread is accepted, which SetGroupSelectCondition relies on when its
// condition is null.
void CMediaSetMgr::CancelAndWait(CGetAutoGroupSetThread* thread)
{
    if (!thread)
        return;
    thread->SetCancel(1);
    // A request still queued would start after the flag is reset below and post a result
    // nobody asked for any more.
    const UINT work[] = {EVT_THREAD_WORK};
    thread->RemoveEvents(work, 1);
    // Polls every 10 ms until the running job has ended. A stopped thread ends the wait too, even
    // if it still reports busy.
    while (thread->IsBusy() && !thread->IsStopped())
        Sleep(10);
}

// With valid 0 only the flag changes and the stored condition stays. With start 0 the condition is
// stored but no grouping is requested.
void CMediaSetMgr::SetSelectionCondition(int valid, const tagGroupCondition* condition, int start)
{
    CAutoLock lock(m_csSelectionCondition);
    m_bSelectionConditionValid = valid;
    if (!valid || !condition)
        return;
    m_selectionCondition = *condition;
    if (!start || !m_pAutoGroupThread)
        return;
    CancelAndWait(m_pAutoGroupThread);
    // The list is emptied after the wait, since a job still running could fill it again. The
    // cancel flag is reset last, as an earlier reset would let the old job run on.
    ClearSelection();
    m_pAutoGroupThread->SetCancel(0);
    CGVAutoPtr<IGVEventParam> param = new CGVEventParam(m_selectionCondition);
    m_pAutoGroupThread->PostEvent(EVT_THREAD_WORK, 0, 0, param);
}

// out is written only while the flag is set, so a caller has to look at valid before using it; the
// return value is 1 either way.
int CMediaSetMgr::GetSelectionCondition(tagGroupCondition* out, int* valid)
{
    CAutoLock lock(m_csSelectionCondition);
    int flag = m_bSelectionConditionValid.load();
    if (valid)
        *valid = flag;
    if (flag && out)
        *out = m_selectionCondition;
    return 1;
}

int CMediaSetMgr::ClearSelectionCondition()
{
    CAutoLock lock(m_csSelectionCondition);
    m_bSelectionConditionValid = 0;
    m_selectionCondition.Reset();
    return 1;
}

void CMediaSetMgr::SetGroupSelectCondition(const tagGroupCondition* condition)
{
    CAutoLock lock(m_csGroupSelectCondition);
    if (!condition) {
        m_groupSelectCondition.Reset();
        CancelAndWait(m_pGroupSelectThread);
        ClearGroupSelect();
        return;
    }
    m_groupSelectCondition = *condition;
    if (!m_pGroupSelectThread)
        return;
    CancelAndWait(m_pGroupSelectThread);
    ClearGroupSelect();
    m_pGroupSelectThread->SetCancel(0);
    CGVAutoPtr<IGVEventParam> param = new CGVEventParam(m_groupSelectCondition);
    m_pGroupSelectThread->PostEvent(EVT_THREAD_WORK, 0, 0, param);
}

int CMediaSetMgr::GetGroupSelectCondition(tagGroupCondition* out)
{
    CAutoLock lock(m_csGroupSelectCondition);
    if (out)
        *out = m_groupSelectCondition;
    return 1;
}

int CMediaSetMgr::ClearGroupSelectCondition()
{
    CAutoLock lock(m_csGroupSelectCondition);
    m_groupSelectCondition.Reset();
    return 1;
}

int CMediaSetMgr::IsInGroupSelect(const wchar_t* path)
{
    CAutoLock lock(m_csGroupSelect);
    return HasPath(m_groupSelect, path) ? 1 : 0;
}

void CMediaSetMgr::ClearGroupSelect()
{
    CAutoLock lock(m_csGroupSelect);
    ReleaseMediaInfoArray(m_groupSelect);
}

void CMediaSetMgr::GetGroupSelect(CMediaInfoArray& out)
{
    CAutoLock lock(m_csGroupSelect);
    for (CMediaInfo* item : m_groupSelect) {
        if (item)
            item->AddRef();
        out.push_back(item);
    }
}

void CMediaSetMgr::ClearAll()
{
    ClearSelection();
    ClearSelectionCondition();
    ClearGroupSelect();
    ClearGroupSelectCondition();
    {
        CAutoLock lock(m_csGroups);
        m_groups.clear();
    }
    if (m_pCurrentSet)
        m_pCurrentSet->Clear();
}

// kind picks the thread, the lock and the result list. E_FAIL means the request was dropped before
// the list was touched; S_OK covers a cancelled run as well.
HRESULT CMediaSetMgr::OnAutoGroup(IGVEventParam* param, int kind)
{
    CGetAutoGroupSetThread* thread = GetAutoGroupThread(kind);
    if (!thread)
        return E_FAIL;
    const tagGroupCondition condition = GVEventDataCast<tagGroupCondition>(param);
    CGVAutoPtr<IGVEventServ> serv;
    if (FAILED(GetEventServ(&serv)))
        return E_FAIL;

    CGVLock& listLock = ResultLock(kind);
    CMediaInfoArray& list = ResultList(kind);
    {
        CAutoLock lock(listLock);
        ReleaseMediaInfoArray(list);
    }

    // The group is held by its own pointer, so m_csGroups can be let go before the list lock is
    // taken and the grouping starts.
    CGVAutoPtr<CMediaSetBase> group;
    {
        CAutoLock lock(m_csGroups);
        auto it = m_groups.find(MediaSetFrameSizeKey(condition.info.nWidth, condition.info.nHeight));
        if (it != m_groups.end())
            group = it->second.Get();
    }
    // Without a group of that frame size the result is the reference photo alone, or an empty list
    // if the current set does not find its path.
    if (!group) {
        CMediaInfo* reference = nullptr;
        if (m_pCurrentSet && m_pCurrentSet->FindByPath(condition.strPath, &reference) && reference) {
            CAutoLock lock(listLock);
            list.push_back(reference); // keeps FindByPath's reference
        }
    } else {
        CAutoLock lock(listLock);
        group->GetAutoGroup(list, &condition, thread->GetCancelFlag());
    }
    group = nullptr;

    // A cancelled run posts no event and empties the list, so no half-filled result is left
    // behind.
    if (!thread->IsCancelled()) {
        CGVAutoPtr<IGVEventParam> result = new CGVEventParam(condition);
        serv->PostEvent(EVT_AUTO_GROUP_RESULT, 0, kind, result);
    } else {
        CAutoLock lock(listLock);
        ReleaseMediaInfoArray(list);
    }
    return S_OK;
}

// Compares the paths alone: a condition for the same photo with another frame size still counts as
// current. A nonzero kind means group-select, 0 the selection.
int CMediaSetMgr::IsCurrentCondition(int kind, const tagGroupCondition& condition)
{
    CGVLock& lock = kind ? m_csGroupSelectCondition : m_csSelectionCondition;
    CAutoLock guard(lock);
    const tagGroupCondition& current = kind ? m_groupSelectCondition : m_selectionCondition;
    return SGVIsSamePath(current.strPath, condition.strPath) ? 1 : 0;
}
