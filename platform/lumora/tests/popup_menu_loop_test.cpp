// Popup menus and the desktop: a menu command that runs a loop of its own (a dialog) finds its
// menu already closed there, a menu asked for at an edge of the work area stays inside it, and
// a menu of a button opens beside the button.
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

} // namespace
} // namespace lumtest
