// The feedback dialog through the UI layer's driver: Save follows the message, the usage block
// carries both trimmed texts as UTF-16LE with their byte lengths, Escape closes from an edit
// box, Enter does not.
#include "dialog_test_env.h"
#include "dialogs/feedback_dlg.h"
#include "lumora/controls.h"
#include "testing/found.h"
#include "win/desktop.h"
#include "window/message_box.h"

namespace dialogtest {
namespace {

using PubLumora::Element;

// Each test posts its steps first and then enters DoModal, which blocks. The steps run inside the
// modal loop, where the native window exists, and must end by closing the dialog or DoModal would
// not return. A result of 1 means the message was sent; 2 covers Cancel, the close button, Escape
// and a dialog that could not be shown.
class FeedbackDlgTest : public DialogLayerTest {
protected:
    // The test holds a reference to the new dialog and gives it back with Release once DoModal has
    // returned.
    CQFFeedbackDlg* NewDialog()
    {
        return shelltest::NewWindow<CQFFeedbackDlg>(static_cast<IAPPFramework*>(m_host));
    }
    Element* Named(CQFFeedbackDlg* d, const char* name)
    {
        return m_driver.FindElement(d->GetNativeWindow(), name);
    }
    bool SaveEnabled(CQFFeedbackDlg* d)
    {
        // A button that is not found counts as disabled.
        Element* save = Named(d, "Btn_Save");
        return save && save->IsEnabled();
    }
};

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST(FeedbackUsageBlock, ExplicitLittleEndianUtf16)
{
    // "é" is one unit, U+1F600 a surrogate pair.
    std::vector<uint8_t> block = CQFFeedbackDlg::BuildUsageBlock(L"a\u00E9\U0001F600", L"b@c");
    // The first text is four units: 0061, 00E9 and the pair D83D DE00, so its length field holds 8
    // and the low byte of each unit comes first. The second is three units, length 6. With two
    // four-byte length fields the block has 4 + 8 + 4 + 6 = 22 bytes.
    EXPECT_EQ(block, Bytes({8,    0, 0, 0, 'a', 0,   0xE9, 0,   0x3D, 0xD8, 0x00,
                            0xDE, 6, 0, 0, 0,   'b', 0,    '@', 0,    'c',  0}));
    // An empty text and a null one are written alike, as a zero length with no bytes after it, so
    // the two length fields remain.
    EXPECT_EQ(CQFFeedbackDlg::BuildUsageBlock(L"", nullptr), Bytes({0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FeedbackDlgTest, SaveReportsTheTrimmedTextsAsTheExampleBlock)
{
    CQFFeedbackDlg* d = NewDialog();
    m_actions.Post([&] {
        PubLumora::Window* w = d->GetNativeWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(SaveEnabled(d));
        ASSERT_TRUE(m_driver.Click(w, "Edt_Info")) << m_driver.LastError();
        m_driver.Type(w, L"  hello ");
        EXPECT_TRUE(SaveEnabled(d));
        Snapshot(w, "feedback");
        EXPECT_TRUE(m_driver.Click(w, "Btn_Save")) << m_driver.LastError();
    });
    EXPECT_EQ(1, d->DoModal(L"FeedbackDlg", App(), Owner()));
    d->Release();
    ASSERT_EQ(m_host->m_reports.size(), 1u);
    EXPECT_EQ(m_host->m_reports[0].code, USAGE_FEEDBACK_TEXT);
    // The spaces around "hello" are gone, leaving 5 units or 10 bytes. The address was never
    // filled in, so its zero length ends the block.
    EXPECT_EQ(m_host->m_reports[0].bytes,
              Bytes({10, 0, 0, 0, 'h', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0, 0, 0, 0, 0}));
}

TEST_F(FeedbackDlgTest, ASaveThatCannotBeDeliveredSaysSoAndKeepsTheDialogAndItsText)
{
    // The host still records the report but answers with a failure, which the dialog has to pass
    // on to the user.
    m_host->m_reportAnswer = E_FAIL;
    CQFFeedbackDlg* d = NewDialog();
    bool open = false;
    std::wstring kept;
    m_actions.Post([&] {
        PubLumora::Window* w = d->GetNativeWindow();
        ASSERT_TRUE(m_driver.Click(w, "Edt_Info")) << m_driver.LastError();
        m_driver.Type(w, L"lost?");
        EXPECT_TRUE(m_driver.Click(w, "Btn_Save")) << m_driver.LastError();
        // The state is read between the failed Save and the Cancel click, since after DoModal the
        // window is closed whichever way it went.
        open = IsWindowVisible(w->GetHandle()) != 0;
        kept = nrtest::Found(Named(d, "Edt_Info"))->GetText();
        EXPECT_TRUE(m_driver.Click(w, "Btn_Cancel")) << m_driver.LastError();
    });
    // The 2 comes from the Cancel click; a Save that had closed the dialog would have given 1.
    EXPECT_EQ(2, d->DoModal(L"FeedbackDlg", App(), Owner()));
    d->Release();
    EXPECT_TRUE(open);
    EXPECT_EQ(kept, L"lost?");
    EXPECT_EQ(m_host->m_reports.size(), 1u);
    ASSERT_EQ(m_host->m_boxes.size(), 1u);
    EXPECT_NE(m_host->m_boxes[0].text.find(L"could not be sent"), std::wstring::npos)
        << m_host->m_boxes[0].text;
    EXPECT_EQ(m_host->m_boxes[0].icon, MB_ICON_WARNING);
}

TEST_F(FeedbackDlgTest, SaveIsEnabledOnlyWhileTheMessageHasText)
{
    CQFFeedbackDlg* d = NewDialog();
    m_actions.Post([&] {
        PubLumora::Window* w = d->GetNativeWindow();
        ASSERT_TRUE(m_driver.Click(w, "Edt_Info")) << m_driver.LastError();
        // Spaces alone trim to an empty message, so they must not enable Save.
        m_driver.Type(w, L"   ");
        EXPECT_FALSE(SaveEnabled(d));
        EXPECT_FALSE(m_driver.Click(w, "Btn_Save")); // a disabled button takes no click
        // The address alone does not count.
        static_cast<PubLumora::Edit2*>(nrtest::Found(Named(d, "Edt_AddressInfo")))
            ->SetText(L"me@example.org");
        EXPECT_FALSE(SaveEnabled(d));
        // SetText on the address box leaves the focus in the message box, so this letter lands
        // there after the three spaces.
        m_driver.Type(w, L"x");
        EXPECT_TRUE(SaveEnabled(d));
        // Backspace takes the letter away and leaves only the spaces, so Save has to follow the
        // text back to disabled as well.
        m_driver.Key(w, VK_BACK);
        EXPECT_FALSE(SaveEnabled(d));
        EXPECT_TRUE(m_driver.Click(w, "Btn_Cancel")) << m_driver.LastError();
    });
    EXPECT_EQ(2, d->DoModal(L"FeedbackDlg", App(), Owner()));
    d->Release();
    EXPECT_TRUE(m_host->m_reports.empty());
}

TEST_F(FeedbackDlgTest, EscapeClosesFromAnEditBoxAndEnterDoesNot)
{
    CQFFeedbackDlg* d = NewDialog();
    bool stillOpen = false;
    m_actions.Post([&] {
        PubLumora::Window* w = d->GetNativeWindow();
        ASSERT_TRUE(m_driver.Click(w, "Edt_AddressInfo")) << m_driver.LastError();
        Element* edit = Named(d, "Edt_AddressInfo");
        // Both keys below go to the focused element, so the test means something only if the edit
        // box really has the focus.
        EXPECT_EQ(App()->GetFocusedElement(), edit);
        m_driver.Type(w, L"note");
        m_driver.Key(w, VK_RETURN);
        // Read before Escape is sent, because that key closes the dialog.
        stillOpen = IsWindowVisible(w->GetHandle()) != 0;
        m_driver.Key(w, VK_ESCAPE);
    });
    EXPECT_EQ(2, d->DoModal(L"FeedbackDlg", App(), Owner()));
    EXPECT_TRUE(stillOpen);
    d->Release();
    EXPECT_TRUE(m_host->m_reports.empty());
}

// The message box takes lines: Enter starts a new one there (the dialog stays open), a long
// paragraph wraps inside the box with no text cut, Escape still closes the dialog from it.
TEST_F(FeedbackDlgTest, TheMessageBoxTakesLinesWrapsAndEscapeStillCloses)
{
    CQFFeedbackDlg* d = NewDialog();
    bool stillOpen = false;
    std::wstring typed;
    size_t lines = 0;
    m_actions.Post([&] {
        PubLumora::Window* w = d->GetNativeWindow();
        ASSERT_TRUE(m_driver.Click(w, "Edt_Info")) << m_driver.LastError();
        m_driver.Type(w, L"Hello there");
        m_driver.Key(w, VK_RETURN);
        m_driver.Type(w, L"second line");
        stillOpen = IsWindowVisible(w->GetHandle()) != 0;
        auto* info = static_cast<PubLumora::Edit2*>(Named(d, "Edt_Info"));
        // Enter is stored as a single line feed, with no carriage return.
        EXPECT_EQ(std::wstring(info->GetText()), L"Hello there\nsecond line");
        m_driver.Key(w, VK_RETURN);
        m_driver.Type(w, L"The merged picture of my five night shots came out darker than the shots "
                         L"themselves, and the save dialog kept the name of the first shot.");
        typed = info->GetText();
        lines = info->GetLines().size();
        // Checked with the long paragraph in place, as wrapping is what could push text out of the
        // box.
        EXPECT_TRUE(m_driver.TextsFit(w)) << m_driver.LastError();
        Snapshot(w, "feedback_lines");
        m_driver.Key(w, VK_ESCAPE);
    });
    EXPECT_EQ(2, d->DoModal(L"FeedbackDlg", App(), Owner()));
    d->Release();
    EXPECT_TRUE(stillOpen);
    // Two lines of 11 characters, each followed by a line feed, make 24, so the paragraph starts
    // at index 24.
    EXPECT_EQ(typed.substr(0, 24), L"Hello there\nsecond line\n");
    EXPECT_GE(lines, 4u) << "two typed lines and a paragraph wrapped onto two at least";
    EXPECT_TRUE(m_host->m_reports.empty());
}

// The dialog is there to write a message: it opens with the keys in the message box, so what is
// typed first lands there.
TEST_F(FeedbackDlgTest, ItOpensWithTheKeysInTheMessageBox)
{
    CQFFeedbackDlg* d = NewDialog();
    std::wstring typed;
    m_actions.Post([&] {
        PubLumora::Window* w = d->GetNativeWindow();
        // No click comes first: the keys go wherever the dialog put the focus when it opened.
        m_driver.Type(w, L"first words");
        typed = static_cast<PubLumora::Edit2*>(Named(d, "Edt_Info"))->GetText();
        m_driver.Key(w, VK_ESCAPE);
    });
    EXPECT_EQ(2, d->DoModal(L"FeedbackDlg", App(), Owner()));
    d->Release();
    EXPECT_EQ(typed, L"first words");
}

// A message as long as the box takes is sent whole, line breaks included; what is typed beyond
// it is refused with the bell.
TEST_F(FeedbackDlgTest, AFullMessageIsSentWholeAndMoreIsRefused)
{
    CQFFeedbackDlg* d = NewDialog();
    // "first" and its line break take 6 characters, so this many more bring the message to exactly
    // FEEDBACK_TEXT_CHARS.
    std::wstring message = L"first\n" + std::wstring(FEEDBACK_TEXT_CHARS - 6, L'w');
    UINT beeps = 0;
    m_actions.Post([&] {
        PubLumora::Window* w = d->GetNativeWindow();
        ASSERT_TRUE(m_driver.Click(w, "Edt_Info")) << m_driver.LastError();
        m_driver.Type(w, L"first");
        m_driver.Key(w, VK_RETURN);
        m_driver.Type(w, std::wstring(FEEDBACK_TEXT_CHARS - 6, L'w').c_str());
        // Taken once the box is full, so that only the two characters typed next can raise the
        // count.
        beeps = NrGetBeepCount();
        m_driver.Type(w, L"xy");
        EXPECT_GT(NrGetBeepCount(), beeps);
        EXPECT_EQ(std::wstring(Named(d, "Edt_Info")->GetText()), message);
        EXPECT_TRUE(m_driver.Click(w, "Btn_Save")) << m_driver.LastError();
    });
    EXPECT_EQ(1, d->DoModal(L"FeedbackDlg", App(), Owner()));
    d->Release();
    ASSERT_EQ(m_host->m_reports.size(), 1u);
    const auto& bytes = m_host->m_reports[0].bytes;
    // The length field and the full message must be present before the bytes below are indexed;
    // the highest index read is 4 + 2 * (FEEDBACK_TEXT_CHARS - 1).
    ASSERT_GE(bytes.size(), 4u + 2 * FEEDBACK_TEXT_CHARS);
    // The low two bytes of the length field are joined, low byte first; the length is in bytes,
    // two for each character.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 2 * FEEDBACK_TEXT_CHARS);
    // The line break is character 5, counted from 0, so its low byte is at 4 + 10 = 14.
    EXPECT_EQ(bytes[4 + 2 * 5], '\n') << "the line break is sent as typed";
    EXPECT_EQ(bytes[4 + 2 * (FEEDBACK_TEXT_CHARS - 1)], 'w') << "the last character is sent";
}

// The keys the shortcuts box names: Tab moves a focus that shows round the dialog's controls in
// reading order (from the e-mail box it went to the title row's close button before Send), and
// Enter presses the focused button (this dialog has no default button).
TEST_F(FeedbackDlgTest, TabReachesSendAndEnterPressesIt)
{
    CQFFeedbackDlg* d = NewDialog();
    m_actions.Post([&] {
        PubLumora::Window* w = d->GetNativeWindow();
        EXPECT_TRUE(m_driver.Click(w, "Edt_Info")) << m_driver.LastError();
        // Save needs a message to be enabled, and a disabled button could not be pressed at the
        // end.
        m_driver.Type(w, L"hi");
        // Five controls make up the round. The seven presses go through all of them, wrap from the
        // close button back to the message box, and stop on Save for the Enter below.
        for (const char* next : {"Edt_AddressInfo", "Btn_Save", "Btn_Cancel", "Btn_Colse", "Edt_Info",
                                 "Edt_AddressInfo", "Btn_Save"}) {
            EXPECT_TRUE(m_driver.Key(w, VK_TAB)) << m_driver.LastError();
            EXPECT_EQ(Named(d, next), App()->GetFocusedElement()) << next;
        }
        Snapshot(w, "feedback_tab_focus");
        m_driver.Key(w, VK_RETURN);
        // An Enter that sent nothing leaves the dialog open: Escape ends the run, and the test fails.
        if (m_host->m_reports.empty())
            m_driver.Key(w, VK_ESCAPE);
    });
    EXPECT_EQ(1, d->DoModal(L"FeedbackDlg", App(), Owner()));
    d->Release();
    EXPECT_EQ(m_host->m_reports.size(), 1u);
}

TEST_F(FeedbackDlgTest, CloseButtonGivesTwo)
{
    CQFFeedbackDlg* d = NewDialog();
    m_actions.Post(
        [&] { EXPECT_TRUE(m_driver.Click(d->GetNativeWindow(), "Btn_Colse")) << m_driver.LastError(); });
    EXPECT_EQ(2, d->DoModal(L"FeedbackDlg", App(), Owner()));
    d->Release();
}

TEST_F(FeedbackDlgTest, EachTextIsCutToItsBuffer)
{
    CQFFeedbackDlg* d = NewDialog();
    m_actions.Post([&] {
        // The texts are set directly because typing stops at the limit, and the cut made on saving
        // needs longer ones. The two lengths differ, yet both must come out the same.
        static_cast<PubLumora::Edit2*>(nrtest::Found(Named(d, "Edt_Info")))
            ->SetText(std::wstring(3000, L'm').c_str());
        static_cast<PubLumora::Edit2*>(Named(d, "Edt_AddressInfo"))
            ->SetText(std::wstring(2100, L'a').c_str());
        EXPECT_TRUE(m_driver.Click(d->GetNativeWindow(), "Btn_Save")) << m_driver.LastError();
    });
    EXPECT_EQ(1, d->DoModal(L"FeedbackDlg", App(), Owner()));
    d->Release();
    ASSERT_EQ(m_host->m_reports.size(), 1u);
    const auto& bytes = m_host->m_reports[0].bytes;
    // In bytes: each of these letters is one UTF-16 unit of two bytes.
    const uint32_t cut = FEEDBACK_TEXT_CHARS * 2;
    // Two four-byte length fields and two texts of the same cut length, with nothing after them.
    ASSERT_EQ(bytes.size(), 8u + 2 * cut);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(cut));
    // The address's length field follows the message text, so it starts at 4 + cut.
    EXPECT_EQ(bytes[4 + cut] | bytes[5 + cut] << 8, static_cast<int>(cut));
}

TEST_F(FeedbackDlgTest, WithoutResourcesOrParentNothingIsShown)
{
    // GetUIResources of the host fails while this is null.
    m_host->m_resources = nullptr;
    CQFFeedbackDlg* d = NewDialog();
    EXPECT_EQ(2, d->DoModal(L"FeedbackDlg", App(), Owner()));
    EXPECT_EQ(d->GetNativeWindow(), nullptr);
    d->Release();
    // Put back so that each case below fails for its own reason, first a missing parent, then a
    // missing application, and not for lack of resources.
    m_host->m_resources = m_resourceSet->GetDictionary();
    CQFFeedbackDlg* e = NewDialog();
    EXPECT_EQ(2, e->DoModal(L"FeedbackDlg", App(), nullptr));
    EXPECT_EQ(2, e->DoModal(L"FeedbackDlg", nullptr, Owner()));
    e->Release();
    // Here the dialog has no host at all to ask for resources.
    CQFFeedbackDlg* none = shelltest::NewWindow<CQFFeedbackDlg>(nullptr);
    EXPECT_EQ(2, none->DoModal(L"FeedbackDlg", App(), Owner()));
    none->Release();
    // A modal dialog disables its owner while it runs; a call that gives up early must not leave
    // the owner that way.
    EXPECT_TRUE(IsWindowEnabled(m_owner->GetHandle()));
}

TEST_F(FeedbackDlgTest, LayoutWithoutItsElementsOnlyClosesByEscape)
{
    // The layout is replaced before the dialog is created. It keeps the close button and the
    // message box but has no Save, Cancel or address box.
    WriteProgramFile("UI/App_FeedBack.xml", R"(<DockPanel Name="Root">
  <Button Name="Btn_Colse" Dock="Top" Width="30" Height="30"/>
  <Edit Name="Edt_Info" Dock="Top" Height="24"/>
</DockPanel>)");
    CQFFeedbackDlg* d = NewDialog();
    bool closeIgnored = false;
    m_actions.Post([&] {
        PubLumora::Window* w = d->GetNativeWindow();
        // With some elements missing no handler is attached, not even for the close button that is
        // there.
        EXPECT_EQ(d->GetHandlerCount(), 0);
        m_driver.Click(w, "Btn_Colse");
        // Shows that the click did nothing; Escape then closes the dialog, as it needs none of
        // those handlers.
        closeIgnored = IsWindowVisible(w->GetHandle()) != 0;
        m_driver.Key(w, VK_ESCAPE);
    });
    EXPECT_EQ(2, d->DoModal(L"FeedbackDlg", App(), Owner()));
    EXPECT_TRUE(closeIgnored);
    d->Release();
}

} // namespace
} // namespace dialogtest
