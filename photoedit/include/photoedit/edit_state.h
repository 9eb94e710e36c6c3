// CEditState: the edit manager's parameters apart from its elements and panels: the block now
// shown and rendered, the unedited picture's block, the block of the last save, and the undo
// history. It decides what an undo, redo or reset replays and whether unsaved edits exist; the
// edit manager renders what it decides and refreshes its panels.
#pragma once

#include "core/gv_object.h"
#include "photoedit/edit_op_history.h"
#include "photoedit/edit_operation.h"
#include "photoedit/raw_edit_param.h"

// What an undo, redo or reset hands to the renderer.
struct tagEDIT_REPLAY {
    // The block to show: the history's current operation's, or the initial block without one.
    RawEditParamBlock target;
    // The replayed operation; null when the target is the initial block.
    CGVAutoPtr<CEditOperation> operation;
    // The operation's kind, panel key and serial, or 0, -1 and -1 without one.
    LONG nFlags = 0;
    LONG nPanelKey = -1;
    LONG nSerial = -1;
};

class CEditState {
public:
    // The three blocks hold the neutral block, no history.
    CEditState();

    // A fresh session: the reset block becomes current, initial and saved, and a new empty
    // history replaces the old one.
    void Reset();

    RawEditParamBlock& Current() { return m_current; }
    const RawEditParamBlock& Current() const { return m_current; }
    const RawEditParamBlock& Initial() const { return m_initial; }
    const RawEditParamBlock& Saved() const { return m_saved; }
    CEditOPHistoryMgr* History() const { return m_history; }

    // A new history entry of kind `flags` from panel `panelKey` holding `param` (referenced);
    // the pushed operation, or null without history or parameters.
    CEditOperation* Push(CRawEditParam* param, LONG flags, LONG panelKey);

    // Undo or redo: moves the history's index (undo from 0 reaches the unedited picture) and
    // fills `replay`. False when there is nothing to replay: no history, or the operation now
    // current holds no parameters (the index has still moved).
    bool StepUndo(tagEDIT_REPLAY* replay);
    bool StepRedo(tagEDIT_REPLAY* replay);
    // Reset: the index goes to -1 with the entries kept for redo, and the initial block becomes
    // current.
    void ResetToInitial();

    // A block the development changed: a picked point's measurement is written into every
    // history entry that asked for it (so undo and redo replay it), and the block's basic and
    // tone groups become current; the geometry stays. The block's request and point are cleared.
    void TakeResolved(RawEditParamBlock* block);

    // The current block is like neither the initial nor the saved block (SameAdjustments).
    bool HasUnsavedChanges() const;
    // After a save wrote the current block.
    void MarkSaved() { m_saved = m_current; }

    bool CanUndo() const { return m_history && m_history->CanUndo(); }
    bool CanRedo() const { return m_history && m_history->CanRedo(); }

private:
    bool Target(tagEDIT_REPLAY* replay);

    RawEditParamBlock m_current;
    RawEditParamBlock m_initial;
    RawEditParamBlock m_saved;
    CGVAutoPtr<CEditOPHistoryMgr> m_history;
};
