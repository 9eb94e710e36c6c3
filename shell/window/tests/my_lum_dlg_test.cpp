// The dialog base: creation, the modal run, nested dialogs, results and refusals.
#include "window/my_lum_dlg.h"

#include <functional>
#include <string>

#include "test_windows.h"
#include "window/wind_animation.h"
#include "window_test_helpers.h"

namespace shelltest {
namespace {

using PubLumora::Element;

const char* kDialogLayout = R"(<StackPanel Name="Root">
  <Button Name="Btn_Close" Width="30" Height="30"/>
  <Button Name="Btn_OK" Width="60" Height="30"/>
</StackPanel>)";

const char* kOwnerLayout = R"(<StackPanel Name="Root">
  <Edit Name="Edt_Name" Width="200" Height="24"/>
  <Edit Name="Edt_Other" Width="200" Height="24"/>
  <Button Name="Btn_Open" Width="60" Height="24"/>
</StackPanel>)";

class DialogTest : public WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        WriteProgramFile("UI/Test_Dialog.xml", kDialogLayout);
        WriteProgramFile("UI/Test_Owner.xml", kOwnerLayout);
        m_owner = NewWindow<CTestWindow>();
        ASSERT_EQ(1, m_owner->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Owner.xml",
                                               L"TestOwner", nullptr, 0, 0, 800, 600));
        m_owner->ShowWindow(SW_SHOW);
        m_driver.Pump();
        SetFocus(m_owner->GetHandle());
        m_driver.Pump();
    }
    void TearDown() override
    {
        m_owner->DestroyWindow();
        m_owner->Release();
        WindowLayerTest::TearDown();
    }
    CTestDialog* NewDialog(PubLumora::Window* parent)
    {
        CTestDialog* d = NewWindow<CTestDialog>();
        EXPECT_EQ(1, d->Create(parent, WS_POPUP, L"\\UI\\Test_Dialog.xml", L"TestDialog", App(), nullptr, 100,
                               100, 300, 200));
        return d;
    }
    Element* OwnerElement(const char* name) { return Find(m_owner->GetLayoutRoot(), name); }

    CTestWindow* m_owner = nullptr;
};

TEST_F(DialogTest, WithoutParentNothingIsCreatedAndDoModalAnswersTwo)
{
    CTestDialog* d = NewWindow<CTestDialog>();
    EXPECT_EQ(0, d->Create(nullptr, WS_POPUP, L"\\UI\\Test_Dialog.xml", L"TestDialog", App(), nullptr, 0, 0,
                           10, 10));
    EXPECT_EQ(nullptr, d->GetNativeWindow());
    EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1));
    d->Release();
}

TEST_F(DialogTest, NestedDialogsReturnTheirResultsAndHandTheFocusBack)
{
    Element* edit = OwnerElement("Edt_Other");
    App()->SetFocusedElement(edit);
    HWND owner = m_owner->GetHandle();
    CTestDialog* outer = NewDialog(m_owner->GetNativeWindow());
    int innerResult = 0;
    bool checkedInside = false;
    m_actions.Post([&] {
        EXPECT_FALSE(IsWindowEnabled(owner));
        EXPECT_TRUE(IsWindowVisible(outer->GetHandle()));
        CTestDialog* inner = NewDialog(outer->GetNativeWindow());
        m_actions.Post([&, inner] {
            EXPECT_FALSE(IsWindowEnabled(owner));
            EXPECT_FALSE(IsWindowEnabled(outer->GetHandle()));
            checkedInside = true;
            EXPECT_EQ(1, inner->EndDialog(7));
        });
        innerResult = inner->DoModal(1);
        EXPECT_EQ(nullptr, inner->GetNativeWindow());
        EXPECT_EQ(nullptr, inner->GetLoopObject());
        inner->Release();
        EXPECT_TRUE(IsWindowEnabled(outer->GetHandle()));
        EXPECT_FALSE(IsWindowEnabled(owner));
        EXPECT_EQ(1, outer->EndDialog(5));
    });
    EXPECT_EQ(5, outer->DoModal(1));
    EXPECT_TRUE(checkedInside);
    EXPECT_EQ(7, innerResult);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(owner, GetFocus());
    EXPECT_EQ(edit, App()->GetFocusedElement());
    EXPECT_EQ((std::vector<int>{0, 1}), m_owner->enableCalls);
    outer->Release();
}

TEST_F(DialogTest, ABoxOverAnAlreadyDisabledParentLeavesItDisabled)
{
    // A dialog runs over the owner; a box raised by a timer also names the owner as its parent.
    HWND owner = m_owner->GetHandle();
    CTestDialog* running = NewDialog(m_owner->GetNativeWindow());
    m_actions.Post([&] {
        CTestDialog* box = NewDialog(m_owner->GetNativeWindow());
        m_actions.Post([box] { box->EndDialog(1); });
        EXPECT_EQ(1, box->DoModal(1));
        box->Release();
        EXPECT_FALSE(IsWindowEnabled(owner)) << "the running dialog still owns the owner";
        running->EndDialog(3);
    });
    EXPECT_EQ(3, running->DoModal(1));
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ((std::vector<int>{0, 1}), m_owner->enableCalls);
    running->Release();
}

TEST_F(DialogTest, CloseButtonAndWmCloseEndWithTwoUnlessRefused)
{
    CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
    ASSERT_EQ(1, d->BindControl("Btn_Close", WND_ROLE_CLOSE));
    m_actions.Post([&] {
        d->canClose = 0;
        PostMessageW(d->GetHandle(), WM_CLOSE, 0, 0);
        m_actions.Post([&] {
            EXPECT_TRUE(IsWindowVisible(d->GetHandle())) << "refused: still open";
            d->canClose = 1;
            EXPECT_TRUE(m_driver.Click(d->GetNativeWindow(), "Btn_Close")) << m_driver.LastError();
        });
    });
    EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1));
    d->Release();

    CTestDialog* e = NewDialog(m_owner->GetNativeWindow());
    m_actions.Post([&] { PostMessageW(e->GetHandle(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(DLG_RESULT_CLOSED, e->DoModal(1));
    e->Release();
}

// The close button and WM_CLOSE are one request: each asks CanClose, a refusal leaves the
// dialog running with its result untouched, and an agreed close ends it with 2.
TEST_F(DialogTest, EachCloseWayAsksOnceAndEndsWithTwo)
{
    for (const char* way : {"Btn_Close", "WM_CLOSE"}) {
        CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
        ASSERT_EQ(1, d->BindControl("Btn_Close", WND_ROLE_CLOSE));
        auto close = [&] {
            if (std::string(way) == "WM_CLOSE")
                SendMessageW(d->GetHandle(), WM_CLOSE, 0, 0);
            else
                EXPECT_TRUE(m_driver.Click(d->GetNativeWindow(), "Btn_Close")) << m_driver.LastError();
        };
        m_actions.Post([&] {
            d->canClose = 0;
            close();
            m_actions.Post([&] {
                EXPECT_EQ(1, d->canCloseAsked) << way;
                EXPECT_TRUE(IsWindowVisible(d->GetHandle())) << way << ": refused, still open";
                EXPECT_TRUE(d->GetLoopObject()->IsLooping()) << way;
                d->canClose = 1;
                close();
            });
        });
        EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1)) << way;
        EXPECT_EQ(2, d->canCloseAsked) << way;
        EXPECT_EQ(nullptr, d->GetNativeWindow()) << way;
        EXPECT_TRUE(IsWindowEnabled(m_owner->GetHandle())) << way;
        d->Release();
    }
}

// Escape is the close button's key: it asks CanClose and ends the dialog with 2, wherever the
// dialog's focus is.
TEST_F(DialogTest, EscapeEndsTheDialogWhereverItsFocusIs)
{
    for (const char* focus : {"Root", "Btn_Close", "Btn_OK", "(none)"}) {
        SCOPED_TRACE(focus);
        CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
        m_actions.Post([&] {
            App()->SetFocusedElement(std::string(focus) == "(none)" ? nullptr
                                                                    : Find(d->GetLayoutRoot(), focus));
            EXPECT_TRUE(m_driver.Key(d->GetNativeWindow(), VK_ESCAPE)) << m_driver.LastError();
            if (d->canCloseAsked == 0) {
                ADD_FAILURE() << "Escape left the dialog open";
                d->EndDialog(9);
            }
        });
        EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1));
        EXPECT_EQ(1, d->canCloseAsked);
        d->Release();
    }
}

// A dialog gives the keys back to the control that opened it: the button clicked (which a click
// does not focus) or pressed by its key, else what had the focus before; a control of another
// window that opened a dialog over this one is not this window's to focus.
TEST_F(DialogTest, TheControlThatOpenedTheDialogHasTheFocusAfterIt)
{
    COpener opener;
    Element* button = OwnerElement("Btn_Open");
    ASSERT_TRUE(button->AddHandler(LUM_EVT_CLICK, &opener, &COpener::OnClick));
    WriteProgramFile("UI/Test_Elsewhere.xml", R"(<StackPanel Name="Root">
  <Button Name="Btn_Elsewhere" Width="60" Height="24"/>
</StackPanel>)");
    CTestWindow* elsewhere = NewWindow<CTestWindow>();
    ASSERT_EQ(1, elsewhere->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Elsewhere.xml",
                                             L"TestElsewhere", nullptr, 0, 650, 200, 100));
    elsewhere->ShowWindow(SW_SHOW);
    Element* elsewhereButton = Find(elsewhere->GetLayoutRoot(), "Btn_Elsewhere");
    ASSERT_TRUE(elsewhereButton->AddHandler(LUM_EVT_CLICK, &opener, &COpener::OnClick));
    const struct {
        const char* way;
        const char* expected;
    } cases[] = {
        {"click", "Btn_Open"},
        {"Enter on the focused button", "Btn_Open"},
        {"Space on the focused button", "Btn_Open"},
        {"opened by no control", "Edt_Other"},
        {"a click on another window's button", "Edt_Other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
        ASSERT_EQ(1, d->BindControl("Btn_Close", WND_ROLE_CLOSE));
        int result = -1;
        opener.open = [&] {
            m_actions.Post([&] {
                EXPECT_NE(m_owner->GetHandle(), GetFocus()) << "the dialog has the keys";
                EXPECT_TRUE(m_driver.Click(d->GetNativeWindow(), "Btn_Close")) << m_driver.LastError();
            });
            result = d->DoModal(1);
        };
        App()->SetFocusedElement(OwnerElement("Edt_Other"));
        const std::string way = c.way;
        if (way == "click") {
            EXPECT_TRUE(m_driver.Click(m_owner->GetNativeWindow(), "Btn_Open")) << m_driver.LastError();
        } else if (way == "a click on another window's button") {
            EXPECT_TRUE(m_driver.Click(elsewhere->GetNativeWindow(), "Btn_Elsewhere"))
                << m_driver.LastError();
        } else if (way == "opened by no control") {
            opener.open();
        } else {
            App()->SetFocusedElement(button);
            EXPECT_TRUE(m_driver.Key(m_owner->GetNativeWindow(), way[0] == 'E' ? VK_RETURN : VK_SPACE));
        }
        EXPECT_EQ(DLG_RESULT_CLOSED, result);
        EXPECT_EQ(m_owner->GetHandle(), GetFocus());
        Element* focused = App()->GetFocusedElement();
        EXPECT_EQ(std::string(c.expected), focused ? focused->GetName() : "(none)");
        d->Release();
    }
    button->RemoveHandler(LUM_EVT_CLICK, &opener, &COpener::OnClick);
    elsewhereButton->RemoveHandler(LUM_EVT_CLICK, &opener, &COpener::OnClick);
    elsewhere->DestroyWindow();
    elsewhere->Release();
}

TEST_F(DialogTest, TheNativeWindowTakesTheDialogsTitleUnlessItHasOne)
{
    WriteProgramFile("UI/Test_Titled.xml", R"(<DockPanel Name="Root">
  <DockPanel Dock="Top"><Button Name="Btn_Close" Dock="Right" Text="x"/><Text Dock="Fill" Text="Night settings"/></DockPanel>
  <Text Text="Body text"/>
</DockPanel>)");
    const struct {
        const wchar_t* layout;
        const wchar_t* preset;
        std::wstring expected;
    } cases[] = {
        {L"\\UI\\Test_Titled.xml", nullptr, L"Night settings"},
        {L"\\UI\\Test_Titled.xml", L"Given title", L"Given title"},
        {L"\\UI\\Test_Dialog.xml", nullptr, L""}, // no text at all: left unnamed
    };
    for (const auto& c : cases) {
        CTestDialog* d = NewWindow<CTestDialog>();
        ASSERT_EQ(1, d->Create(m_owner->GetNativeWindow(), WS_POPUP, c.layout, L"TestDialog", App(), nullptr,
                               100, 100, 300, 200));
        if (c.preset)
            SetWindowTextW(d->GetHandle(), c.preset);
        std::wstring seen = L"(not run)";
        m_actions.Post([&] {
            wchar_t text[64] = {};
            GetWindowTextW(d->GetHandle(), text, 64);
            seen = text;
            PostMessageW(d->GetHandle(), WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1));
        EXPECT_EQ(c.expected, seen);
        d->Release();
    }
}

TEST_F(DialogTest, CloseEndsWithTheStoredResultWithoutAsking)
{
    CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
    m_actions.Post([&] {
        d->canClose = 0;
        d->Close();
    });
    EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1));
    d->Release();
}

TEST_F(DialogTest, EndDialogRefusals)
{
    CTestDialog* unmade = NewWindow<CTestDialog>();
    EXPECT_EQ(0, unmade->EndDialog(1)); // no native window, no parent
    unmade->Release();

    CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
    m_actions.Post([&] {
        d->canClose = 0;
        EXPECT_EQ(0, d->EndDialog(4));
        d->canClose = 1;
        EXPECT_EQ(1, d->EndDialog(4));
    });
    EXPECT_EQ(4, d->DoModal(1));
    EXPECT_EQ(4, d->GetResult());
    d->Release();
}

TEST_F(DialogTest, DialogThatCannotRunDestroysItsWindow)
{
    CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
    HWND hwnd = d->GetHandle();
    ASSERT_TRUE(IsWindow(hwnd));
    App()->Quit(0); // the application's loop has ended: no modal loop may start
    EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal(1));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(nullptr, d->GetNativeWindow());
    EXPECT_TRUE(IsWindowEnabled(m_owner->GetHandle()));
    d->Release();
}

TEST_F(DialogTest, ReleasingADialogThatNeverRanLeavesNoRouteToIt)
{
    CTestDialog* d = NewDialog(m_owner->GetNativeWindow());
    HWND hwnd = d->GetHandle();
    d->Release(); // the destructor detaches the native window from the freed object
    EXPECT_FALSE(IsWindow(hwnd));
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    m_driver.Pump();
}

} // namespace
} // namespace shelltest
