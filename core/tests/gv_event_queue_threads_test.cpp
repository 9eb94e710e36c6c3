// The event queue and the event service base: registration, dispatch order and consumption,
// handlers that throw or unregister during a dispatch, the pending limit, removal and clearing.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/gv_event_queue.h"
#include "core/gv_event_serv.h"

namespace {

using namespace Galvane3;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A service whose events are popped by the test itself, as a UI-thread service would pop them
// from its message loop.
class CTestService : public CGVEventServBase {
public:
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT SendEvent(UINT type, UINT arg1, LONG arg2, IGVEventParam* param) override
    {
        // The handlers run before this returns, and the dispatch's own result goes straight back
        // to the sender.
        return m_eventQueue.DispatchEvent(tagGVEVENT_ITEM(type, arg1, arg2, param));
    }
    HRESULT PostEvent(UINT type, UINT arg1, LONG arg2, IGVEventParam* param) override
    {
        // A refused push, as at the pending limit, reaches the sender as E_FAIL.
        return m_eventQueue.PushEvent(tagGVEVENT_ITEM(type, arg1, arg2, param)) ? S_OK : E_FAIL;
    }
    // Nothing pops in the background here: a posted event stays pending until a test calls
    // PopAndDispatch or drops it.
    CGVThreadEventQueue& Queue() { return m_eventQueue; }
};

// Records its calls into a shared log; answers a chosen result.
class CListener {
public:
    // The log is borrowed and must outlive the listener. The default S_OK lets the dispatch go on
    // to the next handler, while GV_S_EVENT_HANDLED ends it.
    CListener(std::vector<std::string>* log, std::string name, LONG answer = S_OK)
        : m_log(log), m_name(std::move(name)), m_answer(answer)
    {
    }
    LONG OnEvent(UINT arg1, LONG, IGVEventParam*)
    {
        m_log->push_back(m_name + ":" + std::to_string(arg1));
        return m_answer;
    }
    std::vector<std::string>* m_log;
    std::string m_name;
    LONG m_answer;
};

// Registers and unregisters through the service as every caller does: new, AddRef, call,
// Release.
template <class C>
HRESULT WithNewHandler(HRESULT (IGVEventServ::*operation)(IGVEventHandler*), IGVEventServ* serv, C* object,
                       LONG (C::*method)(UINT, LONG, IGVEventParam*), UINT type)
{
    // Each call builds a new handler, so Unregister never passes the pointer that was registered.
    // It still finds its match because the queue compares object, method and type.
    IGVEventHandler* h = new CGVEvetnHandler(object, method, type);
    // The count starts at zero, so this reference owns the handler during the call. The later
    // Release destroys it unless the queue took a reference of its own.
    h->AddRef();
    HRESULT hr = (serv->*operation)(h);
    h->Release();
    return hr;
}
template <class C>
HRESULT Register(IGVEventServ* serv, C* object, LONG (C::*method)(UINT, LONG, IGVEventParam*), UINT type)
{
    return WithNewHandler(&IGVEventServ::RegisterObserver, serv, object, method, type);
}
template <class C>
HRESULT Unregister(IGVEventServ* serv, C* object, LONG (C::*method)(UINT, LONG, IGVEventParam*), UINT type)
{
    return WithNewHandler(&IGVEventServ::UnregisterObserver, serv, object, method, type);
}

class EventQueueTest : public ::testing::Test {
protected:
    // Listeners local to a test die before this member does, so the service may still hold
    // handlers that point to them. That holds up because destroying the service releases handlers
    // without calling them.
    CGVAutoPtr<CTestService> m_serv{new CTestService};
    std::vector<std::string> m_log;
};

TEST_F(EventQueueTest, NullHandlerIsRefused)
{
    EXPECT_EQ(m_serv->RegisterObserver(nullptr), E_FAIL);
    EXPECT_EQ(m_serv->UnregisterObserver(nullptr), E_FAIL);
}

TEST_F(EventQueueTest, EqualHandlersRegisterOnceAndOneUnregisterRemovesTheType)
{
    CListener a(&m_log, "a");
    EXPECT_EQ(Register(m_serv.Get(), &a, &CListener::OnEvent, 5), S_OK);
    // The repeat reports success but adds no second entry, so one event is logged once and a
    // single Unregister is enough.
    EXPECT_EQ(Register(m_serv.Get(), &a, &CListener::OnEvent, 5), S_OK);
    EXPECT_EQ(m_serv->Queue().GetObserverCount(5), 1u);
    EXPECT_EQ(m_serv->SendEvent(5, 1, 0, nullptr), S_OK);
    EXPECT_THAT(m_log, ElementsAre("a:1"));

    EXPECT_EQ(Unregister(m_serv.Get(), &a, &CListener::OnEvent, 5), S_OK);
    EXPECT_EQ(m_serv->Queue().GetObserverCount(5), 0u);
    EXPECT_EQ(m_serv->SendEvent(5, 2, 0, nullptr), GV_E_NO_OBSERVER);
    EXPECT_THAT(m_log, ElementsAre("a:1"));
}

TEST_F(EventQueueTest, RegisteredHandlerIsKeptByTheQueueReference)
{
    CListener a(&m_log, "a");
    // Built by hand instead of through Register, so that the test keeps a pointer whose count it
    // can read.
    auto* h = new CGVEvetnHandler(&a, &CListener::OnEvent, 3);
    h->AddRef();
    ASSERT_EQ(m_serv->RegisterObserver(h), S_OK);
    // One reference is the test's, the other the queue's.
    EXPECT_EQ(h->RefCount(), 2);
    h->Release();
    EXPECT_EQ(m_serv->SendEvent(3, 9, 0, nullptr), S_OK) << "the queue's reference keeps it alive";
    EXPECT_THAT(m_log, ElementsAre("a:9"));
}

TEST_F(EventQueueTest, DispatchOrderAndConsumption)
{
    // Each row holds the answers of three handlers, the calls they should log and the result the
    // sender should get.
    struct Case {
        const char* name;
        LONG answerA, answerB, answerC;
        std::vector<std::string> calls;
        HRESULT result;
    };
    // In the first row A's S_OK lets B run, and B's GV_S_EVENT_HANDLED stops the dispatch before
    // C, so 77 is never answered. In the second, B's 5 neither stops the dispatch nor survives it:
    // the last handler called decides, giving 77.
    const Case cases[] = {
        {"B consumes", S_OK, GV_S_EVENT_HANDLED, 77, {"A:1", "B:1"}, GV_S_EVENT_HANDLED},
        {"nobody consumes: C's answer", S_OK, 5, 77, {"A:1", "B:1", "C:1"}, 77},
        {"A consumes", GV_S_EVENT_HANDLED, 5, 77, {"A:1"}, GV_S_EVENT_HANDLED},
        {"failures do not stop dispatch", E_FAIL, E_FAIL, E_FAIL, {"A:1", "B:1", "C:1"}, E_FAIL},
    };
    for (const Case& c : cases) {
        // A new service for each row keeps the handlers of earlier rows out of the dispatch.
        CGVAutoPtr<CTestService> serv(new CTestService);
        std::vector<std::string> log;
        CListener a(&log, "A", c.answerA), b(&log, "B", c.answerB), cc(&log, "C", c.answerC);
        // Registration order is dispatch order, so these three lines fix the A, B, C sequence that
        // the table expects.
        Register(serv.Get(), &a, &CListener::OnEvent, 9);
        Register(serv.Get(), &b, &CListener::OnEvent, 9);
        Register(serv.Get(), &cc, &CListener::OnEvent, 9);
        EXPECT_EQ(serv->SendEvent(9, 1, 0, nullptr), c.result) << c.name;
        EXPECT_EQ(log, c.calls) << c.name;
        log.clear();
        ASSERT_EQ(serv->PostEvent(9, 1, 0, nullptr), S_OK);
        // True says that an event was taken from the queue, not that its handlers succeeded: it is
        // also expected for the row where all three answer E_FAIL.
        EXPECT_TRUE(serv->Queue().PopAndDispatch());
        EXPECT_EQ(log, c.calls) << c.name << " (posted)";
    }
}

TEST_F(EventQueueTest, EventWithoutHandlerAnswersNoObserverAndIsDroppedWhenPopped)
{
    EXPECT_EQ(m_serv->SendEvent(42, 0, 0, nullptr), GV_E_NO_OBSERVER);
    ASSERT_EQ(m_serv->PostEvent(42, 0, 0, nullptr), S_OK);
    // The first pop takes the event although no handler exists for it; the second finds the queue
    // empty.
    EXPECT_TRUE(m_serv->Queue().PopAndDispatch());
    EXPECT_FALSE(m_serv->Queue().PopAndDispatch());
}

// Throws through the payload check, as a handler given the wrong payload does.
class CStrictReader {
public:
    LONG OnEvent(UINT, LONG, IGVEventParam* param)
    {
        // A missing payload is answered before the cast, so it counts as an ordinary failure and
        // not as an exception.
        if (!param)
            return E_FAIL;
        // When the cast throws, the assignment never happens and m_value keeps its earlier value.
        m_value = GVEventDataCast<int>(param);
        return S_OK;
    }
    int m_value = 0;
};

TEST_F(EventQueueTest, HandlerThrowingInvalidCastIsReportedAndTheNextHandlerRuns)
{
    CStrictReader reader;
    CListener after(&m_log, "after");
    // The reader must come first, so that the exception has a later handler to run into.
    Register(m_serv.Get(), &reader, &CStrictReader::OnEvent, 4);
    Register(m_serv.Get(), &after, &CListener::OnEvent, 4);

    // The test holds its own reference to the payload throughout the send.
    CGVAutoPtr<IGVEventParam> wrong(new CGVEventParam(std::wstring(L"not an int")));
    ::testing::internal::CaptureStdout();
    HRESULT hr = m_serv->SendEvent(4, 1, 0, wrong);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(hr, S_OK) << "the last called handler's answer";
    EXPECT_THAT(out, HasSubstr("Invalid cast!"));
    EXPECT_THAT(m_log, ElementsAre("after:1"));

    EXPECT_EQ(m_serv->SendEvent(4, 2, 0, nullptr), S_OK);  // null param: E_FAIL, no throw
    CGVAutoPtr<IGVEventParam> right(new CGVEventParam(31));
    EXPECT_EQ(m_serv->SendEvent(4, 3, 0, right), S_OK);
    // The reader received this third event, so throwing on the first did not cost it its
    // registration.
    EXPECT_EQ(reader.m_value, 31);
}

TEST_F(EventQueueTest, ThrowingLastHandlerMakesTheDispatchFail)
{
    CStrictReader reader;
    Register(m_serv.Get(), &reader, &CStrictReader::OnEvent, 4);
    // A double is as wrong for the reader as a string. With no handler after it, no later answer
    // replaces the E_FAIL that stands for the exception.
    CGVAutoPtr<IGVEventParam> wrong(new CGVEventParam(1.5));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(m_serv->SendEvent(4, 1, 0, wrong), E_FAIL);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("event 4 threw: Invalid cast!"));
}

TEST_F(EventQueueTest, OverflowAtTheLimitDropsTheEventUntilOneIsPopped)
{
    CGVThreadEventQueue& queue = m_serv->Queue();
    // Fills the queue exactly, with arguments 0 to 65534. Type 1 has no handler, so popping one of
    // these later just discards it.
    for (UINT i = 0; i < GV_MAX_PENDING_EVENTS; ++i)
        ASSERT_TRUE(queue.PushEvent(tagGVEVENT_ITEM(1, i, 0, nullptr)));
    EXPECT_EQ(queue.GetPendingCount(), 65535u);

    int deaths = 0;
    // Copies share the counter pointer, so the destruction of each copy is counted, wherever it
    // lives.
    struct CTracked {
        int* d;
        ~CTracked() { ++*d; }
    };
    ::testing::internal::CaptureStdout();
    // The test keeps no reference to this payload, so the refused event must release it or the
    // copy inside would never be destroyed.
    EXPECT_EQ(m_serv->PostEvent(1, 65535, 0, new CGVEventParam(CTracked{&deaths})), E_FAIL);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Event queue overflow, please check your logic!\n");
    EXPECT_EQ(deaths, 2) << "the sender's temporary and the dropped payload's copy";
    EXPECT_EQ(queue.GetPendingCount(), 65535u);

    // One pop brings the count to 65534, which leaves room for exactly one more event.
    EXPECT_TRUE(queue.PopAndDispatch());
    EXPECT_EQ(m_serv->PostEvent(1, 65536, 0, nullptr), S_OK);
    EXPECT_EQ(queue.GetPendingCount(), 65535u);
}

// Records the first argument of every dispatched event, whatever its type.
class CRecorder {
public:
    LONG OnEvent(UINT arg1, LONG, IGVEventParam*)
    {
        m_args.push_back(arg1);
        return S_OK;
    }
    std::vector<UINT> m_args;
};

// Registers one recorder for the given types, empties the queue and returns the first arguments in
// pop order. An event whose type is not listed is popped without a trace, so callers must also
// list the types they expect to be gone.
std::vector<UINT> DrainAll(CTestService* serv, CRecorder* recorder, std::initializer_list<UINT> types)
{
    for (UINT t : types)
        Register(serv, recorder, &CRecorder::OnEvent, t);
    // The condition does all the work; the loop ends when a pop finds nothing.
    while (serv->Queue().PopAndDispatch()) {
    }
    return recorder->m_args;
}

TEST_F(EventQueueTest, UnregisteringTheLastHandlerOfATypePurgesItsPendingEvents)
{
    CListener a(&m_log, "a");
    Register(m_serv.Get(), &a, &CListener::OnEvent, 5);
    m_serv->PostEvent(5, 1, 0, nullptr);
    m_serv->PostEvent(6, 2, 0, nullptr);
    m_serv->PostEvent(5, 3, 0, nullptr);
    m_serv->PostEvent(6, 4, 0, nullptr);
    m_serv->PostEvent(5, 5, 0, nullptr);
    // Type 5 loses its only handler, so arguments 1, 3 and 5 go. Type 6 never had a handler, yet
    // its events stay: the purge follows the unregistered type, not the lack of a handler.
    Unregister(m_serv.Get(), &a, &CListener::OnEvent, 5);
    EXPECT_EQ(m_serv->Queue().GetPendingCount(), 2u);
    CRecorder recorder;
    // Type 5 gets a handler again here, so an event that had escaped the purge would show up in
    // the result.
    EXPECT_THAT(DrainAll(m_serv.Get(), &recorder, {5, 6}), ElementsAre(2u, 4u));
    EXPECT_TRUE(m_log.empty());
}

TEST_F(EventQueueTest, UnregisteringAnUnknownTypePrintsItAndChangesNothing)
{
    CListener a(&m_log, "a"), b(&m_log, "b");
    Register(m_serv.Get(), &a, &CListener::OnEvent, 5);
    m_serv->PostEvent(5, 1, 0, nullptr);
    ::testing::internal::CaptureStdout();
    // The listener is registered, but under type 5, so a lookup by type 77 finds nothing to
    // remove.
    Unregister(m_serv.Get(), &a, &CListener::OnEvent, 77);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "CGVThreadEventQueue::UnregisterObserver, szType=77 has been unregistered before.\n");
    // A handler that matches none of the type's handlers changes nothing either.
    Unregister(m_serv.Get(), &b, &CListener::OnEvent, 5);
    EXPECT_EQ(m_serv->Queue().GetObserverCount(5), 1u);
    EXPECT_EQ(m_serv->Queue().GetPendingCount(), 1u);
}

TEST_F(EventQueueTest, RemoveEventsDropsExactlyTheGivenTypesInOrder)
{
    EXPECT_EQ(m_serv->RemoveEvents(nullptr, 2), E_FAIL);
    const UINT types[] = {5, 7};
    EXPECT_EQ(m_serv->RemoveEvents(types, 0), E_FAIL);

    // Pairs of type and first argument. Removing types 5 and 7 takes out arguments 1, 3, 5 and 8
    // and leaves 2, 4, 6 and 7 in their posted order.
    const UINT posted[][2] = {{5, 1}, {6, 2}, {7, 3}, {8, 4}, {5, 5}, {6, 6}, {9, 7}, {7, 8}};
    for (const auto& p : posted)
        m_serv->PostEvent(p[0], p[1], 0, nullptr);
    EXPECT_EQ(m_serv->RemoveEvents(types, 2), S_OK);
    CRecorder recorder;
    EXPECT_THAT(DrainAll(m_serv.Get(), &recorder, {5, 6, 7, 8, 9}), ElementsAre(2u, 4u, 6u, 7u));
}

TEST_F(EventQueueTest, ClearEventsDropsEverythingAndReleasesPayloads)
{
    CGVAutoPtr<IGVEventParam> param(new CGVEventParam(1));
    for (int i = 0; i < 3; ++i)
        m_serv->PostEvent(1, i, 0, param);
    // One reference belongs to the test and one to each of the three pending events, which share
    // the payload instead of copying it.
    EXPECT_EQ(static_cast<CGVEventParam*>(param.Get())->RefCount(), 4);
    EXPECT_EQ(m_serv->ClearEvents(), S_OK);
    EXPECT_EQ(static_cast<CGVEventParam*>(param.Get())->RefCount(), 1);
    EXPECT_FALSE(m_serv->Queue().PopAndDispatch());
}

// A handler that unregisters itself, or another handler, while being dispatched.
class CSelfRemover {
public:
    CSelfRemover(IGVEventServ* serv, std::vector<std::string>* log) : m_serv(serv), m_log(log) {}
    LONG OnEvent(UINT arg1, LONG, IGVEventParam*)
    {
        m_log->push_back("self:" + std::to_string(arg1));
        // This runs while the handler's own call is still on the stack, so the queue must not
        // destroy the handler until the dispatch is done with it.
        Unregister(m_serv, this, &CSelfRemover::OnEvent, 3);
        return S_OK;
    }
    LONG OnRemoveOther(UINT arg1, LONG, IGVEventParam*)
    {
        m_log->push_back("remover:" + std::to_string(arg1));
        // Both pointers are optional and borrowed. The removal comes first, so the newcomer is
        // added to a list that has already changed during this dispatch.
        if (m_victim)
            Unregister(m_serv, m_victim, &CListener::OnEvent, 3);
        if (m_newcomer)
            Register(m_serv, m_newcomer, &CListener::OnEvent, 3);
        return S_OK;
    }
    IGVEventServ* m_serv;
    std::vector<std::string>* m_log;
    CListener* m_victim = nullptr;
    CListener* m_newcomer = nullptr;
};

TEST_F(EventQueueTest, HandlerUnregisteringItselfIsReleasedAfterTheDispatchAndGetsNoMoreEvents)
{
    CSelfRemover remover(m_serv.Get(), &m_log);
    CListener other(&m_log, "other");
    auto* h = new CGVEvetnHandler(&remover, &CSelfRemover::OnEvent, 3);
    // This extra reference keeps the handler readable after the queue has let go of it.
    h->AddRef();
    m_serv->RegisterObserver(h);
    Register(m_serv.Get(), &other, &CListener::OnEvent, 3);

    EXPECT_EQ(m_serv->SendEvent(3, 1, 0, nullptr), S_OK);
    EXPECT_EQ(h->RefCount(), 1) << "only our own reference is left once the dispatch ended";
    EXPECT_EQ(m_serv->SendEvent(3, 2, 0, nullptr), S_OK);
    // The first event still reaches the second handler after the removal, and the second event
    // finds only that one.
    EXPECT_THAT(m_log, ElementsAre("self:1", "other:1", "other:2"));
    h->Release();
}

TEST_F(EventQueueTest, HandlerUnregisteredByAnEarlierOneIsNotCalledAndANewOneWaitsForTheNextEvent)
{
    CSelfRemover remover(m_serv.Get(), &m_log);
    // On the heap, so that the listener can be destroyed between the two events while the service
    // lives on.
    auto* victim = new CListener(&m_log, "victim");
    CListener newcomer(&m_log, "newcomer");
    remover.m_victim = victim;
    remover.m_newcomer = &newcomer;
    // The remover has to be registered before the victim; otherwise the victim would already have
    // been called when it is removed.
    Register(m_serv.Get(), &remover, &CSelfRemover::OnRemoveOther, 3);
    Register(m_serv.Get(), victim, &CListener::OnEvent, 3);

    m_serv->PostEvent(3, 1, 0, nullptr);
    // The victim's owner goes right after it unregistered; its handler must not be called.
    EXPECT_TRUE(m_serv->Queue().PopAndDispatch());
    delete victim;
    // Without these resets the next event would hand the deleted listener to Unregister and
    // register the newcomer again.
    remover.m_victim = nullptr;
    remover.m_newcomer = nullptr;
    EXPECT_EQ(m_serv->SendEvent(3, 2, 0, nullptr), S_OK);
    // The newcomer was registered during event 1 but first hears event 2, and the victim appears
    // nowhere.
    EXPECT_THAT(m_log, ElementsAre("remover:1", "remover:2", "newcomer:2"));
}

TEST(EventServiceLife, DestroyingTheServiceReleasesHandlersAndPendingPayloads)
{
    std::vector<std::string> log;
    CListener a(&log, "a");
    auto* h = new CGVEvetnHandler(&a, &CListener::OnEvent, 2);
    h->AddRef();
    CGVAutoPtr<IGVEventParam> param(new CGVEventParam(5));
    {
        // The inner scope ends the service while the handler and the payload are still held
        // outside, so their counts can be read afterwards.
        CGVAutoPtr<CTestService> serv(new CTestService);
        serv->RegisterObserver(h);
        serv->PostEvent(2, 0, 0, param);
        serv->PostEvent(8, 0, 0, param);
        EXPECT_EQ(h->RefCount(), 2);
        // The test's reference plus two pending events, one of them of a type without a handler.
        EXPECT_EQ(static_cast<CGVEventParam*>(param.Get())->RefCount(), 3);
    }
    EXPECT_EQ(h->RefCount(), 1);
    EXPECT_EQ(static_cast<CGVEventParam*>(param.Get())->RefCount(), 1);
    // The pending events were dropped, not delivered, although type 2 still had its handler.
    EXPECT_TRUE(log.empty());
    h->Release();
}

} // namespace
