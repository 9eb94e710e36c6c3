// The application: one per process, nested loops with their own codes, IsRunning, key and
// preview handlers of the innermost loop, the native message hook and the focus element.
#include "lumora_fixture.h"
#include "win/desktop.h"

namespace lumtest {
namespace {

class ApplicationTest : public LumoraTest {};

// Private messages that steer the tests from inside a running loop. Run blocks its caller, so a
// test queues these beforehand and the hook acts on each one when a loop dispatches it.
constexpr UINT WM_RUN_INNER = WM_APP + 1;
constexpr UINT WM_QUIT_INNER = WM_APP + 2;
constexpr UINT WM_QUIT_OUTER = WM_APP + 3;
constexpr UINT WM_POST_QUIT = WM_APP + 4;
constexpr UINT WM_PRESS_KEY = WM_APP + 5;

// Shared state of one test: the loops to drive, the log and the inner loop's code. The window
// carries a pointer to it as its owner object, which is how the static hook finds it. The pointers
// here are plain and own nothing.
struct CScript {
    Application* app = nullptr;
    Application* inner = nullptr;
    Window* window = nullptr;
    CLumTestDriver* driver = nullptr;
    std::vector<std::string> log;
    // Starts at a value that no test expects from Run, so an inner loop that never started can't
    // pass for one that returned -1.
    int innerCode = -100;
    std::vector<UINT> afterInner;  // posted once the inner loop runs

    int OnKey(Element*, EventArgs* args)
    {
        const MSG* m = LumGetEventMessage(args);
        // Only the key-down message is logged, so other messages of the same key press add no
        // entries.
        if (m && m->message == WM_KEYDOWN)
            log.push_back("key:" + std::to_string(m->wParam));
        return 0;
    }
    int OnInnerKey(Element*, EventArgs* args)
    {
        const MSG* m = LumGetEventMessage(args);
        if (m && m->message == WM_KEYDOWN)
            log.push_back("inner-key:" + std::to_string(m->wParam));
        return 0;
    }
    int OnPreview(Element*, EventArgs* args)
    {
        const MSG* m = LumGetEventMessage(args);
        if (m && m->message == WM_KEYDOWN) {
            log.push_back("preview:" + std::to_string(m->wParam));
            // Marking 'P' as handled after logging it leaves a preview entry but no key entry,
            // which shows that routing stopped here.
            if (m->wParam == 'P')
                LumSetEventHandled(args, TRUE);
        }
        return 0;
    }

    static LRESULT Hook(Window* w, UINT msg, WPARAM wParam, LPARAM, BOOL* handled)
    {
        auto* s = static_cast<CScript*>(w->GetOwnerObject());
        switch (msg) {
        case WM_RUN_INNER:
            // These must be posted before Run, which doesn't return until the inner loop ends.
            // They queue behind whatever the test has already posted.
            for (UINT m : s->afterInner)
                PostMessageW(w->GetHandle(), m, 0, 0);
            s->log.push_back("inner-start");
            // The hook is re-entered during this call: the inner loop dispatches the queued
            // messages to this same function, and one of them has to end the loop.
            s->innerCode = s->inner->Run();
            s->log.push_back("inner-end:" + std::to_string(s->innerCode));
            break;
        case WM_QUIT_INNER:
            s->inner->Quit(5);
            break;
        case WM_QUIT_OUTER:
            // A zero wParam means code 9, so posting the message without an argument yields 9 and
            // posting it with 7 yields 7.
            s->app->Quit(wParam ? static_cast<int>(wParam) : 9);
            break;
        case WM_POST_QUIT:
            // PostQuitMessage addresses the thread's queue and not a particular loop, unlike the
            // two Quit calls above.
            PostQuitMessage(3);
            break;
        case WM_PRESS_KEY:
            s->driver->Key(w, static_cast<UINT>(wParam));
            break;
        default:
            // Leaves the handled flag untouched, so messages the script doesn't know continue to
            // normal processing.
            return 0;
        }
        *handled = TRUE;
        return 0;
    }
};

class LoopTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_inner.Reset(App()->CreateModalLoop());
        ASSERT_TRUE(m_inner);
        m_root.Reset(Load(R"(<Canvas Name="root"/>)"));
        m_window = Show(m_root.Get(), 50, 50);
        m_script.app = App();
        m_script.inner = m_inner.Get();
        m_script.window = m_window;
        m_script.driver = &m_driver;
        // The owner object is set before the hook is installed because the hook casts and
        // dereferences it without a check.
        m_window->SetOwnerObject(&m_script);
        m_window->SetWindowProc(&CScript::Hook);
    }
    void TearDown() override
    {
        // The element and the inner loop are let go before the base class tears down its own part.
        m_root.Reset();
        m_inner.Reset();
        LumoraTest::TearDown();
    }
    void Post(UINT msg, WPARAM wParam = 0) { PostMessageW(m_window->GetHandle(), msg, wParam, 0); }

    Ref<Application> m_inner;
    Ref<Element> m_root;
    Window* m_window = nullptr;
    CScript m_script;
};

TEST_F(ApplicationTest, OneApplicationPerProcess)
{
    EXPECT_EQ(nullptr, Application::Create(nullptr, 0, 0, nullptr));
    EXPECT_EQ(App(), Application::GetCurrent());
    EXPECT_EQ(1, App()->SetOption(LUM_OPTION_LAYERED_WINDOWS, 1));
    EXPECT_EQ(1, App()->SetOption(LUM_OPTION_DPI_AWARE, 1));
    EXPECT_EQ(1, App()->GetOption(LUM_OPTION_DPI_AWARE));
    EXPECT_EQ(0, App()->GetOption(99));
}

TEST_F(LoopTest, NestedLoopsAnswerTheirOwnCodes)
{
    // The queue is run-inner, quit-outer(7), and then quit-inner, added by the hook. The outer
    // quit is therefore dispatched inside the inner loop, yet each Run returns its own code, 7 and
    // 5.
    m_script.afterInner = {WM_QUIT_INNER};
    Post(WM_RUN_INNER);
    Post(WM_QUIT_OUTER, 7);
    EXPECT_EQ(7, App()->Run());
    EXPECT_EQ(5, m_script.innerCode);
    EXPECT_EQ((std::vector<std::string>{"inner-start", "inner-end:5"}), m_script.log);
    EXPECT_FALSE(App()->IsRunning());
}

TEST_F(LoopTest, QuittingTheOuterLoopWaitsForTheInnerOne)
{
    // Quit(9) of the outer loop arrives while the inner loop runs; the inner loop still ends
    // with its own code, then the outer one ends.
    m_script.afterInner = {WM_QUIT_OUTER, WM_QUIT_INNER};
    Post(WM_RUN_INNER);
    EXPECT_EQ(9, App()->Run());
    EXPECT_EQ(5, m_script.innerCode);
    EXPECT_EQ((std::vector<std::string>{"inner-start", "inner-end:5"}), m_script.log);
}

TEST_F(LoopTest, PostedQuitEndsEveryLoop)
{
    m_script.afterInner = {WM_POST_QUIT};
    Post(WM_RUN_INNER);
    // One posted quit with code 3 ends both loops, and each returns that 3.
    EXPECT_EQ(3, App()->Run());
    EXPECT_EQ(3, m_script.innerCode);
}

TEST_F(LoopTest, NoLoopRunsWhenTheApplicationIsNotRunning)
{
    App()->Quit(0);
    EXPECT_FALSE(App()->IsRunning());
    // A loop that refuses to start answers -1 at once and doesn't block.
    EXPECT_EQ(-1, m_inner->Run());
    EXPECT_EQ(-1, App()->Run());
    m_driver.Pump();
}

TEST_F(LoopTest, KeysGoToPreviewHandlersThenToTheInnermostLoop)
{
    ASSERT_EQ(1, App()->AddKeyHandler(&m_script, &CScript::OnKey));
    // The object and method together identify a handler, so adding the same pair again is refused
    // with 0.
    ASSERT_EQ(0, App()->AddKeyHandler(&m_script, &CScript::OnKey));
    ASSERT_EQ(1, m_inner->AddKeyHandler(&m_script, &CScript::OnInnerKey));
    ASSERT_EQ(1, App()->AddPreviewEventHandler(&m_script, &CScript::OnPreview));

    // No Run is active yet, so 'A' goes to the application's own handlers and logs preview:65 and
    // key:65.
    ASSERT_TRUE(m_driver.Key(m_window, 'A')) << m_driver.LastError();
    // Inside the inner loop: 'B' reaches the inner loop's handlers, not the application's;
    // 'P' is handled by the preview handler and goes no further.
    struct Poster {
        // Wraps the script's hook because afterInner holds message numbers only, while these
        // messages need a wParam. Posting comes first, since the wrapped call blocks in the inner
        // Run.
        static LRESULT Hook(Window* w, UINT msg, WPARAM wParam, LPARAM lParam, BOOL* handled)
        {
            if (msg == WM_RUN_INNER) {
                PostMessageW(w->GetHandle(), WM_PRESS_KEY, 'B', 0);
                PostMessageW(w->GetHandle(), WM_PRESS_KEY, 'P', 0);
                PostMessageW(w->GetHandle(), WM_QUIT_INNER, 0, 0);
                PostMessageW(w->GetHandle(), WM_QUIT_OUTER, 4, 0);
            }
            return CScript::Hook(w, msg, wParam, lParam, handled);
        }
    };
    m_window->SetWindowProc(&Poster::Hook);
    PostMessageW(m_window->GetHandle(), WM_RUN_INNER, 0, 0);
    EXPECT_EQ(4, App()->Run());
    // 'B' is 66 and 'P' is 80. There is no key:66, because the inner loop took that key, and no
    // inner-key:80, because the preview handler stopped it.
    EXPECT_EQ((std::vector<std::string>{"preview:65", "key:65", "inner-start", "preview:66", "inner-key:66",
                                        "preview:80", "inner-end:5"}),
              m_script.log);

    EXPECT_EQ(1, App()->RemoveKeyHandler(&m_script, &CScript::OnKey));
    EXPECT_EQ(0, App()->RemoveKeyHandler(&m_script, &CScript::OnKey));
    EXPECT_EQ(1, m_inner->RemoveKeyHandler(&m_script, &CScript::OnInnerKey));
    EXPECT_EQ(1, App()->RemovePreviewEventHandler(&m_script, &CScript::OnPreview));
}

TEST_F(LoopTest, TheHookSeesMessagesFirstAndCanKeepThemFromTheLayer)
{
    struct Counter {
        static LRESULT Hook(Window* w, UINT msg, WPARAM, LPARAM, BOOL* handled)
        {
            if (msg == WM_SIZE) {
                ++*static_cast<int*>(w->GetOwnerObject());
                *handled = TRUE;
                return 0;
            }
            return 0;
        }
    };
    int sizes = 0;
    // Owner object and hook must change together: the script's hook would read this int as a
    // CScript. No message is pumped between the two calls.
    m_window->SetOwnerObject(&sizes);
    m_window->SetWindowProc(&Counter::Hook);
    double before = m_root->GetActualWidth();
    MoveWindow(m_window->GetHandle(), 0, 0, 80, 80, TRUE);
    m_driver.Pump();
    EXPECT_EQ(1, sizes);
    EXPECT_EQ(before, m_root->GetActualWidth());  // the layer never saw WM_SIZE
    // The counter is a local variable, so the hook that writes to it has to go before the test
    // returns.
    m_window->SetWindowProc(nullptr);
    // A size other than 80 is needed, as moving to the same size would bring no new WM_SIZE.
    MoveWindow(m_window->GetHandle(), 0, 0, 90, 90, TRUE);
    m_driver.Pump();
    EXPECT_EQ(90, m_root->GetActualWidth());
    EXPECT_EQ(m_window->GetHandle(), m_root->GetWindowHandle());
}

TEST_F(ApplicationTest, FocusFollowsSetFocusedElementAndLeavesWithTheElement)
{
    Ref<Element> root(Load(R"(<Canvas><Edit Name="e1"/><Edit Name="e2"/></Canvas>)"));
    Show(root.Get(), 100, 100);
    Element* e1 = Find(root.Get(), "e1");
    EXPECT_TRUE(App()->SetFocusedElement(e1));
    EXPECT_EQ(e1, App()->GetFocusedElement());
    EXPECT_TRUE(e1->IsFocused());
    // Collapsing the focused element clears the focus without another call. Destroying the tree
    // below does the same for the second edit.
    e1->SetVisibility(LUM_COLLAPSED);
    EXPECT_EQ(nullptr, App()->GetFocusedElement());
    App()->SetFocusedElement(Find(root.Get(), "e2"));
    root->Destroy();
    EXPECT_EQ(nullptr, App()->GetFocusedElement());
}

TEST_F(ApplicationTest, FrameTicksFollowTheLoopClock)
{
    struct Frames {
        std::vector<LONGLONG> counters;
        LONGLONG frequency = 0;
        // Frame ticks belong to no element, hence the null sender.
        int On(Element* sender, EventArgs* a)
        {
            EXPECT_EQ(nullptr, sender);
            EXPECT_EQ(LUM_EVT_FRAME_TICK, LumGetEventId(a));
            counters.push_back(LumGetTimerCounter(a));
            frequency = LumGetTimerFrequency(a);
            return 0;
        }
    } frames;
    ASSERT_EQ(1, App()->AddTimerHandler(&frames, &Frames::On));
    EXPECT_EQ(0, App()->AddTimerHandler(&frames, &Frames::On));
    EXPECT_EQ(1, App()->GetTimerHandlerCount());
    m_driver.Advance(16);
    m_driver.Advance(16);
    ASSERT_EQ(2u, frames.counters.size());
    // At 10,000,000 counts per second, 16 ms is 0.016 * 10,000,000 = 160,000 counts.
    EXPECT_EQ(10000000, frames.frequency);
    // 16 ms of the virtual clock between the two ticks.
    EXPECT_EQ(160000, frames.counters[1] - frames.counters[0]);
    EXPECT_EQ(1, App()->RemoveTimerHandler(&frames, &Frames::On));
    EXPECT_EQ(0, App()->GetTimerHandlerCount());
    // Time still advances, but with the handler removed the count stays at two.
    m_driver.Advance(100);
    EXPECT_EQ(2u, frames.counters.size());
}

TEST_F(ApplicationTest, TheHandledBitOfTheFlagWordStopsRouting)
{
    EventArgs args;
    LumSetEventFlags(&args, 0x20);
    EXPECT_FALSE(LumIsEventHandled(&args));
    // The flags are read back and combined so that the bit already set survives: 0x20 with the
    // handled bit gives 0x120.
    LumSetEventFlags(&args, LumGetEventFlags(&args) | LUM_EVENT_FLAG_HANDLED);
    EXPECT_TRUE(LumIsEventHandled(&args));
    EXPECT_EQ(0x120u, LumGetEventFlags(&args));
    EXPECT_EQ(0u, LumGetEventFlags(nullptr));
    // The cast gives the null a type, and a null element answers -1 because 0 could be a real
    // index.
    EXPECT_EQ(-1, LumGetEventItemIndex(static_cast<Element*>(nullptr)));
}

TEST_F(ApplicationTest, ObjectsOutliveTheApplication)
{
    Ref<Element> root(Load(R"(<Canvas><Button Name="b"/></Canvas>)"));
    Element* b = nullptr;
    // FindName hands out a reference that the test owns, matched by the Release near the end.
    ASSERT_TRUE(root->FindName("b", &b));
    Ref<Application> loop(App()->CreateModalLoop());
    Window* w = Show(root.Get(), 40, 40);
    ASSERT_NE(w, nullptr);
    App()->Destroy();
    EXPECT_EQ(nullptr, Application::GetCurrent());
    // The window object can still be queried after the application is destroyed; only its native
    // handle is gone.
    EXPECT_EQ(nullptr, w->GetHandle());
    EXPECT_FALSE(loop->IsRunning());
    EXPECT_EQ(-1, loop->Run());
    b->SetText(L"still fine");
    EXPECT_STREQ(L"still fine", b->GetText());
    b->Release();
    loop.Reset();
    root.Reset();
}

}  // namespace
}  // namespace lumtest
