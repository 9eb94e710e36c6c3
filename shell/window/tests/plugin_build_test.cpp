// The plug-in's build of the window layer: frame roles 1, 8 and 32 only, layouts by absolute
// path, popup windows whatever the caller asks, DoModal without argument, and the plug-in's own
// string table from an absolute root.
#include "test_windows.h"
#include "window/ui_resources.h"
#include "window_test_helpers.h"

namespace shelltest {
namespace {

// Opens windows and a dialog from a layout written to disk before each test, and checks what this
// build accepts and refuses. SetUp keeps the file's full path in m_layout, which the tests pass on
// where creation must succeed. NewWindow hands out objects with a count of one, so the test that
// makes one also releases it. The string table test opens no window: it writes a table and reads
// it back through UiStringFile.
const char* kLayout = R"(<StackPanel Name="Root">
  <Button Name="Btn_Close" Width="30" Height="30"/><Button Name="Btn_Min" Width="30" Height="30"/>
  <CheckBox Name="Chk_Restore" Width="30" Height="30"/><Border Name="Dpl_Title" Height="30"/>
</StackPanel>)";

class PluginBuildTest : public WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        WriteProgramFile("Plugins/Retaska/UI/Test_Edit.xml", kLayout);
        m_layout = NrUtf8ToWide((ProgramFolder() / "Plugins/Retaska/UI/Test_Edit.xml").string());
    }
    std::wstring m_layout;
};

TEST_F(PluginBuildTest, OnlyCloseCaptionAndNoDragRolesBind)
{
    CTestWindow* w = NewWindow<CTestWindow>();
    ASSERT_EQ(1, w->CreateFromLayout(App(), nullptr, WS_EX_TOOLWINDOW, m_layout.c_str(), L"TestEdit", nullptr,
                                     0, 0, 300, 200));
    // Btn_Min comes twice: refused as a minimize button, it must still bind as a no-drag control.
    const struct {
        const char* name;
        int role;
        int bound;
    } cases[] = {{"Btn_Close", WND_ROLE_CLOSE, 1},
                 {"Btn_Min", WND_ROLE_MINIMIZE, 0},
                 {"Chk_Restore", WND_ROLE_MAXIMIZE, 0},
                 {"Dpl_Title", WND_ROLE_CAPTION, 1},
                 {"Btn_Min", WND_ROLE_NODRAG, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.bound, w->BindControl(c.name, c.role)) << c.name;
    EXPECT_EQ(WND_ROLE_CLOSE | WND_ROLE_CAPTION | WND_ROLE_NODRAG, w->GetBoundRoles());
    // The caller's value is the extended style; the style is always a popup.
    HWND hwnd = w->GetHandle();
    // WS_CHILD is in the mask so that its absence is checked too: 0x82000000 is expected, and a
    // child popup would give 0xC2000000.
    EXPECT_EQ(static_cast<LONG>(WS_POPUP | WS_CLIPCHILDREN),
              GetWindowLongW(hwnd, GWL_STYLE) & static_cast<LONG>(WS_POPUP | WS_CLIPCHILDREN | WS_CHILD));
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    w->DestroyWindow();
    w->Release();
}

TEST_F(PluginBuildTest, LayoutsLoadByAbsolutePathOnly)
{
    CTestWindow* w = NewWindow<CTestWindow>();
    // SetUp has written this very file, so the 0 comes from the form of the path and not from a
    // missing file.
    EXPECT_EQ(0, w->CreateFromLayout(App(), nullptr, 0, L"\\Plugins\\Retaska\\UI\\Test_Edit.xml", L"TestEdit",
                                     nullptr, 0, 0, 300, 200));
    w->Release();
}

TEST_F(PluginBuildTest, DialogRunsWithoutShowArgument)
{
    CTestWindow* owner = NewWindow<CTestWindow>();
    ASSERT_EQ(1, owner->CreateFromLayout(App(), nullptr, 0, m_layout.c_str(), L"TestEdit", nullptr, 0, 0, 300,
                                         200));
    owner->ShowWindow(SW_SHOW);
    CTestDialog* d = NewWindow<CTestDialog>();
    ASSERT_EQ(1, d->Create(owner->GetNativeWindow(), 0, m_layout.c_str(), L"TestEditDlg", App(), nullptr, 10,
                           10, 100, 100));
    bool visible = false;
    // Posted before DoModal, which does not return until EndDialog is called; the 9 it returns
    // shows that the action ran inside the loop.
    m_actions.Post([&] {
        visible = IsWindowVisible(d->GetHandle());
        d->EndDialog(9);
    });
    EXPECT_EQ(9, d->DoModal());
    EXPECT_TRUE(visible) << "always shown before the loop";
    d->Release();
    owner->DestroyWindow();
    owner->Release();
}

TEST_F(PluginBuildTest, StringTableIsTheEditorsOwnFromTheAbsoluteRoot)
{
    WriteProgramFile("Plugins/Retaska/UI/language/en/ResultEdit_String.xml",
                     R"(<Resources><String Key="IDS_SAVE_TITLE">Save the picture</String></Resources>)");
    UiStringFile strings(App());
    const std::wstring root = NrUtf8ToWide((ProgramFolder() / "Plugins/Retaska/UI").string());
    // The text comes from ResultEdit_String.xml although the call names App_String.xml.
    ASSERT_EQ(1, strings.Load(L"App_String.xml", root.c_str(), L"en"));
    EXPECT_EQ(L"Save the picture", std::wstring(strings.GetString("IDS_SAVE_TITLE")));
}

} // namespace
} // namespace shelltest
