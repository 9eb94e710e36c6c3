// Controls through the real input path: check box, edit, combo box, slider, scroll panel,
// image sources of the three formats, the popup menu.
#include "lumora_fixture.h"
#include "test_pictures.h"
#include "win/desktop.h"

namespace lumtest {
namespace {

// Drives one canvas of controls in a 200 by 150 window and checks both their state and the events
// they raise. Clicks and keys go through m_driver by element name, while drags and wheel turns are
// posted as window messages and take effect at the next Pump. Handlers are small local recorders
// whose lists show the order and number of events. The picture tests feed the image from files in
// m_dir or from a provider object, and the menu test loads a second tree of its own.
class ControlsTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        // The tests with raw mouse positions depend on these places and sizes, so moving a control
        // here means working out their coordinates again. The image has no size, so that it takes
        // that of its picture.
        m_root.Reset(Load(R"(<Canvas Name="root">
            <CheckBox Name="chk" Text="Split" Left="0" Top="0"/>
            <Edit Name="edt" Left="0" Top="30" Width="100" Height="20" MaxLength="6"/>
            <ComboBox Name="cmb" Items="one;two;three" Left="0" Top="60" Width="80" Height="20"/>
            <Slider Name="sld" Left="0" Top="90" Width="100" Height="20" Minimum="0" Maximum="10" Value="2"/>
            <ScrollPanel Name="scr" Left="120" Top="0" Width="50" Height="40">
              <StackPanel><Element Height="30"/><Element Height="30"/><Element Height="30"/></StackPanel>
            </ScrollPanel>
            <Image Name="img" Left="120" Top="60"/>
          </Canvas>)"));
        ASSERT_TRUE(m_root);
        m_window = Show(m_root.Get(), 200, 150);
    }
    void TearDown() override
    {
        m_root.Reset();
        LumoraTest::TearDown();
    }
    // Notes each event as name:id, so one log can serve several elements and still show who raised
    // what, in order.
    struct CLog {
        std::vector<std::string> seen;
        int On(Element* s, EventArgs* a)
        {
            seen.push_back(std::string(s->GetName()) + ":" + std::to_string(LumGetEventId(a)));
            return 0;
        }
    };
    Ref<Element> m_root;
    Window* m_window = nullptr;
};

TEST_F(ControlsTest, CheckBoxTogglesBeforeTheClick)
{
    auto* chk = static_cast<CheckBox*>(Find(m_root.Get(), "chk"));
    struct Seen {
        CheckBox* box;
        std::vector<int> states;
        int On(Element*, EventArgs*)
        {
            states.push_back(box->IsChecked());
            return 0;
        }
    } seen{chk, {}};
    chk->AddHandler(LUM_EVT_CLICK, &seen, &Seen::On);
    ASSERT_TRUE(m_driver.Click(m_window, "chk")) << m_driver.LastError();
    ASSERT_TRUE(m_driver.Click(m_window, "chk"));
    // The handler reads the box during the click. If the toggle came after the event, the list
    // would be 0, 1 instead.
    EXPECT_EQ((std::vector<int>{1, 0}), seen.states);
    chk->SetChecked(TRUE);
    EXPECT_TRUE(chk->IsChecked());
}

TEST_F(ControlsTest, EditTakesTypedTextWithinItsLimit)
{
    auto* edt = static_cast<Edit2*>(Find(m_root.Get(), "edt"));
    CLog log;
    edt->AddHandler(LUM_EVT_TEXT_CHANGED, &log, &CLog::On);
    ASSERT_TRUE(m_driver.Click(m_window, "edt"));
    EXPECT_EQ(edt, App()->GetFocusedElement());
    ASSERT_TRUE(m_driver.Type(m_window, L"abc\x01"));  // a control character is not text
    // Removes the c, leaving "ab"; of "defgh" four letters then fit the limit of six, which gives
    // "abdefg".
    ASSERT_TRUE(m_driver.Key(m_window, VK_BACK));
    ASSERT_TRUE(m_driver.Type(m_window, L"defgh"));
    wchar_t buf[16];
    EXPECT_EQ(6, edt->GetText(buf, 16));
    EXPECT_STREQ(L"abdefg", buf);
    // The size counts the terminator, so room for 4 gives three letters and the return value 3.
    EXPECT_EQ(3, edt->GetText(buf, 4));
    EXPECT_STREQ(L"abd", buf);
    // With no buffer or no room nothing can be written, and the length is reported as 0 rather
    // than as the size needed.
    EXPECT_EQ(0, edt->GetText(nullptr, 4));
    EXPECT_EQ(0, edt->GetText(buf, 0));
    EXPECT_EQ(8u, log.seen.size());  // a, b, c, backspace, d, e, f, g ("h" is over the limit)
}

TEST_F(ControlsTest, ComboAndSliderFollowKeysAndPresses)
{
    auto* cmb = static_cast<ComboBox*>(Find(m_root.Get(), "cmb"));
    auto* sld = static_cast<Slider*>(Find(m_root.Get(), "sld"));
    CLog log;
    cmb->AddHandler(LUM_EVT_COMBO_SELECTION_CHANGED, &log, &CLog::On);
    struct Values {
        std::vector<double> seen;
        std::vector<int> types;
        int On(Element*, EventArgs* a)
        {
            seen.push_back(LumGetScrollNewValue(a));
            types.push_back(LumGetScrollEventType(a));
            return 0;
        }
    } values;
    sld->AddHandler(LUM_EVT_VALUE_CHANGED, &values, &Values::On);

    ASSERT_TRUE(m_driver.Click(m_window, "cmb"));  // opens the list; Esc closes it unchanged
    EXPECT_TRUE(cmb->IsDropDownOpen());
    ASSERT_TRUE(m_driver.Key(m_window, VK_ESCAPE));
    EXPECT_FALSE(cmb->IsDropDownOpen());
    EXPECT_EQ(-1, cmb->GetSelectedIndex());
    // From -1 the presses select 0, 1 and 2.
    for (int i = 0; i < 4; ++i)  // the fourth is at the last item already
        ASSERT_TRUE(m_driver.Key(m_window, VK_DOWN));
    EXPECT_EQ(2, cmb->GetSelectedIndex());
    EXPECT_STREQ(L"three", cmb->GetItemText(2));
    // One event for each real change: neither the closing with Esc nor the fourth press adds one.
    EXPECT_EQ(3u, log.seen.size());
    EXPECT_FALSE(cmb->SetSelectedIndex(3));
    EXPECT_EQ(nullptr, cmb->GetItemText(3));

    // The centre is x = 50, and on a track from 4 to 96 that is (50 - 4) / 9.2 = 5.
    ASSERT_TRUE(m_driver.Click(m_window, "sld"));  // the centre of the track
    EXPECT_DOUBLE_EQ(5, sld->GetValue());
    ASSERT_TRUE(m_driver.Key(m_window, VK_RIGHT));
    // Shift makes no difference to the step: the value goes from 6 back to 5.
    ASSERT_TRUE(m_driver.Key(m_window, VK_LEFT, LUM_MOD_SHIFT));
    // Each gesture: its steps, then its end (the release of the button or of the key).
    EXPECT_EQ((std::vector<double>{5, 5, 6, 6, 5, 5}), values.seen);
    EXPECT_EQ((std::vector<int>{LUM_SCROLL_STEP, LUM_SCROLL_END, LUM_SCROLL_STEP, LUM_SCROLL_END, LUM_SCROLL_STEP,
                                LUM_SCROLL_END}),
              values.types);
    // A drag: steps while the button is down (past the end of the track too), the end on release.
    // The track runs from 4 to 96, so x = 4 + 9.2 v is the value v.
    values.seen.clear();
    values.types.clear();
    HWND h = m_window->GetHandle();
    // The points give (27 - 4) / 9.2 = 2.5 and (73 - 4) / 9.2 = 7.5, and 190 would give about 20,
    // which is held at 10. That last point is also outside the slider, so the drag has to go on
    // beyond its box. The height of 100 is the middle of a slider that starts at 90 and is 20
    // high.
    PostMessageW(h, WM_LBUTTONDOWN, 1, MAKELPARAM(27, 100));
    PostMessageW(h, WM_MOUSEMOVE, 1, MAKELPARAM(73, 100));
    PostMessageW(h, WM_MOUSEMOVE, 1, MAKELPARAM(190, 100));
    PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(190, 100));
    m_driver.Pump();
    ASSERT_EQ(4u, values.seen.size());
    EXPECT_NEAR(2.5, values.seen[0], 1e-9);
    EXPECT_NEAR(7.5, values.seen[1], 1e-9);
    EXPECT_EQ(10, values.seen[2]);
    EXPECT_EQ(10, values.seen[3]);
    EXPECT_EQ((std::vector<int>{LUM_SCROLL_STEP, LUM_SCROLL_STEP, LUM_SCROLL_STEP, LUM_SCROLL_END}), values.types);
    sld->SetValue(50);
    EXPECT_DOUBLE_EQ(10, sld->GetValue());
}

TEST_F(ControlsTest, ScrollPanelClipsAndScrollsItsContent)
{
    auto* scr = static_cast<ScrollPanel*>(Find(m_root.Get(), "scr"));
    // Three children of 30 each. With 40 visible the offset can reach 90 - 40 = 50, which is where
    // the 500 below ends up.
    EXPECT_EQ(90, scr->GetExtentHeight());
    scr->SetVerticalOffset(500);
    EXPECT_EQ(50, scr->GetVerticalOffset());
    // The new offset moves the content only at the next layout, so the loop has to run before
    // positions are read.
    m_driver.Pump();
    Element* content = scr->GetChild(0);
    EXPECT_EQ(-50, content->GetCanvasTop());
    // Outside the panel's box nothing of its content can be hit.
    EXPECT_EQ(m_root.Get(), m_window->HitTest(130, 45));
    // The third child covers 60 to 90 of the content; moved up by 50 it lies at 10 to 40, so 30
    // falls on it.
    EXPECT_EQ(scr->GetChild(0)->GetChild(2), m_window->HitTest(130, 30));
    // One notch of the wheel upwards takes 48 off the offset, from 50 to 2.
    PostMessageW(m_window->GetHandle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(130, 10));
    m_driver.Pump();
    EXPECT_EQ(2, scr->GetVerticalOffset());
}

TEST_F(ControlsTest, ImagesLoadFromThreeFormatsAndBadFilesFailCleanly)
{
    auto* img = static_cast<Image*>(Find(m_root.Get(), "img"));
    ASSERT_TRUE(WritePng(m_dir / "red.png", 8, 6, 0xFFFF0000));
    m_dir.WriteFile("green.bmp", MakeBmp(5, 4, 0, 255, 0));
    m_dir.WriteFile("blue.jpg", MakeJpeg(16, 8, 0, 0, 255));
    struct Case {
        const char* file;
        int w, h;
        uint32_t near;
    } cases[] = {{"red.png", 8, 6, 0xFFFF0000}, {"green.bmp", 5, 4, 0xFF00FF00}, {"blue.jpg", 16, 8, 0xFF0000FF}};
    for (const Case& c : cases) {
        std::wstring path = NrUtf8ToWide((m_dir / c.file).string());
        ASSERT_TRUE(img->SetSource(path.c_str())) << c.file << ": " << LumGetLastErrorText();
        auto bmp = img->GetBitmap();
        ASSERT_TRUE(bmp);
        EXPECT_EQ(c.w, bmp->width) << c.file;
        EXPECT_EQ(c.h, bmp->height) << c.file;
        uint32_t p = bmp->pixels[0];
        // Compares alpha, red, green and blue one byte at a time. The margin of 3 is there for
        // JPEG, which does not keep colours exactly. BMP and JPEG pictures are expected to come
        // out opaque.
        for (int shift : {0, 8, 16, 24})
            EXPECT_NEAR(static_cast<int>((c.near >> shift) & 0xFF), static_cast<int>((p >> shift) & 0xFF), 3) << c.file;
        m_driver.Pump();
        EXPECT_EQ(c.w, img->GetActualWidth()) << c.file;
    }
    // A program-relative path resolves against the program folder.
    m_dir.WriteFile("UI/pic.bmp", MakeBmp(2, 2, 1, 2, 3));
    EXPECT_TRUE(img->SetSource(L"\\UI\\pic.bmp")) << LumGetLastErrorText();

    // Sixty bytes keep the headers readable but not all the pixels, so the failure must be the one
    // about pixel data.
    std::string truncated = MakeBmp(5, 4, 0, 0, 0).substr(0, 60);
    m_dir.WriteFile("cut.bmp", truncated);
    m_dir.WriteFile("cut.jpg", MakeJpeg(16, 16, 9, 9, 9).substr(0, 40));
    m_dir.WriteFile("text.png", "not a picture");
    const std::pair<const char*, const char*> bad[] = {
        {"missing.png", "cannot open image file"},
        {"cut.bmp", "pixel data cut short"},
        {"cut.jpg", "cannot decode JPEG"},
        {"text.png", "not a PNG, BMP or JPEG"},
    };
    for (const auto& [file, reason] : bad) {
        std::wstring path = NrUtf8ToWide((m_dir / file).string());
        EXPECT_FALSE(img->SetSource(path.c_str())) << file;
        EXPECT_NE(std::string(LumGetLastErrorText()).find(reason), std::string::npos) << file << ": " << LumGetLastErrorText();
        EXPECT_STREQ(L"\\UI\\pic.bmp", img->GetSource()) << file;  // the picture before stays
    }
    // A null source is a valid way to clear the image, so it succeeds where the bad files above
    // failed.
    EXPECT_TRUE(img->SetSource(nullptr));
    EXPECT_FALSE(img->GetBitmap());
}

TEST_F(ControlsTest, ImageProvidersGiveDibsOrFileBytes)
{
    auto* img = static_cast<Image*>(Find(m_root.Get(), "img"));
    CTestThumb thumb;
    // A BMP file starts with a file header of 14 bytes; a packed DIB is what follows it.
    thumb.bytes = MakeBmp(3, 2, 10, 20, 30).substr(14);  // the packed DIB inside a BMP file
    thumb.w = 3;
    thumb.h = 2;
    ASSERT_TRUE(img->SetImageThumb(&thumb)) << LumGetLastErrorText();
    // One reference is the test's and one the image's, which keeps the provider so that Refresh
    // can ask it again.
    EXPECT_EQ(2, thumb.refs);
    ASSERT_TRUE(img->GetBitmap());
    EXPECT_EQ(3, img->GetBitmap()->width);
    // The colour 10, 20, 30 is 0A, 14, 1E in hex, below a full alpha byte.
    EXPECT_EQ(0xFF0A141Eu, img->GetBitmap()->pixels[0]);

    // Format 0 means the bytes are a whole picture file. The provider is changed behind the
    // image's back, so nothing is read until Refresh.
    thumb.format = 0;
    thumb.bytes = MakeJpeg(8, 4, 200, 200, 200);
    ASSERT_TRUE(img->Refresh());
    EXPECT_EQ(8, img->GetBitmap()->width);
    thumb.format = 2;
    // With format 2 having no picture is a success and leaves the bitmap empty, unlike the bad
    // bytes below, which make Refresh fail.
    EXPECT_TRUE(img->Refresh());
    EXPECT_FALSE(img->GetBitmap());
    const std::pair<int, std::string> bad[] = {{1, "short"}, {0, "garbage bytes"}, {1, ""}};
    for (const auto& [format, bytes] : bad) {
        thumb.format = format;
        thumb.bytes = bytes;
        EXPECT_FALSE(img->Refresh()) << format << " " << bytes;
        EXPECT_FALSE(img->GetBitmap());
        EXPECT_NE(std::string(LumGetLastErrorText()).find("picture of an image provider"), std::string::npos);
    }
    // A file source replaces the provider and lets it go.
    ASSERT_TRUE(WritePng(m_dir / "p.png", 4, 4, 0xFF000000));
    EXPECT_TRUE(img->SetSource(NrUtf8ToWide((m_dir / "p.png").string()).c_str()));
    // Back to the test's own reference, so the image holds no pointer to this local object when
    // the test ends.
    EXPECT_EQ(1, thumb.refs);
}

TEST_F(ControlsTest, PopupMenuItemsClickAndCloseTheMenu)
{
    Ref<Element> menu(Load(R"(<Menu Name="menu"><StackPanel>
        <MenuItem Name="Itm_A" Text="First" Height="20"/><MenuItem Name="Itm_B" Text="Second" Height="20"/>
      </StackPanel></Menu>)"));
    ASSERT_TRUE(menu);
    CLog log;
    Find(menu.Get(), "Itm_B")->AddHandler(LUM_EVT_MENU_ITEM_CLICK, &log, &CLog::On);
    menu->AddHandler(LUM_EVT_MENU_CLOSED, &log, &CLog::On);
    ASSERT_TRUE(LumShowPopupMenu(menu.Get(), m_window, 30, 40));
    Window* popup = m_driver.FindWindow(L"LumPopupMenu");
    ASSERT_NE(nullptr, popup);
    RECT rc{};
    GetWindowRect(popup->GetHandle(), &rc);
    EXPECT_EQ(30, rc.left);
    EXPECT_EQ(40, rc.top);
    ASSERT_TRUE(m_driver.Click(popup, "Itm_B")) << m_driver.LastError();
    // The item's click comes before the menu's closing, so a click handler runs ahead of any
    // closing handler.
    EXPECT_EQ((std::vector<std::string>{"Itm_B:" + std::to_string(LUM_EVT_MENU_ITEM_CLICK),
                                        "menu:" + std::to_string(LUM_EVT_MENU_CLOSED)}),
              log.seen);
    EXPECT_EQ(nullptr, m_driver.FindWindow(L"LumPopupMenu"));
    EXPECT_FALSE(LumShowPopupMenu(nullptr, m_window, 0, 0));

    // A press in another window closes the menu and does nothing else there.
    log.seen.clear();
    // Shows the same tree again: closing the menu took away its window but left the elements
    // usable.
    ASSERT_TRUE(LumShowPopupMenu(menu.Get(), m_window, 30, 40));
    auto* chk = static_cast<CheckBox*>(Find(m_root.Get(), "chk"));
    ASSERT_TRUE(m_driver.Click(m_window, "chk"));
    // The press was used up by closing the menu, so the box under it stays unchecked, and the log
    // holds only the closing.
    EXPECT_FALSE(chk->IsChecked());
    EXPECT_EQ(std::vector<std::string>{"menu:" + std::to_string(LUM_EVT_MENU_CLOSED)}, log.seen);
    EXPECT_EQ(nullptr, m_driver.FindWindow(L"LumPopupMenu"));
}

}  // namespace
}  // namespace lumtest
