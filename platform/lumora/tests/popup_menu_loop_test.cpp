// A menu command that runs a loop of its own (a dialog) finds its menu already closed there.
#include "lumora_fixture.h"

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

} // namespace
} // namespace lumtest
