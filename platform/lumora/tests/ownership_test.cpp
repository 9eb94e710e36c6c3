// Who holds what: objects let go by the program or by a handler while the layer is still using
// them live until the layer is done, and once it is done the layer holds nothing more (the
// reference counts come back to the test's own). AddressSanitizer runs of this file catch a
// use after a release that a plain run would miss.
#include "lumora_fixture.h"

namespace lumtest {
namespace {

constexpr char kLayout[] =
    R"(<Canvas Name="root" Width="100" Height="100"><Element Name="panel"><Button Name="btn" Width="40" Height="40"/></Element></Canvas>)";

class OwnershipTest : public LumoraTest {
protected:
    void Press(HWND hwnd, int x, int y)
    {
        PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        PostMessageW(hwnd, WM_LBUTTONDOWN, 0x0001 /* left button */, MAKELPARAM(x, y));
        PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        m_driver.Pump();
    }
};

TEST_F(OwnershipTest, AWindowLetGoByItsOwnClickHandlerLivesUntilTheMessageIsDone)
{
    Ref<Element> root(Load(kLayout));
    ASSERT_TRUE(root);
    Window* w = App()->CreateWindow(0, WS_POPUP, L"LumTestWindow", 0, 0, 100, 100, nullptr);
    ASSERT_NE(nullptr, w);
    ASSERT_TRUE(w->SetContent(root.Get(), 1));
    w->Show(SW_SHOW);
    m_driver.Pump();
    HWND hwnd = w->GetHandle();
    struct CCloser {
        Window* window;
        int clicks = 0;
        int OnClick(Element*, EventArgs*)
        {
            ++clicks;
            window->Destroy();
            window->Release(); // the only reference: the window goes while its click runs
            window = nullptr;
            return 0;
        }
    } closer{w};
    Find(root.Get(), "btn")->AddHandler(LUM_EVT_CLICK, &closer, &CCloser::OnClick);

    Press(hwnd, 10, 10);
    EXPECT_EQ(1, closer.clicks);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(nullptr, root->GetWindow());
    EXPECT_EQ(1, root->RefCount()); // the test's own: the window let its content go
}

TEST_F(OwnershipTest, AnElementTakenOutOfTheTreeByItsReleaseHandlerIsLetGoAfterTheGesture)
{
    Ref<Element> root(Load(kLayout));
    ASSERT_TRUE(root);
    Window* w = Show(root.Get(), 100, 100);
    Ref<Element> btn;
    ASSERT_TRUE(root->FindName("btn", btn.Out()));
    struct CRemover {
        int released = 0;
        int OnReleased(Element* sender, EventArgs*)
        {
            if (++released == 1)
                sender->GetParent()->RemoveChild(sender);
            return 0;
        }
    } remover;
    btn->AddHandler(LUM_EVT_POINTER_RELEASED, &remover, &CRemover::OnReleased);

    Press(w->GetHandle(), 10, 10);
    EXPECT_EQ(1, remover.released);
    EXPECT_EQ(nullptr, btn->GetParent());
    EXPECT_FALSE(btn->IsMouseOver());
    // Pressed, hovered and hit elements are all let go: only the test holds the button now.
    EXPECT_EQ(1, btn->RefCount());
}

TEST_F(OwnershipTest, ATreeShownInAnotherWindowIsHeldByThatWindowAlone)
{
    Ref<Element> root(Load(kLayout));
    ASSERT_TRUE(root);
    Window* first = Show(root.Get(), 100, 100);
    EXPECT_EQ(2, root->RefCount());
    Window* second = Show(nullptr, 60, 60);
    ASSERT_TRUE(second->SetContent(root.Get(), 1));
    m_driver.Pump();
    EXPECT_EQ(nullptr, first->GetContent());
    EXPECT_EQ(root.Get(), second->GetContent());
    EXPECT_EQ(2, root->RefCount());
    first->Destroy(); // no longer its content: the tree stays where it is
    EXPECT_EQ(second, root->GetWindow());
    ASSERT_TRUE(second->SetContent(nullptr, 0));
    EXPECT_EQ(1, root->RefCount());
}

TEST_F(OwnershipTest, ATransformHandedToAnotherElementIsHeldBeforeItsFirstOwnerLetsGo)
{
    Ref<Element> a(Element::Create(LUM_KIND_ELEMENT));
    Ref<Element> b(Element::Create(LUM_KIND_ELEMENT));
    LumRotateTransform* t = LumRotateTransform::Create();
    t->SetAngle(30);
    a->SetRenderTransform(t);
    t->Release(); // `a` holds it alone now

    b->SetRenderTransform(t);
    EXPECT_EQ(nullptr, a->GetRenderTransform());
    ASSERT_EQ(t, b->GetRenderTransform());
    EXPECT_EQ(b.Get(), t->GetOwner());
    EXPECT_EQ(30, t->GetAngle());
    EXPECT_EQ(1, t->RefCount());
}

} // namespace
} // namespace lumtest
