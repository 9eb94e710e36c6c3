// The assist window: events posted from a worker arrive in order on the UI thread, SendEvent
// only works on the UI thread, a dropped event posts no message, timers on the virtual clock,
// the hand-over messages, listener messages, and the plug-in's build.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/gv_event_serv.h"
#include "shell/assist_wnd.h"
#include "win/timers.h"
#include "zel/zel_sync.h"

using Galvane3::CGVEventParam;
using Galvane3::CGVEvetnHandler;
using Galvane3::IGVEventParam;

namespace {

// The one type the fixture registers a handler for; kEventType + 1 serves as a type without an
// observer.
constexpr UINT kEventType = 0x7001;

// Drains the calling thread's queue; answers the messages seen for `hwnd`.
std::vector<MSG> Pump(HWND hwnd = nullptr)
{
    std::vector<MSG> seen;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The filter only chooses what is reported. Each message is dispatched whatever its
        // window, so a Pump for one window also runs the others' messages.
        if (!hwnd || msg.hwnd == hwnd)
            seen.push_back(msg);
        DispatchMessageW(&msg);
    }
    return seen;
}

size_t CountMessages(const std::vector<MSG>& msgs, UINT message)
{
    return static_cast<size_t>(
        std::count_if(msgs.begin(), msgs.end(), [message](const MSG& m) { return m.message == message; }));
}

// An event receiver of the UI thread.
class CReceiver : public IUnknown, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    LONG OnEvent(UINT arg1, LONG arg2, IGVEventParam* param)
    {
        received.push_back(arg1);
        threads.push_back(GetCurrentZelThreadID());
        // The answer depends on the argument, so a test can tell that SendEvent hands back the
        // observer's own result: 5 gives 50.
        return static_cast<LONG>(arg1) * 10;
    }
    std::vector<UINT> received;
    std::vector<DWORD> threads;
};

// A timer and listener owner that counts its calls and can remove its own timer.
class CTimerOwner : public IUnknown, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    void OnTimer(UINT timerId, int* handled)
    {
        fired.push_back(timerId);
        // Removes the entry from inside its own callback, so the window has to cope with its timer
        // list changing while it is firing from it.
        if (removeSelfFrom)
            removeSelfFrom->RemoveTimer(&selfKey);
    }
    void OnListen(UINT message, WPARAM wParam, LPARAM lParam, int* handled)
    {
        // Recorded before the answer is given, so a listener that ends the walk still shows the
        // message as heard.
        heard.push_back(message);
        *handled = stopWalk ? 1 : 0;
    }
    std::vector<UINT> fired;
    std::vector<UINT> heard;
    // Null leaves the timer in place. The pointer takes no reference, so the window must outlive
    // the callbacks that use it.
    CAppAssistWnd* removeSelfFrom = nullptr;
    // Has to hold the same key that was given to AddTimer, or the removal would not match the
    // entry.
    AppTimerInfo selfKey = {};
    bool stopWalk = false;
};

// Stands in for the program behind the window: the four hand-over calls leave their names in
// calls, in the order they came, and the two path queries fail.
class CFakeApp : public IAppHandle {
public:
    HRESULT ActivateMainWnd() override { return Note("activate"); }
    HRESULT TakeHandedOverCmdline(WPARAM, LPARAM) override { return Note("cmdline"); }
    HRESULT CloseMainWnd() override { return Note("close"); }
    HRESULT EndSession(int) override { return Note("end session"); }
    HRESULT GetDocumentsFolder(wchar_t*) override { return E_FAIL; }
    HRESULT MakeDataFilePath(wchar_t*, const wchar_t*) override { return E_FAIL; }
    HRESULT Note(const char* what)
    {
        calls.push_back(what);
        return S_OK;
    }
    std::vector<std::string> calls;
};

// Gives each test a window on the test's own thread, which thereby plays the UI thread, with one
// receiver registered for kEventType. Nothing is delivered by itself; a test has to pump.
class AssistWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the window exists, so that timers are measured on a clock that moves only
        // when a test advances it.
        NrSetVirtualClock(5000);
        m_wnd = new CAppAssistWnd(GetCurrentZelThreadID(), &m_app);
        m_wnd->CreateAssistWindow(nullptr);
        ASSERT_NE(m_wnd->GetWindowHandle(), nullptr);
        m_handler = new CGVEvetnHandler(m_receiver.Get(), &CReceiver::OnEvent, kEventType);
        ASSERT_EQ(m_wnd->RegisterObserver(m_handler), S_OK);
    }
    void TearDown() override
    {
        if (m_wnd) {
            // The handler is taken off while both it and the window still exist; the window goes
            // after that.
            m_wnd->UnregisterObserver(m_handler);
            m_wnd->DestroyAssistWindow();
        }
        m_wnd = nullptr;
        // The queue belongs to the thread and the next test runs on the same one, so leftover
        // messages are drained here, before the real clock returns.
        Pump();
        NrUseRealClock();
    }

    // The window gets this object's address. Members are destroyed in reverse order, so being
    // declared before m_wnd keeps it alive longer than the window pointer.
    CFakeApp m_app;
    CGVAutoPtr<CAppAssistWnd> m_wnd;
    CGVAutoPtr<CReceiver> m_receiver{new CReceiver()};
    CGVAutoPtr<CGVEvetnHandler> m_handler;
};

TEST_F(AssistWndTest, EventsPostedByAWorkerArriveInOrderOnTheUIThread)
{
    std::thread worker([this] {
        for (UINT i = 1; i <= 3; ++i)
            EXPECT_EQ(m_wnd->PostEvent(kEventType, i, 0, nullptr), S_OK);
    });
    worker.join();
    EXPECT_TRUE(m_receiver->received.empty()); // nothing runs before the UI thread's loop
    std::vector<MSG> msgs = Pump(m_wnd->GetWindowHandle());
    // One dispatch message per posted event: three posts, three messages.
    EXPECT_EQ(CountMessages(msgs, WM_APP_DISPATCH_EVENT), 3u);
    EXPECT_EQ(m_receiver->received, (std::vector<UINT>{1, 2, 3}));
    for (DWORD thread : m_receiver->threads)
        EXPECT_EQ(thread, GetCurrentZelThreadID());
}

TEST_F(AssistWndTest, OneEventPerMessage)
{
    for (UINT i = 1; i <= 2; ++i)
        m_wnd->PostEvent(kEventType, i, 0, nullptr);
    MSG msg;
    // Takes a single message out by hand, where Pump would drain the queue and hide how many
    // events one message delivers.
    ASSERT_TRUE(PeekMessageW(&msg, m_wnd->GetWindowHandle(), 0, 0, PM_REMOVE));
    DispatchMessageW(&msg);
    EXPECT_EQ(m_receiver->received, (std::vector<UINT>{1}));
    Pump();
    EXPECT_EQ(m_receiver->received, (std::vector<UINT>{1, 2}));
}

TEST_F(AssistWndTest, SendEventWorksOnlyOnTheUIThread)
{
    HRESULT fromWorker = S_OK;
    std::thread worker([&] { fromWorker = m_wnd->SendEvent(kEventType, 5, 0, nullptr); });
    worker.join();
    // Off the UI thread the call is refused and the observer is not run, neither at once nor
    // later.
    EXPECT_EQ(fromWorker, E_NOTIMPL);
    EXPECT_TRUE(m_receiver->received.empty());
    // Runs the observer before returning, without a pump, and answers its result: 5 * 10 = 50.
    EXPECT_EQ(m_wnd->SendEvent(kEventType, 5, 0, nullptr), 50);
    EXPECT_EQ(m_wnd->SendEvent(kEventType + 1, 5, 0, nullptr), GV_E_NO_OBSERVER);
    EXPECT_EQ(m_receiver->received, (std::vector<UINT>{5}));
}

TEST_F(AssistWndTest, ADroppedEventAnswersFailureAndPostsNoMessage)
{
    // Fill the queue while the window is away, so that no message is pending for the events.
    CGVAutoPtr<CAppAssistWnd> wnd(new CAppAssistWnd(GetCurrentZelThreadID(), nullptr));
    // Without a window a post still answers S_OK and the event is kept, so this loop fills the
    // queue to exactly GV_MAX_PENDING_EVENTS and the next post is one too many.
    for (UINT i = 0; i < GV_MAX_PENDING_EVENTS; ++i)
        ASSERT_EQ(wnd->PostEvent(kEventType, i, 0, nullptr), S_OK);
    wnd->CreateAssistWindow(nullptr);
    ASSERT_NE(wnd->GetWindowHandle(), nullptr);
    CGVAutoPtr<IGVEventParam> param(new CGVEventParam(42));
    // Taken after param holds its own reference, so a later difference could only come from the
    // refused post.
    LONG refsBefore = static_cast<Galvane3::CGVEventParam*>(param.Get())->RefCount();
    // Keeps whatever the refused post prints out of the test's output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(wnd->PostEvent(kEventType, 99, 0, param), E_FAIL);
    testing::internal::GetCapturedStdout();
    // A refused event must not keep a reference to its parameter, or the parameter would leak.
    EXPECT_EQ(static_cast<Galvane3::CGVEventParam*>(param.Get())->RefCount(), refsBefore);
    MSG msg;
    // The equal lower and upper bounds limit the look to the dispatch message, and PM_NOREMOVE
    // leaves the queue as it is.
    EXPECT_FALSE(PeekMessageW(&msg, wnd->GetWindowHandle(), WM_APP_DISPATCH_EVENT, WM_APP_DISPATCH_EVENT,
                              PM_NOREMOVE));
    wnd->ClearEvents();
    wnd->DestroyAssistWindow();
}

TEST_F(AssistWndTest, QueryInterfaceAnswersNothing)
{
    void* out = nullptr;
    EXPECT_EQ(m_wnd->QueryInterface(Galvane3::IID_IGVEventServ, &out), E_FAIL);
    EXPECT_EQ(m_wnd->QueryInterface(IID_IUnknown, &out), E_FAIL);
    // out starts as null and is still null, so a refused query hands out no pointer that a caller
    // might release.
    EXPECT_EQ(out, nullptr);
}

TEST_F(AssistWndTest, ItsIGVEventServSlotsAreInTheFixedOrder)
{
    Galvane3::IGVEventServ* serv = m_wnd.Get();
    // Reads the table pointer from the start of the object, the way a caller built against the
    // binary layout would. The calls below pass serv explicitly as the hidden this argument.
    // Reordering, inserting or removing virtual methods in the interface shifts these slots.
    void** vtbl = *reinterpret_cast<void***>(serv);
    using Post = HRESULT (*)(Galvane3::IGVEventServ*, UINT, UINT, LONG, IGVEventParam*);
    using Clear = HRESULT (*)(Galvane3::IGVEventServ*);
    // 70 is the receiver's answer to 7, which shows that slot 5 is the synchronous call.
    EXPECT_EQ(reinterpret_cast<Post>(vtbl[5])(serv, kEventType, 7, 0, nullptr), 70);   // SendEvent
    EXPECT_EQ(reinterpret_cast<Post>(vtbl[6])(serv, kEventType, 8, 0, nullptr), S_OK); // PostEvent
    EXPECT_EQ(reinterpret_cast<Clear>(vtbl[8])(serv), S_OK);                           // ClearEvents
    Pump();
    // Event 8 was queued through slot 6 and cleared through slot 8 before the pump, so 7 is the
    // only value received.
    EXPECT_EQ(m_receiver->received, (std::vector<UINT>{7}));
}

TEST_F(AssistWndTest, ASecondStartFindsTheHiddenWindowByItsClass)
{
    EXPECT_FALSE(IsWindowVisible(m_wnd->GetWindowHandle()));
    // FindWindowW matches by class name whether or not the window is visible, which is how a
    // second start can find it.
    EXPECT_EQ(FindWindowW(L"32A2C6AE-F33C-4403-B040-53F1699C7C39", nullptr), m_wnd->GetWindowHandle());
}

TEST_F(AssistWndTest, HandOverMessagesReachTheOwnerInOrder)
{
    HWND hwnd = m_wnd->GetWindowHandle();
    // Five messages are posted but four calls are expected, so one of them leads to no call that
    // the fake records.
    for (UINT msg : {0x8485u, 0x8484u, 0x8486u, 0x8481u, 0x848Au})
        ASSERT_TRUE(PostMessageW(hwnd, msg, 0, 0));
    Pump();
    EXPECT_EQ(m_app.calls, (std::vector<std::string>{"activate", "cmdline", "close", "end session"}));
    EXPECT_EQ(SendMessageW(hwnd, WM_APP_ACTIVATE_MAIN, 0, 0), 0);
}

// ---- timers ----

class AssistTimerTest : public AssistWndTest {
protected:
    // Advances the clock by `ms` in 10 ms steps, pumping after each.
    void Run(ULONGLONG ms)
    {
        // Pumping after each step matters, since a timer fires only when its message is
        // dispatched. The time is rounded up to whole steps: Run(25) would advance 30 ms.
        for (ULONGLONG done = 0; done < ms; done += 10) {
            NrAdvanceVirtualClock(10);
            Pump();
        }
    }
    CGVAutoPtr<CTimerOwner> m_owner{new CTimerOwner()};
};

TEST_F(AssistTimerTest, ATimerFiresAtTheFirstTickAfterItsInterval)
{
    AppTimerInfo key = MakeAppTimerInfo(m_owner.Get(), &CTimerOwner::OnTimer, 1);
    EXPECT_FALSE(m_wnd->IsTickRunning());
    ASSERT_EQ(m_wnd->AddTimer(&key, 1000), S_OK);
    EXPECT_TRUE(m_wnd->IsTickRunning());
    // The edge is tested from both sides: nothing at 990 ms, one call at 1000. The second period
    // counts from there, so 1990 ms still shows one call and 2000 shows two.
    Run(990);
    EXPECT_TRUE(m_owner->fired.empty());
    Run(10);
    EXPECT_EQ(m_owner->fired, (std::vector<UINT>{1}));
    Run(990);
    EXPECT_EQ(m_owner->fired.size(), 1u);
    Run(10);
    EXPECT_EQ(m_owner->fired.size(), 2u);
    EXPECT_EQ(m_wnd->RemoveTimer(&key), S_OK);
}

TEST_F(AssistTimerTest, ATimerThatRemovesItselfStopsTheTick)
{
    m_owner->selfKey = MakeAppTimerInfo(m_owner.Get(), &CTimerOwner::OnTimer, 3);
    m_owner->removeSelfFrom = m_wnd;
    LONG refs = m_owner->RefCount();
    ASSERT_EQ(m_wnd->AddTimer(&m_owner->selfKey, 1000), S_OK);
    // The timer list holds one reference to the owner for as long as the entry exists.
    EXPECT_EQ(m_owner->RefCount(), refs + 1);
    Run(1000);
    EXPECT_EQ(m_owner->fired, (std::vector<UINT>{3}));
    // The entry was removed during its own callback; with the list empty the tick has to stop and
    // the reference has to be given back.
    EXPECT_FALSE(m_wnd->IsTickRunning());
    EXPECT_EQ(m_wnd->GetTimerCount(), 0u);
    EXPECT_EQ(m_owner->RefCount(), refs);
    // No 10 ms tick is left: advancing the clock brings no WM_TIMER.
    NrAdvanceVirtualClock(50);
    EXPECT_EQ(CountMessages(Pump(m_wnd->GetWindowHandle()), WM_TIMER), 0u);
}

TEST_F(AssistTimerTest, ATimerAddedOnAWorkerFiresOnTheUILoopAndSoDoesALaterUIThreadOne)
{
    AppTimerInfo worker = MakeAppTimerInfo(m_owner.Get(), &CTimerOwner::OnTimer, 1);
    std::thread thread([&] { EXPECT_EQ(m_wnd->AddTimer(&worker, 100), S_OK); });
    thread.join();
    // The window's thread starts the tick when its loop takes the message.
    std::vector<MSG> msgs = Pump(m_wnd->GetWindowHandle());
    // AddTimer on another thread only leaves this message; the tick starts when the window's
    // thread dispatches it.
    EXPECT_EQ(CountMessages(msgs, WM_APP_START_TIMER), 1u);
    EXPECT_TRUE(m_wnd->IsTickRunning());
    Run(100);
    EXPECT_EQ(m_owner->fired, (std::vector<UINT>{1}));

    CGVAutoPtr<CTimerOwner> second(new CTimerOwner());
    AppTimerInfo ui = MakeAppTimerInfo(second.Get(), &CTimerOwner::OnTimer, 2);
    // Added on the window's own thread while the worker's entry is still running. After 50 ms this
    // one has fired, while the other is only halfway to its second call.
    EXPECT_EQ(m_wnd->AddTimer(&ui, 50), S_OK);
    Run(50);
    EXPECT_EQ(second->fired, (std::vector<UINT>{2}));
    EXPECT_EQ(m_wnd->RemoveTimer(&worker), S_OK);
    EXPECT_EQ(m_wnd->RemoveTimer(&ui), S_OK);
    EXPECT_FALSE(m_wnd->IsTickRunning());

    // After the list emptied, a second worker-added timer starts the tick again.
    std::thread again([&] { EXPECT_EQ(m_wnd->AddTimer(&worker, 30), S_OK); });
    again.join();
    Run(40); // the message is taken at the first pump, the tick starts then
    EXPECT_EQ(m_owner->fired, (std::vector<UINT>{1, 1}));
    EXPECT_EQ(m_wnd->RemoveTimer(&worker), S_OK);

    // Removed again before the window's thread took the message: no tick is left running.
    std::thread third([&] { EXPECT_EQ(m_wnd->AddTimer(&worker, 30), S_OK); });
    third.join();
    EXPECT_EQ(m_wnd->RemoveTimer(&worker), S_OK);
    // The start message was already queued and still arrives, but it finds an empty list and must
    // not start a tick.
    EXPECT_EQ(CountMessages(Pump(m_wnd->GetWindowHandle()), WM_APP_START_TIMER), 1u);
    EXPECT_FALSE(m_wnd->IsTickRunning());
}

// An idle program with only long timers sleeps: the window timer comes when an entry is due,
// not on every 10 ms step in between; a shorter entry added later (also on a worker) is not
// held back by the long one.
TEST_F(AssistTimerTest, TheTickComesWhenAnEntryIsDueAndNotInBetween)
{
    AppTimerInfo slow = MakeAppTimerInfo(m_owner.Get(), &CTimerOwner::OnTimer, 1);
    ASSERT_EQ(m_wnd->AddTimer(&slow, 1000), S_OK);
    size_t ticks = 0;
    // 99 steps make 990 ms, just short of the 1000 ms entry, so no WM_TIMER may arrive; the step
    // after the loop reaches it and brings exactly one.
    for (int step = 0; step < 99; ++step) {
        NrAdvanceVirtualClock(10);
        ticks += CountMessages(Pump(m_wnd->GetWindowHandle()), WM_TIMER);
    }
    EXPECT_EQ(ticks, 0u);
    NrAdvanceVirtualClock(10);
    EXPECT_EQ(CountMessages(Pump(m_wnd->GetWindowHandle()), WM_TIMER), 1u);
    EXPECT_EQ(m_owner->fired, (std::vector<UINT>{1}));

    CGVAutoPtr<CTimerOwner> quick(new CTimerOwner());
    AppTimerInfo fast = MakeAppTimerInfo(quick.Get(), &CTimerOwner::OnTimer, 2);
    std::thread worker([&] { EXPECT_EQ(m_wnd->AddTimer(&fast, 30), S_OK); });
    worker.join();
    Pump(); // the window's thread takes WM_APP_START_TIMER
    ticks = 0;
    // Six steps make 60 ms, so the 30 ms entry is due at 30 and at 60: two calls from two ticks,
    // with the four other steps silent.
    for (int step = 0; step < 6; ++step) {
        NrAdvanceVirtualClock(10);
        ticks += CountMessages(Pump(m_wnd->GetWindowHandle()), WM_TIMER);
    }
    EXPECT_EQ(quick->fired, (std::vector<UINT>{2, 2}));
    EXPECT_EQ(ticks, 2u);
    // The long entry is next due a full 1000 ms after its first call, so the quick ticks must not
    // fire it early.
    EXPECT_EQ(m_owner->fired.size(), 1u);
    EXPECT_EQ(m_wnd->RemoveTimer(&fast), S_OK);
    EXPECT_EQ(m_wnd->RemoveTimer(&slow), S_OK);
    EXPECT_FALSE(m_wnd->IsTickRunning());
}

TEST_F(AssistTimerTest, ADuplicateKeyAnswersOneAndKeepsOneEntry)
{
    AppTimerInfo key = MakeAppTimerInfo(m_owner.Get(), &CTimerOwner::OnTimer, 1);
    LONG refs = m_owner->RefCount();
    EXPECT_EQ(m_wnd->AddTimer(&key, 100), S_OK);
    // The key is already listed, so the answer is 1, not S_OK; no second entry and no further
    // reference are made, and a single RemoveTimer is enough afterwards.
    EXPECT_EQ(m_wnd->AddTimer(&key, 500), 1);
    EXPECT_EQ(m_wnd->GetTimerCount(), 1u);
    EXPECT_EQ(m_owner->RefCount(), refs + 1);
    // With the refused 500 ms in force nothing would have fired by now.
    Run(100); // the first interval stays
    EXPECT_EQ(m_owner->fired.size(), 1u);
    EXPECT_EQ(m_wnd->RemoveTimer(&key), S_OK);
    EXPECT_EQ(m_wnd->GetTimerCount(), 0u);
    EXPECT_FALSE(m_wnd->IsTickRunning());
    EXPECT_EQ(m_owner->RefCount(), refs);
}

TEST_F(AssistTimerTest, KeysThatDifferOnlyInTheIdAreTwoTimers)
{
    AppTimerInfo one = MakeAppTimerInfo(m_owner.Get(), &CTimerOwner::OnTimer, 1);
    AppTimerInfo two = MakeAppTimerInfo(m_owner.Get(), &CTimerOwner::OnTimer, 2);
    EXPECT_EQ(m_wnd->AddTimer(&one, 20), S_OK);
    EXPECT_EQ(m_wnd->AddTimer(&two, 30), S_OK);
    EXPECT_EQ(m_wnd->GetTimerCount(), 2u);
    // The first entry fires at 20 ms and the second at 30; the first is not due again until 40, so
    // each appears once.
    Run(30);
    EXPECT_EQ(m_owner->fired, (std::vector<UINT>{1, 2}));
    EXPECT_EQ(m_wnd->RemoveTimer(&one), S_OK);
    // One entry is left, so the tick has to go on; it stops only with the last removal.
    EXPECT_TRUE(m_wnd->IsTickRunning());
    EXPECT_EQ(m_wnd->RemoveTimer(&two), S_OK);
    EXPECT_FALSE(m_wnd->IsTickRunning());
}

TEST_F(AssistTimerTest, AnIntervalOfZeroFiresOnEveryTick)
{
    AppTimerInfo key = MakeAppTimerInfo(m_owner.Get(), &CTimerOwner::OnTimer, 9);
    EXPECT_EQ(m_wnd->AddTimer(&key, 0), S_OK);
    Run(50);
    // 50 ms in steps of 10 make five ticks, and a zero interval is due on each of them.
    EXPECT_EQ(m_owner->fired.size(), 5u);
    m_wnd->RemoveTimer(&key);
}

TEST_F(AssistTimerTest, NullKeysAndUnknownKeys)
{
    EXPECT_EQ(m_wnd->AddTimer(nullptr, 10), E_FAIL);
    // A null key answers 1, while a valid key that is not in the list answers S_OK, so S_OK does
    // not prove that an entry was removed.
    EXPECT_EQ(m_wnd->RemoveTimer(nullptr), 1);
    AppTimerInfo key = MakeAppTimerInfo(m_owner.Get(), &CTimerOwner::OnTimer, 1);
    EXPECT_EQ(m_wnd->RemoveTimer(&key), S_OK);
    EXPECT_EQ(m_wnd->GetTimerCount(), 0u);
}

TEST_F(AssistTimerTest, DestroyingTheWindowReleasesEveryTimer)
{
    AppTimerInfo key = MakeAppTimerInfo(m_owner.Get(), &CTimerOwner::OnTimer, 1);
    LONG refs = m_owner->RefCount();
    m_wnd->AddTimer(&key, 100);
    // Called with the timer still listed. TearDown will unregister and destroy again on the same
    // object, so both calls must also work once the window is gone.
    m_wnd->DestroyAssistWindow();
    EXPECT_EQ(m_owner->RefCount(), refs);
    EXPECT_FALSE(m_wnd->IsTickRunning());
    EXPECT_EQ(m_wnd->GetWindowHandle(), nullptr);
    // Events posted after the window went stay pending and are freed with the object.
    EXPECT_EQ(m_wnd->PostEvent(kEventType, 1, 0, nullptr), S_OK);
}

// ---- listener messages ----

TEST_F(AssistTimerTest, ListenerMessagesWalkTheListUntilHandled)
{
    CGVAutoPtr<CTimerOwner> second(new CTimerOwner());
    WndMsgListenerInfo a = MakeWndMsgListenerInfo(m_owner.Get(), &CTimerOwner::OnListen, 0x8488);
    WndMsgListenerInfo b = MakeWndMsgListenerInfo(second.Get(), &CTimerOwner::OnListen, 0x8488);
    // Both listeners wait for the same message and are called in the order they were added, which
    // the handled case below depends on.
    ASSERT_EQ(m_wnd->AddMsgListener(&a), S_OK);
    ASSERT_EQ(m_wnd->AddMsgListener(&b), S_OK);
    HWND hwnd = m_wnd->GetWindowHandle();
    PostMessageW(hwnd, 0x8488, 0, 0);
    PostMessageW(hwnd, 0x8487, 0, 0); // not a listener message of the program
    Pump();
    // The first listener leaves handled at 0, so the walk goes on to the second; 0x8487 reaches
    // neither.
    EXPECT_EQ(m_owner->heard, (std::vector<UINT>{0x8488}));
    EXPECT_EQ(second->heard, (std::vector<UINT>{0x8488}));
    // From now on the first listener sets handled to 1, so the second must not hear the next
    // message and stays at one.
    m_owner->stopWalk = true;
    PostMessageW(hwnd, 0x8488, 0, 0);
    Pump();
    EXPECT_EQ(m_owner->heard.size(), 2u);
    EXPECT_EQ(second->heard.size(), 1u);
    LONG refs = second->RefCount();
    m_wnd->DestroyAssistWindow();
    // The listener list holds a reference to its owner, and destroying the window gives it back.
    EXPECT_EQ(second->RefCount(), refs - 1);
}

// ---- the plug-in's build ----

TEST(AssistWndPlugin, ThePluginBuildHasItsOwnClassTimerAndNoHandOver)
{
    NrSetVirtualClock(100);
    // A real owner is passed on purpose: with a null one, an empty call list would not show that
    // the plug-in kind itself ignores the hand-over messages.
    CFakeApp app;
    CGVAutoPtr<CAppAssistWnd> wnd(
        new CAppAssistWnd(GetCurrentZelThreadID(), &app, AppAssistWndKind::Plugin()));
    // An arbitrary non-null value in place of a module handle.
    wnd->CreateAssistWindow(reinterpret_cast<HINSTANCE>(0x1234));
    HWND hwnd = wnd->GetWindowHandle();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(FindWindowW(L"08EFE46E-010E-4b1f-9351-E06C40DF9FC7", nullptr), hwnd);
    for (UINT msg : {0x8485u, 0x8484u, 0x8486u})
        PostMessageW(hwnd, msg, 0, 0);

    CGVAutoPtr<CTimerOwner> owner(new CTimerOwner());
    // 0x8487 is heard here, whereas the program's kind of window does not pass it to its
    // listeners.
    WndMsgListenerInfo listener = MakeWndMsgListenerInfo(owner.Get(), &CTimerOwner::OnListen, 0x8487);
    wnd->AddMsgListener(&listener);
    PostMessageW(hwnd, 0x8487, 0, 0);
    AppTimerInfo key = MakeAppTimerInfo(owner.Get(), &CTimerOwner::OnTimer, 4);
    wnd->AddTimer(&key, 10);
    NrAdvanceVirtualClock(10);
    std::vector<MSG> msgs = Pump(hwnd);
    EXPECT_TRUE(app.calls.empty());
    EXPECT_EQ(owner->heard, (std::vector<UINT>{0x8487}));
    ASSERT_EQ(CountMessages(msgs, WM_TIMER), 1u);
    // The wParam of WM_TIMER is the timer's id, and the plug-in kind uses 906. The count asserted
    // just above guarantees that the search finds a message to read.
    EXPECT_EQ(
        std::find_if(msgs.begin(), msgs.end(), [](const MSG& m) { return m.message == WM_TIMER; })->wParam,
        906u);
    EXPECT_EQ(owner->fired, (std::vector<UINT>{4}));
    wnd->DestroyAssistWindow();
    // Once the window is destroyed its class name no longer finds anything, so later tests start
    // without a leftover plug-in window.
    EXPECT_EQ(FindWindowW(L"08EFE46E-010E-4b1f-9351-E06C40DF9FC7", nullptr), nullptr);
    NrUseRealClock();
}

} // namespace
