// The undo history: push with redo-tail drop and trimming, undo and redo tests, removal.
#include "photoedit/edit_op_history.h"

// Keeps edit operations in a map under running indexes, with m_nCurrent on the one in force and -1
// for the unedited picture. A push drops what had been undone, appends behind the current entry
// and trims the oldest beyond EDIT_HISTORY_MAX without renumbering the rest. So after trimming
// m_nCount is one past the last index, not the number stored, which GetSize gives. StepBack and
// StepForward check only the index; CanUndo and CanRedo also look whether the neighbouring entry
// is present.
HRESULT CEditOPHistoryMgr::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IUnknown*>(this), ppv);
    return E_FAIL;
}

int CEditOPHistoryMgr::Push(CEditOperation* operation)
{
    if (!operation)
        return -1;
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (!m_ops.empty()) {
        // The tail's range is fixed before erasing: the count falls with each erased key.
        const int end = m_nCount;
        for (int key = m_nCurrent + 1; key < end; ++key)
            if (m_ops.erase(key))
                --m_nCount;
    }
    // With current at 1 among entries 0 to 3, entries 2 and 3 are gone by now and the count is 2;
    // the new entry becomes 2 and the count 3.
    ++m_nCurrent;
    ++m_nCount;
    m_ops[m_nCurrent] = operation;
    if (m_ops.size() > EDIT_HISTORY_MAX) {
        int first = m_nCurrent - int(m_ops.size()) + 1;
        // If the limit were 3, keys 0 to 3 with current at 3 would lose key 0.
        for (int key = first; key <= m_nCurrent - EDIT_HISTORY_MAX; ++key)
            m_ops.erase(key);
    }
    return m_nCurrent;
}

bool CEditOPHistoryMgr::CanUndo()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (m_nCurrent == 0)
        return true; // back to the unedited picture
    if (m_nCurrent < 0)
        return false;
    // False at the oldest kept entry once earlier ones have been trimmed.
    return m_ops.count(m_nCurrent - 1) != 0;
}

bool CEditOPHistoryMgr::CanRedo()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    return m_nCurrent < m_nCount - 1 && m_ops.count(m_nCurrent + 1) != 0;
}

CEditOperation* CEditOPHistoryMgr::GetCurrent()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (m_nCurrent == -1)
        return nullptr;
    auto it = m_ops.find(m_nCurrent);
    return it == m_ops.end() ? nullptr : it->second.Get();
}

void CEditOPHistoryMgr::Clear()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    m_ops.clear();
    m_nCurrent = -1;
    m_nCount = 0;
}

void CEditOPHistoryMgr::RemoveAt(int index)
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (index < 0 || index >= m_nCount)
        return;
    m_ops.erase(index);
    for (int key = index + 1; key < m_nCount; ++key) {
        auto it = m_ops.find(key);
        if (it == m_ops.end())
            continue;
        // Holds a reference while the entry is out of the map.
        CGVAutoPtr<CEditOperation> op = it->second;
        m_ops.erase(it);
        m_ops[key - 1] = op;
    }
    // Removing 1 with current at 3 moves 2 and 3 down and leaves current at 2, on the same
    // operation.
    if (m_nCurrent >= index)
        --m_nCurrent;
    --m_nCount;
}

int CEditOPHistoryMgr::FindFirstGeometryOp()
{
    for (auto& [key, op] : m_ops)
        if (op && op->GetParam() && (op->m_nFlags & (EDIT_OP_CROP | EDIT_OP_STRAIGHTEN)))
            return key;
    return -1;
}

void CEditOPHistoryMgr::ResolveRegionWB(int temperature, int tint, int x, int y)
{
    for (auto& [key, op] : m_ops) {
        CRawEditParam* param = op ? op->GetParam() : nullptr;
        if (!param)
            continue;
        RawEditParamBlock& b = param->Block();
        // The same pick may sit in several entries, undone ones included, so the walk does not
        // stop at a match. Clearing nPickPoint turns the entry into one with a fixed temperature
        // and tint.
        if (b.nPickPoint == 1 && b.nPointX == x && b.nPointY == y) {
            b.nPickPoint = 0;
            b.nPointX = 0;
            b.nPointY = 0;
            b.nTemperature = temperature;
            b.nTint = tint;
        }
    }
}

int CEditOPHistoryMgr::GetCurrentIndex()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    return m_nCurrent;
}

void CEditOPHistoryMgr::SetCurrentIndex(int index)
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    m_nCurrent = index;
}

bool CEditOPHistoryMgr::StepBack()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (m_nCurrent < 0)
        return false;
    --m_nCurrent;
    return true;
}

bool CEditOPHistoryMgr::StepForward()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (m_nCurrent >= m_nCount - 1)
        return false;
    ++m_nCurrent;
    return true;
}

int CEditOPHistoryMgr::GetCount()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    return m_nCount;
}

CEditOperation* CEditOPHistoryMgr::GetAt(int index)
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    auto it = m_ops.find(index);
    return it == m_ops.end() ? nullptr : it->second.Get();
}

size_t CEditOPHistoryMgr::GetSize()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    return m_ops.size();
}
