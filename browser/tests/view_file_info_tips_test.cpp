// The photo tip on the virtual clock: a second of rest on a photo shows its name (shortened in
// the middle past 40 characters), frame size, shooting time in the user's locale and exposure
// values; moving on restarts the wait, leaving hides it, and it stays inside the canvas.
#include <gtest/gtest.h>

#include "testing/env_guard.h"
#include "tips_fixture.h"

namespace {

std::wstring NameOf(int length, wchar_t fill)
{
    std::wstring name(static_cast<size_t>(length - 4), fill);
    for (size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<wchar_t>(L'a' + i % 26);
    return name + L".jpg";
}

} // namespace

TEST(ShortenMiddle, CountsCharactersAndKeepsBothEnds)
{
    const std::wstring forty = NameOf(40, L'a');
    const std::wstring fortyOne = NameOf(41, L'a');
    struct Case {
        std::wstring text;
        int most;
        std::wstring expected;
    } cases[] = {
        {forty, 40, forty},
        {fortyOne, 40, fortyOne.substr(0, 18) + L"..." + fortyOne.substr(41 - 19)},
        {L"", 40, L""},
        {L"abcdefghij", 9, L"abc...hij"},
        {L"abcdefghij", 8, L"ab...hij"},
        // Characters, not bytes: each of these is one character of several UTF-8 bytes.
        {L"夜景夜景夜景夜景夜景夜景.jpg", 10, L"夜景夜....jpg"},
    };
    for (const Case& c : cases) {
        std::wstring shortened = ShortenMiddle(c.text, c.most);
        EXPECT_EQ(shortened, c.expected) << c.most;
        EXPECT_LE(static_cast<int>(shortened.size()), c.most);
    }
}

TEST_F(TipsTest, ASecondOfRestShowsTheTipWithEveryLine)
{
    nrtest::CEnvGuard locale("LC_ALL", "C");
    tagPHOTO_EXIF_INFO exif = browsertest::Exif();
    // 2026-12-17 10:20:30 on the camera's clock.
    std::vector<CGVAutoPtr<CMediaInfo>> photos{
        browsertest::Parsed(L"/p/" + NameOf(41, L'n'), browsertest::Info(1797502830, &exif)),
        browsertest::Parsed(L"/p/" + NameOf(40, L'n'), browsertest::Info(-1, nullptr, 3000, 4000)),
    };
    Show(photos);
    ASSERT_TRUE(Hover(0)) << m_driver.LastError();
    EXPECT_EQ(m_tips->GetCurrentIndex(), 0);
    RunUi(990);
    EXPECT_FALSE(TipShown()) << "not before a second";
    RunUi(20);
    ASSERT_TRUE(TipShown());
    const std::wstring longName = NameOf(41, L'n');
    EXPECT_EQ(Line("Txt_PicName"), longName.substr(0, 18) + L"..." + longName.substr(41 - 19));
    EXPECT_EQ(Line("Txt_PicSize"), L"4000X3000");
    EXPECT_EQ(Line("Txt_PicTime"), L"12/17/26 10:20:30");
    EXPECT_EQ(Line("Txt_PicS"), L"1/60 s");
    EXPECT_EQ(Line("Txt_PicF"), L"f/2.8");
    EXPECT_EQ(Line("Txt_PicISO"), L"ISO 800");
    EXPECT_FALSE(m_tips->IsTimerRunning()) << "the timer acts once";
    Draw("browser_photo_tip");

    // No shooting time, no summary and a file that cannot be read: neither time nor exposure.
    ASSERT_TRUE(Hover(1));
    EXPECT_FALSE(TipShown()) << "another item hides the tip at once";
    RunUi(1010);
    ASSERT_TRUE(TipShown());
    EXPECT_EQ(Line("Txt_PicName"), NameOf(40, L'n'));
    EXPECT_EQ(Line("Txt_PicSize"), L"3000X4000");
    for (const char* line : {"Txt_PicTime", "Txt_PicS", "Txt_PicF", "Txt_PicISO"})
        EXPECT_EQ(Line(line), L"<hidden>") << line;
}

TEST_F(TipsTest, APhotoWithoutSummaryHasItsExposureReadFromTheFile)
{
    std::filesystem::path file = m_dir.Path() / "dusk.jpg";
    std::string command = "convert -size 64x48 xc:'#203040' '" + file.string() +
                          "' && exiftool -q -overwrite_original -ExposureTime=1/125 -FNumber=4 -ISO=1600 '" +
                          file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Show({browsertest::Parsed(file.wstring(), browsertest::Info(-1, nullptr, 64, 48))});
    ASSERT_TRUE(Hover(0));
    RunUi(1010);
    ASSERT_TRUE(TipShown());
    EXPECT_EQ(Line("Txt_PicS"), L"1/125 s");
    EXPECT_EQ(Line("Txt_PicF"), L"f/4.0");
    EXPECT_EQ(Line("Txt_PicISO"), L"ISO 1600");
    EXPECT_EQ(Line("Txt_PicTime"), L"<hidden>");
}

TEST_F(TipsTest, AnotherItemWithinASecondRestartsTheWaitAndLeavingHides)
{
    std::vector<CGVAutoPtr<CMediaInfo>> photos;
    for (int i = 0; i < 3; ++i)
        photos.push_back(
            browsertest::Parsed(L"/p/shot" + std::to_wstring(i) + L".jpg", browsertest::Info(-1, nullptr)));
    Show(photos);
    ASSERT_TRUE(Hover(0));
    RunUi(600);
    ASSERT_TRUE(Hover(1));
    EXPECT_EQ(m_tips->GetCurrentIndex(), 1);
    RunUi(600);
    EXPECT_FALSE(TipShown()) << "1.2 s after the first item, 0.6 s after the second";
    RunUi(410);
    ASSERT_TRUE(TipShown());
    EXPECT_EQ(Line("Txt_PicName"), L"shot1.jpg");

    // Off the grid: hidden, no current item, and the timer firing later shows nothing.
    ASSERT_TRUE(m_driver.Hover(m_window->GetNativeWindow(), "Chk_Group")) << m_driver.LastError();
    EXPECT_FALSE(TipShown());
    EXPECT_EQ(m_tips->GetCurrentIndex(), -1);
    ASSERT_TRUE(Hover(2));
    RunUi(300);
    ASSERT_TRUE(m_driver.Hover(m_window->GetNativeWindow(), "Chk_Group"));
    RunUi(1000);
    EXPECT_FALSE(TipShown()) << "the pointer left before the second was up";
}

// Near the right edge the tip's right edge stops at the canvas's; near the bottom it goes above
// the pointer; elsewhere it sits 22 below the pointer's point.
TEST_F(TipsTest, TheTipStaysInsideTheCanvas)
{
    std::vector<CGVAutoPtr<CMediaInfo>> photos;
    for (int i = 0; i < 40; ++i)
        photos.push_back(browsertest::Parsed(L"/p/a_rather_long_night_name_" + std::to_wstring(i) + L".jpg",
                                             browsertest::Info(-1, nullptr)));
    Show(photos);
    PubLumora::TemplateGrid* grid = m_grid->GetGridCtrl()->GetGrid();
    int first = -1, last = -1;
    grid->GetVisibleRange(&first, &last);
    ASSERT_GT(last, 8);
    Element* canvas = m_tips->GetCanvas();
    Element* panel = m_tips->GetPanel();
    struct Placed {
        POINT pointer;
        int left, top, width, height, right, bottom;
    };
    auto placeOver = [&](int index) {
        EXPECT_TRUE(Hover(index)) << m_driver.LastError();
        RunUi(1010);
        EXPECT_TRUE(TipShown()) << index;
        m_window->GetNativeWindow()->UpdateLayout(1);
        m_driver.Pump();
        Placed p{Pointer(),
                 static_cast<int>(panel->GetCanvasLeft()),
                 static_cast<int>(panel->GetCanvasTop()),
                 static_cast<int>(panel->GetActualWidth()),
                 static_cast<int>(panel->GetActualHeight()),
                 static_cast<int>(canvas->GetCanvasLeft() + canvas->GetActualWidth()),
                 static_cast<int>(canvas->GetCanvasTop() + canvas->GetActualHeight())};
        return p;
    };

    Placed middle = placeOver(0);
    ASSERT_GT(middle.width, 60) << "the tip has its texts' width";
    EXPECT_EQ(middle.left, middle.pointer.x);
    EXPECT_EQ(middle.top, middle.pointer.y + 22);

    // The last item of the first row lies at the right edge.
    int columns = 1;
    while (columns <= last &&
           grid->GetItemElement(columns)->GetCanvasTop() == grid->GetItemElement(0)->GetCanvasTop())
        ++columns;
    Placed right = placeOver(columns - 1);
    ASSERT_GE(right.pointer.x + right.width, right.right) << "this item makes the tip reach the edge";
    EXPECT_EQ(right.left + right.width, right.right);
    EXPECT_EQ(right.top, right.pointer.y + 22);

    // An item of the last row in view: below the pointer the tip would leave the canvas.
    int bottomIndex = last - (last % columns);
    Placed low = placeOver(bottomIndex);
    ASSERT_GT(low.pointer.y + 22 + low.height, low.bottom) << "this item makes the tip reach the bottom";
    EXPECT_EQ(low.top, low.pointer.y - low.height);
    EXPECT_EQ(low.left, low.pointer.x);
    Draw("browser_photo_tip_flipped");
}
