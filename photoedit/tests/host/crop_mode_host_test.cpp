// Crop mode in a real session of the test host (real edit window, the plug-in's own engine):
// the frame over the turned picture, handle drags, the centre turn, the double click that
// applies the crop, the history entries crop mode leaves behind, the angle box, the ruler and
// R. Snapshots in <build>/test-output/photoedit/crop_mode.png and crop_ruler.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumora/application.h"
#include "lumora/controls.h"
#include "lumora/photo_viewer.h"
#include "lumora/render.h"
#include "lumora/test_driver.h"
#include "retaska_test_host.h"
#include "testing/drawn_focus.h"
#include "testing/found.h"
#include "win/desktop.h"
#include "win/text.h"
#include "window/my_lum_window.h"

namespace {

using PubLumora::Element;
using PubLumora::PhotoViewer;
using PubLumora::Window;
namespace fs = std::filesystem;

struct CropSeen {
    uint32_t state = 0;
    int32_t rect[4] = {};
    int32_t proportion[2] = {};
    int32_t Width() const { return rect[2] - rect[0]; }
    int32_t Height() const { return rect[3] - rect[1]; }
};

// "<width>x<height>" of a picture file as ImageMagick reads it; empty when it cannot.
std::string PictureSize(const fs::path& file)
{
    std::string size;
    if (FILE* pipe = popen(("identify -format '%wx%h' '" + file.string() + "' 2>/dev/null").c_str(), "r")) {
        char buffer[64] = {0};
        if (fgets(buffer, sizeof buffer, pipe))
            size = buffer;
        pclose(pipe);
    }
    return size;
}

class CropModeTest : public retaskatest::RetaskaHostTest {
protected:
    void SetUp() override
    {
        RetaskaHostTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadWithRealWindow(true);
    }

    // Runs a session on a w x h picture; `steps` runs once the window shows; the window is
    // closed afterwards with "Btn_ToolClose", or, with `stepsClose`, must have been ended by them.
    void RunSession(LONG w, LONG h, const std::function<void(Window*)>& steps, bool stepsClose = false)
    {
        m_actions.Post([this, steps, stepsClose] {
            Window* window = AwaitEditWindow();
            ASSERT_NE(window, nullptr) << m_driver.LastError();
            steps(window);
            if (stepsClose) {
                // Runs in the window's loop only if that loop is still running.
                m_actions.Post([this, window] {
                    if (m_driver.FindWindow(L"RetaskaEditFrame") != window)
                        return;
                    ADD_FAILURE() << "the window did not end";
                    m_host->m_showBox = nullptr;
                    m_host->m_boxAnswer = MB_ANSWER_NO;
                    m_driver.Click(window, "Btn_ToolClose");
                });
                return;
            }
            // The unsaved-edits question is answered "No" without being shown.
            m_host->m_showBox = nullptr;
            m_host->m_boxAnswer = MB_ANSWER_NO;
            if (m_driver.FindWindow(L"RetaskaEditFrame") == window) {
                EXPECT_TRUE(m_driver.Click(window, "Btn_ToolClose")) << m_driver.LastError();
            }
        });
        CGVAutoPtr<IGVImage2> image = MakeDibImage(w, h);
        RunEdit(image);
        m_driver.Pump();
    }

    CropSeen Crop()
    {
        CropSeen seen;
        EXPECT_EQ(Control()->cropState(&seen.state, seen.rect, seen.proportion), 1);
        return seen;
    }
    std::vector<int32_t> History(int32_t* current = nullptr)
    {
        int32_t flags[64] = {};
        int32_t at = -2;
        const int32_t n = Control()->historyFlags(flags, 64, &at);
        if (current)
            *current = at;
        return n < 0 ? std::vector<int32_t>{} : std::vector<int32_t>(flags, flags + std::min(n, 64));
    }
    static int Count(const std::vector<int32_t>& flags, int32_t kind)
    {
        int n = 0;
        for (int32_t f : flags)
            n += f == kind;
        return n;
    }
    // The window point (client pixels) of an element's fraction.
    POINT At(Window* window, const char* name, double fx = 0.5, double fy = 0.5)
    {
        Element* e = m_driver.FindElement(window, name);
        if (!e)
            return POINT{0, 0};
        const PubLumora::LumRect r = e->GetActualRect();
        const PubLumora::LumPoint p = e->PointToWindow({r.x + r.width * fx, r.y + r.height * fy});
        return POINT{LONG(p.x), LONG(p.y)};
    }
    bool DragElement(Window* window, const char* name, int dx, int dy)
    {
        const POINT from = At(window, name);
        if (!m_driver.PressAt(window, name))
            return false;
        for (int i = 1; i <= 4; ++i)
            if (!m_driver.DragToPoint(window, from.x + dx * i / 4, from.y + dy * i / 4))
                return false;
        return m_driver.ReleaseAtPoint(window, from.x + dx, from.y + dy);
    }
    void DoubleClick(Window* window, const char* name, double fx = 0.5, double fy = 0.5)
    {
        const POINT p = At(window, name, fx, fy);
        const LPARAM at = MAKELPARAM(p.x, p.y);
        for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
            PostMessageW(window->GetHandle(), msg, msg == WM_LBUTTONUP ? 0 : 1, at);
        m_driver.Pump();
    }
    // Opens the crop panel (the basic panel folded away so that it is in view).
    void OpenCropPanel(Window* window)
    {
        auto* basic = dynamic_cast<PubLumora::CheckBox*>(m_driver.FindElement(window, "Chk_BasicSub"));
        if (basic && basic->IsChecked()) {
            EXPECT_TRUE(m_driver.Click(window, "Chk_BasicSub")) << m_driver.LastError();
        }
        auto* crop = dynamic_cast<PubLumora::CheckBox*>(m_driver.FindElement(window, "Chk_CropSub"));
        if (crop && !crop->IsChecked()) {
            EXPECT_TRUE(m_driver.Click(window, "Chk_CropSub")) << m_driver.LastError();
        }
        m_driver.Pump();
    }
    // Types an angle into "Edt_Ru" and leaves the box.
    void TypeAngle(Window* window, const wchar_t* text)
    {
        EXPECT_TRUE(m_driver.Click(window, "Edt_Ru")) << m_driver.LastError();
        EXPECT_TRUE(m_driver.Key(window, 'A', LUM_MOD_CTRL));
        EXPECT_TRUE(m_driver.Type(window, text));
        // The box is left for the picture, as a click on it would.
        PubLumora::Application* application = PubLumora::Application::GetCurrent();
        ASSERT_NE(application, nullptr);
        application->SetFocusedElement(m_driver.FindElement(window, "pv_Ctrl_right"));
        m_driver.Pump();
    }
    const wchar_t* Text(Window* window, const char* name)
    {
        Element* e = m_driver.FindElement(window, name);
        return e ? e->GetText() : L"";
    }
};

TEST_F(CropModeTest, RulesOfTheFrameAndADoubleClickThatAppliesOneCrop)
{
    RunSession(600, 400, [this](Window* window) {
        ASSERT_TRUE(m_driver.Key(window, 'R')) << m_driver.LastError();
        m_driver.Pump();
        CropSeen c = Crop();
        ASSERT_TRUE(c.state & 1) << "R starts crop mode";
        EXPECT_EQ(c.Width(), 600) << "the frame starts over the whole upright picture";
        EXPECT_EQ(c.Height(), 400);
        Element* overlay = m_driver.FindElement(window, "Can_Crop");
        ASSERT_NE(overlay, nullptr);
        EXPECT_TRUE(overlay->IsVisible());
        EXPECT_TRUE(nrtest::Found(m_driver.FindElement(window, "Btn_CropApply"))->IsVisible());
        EXPECT_FALSE(nrtest::Found(m_driver.FindElement(window, "Chk_Compare"))->IsVisible());

        // Straighten by 10 degrees through the angle box: the frame lies inside the turned
        // picture, on its largest upright rectangle.
        OpenCropPanel(window);
        TypeAngle(window, L"10");
        EXPECT_STREQ(Text(window, "Edt_Ru"), L"10.00");
        PhotoViewer* after = dynamic_cast<PhotoViewer*>(m_driver.FindElement(window, "pv_Ctrl_right"));
        ASSERT_NE(after, nullptr);
        EXPECT_TRUE(m_driver.PumpUntil([&] { return after->GetImageSize().cx > 600; }))
            << "the preview is the turned picture's whole box";
        c = Crop();
        EXPECT_LT(c.Width(), 600);
        EXPECT_GT(c.rect[0], 0);
        std::vector<int32_t> h = History();
        EXPECT_EQ(Count(h, 16), 1) << "one straighten entry";

        // A corner dragged inward: the frame follows, a rectangle entry is pushed; the bottom
        // side then keeps the top-left corner.
        const CropSeen before = c;
        ASSERT_TRUE(DragElement(window, "Btn_RB", -60, -40)) << m_driver.LastError();
        c = Crop();
        EXPECT_EQ(c.rect[0], before.rect[0]);
        EXPECT_EQ(c.rect[1], before.rect[1]);
        EXPECT_LT(c.rect[2], before.rect[2]);
        EXPECT_EQ(Count(History(), 8), 1);
        const CropSeen dragged = c;
        ASSERT_TRUE(DragElement(window, "Btn_B", 0, 20)) << m_driver.LastError();
        c = Crop();
        EXPECT_EQ(c.rect[0], dragged.rect[0]) << "the top-left corner stays";
        EXPECT_EQ(c.rect[1], dragged.rect[1]);

        // The centre button turns the frame about its centre.
        const CropSeen unturned = Crop();
        ASSERT_TRUE(m_driver.Click(window, "Btn_Center")) << m_driver.LastError();
        c = Crop();
        EXPECT_NEAR(double(c.Width()) / c.Height(), double(unturned.Height()) / unturned.Width(), 0.02)
            << "portrait for landscape";
        EXPECT_EQ(c.proportion[0], unturned.proportion[1]) << "the locked proportion turned with it";
        EXPECT_EQ(c.proportion[1], unturned.proportion[0]);
        const std::string shot = Snapshot(window, "crop_mode.png");
        EXPECT_TRUE(fs::exists(shot));

        // A double click in the frame applies the crop: one entry of flags 4, none of 8 or 16.
        DoubleClick(window, "Pan_Crop", 0.3, 0.3); // away from the centre button
        c = Crop();
        EXPECT_FALSE(c.state & 1) << "crop mode ended";
        h = History();
        EXPECT_EQ(Count(h, 4), 1);
        EXPECT_EQ(Count(h, 8), 0);
        EXPECT_EQ(Count(h, 16), 0);
        EXPECT_FALSE(overlay->IsVisible());
        // The crop is rendered: the after half shows the full picture's rectangle of the frame.
        const int wantW = _wtoi(Text(window, "Txt_TWidth")), wantH = _wtoi(Text(window, "Txt_THeight"));
        EXPECT_GT(wantW, 0);
        EXPECT_TRUE(m_driver.PumpUntil([&] {
            return after->GetImageSize().cx == wantW && after->GetImageSize().cy == wantH;
        })) << after->GetImageSize().cx
            << "x" << after->GetImageSize().cy << " for " << wantW << "x" << wantH;
        // A second double click outside crop mode does nothing.
        DoubleClick(window, "pv_Ctrl_right");
        EXPECT_EQ(History().size(), h.size());
    });
}

TEST_F(CropModeTest, CancelLeavesNoEntryAndUndoStaysInCropMode)
{
    RunSession(600, 400, [this](Window* window) {
        ASSERT_TRUE(m_driver.Key(window, 'R'));
        m_driver.Pump();
        ASSERT_TRUE(Crop().state & 1);
        ASSERT_TRUE(DragElement(window, "Btn_LT", 40, 30)) << m_driver.LastError();
        const CropSeen first = Crop();
        ASSERT_TRUE(DragElement(window, "Btn_RB", -30, -20)) << m_driver.LastError();
        ASSERT_EQ(Count(History(), 8), 2);

        // Undo steps back one rectangle without leaving crop mode.
        ASSERT_TRUE(m_driver.Key(window, 'Z', LUM_MOD_CTRL));
        m_driver.Pump();
        CropSeen c = Crop();
        EXPECT_TRUE(c.state & 1) << "still in crop mode";
        EXPECT_EQ(c.rect[2], first.rect[2]);
        EXPECT_EQ(c.rect[3], first.rect[3]);
        int32_t current = -2;
        History(&current);
        EXPECT_EQ(current, 0);

        // Cancel: crop mode ends and no entry is left.
        ASSERT_TRUE(m_driver.Click(window, "Btn_CropCancel")) << m_driver.LastError();
        EXPECT_FALSE(Crop().state & 1);
        EXPECT_TRUE(History().empty());

        // Leaving through "Chk_DoCrop" after several changes leaves exactly one entry of flags 4.
        ASSERT_TRUE(m_driver.Key(window, 'R'));
        m_driver.Pump();
        ASSERT_TRUE(DragElement(window, "Btn_L", 30, 0));
        ASSERT_TRUE(DragElement(window, "Btn_T", 0, 25));
        OpenCropPanel(window);
        ASSERT_TRUE(m_driver.Click(window, "Chk_DoCrop")) << m_driver.LastError();
        const std::vector<int32_t> h = History();
        EXPECT_EQ(h, std::vector<int32_t>{4});
        EXPECT_FALSE(Crop().state & 1);
    });
}

TEST_F(CropModeTest, TheAngleBoxAndTheRKey)
{
    m_host->m_showBox = nullptr; // warnings are recorded, not shown
    RunSession(600, 400, [this](Window* window) {
        OpenCropPanel(window);
        ASSERT_TRUE(m_driver.Click(window, "Chk_DoCrop")) << m_driver.LastError();
        ASSERT_TRUE(Crop().state & 1);
        struct Case {
            const wchar_t* typed;
            const wchar_t* shown;
            bool warns;
        };
        const Case cases[] = {
            {L"45", L"45.00", false}, {L"-45", L"-45.00", false}, {L"45.01", L"-45.00", true},
            {L"abc", L"0.00", false}, {L"nan", L"0.00", true},    {L"12.345", L"12.34", false},
        };
        for (const Case& c : cases) {
            const size_t boxes = m_host->m_boxes.size();
            TypeAngle(window, c.typed);
            EXPECT_STREQ(Text(window, "Edt_Ru"), c.shown) << std::wstring(c.typed).size();
            EXPECT_EQ(m_host->m_boxes.size() > boxes, c.warns)
                << "warning for entry of length " << std::wstring(c.typed).size();
        }
        // R typed into the angle box is text: crop mode stays.
        EXPECT_TRUE(m_driver.Click(window, "Edt_Ru"));
        EXPECT_TRUE(m_driver.Key(window, 'R'));
        m_driver.Pump();
        EXPECT_TRUE(Crop().state & 1) << "an r in the edit box does not leave crop mode";
        EXPECT_TRUE(m_driver.Click(window, "Chk_DoCrop"));
        EXPECT_FALSE(Crop().state & 1);
    });
}

TEST_F(CropModeTest, TheRulerLevelsADrawnLineAndEscPutsTheAngleBack)
{
    RunSession(600, 400, [this](Window* window) {
        OpenCropPanel(window);
        ASSERT_TRUE(m_driver.Click(window, "Btn_Rulers")) << m_driver.LastError();
        CropSeen c = Crop();
        ASSERT_TRUE(c.state & 1) << "the ruler starts crop mode";
        ASSERT_TRUE(c.state & 2);
        EXPECT_FALSE(nrtest::Found(m_driver.FindElement(window, "Btn_RB"))->IsVisible())
            << "no handles while the ruler is on";
        Element* line = m_driver.FindElement(window, "Can_CropLine");
        ASSERT_NE(line, nullptr);

        // A line from a point to 100 to the right and 10 down: the picture turns by -5.71.
        POINT from = At(window, "Pan_Crop", 0.3, 0.3);
        ASSERT_TRUE(m_driver.PressAt(window, "Pan_Crop", 0.3, 0.3)) << m_driver.LastError();
        EXPECT_TRUE(line->IsVisible());
        ASSERT_TRUE(m_driver.DragToPoint(window, from.x + 50, from.y + 5));
        ASSERT_TRUE(m_driver.DragToPoint(window, from.x + 100, from.y + 10));
        EXPECT_STREQ(Text(window, "Txt_H"), L"-");
        EXPECT_STREQ(Text(window, "Txt_L"), L"5");
        EXPECT_STREQ(Text(window, "Txt_DH"), L"7");
        EXPECT_STREQ(Text(window, "Txt_DL"), L"1");
        Snapshot(window, "crop_ruler.png");
        ASSERT_TRUE(m_driver.ReleaseAtPoint(window, from.x + 100, from.y + 10));
        EXPECT_STREQ(Text(window, "Edt_Ru"), L"-5.71");
        EXPECT_FALSE(line->IsVisible());
        c = Crop();
        EXPECT_FALSE(c.state & 2) << "one line, then the ruler is off";
        EXPECT_EQ(Count(History(), 16), 1);

        // Esc during a second line: the angle stays as it was.
        ASSERT_TRUE(m_driver.Click(window, "Btn_Rulers"));
        from = At(window, "Pan_Crop", 0.5, 0.5);
        ASSERT_TRUE(m_driver.PressAt(window, "Pan_Crop", 0.5, 0.5));
        ASSERT_TRUE(m_driver.DragToPoint(window, from.x + 40, from.y - 30));
        ASSERT_TRUE(m_driver.Key(window, VK_ESCAPE));
        EXPECT_FALSE(line->IsVisible());
        ASSERT_TRUE(m_driver.ReleaseAtPoint(window, from.x + 40, from.y - 30));
        EXPECT_STREQ(Text(window, "Edt_Ru"), L"-5.71");
        EXPECT_EQ(Count(History(), 16), 1);
        EXPECT_TRUE(Crop().state & 1) << "Esc leaves crop mode on";
    });
}

TEST_F(CropModeTest, ProportionsGroupSwitchAndReset)
{
    RunSession(600, 400, [this](Window* window) {
        OpenCropPanel(window);
        ASSERT_TRUE(m_driver.Click(window, "Chk_DoCrop"));
        ASSERT_TRUE(Crop().state & 1);

        // "2.35X1" holds the frame to 2.35 : 1 and says so.
        ASSERT_TRUE(m_driver.Click(window, "Cmb_Proportion")) << m_driver.LastError();
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(m_driver.Key(window, VK_DOWN));
        ASSERT_TRUE(m_driver.Key(window, VK_RETURN));
        m_driver.Pump();
        CropSeen c = Crop();
        EXPECT_NEAR(double(c.Width()) / c.Height(), 2.35, 0.01) << c.Width() << "x" << c.Height();
        EXPECT_STREQ(Text(window, "Btn_Other"), L"2.35X1");
        EXPECT_EQ(Count(History(), 8), 1);

        // The group switched off: crop mode ends and its entries go.
        ASSERT_TRUE(DragElement(window, "Btn_R", -40, 0));
        ASSERT_TRUE(m_driver.Click(window, "Chk_Crop")) << m_driver.LastError();
        c = Crop();
        EXPECT_FALSE(c.state & 1);
        std::vector<int32_t> h = History();
        EXPECT_EQ(Count(h, 8), 0);
        EXPECT_EQ(Count(h, 16), 0);
        EXPECT_FALSE(nrtest::Found(m_driver.FindElement(window, "Can_Crop"))->IsVisible());

        // Back on; Reset ends crop mode.
        ASSERT_TRUE(m_driver.Click(window, "Chk_Crop"));
        ASSERT_TRUE(m_driver.Key(window, 'R'));
        m_driver.Pump();
        ASSERT_TRUE(Crop().state & 1);
        ASSERT_TRUE(DragElement(window, "Btn_LB", 30, -20));
        ASSERT_TRUE(m_driver.Click(window, "Btn_Reset")) << m_driver.LastError();
        EXPECT_FALSE(Crop().state & 1) << "Reset ends crop mode";
        EXPECT_FALSE(nrtest::Found(m_driver.FindElement(window, "Btn_CropApply"))->IsVisible());
    });
}

TEST_F(CropModeTest, ABasicChangeInCropModeReplaysWithTheGeometryOfItsMoment)
{
    RunSession(600, 400, [this](Window* window) {
        ASSERT_TRUE(m_driver.Key(window, 'R'));
        m_driver.Pump();
        ASSERT_TRUE(DragElement(window, "Btn_LT", 50, 40)) << m_driver.LastError();
        const CropSeen atBasic = Crop();

        // A brightness change while the frame is there.
        ASSERT_TRUE(m_driver.Click(window, "Edt_Bri")) << m_driver.LastError();
        ASSERT_TRUE(m_driver.Key(window, 'A', LUM_MOD_CTRL));
        ASSERT_TRUE(m_driver.Type(window, L"20"));
        PubLumora::Application::GetCurrent()->SetFocusedElement(
            m_driver.FindElement(window, "pv_Ctrl_right"));
        m_driver.Pump();
        ASSERT_EQ(History(), (std::vector<int32_t>{8, 1}));

        ASSERT_TRUE(DragElement(window, "Btn_RB", -60, -30)) << m_driver.LastError();
        ASSERT_NE(Crop().rect[2], atBasic.rect[2]);

        // Undo to the brightness entry: the frame is where it was when the entry was made.
        ASSERT_TRUE(m_driver.Key(window, 'Z', LUM_MOD_CTRL));
        m_driver.Pump();
        const CropSeen c = Crop();
        EXPECT_TRUE(c.state & 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.rect[i], atBasic.rect[i]) << "side " << i;
    });
}

TEST_F(CropModeTest, AStraightenedCropIsSavedAsTheLibraryRendersIt)
{
    SetBin({NrUtf8ToWide((m_dir.Path() / "photos" / "crop check.jpg").string())});
    const fs::path render = m_dir.Path() / "crop render.jpg";
    bool saved = false;
    int wantW = 0, wantH = 0;
    RunSession(600, 400, [&](Window* window) {
        ASSERT_TRUE(m_driver.Key(window, 'R')) << m_driver.LastError();
        m_driver.Pump();
        OpenCropPanel(window);
        TypeAngle(window, L"5");
        ASSERT_TRUE(DragElement(window, "Btn_RB", -60, -40)) << m_driver.LastError();
        DoubleClick(window, "Pan_Crop", 0.3, 0.3);
        ASSERT_FALSE(Crop().state & 1) << "the crop is applied";
        wantW = _wtoi(Text(window, "Txt_TWidth"));
        wantH = _wtoi(Text(window, "Txt_THeight"));
        PhotoViewer* after = dynamic_cast<PhotoViewer*>(m_driver.FindElement(window, "pv_Ctrl_right"));
        ASSERT_NE(after, nullptr);
        EXPECT_TRUE(m_driver.PumpUntil(
            [&] { return after->GetImageSize().cx == wantW && after->GetImageSize().cy == wantH; }));
        SaveWhenDialogShows(&saved);
        EXPECT_TRUE(m_driver.Click(window, "Btn_Save")) << m_driver.LastError();
        EXPECT_EQ(Control()->renderCurrentToFile(NrUtf8ToWide(render.string()).c_str()), 1);
    });
    EXPECT_TRUE(saved);
    const fs::path written = retaskatest::FindBelowHome("crop check_NR.jpg");
    ASSERT_FALSE(written.empty()) << "the save wrote crop check_NR.jpg";
    ASSERT_GT(wantW, 0);
    const std::string size = PictureSize(written);
    EXPECT_EQ(size, std::to_string(wantW) + "x" + std::to_string(wantH)) << "the full rectangle's size";
    EXPECT_LT(wantW, 600);
    const double difference = retaskatest::PictureDifference(written, render);
    EXPECT_GE(difference, 0.0) << "compare read both pictures";
    EXPECT_LT(difference, 0.01) << "within JPEG error of the library's render";
}

// The panel's own controls driven as a user drives them: a press on the title row folds and
// unfolds the panel, "Chk_Lock" frees the proportion, and the straighten slider "Scr_Ru" turns
// the picture when its thumb is dragged and let go.
TEST_F(CropModeTest, TheTitleRowTheLockAndTheStraightenSliderAreDriven)
{
    RunSession(600, 400, [this](Window* window) {
        auto* basic = dynamic_cast<PubLumora::CheckBox*>(m_driver.FindElement(window, "Chk_BasicSub"));
        ASSERT_NE(basic, nullptr);
        if (basic->IsChecked()) {
            ASSERT_TRUE(m_driver.Click(window, "Chk_BasicSub")) << m_driver.LastError();
        }
        auto* expander = dynamic_cast<PubLumora::CheckBox*>(m_driver.FindElement(window, "Chk_CropSub"));
        Element* body = m_driver.FindElement(window, "Dpn_Crop");
        ASSERT_TRUE(expander && body);
        ASSERT_FALSE(expander->IsChecked());
        // The title row's text, away from its two check boxes.
        ASSERT_TRUE(m_driver.Click(window, "Dpn_CropTitle")) << m_driver.LastError();
        EXPECT_TRUE(expander->IsChecked()) << "a press on the title row unfolds the panel";
        EXPECT_EQ(body->GetVisibility(), PubLumora::LUM_VISIBLE);
        ASSERT_TRUE(m_driver.Click(window, "Dpn_CropTitle"));
        EXPECT_FALSE(expander->IsChecked()) << "and folds it again";
        EXPECT_EQ(body->GetVisibility(), PubLumora::LUM_COLLAPSED);
        ASSERT_TRUE(m_driver.Click(window, "Dpn_CropTitle"));
        m_driver.Pump();

        ASSERT_TRUE(m_driver.Key(window, 'R')) << m_driver.LastError();
        m_driver.Pump();
        ASSERT_TRUE(Crop().state & 1);
        auto* lock = dynamic_cast<PubLumora::CheckBox*>(m_driver.FindElement(window, "Chk_Lock"));
        ASSERT_NE(lock, nullptr);
        EXPECT_TRUE(lock->IsEnabled());
        EXPECT_TRUE(lock->IsChecked());
        EXPECT_FALSE(Crop().state & 4) << "the proportion starts locked";
        // Locked: a corner dragged left and a little up keeps the frame's proportion.
        CropSeen before = Crop();
        ASSERT_TRUE(DragElement(window, "Btn_RB", -80, -10)) << m_driver.LastError();
        CropSeen c = Crop();
        ASSERT_LT(c.Width(), before.Width());
        EXPECT_NEAR(double(c.Width()) / c.Height(), double(before.Width()) / before.Height(), 0.02);
        // Free: the same drag moves each side by its own amount.
        ASSERT_TRUE(m_driver.Click(window, "Chk_Lock")) << m_driver.LastError();
        EXPECT_FALSE(lock->IsChecked());
        EXPECT_TRUE(Crop().state & 4) << "the lock's press frees the proportion";
        before = Crop();
        ASSERT_TRUE(DragElement(window, "Btn_RB", -80, -10)) << m_driver.LastError();
        c = Crop();
        EXPECT_LT(c.Width(), before.Width() - 40);
        EXPECT_GT(c.Height(), before.Height() - 40) << "the height follows the pointer alone";
        EXPECT_GT(std::fabs(double(c.Width()) / c.Height() - double(before.Width()) / before.Height()), 0.1);

        // The slider's thumb dragged from the middle (0 degrees) to the right and let go.
        auto* slider = dynamic_cast<PubLumora::Slider*>(m_driver.FindElement(window, "Scr_Ru"));
        ASSERT_NE(slider, nullptr);
        EXPECT_TRUE(slider->IsEnabled());
        const size_t entries = History().size();
        ASSERT_TRUE(m_driver.PressAt(window, "Scr_Ru", 0.5, 0.5)) << m_driver.LastError();
        ASSERT_TRUE(m_driver.DragTo(window, "Scr_Ru", 0.6, 0.5)) << m_driver.LastError();
        ASSERT_TRUE(m_driver.DragTo(window, "Scr_Ru", 0.7, 0.5)) << m_driver.LastError();
        ASSERT_TRUE(m_driver.ReleaseAt(window, "Scr_Ru", 0.7, 0.5)) << m_driver.LastError();
        m_driver.Pump();
        const double angle = std::wcstod(Text(window, "Edt_Ru"), nullptr);
        EXPECT_GT(angle, 5.0) << "the box shows the slider's angle";
        EXPECT_NEAR(slider->GetValue(), angle, 0.01);
        const std::vector<int32_t> h = History();
        EXPECT_EQ(h.size(), entries + 1);
        EXPECT_EQ(Count(h, 16), 1) << "one straighten entry at the release";
        PhotoViewer* after = dynamic_cast<PhotoViewer*>(m_driver.FindElement(window, "pv_Ctrl_right"));
        ASSERT_NE(after, nullptr);
        EXPECT_TRUE(m_driver.PumpUntil([&] { return after->GetImageSize().cx > 600; }))
            << "the preview is the turned picture's box";
    });
}

// A picture that fills the view's width puts the frame's left handles on the window's resize
// band: a press there, made through the window's hit test as the desktop's pointer makes it, is
// the handle's.
TEST_F(CropModeTest, AHandleOnTheWindowsLeftBandTakesThePressNotTheWindow)
{
    RunSession(1600, 300, [this](Window* window) {
        ASSERT_TRUE(m_driver.Key(window, 'R')) << m_driver.LastError();
        m_driver.Pump();
        const HWND hwnd = window->GetHandle();
        const RECT before = shelltest::WindowRect(hwnd);
        const POINT handle = At(window, "Btn_LT");
        ASSERT_LT(handle.x, WND_BORDER_BAND) << "the handle lies on the left band";
        const LRESULT hit = shelltest::NcHitAt(hwnd, handle);
        EXPECT_TRUE(hit == HTCLIENT || hit == HTNOWHERE) << "hit test " << hit;
        const CropSeen start = Crop();
        ASSERT_TRUE(DragElement(window, "Btn_LT", 80, 20)) << m_driver.LastError();
        const CropSeen c = Crop();
        EXPECT_GT(c.rect[0], start.rect[0]) << "the frame's left side moved in";
        EXPECT_LT(c.Width(), start.Width());
        const RECT after = shelltest::WindowRect(hwnd);
        EXPECT_EQ(after.left, before.left) << "the window kept its size";
        EXPECT_EQ(after.right, before.right);
        Snapshot(window, "crop_handle_left_band.png");
    });
}

// Crop mode writes the block only when its frame is applied; an unapplied frame or angle is
// still an unsaved edit: closing asks, Cancel keeps crop mode as it was, No closes.
TEST_F(CropModeTest, AnUnappliedCropModeChangeIsAskedAboutOnClosing)
{
    struct Case {
        const char* name;
        std::function<void(Window*)> change;
        int questions;
    };
    const Case cases[] = {
        {"crop mode alone", [](Window*) {}, 0},
        {"a handle dragged", [this](Window* w) { ASSERT_TRUE(DragElement(w, "Btn_LT", 40, 30)); }, 1},
        {"a typed angle",
         [this](Window* w) {
             OpenCropPanel(w);
             TypeAngle(w, L"10");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int questions = 0;
        RunSession(
            600, 400,
            [&](Window* window) {
                ASSERT_TRUE(m_driver.Key(window, 'R')) << m_driver.LastError();
                m_driver.Pump();
                c.change(window);
                const CropSeen before = Crop();
                m_host->m_showBox = [&](const wchar_t*, const wchar_t*, int, int, int) {
                    ++questions;
                    return MB_ANSWER_CANCEL;
                };
                ASSERT_TRUE(m_driver.Key(window, VK_ESCAPE)) << m_driver.LastError();
                m_driver.Pump();
                EXPECT_EQ(questions, c.questions);
                if (c.questions == 0)
                    return; // closed without a question
                const CropSeen after = Crop();
                EXPECT_TRUE(after.state & 1) << "and crop mode";
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(after.rect[i], before.rect[i]) << "side " << i;
                m_host->m_showBox = [&](const wchar_t*, const wchar_t*, int, int, int) {
                    ++questions;
                    return MB_ANSWER_NO;
                };
                EXPECT_TRUE(m_driver.Click(window, "Btn_ToolClose")) << m_driver.LastError();
                EXPECT_EQ(questions, 2);
            },
            true);
    }
}

// Crop mode shows no result yet: Ctrl+S follows the disabled Save button, and Yes in the close
// question applies the frame before the save, so the file is the cropped picture.
TEST_F(CropModeTest, CtrlSInCropModeSavesNothingAndYesOnClosingSavesTheAppliedCrop)
{
    SetBin({NrUtf8ToWide((m_dir.Path() / "photos" / "crop yes.jpg").string())});
    int dialogs = 0;
    // Cancels the save dialog from inside its own loop once it shows.
    auto cancelDialog = [&] {
        ClickWhenSaveDialogShows("Btn_Cancel", [&](bool clicked) {
            ++dialogs;
            EXPECT_TRUE(clicked) << m_driver.LastError();
        });
    };
    bool saved = false;
    int questions = 0;
    int wantW = 0, wantH = 0;
    RunSession(
        600, 400,
        [&](Window* window) {
            ASSERT_TRUE(m_driver.Key(window, 'R')) << m_driver.LastError();
            m_driver.Pump();
            OpenCropPanel(window);
            TypeAngle(window, L"10");
            PhotoViewer* after = dynamic_cast<PhotoViewer*>(m_driver.FindElement(window, "pv_Ctrl_right"));
            ASSERT_NE(after, nullptr);
            ASSERT_TRUE(m_driver.PumpUntil([&] { return after->GetImageSize().cx > 600; }));
            EXPECT_FALSE(nrtest::Found(m_driver.FindElement(window, "Btn_Save"))->IsEnabled());

            cancelDialog();
            EXPECT_TRUE(m_driver.Key(window, 'S', LUM_MOD_CTRL)) << m_driver.LastError();
            EXPECT_TRUE(m_driver.PumpUntil([&] { return !m_actions.Pending(); }));
            EXPECT_EQ(dialogs, 0) << "no save dialog in crop mode";
            EXPECT_TRUE(Crop().state & 1) << "still in crop mode";

            wantW = _wtoi(Text(window, "Txt_TWidth"));
            wantH = _wtoi(Text(window, "Txt_THeight"));
            m_host->m_showBox = [&](const wchar_t*, const wchar_t*, int, int, int) {
                ++questions;
                SaveWhenDialogShows(&saved);
                return MB_ANSWER_YES;
            };
            EXPECT_TRUE(m_driver.Click(window, "Btn_ToolClose")) << m_driver.LastError();
        },
        true);
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(saved);
    const fs::path written = retaskatest::FindBelowHome("crop yes_NR.jpg");
    ASSERT_FALSE(written.empty()) << "Yes saved crop yes_NR.jpg";
    ASSERT_GT(wantW, 0);
    const std::string size = PictureSize(written);
    EXPECT_EQ(size, std::to_string(wantW) + "x" + std::to_string(wantH)) << "the frame's rectangle, applied";
    EXPECT_LT(wantW, 600);
}

} // namespace

namespace {

// Tab and Shift+Tab go round the edit window's controls both ways, and each control they stop
// at shows its focus, outside and in crop mode (the crop frame held Tab on its first handle).
// The picture's halves and the frame's handles take no keys: Tab passes them.
TEST_F(CropModeTest, TabAndShiftTabGoRoundAndEveryStopShowsItsFocus)
{
    RunSession(600, 400, [this](Window* window) {
        OpenCropPanel(window);
        auto focused = [&] { return App()->GetFocusedElement(); };
        // The stops in reading order, the basic panel folded and the crop panel open: the title
        // row, the picture with its bar below it, then the edit column from its top to the
        // buttons at its foot. Tab went from the title row's close button to Close at the
        // column's foot, then up to the panels.
        const struct {
            bool crop;
            std::vector<const char*> stops;
        } modes[] = {
            {false,
             {"Btn_Colse", "Chk_Compare", "Chk_Zoom", "Btn_ZoomIn", "Chk_Basic", "Chk_BasicSub", "Chk_Tone",
              "Chk_ToneSub", "Chk_Crop", "Chk_CropSub", "Chk_DoCrop", "Btn_Rulers", "Btn_Share", "Btn_Save",
              "Btn_ToolClose"}},
            {true,
             {"Btn_Colse", "Btn_Center", "Btn_CropCancel", "Btn_CropApply", "Chk_Basic", "Chk_BasicSub",
              "Chk_Tone", "Chk_ToneSub", "Chk_Crop", "Chk_CropSub", "Chk_DoCrop", "Btn_Rulers",
              "Cmb_Proportion", "Chk_Lock", "Scr_Ru", "Edt_Ru", "Btn_ToolClose"}},
        };
        for (const auto& mode : modes) {
            const bool crop = mode.crop;
            SCOPED_TRACE(crop ? "crop mode" : "edit mode");
            if (crop) {
                ASSERT_TRUE(m_driver.Click(window, "Chk_DoCrop")) << m_driver.LastError();
            }
            m_driver.Pump();
            App()->SetFocusedElement(nullptr);
            const PubLumora::LumBitmap plain = nrtest::Drawn(window);
            App()->SetFocusedElement(m_driver.FindElement(window, "pv_Ctrl_right")); // as at the start
            std::vector<Element*> forward, round;
            std::vector<std::string> names, unmarked;
            for (int i = 0; i < 40; ++i) {
                ASSERT_TRUE(m_driver.Key(window, VK_TAB)) << m_driver.LastError();
                Element* e = focused();
                ASSERT_NE(e, nullptr);
                forward.push_back(e);
                if (forward.size() == round.size() + 1 &&
                    std::find(round.begin(), round.end(), e) == round.end()) {
                    round.push_back(e);
                    names.push_back(e->GetName());
                    if (nrtest::DifferInBox(e, plain, nrtest::Drawn(window)) == 0)
                        unmarked.push_back(e->GetName());
                }
            }
            const size_t n = round.size();
            ASSERT_GT(n, 2u);
            ASSERT_LT(n, forward.size()) << "Tab came round";
            for (size_t i = 0; i < forward.size(); ++i)
                EXPECT_EQ(round[i % n], forward[i])
                    << "press " << i + 1 << " of Tab: " << forward[i]->GetName();
            size_t at = (forward.size() - 1) % n;
            for (int i = 0; i < 40; ++i) {
                ASSERT_TRUE(m_driver.Key(window, VK_TAB, LUM_MOD_SHIFT)) << m_driver.LastError();
                at = (at + n - 1) % n;
                EXPECT_EQ(round[at], focused())
                    << "press " << i + 1 << " of Shift+Tab: " << focused()->GetName();
            }
            EXPECT_TRUE(unmarked.empty())
                << "stops that show no focus: " << ::testing::PrintToString(unmarked);
            EXPECT_TRUE(History().empty()) << "moving the focus changed the picture";
            EXPECT_EQ(std::vector<std::string>(mode.stops.begin(), mode.stops.end()), names);
        }
        // The centre button, reached by the keys, turns the frame with Space and with Enter.
        for (UINT key : {VK_SPACE, VK_RETURN}) {
            App()->SetFocusedElement(m_driver.FindElement(window, "Btn_Center"));
            const CropSeen before = Crop();
            ASSERT_TRUE(m_driver.Key(window, key)) << m_driver.LastError();
            const CropSeen after = Crop();
            EXPECT_NEAR(double(after.Width()) / after.Height(), double(before.Height()) / before.Width(),
                        0.02)
                << key << ": " << before.Width() << "x" << before.Height() << " to " << after.Width() << "x"
                << after.Height();
            EXPECT_TRUE(after.state & 1) << "still in crop mode";
        }
        Snapshot(window, "crop_mode_tab_focus.png");
    });
}

// Every text of the edit window, measured with pango as it is drawn, fits the box it is drawn
// in: with the three panels open, each number box holding the widest value it takes (the angle
// box's "-45.00"), on the screens the program is used on. "White balance" was cut by its
// label and "-45.00" by its box.
TEST_F(CropModeTest, EveryTextOfTheEditWindowFitsItsBox)
{
    std::unique_ptr<PubLumora::ITextMeasurer> pango(LumCreatePangoMeasurer());
    App()->SetTextMeasurer(pango.get());
    NR_DESKTOP_FACTS saved;
    NrGetDesktopFacts(&saved);
    for (const SIZE screen : {SIZE{1024, 768}, SIZE{1280, 800}}) {
        const std::string size = std::to_string(screen.cx) + "x" + std::to_string(screen.cy);
        SCOPED_TRACE(size);
        NR_DESKTOP_FACTS facts = saved;
        facts.screenWidth = screen.cx;
        facts.screenHeight = screen.cy;
        facts.workArea = RECT{0, 0, screen.cx, screen.cy - 40};
        NrSetDesktopFacts(&facts);
        SetWindowPos(m_mainWindow->GetNativeWindow()->GetHandle(), nullptr, 0, 0, screen.cx, screen.cy - 40,
                     SWP_NOZORDER);
        RunSession(600, 400, [&](Window* window) {
            OpenCropPanel(window);
            ASSERT_TRUE(m_driver.Click(window, "Chk_DoCrop")) << m_driver.LastError();
            TypeAngle(window, L"-45");
            EXPECT_STREQ(Text(window, "Edt_Ru"), L"-45.00");
            for (const char* toggle : {"Chk_BasicSub", "Chk_ToneSub"}) {
                EXPECT_TRUE(m_driver.Click(window, toggle)) << m_driver.LastError();
            }
            for (const char* box : {"Edt_Temp", "Edt_Tint", "Edt_Bri", "Edt_Contrast", "Edt_Sat",
                                    "Edt_Highlights", "Edt_Light", "Edt_Shadows", "Edt_Darks"})
                static_cast<PubLumora::Edit2*>(nrtest::Found(m_driver.FindElement(window, box)))
                    ->SetText(L"-100");
            EXPECT_TRUE(m_driver.TextsFit(window)) << m_driver.LastError();
            const std::string png = std::string(RETASKA_TEST_OUTPUT_DIR) + "/edit_texts_" + size + ".png";
            EXPECT_TRUE(m_driver.Snapshot(window, png.c_str())) << m_driver.LastError();
        });
    }
    NrSetDesktopFacts(&saved);
    App()->SetTextMeasurer(nullptr);
}

} // namespace
