// The parameter block's layout and defaults, EditParamsEqual, edit operations with their serial
// counter, and the undo history.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>

#include "photoedit/edit_op_history.h"
#include "photoedit/edit_operation.h"
#include "photoedit/raw_edit_param.h"

namespace {

// Each test builds parameter blocks, operations or a history in memory and checks the state read
// back after each call. The history tests use the History helper, which pushes numbered operations
// and can hand the same objects back, so a test can tell which operation sits under which key and
// change it after the push. The serial counter is shared by the process, so the wrap test sets it
// first and leaves it near 0 for operations created later.
TEST(RawEditParam, DefaultsAndHolders)
{
    RawEditParamBlock block;
    // The fill makes a field that InitRawEditParamBlock leaves out read as 0x5A5A5A5A instead of a
    // lucky 0.
    memset(&block, 0x5A, sizeof block);
    InitRawEditParamBlock(&block);
    // Reading the block as an array ties the test to field order: the first 31 fields must be
    // LONG-sized and lie without gaps, or the indexes below name other fields.
    const LONG* field = reinterpret_cast<const LONG*>(&block);
    for (int i = 0; i < 31; ++i) {
        LONG want = (i == 0 || i == 10 || i == 15) ? 1 : i == 4 ? 8 : 0;
        EXPECT_EQ(field[i], want) << "field " << i;
    }
    EXPECT_EQ(block.fAngleFraction, 0.0f);

    // The changes go into a copy, so `block` keeps the defaults for the null cases at the end of
    // the test.
    RawEditParamBlock custom = block;
    custom.nTemperature = 6500;
    custom.fAngleFraction = 0.25f;
    CGVAutoPtr<CRawEditParam> fromBlock(new CRawEditParam(&custom));
    EXPECT_EQ(memcmp(&fromBlock->Block(), &custom, sizeof custom), 0);
    // The cast picks the constructor that copies another holder; the one above takes a bare block.
    CGVAutoPtr<CRawEditParam> copy(new CRawEditParam(static_cast<const CRawEditParam*>(fromBlock)));
    EXPECT_EQ(memcmp(&copy->Block(), &custom, sizeof custom), 0);
    // A bare nullptr would fit both pointer constructors, so the casts choose one each. Either
    // way, null gives a holder with the defaults.
    CGVAutoPtr<CRawEditParam> fromNullBlock(
        new CRawEditParam(static_cast<const RawEditParamBlock*>(nullptr)));
    CGVAutoPtr<CRawEditParam> fromNullParam(new CRawEditParam(static_cast<const CRawEditParam*>(nullptr)));
    EXPECT_EQ(memcmp(&fromNullBlock->Block(), &block, sizeof block), 0);
    EXPECT_EQ(memcmp(&fromNullParam->Block(), &block, sizeof block), 0);
}

// Each case starts from two default blocks, so its lambda lists the whole difference between them.
// The results show which fields count outright and which count only while a switch or a request is
// set.
TEST(RawEditParam, EditParamsEqualTable)
{
    using Change = std::function<void(RawEditParamBlock & a, RawEditParamBlock & b)>;
    struct Case {
        const char* name;
        Change change;
        bool equal;
    } cases[] = {
        {"identical", [](auto&, auto&) {}, true},
        {"force geometry only", [](auto&, auto& b) { b.nForceGeometry = 1; }, true},
        {"basic values, both basic off",
         [](auto& a, auto& b) {
             // With basic off on both sides, three differing basic values still compare equal.
             a.nBasicOn = b.nBasicOn = 0;
             b.nTemperature = 5000;
             b.nBrightness = 30;
             b.nWBMode = 1;
         },
         true},
        {"basic values, one basic on",
         [](auto& a, auto& b) {
             // One side with basic on is enough for the values to count: brightness 0 against 30
             // is a difference here, while the switch alone, with equal values, is not.
             a.nBasicOn = 0;
             b.nBrightness = 30;
         },
         false},
        {"basic on switch alone", [](auto&, auto& b) { b.nBasicOn = 0; }, true},
        {"temperature", [](auto&, auto& b) { b.nTemperature = 5000; }, false},
        {"tint", [](auto&, auto& b) { b.nTint = -3; }, false},
        {"saturation", [](auto&, auto& b) { b.nSaturation = 1; }, false},
        {"contrast", [](auto&, auto& b) { b.nContrast = 1; }, false},
        {"brightness", [](auto&, auto& b) { b.nBrightness = 1; }, false},
        {"white-balance mode", [](auto&, auto& b) { b.nWBMode = 0; }, false},
        {"picked-point request", [](auto&, auto& b) { b.nPickPoint = 1; }, false},
        {"point without request", [](auto&, auto& b) { b.nPointX = 12; }, true},
        {"point with request",
         [](auto& a, auto& b) {
             // The request is set on both sides so that only the point differs, 0 against 7.
             // Without a request the point is ignored.
             a.nPickPoint = b.nPickPoint = 1;
             b.nPointY = 7;
         },
         false},
        {"tone value", [](auto&, auto& b) { b.nShadows = 5; }, false},
        {"tone off switch", [](auto&, auto& b) { b.nToneOn = 0; }, false},
        {"tone values, both tone off",
         [](auto& a, auto& b) {
             // Tone does not follow the basic rule: its values count even when both sides have
             // tone off.
             a.nToneOn = b.nToneOn = 0;
             b.nDarks = 9;
         },
         false},
        {"geometry off", [](auto&, auto& b) { b.nGeometryOn = 0; }, false},
        {"whole degrees", [](auto&, auto& b) { b.nAngleDegrees = -3; }, false},
        {"angle fraction", [](auto&, auto& b) { b.fAngleFraction = 0.5f; }, false},
        {"angle fraction -0.0 and 0.0", [](auto&, auto& b) { b.fAngleFraction = -0.0f; }, true},
        {"preview crop", [](auto&, auto& b) { b.nPreviewCropRight = 640; }, false},
        {"preview reference size", [](auto&, auto& b) { b.nPreviewRefHeight = 480; }, false},
        {"full crop", [](auto&, auto& b) { b.nFullCropTop = 10; }, false},
        {"full reference size", [](auto&, auto& b) { b.nFullRefWidth = 4000; }, false},
    };
    for (const Case& c : cases) {
        RawEditParamBlock a = DefaultRawEditParamBlock(), b = DefaultRawEditParamBlock();
        c.change(a, b);
        EXPECT_EQ(EditParamsEqual(a, b), c.equal) << c.name;
        // The swapped call catches a comparison that looks at the switches of its first argument
        // only.
        EXPECT_EQ(EditParamsEqual(b, a), c.equal) << c.name << " (swapped)";
    }
}

TEST(EditOperation, CopiesShareTheParameters)
{
    CGVAutoPtr<CEditOperation> a(new CEditOperation());
    CGVAutoPtr<CEditOperation> b(new CEditOperation());
    EXPECT_EQ(a->m_nPanelKey, -1);
    EXPECT_EQ(a->GetParam(), nullptr);
    CGVAutoPtr<CRawEditParam> param(new CRawEditParam());
    a->SetParam(param);
    a->SetParam(param);
    // One reference belongs to `param` and one to `a`. Setting the same pointer twice must neither
    // leak a reference nor drop the last one.
    EXPECT_EQ(param->RefCount(), 2) << "the same pointer again changes nothing";
    a->m_nFlags = EDIT_OP_CROP;
    a->m_nPanelKey = 2;
    *b = *a;
    EXPECT_EQ(b->GetParam(), param.Get());
    EXPECT_EQ(b->m_nFlags, EDIT_OP_CROP);
    EXPECT_EQ(b->m_nPanelKey, 2);
    // Assignment carries the serial over, so a copy cannot be told from its source by serial.
    EXPECT_EQ(b->GetSerial(), a->GetSerial());
    EXPECT_EQ(param->RefCount(), 3);
    *b = *b;
    // Self-assignment must not release the parameters before taking them again.
    EXPECT_EQ(param->RefCount(), 3);
    // An operation without parameters keeps the target's.
    CGVAutoPtr<CEditOperation> bare(new CEditOperation());
    *b = *bare;
    EXPECT_EQ(b->GetParam(), param.Get());
    // The serial is taken over even though the parameters are not, so `b` now pairs the serial of
    // `bare` with its own old parameters.
    EXPECT_EQ(b->GetSerial(), bare->GetSerial());
}

TEST(EditOperation, SerialsWrapAfterTheLastOne)
{
    // The 16,777,216th operation of the process takes the last serial and the next one 0.
    SetEditOperationSerialCounter(-1);
    // The loop uses up serials 0 to 0xFFFFFE, which leaves 0xFFFFFF for `last`. Each operation is
    // deleted at once, so the long run needs no extra memory.
    for (LONG i = 0; i < EDIT_OP_SERIAL_MAX; ++i)
        delete new CEditOperation();
    CGVAutoPtr<CEditOperation> last(new CEditOperation());
    EXPECT_EQ(last->GetSerial(), 0xFFFFFF);
    CGVAutoPtr<CEditOperation> next(new CEditOperation());
    EXPECT_EQ(next->GetSerial(), 0);
    CGVAutoPtr<CEditOperation> after(new CEditOperation());
    EXPECT_EQ(after->GetSerial(), 1);
}

// A history of `n` pushes of operations numbered by their flags' second byte.
CGVAutoPtr<CEditOPHistoryMgr> History(int n, std::vector<CGVAutoPtr<CEditOperation>>* ops = nullptr)
{
    CGVAutoPtr<CEditOPHistoryMgr> h(new CEditOPHistoryMgr());
    for (int i = 0; i < n; ++i) {
        CGVAutoPtr<CEditOperation> op(new CEditOperation());
        // The push number travels in m_nReserved, where a test can read it back to identify the
        // operation.
        op->m_nReserved = i;
        // Each operation gets its own parameters object, so changing one block leaves the others
        // alone.
        op->SetParam(CGVAutoPtr<CRawEditParam>(new CRawEditParam()));
        // Keys count up from 0 and go on past the size limit. EXPECT is needed here because ASSERT
        // cannot be used in a function that returns a value.
        EXPECT_EQ(h->Push(op), i);
        if (ops)
            ops->push_back(op);
    }
    return h;
}

TEST(EditHistory, FiftyOneOperationsKeepTheLastFifty)
{
    CGVAutoPtr<CEditOPHistoryMgr> h = History(51);
    EXPECT_EQ(h->GetCurrentIndex(), 50);
    EXPECT_EQ(h->GetCount(), 51);
    // The count includes the dropped key while the size does not: 51 keys were given out and 50
    // operations are held. Dropping key 0 does not renumber the rest.
    EXPECT_EQ(h->GetSize(), 50u);
    EXPECT_EQ(h->GetAt(0), nullptr);
    for (int key = 1; key <= 50; ++key) {
        ASSERT_NE(h->GetAt(key), nullptr) << key;
        EXPECT_EQ(h->GetAt(key)->m_nReserved, key);
    }
    EXPECT_EQ(h->GetCurrent(), h->GetAt(50));
    for (int current = 50; current >= 1; --current) {
        h->SetCurrentIndex(current);
        // At 1 the step back would need key 0, which is gone, so undo ends there. At 2 it can
        // still reach key 1.
        EXPECT_EQ(h->CanUndo(), current >= 2) << current;
    }
    EXPECT_EQ(h->Push(nullptr), -1);
}

TEST(EditHistory, UndoRedoAndTheRedoTail)
{
    CGVAutoPtr<CEditOPHistoryMgr> h(new CEditOPHistoryMgr());
    EXPECT_FALSE(h->CanUndo()) << "current -1";
    EXPECT_FALSE(h->CanRedo());
    EXPECT_EQ(h->GetCurrent(), nullptr);
    h = History(4);
    EXPECT_FALSE(h->CanRedo());
    h->SetCurrentIndex(0);
    EXPECT_TRUE(h->CanUndo()) << "current 0 goes back to the unedited picture";
    EXPECT_TRUE(h->CanRedo());

    // Two undos, then a push: both redo keys go, the new operation takes key 2.
    h->SetCurrentIndex(1);
    CGVAutoPtr<CEditOperation> fresh(new CEditOperation());
    fresh->m_nReserved = 99;
    // With the current index at 1, the push discards keys 2 and 3 before it adds, so the count
    // falls from 4 to 3.
    EXPECT_EQ(h->Push(fresh), 2);
    EXPECT_EQ(h->GetCount(), 3);
    EXPECT_EQ(h->GetSize(), 3u);
    EXPECT_EQ(h->GetAt(2), fresh.Get());
    EXPECT_EQ(h->GetAt(3), nullptr);
    EXPECT_FALSE(h->CanRedo());
    EXPECT_TRUE(h->CanUndo());

    h->Clear();
    EXPECT_EQ(h->GetCurrentIndex(), -1);
    EXPECT_EQ(h->GetCount(), 0);
    EXPECT_EQ(h->GetSize(), 0u);
}

TEST(EditHistory, StepsStopAtTheUneditedPictureAndTheLastEntry)
{
    // Two pushes leave the current index at 1, so the steps run 1, 0, -1 and back, with a refused
    // step at either end that leaves the index alone.
    CGVAutoPtr<CEditOPHistoryMgr> h = History(2);
    EXPECT_FALSE(h->StepForward());
    EXPECT_TRUE(h->StepBack());
    EXPECT_TRUE(h->StepBack());
    EXPECT_EQ(h->GetCurrentIndex(), -1) << "from 0 undo reaches the unedited picture";
    EXPECT_FALSE(h->StepBack());
    EXPECT_EQ(h->GetCurrentIndex(), -1);
    EXPECT_TRUE(h->StepForward());
    EXPECT_TRUE(h->StepForward());
    EXPECT_FALSE(h->StepForward());
    EXPECT_EQ(h->GetCurrentIndex(), 1);
}

TEST(EditHistory, RemoveAtMovesLaterKeysDown)
{
    std::vector<CGVAutoPtr<CEditOperation>> ops;
    CGVAutoPtr<CEditOPHistoryMgr> h = History(5, &ops);
    h->SetCurrentIndex(2);
    // The current index falls to 1, the entry before the removed one, and ops[3] and ops[4] move
    // down to keys 2 and 3.
    h->RemoveAt(2); // the current key, with keys 3 and 4 after it
    EXPECT_EQ(h->GetCurrentIndex(), 1);
    EXPECT_EQ(h->GetCount(), 4);
    EXPECT_EQ(h->GetAt(2), ops[3].Get());
    EXPECT_EQ(h->GetAt(3), ops[4].Get());
    EXPECT_EQ(h->GetAt(4), nullptr);

    h->RemoveAt(3); // after the current key: the current index stays
    EXPECT_EQ(h->GetCurrentIndex(), 1);
    EXPECT_EQ(h->GetCount(), 3);
    // Keys 0 to 2 remain, so 3 is the first one past the end. Keys outside the range are ignored.
    for (int outside : {-1, 3, 10}) {
        h->RemoveAt(outside);
        EXPECT_EQ(h->GetCount(), 3) << outside;
    }
    h->RemoveAt(0);
    // Removing a key before the current one lowers the index from 1 to 0, so it still names
    // ops[1].
    EXPECT_EQ(h->GetCurrentIndex(), 0);
    EXPECT_EQ(h->GetAt(0), ops[1].Get());
}

TEST(EditHistory, GeometryOpsAndMeasuredWhiteBalance)
{
    std::vector<CGVAutoPtr<CEditOperation>> ops;
    CGVAutoPtr<CEditOPHistoryMgr> h = History(4, &ops);
    EXPECT_EQ(h->FindFirstGeometryOp(), -1);
    ops[2]->m_nFlags = EDIT_OP_STRAIGHTEN;
    ops[3]->m_nFlags = EDIT_OP_CROP;
    // The lowest key with a straighten or crop flag wins, whatever follows it.
    EXPECT_EQ(h->FindFirstGeometryOp(), 2);
    ops[1]->m_nFlags = EDIT_OP_CROP | EDIT_OP_BASIC;
    ops[1]->SetParam(nullptr);
    EXPECT_EQ(h->FindFirstGeometryOp(), 2) << "an operation without parameters does not count";

    // Key 1 is left out because its parameters were set to null above and cannot be dereferenced.
    for (int i : {0, 2, 3}) {
        RawEditParamBlock& b = ops[size_t(i)]->GetParam()->Block();
        b.nPickPoint = 1;
        b.nPointX = i == 3 ? 5 : 40;
        b.nPointY = 30;
        b.nWBMode = 8;
    }
    // The measured values go to operations whose pending request names exactly this point, 40, 30.
    // Keys 0 and 2 match; key 3 asks for 5, 30. Key 1, without parameters, must not stop the walk.
    h->ResolveRegionWB(5200, -4, 40, 30);
    for (int i : {0, 2}) {
        const RawEditParamBlock& b = ops[size_t(i)]->GetParam()->Block();
        EXPECT_EQ(b.nPickPoint, 0) << i;
        EXPECT_EQ(b.nPointX, 0) << i;
        EXPECT_EQ(b.nPointY, 0) << i;
        EXPECT_EQ(b.nTemperature, 5200) << i;
        EXPECT_EQ(b.nTint, -4) << i;
        // The mode stays as it was; only the temperature, the tint and the request fields are
        // written.
        EXPECT_EQ(b.nWBMode, 8) << i;
    }
    EXPECT_EQ(ops[3]->GetParam()->Block().nPickPoint, 1) << "another point is left to measure";
}

} // namespace
