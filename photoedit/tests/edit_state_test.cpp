// The edit manager's blocks and history moves: what undo, redo and reset replay, the measured
// white balance written into the history, and unsaved edits.
#include <gtest/gtest.h>

#include <string.h>

#include "photoedit/edit_panel_rules.h"
#include "photoedit/edit_state.h"

namespace {

// Equality here is over raw bytes, so every field takes part, including those of a group that is
// switched off, and any padding would count too. HasUnsavedChanges is looser, as the last test
// shows.
bool SameBlock(const RawEditParamBlock& a, const RawEditParamBlock& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// Pushes the current block with one field changed, as a panel's committed change does.
CEditOperation* Commit(CEditState& state, LONG RawEditParamBlock::*field, LONG value, LONG flags = 1,
                       LONG key = 0)
{
    // The change goes into the live block first and the whole block is then copied, so an entry is
    // a full snapshot that also carries every earlier change, not a single-field delta. The local
    // reference to the parameters ends on return; later replays rely on the history entry keeping
    // them alive.
    state.Current().*field = value;
    CGVAutoPtr<CRawEditParam> param(new CRawEditParam(&state.Current()));
    return state.Push(param, flags, key);
}

TEST(EditState, UndoFromTheFirstEntryShowsTheInitialBlock)
{
    CEditState state;
    tagEDIT_REPLAY replay;
    EXPECT_FALSE(state.StepUndo(&replay)) << "no history before Reset";
    state.Reset();
    EXPECT_TRUE(SameBlock(state.Current(), MakeEditResetBlock()));
    EXPECT_FALSE(state.CanUndo());

    CEditOperation* first = Commit(state, &RawEditParamBlock::nBrightness, 20, 1, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_nFlags, 1);
    EXPECT_EQ(first->m_nPanelKey, 0);
    Commit(state, &RawEditParamBlock::nLight, -30, 2, 1);
    EXPECT_EQ(state.History()->GetCurrentIndex(), 1);

    // The position moves from 1 to 0 and the replay shows the entry it lands on, not the one it
    // leaves. Entry 0 was copied before nLight became -30, hence brightness 20 with light 0.
    ASSERT_TRUE(state.StepUndo(&replay));
    EXPECT_EQ(replay.operation.Get(), first);
    EXPECT_EQ(replay.target.nBrightness, 20);
    EXPECT_EQ(replay.target.nLight, 0);
    EXPECT_EQ(replay.nSerial, first->GetSerial());

    // From 0 the position goes to -1, before the first entry. No operation exists there, so the
    // target comes from the initial block, and the panel key is -1 because 0 is a real key, used
    // by the first commit.
    ASSERT_TRUE(state.StepUndo(&replay));
    EXPECT_EQ(replay.operation.Get(), nullptr);
    EXPECT_TRUE(SameBlock(replay.target, state.Initial()));
    EXPECT_EQ(replay.nFlags, 0);
    EXPECT_EQ(replay.nPanelKey, -1);
    EXPECT_FALSE(state.CanUndo()) << "Reset and Undo are disabled at the unedited picture";
    EXPECT_TRUE(state.CanRedo());

    // Another undo at -1 moves nothing and shows the initial block again.
    ASSERT_TRUE(state.StepUndo(&replay));
    EXPECT_EQ(state.History()->GetCurrentIndex(), -1);
    ASSERT_TRUE(state.StepRedo(&replay));
    EXPECT_EQ(replay.operation.Get(), first);
}

TEST(EditState, ResetKeepsTheEntriesForRedo)
{
    CEditState state;
    state.Reset();
    CEditOperation* first = Commit(state, &RawEditParamBlock::nContrast, 15);
    Commit(state, &RawEditParamBlock::nSaturation, -40);
    // Only the position goes back to before the first entry; both entries stay. The redo below
    // therefore lands on entry 0, copied when contrast was 15 and saturation still 0.
    state.ResetToInitial();
    EXPECT_TRUE(SameBlock(state.Current(), state.Initial()));
    EXPECT_EQ(state.History()->GetSize(), 2u);
    tagEDIT_REPLAY replay;
    ASSERT_TRUE(state.StepRedo(&replay));
    EXPECT_EQ(replay.operation.Get(), first);
    EXPECT_EQ(replay.target.nContrast, 15);
    EXPECT_EQ(replay.target.nSaturation, 0);
}

TEST(EditState, AnEntryWithoutParametersStopsTheReplayAfterTheMove)
{
    CEditState state;
    state.Reset();
    CGVAutoPtr<CEditOperation> empty(new CEditOperation());
    // The empty entry takes index 0 and the commit index 1. The undo moves to 0 before it finds no
    // parameters, so a false return does not mean that the position is unchanged.
    state.History()->Push(empty);
    Commit(state, &RawEditParamBlock::nBrightness, 5);
    tagEDIT_REPLAY replay;
    EXPECT_FALSE(state.StepUndo(&replay));
    EXPECT_EQ(state.History()->GetCurrentIndex(), 0);
}

TEST(EditState, AResolvedPickIsReplayedWithoutMeasuringAgain)
{
    CEditState state;
    state.Reset();
    state.Current().nGeometryOn = 1;
    state.Current().nAngleDegrees = 4;
    state.Current().nPickPoint = 1;
    state.Current().nPointX = 812;
    state.Current().nPointY = 455;
    state.Current().nWBMode = WB_MODE_CUSTOM;
    CGVAutoPtr<CRawEditParam> param(new CRawEditParam(&state.Current()));
    CEditOperation* pick = state.Push(param, 1, 0);
    // This puts the pick at index 0 behind a newer entry, so the measured values must reach an
    // entry that is no longer the current one.
    Commit(state, &RawEditParamBlock::nBrightness, 10);

    // The development measured the point: a block with the request still set and the pair.
    RawEditParamBlock measured = param->Block();
    measured.nTemperature = 6120;
    measured.nTint = -18;
    measured.nAngleDegrees = 99; // never taken: the geometry stays
    // The block passed in is changed as well: its pick request and point are cleared, so the
    // caller must not expect to read the point from it afterwards.
    state.TakeResolved(&measured);
    EXPECT_EQ(measured.nPickPoint, 0);
    EXPECT_EQ(measured.nPointX, 0);
    EXPECT_EQ(state.Current().nTemperature, 6120);
    EXPECT_EQ(state.Current().nTint, -18);
    EXPECT_EQ(state.Current().nPickPoint, 0);
    EXPECT_EQ(state.Current().nAngleDegrees, 4);

    const RawEditParamBlock& stored = pick->GetParam()->Block();
    EXPECT_EQ(stored.nPickPoint, 0) << "undo and redo must not ask for a measurement again";
    EXPECT_EQ(stored.nTemperature, 6120);
    EXPECT_EQ(stored.nTint, -18);
    EXPECT_EQ(stored.nWBMode, WB_MODE_CUSTOM);

    tagEDIT_REPLAY replay;
    ASSERT_TRUE(state.StepUndo(&replay));
    EXPECT_EQ(replay.operation.Get(), pick);
    EXPECT_EQ(replay.target.nPickPoint, 0);
    EXPECT_EQ(replay.target.nTemperature, 6120);
}

TEST(EditState, UnsavedChanges)
{
    CEditState state;
    state.Reset();
    EXPECT_FALSE(state.HasUnsavedChanges());
    state.Current().nWBMode = WB_MODE_CUSTOM;
    EXPECT_FALSE(state.HasUnsavedChanges()) << "a mode written back by a render is no edit";
    state.Current().nBrightness = 12;
    EXPECT_TRUE(state.HasUnsavedChanges());
    state.MarkSaved();
    EXPECT_FALSE(state.HasUnsavedChanges());
    // The saved block has brightness 12, so the current one differs from it, yet matching the
    // initial picture is enough to count as nothing to save.
    state.Current().nBrightness = 0;
    EXPECT_FALSE(state.HasUnsavedChanges()) << "back at the unedited picture";
    state.Current().nToneOn = 0;
    state.Current().nShadows = 50;
    EXPECT_FALSE(state.HasUnsavedChanges()) << "a group switched off is neutral";
}

} // namespace
