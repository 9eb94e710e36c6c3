// Arrow groups: arrows within a group, what is skipped, what keeps its keys; Tab between them is
// the UI layer's, in the layout's order.
#include "window/wnd_tab_service.h"

#include "test_windows.h"
#include "window_test_helpers.h"

namespace shelltest {
namespace {

using PubLumora::Element;

const char* kTabLayout = R"(<StackPanel Name="Root">
  <Edit Name="Edt_A" Width="100" Height="20"/>
  <Button Name="Btn_1" Width="60" Height="20" Focusable="true"/>
  <Button Name="Btn_2" Width="60" Height="20" Focusable="true"/>
  <Button Name="Btn_Hidden" Width="60" Height="20" Visibility="Collapsed"/>
  <Button Name="Btn_Off" Width="60" Height="20" IsEnabled="false"/>
  <CheckBox Name="Chk_X" Width="60" Height="20"/>
  <Button Name="Btn_G3" Width="60" Height="20"/>
  <ComboBox Name="Cmb_List" Items="a;b" Width="60" Height="20"/>
  <Text Name="Txt_Plain" Text="x"/>
</StackPanel>)";

class TabOrderTest : public WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        WriteProgramFile("UI/Test_Tab.xml", kTabLayout);
    }
    void TearDown() override
    {
        if (m_window) {
            m_window->DestroyWindow();
            m_window->Release();
        }
        WindowLayerTest::TearDown();
    }
    // Groups: {Edt_A, Btn_1, Btn_Hidden, Btn_2}, {Btn_Off} (nothing focusable), {Chk_X},
    // {missing names} (not added), {Btn_G3, Cmb_List}.
    void Open()
    {
        m_window = NewWindow<CTestWindow>();
        m_window->tabGroups = {{"Edt_A", "Btn_1", "Btn_Hidden", "", "Btn_2"},
                               {"Btn_Off"},
                               {"Chk_X"},
                               {"Nope_1", "Nope_2"},
                               {"Btn_G3", "Cmb_List"}};
        ASSERT_EQ(1, m_window->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Tab.xml", L"TestTab",
                                                nullptr, 0, 0, 300, 300));
        m_window->ShowWindow(SW_SHOW);
        SetFocus(m_window->GetHandle());
        m_driver.Pump();
    }
    std::string Focused()
    {
        Element* e = App()->GetFocusedElement();
        return e ? e->GetName() : "<none>";
    }
    void Press(UINT key, UINT modifiers = 0)
    {
        ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), key, modifiers)) << m_driver.LastError();
    }

    CTestWindow* m_window = nullptr;
};

TEST_F(TabOrderTest, GroupsHoldTheFoundNamesInOrder)
{
    Open();
    CWndTabServiceHelp* tabs = m_window->GetTabService();
    ASSERT_EQ(4, tabs->GetGroupCount());
    EXPECT_EQ((std::vector<std::string>{"Edt_A", "Btn_1", "Btn_Hidden", "Btn_2"}), tabs->GetGroupNames(0));
    EXPECT_EQ((std::vector<std::string>{"Btn_G3", "Cmb_List"}), tabs->GetGroupNames(3));
    // The first focusable element of the first group has the focus once the layout loaded.
    EXPECT_EQ("Edt_A", Focused());
    EXPECT_EQ(0, tabs->AddGroup({"Nope", ""}));
}

TEST_F(TabOrderTest, ArrowsMoveInsideTheGroupAndEditsKeepThem)
{
    Open();
    ASSERT_EQ("Edt_A", Focused());
    const struct {
        UINT key;
        UINT modifiers;
        const char* expected;
    } steps[] = {
        {VK_RIGHT, 0, "Edt_A"}, // an edit keeps the arrows
        {VK_TAB, 0, "Btn_1"},
        {VK_RIGHT, 0, "Btn_2"}, // the hidden button is skipped
        {VK_DOWN, 0, "Edt_A"},  // wraps inside the group
        {VK_LEFT, 0, "Edt_A"},  // kept by the edit again
        {VK_TAB, 0, "Btn_1"},
        {VK_LEFT, 0, "Edt_A"}, // backwards
        {VK_TAB, 0, "Btn_1"},
        {VK_UP, 0, "Edt_A"},
        {VK_TAB, LUM_MOD_SHIFT, "Cmb_List"},
        {VK_LEFT, 0, "Cmb_List"}, // a combo box keeps its arrows too
        {VK_TAB, LUM_MOD_SHIFT, "Btn_G3"},
        {VK_RIGHT, 0, "Cmb_List"},
    };
    for (const auto& s : steps) {
        Press(s.key, s.modifiers);
        EXPECT_EQ(s.expected, Focused()) << s.key << " to " << s.expected;
    }
}

TEST_F(TabOrderTest, KeysReachNothingWithoutTheSystemFocusOrWhileDisabledOrHidden)
{
    Open();
    ASSERT_EQ("Edt_A", Focused());
    HWND hwnd = m_window->GetHandle();
    // Without the system focus the window saved its focused element; Tab moves nothing.
    SetFocus(nullptr);
    PostMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
    m_driver.Pump();
    SetFocus(hwnd);
    m_driver.Pump();
    EXPECT_EQ("Edt_A", Focused());
    EnableWindow(hwnd, FALSE);
    PostMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
    m_driver.Pump();
    EnableWindow(hwnd, TRUE);
    SetFocus(hwnd);
    m_driver.Pump();
    EXPECT_EQ("Edt_A", Focused());
    m_window->GetNativeWindow()->Show(SW_HIDE);
    PostMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
    m_driver.Pump();
    m_window->GetNativeWindow()->Show(SW_SHOW);
    SetFocus(hwnd);
    m_driver.Pump();
    EXPECT_EQ("Edt_A", Focused());
    Press(VK_TAB);
    EXPECT_EQ("Btn_1", Focused());
}

TEST_F(TabOrderTest, ClickFocusMovesTheCurrentElement)
{
    Open();
    App()->SetFocusedElement(Find(m_window->GetLayoutRoot(), "Chk_X"));
    EXPECT_EQ(2, m_window->GetTabService()->GetCurrentGroup());
    Press(VK_RIGHT); // a group of one
    EXPECT_EQ("Chk_X", Focused());
    App()->SetFocusedElement(Find(m_window->GetLayoutRoot(), "Btn_G3"));
    EXPECT_EQ(3, m_window->GetTabService()->GetCurrentGroup());
    Press(VK_LEFT);
    EXPECT_EQ("Cmb_List", Focused());
}

TEST_F(TabOrderTest, DetachRemovesTheHandlersFromTheHeldElements)
{
    Open();
    Element* b1 = Find(m_window->GetLayoutRoot(), "Btn_1");
    EXPECT_EQ(1, b1->HandlerCount(LUM_EVT_GOT_FOCUS));
    // Renaming the element: a lookup by name would no longer find it.
    b1->SetName("Renamed");
    b1->AddRef();
    m_window->GetTabService()->Detach();
    EXPECT_EQ(0, b1->HandlerCount(LUM_EVT_GOT_FOCUS));
    EXPECT_EQ(0, b1->HandlerCount(LUM_EVT_LOST_FOCUS));
    EXPECT_EQ(0, m_window->GetTabService()->GetGroupCount());
    b1->Release();
}

} // namespace
} // namespace shelltest
