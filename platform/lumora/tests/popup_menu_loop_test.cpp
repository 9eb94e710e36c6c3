// Popup menus and the desktop: a menu command that runs a loop of its own (a dialog) finds its
// menu already closed there, a menu asked for at an edge of the work area stays inside it, a
// menu of a button opens beside the button, popups (menus, drop-down lists) are pressed on
// without taking the keyboard from the window that owns them, and a row's command is opened from
// the control that opened the menu.
#include "lumora_fixture.h"
#include "win/desktop.h"

namespace lumtest {
namespace {

class PopupMenuLoopTest : public LumoraTest {};

struct CCommand {
    CLumTestDriver* driver = nullptr;
    bool menuOpenInsideLoop = true;
    int runs = 0;
    int OnItem(Element*, EventArgs*)
    {
        ++runs;
        driver->Pump(); // the dialog's loop
        menuOpenInsideLoop = driver->FindWindow(L"LumPopupMenu") != nullptr;
        return 0;
    }
};

TEST_F(PopupMenuLoopTest, TheMenuClosesBeforeTheLoopOfItsCommand)
{
    Ref<Element> owner(Load(R"(<Element Name="root" Background="#202020"/>)"));
    Window* w = Show(owner.Get(), 200, 150);
    ASSERT_NE(nullptr, w);
    Ref<Element> menu(Load(R"(<Menu Name="menu"><StackPanel>
        <MenuItem Name="Itm_About" Text="About" Height="20"/>
      </StackPanel></Menu>)"));
    ASSERT_TRUE(menu);
    CCommand command;
    command.driver = &m_driver;
    Find(menu.Get(), "Itm_About")->AddHandler(LUM_EVT_MENU_ITEM_CLICK, &command, &CCommand::OnItem);
    ASSERT_TRUE(LumShowPopupMenu(menu.Get(), w, 10, 10));
    Window* popup = m_driver.FindWindow(L"LumPopupMenu");
    ASSERT_NE(nullptr, popup);
    ASSERT_TRUE(m_driver.Click(popup, "Itm_About")) << m_driver.LastError();
    EXPECT_EQ(1, command.runs);
    EXPECT_FALSE(command.menuOpenInsideLoop);
    EXPECT_EQ(nullptr, m_driver.FindWindow(L"LumPopupMenu"));
}

// A menu asked for at a point near an edge of the work area is moved back inside it; a menu
// that belongs to a control (a button's) opens beside it as a combo box's list does: below it,
// above it where the work area ends below, never over it, and on the work area.
TEST_F(PopupMenuLoopTest, AMenuStaysOnTheWorkAreaAndAButtonsMenuOpensBesideIt)
{
    Ref<Element> owner(Load(R"(<Element Name="root"/>)"));
    Window* w = Show(owner.Get(), 200, 150);
    ASSERT_NE(nullptr, w);
    Ref<Element> menu(Load(R"(<Menu Name="menu" Width="160" Height="100"/>)"));
    ASSERT_TRUE(menu);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const struct {
        const char* what;
        bool beside; // at a button's rectangle, else at the rectangle's corner
        RECT at;
        RECT expected;
    } cases[] = {
        {"a point", false, {100, 200, 100, 200}, {100, 200, 260, 300}},
        {"a point at the right edge",
         false,
         {work.right - 20, 50, work.right - 20, 50},
         {work.right - 160, 50, work.right, 150}},
        {"a point at the bottom left",
         false,
         {-30, work.bottom - 10, -30, work.bottom - 10},
         {work.left, work.bottom - 100, work.left + 160, work.bottom}},
        {"a button with room below", true, {100, 200, 180, 230}, {100, 230, 260, 330}},
        {"a button at the bottom: above it",
         true,
         {100, work.bottom - 40, 180, work.bottom - 10},
         {100, work.bottom - 140, 260, work.bottom - 40}},
        {"a button at the right edge: moved left, still below",
         true,
         {work.right - 60, 200, work.right - 10, 230},
         {work.right - 160, 230, work.right, 330}},
        {"a button with room on neither side: the larger one, on the work area",
         true,
         {10, work.top + 60, 90, work.bottom - 50},
         {10, work.top, 170, work.top + 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.beside ? LumShowPopupMenuBeside(menu.Get(), w, c.at)
                             : LumShowPopupMenu(menu.Get(), w, c.at.left, c.at.top));
        Window* popup = m_driver.FindWindow(L"LumPopupMenu");
        ASSERT_NE(nullptr, popup);
        RECT r{};
        GetWindowRect(popup->GetHandle(), &r);
        EXPECT_EQ(c.expected.left, r.left);
        EXPECT_EQ(c.expected.top, r.top);
        EXPECT_EQ(c.expected.right, r.right);
        EXPECT_EQ(c.expected.bottom, r.bottom);
        LumClosePopupMenu();
    }
}

struct CRuns {
    std::vector<std::string> ran;
    int On(Element* sender, EventArgs*)
    {
        ran.push_back(sender->GetName());
        return 0;
    }
};

TEST_F(PopupMenuLoopTest, UpDownMoveOverEnabledRowsAndEnterRunsTheHighlightedOne)
{
    Ref<Element> owner(Load(R"(<Element Name="root"/>)"));
    Window* w = Show(owner.Get(), 200, 150);
    ASSERT_NE(nullptr, w);
    Ref<Element> menu(Load(R"(<Menu Name="menu"><StackPanel>
        <MenuItem Name="Itm_A" Text="A" Height="20"/><MenuItem Name="Itm_Off" Text="Off" Height="20" IsEnabled="false"/>
        <MenuItem Name="Itm_B" Text="B" Height="20"/><MenuItem Name="Itm_C" Text="C" Height="20"/>
      </StackPanel></Menu>)"));
    ASSERT_TRUE(menu);
    ASSERT_FALSE(Find(menu.Get(), "Itm_Off")->IsEnabled());
    CRuns runs;
    for (const char* name : {"Itm_A", "Itm_Off", "Itm_B", "Itm_C"})
        Find(menu.Get(), name)->AddHandler(LUM_EVT_MENU_ITEM_CLICK, &runs, &CRuns::On);
    auto highlighted = [&] {
        std::string names;
        for (const char* name : {"Itm_A", "Itm_Off", "Itm_B", "Itm_C"})
            if (static_cast<MenuItem*>(Find(menu.Get(), name))->IsHighlighted())
                names += name;
        return names;
    };
    // Keys reach the menu from the window that has them (the owner), as on a desktop.
    ASSERT_TRUE(LumShowPopupMenu(menu.Get(), w, 10, 10));
    EXPECT_EQ("", highlighted());
    ASSERT_TRUE(m_driver.Key(w, VK_RETURN));
    EXPECT_TRUE(runs.ran.empty()) << "Enter without a highlighted row runs nothing";
    ASSERT_NE(nullptr, m_driver.FindWindow(L"LumPopupMenu"));
    const struct {
        UINT key;
        const char* expected;
    } steps[] = {
        {VK_DOWN, "Itm_A"}, {VK_DOWN, "Itm_B"}, {VK_DOWN, "Itm_C"}, {VK_DOWN, "Itm_A"},
        {VK_UP, "Itm_C"},   {VK_UP, "Itm_B"},   {VK_UP, "Itm_A"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(m_driver.Key(w, step.key));
        EXPECT_EQ(step.expected, highlighted()) << "after key " << step.key;
    }
    ASSERT_TRUE(m_driver.Key(w, VK_DOWN));
    ASSERT_TRUE(m_driver.Key(w, VK_RETURN));
    EXPECT_EQ(std::vector<std::string>{"Itm_B"}, runs.ran);
    EXPECT_EQ(nullptr, m_driver.FindWindow(L"LumPopupMenu"));
    EXPECT_EQ("", highlighted()) << "a menu shown again starts without a highlight";

    // Escape closes the menu and runs nothing.
    ASSERT_TRUE(LumShowPopupMenu(menu.Get(), w, 10, 10));
    ASSERT_TRUE(m_driver.Key(w, VK_DOWN));
    ASSERT_TRUE(m_driver.Key(w, VK_ESCAPE));
    EXPECT_EQ(nullptr, m_driver.FindWindow(L"LumPopupMenu"));
    EXPECT_EQ(std::vector<std::string>{"Itm_B"}, runs.ran);
}

// The owner as the program's windows are: it lets go of its focused element when it loses the
// keyboard (and a drop-down list closes unchanged when its box loses the focus).
Application* g_ownerApp = nullptr;
int g_ownerKills = 0;
LRESULT LetGoOfTheFocusWithTheKeyboard(Window*, UINT message, WPARAM, LPARAM, BOOL*)
{
    if (message == WM_KILLFOCUS) {
        ++g_ownerKills;
        g_ownerApp->SetFocusedElement(nullptr);
    }
    return 0;
}

struct CChosen {
    int combo = -1;
    int items = 0;
    int clicks = 0;
    int OnCombo(Element*, EventArgs* args)
    {
        combo = LumGetEventItemIndex(args);
        return 0;
    }
    int OnItem(Element*, EventArgs*)
    {
        ++items;
        return 0;
    }
    int OnClick(Element*, EventArgs*)
    {
        ++clicks;
        return 0;
    }
};

// A click on a row of a popup chooses it; the owner keeps the activation and the keyboard all
// along, and its focused element with them. A drop-down list's row came to nothing: the press
// gave the list the focus, the box lost it and closed the list before the release.
TEST_F(PopupMenuLoopTest, AClickOnAPopupsRowChoosesItAndTheOwnerKeepsTheKeyboard)
{
    Ref<Element> owner(Load(R"(<Canvas Name="root">
        <ComboBox Name="cmb" Items="As shot;Auto;Daylight" SelectedIndex="0" Left="0" Top="0" Width="100" Height="20"/>
        <Button Name="Btn" Text="Menu" Focusable="true" Left="0" Top="40" Width="80" Height="24"/>
      </Canvas>)"));
    Window* w = Show(owner.Get(), 200, 150);
    ASSERT_NE(nullptr, w);
    g_ownerApp = App();
    g_ownerKills = 0;
    w->SetWindowProc(LetGoOfTheFocusWithTheKeyboard);
    Ref<Element> menu(Load(R"(<Menu Name="menu"><StackPanel>
        <MenuItem Name="Itm_A" Text="A" Width="60" Height="20"/><MenuItem Name="Itm_B" Text="B" Width="60" Height="20"/>
      </StackPanel></Menu>)"));
    ASSERT_TRUE(menu);
    auto* combo = static_cast<ComboBox*>(Find(owner.Get(), "cmb"));
    Element* button = Find(owner.Get(), "Btn");
    CChosen chosen;
    combo->AddHandler(LUM_EVT_COMBO_SELECTION_CHANGED, &chosen, &CChosen::OnCombo);
    button->AddHandler(LUM_EVT_CLICK, &chosen, &CChosen::OnClick);
    Find(menu.Get(), "Itm_B")->AddHandler(LUM_EVT_MENU_ITEM_CLICK, &chosen, &CChosen::OnItem);

    const struct {
        const char* popup;
        Element* focused; // the owner's element that has the focus while the popup is open
    } cases[] = {{"the combo box's list", combo}, {"the menu", button}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.popup);
        ASSERT_TRUE(m_driver.Click(w, c.focused == combo ? "cmb" : "Btn"));
        ASSERT_TRUE(c.focused->IsFocused());
        Window* popup = nullptr;
        if (c.focused == combo) {
            ASSERT_TRUE(combo->IsDropDownOpen());
            popup = combo->GetPopupWindow();
        } else {
            ASSERT_TRUE(LumShowPopupMenu(menu.Get(), w, 10, 60));
            popup = m_driver.FindWindow(L"LumPopupMenu");
        }
        ASSERT_NE(nullptr, popup);
        m_driver.Pump();
        EXPECT_EQ(w->GetHandle(), GetActiveWindow()) << "shown";
        EXPECT_EQ(w->GetHandle(), GetFocus()) << "shown";
        // The second row, pressed and released.
        ASSERT_TRUE(m_driver.ClickAt(popup, 20, 30)) << m_driver.LastError();
        EXPECT_EQ(0, g_ownerKills) << "the owner lost the keyboard";
        EXPECT_EQ(w->GetHandle(), GetActiveWindow());
        EXPECT_EQ(w->GetHandle(), GetFocus());
        EXPECT_TRUE(c.focused->IsFocused());
        EXPECT_FALSE(combo->IsDropDownOpen());
        EXPECT_EQ(nullptr, m_driver.FindWindow(L"LumPopupMenu"));
    }
    EXPECT_EQ(1, chosen.combo) << "the list's row was not chosen";
    EXPECT_EQ(1, combo->GetSelectedIndex());
    EXPECT_EQ(1, chosen.items);
    EXPECT_EQ(1, chosen.clicks) << "the click on the button itself, and no other";

    // Keys go to the open menu from the owner's window; what the menu does not use reaches no
    // element of the owner (Space would press its focused button).
    ASSERT_TRUE(button->IsFocused());
    ASSERT_TRUE(LumShowPopupMenu(menu.Get(), w, 10, 60));
    ASSERT_TRUE(m_driver.Key(w, VK_SPACE));
    ASSERT_TRUE(m_driver.Type(w, L" "));
    EXPECT_EQ(1, chosen.clicks);
    EXPECT_NE(nullptr, m_driver.FindWindow(L"LumPopupMenu"));
    ASSERT_TRUE(m_driver.Key(w, VK_ESCAPE));
    EXPECT_EQ(nullptr, m_driver.FindWindow(L"LumPopupMenu"));
    ASSERT_TRUE(m_driver.Key(w, VK_SPACE));
    EXPECT_EQ(2, chosen.clicks) << "closed, the menu takes no more keys";
    w->SetWindowProc(nullptr);
}

TEST_F(PopupMenuLoopTest, AMenuIsAsWideAsItsWidestRowWithItsPadding)
{
    Ref<Element> owner(Load(
        R"(<StackPanel Name="root"><Text Name="txt" Text="Check for updates" FontSize="12"/></StackPanel>)"));
    Window* w = Show(owner.Get(), 300, 150);
    ASSERT_NE(nullptr, w);
    double text = Find(owner.Get(), "txt")->GetDesiredSize().width;
    ASSERT_GT(text, 0);
    Ref<Element> menu(Load(R"(<Menu Name="menu" BorderThickness="1" Padding="0,4,0,4"><StackPanel>
        <MenuItem Name="Itm_Long" Text="Check for updates" FontSize="12" Height="28" Padding="12,6,24,6"/>
        <MenuItem Name="Itm_Short" Text="About" FontSize="12" Height="28" Padding="12,6,24,6"/>
      </StackPanel></Menu>)"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(LumShowPopupMenu(menu.Get(), w, 10, 10));
    Window* popup = m_driver.FindWindow(L"LumPopupMenu");
    ASSERT_NE(nullptr, popup);
    RECT r{};
    GetWindowRect(popup->GetHandle(), &r);
    // Border, both paddings and the text's indent around the widest text.
    EXPECT_EQ(static_cast<int>(text + 1 + 12 + 4 + 24 + 1 + 0.5), r.right - r.left);
    LumClosePopupMenu();
}

// What a menu's row opens is opened from the control whose click opened the menu, however the
// menu was opened and its row chosen: the row goes with the menu, so a dialog that gave the keys
// back to the row gave them to nothing of its window. A plain click is opened from its element;
// a menu opened by no click has no opener.
TEST_F(PopupMenuLoopTest, ARowOfAMenuIsOpenedFromTheControlThatOpenedTheMenu)
{
    Ref<Element> owner(Load(R"(<StackPanel Name="root">
        <Button Name="Btn_Share" Width="80" Height="24"/><Button Name="Btn_Plain" Width="80" Height="24"/>
      </StackPanel>)"));
    Window* w = Show(owner.Get(), 200, 150);
    ASSERT_NE(nullptr, w);
    Ref<Element> menu(Load(R"(<Menu Name="menu"><StackPanel>
        <MenuItem Name="Itm_Service" Text="Service" Height="20"/>
      </StackPanel></Menu>)"));
    ASSERT_TRUE(menu);
    struct CSeen {
        Window* owner = nullptr;
        Element* menu = nullptr;
        std::string clicked, opener;
        int OnOpenMenu(Element*, EventArgs*)
        {
            LumShowPopupMenu(menu, owner, 10, 40);
            return 0;
        }
        int OnCommand(Element*, EventArgs*)
        {
            Element* c = Application::GetCurrent()->GetClickedElement();
            Element* o = Application::GetCurrent()->GetOpenerElement();
            clicked = c ? c->GetName() : "(none)";
            opener = o ? o->GetName() : "(none)";
            return 0;
        }
    } seen;
    seen.owner = w;
    seen.menu = menu.Get();
    Element* share = Find(owner.Get(), "Btn_Share");
    Element* row = Find(menu.Get(), "Itm_Service");
    share->AddHandler(LUM_EVT_CLICK, &seen, &CSeen::OnOpenMenu);
    row->AddHandler(LUM_EVT_MENU_ITEM_CLICK, &seen, &CSeen::OnCommand);
    Find(owner.Get(), "Btn_Plain")->AddHandler(LUM_EVT_CLICK, &seen, &CSeen::OnCommand);
    const struct {
        const char* way;
        const char* clicked;
        const char* opener;
    } cases[] = {
        {"menu by a click, row by a click", "Itm_Service", "Btn_Share"},
        {"menu by Space, row by Down and Enter", "Itm_Service", "Btn_Share"},
        {"menu by no click, row by a click", "Itm_Service", "(none)"},
        {"a plain button's click", "Btn_Plain", "Btn_Plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        seen.clicked = seen.opener = "(not run)";
        const std::string way = c.way;
        if (way.rfind("a plain", 0) == 0) {
            ASSERT_TRUE(m_driver.Click(w, "Btn_Plain")) << m_driver.LastError();
        } else {
            if (way.find("by a click,") != std::string::npos) {
                ASSERT_TRUE(m_driver.Click(w, "Btn_Share")) << m_driver.LastError();
            } else if (way.find("by Space") != std::string::npos) {
                App()->SetFocusedElement(share);
                ASSERT_TRUE(m_driver.Key(w, VK_SPACE)) << m_driver.LastError();
            } else {
                ASSERT_TRUE(LumShowPopupMenu(menu.Get(), w, 10, 40));
            }
            Window* popup = m_driver.FindWindow(L"LumPopupMenu");
            ASSERT_NE(nullptr, popup) << "no menu";
            if (way.find("Down and Enter") != std::string::npos) {
                ASSERT_TRUE(m_driver.Key(w, VK_DOWN));
                ASSERT_TRUE(m_driver.Key(w, VK_RETURN));
            } else {
                ASSERT_TRUE(m_driver.Click(popup, "Itm_Service")) << m_driver.LastError();
            }
        }
        EXPECT_EQ(c.clicked, seen.clicked);
        EXPECT_EQ(c.opener, seen.opener);
        EXPECT_EQ(nullptr, App()->GetOpenerElement()) << "only while the click is handled";
        LumClosePopupMenu();
    }
    share->RemoveHandler(LUM_EVT_CLICK, &seen, &CSeen::OnOpenMenu);
    row->RemoveHandler(LUM_EVT_MENU_ITEM_CLICK, &seen, &CSeen::OnCommand);
    Find(owner.Get(), "Btn_Plain")->RemoveHandler(LUM_EVT_CLICK, &seen, &CSeen::OnCommand);
}

} // namespace
} // namespace lumtest
