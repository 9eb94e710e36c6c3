// One key, one action: a press whose handling opened, showed or closed something has done its
// one thing. Its repeats while held, its character and its key-up reach nothing, wherever the
// focus went meanwhile (a panel, a window, a modal dialog running inside the handler, the window
// behind what it closed); the next press acts as usual. A held key that opens nothing repeats.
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
    PanelLeftUnhandled, // shows a panel with a default button, and leaves the key unhandled
    PanelFocused,       // shows the panel, puts the focus on its button, marks the key handled
    Window,             // shows another window and gives it the keyboard
    ModalDialog,        // shows another window and runs a modal loop inside the handler
    ClosesOverlay,      // hides an overlay of the window and says the press is used up
    ClosesWindow,       // Escape in another window hides it; the keyboard comes back here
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
    Opens opens = Opens::PanelLeftUnhandled;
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
        {"panel, key left unhandled",
         Opens::PanelLeftUnhandled,
         VK_RETURN,
         false,
         "open",
         {},
         {},
         {"merge"},
         {}},
        {"panel, focus on its button", Opens::PanelFocused, VK_RETURN, false, "open", {}, {}, {"merge"}, {}},
        {"window given the keyboard", Opens::Window, VK_RETURN, false, "open", {}, {}, {"ok2"}, {}},
        {"modal dialog run inside the handler",
         Opens::ModalDialog,
         VK_RETURN,
         false,
         "open",
         {"ok2"},
         {WM_KEYDOWN, WM_KEYUP, WM_CHAR},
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
    // A held key that opens nothing still acts on every repeat.
    clicks.clear();
    Element* chk = Find(m_root.Get(), "chk");
    App()->SetFocusedElement(chk);
    Press(m_main->GetHandle(), VK_SPACE, true);
    EXPECT_EQ((std::vector<std::string>{"chk", "chk", "chk"}), clicks);

    App()->SetFocusedElement(Find(m_root.Get(), "opener"));
    Press(m_main->GetHandle(), VK_TAB, true);
    ASSERT_NE(nullptr, App()->GetFocusedElement());
    EXPECT_STREQ("ok", App()->GetFocusedElement()->GetName()) << "opener, chk, extra, ok: three moves";
}

} // namespace
} // namespace lumtest
