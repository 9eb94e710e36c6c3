// Payloads and handlers: value copies, typed payload access, interface answers and handler
// identity.
#include <string>

#include <gtest/gtest.h>

#include "core/gv_event_handler.h"
#include "core/gv_event_param.h"

namespace {

using namespace Galvane3;

// The std::wstring member makes this payload more than plain bytes: a held copy must run the copy
// constructor, or both objects would share one string buffer.
struct tagSAMPLE_INFO {
    int nId;
    std::wstring strName;
};

// Counts its destructions so tests can see when a payload goes.
struct CTracked {
    explicit CTracked(int* deaths) : m_deaths(deaths) {}
    // A copy carries the same counter pointer, so the original, each copy and each temporary add
    // to one total. Only differences between two readings of it mean something.
    CTracked(const CTracked& other) = default;
    ~CTracked() { ++*m_deaths; }
    int* m_deaths;
};

class CReceiver {
public:
    LONG OnFirst(UINT arg1, LONG arg2, IGVEventParam* param)
    {
        m_lastArg1 = arg1;
        m_lastArg2 = arg2;
        m_lastParam = param;
        return 11;
    }
    LONG OnSecond(UINT, LONG, IGVEventParam*) { return 22; }

    UINT m_lastArg1 = 0;
    LONG m_lastArg2 = 0;
    IGVEventParam* m_lastParam = nullptr;
};

class COtherBase {
public:
    virtual ~COtherBase() = default;
    LONG OnBase(UINT, LONG, IGVEventParam*) { return 1; }
    int m_base = 0;
};
// Derived with the base first: a COtherDerived and its COtherBase part share one address.
class COtherDerived : public COtherBase {
public:
    LONG OnDerived(UINT, LONG, IGVEventParam*) { return 2; }
};

BOOL Same(IGVEventHandler* a, IGVEventHandler* b)
{
    // -1 is neither answer, so a call that returns S_OK without writing its result fails the
    // comparison in the caller.
    BOOL same = -1;
    EXPECT_EQ(a->IsSame(b, &same), S_OK);
    return same;
}

TEST(GVEventParam, GetDataAnswersACopyHeldByThePayload)
{
    tagSAMPLE_INFO info{7, L"burst"};
    CGVAutoPtr<IGVEventParam> param(new CGVEventParam(info));
    auto* held = static_cast<tagSAMPLE_INFO*>(param->GetData());
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, &info);
    // The source is changed only after the payload was built. The held fields must still read 7
    // and "burst", which proves that the string was copied too.
    info.nId = 8;
    info.strName = L"changed";
    EXPECT_EQ(held->nId, 7);
    EXPECT_EQ(held->strName, L"burst");
}

TEST(GVEventParam, PayloadStartsAtZeroAndItsValueGoesWithTheLastRelease)
{
    int deaths = 0;
    {
        // value lives until the end of this inner block, after the last check, so its own
        // destruction cannot be mistaken for that of the held copy.
        CTracked value(&deaths);
        // Kept as a raw pointer, because a smart pointer holding a reference would hide the
        // starting count of 0.
        auto* param = new CGVEventParam(value);
        EXPECT_EQ(param->RefCount(), 0);
        // Building the payload may already have destroyed temporaries, so the count is read here
        // and only what Release adds is compared.
        int before = deaths;
        static_cast<IGVEventParam*>(param)->AddRef();
        // The count goes from 0 to 1 and back to 0, which deletes the payload; param must not be
        // used after this line.
        EXPECT_EQ(static_cast<IGVEventParam*>(param)->Release(), 0u);
        EXPECT_EQ(deaths, before + 1) << "the held copy is destroyed with the payload";
    }
}

TEST(GVEventParam, QueryInterfaceHandsOutTheParamPartForItsIidAndIUnknown)
{
    CGVAutoPtr<IGVEventParam> param(new CGVEventParam(5));
    for (const IID* iid : {&IID_IGVEventParam, &IID_IUnknown}) {
        void* out = nullptr;
        ASSERT_EQ(param->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<void*>(param.Get()));
        // A successful query adds a reference. Without this Release the payload would outlive the
        // smart pointer that owns it.
        static_cast<IGVEventParam*>(out)->Release();
    }
    // A non-null marker shows that a refused query leaves the caller's pointer as it was instead
    // of clearing it.
    void* out = reinterpret_cast<void*>(0x1);
    const IID other = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(param->QueryInterface(other, &out), E_FAIL);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(param->QueryInterface(IID_IUnknown, nullptr), E_FAIL);
}

TEST(GVEventParam, TypedAccessChecksTheHeldType)
{
    CGVAutoPtr<IGVEventParam> number(new CGVEventParam(42));
    CGVAutoPtr<IGVEventParam> info(new CGVEventParam(tagSAMPLE_INFO{3, L"x"}));

    ASSERT_NE(GVGetEventData<int>(number), nullptr);
    EXPECT_EQ(*GVGetEventData<int>(number), 42);
    // The match is on the exact type: an int is not handed out as unsigned int, although the two
    // have the same size.
    EXPECT_EQ(GVGetEventData<unsigned int>(number), nullptr) << "a related type is still another type";
    EXPECT_EQ(GVGetEventData<tagSAMPLE_INFO>(number), nullptr);
    EXPECT_EQ(GVGetEventData<int>(nullptr), nullptr);
    EXPECT_EQ(GVEventDataCast<tagSAMPLE_INFO>(info).nId, 3);

    struct Case {
        const char* name;
        IGVEventParam* param;
    };
    for (const Case& c : {Case{"other type", number.Get()}, Case{"null param", nullptr}}) {
        // A failed cast throws a const wchar_t*, not a std::exception, so callers must catch that
        // type. ADD_FAILURE is reached only when nothing was thrown.
        try {
            GVEventDataCast<tagSAMPLE_INFO>(c.param);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const wchar_t* text) {
            EXPECT_EQ(std::wstring(text), L"Invalid cast!") << c.name;
        }
    }
}

TEST(GVEventParam, EmptyBoxAnswersNull)
{
    any empty;
    EXPECT_EQ(empty.GetValuePtr(), nullptr);
    EXPECT_EQ(empty.GetValuePtrAs<int>(), nullptr);
    any copy(empty);
    EXPECT_EQ(copy.GetValuePtr(), nullptr);
    any filled(std::wstring(L"abc"));
    // Assigning over an empty box must make a new value, not point at the one in filled; the two
    // addresses are compared below.
    copy = filled;
    ASSERT_NE(copy.GetValuePtrAs<std::wstring>(), nullptr);
    EXPECT_NE(copy.GetValuePtr(), filled.GetValuePtr()) << "a copied box holds its own value";
    EXPECT_EQ(*copy.GetValuePtrAs<std::wstring>(), L"abc");
}

TEST(GVEventHandler, OutOperationsAndInvoke)
{
    CReceiver receiver;
    CGVAutoPtr<IGVEventHandler> handler(new CGVEvetnHandler(&receiver, &CReceiver::OnFirst, 0x1234));
    UINT type = 0;
    // Both start as the opposite of the expected answer, so an operation that returns S_OK without
    // writing is caught.
    BOOL valid = 0, isStatic = 1;
    EXPECT_EQ(handler->GetEventType(&type), S_OK);
    EXPECT_EQ(type, 0x1234u);
    EXPECT_EQ(handler->IsValid(&valid), S_OK);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(handler->IsStaticFunction(&isStatic), S_OK);
    EXPECT_EQ(isStatic, 0);
    EXPECT_EQ(handler->GetEventType(nullptr), E_FAIL);
    EXPECT_EQ(handler->IsValid(nullptr), E_FAIL);
    EXPECT_EQ(handler->IsStaticFunction(nullptr), E_FAIL);
    EXPECT_EQ(handler->IsSame(handler, nullptr), E_FAIL);
    EXPECT_EQ(handler->IsSame(nullptr, &valid), E_FAIL);

    CGVAutoPtr<IGVEventParam> param(new CGVEventParam(1));
    // The largest UINT and a negative LONG show that both words arrive unchanged, and 11 is the
    // return value of OnFirst passed back through Invoke.
    EXPECT_EQ(handler->Invoke(0xFFFFFFFFu, -5, param), 11);
    EXPECT_EQ(receiver.m_lastArg1, 0xFFFFFFFFu);
    EXPECT_EQ(receiver.m_lastArg2, -5);
    EXPECT_EQ(receiver.m_lastParam, param.Get());
}

TEST(GVEventHandler, QueryInterfaceAnswersNothing)
{
    CReceiver receiver;
    CGVAutoPtr<IGVEventHandler> handler(new CGVEvetnHandler(&receiver, &CReceiver::OnFirst, 1));
    void* out = nullptr;
    // Unlike a payload, a handler refuses even IUnknown, so code holding one cannot reach its
    // interface through a query.
    EXPECT_EQ(handler->QueryInterface(IID_IUnknown, &out), E_FAIL);
    EXPECT_EQ(handler->QueryInterface(IID_IGVEventParam, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
}

// Another implementation of the interface: IsSame cannot compare with it.
class CForeignHandler : public IGVEventHandler {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    // The object lives on the stack, so the counting methods do nothing and never delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetEventType(UINT* type) override { return *type = 1, S_OK; }
    HRESULT IsValid(BOOL* valid) override { return *valid = 1, S_OK; }
    HRESULT IsStaticFunction(BOOL* isStatic) override { return *isStatic = 0, S_OK; }
    LONG Invoke(UINT, LONG, IGVEventParam*) override { return 0; }
    // This would answer 1 for anything. The test calls IsSame on the other handler and only passes
    // this object in, so this body does not decide the result.
    HRESULT IsSame(IGVEventHandler*, BOOL* same) override { return *same = 1, S_OK; }
};

TEST(GVEventHandler, IdentityIsClassAndObject)
{
    CReceiver a, b;
    COtherDerived derived;
    // The handler is built for the static type of object, so a cast at the call chooses its class.
    // Every handler gets the event type 7, which keeps the type from deciding a comparison, and
    // one reference, which the last loop gives back.
    auto make = [](auto* object, auto method) {
        auto* h = new CGVEvetnHandler(object, method, 7);
        h->AddRef();
        return static_cast<IGVEventHandler*>(h);
    };
    IGVEventHandler* aFirst = make(&a, &CReceiver::OnFirst);
    IGVEventHandler* aSecond = make(&a, &CReceiver::OnSecond);
    IGVEventHandler* bFirst = make(&b, &CReceiver::OnFirst);
    IGVEventHandler* asBase = make(static_cast<COtherBase*>(&derived), &COtherBase::OnBase);
    IGVEventHandler* asDerived = make(&derived, &COtherDerived::OnDerived);
    // The "same address" case depends on this. If the base part sat elsewhere, differing addresses
    // alone would explain the answer 0 and the class would go untested.
    ASSERT_EQ(static_cast<void*>(static_cast<COtherBase*>(&derived)), static_cast<void*>(&derived));

    struct Case {
        const char* name;
        IGVEventHandler* x;
        IGVEventHandler* y;
        BOOL same;
    };
    const Case cases[] = {
        {"itself", aFirst, aFirst, 1},
        {"same object, other member function", aFirst, aSecond, 1},
        {"same class, other object", aFirst, bFirst, 0},
        {"other class, same address", asBase, asDerived, 0},
        {"other class, other object", aFirst, asDerived, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Same(c.x, c.y), c.same) << c.name;
        // Asking the other way round checks that the answer does not depend on which handler is
        // asked.
        EXPECT_EQ(Same(c.y, c.x), c.same) << c.name << " (reversed)";
    }

    CForeignHandler foreign;
    BOOL same = -1;
    EXPECT_EQ(aFirst->IsSame(&foreign, &same), E_FAIL);
    EXPECT_EQ(same, -1);

    // Reaching 0 with a single Release shows that the comparisons kept no reference.
    for (IGVEventHandler* h : {aFirst, aSecond, bFirst, asBase, asDerived})
        EXPECT_EQ(h->Release(), 0u);
}

} // namespace
