// The message box through the UI layer's test driver: button sets and their tab order, the
// default button, Enter and Esc, clicks, relayout to the text, icons, failures, and a PNG
// snapshot of a box.
#include "window/message_box.h"

#include <cstdlib>
#include <filesystem>

#include "lumora/render.h"
#include "test_windows.h"
#include "window_test_helpers.h"

// fontconfig keeps its font caches for the life of the process; under LeakSanitizer
// (NOCTERRA_SANITIZE=address) they would read as leaks of the windows drawn here.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    // A suppression line for LeakSanitizer: it drops leak reports whose allocation stack passes
    // through a matching library.
    return "leak:libfontconfig.so\n";
}

namespace shelltest {
namespace {

using PubLumora::Element;

// Opens message boxes over a shown owner window and works them through the driver. Each test makes
// a box with NewBox, hands Run a callback that acts as the user, checks the answer Show gives
// back, and then releases the box.
class MessageBoxTest : public WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        WriteProgramFile("UI/Test_Owner.xml",
                         R"(<StackPanel Name="Root"><Edit Name="Edt" Width="50" Height="20"/></StackPanel>)");
        m_owner = NewWindow<CTestWindow>();
        // The owner covers (0, 0) to (1200, 900), which the test of the centred position relies
        // on.
        ASSERT_EQ(1, m_owner->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Owner.xml",
                                               L"TestOwner", nullptr, 0, 0, 1200, 900));
        m_owner->ShowWindow(SW_SHOW);
        m_driver.Pump();
    }
    void TearDown() override
    {
        m_owner->DestroyWindow();
        m_owner->Release();
        if (m_measurer) {
            // The application lets go of the measurer before it is deleted, so it is not left with
            // a dangling pointer.
            App()->SetTextMeasurer(nullptr);
            delete m_measurer;
        }
        WindowLayerTest::TearDown();
    }

    // Runs a box; `inside` runs once the box is on screen and must end it.
    int Run(CLumoraMessageBox* box, const wchar_t* text, int buttons, int icon, int defaults,
            std::function<void(PubLumora::Window*)> inside)
    {
        // Show does not return until the box has ended, so the user's part is queued beforehand
        // and runs while Show is waiting.
        m_actions.Post([this, box, inside] {
            bool shown = m_driver.PumpUntil(
                [box] { return box->GetNativeWindow() && IsWindowVisible(box->GetHandle()); });
            // A failed assertion leaves this lambda only, so the callback is not run on a box that
            // never appeared.
            ASSERT_TRUE(shown) << m_driver.LastError();
            inside(box->GetNativeWindow());
        });
        int answer =
            box->Show(App(), text, m_owner->GetNativeWindow(), L"Nocterra NR", buttons, icon, defaults);
        // An action still queued means that Show returned without running it, which a plain answer
        // would not reveal.
        EXPECT_EQ(0, m_actions.Pending()) << "the box never came up";
        return answer;
    }
    // The caller owns the box and must release it after the run.
    CLumoraMessageBox* NewBox() { return NewWindow<CMessageBoxEx>(L"en", L"Normal"); }
    std::string Focused()
    {
        Element* e = App()->GetFocusedElement();
        return e ? e->GetName() : "<none>";
    }

    CTestWindow* m_owner = nullptr;
    PubLumora::ITextMeasurer* m_measurer = nullptr;
};

TEST_F(MessageBoxTest, YesNoCancelTabOrderDefaultAndEnter)
{
    CLumoraMessageBox* box = NewBox();
    std::vector<std::string> order;
    std::string focused;
    int answer = Run(box, L"Save the changes?", MB_BTN_YES | MB_BTN_NO | MB_BTN_CANCEL, MB_ICON_QUESTION, 0,
                     [&](PubLumora::Window* w) {
                         // The order and the focus are read while the box is up, then compared
                         // after Run has returned.
                         order = box->GetTabService()->GetGroupNames(0);
                         focused = Focused();
                         EXPECT_TRUE(m_driver.Key(w, VK_RETURN)) << m_driver.LastError();
                     });
    EXPECT_EQ((std::vector<std::string>{"Btn_Yes", "Btn_No", "Btn_Cancel"}), order);
    EXPECT_EQ("Btn_Yes", focused);
    EXPECT_EQ(MB_ANSWER_YES, answer);
    box->Release();
}

// Every box opens with the keys on its default button, the one Enter presses when nothing else
// takes it: the first shown row the default bits name, else the first row. Space and Enter press
// it. A box given no default bits (the feedback's "could not be sent", the main window's
// boxes) opened with the keys on nothing: Space did nothing; a box whose bits named another row
// than the first had the keys there while the first row was its default button.
TEST_F(MessageBoxTest, EveryBoxOpensWithTheKeysOnItsDefaultButtonWhichSpaceAndEnterPress)
{
    const struct {
        const char* what;
        int buttons;
        int defaults;
        UINT key;
        const char* focused;
        int answer;
    } cases[] = {
        {"OK, no default bits, Space", MB_BTN_OK, 0, VK_SPACE, "Btn_OK", MB_ANSWER_OK},
        {"OK, no default bits, Enter", MB_BTN_OK, 0, VK_RETURN, "Btn_OK", MB_ANSWER_OK},
        {"OK and Cancel, no default bits, Space", MB_BTN_OK | MB_BTN_CANCEL, 0, VK_SPACE, "Btn_OK",
         MB_ANSWER_OK},
        {"Yes and No, no default bits, Space", MB_BTN_YES | MB_BTN_NO, 0, VK_SPACE, "Btn_Yes", MB_ANSWER_YES},
        {"Yes, No and Cancel, Yes named, Space", MB_BTN_YES | MB_BTN_NO | MB_BTN_CANCEL, MB_BTN_YES, VK_SPACE,
         "Btn_Yes", MB_ANSWER_YES},
        {"Yes and No, No named, Enter", MB_BTN_YES | MB_BTN_NO, MB_BTN_NO, VK_RETURN, "Btn_No", MB_ANSWER_NO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CLumoraMessageBox* box = NewBox();
        std::string focused, defaultButton;
        // Tells an answer given by the key from one forced by the callback below.
        bool ended = true;
        int answer =
            Run(box, L"Question", c.buttons, MB_ICON_QUESTION, c.defaults, [&](PubLumora::Window* w) {
                focused = Focused();
                Element* d = w->GetDefaultButton();
                defaultButton = d ? d->GetName() : "(none)";
                EXPECT_TRUE(m_driver.Key(w, c.key)) << m_driver.LastError();
                // A key that did nothing would leave Show waiting for good, so the callback ends
                // the box itself and lets the table go on.
                if (box->GetAnswer() == MB_ANSWER_NONE) {
                    ended = false;
                    box->EndDialog(1);
                }
            });
        EXPECT_EQ(c.focused, focused);
        EXPECT_EQ(c.focused, defaultButton) << "the focused button is the default one";
        EXPECT_TRUE(ended) << "the key left the box open";
        // The forced EndDialog(1) could happen to equal the expected answer, so a box that was not
        // ended by the key is compared as MB_ANSWER_NONE.
        EXPECT_EQ(c.answer, ended ? answer : MB_ANSWER_NONE);
        box->Release();
    }
}

// Btn_YesAll comes last in the tab order although it is named first in the call. After two Tabs
// Enter presses the focused Btn_YesAll, not the default Btn_Yes.
TEST_F(MessageBoxTest, YesAllYesNoTabOrderStartsAtYes)
{
    CLumoraMessageBox* box = NewBox();
    std::vector<std::string> order;
    int answer = Run(box, L"Replace the file?", MB_BTN_YESALL | MB_BTN_YES | MB_BTN_NO, MB_ICON_WARNING,
                     MB_BTN_YES, [&](PubLumora::Window* w) {
                         order = box->GetTabService()->GetGroupNames(0);
                         EXPECT_EQ("Btn_Yes", Focused());
                         EXPECT_TRUE(m_driver.Key(w, VK_TAB));
                         EXPECT_EQ("Btn_No", Focused());
                         EXPECT_TRUE(m_driver.Key(w, VK_TAB));
                         EXPECT_EQ("Btn_YesAll", Focused());
                         EXPECT_TRUE(m_driver.Key(w, VK_RETURN));
                     });
    EXPECT_EQ((std::vector<std::string>{"Btn_Yes", "Btn_No", "Btn_YesAll"}), order);
    EXPECT_EQ(MB_ANSWER_YESALL, answer);
    box->Release();
}

TEST_F(MessageBoxTest, CancelOnlyHasNoTabGroupEnterDoesNothingEscAnswersMinusOne)
{
    CLumoraMessageBox* box = NewBox();
    // Starts at -1 so that a callback that never ran cannot pass for a count of 0.
    int groups = -1;
    // Keys the box leaves to its controls reach them; Escape, which ends it, is its own.
    struct CReached {
        std::vector<UINT> keys;
        int OnKey(PubLumora::Element*, PubLumora::EventArgs* args)
        {
            keys.push_back(static_cast<UINT>(LumGetEventMessage(args)->wParam));
            return 0;
        }
    } reached;
    int answer = Run(box, L"Working...", MB_BTN_CANCEL, MB_ICON_NONE, 0, [&](PubLumora::Window* w) {
        groups = box->GetTabService()->GetGroupCount();
        // The handler sits on the content element, so it records keys that the box itself let
        // through.
        w->GetContent()->AddHandler(LUM_EVT_KEY_DOWN, &reached, &CReached::OnKey);
        EXPECT_TRUE(m_driver.Key(w, VK_RETURN));
        EXPECT_TRUE(IsWindowVisible(box->GetHandle())) << "Enter must not end the box";
        EXPECT_TRUE(m_driver.Key(w, VK_ESCAPE));
        // Escape has ended the box by now, and its content may be gone with it.
        if (w->GetContent())
            w->GetContent()->RemoveHandler(LUM_EVT_KEY_DOWN, &reached, &CReached::OnKey);
    });
    EXPECT_EQ(0, groups);
    EXPECT_EQ(MB_ANSWER_NONE, answer);
    // Return was passed on to the content; Escape was taken by the box and must not appear.
    EXPECT_EQ(std::vector<UINT>{VK_RETURN}, reached.keys);
    box->Release();
}

TEST_F(MessageBoxTest, EscWithoutTheSystemFocusDoesNothing)
{
    CLumoraMessageBox* box = NewBox();
    bool stillUp = false;
    int answer = Run(box, L"Busy", MB_BTN_OK, MB_ICON_NONE, MB_BTN_OK, [&](PubLumora::Window* w) {
        // Without the system focus the box must ignore Escape, even when the message is posted
        // straight to its window.
        SetFocus(nullptr);
        PostMessageW(w->GetHandle(), WM_KEYDOWN, VK_ESCAPE, 0);
        m_driver.Pump();
        stillUp = IsWindowVisible(w->GetHandle()) != 0;
        // The box is still open at this point, so a click ends it and lets Run return.
        EXPECT_TRUE(m_driver.Click(w, "Btn_OK")) << m_driver.LastError();
    });
    EXPECT_TRUE(stillUp);
    EXPECT_EQ(MB_ANSWER_OK, answer);
    box->Release();
}

TEST_F(MessageBoxTest, EveryButtonAnswersItsRowByClick)
{
    const struct {
        const char* name;
        int bit;
        int answer;
    } rows[] = {{"Btn_OK", MB_BTN_OK, MB_ANSWER_OK},
                {"Btn_Cancel", MB_BTN_CANCEL, MB_ANSWER_CANCEL},
                {"Btn_Yes", MB_BTN_YES, MB_ANSWER_YES},
                {"Btn_No", MB_BTN_NO, MB_ANSWER_NO},
                {"Btn_YesAll", MB_BTN_YESALL, MB_ANSWER_YESALL}};
    for (const auto& row : rows) {
        CLumoraMessageBox* box = NewBox();
        // One mask puts the five buttons of the table in the box together, so a wrong answer would
        // show that two rows were mixed up.
        int answer = Run(box, L"Pick one", 0x1F, MB_ICON_INFO, 0, [&](PubLumora::Window* w) {
            EXPECT_TRUE(m_driver.Click(w, row.name)) << m_driver.LastError();
        });
        EXPECT_EQ(row.answer, answer) << row.name;
        box->Release();
    }
}

TEST_F(MessageBoxTest, CloseButtonAndWmCloseAnswerMinusOne)
{
    CLumoraMessageBox* box = NewBox();
    EXPECT_EQ(MB_ANSWER_NONE, Run(box, L"x", MB_BTN_OK, MB_ICON_NONE, MB_BTN_OK, [&](PubLumora::Window* w) {
                  EXPECT_TRUE(m_driver.Click(w, "Btn_Close")) << m_driver.LastError();
              }));
    box->Release();
    box = NewBox();
    EXPECT_EQ(MB_ANSWER_NONE, Run(box, L"x", MB_BTN_OK, MB_ICON_NONE, MB_BTN_OK, [&](PubLumora::Window* w) {
                  // WM_CLOSE arrives without any button being pressed and must give the same
                  // answer as Btn_Close.
                  PostMessageW(w->GetHandle(), WM_CLOSE, 0, 0);
              }));
    box->Release();
    // An owner left disabled after its box has closed would take no more input.
    EXPECT_TRUE(IsWindowEnabled(m_owner->GetHandle()));
}

TEST_F(MessageBoxTest, DefaultButtonSkipsHiddenRows)
{
    CLumoraMessageBox* box = NewBox();
    std::string focused;
    // Of the two default bits, MB_BTN_OK names a button this box does not show, so the choice
    // passes to No. Yes is shown but not named and must not get the focus.
    Run(box, L"Delete?", MB_BTN_YES | MB_BTN_NO, MB_ICON_QUESTION, MB_BTN_OK | MB_BTN_NO,
        [&](PubLumora::Window* w) {
            focused = Focused();
            EXPECT_TRUE(m_driver.Key(w, VK_RETURN));
        });
    EXPECT_EQ("Btn_No", focused);
    box->Release();
}

TEST_F(MessageBoxTest, OneLineTextKeepsTheMinimumSize)
{
    CLumoraMessageBox* box = NewBox();
    RECT r{};
    Run(box, L"Done.", MB_BTN_OK, MB_ICON_NONE, MB_BTN_OK, [&](PubLumora::Window* w) {
        // Pending messages are worked off first, so the rectangle is read after the layout has
        // settled.
        m_driver.Pump();
        r = WindowRect(w->GetHandle());
        EXPECT_TRUE(m_driver.Key(w, VK_RETURN));
    });
    // At the minimum width of 360 a centred box runs from 420 to 780 across, which gives the
    // middle of 600 checked below.
    EXPECT_EQ(360, r.right - r.left);
    EXPECT_GE(r.bottom - r.top, 140);
    EXPECT_LT(r.bottom - r.top, 600) << "sized to its text, not the creation height";
    // Centred over its parent (0, 0, 1200, 900).
    EXPECT_EQ(600, (r.left + r.right) / 2);
    EXPECT_EQ(450, (r.top + r.bottom) / 2);
    box->Release();
}

TEST_F(MessageBoxTest, LongTextGrowsTheHeightAndAWideButtonRowTheWidth)
{
    std::wstring longText;
    // Forty copies of a 31-character sentence make 1240 characters, far more than one line of the
    // box can hold.
    for (int i = 0; i < 40; ++i)
        longText += L"The burst could not be merged. ";
    // The three boxes share icon and default button, so a difference in size comes from the text
    // or from the button row.
    CLumoraMessageBox* shortBox = NewBox();
    RECT small{}, tall{}, wide{};
    Run(shortBox, L"Done.", MB_BTN_OK, MB_ICON_ERROR, MB_BTN_OK, [&](PubLumora::Window* w) {
        m_driver.Pump();
        small = WindowRect(w->GetHandle());
        m_driver.Key(w, VK_ESCAPE);
    });
    shortBox->Release();
    CLumoraMessageBox* tallBox = NewBox();
    Run(tallBox, longText.c_str(), MB_BTN_OK, MB_ICON_ERROR, MB_BTN_OK, [&](PubLumora::Window* w) {
        m_driver.Pump();
        tall = WindowRect(w->GetHandle());
        m_driver.Key(w, VK_ESCAPE);
    });
    tallBox->Release();
    CLumoraMessageBox* wideBox = NewBox();
    Run(wideBox, L"Done.", 0x1F, MB_ICON_ERROR, MB_BTN_OK, [&](PubLumora::Window* w) {
        m_driver.Pump();
        wide = WindowRect(w->GetHandle());
        m_driver.Key(w, VK_ESCAPE);
    });
    wideBox->Release();
    // Long text wraps and adds height; the width must stay at the minimum.
    EXPECT_EQ(360, tall.right - tall.left);
    EXPECT_GT(tall.bottom - tall.top, small.bottom - small.top + 60);
    // Five buttons of 80 with margins of 4 on each side, and the row's own margins of 8.
    EXPECT_EQ(5 * 88 + 16, wide.right - wide.left);
}

TEST_F(MessageBoxTest, IconsFollowTheIconIndex)
{
    for (int icon = MB_ICON_NONE; icon < MB_ICON_COUNT; ++icon) {
        CLumoraMessageBox* box = NewBox();
        std::vector<int> shown;
        Run(box, L"Icon", MB_BTN_OK, icon, MB_BTN_OK, [&](PubLumora::Window* w) {
            // Looks at the whole set of icons rather than just the wanted one, so an extra visible
            // icon fails the test as well.
            for (int i = 0; i < MB_ICON_COUNT; ++i) {
                Element* e = m_driver.FindElement(w, CLumoraMessageBox::IconName(i));
                ASSERT_NE(e, nullptr);
                if (e->IsVisible())
                    shown.push_back(i);
            }
            m_driver.Key(w, VK_RETURN);
        });
        if (icon == MB_ICON_NONE)
            EXPECT_TRUE(shown.empty());
        else
            EXPECT_EQ(std::vector<int>{icon}, shown);
        box->Release();
    }
}

// Show is called directly instead of through Run, since no box is expected to come up for a
// callback to end.
TEST_F(MessageBoxTest, FailuresAnswerMinusOneAndShowNothing)
{
    CLumoraMessageBox* box = NewBox();
    EXPECT_EQ(MB_ANSWER_NONE, box->Show(nullptr, L"x", m_owner->GetNativeWindow(), L"c", MB_BTN_OK, -1, 0));
    EXPECT_EQ(MB_ANSWER_NONE, box->Show(App(), L"x", nullptr, L"c", MB_BTN_OK, -1, 0));
    box->Release();
    // Neither skin nor language installed.
    CLumoraMessageBox* lost = NewWindow<CMessageBoxEx>(L"zz", L"NoSkin");
    EXPECT_EQ(MB_ANSWER_NONE, lost->Show(App(), L"x", m_owner->GetNativeWindow(), L"c", MB_BTN_OK, -1, 0));
    EXPECT_EQ(nullptr, lost->GetNativeWindow());
    lost->Release();
    // The layout is missing.
    std::filesystem::remove(ProgramFolder() / "UI/MessageBox.xml");
    // Counted before the attempt, so that a window left behind by the failed layout shows as a
    // difference.
    const size_t windows = App()->GetWindows().size();
    CLumoraMessageBox* noLayout = NewBox();
    EXPECT_EQ(MB_ANSWER_NONE,
              noLayout->Show(App(), L"x", m_owner->GetNativeWindow(), L"c", MB_BTN_OK, -1, 0));
    // Lets any delayed clean-up finish before the windows are counted again.
    m_driver.Pump();
    EXPECT_EQ(windows, App()->GetWindows().size());
    EXPECT_TRUE(IsWindowEnabled(m_owner->GetHandle()));
    noLayout->Release();
}

TEST_F(MessageBoxTest, SnapshotOfABox)
{
    // Kept in the fixture's field, so TearDown detaches and deletes it even if an assertion ends
    // the test early.
    m_measurer = LumCreatePangoMeasurer();
    App()->SetTextMeasurer(m_measurer);
    const std::filesystem::path png = std::filesystem::path(NOCTERRA_TEST_OUTPUT_DIR) / "message_box.png";
    std::filesystem::create_directories(png.parent_path());
    // A picture from an earlier run would satisfy the check that the file exists.
    std::filesystem::remove(png);
    CLumoraMessageBox* box = NewBox();
    RECT r{};
    int answer =
        Run(box,
            L"Three of the six photos were taken more than five minutes apart. Merge them into one "
            L"picture anyway?",
            MB_BTN_YES | MB_BTN_NO | MB_BTN_CANCEL, MB_ICON_QUESTION, MB_BTN_YES, [&](PubLumora::Window* w) {
                m_driver.Pump();
                r = WindowRect(w->GetHandle());
                // The snapshot has to come before the click, which ends the box.
                EXPECT_TRUE(m_driver.Snapshot(w, png.string().c_str())) << m_driver.LastError();
                EXPECT_TRUE(m_driver.Click(w, "Btn_No")) << m_driver.LastError();
            });
    EXPECT_EQ(MB_ANSWER_NO, answer);
    ASSERT_TRUE(std::filesystem::exists(png));
    PubLumora::LumBitmap picture;
    std::string error;
    ASSERT_TRUE(PubLumora::LumDecodeImageFile(NrUtf8ToWide(png.string()).c_str(), &picture, &error)) << error;
    // The picture must match the window's rectangle pixel for pixel in size.
    EXPECT_EQ(r.right - r.left, picture.width);
    EXPECT_EQ(r.bottom - r.top, picture.height);
    EXPECT_GE(picture.height, 140);
    // The title bar and the body are dark in shades of their own: the picture is drawn, not blank.
    auto luma = [&](int x, int y) {
        // Rows lie one after another, so the index is y * width + x; the sum of the three colour
        // channels runs from 0 to 765.
        uint32_t p = picture.pixels[static_cast<size_t>(y) * picture.width + x];
        return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    };
    EXPECT_LT(luma(20, 16), 300);
    // The sums are unsigned, so they are cast before subtracting: 100 - 150 would otherwise wrap
    // to a huge number instead of giving -50.
    EXPECT_GT(std::abs(static_cast<int>(luma(picture.width / 2, picture.height / 2)) -
                       static_cast<int>(luma(20, 16))),
              40);
    box->Release();
}

} // namespace
} // namespace shelltest
