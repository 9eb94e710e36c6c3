// Reference counts, interface queries and holders of the object model.
#include <stddef.h>

#include <gtest/gtest.h>

#include "core/gv_object.h"

namespace {

using Galvane3::CGVUnknown;
using Galvane3::GVAnswerInterface;

// {6F1D2A10-0C55-4E2B-9F44-1A2B3C4D5E01}
constexpr IID IID_ITestAlpha = {0x6F1D2A10, 0x0C55, 0x4E2B, {0x9F, 0x44, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x01}};
// {6F1D2A10-0C55-4E2B-9F44-1A2B3C4D5E02}
constexpr IID IID_ITestBeta = {0x6F1D2A10, 0x0C55, 0x4E2B, {0x9F, 0x44, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x02}};
// An IID the test classes do not offer; differs from IID_ITestBeta in the last byte only.
constexpr IID IID_ITestOther = {0x6F1D2A10, 0x0C55, 0x4E2B, {0x9F, 0x44, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x03}};

// ITestAlpha and ITestBeta each derive from IUnknown on their own, so an object offering both
// holds two separate IUnknown parts. A plain cast to IUnknown is then ambiguous, and the code
// below must first name the part it means.
struct ITestAlpha : IUnknown {
    virtual int Alpha() = 0;
};
struct ITestBeta : IUnknown {
    virtual int Beta() = 0;
};

// Two interface parts, then the count part, as every class of the system is laid out.
class CAlphaBeta : public ITestAlpha, public ITestBeta, public CGVUnknown {
public:
    // The counter belongs to the test and must outlive the object. Counting instead of setting a
    // flag lets a test tell destroyed once from never or twice.
    explicit CAlphaBeta(int* destroyed) : m_destroyed(destroyed) {}
    ~CAlphaBeta() override { ++*m_destroyed; }

    // The tests rely on AddRef, Release and QueryInterface behaving alike through either part: one
    // shared count, and the answers of InternalQueryInterface below.
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualGUID(riid, IID_ITestAlpha))
            return GVAnswerInterface(static_cast<ITestAlpha*>(this), ppv);
        // The cast must come before the pointer turns into void*. It moves the address to the
        // ITestBeta part; passing the start of the object would make the caller run Beta() through
        // the table of ITestAlpha.
        if (IsEqualGUID(riid, IID_ITestBeta))
            return GVAnswerInterface(static_cast<ITestBeta*>(this), ppv);
        // Of the two IUnknown parts the first is chosen whichever part was asked, so a caller can
        // compare IUnknown pointers to tell whether two interfaces belong to one object.
        if (IsEqualGUID(riid, IID_IUnknown))
            return GVAnswerInterface(static_cast<ITestAlpha*>(this), ppv);
        // Refusal leaves ppv unwritten, and QueryInterfaceTable checks both that and this exact
        // code.
        return E_FAIL;
    }
    int Alpha() override { return 1; }
    int Beta() override { return 2; }

private:
    int* m_destroyed;
};

// A class that answers no query, as handlers and the bare event service do.
class CSilent : public ITestAlpha, public CGVUnknown {
public:
    // With no InternalQueryInterface of its own, this class falls back to the answer of
    // CGVUnknown, which BaseAnswersNoQuery pins down as E_FAIL.
    GV_IMPLEMENT_IUNKNOWN()
    int Alpha() override { return 3; }
};

// The count runs 0, 1, 2, 1, 0 while the calls go through three different parts. The counter is a
// local because obj may not be read once the last Release has destroyed it.
TEST(GVObject, NewObjectStartsAtZeroAndTheLastReleaseDestroysIt)
{
    int destroyed = 0;
    auto* obj = new CAlphaBeta(&destroyed);
    EXPECT_EQ(obj->RefCount(), 0);
    EXPECT_EQ(obj->CGVUnknown::AddRef(), 1u);
    EXPECT_EQ(static_cast<ITestBeta*>(obj)->AddRef(), 2u) << "every part shares the one count";
    EXPECT_EQ(static_cast<ITestAlpha*>(obj)->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(static_cast<ITestBeta*>(obj)->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(GVObject, InterfacePartsComeBeforeTheCountPart)
{
    int destroyed = 0;
    auto* obj = new CAlphaBeta(&destroyed);
    // Pointers to different part types can't be ordered directly, so the addresses are compared as
    // integers.
    auto address = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    EXPECT_EQ(address(static_cast<ITestAlpha*>(obj)), address(obj));
    EXPECT_LT(address(static_cast<ITestAlpha*>(obj)), address(static_cast<ITestBeta*>(obj)));
    EXPECT_LT(address(static_cast<ITestBeta*>(obj)), address(static_cast<CGVUnknown*>(obj)));
    // A new object sits at zero, so one AddRef and one Release bring it back there and destroy it;
    // no delete is needed.
    obj->CGVUnknown::AddRef();
    obj->CGVUnknown::Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(GVObject, QueryInterfaceTable)
{
    enum class Part { None, Alpha, Beta };
    struct Case {
        const char* name;
        const IID* iid;
        bool nullOut;
        HRESULT hr;
        Part part;
    };
    const Case cases[] = {
        {"alpha", &IID_ITestAlpha, false, S_OK, Part::Alpha},
        {"beta", &IID_ITestBeta, false, S_OK, Part::Beta},
        {"IUnknown picks the first part", &IID_IUnknown, false, S_OK, Part::Alpha},
        {"unknown IID", &IID_ITestOther, false, E_FAIL, Part::None},
        {"null out-pointer", &IID_ITestAlpha, true, E_FAIL, Part::None},
        {"null out-pointer, IUnknown", &IID_IUnknown, true, E_FAIL, Part::None},
    };
    // Ask through either part: the answer must not depend on the part asked.
    for (int via = 0; via < 2; ++via) {
        for (const Case& c : cases) {
            int destroyed = 0;
            auto* obj = new CAlphaBeta(&destroyed);
            // Every case gets a new object held at count 1, so an answered query must show exactly
            // 2 and a refused one 1.
            obj->CGVUnknown::AddRef();
            // The inner cast picks the part and the outer one goes to the IUnknown of that part,
            // which is how both entry points get tested.
            IUnknown* asked = via == 0 ? static_cast<IUnknown*>(static_cast<ITestAlpha*>(obj))
                                       : static_cast<IUnknown*>(static_cast<ITestBeta*>(obj));
            // The marker is not null, so a refusal that wrote null to the out-pointer would be
            // noticed as well.
            void* const sentinel = reinterpret_cast<void*>(0x1234);
            void* out = sentinel;
            // In the null cases out is never passed; there the result code and the unchanged count
            // carry the check.
            HRESULT hr = asked->QueryInterface(*c.iid, c.nullOut ? nullptr : &out);
            SCOPED_TRACE(std::string(c.name) + (via ? " via beta" : " via alpha"));
            EXPECT_EQ(hr, c.hr);
            switch (c.part) {
            case Part::None:
                EXPECT_EQ(out, sentinel) << "the out-pointer is left untouched";
                EXPECT_EQ(obj->RefCount(), 1);
                break;
            case Part::Alpha:
                EXPECT_EQ(out, static_cast<void*>(static_cast<ITestAlpha*>(obj)));
                // Calling through the returned pointer shows that it leads to the right function
                // table, not just to the expected address.
                EXPECT_EQ(static_cast<ITestAlpha*>(out)->Alpha(), 1);
                EXPECT_EQ(obj->RefCount(), 2);
                static_cast<ITestAlpha*>(out)->Release();
                break;
            case Part::Beta:
                EXPECT_EQ(out, static_cast<void*>(static_cast<ITestBeta*>(obj)));
                EXPECT_EQ(static_cast<ITestBeta*>(out)->Beta(), 2);
                EXPECT_EQ(obj->RefCount(), 2);
                static_cast<ITestBeta*>(out)->Release();
                break;
            }
            EXPECT_EQ(obj->CGVUnknown::Release(), 0u);
            EXPECT_EQ(destroyed, 1);
        }
    }
}

TEST(GVObject, BaseAnswersNoQuery)
{
    auto* obj = new CSilent;
    obj->AddRef();
    // Even IID_IUnknown is refused, so code that holds such an object can't count on a query to
    // reach any of its parts.
    for (const IID* iid : {&IID_IUnknown, &IID_ITestAlpha, &IID_ITestOther}) {
        void* out = nullptr;
        EXPECT_EQ(obj->QueryInterface(*iid, &out), E_FAIL);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(obj->RefCount(), 1);
    obj->Release();
}

TEST(GVObject, IsEqualGUIDComparesAllSixteenBytes)
{
    EXPECT_TRUE(IsEqualGUID(IID_ITestAlpha, IID_ITestAlpha));
    EXPECT_FALSE(IsEqualGUID(IID_ITestBeta, IID_ITestOther)); // last byte
    IID changed = IID_ITestAlpha;
    // Flipping the top bit turns 0x6F1D2A10 into 0xEF1D2A10 and leaves the other twelve bytes
    // equal.
    changed.Data1 ^= 0x80000000u; // first byte group
    EXPECT_FALSE(IsEqualGUID(changed, IID_ITestAlpha));
}

// ---- holders ----

class HolderTest : public ::testing::Test {
protected:
    // Each test starts with both objects at count 1, so any number above that in the tables is the
    // work of holders.
    void SetUp() override
    {
        a = new CAlphaBeta(&destroyedA);
        b = new CAlphaBeta(&destroyedB);
        // The fixture keeps one reference of its own to each, so counts can be read safely.
        a->CGVUnknown::AddRef();
        b->CGVUnknown::AddRef();
    }
    // This runs after the test body has ended and its local holders are gone. The fixture's
    // reference should then be the last; one leaked by a holder would keep the object alive and
    // leave its counter at 0.
    void TearDown() override
    {
        a->CGVUnknown::Release();
        b->CGVUnknown::Release();
        EXPECT_EQ(destroyedA, 1) << "every reference taken by a holder was given back";
        EXPECT_EQ(destroyedB, 1);
    }
    ITestAlpha* A() { return a; }
    ITestAlpha* B() { return b; }

    int destroyedA = 0, destroyedB = 0;
    CAlphaBeta* a = nullptr;
    CAlphaBeta* b = nullptr;
};

TEST_F(HolderTest, AssignmentFromPointerTable)
{
    struct Case {
        const char* name;
        int initial; // 0 empty, 1 a, 2 b
        int assigned;
        int held;
        LONG countA, countB; // including the fixture's own reference
    };
    // For "a <- b", taking a gives counts 2 and 1; assigning b then adds one to b and gives back
    // the one on a, ending at 1 and 2.
    const Case cases[] = {
        {"empty <- a", 0, 1, 1, 2, 1},
        {"a <- a changes nothing", 1, 1, 1, 2, 1},
        {"a <- b swaps references", 1, 2, 2, 1, 2},
        {"a <- null releases", 1, 0, 0, 1, 1},
        {"empty <- null stays empty", 0, 0, 0, 1, 1},
    };
    auto ptr = [&](int which) -> ITestAlpha* { return which == 1 ? A() : which == 2 ? B() : nullptr; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CGVAutoPtr<ITestAlpha> h;
            h = ptr(c.initial);
            h = ptr(c.assigned);
            EXPECT_EQ(h.Get(), ptr(c.held));
            EXPECT_EQ(a->RefCount(), c.countA);
            EXPECT_EQ(b->RefCount(), c.countB);
        }
        EXPECT_EQ(a->RefCount(), 1) << "the destructor released";
        EXPECT_EQ(b->RefCount(), 1);
    }
}

TEST_F(HolderTest, AssignmentFromHolderTable)
{
    struct Case {
        const char* name;
        int target, source;
        int held;
        LONG countA, countB;
    };
    // An empty source leaves the target alone, whereas assigning a null pointer releases it. For
    // "a <- b" the target's reference to a is dropped, so a is at 1, and b has the fixture, the
    // source and the target, so 3.
    const Case cases[] = {
        {"a <- empty leaves a", 1, 0, 1, 2, 1},
        {"a <- a (other holder) unchanged", 1, 1, 1, 3, 1},
        {"a <- b", 1, 2, 2, 1, 3},
        {"empty <- b", 0, 2, 2, 1, 3},
        {"empty <- empty", 0, 0, 0, 1, 1},
    };
    auto ptr = [&](int which) -> ITestAlpha* { return which == 1 ? A() : which == 2 ? B() : nullptr; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGVAutoPtr<ITestAlpha> target(ptr(c.target));
        CGVAutoPtr<ITestAlpha> source(ptr(c.source));
        target = source;
        EXPECT_EQ(target.Get(), ptr(c.held));
        EXPECT_EQ(source.Get(), ptr(c.source)) << "the source keeps its object";
        EXPECT_EQ(a->RefCount(), c.countA);
        EXPECT_EQ(b->RefCount(), c.countB);
    }
}

TEST_F(HolderTest, SelfAssignmentAndCopiesKeepCountsBalanced)
{
    CGVAutoPtr<ITestAlpha> h(A());
    EXPECT_EQ(a->RefCount(), 2);
    // The alias puts the very same holder on both sides, which the table's two separate holders
    // don't cover.
    CGVAutoPtr<ITestAlpha>& same = h;
    h = same;
    EXPECT_EQ(a->RefCount(), 2);
    {
        CGVAutoPtr<ITestAlpha> copy(h);
        EXPECT_EQ(copy.Get(), A());
        EXPECT_EQ(a->RefCount(), 3);
    }
    EXPECT_EQ(a->RefCount(), 2);
}

TEST_F(HolderTest, OutParameterHandsTheQueriedReferenceToTheHolder)
{
    CGVAutoPtr<ITestBeta> beta;
    // Here &beta has to yield the address of the interface pointer inside the holder, because the
    // query writes its result straight there. The holder is empty at this point, so no earlier
    // reference gets overwritten.
    ASSERT_EQ(A()->QueryInterface(IID_ITestBeta, reinterpret_cast<void**>(&beta)), S_OK);
    EXPECT_EQ(beta.Get(), static_cast<ITestBeta*>(a));
    EXPECT_EQ(beta->Beta(), 2);
    EXPECT_EQ(a->RefCount(), 2) << "the holder owns the one reference the query took";

    CGVAutoPtr<ITestBeta> failed;
    EXPECT_EQ(A()->QueryInterface(IID_ITestOther, reinterpret_cast<void**>(&failed)), E_FAIL);
    EXPECT_EQ(failed.Get(), nullptr);
}

TEST_F(HolderTest, AttachAndDetachMoveReferencesWithoutCounting)
{
    CGVAutoPtr<ITestAlpha> h;
    a->CGVUnknown::AddRef(); // a reference the holder takes over
    // Attach takes over the reference added above, so the count stays at 2. Detach gives it back
    // uncounted, and the caller must then Release it to return to 1.
    h.Attach(A());
    EXPECT_EQ(a->RefCount(), 2);
    ITestAlpha* p = h.Detach();
    EXPECT_EQ(h.Get(), nullptr);
    EXPECT_EQ(a->RefCount(), 2);
    p->Release();

    // An object held only by a holder goes with the holder.
    int destroyed = 0;
    {
        // The new object starts at 0 and the holder's constructor takes the first reference, so
        // the holder's end destroys it without any explicit Release.
        CGVAutoPtr<ITestAlpha> only(new CAlphaBeta(&destroyed));
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(GVAutoPtr, HolderLayoutIsOnePointerAndItsTable)
{
    // With 8-byte pointers both holders take 16 bytes, one pointer for the function table and one
    // for the held object. A new data member in either class would break this.
    EXPECT_EQ(sizeof(CGVAutoPtr<ITestAlpha>), 2 * sizeof(void*));
    EXPECT_EQ(sizeof(CGVAutoLock_<CGVLock>), 2 * sizeof(void*));
    EXPECT_EQ(sizeof(CGVLock), 24u);
}

} // namespace
