// The UI test hook in a run without a display: the program's windows are laid out with the
// font the hook's snapshots draw in, so a wrapped text gets the height it is drawn with; a
// measurer already set (a presenter's) stays, and the hook's goes when the hook ends.
#include <memory>

#include "autotest_hook.h"
#include "lumora/render.h"
#include "lumora_fixture.h"

namespace lumtest {
namespace autotestmeasurer {

// Wider letters than the fixed metrics' half a font size: pango wraps them onto more lines.
constexpr const wchar_t* kWrapped = L"WWWW WWWW WWWW";

class AutoTestMeasurerTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(R"(<StackPanel Name="root" Width="100">
            <Text Name="Txt_Wrapped" FontSize="13" TextWrapping="true" Text="WWWW WWWW WWWW"/>
          </StackPanel>)"));
        ASSERT_TRUE(m_root);
        m_window = Show(m_root.Get(), 200, 120);
        m_text = Find(m_root.Get(), "Txt_Wrapped");
        ASSERT_NE(m_text, nullptr);
    }
    void TearDown() override
    {
        EndHook();
        m_hook.reset();
        m_root.Reset();
        LumoraTest::TearDown();
    }
    // Loads the hook as the program does and runs a script to its end.
    bool RunHook()
    {
        m_dir.WriteFile("measure.txt", "window LumTestWindow\nwait-visible Txt_Wrapped\n");
        std::string report = (m_dir / "report.txt").string();
        m_hook = std::make_unique<CScriptHook>((m_dir / "measure.txt").string(), report);
        EXPECT_TRUE(m_hook->init && m_hook->uninit) << dlerror();
        if (!m_hook->init || !m_hook->uninit)
            return false;
        m_hook->init();
        EXPECT_TRUE(m_driver.PumpUntil([&] {
            return nrtest::ReadFile(report).find("done") != std::string::npos;
        })) << nrtest::ReadFile(report);
        m_window->UpdateLayout(1);
        return true;
    }
    // The program's end of the hook (also when a test stopped early: its timer must not outlive
    // the library).
    void EndHook()
    {
        if (m_hook && m_hook->uninit) {
            m_hook->uninit();
            m_hook->uninit = nullptr; // once, as the program does
        }
    }

    Ref<Element> m_root;
    Window* m_window = nullptr;
    Element* m_text = nullptr;
    std::unique_ptr<CScriptHook> m_hook;
};

TEST_F(AutoTestMeasurerTest, AWindowlessRunMeasuresWrappedTextAsItIsDrawn)
{
    std::unique_ptr<ITextMeasurer> pango(LumCreatePangoMeasurer());
    const double drawn = pango->Measure(kWrapped, 13, 100).height;
    CFixedTextMeasurer fixed;
    ASSERT_LT(fixed.Measure(kWrapped, 13, 100).height, drawn) << "the case must tell the two apart";
    ASSERT_FALSE(App()->HasTextMeasurer());
    EXPECT_LT(m_text->GetActualHeight(), drawn) << "laid out with the fixed metrics before the hook";

    ASSERT_TRUE(RunHook());
    EXPECT_TRUE(App()->HasTextMeasurer());
    EXPECT_EQ(m_text->GetActualHeight(), drawn);

    EndHook();
    EXPECT_FALSE(App()->HasTextMeasurer()) << "the hook's measurer goes with the hook";
    m_window->UpdateLayout(1);
    EXPECT_EQ(m_text->GetActualHeight(), fixed.Measure(kWrapped, 13, 100).height);
}

TEST_F(AutoTestMeasurerTest, AMeasurerAlreadySetStays)
{
    CFixedTextMeasurer wide(0.9);
    App()->SetTextMeasurer(&wide);
    ASSERT_TRUE(RunHook());
    EXPECT_EQ(App()->GetTextMeasurer(), &wide);
    EXPECT_EQ(m_text->GetActualHeight(), wide.Measure(kWrapped, 13, 100).height);
    EndHook();
    EXPECT_EQ(App()->GetTextMeasurer(), &wide) << "not the hook's to take away";
    App()->SetTextMeasurer(nullptr);
}

} // namespace autotestmeasurer
} // namespace lumtest
