// The edit manager's blocks and history moves.
#include "photoedit/edit_state.h"

#include "photoedit/edit_panel_rules.h"

// Keeps the current, initial and saved parameter blocks of an edit beside its history of
// operations. Push records an operation, StepUndo and StepRedo move the history index and let
// Target describe where it landed, and TakeResolved folds a rendered block back into the current
// one. Reset creates the history; without one, Push and both steps fail.
CEditState::CEditState()
{
    InitRawEditParamBlock(&m_current);
    m_initial = m_current;
    m_saved = m_current;
}

void CEditState::Reset()
{
    m_current = MakeEditResetBlock();
    m_initial = m_current;
    m_saved = m_current;
    m_history = new CEditOPHistoryMgr();
}

CEditOperation* CEditState::Push(CRawEditParam* param, LONG flags, LONG panelKey)
{
    if (!m_history || !param)
        return nullptr;
    CGVAutoPtr<CEditOperation> operation(new CEditOperation());
    operation->m_nFlags = flags;
    operation->m_nPanelKey = panelKey;
    operation->SetParam(param);
    m_history->Push(operation);
    return operation;
}

bool CEditState::Target(tagEDIT_REPLAY* replay)
{
    CEditOperation* operation = m_history->GetCurrent();
    // No current operation means the index stands before the first one, so the replay shows the
    // initial block with serial -1.
    if (operation) {
        if (!operation->GetParam())
            return false;
        replay->target = operation->GetParam()->Block();
        replay->operation = operation;
        replay->nFlags = operation->m_nFlags;
        replay->nPanelKey = operation->m_nPanelKey;
        replay->nSerial = operation->GetSerial();
    } else {
        replay->target = m_initial;
        replay->operation = nullptr;
        replay->nFlags = 0;
        replay->nPanelKey = -1;
        replay->nSerial = -1;
    }
    return true;
}

bool CEditState::StepUndo(tagEDIT_REPLAY* replay)
{
    if (!m_history || !replay)
        return false;
    m_history->StepBack();
    return Target(replay);
}

bool CEditState::StepRedo(tagEDIT_REPLAY* replay)
{
    if (!m_history || !replay)
        return false;
    m_history->StepForward();
    return Target(replay);
}

void CEditState::ResetToInitial()
{
    if (m_history)
        m_history->SetCurrentIndex(-1);
    m_current = m_initial;
}

void CEditState::TakeResolved(RawEditParamBlock* block)
{
    if (!block)
        return;
    if (block->nPickPoint == 1) {
        block->nPickPoint = 0;
        // The history gets the measured values together with the picked point, so this call has to
        // come before the point is zeroed.
        if (m_history)
            m_history->ResolveRegionWB(block->nTemperature, block->nTint, block->nPointX, block->nPointY);
        block->nPointX = 0;
        block->nPointY = 0;
    }
    CopyBasicGroup(&m_current, *block);
    CopyToneGroup(&m_current, *block);
}

bool CEditState::HasUnsavedChanges() const
{
    // Both comparisons must differ: an edit taken back to its initial values has nothing to save.
    return !SameAdjustments(m_current, m_initial) && !SameAdjustments(m_current, m_saved);
}
