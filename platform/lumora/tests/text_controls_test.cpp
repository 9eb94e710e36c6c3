// The controls of the editing panels and dialogs: the edit box's caret, selection, clipboard,
// limit and modify state; the combo box's drop-down list and edit mode; the slider's thumb,
// snap and key gestures; the scroll panel's show-item and bar; grid panel columns.
#include <cmath>
#include <filesystem>

#include "lumora/render.h"
#include "lumora_fixture.h"
#include "win/desktop.h"
#include "win/text_convert.h"

namespace lumtest {
namespace {

class TextControlsTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        NrResetDesktopFacts();
        NrSetClipboardHooks(nullptr);
        m_root.Reset(Load(R"(<Canvas Name="root">
            <Edit Name="free" Left="0" Top="0" Width="100" Height="20"/>
            <Edit Name="short" Left="0" Top="30" Width="100" Height="20" MaxLength="6" HintText="name"/>
            <ComboBox Name="cmb" Items="one;two;three" Left="0" Top="60" Width="80" Height="20"/>
            <Slider Name="sld" Left="0" Top="90" Width="100" Height="20" Minimum="0" Maximum="10" Value="2"/>
            <Slider Name="ru" Left="0" Top="120" Width="100" Height="20" Minimum="-45" Maximum="45"
                    SmallChange="0.01" IsSnapToTick="true"/>
            <ScrollPanel Name="scr" Left="120" Top="0" Width="50" Height="40">
              <StackPanel Name="stack"><Element Height="30"/><Element Height="30"/><Element Height="30"/>
                <Element Height="30"><Element Name="deep"/></Element><Element Height="30"/></StackPanel>
            </ScrollPanel>
            <Grid Name="grd" Left="0" Top="150" Width="200" Height="20" Columns="60,*">
              <Element Name="c0" Column="0"/><Element Name="c1" Column="1"/>
            </Grid>
          </Canvas>)"));
        ASSERT_TRUE(m_root);
        m_window = Show(m_root.Get(), 240, 200);
        m_free = static_cast<Edit2*>(Find(m_root.Get(), "free"));
        m_short = static_cast<Edit2*>(Find(m_root.Get(), "short"));
        m_combo = static_cast<ComboBox*>(Find(m_root.Get(), "cmb"));
    }
    void TearDown() override
    {
        NrSetClipboardHooks(nullptr);
        NrResetDesktopFacts();
        m_root.Reset();
        LumoraTest::TearDown();
    }
    std::wstring Text(Element* e) { return e->GetText(); }

    struct CTexts {
        std::vector<std::wstring> seen;
        int On(Element* s, EventArgs*)
        {
            seen.push_back(s->GetText());
            return 0;
        }
    };
    struct CIds {
        std::vector<UINT> ids;
        int On(Element*, EventArgs* a)
        {
            ids.push_back(LumGetEventId(a));
            return 0;
        }
    };

    Ref<Element> m_root;
    Window* m_window = nullptr;
    Edit2* m_free = nullptr;
    Edit2* m_short = nullptr;
    ComboBox* m_combo = nullptr;
};

TEST_F(TextControlsTest, EditKeySequencesGiveTextCaretAndSelection)
{
    struct Step {
        const wchar_t* type; // typed text, or null for a key
        UINT vk;
        UINT mods;
    };
    auto key = [](UINT vk, UINT mods = 0) { return Step{nullptr, vk, mods}; };
    auto type = [](const wchar_t* t) { return Step{t, 0, 0}; };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const wchar_t* text;
        int selStart;
        int selEnd;
    };
    const Case cases[] = {
        {"Home then a sign", {type(L"12"), key(VK_HOME), type(L"-")}, L"-12", 1, 1},
        {"Ctrl+A replaced by typing", {type(L"12"), key('A', LUM_MOD_CTRL), type(L"5")}, L"5", 1, 1},
        {"Shift+Left twice, Backspace",
         {type(L"abcd"), key(VK_LEFT, LUM_MOD_SHIFT), key(VK_LEFT, LUM_MOD_SHIFT), key(VK_BACK)},
         L"ab",
         2,
         2},
        {"Delete after the caret", {type(L"abcd"), key(VK_LEFT), key(VK_LEFT), key(VK_DELETE)}, L"abd", 2, 2},
        {"Shift+End from Home selects all",
         {type(L"abc"), key(VK_HOME), key(VK_END, LUM_MOD_SHIFT)},
         L"abc",
         0,
         3},
        {"Left collapses a selection to its start",
         {type(L"abcd"), key(VK_LEFT, LUM_MOD_SHIFT), key(VK_LEFT, LUM_MOD_SHIFT), key(VK_LEFT)},
         L"abcd",
         2,
         2},
        {"typing in the middle", {type(L"ab"), key(VK_HOME), key(VK_RIGHT), type(L"x")}, L"axb", 2, 2},
        {"Backspace at the start does nothing", {type(L"ab"), key(VK_HOME), key(VK_BACK)}, L"ab", 0, 0},
    };
    ASSERT_TRUE(m_driver.Click(m_window, "free"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_free->SetText(L"");
        for (const Step& s : c.steps)
            ASSERT_TRUE(s.type ? m_driver.Type(m_window, s.type) : m_driver.Key(m_window, s.vk, s.mods));
        int start = -1, end = -1;
        m_free->GetSel(&start, &end);
        EXPECT_EQ(c.text, Text(m_free));
        EXPECT_EQ(c.selStart, start);
        EXPECT_EQ(c.selEnd, end);
    }
}

TEST_F(TextControlsTest, PointerPlacesTheCaretDragsSelectAndDoubleClickSelectsAll)
{
    // Fixed metrics: 6 units a character, the text 3 in from the box's left edge.
    m_free->SetText(L"abcdef");
    ASSERT_TRUE(m_driver.PressAt(m_window, "free", 0.15, 0.5)); // x 15: after "ab"
    ASSERT_TRUE(m_driver.ReleaseAt(m_window, "free", 0.15, 0.5));
    ASSERT_TRUE(m_driver.Type(m_window, L"X"));
    EXPECT_EQ(L"abXcdef", Text(m_free));
    ASSERT_TRUE(m_driver.PressAt(m_window, "free", 0.15, 0.5));
    ASSERT_TRUE(m_driver.DragTo(m_window, "free", 0.27, 0.5)); // x 27: after "abXc"
    ASSERT_TRUE(m_driver.ReleaseAt(m_window, "free", 0.27, 0.5));
    int start = 0, end = 0;
    m_free->GetSel(&start, &end);
    EXPECT_EQ(2, start);
    EXPECT_EQ(4, end);
    LPARAM at = MAKELPARAM(10, 10);
    for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        PostMessageW(m_window->GetHandle(), msg, msg == WM_LBUTTONUP ? 0 : 1, at);
    m_driver.Pump();
    m_free->GetSel(&start, &end);
    EXPECT_EQ(0, start);
    EXPECT_EQ(7, end);
}

TEST_F(TextControlsTest, PasteIsCutAtTheLimitWithABellAndCutCopyUseTheClipboard)
{
    ASSERT_TRUE(m_driver.Click(m_window, "short"));
    ASSERT_TRUE(m_driver.Type(m_window, L"ab"));
    NrSetClipboardText(L"0123456789\nsecond line");
    UINT beeps = NrGetBeepCount();
    ASSERT_TRUE(m_driver.Key(m_window, 'V', LUM_MOD_CTRL));
    EXPECT_EQ(L"ab0123", Text(m_short));
    EXPECT_EQ(beeps + 1, NrGetBeepCount());
    ASSERT_TRUE(m_driver.Type(m_window, L"z")); // refused beyond the limit
    EXPECT_EQ(L"ab0123", Text(m_short));
    EXPECT_EQ(beeps + 2, NrGetBeepCount());

    ASSERT_TRUE(m_driver.Key(m_window, VK_LEFT, LUM_MOD_SHIFT));
    ASSERT_TRUE(m_driver.Key(m_window, VK_LEFT, LUM_MOD_SHIFT));
    ASSERT_TRUE(m_driver.Key(m_window, 'X', LUM_MOD_CTRL));
    EXPECT_EQ(L"ab01", Text(m_short));
    EXPECT_EQ(L"23", NrGetClipboardText());
    ASSERT_TRUE(m_driver.Key(m_window, VK_HOME));
    ASSERT_TRUE(m_driver.Key(m_window, 'V', LUM_MOD_CTRL));
    EXPECT_EQ(L"23ab01", Text(m_short));
    EXPECT_EQ(beeps + 2, NrGetBeepCount()); // it fitted

    // A desktop's clipboard behind the hooks takes over from the process clipboard.
    static std::wstring desktop;
    NR_CLIPBOARD_HOOKS hooks{[](const std::wstring& t) {
                                 desktop = L"desk:" + t;
                                 return true;
                             },
                             [](std::wstring* t) {
                                 *t = L"D";
                                 return true;
                             }};
    NrSetClipboardHooks(&hooks);
    ASSERT_TRUE(m_driver.Key(m_window, 'A', LUM_MOD_CTRL));
    ASSERT_TRUE(m_driver.Key(m_window, 'C', LUM_MOD_CTRL));
    EXPECT_EQ(L"desk:23ab01", desktop);
    ASSERT_TRUE(m_driver.Key(m_window, 'V', LUM_MOD_CTRL));
    EXPECT_EQ(L"D", Text(m_short));
}

TEST_F(TextControlsTest, ModifyIsSetWhileEditingAndClearedBeforeTheFocusLossIsRaised)
{
    struct CPanelRules {
        Edit2* box;
        std::vector<int> modifyAtCommit;
        int OnCommit(Element*, EventArgs*)
        {
            modifyAtCommit.push_back(box->GetModify());
            return 0;
        }
        // The select-all rule of the edit panels.
        int OnRouted(Element*, EventArgs* a)
        {
            if (LumGetRoutedEventId(a) == LUM_ROUTED_EDIT_FOCUSED_BY_PRESS && box->GetModify())
                box->SetSel(0, static_cast<int>(wcslen(box->GetText())));
            return 0;
        }
    } rules{m_free, {}};
    m_free->AddHandler(LUM_EVT_LOST_FOCUS, &rules, &CPanelRules::OnCommit);
    m_free->AddHandler(LUM_EVT_ROUTED, &rules, &CPanelRules::OnRouted);
    m_free->SetText(L"123");
    EXPECT_FALSE(m_free->GetModify());
    ASSERT_TRUE(m_driver.Click(m_window, "free"));
    EXPECT_TRUE(m_free->GetModify());
    int start = 0, end = 0;
    m_free->GetSel(&start, &end); // the press kept the selection the focus rule made
    EXPECT_EQ(0, start);
    EXPECT_EQ(3, end);
    ASSERT_TRUE(m_driver.Type(m_window, L"7"));
    EXPECT_EQ(L"7", Text(m_free));
    EXPECT_TRUE(m_free->GetModify());
    ASSERT_TRUE(m_driver.Click(m_window, "short"));
    EXPECT_FALSE(m_free->GetModify());
    EXPECT_EQ((std::vector<int>{0}), rules.modifyAtCommit);
}

TEST_F(TextControlsTest, OneChangeEventPerChangeAndAStrippingHandlerKeepsTheCaret)
{
    struct CStrip {
        Edit2* box;
        std::vector<std::wstring> seen;
        int On(Element*, EventArgs*)
        {
            std::wstring t = box->GetText();
            seen.push_back(t);
            std::wstring kept;
            for (wchar_t c : t) {
                if (!wcschr(L"\"*/:<>?\\|", c))
                    kept.push_back(c);
            }
            if (kept != t)
                box->SetText(kept.c_str());
            return 0;
        }
    } strip{m_free, {}};
    m_free->AddHandler(LUM_EVT_TEXT_CHANGED, &strip, &CStrip::On);
    ASSERT_TRUE(m_driver.Click(m_window, "free"));
    ASSERT_TRUE(m_driver.Type(m_window, L"ab"));
    ASSERT_TRUE(m_driver.Key(m_window, VK_LEFT));
    ASSERT_TRUE(m_driver.Type(m_window, L"*"));
    EXPECT_EQ(L"ab", Text(m_free));
    EXPECT_EQ(1, m_free->GetCaret()); // after the kept "a", before "b"
    ASSERT_TRUE(m_driver.Type(m_window, L"c"));
    EXPECT_EQ(L"acb", Text(m_free));
    ASSERT_TRUE(m_driver.Key(m_window, VK_HOME)); // moves only: no event
    ASSERT_TRUE(m_driver.Key(m_window, VK_BACK)); // nothing to remove: no event
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"ab", L"a*b", L"ab", L"acb"}), strip.seen);
}

TEST_F(TextControlsTest, LongTextScrollsToTheCaretWhichBlinksOnTheLoopClock)
{
    ASSERT_TRUE(m_driver.Click(m_window, "free"));
    ASSERT_TRUE(m_driver.Type(m_window, std::wstring(30, L'w').c_str())); // 180 units in a 94 view
    EXPECT_DOUBLE_EQ(180 - 94, m_free->GetScrollX());
    ASSERT_TRUE(m_driver.Key(m_window, VK_HOME));
    EXPECT_EQ(0, m_free->GetScrollX());
    // The blinking ticks the window (a presenter draws on each delivery) only while focused.
    static int ticks;
    ticks = 0;
    m_window->SetWindowProc([](Window*, UINT msg, WPARAM, LPARAM, BOOL*) -> LRESULT {
        ticks += msg == WM_TIMER;
        return 0;
    });
    EXPECT_TRUE(m_free->IsCaretShown());
    m_driver.Advance(600);
    EXPECT_FALSE(m_free->IsCaretShown());
    m_driver.Advance(530);
    EXPECT_TRUE(m_free->IsCaretShown());
    EXPECT_GE(ticks, 2);
    App()->SetFocusedElement(nullptr);
    EXPECT_FALSE(m_free->IsCaretShown());
    int before = ticks;
    m_driver.Advance(2000);
    EXPECT_EQ(before, ticks);
    m_window->SetWindowProc(nullptr);
    m_short->SetText(L"");
    EXPECT_STREQ(L"name", m_short->GetHintText());
}

TEST_F(TextControlsTest, ComboListChoosesByClickAndByKeysAndEscKeepsTheIndex)
{
    CIds log;
    m_combo->AddHandler(LUM_EVT_COMBO_SELECTION_CHANGED, &log, &CIds::On);
    ASSERT_TRUE(m_driver.Click(m_window, "cmb"));
    ASSERT_TRUE(m_combo->IsDropDownOpen());
    Window* list = m_combo->GetPopupWindow();
    ASSERT_NE(nullptr, list);
    // Hovering highlights; the click on the third row chooses it and closes the list.
    ASSERT_TRUE(m_driver.ClickAt(list, 20, 2 * 20 + 10));
    EXPECT_FALSE(m_combo->IsDropDownOpen());
    EXPECT_EQ(2, m_combo->GetSelectedIndex());
    EXPECT_EQ(1u, log.ids.size());

    m_combo->SetSelectedIndex(0); // programmatic changes are raised too
    EXPECT_EQ(2u, log.ids.size());
    ASSERT_TRUE(m_driver.Key(m_window, VK_F4));
    ASSERT_TRUE(m_combo->IsDropDownOpen());
    EXPECT_EQ(0, m_combo->GetHighlightedIndex());
    ASSERT_TRUE(m_driver.Key(m_window, VK_DOWN));
    ASSERT_TRUE(m_driver.Key(m_window, VK_DOWN));
    EXPECT_EQ(0, m_combo->GetSelectedIndex()); // moving the highlight changes nothing yet
    ASSERT_TRUE(m_driver.Key(m_window, VK_RETURN));
    EXPECT_FALSE(m_combo->IsDropDownOpen());
    EXPECT_EQ(2, m_combo->GetSelectedIndex());
    EXPECT_EQ(3u, log.ids.size());

    ASSERT_TRUE(m_driver.Key(m_window, VK_DOWN, LUM_MOD_ALT));
    ASSERT_TRUE(m_combo->IsDropDownOpen());
    ASSERT_TRUE(m_driver.Key(m_window, VK_UP));
    ASSERT_TRUE(m_driver.Key(m_window, VK_ESCAPE));
    EXPECT_FALSE(m_combo->IsDropDownOpen());
    EXPECT_EQ(2, m_combo->GetSelectedIndex());
    EXPECT_EQ(3u, log.ids.size());
    EXPECT_EQ(m_window->GetHandle(), GetFocus()); // the owner keeps the keyboard
    EXPECT_EQ(m_window->GetHandle(), GetActiveWindow());

    // A press elsewhere and the loss of the focus close it unchanged too.
    ASSERT_TRUE(m_driver.Click(m_window, "cmb"));
    ASSERT_TRUE(m_combo->IsDropDownOpen());
    ASSERT_TRUE(m_driver.ClickAt(m_window, 230, 190));
    EXPECT_FALSE(m_combo->IsDropDownOpen());
    ASSERT_TRUE(m_driver.Click(m_window, "cmb"));
    ASSERT_TRUE(m_driver.Click(m_window, "cmb")); // a press on the box closes it
    EXPECT_FALSE(m_combo->IsDropDownOpen());
    ASSERT_TRUE(m_combo->OpenDropDown());
    App()->SetFocusedElement(m_free);
    EXPECT_FALSE(m_combo->IsDropDownOpen());
    EXPECT_EQ(2, m_combo->GetSelectedIndex());
    EXPECT_EQ(3u, log.ids.size());

    m_combo->SetEnabled(FALSE);
    EXPECT_FALSE(m_combo->OpenDropDown());
}

TEST_F(TextControlsTest, ComboListStaysOnTheWorkAreaAndKeepsItemData)
{
    NR_DESKTOP_FACTS facts;
    NrGetDesktopFacts(&facts);
    facts.workArea = RECT{0, 0, 1920, 110};
    NrSetDesktopFacts(&facts);
    ASSERT_TRUE(m_combo->OpenDropDown());
    RECT rc{};
    GetWindowRect(m_combo->GetPopupWindow()->GetHandle(), &rc);
    EXPECT_GE(rc.top, 0);
    EXPECT_LE(rc.bottom, 110);
    EXPECT_EQ(80, rc.right - rc.left); // as wide as the box
    m_combo->CloseDropDown(false);

    EXPECT_TRUE(m_combo->SetItemData(1, 41));
    EXPECT_EQ(41, m_combo->GetItemData(1));
    EXPECT_EQ(0, m_combo->GetItemData(5));
    EXPECT_FALSE(m_combo->SetItemData(3, 1));
}

TEST_F(TextControlsTest, ComboEditModeRaisesItsTextEventPerTypedChange)
{
    CIds log;
    m_combo->AddHandler(LUM_EVT_COMBO_TEXT_CHANGED, &log, &CIds::On);
    m_combo->AddHandler(LUM_EVT_COMBO_SELECTION_CHANGED, &log, &CIds::On);
    m_combo->SetEditMode(TRUE);
    m_combo->SetText(L"2026-1-5");
    m_combo->SetSel(0, -1);
    ASSERT_TRUE(m_driver.PressAt(m_window, "cmb", 0.3, 0.5)); // the text part: no list
    ASSERT_TRUE(m_driver.ReleaseAt(m_window, "cmb", 0.3, 0.5));
    EXPECT_FALSE(m_combo->IsDropDownOpen());
    ASSERT_TRUE(m_driver.Key(m_window, 'A', LUM_MOD_CTRL));
    ASSERT_TRUE(m_driver.Type(m_window, L"Trip"));
    ASSERT_TRUE(m_driver.Key(m_window, VK_BACK));
    EXPECT_STREQ(L"Tri", m_combo->GetText());
    EXPECT_EQ(std::vector<UINT>(5, LUM_EVT_COMBO_TEXT_CHANGED), log.ids);
    // The arrow opens the list; choosing an album leaves the typed text.
    ASSERT_TRUE(m_driver.PressAt(m_window, "cmb", 0.95, 0.5));
    ASSERT_TRUE(m_combo->IsDropDownOpen());
    ASSERT_TRUE(m_driver.Key(m_window, VK_DOWN));
    ASSERT_TRUE(m_driver.Key(m_window, VK_RETURN));
    EXPECT_EQ(0, m_combo->GetSelectedIndex());
    EXPECT_STREQ(L"one", m_combo->GetText());
    EXPECT_EQ(LUM_EVT_COMBO_SELECTION_CHANGED, log.ids.back());
    // Typing again, then choosing the entry that is still selected: the choice replaces the
    // text and is raised, as any choice is.
    ASSERT_TRUE(m_driver.PressAt(m_window, "cmb", 0.3, 0.5));
    ASSERT_TRUE(m_driver.ReleaseAt(m_window, "cmb", 0.3, 0.5));
    ASSERT_TRUE(m_driver.Type(m_window, L"x"));
    size_t before = log.ids.size();
    ASSERT_TRUE(m_driver.PressAt(m_window, "cmb", 0.95, 0.5));
    ASSERT_TRUE(m_combo->IsDropDownOpen());
    ASSERT_TRUE(m_driver.Key(m_window, VK_HOME));
    ASSERT_TRUE(m_driver.Key(m_window, VK_RETURN));
    EXPECT_EQ(0, m_combo->GetSelectedIndex());
    EXPECT_STREQ(L"one", m_combo->GetText());
    ASSERT_EQ(before + 1, log.ids.size());
    EXPECT_EQ(LUM_EVT_COMBO_SELECTION_CHANGED, log.ids.back());
}

TEST_F(TextControlsTest, SnapshotOfAnOpenComboList)
{
    std::unique_ptr<ITextMeasurer> pango(LumCreatePangoMeasurer());
    App()->SetTextMeasurer(pango.get());
    m_combo->SetSelectedIndex(1);
    m_free->SetText(L"selected text");
    ASSERT_TRUE(m_driver.Click(m_window, "free"));
    m_free->SetSel(0, 8);
    ASSERT_TRUE(m_driver.Click(m_window, "cmb"));
    ASSERT_TRUE(m_driver.Key(m_window, VK_DOWN)); // the third row highlighted
    ASSERT_TRUE(m_combo->IsDropDownOpen());
    std::filesystem::create_directories(SnapshotFolder());
    std::string owner = (SnapshotFolder() / "combo_owner.png").string();
    std::string list = (SnapshotFolder() / "combo_list.png").string();
    ASSERT_TRUE(m_driver.Snapshot(m_window, owner.c_str())) << m_driver.LastError();
    ASSERT_TRUE(m_driver.Snapshot(m_combo->GetPopupWindow(), list.c_str())) << m_driver.LastError();
    EXPECT_GT(std::filesystem::file_size(list), 100u);
    m_combo->CloseDropDown(false);
    App()->SetTextMeasurer(nullptr);
}

TEST_F(TextControlsTest, SliderThumbPressWithoutMoveChangesNothing)
{
    auto* sld = static_cast<Slider*>(Find(m_root.Get(), "sld"));
    CIds log;
    sld->AddHandler(LUM_EVT_VALUE_CHANGED, &log, &CIds::On);
    ASSERT_TRUE(m_driver.PressAt(m_window, "thumb"));
    ASSERT_TRUE(m_driver.ReleaseAt(m_window, "thumb"));
    EXPECT_EQ(2, sld->GetValue());
    EXPECT_TRUE(log.ids.empty());
    // Grabbed off its centre, the thumb keeps that grip while dragged: no jump.
    ASSERT_TRUE(m_driver.PressAt(m_window, "thumb", 0.9, 0.5));
    // Pressed at x 27 (the centre is at 22.4), moved 7 to the right: the value moves by 7 units'
    // worth, where a jump to the pointer would have given 3.26.
    ASSERT_TRUE(m_driver.DragToPoint(m_window, 34, 100));
    EXPECT_NEAR(2 + 10 * 7.0 / 92, sld->GetValue(), 0.02);
    ASSERT_TRUE(m_driver.ReleaseAtPoint(m_window, 34, 100));
}

TEST_F(TextControlsTest, SnapRoundsToTheSmallChange)
{
    auto* ru = static_cast<Slider*>(Find(m_root.Get(), "ru"));
    EXPECT_TRUE(ru->IsSnapToTick());
    ru->SetValue(12.3456);
    EXPECT_DOUBLE_EQ(12.35, ru->GetValue());
    ASSERT_TRUE(m_driver.PressAt(m_window, "ru", 0.37, 0.5));
    ASSERT_TRUE(m_driver.ReleaseAt(m_window, "ru", 0.37, 0.5));
    double v = ru->GetValue();
    EXPECT_NE(12.35, v);
    EXPECT_DOUBLE_EQ(std::round(v * 100) / 100, v);
}

TEST_F(TextControlsTest, AHeldArrowGivesStepsAndOneEndAtKeyUp)
{
    auto* sld = static_cast<Slider*>(Find(m_root.Get(), "sld"));
    struct CTypes {
        std::vector<int> types;
        int On(Element*, EventArgs* a)
        {
            types.push_back(LumGetScrollEventType(a));
            return 0;
        }
    } log;
    sld->AddHandler(LUM_EVT_VALUE_CHANGED, &log, &CTypes::On);
    App()->SetFocusedElement(sld);
    HWND h = m_window->GetHandle();
    SetFocus(h);
    PostMessageW(h, WM_KEYDOWN, VK_RIGHT, 1);
    for (int i = 0; i < 4; ++i)
        PostMessageW(h, WM_KEYDOWN, VK_RIGHT, 0x40000001); // auto-repeat
    PostMessageW(h, WM_KEYUP, VK_RIGHT, static_cast<LPARAM>(0xC0000001));
    m_driver.Pump();
    EXPECT_EQ((std::vector<int>{4, 4, 4, 4, 4, 5}), log.types);
    EXPECT_EQ(7, sld->GetValue());
}

TEST_F(TextControlsTest, ScrollPanelShowsAnItemAndItsBarDrags)
{
    auto* scr = static_cast<ScrollPanel*>(Find(m_root.Get(), "scr"));
    Element* stack = Find(m_root.Get(), "stack");
    EXPECT_EQ(3, scr->FindChild(Find(m_root.Get(), "deep")));
    EXPECT_EQ(-1, scr->FindChild(m_free));
    EXPECT_TRUE(scr->ShowItem(3)); // rows 90..120 in a 40 view
    EXPECT_EQ(80, scr->GetVerticalOffset());
    EXPECT_TRUE(scr->ShowItem(1));
    EXPECT_EQ(30, scr->GetVerticalOffset());
    EXPECT_FALSE(scr->ShowItem(9));
    scr->SetVerticalOffset(110);
    // Content that shrank: -1 measures again and brings the offset back in range.
    for (int i = 0; i < 3; ++i)
        stack->RemoveChild(stack->GetChild(stack->GetChildCount() - 1));
    EXPECT_TRUE(scr->ShowItem(-1));
    EXPECT_EQ(20, scr->GetVerticalOffset());
    EXPECT_TRUE(scr->IsBarShown());

    scr->SetVerticalOffset(0);
    m_window->UpdateLayout(true);
    LumRect thumb = scr->GetBarThumb();
    int x = static_cast<int>(thumb.x + thumb.width / 2);
    int y = static_cast<int>(thumb.y + thumb.height / 2);
    HWND h = m_window->GetHandle();
    PostMessageW(h, WM_LBUTTONDOWN, 1, MAKELPARAM(x, y));
    PostMessageW(h, WM_MOUSEMOVE, 1, MAKELPARAM(x, y + 30));
    PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(x, y + 30));
    m_driver.Pump();
    EXPECT_EQ(20, scr->GetVerticalOffset()); // dragged to the end
}

TEST_F(TextControlsTest, GridColumnsInsertedAndRemovedAndAStarColumnTakesTheRest)
{
    auto* grd = static_cast<Grid*>(Find(m_root.Get(), "grd"));
    Element* c0 = Find(m_root.Get(), "c0");
    Element* c1 = Find(m_root.Get(), "c1");
    m_window->UpdateLayout(true);
    EXPECT_EQ(60, c0->GetActualWidth());
    EXPECT_EQ(140, c1->GetActualWidth()); // the star column takes the rest
    // The compare view: all but the first removed, then a second share of one.
    EXPECT_TRUE(grd->RemoveDefinition(1));
    EXPECT_FALSE(grd->RemoveDefinition(1));
    EXPECT_TRUE(grd->InsertDefinition(0, {0, 2, 1.0}));
    EXPECT_TRUE(grd->RemoveDefinition(1));
    EXPECT_TRUE(grd->InsertDefinition(1, {16, 2, 1.0}));
    EXPECT_FALSE(grd->InsertDefinition(5, {16, 2, 1.0}));
    EXPECT_FALSE(grd->InsertDefinition(0, {16, 7, 1.0}));
    m_window->UpdateLayout(true);
    EXPECT_EQ(100, c0->GetActualWidth());
    EXPECT_EQ(100, c1->GetActualWidth());
    EXPECT_EQ(2, grd->GetColumnCount());
    LumGridDefinition d;
    ASSERT_TRUE(grd->GetDefinition(1, &d));
    EXPECT_EQ(2, d.kind);
    EXPECT_EQ(1.0, d.share);
    EXPECT_EQ(LUM_KIND_GRID_PANEL, grd->GetType());
}

// A multi-line box 60 units of text wide (ten characters of the fixed metrics) and three
// lines and a third high, beside a one-line box and the window's default button.
class MultiLineEditTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        NrResetDesktopFacts();
        NrSetClipboardHooks(nullptr);
        m_root.Reset(Load(R"(<Canvas Name="root">
            <Edit Name="lines" Left="0" Top="0" Width="66" Height="50" MultiLine="true" MaxLength="40"/>
            <Edit Name="one" Left="0" Top="60" Width="66" Height="20"/>
            <Button Name="ok" Left="0" Top="90" Width="40" Height="20" IsDefault="true"/>
          </Canvas>)"));
        ASSERT_TRUE(m_root);
        m_window = Show(m_root.Get(), 120, 120);
        m_lines = static_cast<Edit2*>(Find(m_root.Get(), "lines"));
        m_one = static_cast<Edit2*>(Find(m_root.Get(), "one"));
        Find(m_root.Get(), "ok")->AddHandler(LUM_EVT_CLICK, this, &MultiLineEditTest::OnOk);
        ASSERT_TRUE(m_lines->IsMultiLine());
        ASSERT_FALSE(m_one->IsMultiLine());
    }
    void TearDown() override
    {
        NrSetClipboardHooks(nullptr);
        NrResetDesktopFacts();
        m_root.Reset();
        LumoraTest::TearDown();
    }
    int OnOk(Element*, EventArgs*)
    {
        ++m_presses;
        return 0;
    }
    std::vector<std::wstring> Lines()
    {
        std::wstring text = m_lines->GetText();
        std::vector<std::wstring> out;
        for (const LumTextLine& l : m_lines->GetLines())
            out.push_back(text.substr(static_cast<size_t>(l.start), static_cast<size_t>(l.end - l.start)));
        return out;
    }
    int Caret() { return m_lines->GetCaret(); }

    Ref<Element> m_root;
    Window* m_window = nullptr;
    Edit2* m_lines = nullptr;
    Edit2* m_one = nullptr;
    int m_presses = 0;
};

// Enter starts a new line in the multi-line box and goes no further; in a one-line box it is
// the default button's.
TEST_F(MultiLineEditTest, EnterStartsANewLineAndNoDefaultButtonSeesIt)
{
    ASSERT_TRUE(m_driver.Click(m_window, "lines"));
    ASSERT_TRUE(m_driver.Type(m_window, L"Hello"));
    ASSERT_TRUE(m_driver.Key(m_window, VK_RETURN));
    ASSERT_TRUE(m_driver.Type(m_window, L"there"));
    EXPECT_EQ(std::wstring(m_lines->GetText()), L"Hello\nthere");
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"Hello", L"there"}));
    EXPECT_EQ(m_presses, 0);
    ASSERT_TRUE(m_driver.Click(m_window, "one"));
    ASSERT_TRUE(m_driver.Type(m_window, L"x"));
    ASSERT_TRUE(m_driver.Key(m_window, VK_RETURN));
    EXPECT_EQ(std::wstring(m_one->GetText()), L"x");
    EXPECT_EQ(m_presses, 1);
}

// Lines break after the blanks of the last word that fits; a word wider than the box breaks
// where it must; line breaks stay, empty lines too. No line is wider than the box.
TEST_F(MultiLineEditTest, TextWrapsAtWordsInsideTheBoxWidth)
{
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> lines;
    } cases[] = {
        {L"aaaa bbbb cccc", {L"aaaa bbbb ", L"cccc"}},
        {L"one two three four", {L"one two ", L"three four"}},
        {L"abcdefghijklmnopqrstuvwxyz", {L"abcdefghij", L"klmnopqrst", L"uvwxyz"}},
        {L"ab\n\ncd", {L"ab", L"", L"cd"}},
        {L"", {L""}},
    };
    for (const Case& c : cases) {
        m_lines->SetText(c.text);
        EXPECT_EQ(Lines(), c.lines) << NrWideToUtf8(c.text);
        const auto& lines = m_lines->GetLines();
        for (size_t i = 0; i < lines.size(); ++i) {
            int end = lines[i].end;
            while (end > lines[i].start && m_lines->GetText()[end - 1] == L' ')
                --end;
            EXPECT_LE(m_lines->OffsetInLine(static_cast<int>(i), end), 60) << i;
        }
    }
}

// Up and Down go from line to line keeping the caret's x (first and last line: to the text's
// ends), Home and End to the line's ends, Ctrl with them to the text's, Shift selects. The
// wrapped line "012345678 " is narrower than the first line: the caret's x lies past its end.
TEST_F(MultiLineEditTest, ArrowsMoveTheCaretByLine)
{
    ASSERT_TRUE(m_driver.Click(m_window, "lines"));
    m_lines->SetText(L"0123456789\nab\n012345678 x");
    ASSERT_EQ(Lines(), (std::vector<std::wstring>{L"0123456789", L"ab", L"012345678 ", L"x"}));
    struct Step {
        UINT vk;
        UINT mods;
        int caret;
        int anchor;
    } steps[] = {
        {VK_HOME, LUM_MOD_CTRL, 0, 0},
        {VK_END, 0, 10, 10},
        {VK_DOWN, 0, 13, 13}, // "ab" is shorter: its end
        {VK_DOWN, 0, 23, 23}, // the wrapped line's last place: before the blank it hangs
        {VK_UP, 0, 13, 13},
        {VK_UP, 0, 10, 10}, // the x of the first line kept across the short one
        {VK_UP, 0, 0, 0},   // above the first line: the start
        {VK_END, LUM_MOD_CTRL, 25, 25},
        {VK_HOME, 0, 24, 24}, // the start of the wrapped "x" line
        {VK_UP, LUM_MOD_SHIFT, 14, 24},
        {VK_END, 0, 23, 23},
        {VK_DOWN, 0, 25, 25},
        {VK_DOWN, 0, 25, 25}, // below the last line: the end
        {VK_HOME, LUM_MOD_CTRL, 0, 0},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(m_driver.Key(m_window, s.vk, s.mods));
        int start = 0, end = 0;
        m_lines->GetSel(&start, &end);
        EXPECT_EQ(Caret(), s.caret) << s.vk << " " << s.mods << " to " << s.caret;
        EXPECT_EQ(std::min(s.caret, s.anchor), start) << s.caret;
        EXPECT_EQ(std::max(s.caret, s.anchor), end) << s.caret;
    }
}

// Lines below the box scroll into view with the caret; a press places the caret on the line
// under the pointer.
TEST_F(MultiLineEditTest, TheCaretsLineScrollsIntoViewAndAPressFindsItsLine)
{
    ASSERT_TRUE(m_driver.Click(m_window, "lines"));
    ASSERT_TRUE(m_driver.Type(m_window, L"1"));
    for (const wchar_t* line : {L"2", L"3", L"4", L"5", L"6"}) {
        ASSERT_TRUE(m_driver.Key(m_window, VK_RETURN));
        ASSERT_TRUE(m_driver.Type(m_window, line));
    }
    const double h = m_lines->GetLineHeight();
    EXPECT_DOUBLE_EQ(6 * h - 50, m_lines->GetScrollY());
    ASSERT_TRUE(m_driver.Key(m_window, VK_HOME, LUM_MOD_CTRL));
    EXPECT_EQ(0, m_lines->GetScrollY());
    // The wheel scrolls the lines (not past the last); Page Down moves the caret by the lines
    // the box shows but one.
    ASSERT_TRUE(m_driver.Wheel(m_window, "lines", -120));
    EXPECT_DOUBLE_EQ(6 * h - 50, m_lines->GetScrollY());
    ASSERT_TRUE(m_driver.Wheel(m_window, "lines", 120));
    EXPECT_EQ(0, m_lines->GetScrollY());
    ASSERT_TRUE(m_driver.Key(m_window, VK_NEXT));
    EXPECT_EQ(4, Caret()) << "the start of the third line";
    m_lines->SetText(L"0123456789\nabcdef");
    // x 33: 30 units into the text, after five characters; y 22: the second line.
    ASSERT_TRUE(m_driver.PressAt(m_window, "lines", 0.5, 0.45));
    ASSERT_TRUE(m_driver.ReleaseAt(m_window, "lines", 0.5, 0.45));
    EXPECT_EQ(16, Caret());
}

// A paste keeps its line breaks (one character each); the length limit refuses the rest with
// the bell; Tab leaves the box for the next control and types nothing.
TEST_F(MultiLineEditTest, PasteKeepsLinesTheLimitHoldsAndTabMovesOn)
{
    ASSERT_TRUE(m_driver.Click(m_window, "lines"));
    NrSetClipboardText(L"ab\r\ncd\re");
    ASSERT_TRUE(m_driver.Key(m_window, 'V', LUM_MOD_CTRL));
    EXPECT_EQ(std::wstring(m_lines->GetText()), L"ab\ncd\ne");
    UINT beeps = NrGetBeepCount();
    ASSERT_TRUE(m_driver.Type(m_window, std::wstring(40, L'x').c_str()));
    EXPECT_EQ(wcslen(m_lines->GetText()), 40u);
    EXPECT_GT(NrGetBeepCount(), beeps);
    ASSERT_TRUE(m_driver.Key(m_window, VK_TAB));
    EXPECT_EQ(App()->GetFocusedElement(), m_one);
    EXPECT_EQ(wcslen(m_lines->GetText()), 40u);
}

} // namespace
} // namespace lumtest
