// Popup menus and the desktop: a menu command that runs a loop of its own (a dialog) finds its
// menu already closed there, and a menu asked for at an edge of the work area stays inside it.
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

TEST_F(PopupMenuLoopTest, AMenuAtAnEdgeOfTheWorkAreaStaysInsideIt)
{
    Ref<Element> owner(Load(R"(<Element Name="root"/>)"));
    Window* w = Show(owner.Get(), 200, 150);
    ASSERT_NE(nullptr, w);
    Ref<Element> menu(Load(R"(<Menu Name="menu" Width="160" Height="100"/>)"));
    ASSERT_TRUE(menu);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const struct {
        int x, y;
        RECT expected;
    } cases[] = {
        {100, 200, {100, 200, 260, 300}},
        {work.right - 20, 50, {work.right - 160, 50, work.right, 150}},
        {-30, work.bottom - 10, {work.left, work.bottom - 100, work.left + 160, work.bottom}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(LumShowPopupMenu(menu.Get(), w, c.x, c.y));
        Window* popup = m_driver.FindWindow(L"LumPopupMenu");
        ASSERT_NE(nullptr, popup);
        RECT r{};
        GetWindowRect(popup->GetHandle(), &r);
        EXPECT_EQ(c.expected.left, r.left) << c.x << "," << c.y;
        EXPECT_EQ(c.expected.top, r.top) << c.x << "," << c.y;
        EXPECT_EQ(c.expected.right, r.right) << c.x << "," << c.y;
        EXPECT_EQ(c.expected.bottom, r.bottom) << c.x << "," << c.y;
        LumClosePopupMenu();
    }
}

} // namespace
} // namespace lumtest
