// The show animation: the window's glide on the virtual clock, the storyboard part, stopping,
// replacing, and what a running animation refuses.
#include "window/wind_animation.h"

#include "test_windows.h"
#include "window_test_helpers.h"

namespace shelltest {
namespace {

// Runs show animations on real windows while the test moves a virtual clock, so positions can be
// checked at exact moments. Open creates a window from the layout with the storyboards and records
// it for TearDown. AnimateWindow then starts a storyboard on a named control and, if an end point
// is given, a move of the window. m_driver.Advance drives both parts; when they are over, the
// window drops its animation and GetAnimation gives null.
const char* kAnimatedLayout = R"(<StackPanel Name="Root"><Border Name="Pan_Body" Width="100" Height="50"/>
  <Button Name="Btn_Close" Width="20" Height="20"/></StackPanel>)";

// Durations are in seconds. Sb_Fade gives a 300 ms move, Sb_Zero and Sb_Blink are the two edge
// cases near zero, and Sb_Long lasts long enough to be interrupted.
const char* kStoryboards = R"(<Resources>
  <Storyboard Key="Sb_Fade"><Animation Property="Opacity" From="0" To="1" Duration="0.3"/></Storyboard>
  <Storyboard Key="Sb_Zero"><Animation Property="Opacity" From="0" To="1" Duration="0"/></Storyboard>
  <Storyboard Key="Sb_Blink"><Animation Property="Opacity" From="0" To="1" Duration="0.0004"/></Storyboard>
  <Storyboard Key="Sb_Long"><Animation Property="Opacity" From="0" To="1" Duration="2"/></Storyboard>
</Resources>)";

// The points given to AnimateWindow are window centres, so the tests compare centres. A new window
// spans 100,100 to 500,400, which puts its centre at 300,250.
POINT Centre(HWND hwnd)
{
    RECT r = WindowRect(hwnd);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class AnimationTest : public WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        WriteProgramFile("UI/Test_Animated.xml", kAnimatedLayout);
        std::string error;
        m_resources = PubLumora::Resources::LoadFromText(kStoryboards, L"", &error);
        ASSERT_NE(m_resources, nullptr) << error;
    }
    void TearDown() override
    {
        for (CMyLumWindow* w : m_windows) {
            // The animation has to stop first: DestroyWindow refuses with 0 while one is running.
            w->StopAnimation();
            w->DestroyWindow();
            w->Release();
        }
        m_resources->Release();
        WindowLayerTest::TearDown();
    }
    // Dialogs and plain windows are created by different calls with different argument orders, so
    // the choice is made at compile time. The window belongs to m_windows afterwards, and a test
    // must not release it itself.
    template <class T> T* Open(PubLumora::Window* parent = nullptr)
    {
        T* w = NewWindow<T>();
        int made = 0;
        if constexpr (std::is_base_of_v<CMyLumDlg, T>)
            made = w->Create(parent, WS_POPUP, L"\\UI\\Test_Animated.xml", L"TestAnimated", App(),
                             m_resources, 100, 100, 500, 400);
        else
            made = w->CreateFromLayout(App(), m_resources, WS_POPUP, L"\\UI\\Test_Animated.xml",
                                       L"TestAnimated", parent, 100, 100, 500, 400);
        // A plain EXPECT, because ASSERT cannot be used in a function that returns a value. A
        // window that failed is still recorded, and so released.
        EXPECT_EQ(1, made);
        m_windows.push_back(w);
        return w;
    }

    PubLumora::Resources* m_resources = nullptr;
    std::vector<CMyLumWindow*> m_windows;
};

TEST_F(AnimationTest, WindowGlidesOnTheClockAndEndsExactlyOnTheEndPoint)
{
    CTestWindow* w = Open<CTestWindow>();
    HWND hwnd = w->GetHandle();
    const POINT end{900, 600};
    w->AnimateWindow(nullptr, &end, "Sb_Fade", "Pan_Body");
    ASSERT_NE(nullptr, w->GetAnimation());
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(300u, w->GetAnimation()->GetDuration());
    EXPECT_FALSE(w->GetAnimation()->IsFinished());
    // Without a start point the window starts where it is.
    EXPECT_EQ(300, Centre(hwnd).x);
    EXPECT_EQ(250, Centre(hwnd).y);
    m_driver.Advance(150);
    // Half of the 300 ms has passed, so the window is halfway: 300 + 600 / 2 = 600 across and 250
    // + 350 / 2 = 425 down.
    EXPECT_EQ(600, Centre(hwnd).x);
    EXPECT_EQ(425, Centre(hwnd).y);
    // This goes to 350 ms, past the end, to show that the last step is held to the end point and
    // does not overshoot.
    m_driver.Advance(200);
    EXPECT_EQ(900, Centre(hwnd).x);
    EXPECT_EQ(600, Centre(hwnd).y);
    EXPECT_EQ(400, WindowRect(hwnd).right - WindowRect(hwnd).left);
    EXPECT_EQ(nullptr, w->GetAnimation()) << "both parts over: the window let the animation go";
    // The timer is gone: a window moved afterwards stays where it was put.
    SetWindowPos(hwnd, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_driver.Advance(100);
    EXPECT_EQ(5, WindowRect(hwnd).left);
}

TEST_F(AnimationTest, StartPointMakesTheWindowJumpFirst)
{
    CTestWindow* w = Open<CTestWindow>();
    const POINT start{1000, 800}, end{400, 300};
    w->AnimateWindow(&start, &end, "Sb_Fade", "Pan_Body");
    // The clock has not moved yet, so the jump is made by AnimateWindow itself and not by the
    // first tick.
    EXPECT_EQ(1000, Centre(w->GetHandle()).x);
    EXPECT_EQ(800, Centre(w->GetHandle()).y);
    m_driver.Advance(400);
    EXPECT_EQ(400, Centre(w->GetHandle()).x);
    EXPECT_EQ(300, Centre(w->GetHandle()).y);
}

TEST_F(AnimationTest, ZeroSecondStoryboardKeepsTheDefaultMove)
{
    CTestWindow* w = Open<CTestWindow>();
    const POINT end{700, 500};
    w->AnimateWindow(nullptr, &end, "Sb_Zero", "Pan_Body");
    ASSERT_NE(nullptr, w->GetAnimation());
    EXPECT_EQ(static_cast<DWORD>(WND_ANIMATION_DEFAULT_MS), w->GetAnimation()->GetDuration());
    m_driver.Advance(250);
    // Halfway between 300 and 700 after 250 ms, which fits a default move of 500 ms; the next
    // step, to 550 ms, is past its end.
    EXPECT_EQ(500, Centre(w->GetHandle()).x);
    m_driver.Advance(300);
    EXPECT_EQ(700, Centre(w->GetHandle()).x);
}

TEST_F(AnimationTest, MoveOfNoLengthIsOverAtOnce)
{
    CTestWindow* w = Open<CTestWindow>();
    const POINT end{700, 500};
    w->AnimateWindow(nullptr, &end, "Sb_Blink", "Pan_Body");
    // 0.4 ms truncates to a 0 ms move: on the end point before any tick.
    EXPECT_EQ(700, Centre(w->GetHandle()).x);
    EXPECT_EQ(500, Centre(w->GetHandle()).y);
    // The move is over inside the call, but the window is asked about its animation only after the
    // clock has run for the storyboard part.
    m_driver.Advance(20);
    EXPECT_EQ(nullptr, w->GetAnimation());
}

TEST_F(AnimationTest, StoryboardOnlyWithoutEndPoint)
{
    CTestWindow* w = Open<CTestWindow>();
    w->AnimateWindow(nullptr, nullptr, "Sb_Fade", "Pan_Body");
    ASSERT_NE(nullptr, w->GetAnimation());
    EXPECT_EQ(0, w->GetAnimation()->GetFlags() & ANIM_MOVE_WANTED);
    EXPECT_EQ(100, WindowRect(w->GetHandle()).left);
    m_driver.Advance(400);
    EXPECT_EQ(nullptr, w->GetAnimation());
    EXPECT_EQ(100, WindowRect(w->GetHandle()).left);
}

TEST_F(AnimationTest, StoryboardThatCannotBeMadeShowsTheWindowWhereItIs)
{
    CTestWindow* w = Open<CTestWindow>();
    const POINT end{900, 600};
    // An unknown storyboard, an unknown target and an empty key. In each case the move is dropped
    // too, although an end point is given.
    const char* keys[][2] = {{"Sb_Nothing", "Pan_Body"}, {"Sb_Fade", "No_Target"}, {"", "Pan_Body"}};
    for (const auto& k : keys) {
        w->AnimateWindow(nullptr, &end, k[0], k[1]);
        EXPECT_EQ(nullptr, w->GetAnimation()) << k[0] << " " << k[1];
        EXPECT_TRUE(IsWindowVisible(w->GetHandle()));
        EXPECT_EQ(100, WindowRect(w->GetHandle()).left);
    }
}

TEST_F(AnimationTest, SecondAnimationStopsTheFirst)
{
    CTestWindow* w = Open<CTestWindow>();
    const POINT end1{900, 600}, end2{300, 900};
    w->AnimateWindow(nullptr, &end1, "Sb_Long", "Pan_Body");
    // Holds a reference of its own, so that the first animation can still be examined after the
    // window has replaced it.
    CGVAutoPtr<CWindAnimationHelp> first(w->GetAnimation());
    ASSERT_TRUE(first);
    m_driver.Advance(100);
    w->AnimateWindow(nullptr, &end2, "Sb_Fade", "Pan_Body");
    EXPECT_NE(first.Get(), w->GetAnimation());
    EXPECT_TRUE(first->GetFlags() & ANIM_STOPPED);
    EXPECT_TRUE(first->IsFinished());
    EXPECT_EQ(nullptr, first->GetStoryboard());
    // Longer than the 2 s of the first animation: had its timer survived, it would have pulled the
    // window towards 900,600.
    m_driver.Advance(2500);
    EXPECT_EQ(300, Centre(w->GetHandle()).x);
    EXPECT_EQ(900, Centre(w->GetHandle()).y);
}

TEST_F(AnimationTest, RunningAnimationRefusesEndDialogAndPlainDestroy)
{
    CTestWindow* owner = Open<CTestWindow>();
    owner->ShowWindow(SW_SHOW);
    CTestDialog* d = Open<CTestDialog>(owner->GetNativeWindow());
    // Posted before DoModal so that it runs inside the dialog's loop. The refused EndDialog(1)
    // must leave no result behind: DoModal returns the 6 of the later call.
    m_actions.Post([&] {
        d->AnimateWindow(nullptr, nullptr, "Sb_Fade", "Pan_Body");
        EXPECT_EQ(0, d->EndDialog(1));
        m_driver.Advance(400);
        EXPECT_EQ(1, d->EndDialog(6));
    });
    EXPECT_EQ(6, d->DoModal(1));

    CTestWindow* plain = Open<CTestWindow>();
    plain->AnimateWindow(nullptr, nullptr, "Sb_Long", "Pan_Body");
    EXPECT_EQ(0, plain->DestroyWindow());
    // Past the 2 s of Sb_Long, after which the same call succeeds.
    m_driver.Advance(2100);
    EXPECT_EQ(1, plain->DestroyWindow());
}

TEST_F(AnimationTest, ClosingAWindowStopsItsAnimation)
{
    CTestWindow* w = Open<CTestWindow>();
    const POINT end{900, 600};
    w->AnimateWindow(nullptr, &end, "Sb_Long", "Pan_Body");
    CGVAutoPtr<CWindAnimationHelp> animation(w->GetAnimation());
    ASSERT_TRUE(animation);
    // Unlike DestroyWindow, Close is not held up by a running animation but stops it and goes on.
    w->Close(); // destroys without asking
    EXPECT_EQ(nullptr, w->GetNativeWindow());
    EXPECT_EQ(nullptr, w->GetAnimation());
    EXPECT_TRUE(animation->GetFlags() & ANIM_STOPPED);
    EXPECT_EQ(nullptr, animation->GetStoryboard());
    m_driver.Advance(2500); // no timer step and no completion reaches the gone window
    EXPECT_EQ(1, animation->RefCount()) << "only the test still holds it";
}

} // namespace
} // namespace shelltest
