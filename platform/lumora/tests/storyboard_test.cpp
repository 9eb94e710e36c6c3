// Storyboards on the window model's virtual clock: values along the way, one completion
// event at the end, Stop without completion, templates that make instances per target.
#include "lumora_fixture.h"

namespace lumtest {
namespace {

// Every test starts from a template of two timelines and a shown tree, a root with one child. The
// template keeps its instances by target: the one CreateStoryboard returns for an element is the
// one a later Begin or Stop on that element acts on. Time is moved through m_driver.
class StoryboardTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        // The first timeline acts on the target itself, the second on its child "panel". The
        // second has no From, so it starts at the Left of 20 set below, and it runs from 0.1 to
        // 0.3 s.
        m_res.Reset(Resources::LoadFromText(R"(<Resources>
            <Storyboard Key="Show">
              <Animation Property="Opacity" From="0" To="1" Duration="0.3"/>
              <Animation Target="panel" Property="Left" To="100" Duration="0.2" BeginTime="0.1"/>
            </Storyboard></Resources>)", L"", nullptr));
        ASSERT_TRUE(m_res);
        m_root.Reset(Load(R"(<Canvas Name="root"><Element Name="panel" Left="20" Width="10" Height="10"/></Canvas>)"));
        m_window = Show(m_root.Get(), 200, 100);
        Ref<LumValue> v(m_res->FindResource("Show"));
        ASSERT_TRUE(v);
        m_tmpl.Reset(v->GetStoryboardTemplate());
        ASSERT_TRUE(m_tmpl);
    }
    void TearDown() override
    {
        // The references go while the base fixture is still up; the members' own destructors would
        // run only after its TearDown.
        m_tmpl.Reset();
        m_root.Reset();
        m_res.Reset();
        LumoraTest::TearDown();
    }

    struct CEvents {
        int begun = 0;
        int completed = 0;
        int OnBegin(Element*, EventArgs*) { return ++begun; }
        int OnCompleted(Element*, EventArgs*) { return ++completed; }
    };

    Ref<Resources> m_res;
    Ref<Element> m_root;
    Ref<StoryboardTemplate> m_tmpl;
    Window* m_window = nullptr;
};

TEST_F(StoryboardTest, RunsOnTheVirtualClockAndCompletesOnce)
{
    Element* panel = Find(m_root.Get(), "panel");
    Ref<Storyboard> sb(m_tmpl->CreateStoryboard(m_root.Get()));
    ASSERT_TRUE(sb);
    ASSERT_NE(nullptr, sb->GetChild(0));
    EXPECT_DOUBLE_EQ(0.3, sb->GetChild(0)->GetDuration());
    EXPECT_EQ(nullptr, sb->GetChild(2));
    // The length is the latest end among the timelines: 0.3 for the first and 0.1 + 0.2 for the
    // second.
    EXPECT_DOUBLE_EQ(0.3, sb->GetDuration());
    CEvents ev;
    // The handlers must be in place before Begin, which raises the begin event within the call,
    // before the clock moves.
    ASSERT_EQ(1, sb->AddHandler(LUM_EVT_STORYBOARD_BEGIN, &ev, &CEvents::OnBegin));
    ASSERT_EQ(1, sb->AddHandler(LUM_EVT_STORYBOARD_COMPLETED, &ev, &CEvents::OnCompleted));

    ASSERT_TRUE(m_tmpl->Begin(m_root.Get()));
    EXPECT_EQ(1, ev.begun);
    EXPECT_DOUBLE_EQ(0, m_root->GetOpacity());
    EXPECT_TRUE(sb->IsRunning());

    // Advances add up to 50, 150, 250, 350 and 850 ms. At 150 ms the opacity is 150/300 and the
    // second timeline is 50 of its 200 ms in, so Left is 20 + 80 * 0.25 = 40. The last step shows
    // that completion is not raised again.
    struct Step {
        ULONGLONG advanceMs;
        double opacity, left;
        int completed;
    } steps[] = {
        {50, 50.0 / 300, 20, 0},
        {100, 0.5, 20 + 80 * 0.25, 0},  // the second timeline began at 100 ms
        {100, 250.0 / 300, 20 + 80 * 0.75, 0},
        {100, 1, 100, 1},
        {500, 1, 100, 1},
    };
    for (const Step& s : steps) {
        m_driver.Advance(s.advanceMs);
        // The tolerances allow a lag of about 18 ms in opacity (0.06 of 300) and 20 ms in Left (8
        // of 80 units over 200 ms).
        EXPECT_NEAR(s.opacity, m_root->GetOpacity(), 0.06) << s.advanceMs;
        EXPECT_NEAR(s.left, panel->GetLeft(), 8) << s.advanceMs;
        EXPECT_EQ(s.completed, ev.completed);
    }
    EXPECT_FALSE(sb->IsRunning());
    EXPECT_EQ(100, panel->GetCanvasLeft() - m_root->GetCanvasLeft());
}

TEST_F(StoryboardTest, StopEndsWithoutCompletion)
{
    Ref<Storyboard> sb(m_tmpl->CreateStoryboard(m_root.Get()));
    CEvents ev;
    sb->AddHandler(LUM_EVT_STORYBOARD_COMPLETED, &ev, &CEvents::OnCompleted);
    ASSERT_TRUE(m_tmpl->Begin(m_root.Get()));
    m_driver.Advance(100);
    double mid = m_root->GetOpacity();
    // Stop freezes the value reached: it neither jumps to the end nor goes back, even after the
    // clock passes the 300 ms end.
    EXPECT_TRUE(m_tmpl->Stop(m_root.Get()));
    m_driver.Advance(1000);
    EXPECT_EQ(0, ev.completed);
    EXPECT_DOUBLE_EQ(mid, m_root->GetOpacity());
    EXPECT_FALSE(m_tmpl->Stop(Find(m_root.Get(), "panel")));  // no instance for that target
}

TEST_F(StoryboardTest, BeginWithoutAnInstanceMakesOneThatRunsToTheEnd)
{
    Element* panel = Find(m_root.Get(), "panel");
    ASSERT_TRUE(m_tmpl->Begin(panel));  // "panel" has no child of that name: only opacity runs
    m_driver.Advance(400);
    EXPECT_DOUBLE_EQ(1, panel->GetOpacity());
    EXPECT_EQ(nullptr, m_tmpl->CreateStoryboard(nullptr));
    EXPECT_FALSE(m_tmpl->Begin(nullptr));
}

TEST_F(StoryboardTest, PumpUntilWaitsForCompletionAndReportsTheTreeWhenItNeverComes)
{
    Ref<Storyboard> sb(m_tmpl->CreateStoryboard(m_root.Get()));
    CEvents ev;
    sb->AddHandler(LUM_EVT_STORYBOARD_COMPLETED, &ev, &CEvents::OnCompleted);
    m_tmpl->Begin(m_root.Get());
    EXPECT_TRUE(m_driver.PumpUntil([&] { return ev.completed == 1; }));
    // One run completes once, so a second completion never comes and the wait must give up at its
    // limit.
    EXPECT_FALSE(m_driver.PumpUntil([&] { return ev.completed == 2; }, 200));
    EXPECT_NE(m_driver.LastError().find("condition not met within 200 ms"), std::string::npos);
    EXPECT_NE(m_driver.LastError().find("Element \"panel\""), std::string::npos) << m_driver.LastError();
}

}  // namespace
}  // namespace lumtest
