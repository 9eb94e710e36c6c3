// The edit engine without its threads: the listener list, the payload of a result, the current
// operation copy; and the manager's rotated-picture bounds.
#include <gtest/gtest.h>

#include "edit_engine_fixtures.h"
#include "negatron/negatron.h"

namespace {

// The tests call the engine directly, without a session, so results arrive only when a test wraps
// an EDIT_NOTIFY_INFO in an event parameter and passes it to OnEditDone. The engine unpacks it and
// calls the listeners registered for that event, which record what they saw. Other tests cover
// refused payloads and the copy handed out as current operation. The last one needs no engine: it
// loads a photo into a CRetaskaMgr and compares its bounds with fixed sizes and with the library's
// own answer.
TEST(EditEngine, ListenersAreKeptOnceReferencedAndCalledForTheirEventOnly)
{
    CGVAutoPtr<CEditProcessorMgr> engine(new CEditProcessorMgr(nullptr));
    CGVAutoPtr<CResultListener> a(new CResultListener()), b(new CResultListener());
    // Reference counts are compared with this starting value, so the test does not depend on how
    // many references a new listener has.
    const LONG refs = a->RefCount();
    const EditListenerEntry entry = MakeEditListener(a.Get(), &CResultListener::OnEditDone);

    EXPECT_EQ(engine->AddEditListener(nullptr), E_FAIL);
    EXPECT_EQ(engine->AddEditListener(entry), S_OK);
    EXPECT_EQ(engine->AddEditListener(entry), S_OK);
    EXPECT_EQ(engine->GetEditListenerCount(), 1u) << "an equal entry is not added twice";
    // Two adds of an equal entry take one reference in total.
    EXPECT_EQ(a->RefCount(), refs + 1);
    EditListenerEntry empty = entry;
    // An entry without an object or without a callback is accepted with S_OK but not stored, so
    // the return value does not tell whether a listener was added.
    empty.pObject = nullptr;
    EXPECT_EQ(engine->AddEditListener(empty), S_OK);
    EditListenerEntry noCallback = entry;
    noCallback.pfnCallback = nullptr;
    EXPECT_EQ(engine->AddEditListener(noCallback), S_OK);
    EXPECT_EQ(engine->GetEditListenerCount(), 1u);
    // Another event id makes another entry, never called for EVT_EDIT_DONE.
    EXPECT_EQ(engine->AddEditListener(MakeEditListener(b.Get(), &CResultListener::OnEditDone, 999u)), S_OK);
    EXPECT_EQ(engine->GetEditListenerCount(), 2u);

    CGVAutoPtr<CEditOperation> op = MakeOperation(PlainBlock());
    EDIT_NOTIFY_INFO info;
    info.pTask = new CPhotoEditTask(op, nullptr, EDIT_CHANNEL_PREVIEW, 0, 0);
    // A code other than S_OK shows that the result reaches the listener unchanged.
    info.hr = GV_S_EDIT_OUT_OF_MEMORY;
    CGVAutoPtr<Galvane3::IGVEventParam> param = new Galvane3::CGVEventParam(info);
    EXPECT_EQ(engine->OnEditDone(param), 0);
    ASSERT_EQ(a->calls.size(), 1u);
    EXPECT_EQ(a->calls[0].eventId, EVT_EDIT_DONE);
    EXPECT_EQ(a->calls[0].serial, op->GetSerial());
    EXPECT_EQ(a->calls[0].result, GV_S_EDIT_OUT_OF_MEMORY);
    EXPECT_TRUE(b->calls.empty());

    // Removal matches the event id too: the same object and method under 999 is another entry.
    EXPECT_EQ(engine->RemoveEditListener(MakeEditListener(a.Get(), &CResultListener::OnEditDone, 999u)),
              E_FAIL);
    EXPECT_EQ(engine->RemoveEditListener(entry), S_OK);
    // The count is back at its start while `entry` still exists, so the entry value itself holds
    // no reference; only the engine's list does.
    EXPECT_EQ(a->RefCount(), refs);
    EXPECT_EQ(engine->RemoveEditListener(entry), E_FAIL);
    engine->ClearEditListeners();
    EXPECT_EQ(engine->GetEditListenerCount(), 0u);
    // Clearing the list releases the reference it held on `b`.
    EXPECT_EQ(b->RefCount(), refs);
}

// A listener whose IUnknown part does not start the object: the call reaches the object.
struct CPadding {
    // The virtual destructor and the three numbers give this base a real size, which pushes the
    // IUnknown part of the derived class away from the object's start.
    virtual ~CPadding() = default;
    long long padding[3] = {1, 2, 3};
};
class CShiftedListener : public CPadding, public IUnknown, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT OnEditDone(UINT, CGVAutoPtr<CPhotoEditTask> task, HRESULT result)
    {
        // Recording `this` shows which address the engine used for the call.
        seenSelf = this;
        seenResult = result;
        seenKind = task ? task->GetKind() : 0;
        return S_OK;
    }
    const CShiftedListener* seenSelf = nullptr;
    // This starts as a failure, so a later S_OK can only come from the callback.
    HRESULT seenResult = E_FAIL;
    int seenKind = 0;
};

TEST(EditEngine, AListenerIsCalledOnItsOwnObjectWhereverItsIUnknownPartLies)
{
    CGVAutoPtr<CEditProcessorMgr> engine(new CEditProcessorMgr(nullptr));
    CGVAutoPtr<CShiftedListener> listener(new CShiftedListener());
    // If both addresses were equal, the test would pass without proving anything, so it stops here
    // in that case.
    ASSERT_NE(static_cast<void*>(static_cast<IUnknown*>(listener.Get())), static_cast<void*>(listener.Get()));
    engine->AddEditListener(MakeEditListener(listener.Get(), &CShiftedListener::OnEditDone));
    EDIT_NOTIFY_INFO info;
    info.pTask = new CPhotoEditTask(nullptr, nullptr, EDIT_CHANNEL_FULL, 0, 0);
    info.hr = S_OK;
    CGVAutoPtr<Galvane3::IGVEventParam> param = new Galvane3::CGVEventParam(info);
    EXPECT_EQ(engine->OnEditDone(param), 0);
    // A call made on the IUnknown address without adjusting it back would record a different
    // `this` and write the fields in the wrong place.
    EXPECT_EQ(listener->seenSelf, listener.Get());
    EXPECT_EQ(listener->seenResult, S_OK);
    EXPECT_EQ(listener->seenKind, EDIT_CHANNEL_FULL);
    engine->ClearEditListeners();
}

// Three bad inputs fail in two ways: a null parameter and a payload without a task return E_FAIL,
// while a payload of another type throws.
TEST(EditEngine, AResultWithoutItsPayloadIsRefused)
{
    CGVAutoPtr<CEditProcessorMgr> engine(new CEditProcessorMgr(nullptr));
    EXPECT_EQ(engine->OnEditDone(nullptr), E_FAIL);
    CGVAutoPtr<Galvane3::IGVEventParam> wrong = new Galvane3::CGVEventParam(42);
    // The flag makes the test fail when nothing is thrown, since the catch block would then be
    // skipped silently.
    bool threw = false;
    try {
        engine->OnEditDone(wrong);
    } catch (const wchar_t* text) {
        threw = true;
        EXPECT_STREQ(text, L"Invalid cast!");
    }
    EXPECT_TRUE(threw);
    CGVAutoPtr<Galvane3::IGVEventParam> noTask = new Galvane3::CGVEventParam(EDIT_NOTIFY_INFO());
    EXPECT_EQ(engine->OnEditDone(noTask), E_FAIL);
}

TEST(EditEngine, TheCurrentOperationIsAPrivateCopyOfTheLastApplied)
{
    CGVAutoPtr<CEditProcessorMgr> engine(new CEditProcessorMgr(nullptr));
    CGVAutoPtr<CEditOperation> none;
    // Before an operation is set there is nothing to copy, and the call reports that instead of
    // handing out an empty one.
    EXPECT_EQ(engine->GetCurrentOperation(&none), E_FAIL);
    EXPECT_EQ(engine->GetCurrentOperation(nullptr), E_FAIL);

    CGVAutoPtr<CEditOperation> op = MakeOperation(PlainBlock());
    op->m_nFlags = EDIT_OP_CROP;
    op->m_nPanelKey = 2;
    engine->SetCurrentOperation(op);
    CGVAutoPtr<CEditOperation> copy;
    ASSERT_EQ(engine->GetCurrentOperation(&copy), S_OK);
    // The caller gets a separate operation object, so changing its flags or panel key does not
    // touch `op`. The parameters are shared, so a change to their block would be seen through
    // both.
    EXPECT_NE(copy.Get(), op.Get());
    EXPECT_EQ(copy->GetParam(), op->GetParam()) << "the same parameters object";
    EXPECT_EQ(copy->GetSerial(), op->GetSerial());
    EXPECT_EQ(copy->m_nFlags, EDIT_OP_CROP);
    EXPECT_EQ(copy->m_nPanelKey, 2);
    // Setting null clears the current operation, and the getter fails again as at the start.
    engine->SetCurrentOperation(nullptr);
    CGVAutoPtr<CEditOperation> after;
    EXPECT_EQ(engine->GetCurrentOperation(&after), E_FAIL);

    // Without session (no image record, no thread) nothing is queued or rendered.
    EXPECT_EQ(engine->Apply(Params(PlainBlock()), Request(EDIT_APPLY_FULL, 1)), 0);
    EXPECT_EQ(engine->QueueTask(nullptr), 0);
    CGVAutoPtr<CPhotoEditTask> task(new CPhotoEditTask(op, nullptr, EDIT_CHANNEL_FULL, 0, 0));
    EXPECT_EQ(engine->QueueTask(task), 0);
    EXPECT_FALSE(engine->IsFullResultCurrent());
}

TEST(RetaskaMgrGeometry, RotatedBoundsOfTheDisplayCopyOrTheFullPhoto)
{
    CGVAutoPtr<CRetaskaMgr> manager(new CRetaskaMgr());
    RECT inner{};
    SIZE image{}, outer{};
    EXPECT_FALSE(manager->GetRotatedImageBounds(&inner, 2, 0, 0.0f, &image, &outer)) << "no photo loaded";
    // Without a host monitor the display copy is an eighth of the photo.
    ASSERT_TRUE(manager->LoadPhoto(MakePicture(800, 400)));
    // The inner rectangle is required even when a photo is loaded.
    EXPECT_FALSE(manager->GetRotatedImageBounds(nullptr, 2, 0, 0.0f, &image, &outer));

    struct Case {
        // Kind 2 measures the full photo, 800 x 400, and kind 1 the display copy, 100 x 50. The
        // angle is the sum of `degrees` and `fraction`.
        int kind, degrees;
        float fraction;
        LONG imageW, imageH, outerW, outerH;
        RECT inner;
    };
    const Case cases[] = {
        {2, 0, 0.0f, 800, 400, 800, 400, {0, 0, 800, 400}},
        {1, 0, 0.0f, 100, 50, 100, 50, {0, 0, 100, 50}},
        {2, 90, 0.0f, 800, 400, 400, 800, {0, 0, 400, 800}},
        {2, 179, 1.0f, 800, 400, 800, 400, {0, 0, 800, 400}}, // 180 wraps to -180
    };
    // At multiples of 90 degrees no corner is cut off, so the inner rectangle fills the whole box.
    // A quarter turn swaps the box sides but leaves the image size as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.degrees << " + " << c.fraction);
        ASSERT_TRUE(manager->GetRotatedImageBounds(&inner, c.kind, c.degrees, c.fraction, &image, &outer));
        EXPECT_EQ(image.cx, c.imageW);
        EXPECT_EQ(image.cy, c.imageH);
        EXPECT_EQ(outer.cx, c.outerW);
        EXPECT_EQ(outer.cy, c.outerH);
        EXPECT_EQ(inner.left, c.inner.left);
        EXPECT_EQ(inner.top, c.inner.top);
        EXPECT_EQ(inner.right, c.inner.right);
        EXPECT_EQ(inner.bottom, c.inner.bottom);
    }

    // A straightened photo: the box grows, the inner rectangle lies inside the box and is what
    // the library answers for the wrapped angle; 179 + 1.5 is -179.5.
    RECT a{}, b{};
    SIZE outerA{}, outerB{};
    // Both calls describe one angle: 179 + 1.5 = 180.5 wraps to -179.5, and -180 + 0.5 gives the
    // same, so boxes and rectangles must match exactly.
    ASSERT_TRUE(manager->GetRotatedImageBounds(&a, 2, 179, 1.5f, &image, &outerA));
    ASSERT_TRUE(manager->GetRotatedImageBounds(&b, 2, -180, 0.5f, &image, &outerB));
    EXPECT_EQ(outerA.cx, outerB.cx);
    EXPECT_EQ(outerA.cy, outerB.cy);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.bottom, b.bottom);
    IspGeometryParam g{};
    g.width = 800;
    g.height = 400;
    g.angle = -179.5f;
    int box[2], r[4];
    ASSERT_EQ(ispGetLargeAndInnerSize(&g, &box[0], &box[1], &r[0], &r[1], &r[2], &r[3]), 0);
    EXPECT_EQ(outerA.cx, box[0]);
    EXPECT_EQ(a.left, r[0]);
    // The library answers with a left, top, width and height, while RECT holds edges, so the
    // bottom is the top plus the height.
    EXPECT_EQ(a.bottom, r[1] + r[3]);
    // Half a degree off level, the box is about 800 cos 0.5 + 400 sin 0.5 = 803 wide, and the
    // inner rectangle has to stay clear of its slanted edges.
    EXPECT_GT(outerA.cx, 800);
    EXPECT_GT(a.left, 0);
    EXPECT_LT(a.right, outerA.cx);
    EXPECT_LT(a.bottom, outerA.cy);
}

} // namespace
