// Each key press has one owner: the element focused as its key went down. Its repeats while
// held, its characters and its key-up go to that owner or nowhere, so a press that opened,
// showed or closed something (and moved the focus) does that one thing; the next press acts as
// usual. A held key acts on each repeat only where it moves or steps.
#include <algorithm>
#include <cstring>
#include <functional>

#include "lumora_fixture.h"
#include "win/desktop.h"
#include "win/messages.h"

namespace lumtest {
namespace {

// What the program's key handler does with Enter (Escape for the closing of a window).
enum class Opens {
    PanelFocused,  // shows the panel, puts the focus on its button, marks the key handled
    Window,        // shows another window and gives it the keyboard
    ModalDialog,   // shows another window and runs a modal loop inside the handler
    ClosesOverlay, // hides an overlay of the window and says the press is used up
    ClosesWindow,  // Escape in another window hides it; the keyboard comes back here
};

constexpr UINT WM_TEST_QUIT_LOOP = WM_USER + 71;

class KeystrokeTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(R"(<StackPanel Name="root">
  <Button Name="opener" Width="40" Height="20"/>
  <CheckBox Name="chk" Width="20" Height="20"/>
  <Button Name="extra" Width="40" Height="20"/>
  <Border Name="panel" Visibility="Collapsed"><Button Name="merge" IsDefault="true" Width="40" Height="20"/></Border>
  <Border Name="overlay" Width="40" Height="20" Visibility="Collapsed"/>
  <Button Name="ok" IsDefault="true" Width="40" Height="20"/>
</StackPanel>)"));
        m_secondRoot.Reset(Load(
            R"(<StackPanel Name="root2"><Button Name="ok2" IsDefault="true" Width="40" Height="20"/></StackPanel>)"));
        ASSERT_TRUE(m_root && m_secondRoot);
        m_main = Show(m_root.Get(), 200, 200);
        m_second = Show(m_secondRoot.Get(), 100, 50, false);
        for (Element* root : {m_root.Get(), m_secondRoot.Get()})
            for (const char* name : {"opener", "chk", "extra", "merge", "ok", "ok2"})
                if (Element* e = FindIfAny(root, name))
                    e->AddHandler(LUM_EVT_CLICK, this, &KeystrokeTest::OnClick);
        m_second->SetOwnerObject(this);
        m_second->SetWindowProc(&KeystrokeTest::SecondHook);
        m_loop.Reset(App()->CreateModalLoop());
        App()->AddKeyHandler(this, &KeystrokeTest::OnKey);
        App()->AddPreviewEventHandler(this, &KeystrokeTest::OnPreview);
    }
    void TearDown() override
    {
        App()->RemoveKeyHandler(this, &KeystrokeTest::OnKey);
        App()->RemovePreviewEventHandler(this, &KeystrokeTest::OnPreview);
        m_second->SetWindowProc(nullptr);
        m_loop.Reset();
        m_root.Reset();
        m_secondRoot.Reset();
        LumoraTest::TearDown();
    }

    int OnClick(Element* sender, EventArgs*)
    {
        clicks.push_back(sender->GetName());
        if (!strcmp(sender->GetName(), "ok2") && m_inLoop)
            m_loop->Quit(1);
        return 0;
    }
    // What reaches the other window, after the layer's own sorting.
    int OnPreview(Element*, EventArgs* args)
    {
        const MSG* m = LumGetEventMessage(args);
        if (m && m->hwnd == m_second->GetHandle() &&
            (m->message == WM_KEYDOWN || m->message == WM_KEYUP || m->message == WM_CHAR))
            reachedSecond.push_back(m->message);
        return 0;
    }
    static LRESULT SecondHook(Window* w, UINT msg, WPARAM, LPARAM, BOOL* handled)
    {
        auto* self = static_cast<KeystrokeTest*>(w->GetOwnerObject());
        if (msg != WM_TEST_QUIT_LOOP)
            return 0;
        if (self->m_inLoop)
            self->m_loop->Quit(2);
        *handled = TRUE;
        return 0;
    }

    int OnKey(Element*, EventArgs* args)
    {
        const MSG* m = LumGetEventMessage(args);
        if (!m || m->message != WM_KEYDOWN)
            return 0;
        const HWND main = m_main->GetHandle(), second = m_second->GetHandle();
        if (m->wParam == VK_ESCAPE && m->hwnd == second && IsWindowVisible(second)) {
            actions.push_back("close-window");
            m_second->Show(SW_HIDE);
            SetFocus(main);
            LumSetEventHandled(args, TRUE);
        } else if (m->wParam == VK_ESCAPE && m->hwnd == main) {
            actions.push_back("main-escape");
            LumSetEventHandled(args, TRUE);
        } else if (m->wParam == VK_RETURN && m->hwnd == main && opens == Opens::ClosesOverlay) {
            Element* overlay = Find(m_root.Get(), "overlay");
            if (overlay->GetVisibility() != LUM_VISIBLE)
                return 0;
            actions.push_back("close-overlay");
            overlay->SetVisibility(LUM_COLLAPSED);
            LumEndKeyPress(args);
        } else if (m->wParam == VK_RETURN && m->hwnd == main &&
                   Find(m_root.Get(), "panel")->GetVisibility() != LUM_VISIBLE) {
            // As the photo bin, whose view the panel replaces: the key opens it from here only.
            actions.push_back("open");
            Find(m_root.Get(), "panel")->SetVisibility(LUM_VISIBLE);
            if (opens == Opens::PanelFocused) {
                App()->SetFocusedElement(Find(m_root.Get(), "merge"));
                LumSetEventHandled(args, TRUE);
            } else if (opens == Opens::Window || opens == Opens::ModalDialog) {
                Find(m_root.Get(), "panel")->SetVisibility(LUM_COLLAPSED);
                m_second->Show(SW_SHOW);
                SetFocus(second);
                LumSetEventHandled(args, TRUE);
            }
        } else {
            return 0;
        }
        // The user goes on holding the key, and lets it go, while what it opened is there.
        if (m_rest) {
            auto rest = std::move(m_rest);
            m_rest = nullptr;
            rest();
        }
        if (opens == Opens::ModalDialog && m->wParam == VK_RETURN && !m_inLoop) {
            // The next press ends the dialog; a bounded run all the same.
            NrInjectKey(VK_RETURN, TRUE);
            NrInjectKey(VK_RETURN, FALSE);
            PostMessageW(second, WM_TEST_QUIT_LOOP, 0, 0);
            m_inLoop = true;
            m_loop->Run();
            m_inLoop = false;
            m_second->Show(SW_HIDE);
            SetFocus(main);
        }
        return 0;
    }

    // One press (down, up) or a held one (down, two repeats, up) of `vk` in the window that has
    // the keyboard, as the display sends it: each message to the window focused at its moment.
    void Press(HWND window, UINT vk, bool held)
    {
        SetFocus(window);
        m_rest = [vk, held] {
            for (int i = 0; held && i < 2; ++i)
                NrInjectKey(vk, TRUE);
            NrInjectKey(vk, FALSE);
        };
        NrInjectKey(vk, TRUE);
        m_driver.Pump();
        if (m_rest) { // no handler acted: the rest comes all the same
            auto rest = std::move(m_rest);
            m_rest = nullptr;
            rest();
            m_driver.Pump();
        }
    }

    Ref<Element> m_root, m_secondRoot;
    Ref<Application> m_loop;
    Window* m_main = nullptr;
    Window* m_second = nullptr;
    std::function<void()> m_rest;
    bool m_inLoop = false;
    Opens opens = Opens::PanelFocused;
    std::vector<std::string> actions, clicks;
    std::vector<UINT> reachedSecond;
};

TEST_F(KeystrokeTest, APressThatOpensOrClosesSomethingDoesThatOneThingOnceOrHeld)
{
    using V = std::vector<std::string>;
    const struct {
        const char* name;
        Opens opens;
        UINT key;
        bool startInSecond; // the key goes to the other window first
        const char* action;
        V clicks;                  // during the press (the modal dialog's: the next press's)
        std::vector<UINT> reached; // messages the other window got during the press (the next
                                   // press's in the modal dialog)
        V nextClicks;              // then one more press of the key where the keyboard is
        V nextActions;
    } cases[] = {
        {"panel, focus on its button", Opens::PanelFocused, VK_RETURN, false, "open", {}, {}, {"merge"}, {}},
        {"window given the keyboard", Opens::Window, VK_RETURN, false, "open", {}, {}, {"ok2"}, {}},
        {"modal dialog run inside the handler",
         Opens::ModalDialog,
         VK_RETURN,
         false,
         "open",
         {"ok2"},
         {WM_KEYDOWN}, // that press ended the dialog: its key-up and character go nowhere
         {"ok2"},
         {"open"}},
        {"overlay closed", Opens::ClosesOverlay, VK_RETURN, false, "close-overlay", {}, {}, {"ok"}, {}},
        {"window closed",
         Opens::ClosesWindow,
         VK_ESCAPE,
         true,
         "close-window",
         {},
         {WM_KEYDOWN},
         {},
         {"main-escape"}},
    };
    for (const auto& c : cases) {
        for (bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (held ? ", held" : ", once"));
            opens = c.opens;
            Find(m_root.Get(), "panel")->SetVisibility(LUM_COLLAPSED);
            Find(m_root.Get(), "overlay")
                ->SetVisibility(c.opens == Opens::ClosesOverlay ? LUM_VISIBLE : LUM_COLLAPSED);
            m_second->Show(c.startInSecond ? SW_SHOW : SW_HIDE);
            App()->SetFocusedElement(nullptr);
            actions.clear();
            clicks.clear();
            reachedSecond.clear();
            Press(c.startInSecond ? m_second->GetHandle() : m_main->GetHandle(), c.key, held);
            EXPECT_EQ(V{c.action}, actions);
            EXPECT_EQ(c.clicks, clicks);
            std::vector<UINT> reached = c.reached;
            std::sort(reached.begin(), reached.end());
            std::sort(reachedSecond.begin(), reachedSecond.end());
            EXPECT_EQ(reached, reachedSecond);
            // What it opened, or what lay behind what it closed, takes the next press.
            actions.clear();
            clicks.clear();
            Press(GetFocus(), c.key, false);
            EXPECT_EQ(c.nextClicks, clicks);
            EXPECT_EQ(c.nextActions, actions);
            m_second->Show(SW_HIDE);
        }
    }
}

// One key held as the display sends it: the down, its repeats and the up, each to the window
// that has the keyboard at its moment, the typed text right after each down; between them the
// loop runs (what a handler posted, a dialog closing later, comes before the next).
constexpr UINT WM_TEST_CLOSE_LATER = WM_USER + 72;

class PressOwnerTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(R"(<StackPanel Name="root">
  <Button Name="btn" Width="40" Height="20"/>
  <CheckBox Name="chk" Width="20" Height="20"/>
  <Slider Name="sld" Width="80" Height="20" Minimum="0" Maximum="10" Value="5"/>
  <Edit Name="box" Width="80" Height="20" Visibility="Collapsed"/>
  <Button Name="ok" IsDefault="true" Width="40" Height="20"/>
</StackPanel>)"));
        m_dialogRoot.Reset(Load(
            R"(<StackPanel Name="dialog"><Button Name="yes" IsDefault="true" Width="40" Height="20"/></StackPanel>)"));
        ASSERT_TRUE(m_root && m_dialogRoot);
        m_main = Show(m_root.Get(), 200, 200);
        m_dialog = Show(m_dialogRoot.Get(), 100, 50, false);
        for (const char* name : {"btn", "chk", "ok"})
            Find(m_root.Get(), name)->AddHandler(LUM_EVT_CLICK, this, &PressOwnerTest::OnClick);
        Find(m_dialogRoot.Get(), "yes")->AddHandler(LUM_EVT_CLICK, this, &PressOwnerTest::OnClick);
        Find(m_root.Get(), "sld")->AddHandler(LUM_EVT_VALUE_CHANGED, this, &PressOwnerTest::OnStep);
        m_dialog->SetOwnerObject(this);
        m_dialog->SetWindowProc(&PressOwnerTest::DialogHook);
        App()->AddKeyHandler(this, &PressOwnerTest::OnKey);
    }
    void TearDown() override
    {
        App()->RemoveKeyHandler(this, &PressOwnerTest::OnKey);
        m_dialog->SetWindowProc(nullptr);
        m_root.Reset();
        m_dialogRoot.Reset();
        LumoraTest::TearDown();
    }

    int OnClick(Element* sender, EventArgs*)
    {
        actions.push_back(sender->GetName());
        // The dialog's button ends it, as a dialog that fades out: after this key's handling.
        if (!strcmp(sender->GetName(), "yes"))
            PostMessageW(m_dialog->GetHandle(), WM_TEST_CLOSE_LATER, 0, 0);
        return 0;
    }
    // The picker's tree: each step may enable or disable the default button.
    int OnStep(Element*, EventArgs* args)
    {
        if (LumGetScrollEventType(args) == LUM_SCROLL_END) {
            actions.push_back("end"); // the key's release ends the gesture
            return 0;
        }
        actions.push_back("step");
        Element* ok = Find(m_root.Get(), "ok");
        ok->SetEnabled(!ok->IsEnabled());
        return 0;
    }
    static LRESULT DialogHook(Window* w, UINT msg, WPARAM, LPARAM, BOOL* handled)
    {
        auto* self = static_cast<PressOwnerTest*>(w->GetOwnerObject());
        if (msg != WM_TEST_CLOSE_LATER)
            return 0;
        self->m_dialog->Show(SW_HIDE);
        SetFocus(self->m_main->GetHandle());
        *handled = TRUE;
        return 0;
    }
    // The program's keys in the main window: G and Shift+1 open a text box and give it the
    // keys; Tab shows or hides a pane; Enter and Escape act there (the panel behind a dialog,
    // the window's close).
    int OnKey(Element*, EventArgs* args)
    {
        const MSG* m = LumGetEventMessage(args);
        if (!m || m->message != WM_KEYDOWN)
            return 0;
        if (m->hwnd == m_dialog->GetHandle() && m->wParam == VK_ESCAPE) {
            // The dialog's Escape ends it, after the key's handling as its Enter does.
            PostMessageW(m_dialog->GetHandle(), WM_TEST_CLOSE_LATER, 0, 0);
            LumSetEventHandled(args, TRUE);
            return 0;
        }
        if (m->hwnd != m_main->GetHandle())
            return 0;
        Element* box = Find(m_root.Get(), "box");
        if ((m->wParam == 'G' || m->wParam == '1') && box->GetVisibility() != LUM_VISIBLE) {
            actions.push_back("open-box");
            box->SetVisibility(LUM_VISIBLE);
            App()->SetFocusedElement(box);
        } else if (m->wParam == VK_TAB) {
            actions.push_back("pane");
        } else if (m->wParam == VK_RETURN && !App()->GetFocusedElement()) {
            actions.push_back("main-enter");
        } else if (m->wParam == VK_ESCAPE) {
            actions.push_back("main-escape");
        } else {
            return 0;
        }
        LumSetEventHandled(args, TRUE);
        return 0;
    }

    // Holds `vk` (with Shift when `shift`) for two repeats; `typed` is the display's text for
    // each down, none for 0.
    void Hold(UINT vk, wchar_t typed, bool shift)
    {
        if (shift)
            NrInjectKeyTextApart(VK_SHIFT, TRUE);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(NrInjectKeyTextApart(vk, TRUE));
            m_driver.Pump();
            if (typed)
                NrInjectTypedChar(typed);
            m_driver.Pump();
        }
        NrInjectKeyTextApart(vk, FALSE);
        if (shift)
            NrInjectKeyTextApart(VK_SHIFT, FALSE);
        m_driver.Pump();
    }

    Ref<Element> m_root, m_dialogRoot;
    Window* m_main = nullptr;
    Window* m_dialog = nullptr;
    std::vector<std::string> actions;
};

TEST_F(PressOwnerTest, APressGoesToTheElementFocusedAsItWentDownOrNowhere)
{
    using V = std::vector<std::string>;
    const struct {
        const char* name;
        const char* focus; // in the main window; null for none
        bool inDialog;     // the key goes down in the dialog
        UINT key;
        wchar_t typed;
        bool shift;
        V actions;
        const wchar_t* boxText; // what the text box holds after the press
        double slider;
    } cases[] = {
        // A button or toggle acts once a press.
        {"Space held on a button", "btn", false, VK_SPACE, L' ', false, {"btn"}, L"", 5},
        {"Space held on a check box", "chk", false, VK_SPACE, L' ', false, {"chk"}, L"", 5},
        {"Tab held where the program shows a pane", "btn", false, VK_TAB, 0, false, {"pane"}, L"", 5},
        // What steps goes on stepping, whatever the step changes (the default button's state).
        {"Down held on a slider that enables and disables OK",
         "sld",
         false,
         VK_DOWN,
         0,
         false,
         {"step", "step", "step", "end"},
         L"",
         2},
        // The character of a press that gave the focus to a text box is the press's, on any
        // layout: not the box's.
        {"G on a Russian layout opens the box", "btn", false, 'G', L'\x43F', false, {"open-box"}, L"", 5},
        {"Shift+1 opens the box", "btn", false, '1', L'!', true, {"open-box"}, L"", 5},
        // A dialog that ends after the key's handling (a fade): the rest of the press goes
        // nowhere in the window behind it.
        {"Enter held on a dialog's default button", nullptr, true, VK_RETURN, 0, false, {"yes"}, L"", 5},
        {"Escape held over a dialog that closes", nullptr, true, VK_ESCAPE, 0, false, {}, L"", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Element* box = Find(m_root.Get(), "box");
        box->SetVisibility(LUM_COLLAPSED);
        box->SetText(L"");
        static_cast<CheckBox*>(Find(m_root.Get(), "chk"))->SetChecked(FALSE);
        static_cast<Slider*>(Find(m_root.Get(), "sld"))->SetValue(5);
        Find(m_root.Get(), "ok")->SetEnabled(TRUE);
        actions.clear();
        App()->SetFocusedElement(c.focus ? Find(m_root.Get(), c.focus) : nullptr);
        if (c.inDialog) {
            m_dialog->Show(SW_SHOW);
            SetFocus(m_dialog->GetHandle());
        } else {
            SetFocus(m_main->GetHandle());
        }
        m_driver.Pump();
        Hold(c.key, c.typed, c.shift);
        EXPECT_EQ(c.actions, actions);
        EXPECT_STREQ(c.boxText, box->GetText());
        EXPECT_EQ(c.slider, static_cast<Slider*>(Find(m_root.Get(), "sld"))->GetValue());
        EXPECT_FALSE(IsWindowVisible(m_dialog->GetHandle()));
        m_dialog->Show(SW_HIDE);
    }
}


// A menu's row chosen by Enter is clicked as one chosen by the pointer: the same path names it
// as the clicked element while its command runs (a dialog it opens knows its opener) and closes
// the menu before the command's own loop.
TEST_F(PressOwnerTest, AMenusEnterClicksItsRowAsThePointerDoes)
{
    Ref<Element> menu(Load(R"(<Menu Name="menu"><StackPanel>
        <MenuItem Name="Itm_Open" Text="Open" Height="20"/>
      </StackPanel></Menu>)"));
    ASSERT_TRUE(menu);
    struct CCommand {
        Application* app = nullptr;
        CLumTestDriver* driver = nullptr;
        std::vector<std::string> seen;
        int OnItem(Element* sender, EventArgs*)
        {
            Element* clicked = app->GetClickedElement();
            seen.push_back(clicked == sender ? "named" : "unnamed");
            driver->Pump(); // the command's own loop
            seen.push_back(driver->FindWindow(L"LumPopupMenu") ? "menu open" : "menu closed");
            return 0;
        }
    } command{App(), &m_driver, {}};
    Element* item = Find(menu.Get(), "Itm_Open");
    item->AddHandler(LUM_EVT_MENU_ITEM_CLICK, &command, &CCommand::OnItem);
    for (bool byEnter : {false, true}) {
        SCOPED_TRACE(byEnter ? "Enter" : "pointer");
        command.seen.clear();
        SetFocus(m_main->GetHandle());
        ASSERT_TRUE(LumShowPopupMenu(menu.Get(), m_main, 10, 10));
        Window* popup = m_driver.FindWindow(L"LumPopupMenu");
        ASSERT_NE(nullptr, popup);
        if (byEnter) {
            ASSERT_TRUE(m_driver.Key(m_main, VK_DOWN)) << m_driver.LastError();
            ASSERT_TRUE(m_driver.Key(m_main, VK_RETURN)) << m_driver.LastError();
        } else {
            ASSERT_TRUE(m_driver.Click(popup, "Itm_Open")) << m_driver.LastError();
        }
        EXPECT_EQ((std::vector<std::string>{"named", "menu closed"}), command.seen);
        EXPECT_EQ(nullptr, m_driver.FindWindow(L"LumPopupMenu"));
    }
    item->RemoveHandler(LUM_EVT_MENU_ITEM_CLICK, &command, &CCommand::OnItem);
}

} // namespace
} // namespace lumtest
