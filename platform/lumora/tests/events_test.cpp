// Routed events: bubbling and the handled flag, handler keys compared field by field, handlers
// changed while an event runs, a throwing handler, and LUM_EVT_LOADED once per element; the
// window's own keys (Tab, Enter, Space).
#include "lumora/render.h"
#include "lumora_fixture.h"

namespace lumtest {
namespace {

class EventsTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(R"(<Canvas Name="root"><Element Name="panel"><Button Name="btn" Width="20" Height="20"/></Element></Canvas>)"));
        ASSERT_TRUE(m_root);
    }
    void TearDown() override
    {
        m_root.Reset();
        LumoraTest::TearDown();
    }
    Ref<Element> m_root;
};

TEST_F(EventsTest, BubblesUpUntilHandled)
{
    Element* btn = Find(m_root.Get(), "btn");
    Element* panel = Find(m_root.Get(), "panel");
    struct Case {
        int handleAt;
        std::vector<std::string> expected;
    } cases[] = {
        {-1, {"btn", "other:btn", "panel", "root"}},
        {0, {"btn"}},
        {1, {"btn", "other:btn"}},
        {2, {"btn", "other:btn", "panel"}},
    };
    for (const Case& c : cases) {
        CRecorder a;
        a.handleAt = c.handleAt;
        btn->AddHandler(LUM_EVT_CLICK, &a, &CRecorder::OnEvent);
        btn->AddHandler(LUM_EVT_CLICK, &a, &CRecorder::OnOther);  // a second handler on the same element
        panel->AddHandler(LUM_EVT_CLICK, &a, &CRecorder::OnEvent);
        m_root->AddHandler(LUM_EVT_CLICK, &a, &CRecorder::OnEvent);
        EventArgs args;
        args.eventId = LUM_EVT_CLICK;
        btn->RaiseEvent(&args, true);
        EXPECT_EQ(c.expected, a.calls) << "handled at " << c.handleAt;
        EXPECT_EQ(c.handleAt >= 0, LumIsEventHandled(&args) != 0);
        EXPECT_EQ(btn, LumGetEventSource(&args));
        btn->RemoveHandler(LUM_EVT_CLICK, &a, &CRecorder::OnEvent);
        btn->RemoveHandler(LUM_EVT_CLICK, &a, &CRecorder::OnOther);
        panel->RemoveHandler(LUM_EVT_CLICK, &a, &CRecorder::OnEvent);
        m_root->RemoveHandler(LUM_EVT_CLICK, &a, &CRecorder::OnEvent);
    }
    // A direct event stays on its element.
    CRecorder r;
    m_root->AddHandler(LUM_EVT_LOADED, &r, &CRecorder::OnEvent);
    EventArgs direct;
    direct.eventId = LUM_EVT_LOADED;
    btn->RaiseEvent(&direct, false);
    EXPECT_TRUE(r.calls.empty());
}

TEST_F(EventsTest, HandlersAreKeyedByOwnerCallbackAndId)
{
    Element* btn = Find(m_root.Get(), "btn");
    CRecorder a, b;
    EXPECT_EQ(1, btn->AddHandler(LUM_EVT_CLICK, &a, &CRecorder::OnEvent));
    EXPECT_EQ(0, btn->AddHandler(LUM_EVT_CLICK, &a, &CRecorder::OnEvent));  // the same key again
    EXPECT_EQ(1, btn->AddHandler(LUM_EVT_CLICK, &a, &CRecorder::OnOther));
    EXPECT_EQ(1, btn->AddHandler(LUM_EVT_CLICK, &b, &CRecorder::OnEvent));
    EXPECT_EQ(1, btn->AddHandler(LUM_EVT_LOADED, &a, &CRecorder::OnEvent));
    EXPECT_EQ(0, btn->AddHandler(LUM_EVT_CLICK, LumDelegate{}));
    EXPECT_EQ(0, btn->AddHandler(LUM_EVT_CLICK, LumDelegate{&a, nullptr}));
    EXPECT_EQ(3, btn->HandlerCount(LUM_EVT_CLICK));

    EXPECT_EQ(1, btn->RemoveHandler(LUM_EVT_CLICK, &a, &CRecorder::OnEvent));
    EXPECT_EQ(0, btn->RemoveHandler(LUM_EVT_CLICK, &a, &CRecorder::OnEvent));
    EXPECT_EQ(0, btn->RemoveHandler(LUM_EVT_VALUE_CHANGED, &b, &CRecorder::OnEvent));
    EventArgs args;
    args.eventId = LUM_EVT_CLICK;
    btn->RaiseEvent(&args, false);
    EXPECT_EQ(std::vector<std::string>{"other:btn"}, a.calls);
    EXPECT_EQ(std::vector<std::string>{"btn"}, b.calls);
}

// A logic object whose handler is declared in a second base: the delegate must call it with
// the adjusted `this`.
struct CFirstBase {
    virtual ~CFirstBase() = default;
    int padding[3] = {1, 2, 3};
};
struct CLogicBase {
    virtual ~CLogicBase() = default;
    std::vector<std::string> seen;
    virtual int OnClick(Element* sender, EventArgs*)
    {
        seen.push_back(std::string("base:") + sender->GetName());
        return 0;
    }
};
struct CDerivedLogic : CFirstBase, CLogicBase {
    int OnClick(Element* sender, EventArgs*) override
    {
        seen.push_back(std::string("derived:") + sender->GetName());
        return 0;
    }
};

TEST_F(EventsTest, CallbacksOfASecondBaseAndVirtualOverridesAreCalledRightly)
{
    Element* btn = Find(m_root.Get(), "btn");
    CDerivedLogic logic;
    ASSERT_EQ(1, btn->AddHandler(LUM_EVT_CLICK, &logic, &CLogicBase::OnClick));
    EventArgs args;
    args.eventId = LUM_EVT_CLICK;
    btn->RaiseEvent(&args, false);
    EXPECT_EQ(std::vector<std::string>{"derived:btn"}, logic.seen);
    EXPECT_EQ(1, btn->RemoveHandler(LUM_EVT_CLICK, &logic, &CLogicBase::OnClick));
}

struct CMutator {
    Element* target = nullptr;
    CRecorder* victim = nullptr;
    int calls = 0;
    int OnRemoveOther(Element*, EventArgs*)
    {
        ++calls;
        target->RemoveHandler(LUM_EVT_CLICK, victim, &CRecorder::OnEvent);
        return 0;
    }
    int OnThrow(Element*, EventArgs*)
    {
        ++calls;
        throw std::runtime_error("handler failed");
    }
};

TEST_F(EventsTest, HandlersRemovedDuringAnEventAreNotCalledAndThrowsAreContained)
{
    Element* btn = Find(m_root.Get(), "btn");
    CRecorder victim, after;
    CMutator m{btn, &victim};
    btn->AddHandler(LUM_EVT_CLICK, &m, &CMutator::OnThrow);
    btn->AddHandler(LUM_EVT_CLICK, &m, &CMutator::OnRemoveOther);
    btn->AddHandler(LUM_EVT_CLICK, &victim, &CRecorder::OnEvent);
    btn->AddHandler(LUM_EVT_CLICK, &after, &CRecorder::OnEvent);
    EventArgs args;
    args.eventId = LUM_EVT_CLICK;
    testing::internal::CaptureStdout();
    btn->RaiseEvent(&args, false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(2, m.calls);
    EXPECT_TRUE(victim.calls.empty());
    EXPECT_EQ(std::vector<std::string>{"btn"}, after.calls);
    EXPECT_NE(out.find("handler failed"), std::string::npos);
}

TEST_F(EventsTest, LoadedIsRaisedOnceOnEveryElementAfterSetContent)
{
    CRecorder rec;
    for (const char* name : {"root", "panel", "btn"})
        Find(m_root.Get(), name)->AddHandler(LUM_EVT_LOADED, &rec, &CRecorder::OnEvent);
    Window* w = Show(m_root.Get(), 100, 100, false);
    EXPECT_EQ((std::vector<std::string>{"root", "panel", "btn"}), rec.calls);
    w->SetContent(m_root.Get(), 1);
    w->UpdateLayout(true);
    m_driver.Pump();
    EXPECT_EQ(3u, rec.calls.size());
    // An element added later is loaded once too.
    Ref<Element> late(Element::Create(LUM_KIND_TEXT));
    late->SetName("late");
    late->AddHandler(LUM_EVT_LOADED, &rec, &CRecorder::OnEvent);
    Find(m_root.Get(), "panel")->AddChild(late.Get());
    m_driver.Pump();
    EXPECT_EQ((std::vector<std::string>{"root", "panel", "btn", "late"}), rec.calls);
}

TEST_F(EventsTest, PointerOverFollowsTheCursorAndAContentMovesBetweenWindows)
{
    Window* w = Show(m_root.Get(), 100, 100);
    Element* btn = Find(m_root.Get(), "btn");
    CRecorder enter;
    btn->AddHandler(LUM_EVT_ROUTED, &enter, &CRecorder::OnEvent);
    EXPECT_FALSE(btn->IsMouseOver());
    ASSERT_TRUE(m_driver.Hover(w, "btn")) << m_driver.LastError();
    EXPECT_TRUE(btn->IsMouseOver());
    EXPECT_EQ(std::vector<std::string>{"btn"}, enter.calls);

    Window* other = Show(nullptr, 60, 60);
    ASSERT_TRUE(other->SetContent(m_root.Get(), 1));
    EXPECT_EQ(nullptr, w->GetContent());
    EXPECT_EQ(other, btn->GetWindow());
    EXPECT_FALSE(w->SetContent(btn, 1));  // not a root
}

TEST_F(EventsTest, ClickGoesThroughHitTestingAndFocus)
{
    Window* w = Show(m_root.Get(), 100, 100);
    Element* btn = Find(m_root.Get(), "btn");
    CRecorder rec;
    struct Focus {
        std::vector<std::string> seen;
        int OnGot(Element* s, EventArgs*) { seen.push_back(std::string("got:") + s->GetName()); return 0; }
        int OnLost(Element* s, EventArgs*) { seen.push_back(std::string("lost:") + s->GetName()); return 0; }
    } focus;
    btn->AddHandler(LUM_EVT_CLICK, &rec, &CRecorder::OnEvent);
    btn->SetFocusable(TRUE);
    Ref<Element> other(Element::Create(LUM_KIND_EDIT));
    other->SetName("edit");
    m_root->AddChild(other.Get());
    other->SetCanvasPosition(50, 50);
    other->SetWidth(30);
    other->SetHeight(20);
    btn->AddHandler(LUM_EVT_GOT_FOCUS, &focus, &Focus::OnGot);
    btn->AddHandler(LUM_EVT_LOST_FOCUS, &focus, &Focus::OnLost);
    ASSERT_TRUE(m_driver.Click(w, "btn")) << m_driver.LastError();
    EXPECT_EQ(std::vector<std::string>{"btn"}, rec.calls);
    EXPECT_EQ(btn, App()->GetFocusedElement());
    ASSERT_TRUE(m_driver.Click(w, "edit")) << m_driver.LastError();
    EXPECT_EQ(other.Get(), App()->GetFocusedElement());
    EXPECT_EQ((std::vector<std::string>{"got:btn", "lost:btn"}), focus.seen);
    // Pressing on one element and releasing on another is no click.
    PostMessageW(w->GetHandle(), WM_LBUTTONDOWN, 1, MAKELPARAM(5, 5));
    PostMessageW(w->GetHandle(), WM_LBUTTONUP, 0, MAKELPARAM(60, 60));
    m_driver.Pump();
    EXPECT_EQ(1u, rec.calls.size());
}

// The keys the program names in every window: Tab and Shift+Tab move the focus through the
// controls in reading order, past what is hidden, disabled, no tab stop or inside a control that
// keeps its own keys; Enter and Space press the focused button; an Enter nothing took presses
// the default button.
class KeyboardTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(R"(<StackPanel Name="root">
  <Edit Name="name" Width="80" Height="20" Text="photo"/>
  <Button Name="frame" Width="20" Height="20" IsTabStop="false"/>
  <CheckBox Name="chk" Width="20" Height="20"/>
  <Border Name="folded" Visibility="Collapsed"><Button Name="hiddenBtn" Width="20" Height="20"/></Border>
  <Button Name="off" Width="20" Height="20" IsEnabled="false"/>
  <CheckBox Name="mark" Width="20" Height="20" IsHitTestVisible="false"/>
  <Slider Name="slider" Width="80" Height="20"/>
  <Element Name="plain" Width="20" Height="20"/>
  <StackPanel Orientation="Horizontal">
    <Button Name="ok" IsDefault="true" Width="40" Height="20"/>
    <Button Name="cancel" Width="40" Height="20"/>
  </StackPanel>
</StackPanel>)"));
        ASSERT_TRUE(m_root);
        m_window = Show(m_root.Get(), 200, 300);
        for (const char* name : {"ok", "cancel", "chk", "frame"})
            Find(m_root.Get(), name)->AddHandler(LUM_EVT_CLICK, &m_clicks, &CRecorder::OnEvent);
    }
    void TearDown() override
    {
        m_root.Reset();
        LumoraTest::TearDown();
    }
    std::string Focused()
    {
        Element* f = App()->GetFocusedElement();
        return f ? f->GetName() : "";
    }
    Ref<Element> m_root;
    Window* m_window = nullptr;
    CRecorder m_clicks;
};

TEST_F(KeyboardTest, TabAndShiftTabMoveTheFocusThroughTheControlsInOrder)
{
    const struct {
        UINT modifiers;
        const char* focused;
    } steps[] = {
        {0, "name"},
        {0, "chk"},
        {0, "slider"},
        {0, "ok"},
        {0, "cancel"},
        {0, "name"}, // round again
        {LUM_MOD_SHIFT, "cancel"},
        {LUM_MOD_SHIFT, "ok"},
        {LUM_MOD_SHIFT, "slider"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(m_driver.Key(m_window, VK_TAB, step.modifiers)) << m_driver.LastError();
        EXPECT_EQ(step.focused, Focused());
    }
    // A text reached by Tab is taken whole, to be typed over.
    App()->SetFocusedElement(Find(m_root.Get(), "cancel"));
    ASSERT_TRUE(m_driver.Key(m_window, VK_TAB));
    int start = -1, end = -1;
    static_cast<Edit2*>(Find(m_root.Get(), "name"))->GetSel(&start, &end);
    EXPECT_EQ(0, start);
    EXPECT_EQ(5, end);
    // Ctrl+Tab is no Tab; a Tab a handler took moves nothing.
    ASSERT_TRUE(m_driver.Key(m_window, VK_TAB, LUM_MOD_CTRL));
    EXPECT_EQ("name", Focused());
    CRecorder keys;
    keys.handleAt = 0;
    App()->AddKeyHandler(LumMakeDelegate(&keys, &CRecorder::OnEvent));
    ASSERT_TRUE(m_driver.Key(m_window, VK_TAB));
    App()->RemoveKeyHandler(LumMakeDelegate(&keys, &CRecorder::OnEvent));
    EXPECT_EQ("name", Focused());
    EXPECT_TRUE(m_clicks.calls.empty()) << "moving the focus clicks nothing";
}

// Tab goes in reading order, left to right and top to bottom, whatever order the layout lists
// the controls in: a dock panel's strips at the right or bottom come after what they leave (a
// title row's buttons docked right one after the other ran right to left, a dialog's button row
// came before its text boxes), a grid's cells by row and column. Shift+Tab goes back the same way.
TEST_F(LumoraTest, TabFollowsReadingOrderNotTheOrderOfTheLayout)
{
    const struct {
        const char* what;
        const char* xml;
        std::vector<std::string> stops;
    } cases[] = {
        {"a title row's buttons docked right",
         R"(<DockPanel Height="32"><Button Name="close" Dock="Right" Width="30"/><Button Name="max" Dock="Right" Width="30"/>
  <Button Name="min" Dock="Right" Width="30"/><Text Dock="Fill" Text="Title"/></DockPanel>)",
         {"min", "max", "close"}},
        {"a dialog: title row, buttons docked at the bottom, text boxes filling the rest",
         R"(<DockPanel><DockPanel Dock="Top" Height="30"><Button Name="x" Dock="Right" Width="30"/><Text Dock="Fill"/></DockPanel>
  <StackPanel Dock="Bottom" Orientation="Horizontal" Height="30"><Button Name="send" Width="60"/><Button Name="cancel" Width="60"/></StackPanel>
  <StackPanel><Edit Name="message" Height="40"/><Edit Name="mail" Height="20"/></StackPanel></DockPanel>)",
         {"x", "message", "mail", "send", "cancel"}},
        {"a column docked right, a bar at the bottom of what is left, the view filling it",
         R"(<DockPanel><StackPanel Dock="Right" Width="80"><Button Name="undo" Height="20"/><Button Name="save" Height="20"/></StackPanel>
  <StackPanel Dock="Bottom" Orientation="Horizontal" Height="30"><Button Name="compare" Width="40"/><Button Name="zoom" Width="40"/></StackPanel>
  <Element><Button Name="centre" Width="20" Height="20"/></Element></DockPanel>)",
         {"centre", "compare", "zoom", "undo", "save"}},
        {"a status row docked at the bottom before a column docked left",
         R"(<DockPanel><Element Dock="Bottom" Height="30"><Button Name="status" Width="40" Height="20"/></Element>
  <Element Dock="Left" Width="60"><Button Name="nav" Width="40" Height="20"/></Element>
  <Element><Button Name="body" Width="40" Height="20"/></Element></DockPanel>)",
         {"nav", "body", "status"}},
        {"the last child fills whatever side it names",
         R"(<DockPanel><Button Name="right" Dock="Right" Width="40"/><Button Name="filling" Dock="Right" Width="40"/></DockPanel>)",
         {"filling", "right"}},
        {"grid cells listed out of order",
         R"(<Grid Rows="*,*" Columns="*,*"><Button Name="d" Row="1" Column="1"/><Button Name="b" Row="0" Column="1"/>
  <Button Name="c" Row="1" Column="0"/><Button Name="a" Row="0" Column="0"/></Grid>)",
         {"a", "b", "c", "d"}},
        {"a stack as listed",
         R"(<StackPanel Orientation="Horizontal"><Button Name="one" Width="40"/><Button Name="two" Width="40"/></StackPanel>)",
         {"one", "two"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<Element> root(Load(c.xml));
        ASSERT_TRUE(root);
        Window* w = Show(root.Get(), 300, 200);
        w->UpdateLayout(true);
        App()->SetFocusedElement(nullptr);
        auto focused = [&] {
            Element* f = App()->GetFocusedElement();
            return std::string(f ? f->GetName() : "");
        };
        std::vector<std::string> forward, back;
        for (size_t i = 0; i < c.stops.size(); ++i) {
            ASSERT_TRUE(m_driver.Key(w, VK_TAB)) << m_driver.LastError();
            forward.push_back(focused());
        }
        EXPECT_EQ(c.stops, forward);
        for (size_t i = 0; i < c.stops.size(); ++i) {
            ASSERT_TRUE(m_driver.Key(w, VK_TAB, LUM_MOD_SHIFT)) << m_driver.LastError();
            back.push_back(focused());
        }
        // From the last stop Shift+Tab goes back to the one before it, round to the last.
        std::vector<std::string> expected(c.stops.rbegin() + 1, c.stops.rend());
        expected.push_back(c.stops.back());
        EXPECT_EQ(expected, back);
        w->Destroy();
    }
}

// An element that marks every key handled (its own key-down event, or the routed keys that
// bubble through it) keeps the keys, but not Tab: the focus still goes round both ways.
TEST_F(KeyboardTest, AControlThatTakesEveryKeyCannotHoldTheFocusAgainstTab)
{
    struct CSwallower {
        int taken = 0;
        int OnKey(Element*, EventArgs* args)
        {
            ++taken;
            LumSetEventHandled(args, TRUE);
            return 0;
        }
    } swallower;
    const struct {
        const char* element;
        UINT eventId;
    } cases[] = {
        {"chk", LUM_EVT_KEY_DOWN},
        {"chk", LUM_EVT_ROUTED},
        {"root", LUM_EVT_KEY_DOWN},
        {"root", LUM_EVT_ROUTED},
    };
    const std::vector<std::string> forward = {"name", "chk", "slider", "ok", "cancel"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + std::to_string(c.eventId));
        Element* e = Find(m_root.Get(), c.element);
        ASSERT_TRUE(e->AddHandler(c.eventId, &swallower, &CSwallower::OnKey));
        App()->SetFocusedElement(nullptr);
        std::vector<std::string> seen, back;
        for (size_t i = 0; i < 2 * forward.size(); ++i) {
            ASSERT_TRUE(m_driver.Key(m_window, VK_TAB)) << m_driver.LastError();
            seen.push_back(Focused());
        }
        for (size_t i = 0; i < forward.size(); ++i) {
            ASSERT_TRUE(m_driver.Key(m_window, VK_TAB, LUM_MOD_SHIFT)) << m_driver.LastError();
            back.push_back(Focused());
        }
        std::vector<std::string> twice = forward;
        twice.insert(twice.end(), forward.begin(), forward.end());
        EXPECT_EQ(twice, seen);
        EXPECT_EQ((std::vector<std::string>{"ok", "slider", "chk", "name", "cancel"}), back);
        // The other keys are still the element's.
        App()->SetFocusedElement(Find(m_root.Get(), "chk"));
        const int before = swallower.taken;
        ASSERT_TRUE(m_driver.Key(m_window, VK_SPACE));
        EXPECT_GT(swallower.taken, before);
        EXPECT_FALSE(static_cast<CheckBox*>(Find(m_root.Get(), "chk"))->IsChecked()) << "Space was taken";
        e->RemoveHandler(c.eventId, &swallower, &CSwallower::OnKey);
    }
}

// While a click's handlers run, the application names the element it is raised on, however it
// came: a press released over it, Space or Enter on it, Enter that pressed the default button.
TEST_F(KeyboardTest, TheClickedElementIsKnownWhileItsClickIsHandled)
{
    struct CSeen {
        std::vector<std::string> names;
        int OnClick(Element*, EventArgs*)
        {
            Element* e = Application::GetCurrent()->GetClickedElement();
            names.push_back(e ? e->GetName() : "(none)");
            return 0;
        }
    } seen;
    for (const char* name : {"ok", "cancel", "chk"})
        Find(m_root.Get(), name)->AddHandler(LUM_EVT_CLICK, &seen, &CSeen::OnClick);
    const struct {
        const char* way;
        const char* focus; // null: no focus
        UINT key;          // 0: a click of the pointer on `focus`
        const char* clicked;
    } cases[] = {
        {"pointer", "cancel", 0, "cancel"},
        {"Enter on the focused button", "cancel", VK_RETURN, "cancel"},
        {"Space on the check box", "chk", VK_SPACE, "chk"},
        {"Enter presses the default button", "name", VK_RETURN, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        seen.names.clear();
        if (c.key) {
            App()->SetFocusedElement(Find(m_root.Get(), c.focus));
            ASSERT_TRUE(m_driver.Key(m_window, c.key)) << m_driver.LastError();
        } else {
            ASSERT_TRUE(m_driver.Click(m_window, c.focus)) << m_driver.LastError();
        }
        EXPECT_EQ(std::vector<std::string>{c.clicked}, seen.names);
        EXPECT_EQ(nullptr, App()->GetClickedElement()) << "only while the click is handled";
    }
    for (const char* name : {"ok", "cancel", "chk"})
        Find(m_root.Get(), name)->RemoveHandler(LUM_EVT_CLICK, &seen, &CSeen::OnClick);
}

TEST_F(KeyboardTest, EnterAndSpacePressTheFocusedButtonAndEnterElsewhereTheDefault)
{
    auto* chk = static_cast<CheckBox*>(Find(m_root.Get(), "chk"));
    const struct {
        const char* focus; // null: no focus
        UINT key;
        const char* clicked; // null: none
        bool checked;        // the check box afterwards
    } cases[] = {
        {"name", VK_RETURN, "ok", false}, // the text box leaves Enter to the default button
        {nullptr, VK_RETURN, "ok", false},     {"cancel", VK_RETURN, "cancel", false},
        {"cancel", VK_SPACE, "cancel", false}, {"ok", VK_SPACE, "ok", false},
        {"chk", VK_SPACE, "chk", true},    // Space toggles a check box
        {"chk", VK_RETURN, "ok", true},    // Enter on it is the default button's
        {"name", VK_SPACE, nullptr, true}, // a space is text there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.focus ? c.focus : "(none)") + " " + std::to_string(c.key));
        App()->SetFocusedElement(c.focus ? Find(m_root.Get(), c.focus) : nullptr);
        m_clicks.calls.clear();
        ASSERT_TRUE(m_driver.Key(m_window, c.key)) << m_driver.LastError();
        EXPECT_EQ(c.clicked ? std::vector<std::string>{c.clicked} : std::vector<std::string>{},
                  m_clicks.calls);
        EXPECT_EQ(c.checked, chk->IsChecked() != 0);
    }
    // A disabled or hidden default button takes nothing.
    Element* ok = Find(m_root.Get(), "ok");
    App()->SetFocusedElement(Find(m_root.Get(), "name"));
    for (int hidden = 0; hidden < 2; ++hidden) {
        hidden ? ok->SetVisibility(LUM_COLLAPSED) : ok->SetEnabled(FALSE);
        m_clicks.calls.clear();
        ASSERT_TRUE(m_driver.Key(m_window, VK_RETURN));
        EXPECT_TRUE(m_clicks.calls.empty()) << hidden;
        ok->SetEnabled(TRUE);
        ok->SetVisibility(LUM_VISIBLE);
    }
}

// A check box drawn as a button (a background of its own: a title row's menu button, a view
// toggle) is pressed by Enter as any button is; Enter on one drawn as a box pressed the default
// button before, and still does on a box.
TEST_F(LumoraTest, ACheckBoxDrawnAsAButtonTakesEnterAsAButtonDoes)
{
    Ref<Element> root(
        Load(R"(<StackPanel><CheckBox Name="toggle" Width="40" Height="20" Background="#343941"/>
  <CheckBox Name="box" Width="40" Height="20"/><Button Name="ok" IsDefault="true" Width="40" Height="20"/></StackPanel>)"));
    Window* w = Show(root.Get(), 100, 80);
    CRecorder clicks;
    for (const char* name : {"toggle", "box", "ok"})
        Find(root.Get(), name)->AddHandler(LUM_EVT_CLICK, &clicks, &CRecorder::OnEvent);
    const struct {
        const char* focus;
        const char* clicked;
        bool toggled;
    } cases[] = {{"toggle", "toggle", true}, {"box", "ok", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focus);
        auto* check = static_cast<CheckBox*>(Find(root.Get(), c.focus));
        App()->SetFocusedElement(check);
        clicks.calls.clear();
        ASSERT_TRUE(m_driver.Key(w, VK_RETURN)) << m_driver.LastError();
        EXPECT_EQ(std::vector<std::string>{c.clicked}, clicks.calls);
        EXPECT_EQ(c.toggled, check->IsChecked() != 0);
    }
}

// A tree or grid takes the focus with every press on it: its ring shows only when Tab brought
// the focus, so that a keyboard user sees where the keys go.
TEST_F(LumoraTest, ATreeShowsItsFocusRingOnlyWhenTabBroughtTheFocus)
{
    Ref<Element> root(Load(R"(<Canvas><Button Name="b" Left="0" Top="0" Width="20" Height="20"/>
  <TreeControl Name="tree" Left="40" Top="10" Width="100" Height="60" Background="#202020"/></Canvas>)"));
    Window* w = Show(root.Get(), 160, 80);
    Element* tree = Find(root.Get(), "tree");
    auto ringPixel = [&] {
        w->UpdateLayout(true);
        LumBitmap shot;
        std::string error;
        EXPECT_TRUE(LumRenderWindow(w, &shot, &error)) << error;
        // The ring's light band, inside its outer line.
        return shot.pixels.empty() ? 0u : shot.pixels[static_cast<size_t>(12 * shot.width + 42)];
    };
    const uint32_t plain = ringPixel();
    App()->SetFocusedElement(tree); // as a press gives it
    EXPECT_EQ(plain, ringPixel());
    App()->SetFocusedElement(Find(root.Get(), "b"));
    ASSERT_TRUE(m_driver.Key(w, VK_TAB)) << m_driver.LastError();
    ASSERT_EQ(tree, App()->GetFocusedElement());
    EXPECT_NE(plain, ringPixel());
    // A program giving the keys to it, as a dialog to its first control, shows it as Tab does.
    App()->SetFocusedElement(Find(root.Get(), "b"));
    EXPECT_EQ(plain, ringPixel());
    ASSERT_TRUE(App()->SetFocusedElementForKeys(tree));
    ASSERT_EQ(tree, App()->GetFocusedElement());
    EXPECT_NE(plain, ringPixel());
}

}  // namespace
}  // namespace lumtest
