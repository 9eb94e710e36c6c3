// CEditOPHistoryMgr: the undo history of an edit session, at most 50 operations keyed by
// history index. It only stores and answers; moving through it and re-rendering belong to the
// edit manager.
#pragma once

#include <map>

#include "core/gv_object.h"
#include "photoedit/edit_operation.h"
#include "win/types.h"
#include "win/unknown.h"

#define EDIT_HISTORY_MAX 50

class CEditOPHistoryMgr : public IUnknown, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // Drops the redo tail, stores the operation under the next index and trims the oldest
    // beyond 50; the new current index, or -1 for null.
    int Push(CEditOperation* operation);
    bool CanUndo();
    bool CanRedo();
    // The operation at the current index, not referenced; null at -1 or when missing.
    CEditOperation* GetCurrent();
    void Clear();
    // Removes one key and moves the later ones down; ignored outside 0 .. count - 1.
    void RemoveAt(int index);
    // The smallest key of a crop or straighten edit with parameters; -1 when none. UI thread
    // only, without the lock.
    int FindFirstGeometryOp();
    // Writes a measured white balance into every operation that asked for it at (x, y), so
    // that undo and redo replay the values. UI thread only, without the lock.
    void ResolveRegionWB(int temperature, int tint, int x, int y);

    // The current index is moved by the edit manager's undo and redo.
    int GetCurrentIndex();
    void SetCurrentIndex(int index);
    // Undo's and redo's move, in one step under the lock: back by one from 0 or above (0 goes
    // to -1, the unedited picture), forward by one below count - 1. True when it moved.
    bool StepBack();
    bool StepForward();
    int GetCount();
    // The operation at a key, not referenced; null when missing.
    CEditOperation* GetAt(int index);
    size_t GetSize();

private:
    CGVLock m_lock;
    std::map<int, CGVAutoPtr<CEditOperation>> m_ops;
    int m_nCurrent = -1;
    // Not lowered by trimming: stays current + 1 after a push.
    int m_nCount = 0;
};
