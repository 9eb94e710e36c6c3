// Tooltips: shown after the pointer rests half a second (virtual clock), below the pointer,
// following text changes; hidden when the pointer leaves the element or presses.
#include <filesystem>

#include "lumora_fixture.h"
#include "win/desktop.h"

namespace lumtest {
namespace {

class ToolTipTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(R"(<Canvas Name="root" Background="White">
            <CheckBox Name="Chk_Zoom" Left="10" Top="10" Width="80" Height="24" ToolTip="Fit in window"/>
            <Element Name="panel" Left="10" Top="60" Width="100" Height="40" ToolTip="Panel tip">
              <Button Name="inner" Left="0" Top="0" Width="40" Height="20"/>
            </Element>
            <Button Name="plain" Left="150" Top="10" Width="80" Height="24"/>
          </Canvas>)"));
        m_window = Show(m_root.Get(), 300, 150);
    }
    void TearDown() override
    {
        m_root.Reset();
        LumoraTest::TearDown();
        EXPECT_EQ(nullptr, LumGetToolTipWindow()); // the application took it along
    }
    // The shown tip's text, or "" without one.
    std::wstring Shown()
    {
        Window* tip = LumGetToolTipWindow();
        if (!tip)
            return L"";
        Element* text = m_driver.FindElement(tip, "ToolTipText");
        return text ? text->GetText() : L"?";
    }
    Ref<Element> m_root;
    Window* m_window = nullptr;
};

TEST_F(ToolTipTest, ShowsAfterARestAndHidesOnLeaveAndPress)
{
    ASSERT_TRUE(m_driver.Hover(m_window, "Chk_Zoom"));
    m_driver.Advance(400);
    EXPECT_EQ(L"", Shown());
    m_driver.Advance(150);
    ASSERT_EQ(L"Fit in window", Shown());
    Window* tip = LumGetToolTipWindow();
    RECT rc{}, host{};
    GetWindowRect(tip->GetHandle(), &rc);
    GetWindowRect(m_window->GetHandle(), &host);
    EXPECT_GE(rc.top, host.top + 22 + 20); // below the pointer at the box's centre
    EXPECT_GT(rc.right - rc.left, 20);
    EXPECT_TRUE(IsWindowVisible(tip->GetHandle()));
    EXPECT_NE(tip->GetHandle(), GetActiveWindow()); // never takes the activation
    EXPECT_EQ(m_window->GetHandle(), GetWindow(tip->GetHandle(), GW_OWNER));
    std::filesystem::path shots = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumora_snapshots";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(m_driver.Snapshot(tip, (shots / "tool_tip.png").c_str())) << m_driver.LastError();

    // The program changes the tip while it shows: the popup follows; empty hides it.
    Element* zoom = Find(m_root.Get(), "Chk_Zoom");
    zoom->SetToolTip(L"Actual size");
    EXPECT_EQ(L"Actual size", Shown());
    zoom->SetToolTip(L"");
    EXPECT_EQ(L"", Shown());
    zoom->SetToolTip(L"Fit in window");

    // Leaving for an element without a tip hides it; resting there shows nothing.
    ASSERT_TRUE(m_driver.Hover(m_window, "Chk_Zoom"));
    m_driver.Advance(600);
    ASSERT_EQ(L"Fit in window", Shown());
    ASSERT_TRUE(m_driver.Hover(m_window, "plain"));
    EXPECT_EQ(L"", Shown());
    m_driver.Advance(1000);
    EXPECT_EQ(L"", Shown());

    // Moves keep restarting the rest; a child without a tip shows its parent's.
    ASSERT_TRUE(m_driver.Hover(m_window, "panel"));
    m_driver.Advance(300);
    ASSERT_TRUE(m_driver.Hover(m_window, "inner"));
    m_driver.Advance(300);
    EXPECT_EQ(L"", Shown());
    m_driver.Advance(250);
    EXPECT_EQ(L"Panel tip", Shown());
    // A press hides it.
    ASSERT_TRUE(m_driver.Click(m_window, "inner"));
    EXPECT_EQ(L"", Shown());
}

TEST_F(ToolTipTest, ATipWiderThanTheWorkAreaWrapsInsideIt)
{
    // A folder of 340 characters and a far longer one: the tip stays inside the work area,
    // its text whole on several lines.
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    Element* zoom = Find(m_root.Get(), "Chk_Zoom");
    std::wstring folder = L"/home/user";
    while (folder.size() < 340)
        folder += L"/Nachtaufnahmen_2024";
    LONG oneLine = 0;
    for (const std::wstring& tip : {std::wstring(L"Fit in window"), folder, folder + folder + folder}) {
        zoom->SetToolTip(tip.c_str());
        ASSERT_TRUE(m_driver.Hover(m_window, "Chk_Zoom"));
        m_driver.Advance(600);
        ASSERT_EQ(tip, Shown());
        RECT rc{};
        GetWindowRect(LumGetToolTipWindow()->GetHandle(), &rc);
        EXPECT_GE(rc.left, work.left) << tip.size();
        EXPECT_LE(rc.right, work.right) << tip.size();
        if (!oneLine) {
            oneLine = rc.bottom - rc.top;
            EXPECT_FALSE(m_driver.FindElement(LumGetToolTipWindow(), "ToolTipText")->IsTextWrapping());
        } else {
            EXPECT_GT(rc.bottom - rc.top, oneLine) << "on more lines than one";
            EXPECT_TRUE(m_driver.FindElement(LumGetToolTipWindow(), "ToolTipText")->IsTextWrapping());
        }
        ASSERT_TRUE(m_driver.Hover(m_window, "plain"));
    }
}

TEST_F(ToolTipTest, AnElementThatGoesTakesItsTipAlong)
{
    ASSERT_TRUE(m_driver.Hover(m_window, "Chk_Zoom"));
    m_driver.Advance(600);
    ASSERT_EQ(L"Fit in window", Shown());
    Find(m_root.Get(), "Chk_Zoom")->Destroy();
    EXPECT_EQ(L"", Shown());
    // A rest that ends after its element went shows nothing.
    ASSERT_TRUE(m_driver.Hover(m_window, "panel"));
    Find(m_root.Get(), "panel")->Destroy();
    m_driver.Advance(600);
    EXPECT_EQ(L"", Shown());
}

} // namespace
} // namespace lumtest
