// The edit manager and its basic and tone panels in a real session of the test host: the real
// edit window over the plug-in's own engine and the real development library, driven through
// the UI layer's test driver. Slider gestures and their history entries, the edit boxes' check
// and warning, white-balance modes and presets, the grey-point picker on a zoomed and panned
// view, on a straightened view in crop mode and on a zoomed view of an applied straightened crop,
// undo, redo and reset, group switches and closing with edits. Snapshots in
// <build>/test-output/photoedit/edit_panels.png, crop_grey_pick.png and cropped_grey_pick.png.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lumora/application.h"
#include "lumora/controls.h"
#include "lumora/photo_viewer.h"
#include "photoedit/raw_edit_param.h"
#include "retaska_test_host.h"
#include "testing/found.h"
#include "win/text.h"

namespace {

using PubLumora::Element;
using PubLumora::PhotoViewer;
using PubLumora::Window;
namespace fs = std::filesystem;

// CardImage's card in the after half's pixels of `size` as they were when the view was made
// (blue in each pixel's low byte): a card pixel is B 100, G 128, R 165 give or take 4, as before
// any edit.
struct CardView {
    PhotoViewer* half;
    SIZE size;
    std::shared_ptr<const PubLumora::LumBitmap> pixels;

    CardView(PhotoViewer* h, SIZE s) : half(h), size(s), pixels(h->CopyPixels()) {}
    // Whether the half held pixels of the view's size.
    bool Holds() const { return pixels && pixels->width == size.cx && pixels->height == size.cy; }
    uint32_t Pixel(int x, int y) const { return pixels->pixels[size_t(y) * size_t(size.cx) + size_t(x)]; }
    static int Channel(uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); }
    bool IsCard(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= size.cx || y >= size.cy)
            return false;
        const uint32_t p = Pixel(x, y);
        return std::abs(Channel(p, 0) - 100) <= 4 && std::abs(Channel(p, 1) - 128) <= 4 &&
               std::abs(Channel(p, 2) - 165) <= 4;
    }
    // How many pixels are card; their middle into *cx, *cy when there are any.
    int Find(int* cx, int* cy) const
    {
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < size.cy; ++y)
            for (int x = 0; x < size.cx; ++x)
                if (IsCard(x, y))
                    sx += x, sy += y, ++n;
        if (n > 0)
            *cx = int(sx / n), *cy = int(sy / n);
        return n;
    }
    // Channel c's mean over the square of 81 x 81 pixels around (cx, cy).
    double Mean(int cx, int cy, int c) const
    {
        double sum = 0;
        int count = 0;
        for (int y = cy - 40; y <= cy + 40; ++y)
            for (int x = cx - 40; x <= cx + 40; ++x)
                sum += Channel(Pixel(x, y), c), ++count;
        return sum / count;
    }
};

class EditPanelsTest : public retaskatest::RetaskaHostTest {
protected:
    void SetUp() override
    {
        RetaskaHostTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadWithRealWindow(true);
        if (HasFatalFailure())
            return;
        Control()->regionCalls = 0;
    }
    void TearDown() override
    {
        m_host->m_showBox = nullptr;
        RetaskaHostTest::TearDown();
    }

    // Runs a session on `image`; `steps` runs from the edit window's loop once it shows and
    // answers whether it ended the window itself (else "Btn_ToolClose" does, answering the
    // unsaved-edits question with No).
    HRESULT RunSession(IGVImage2* image, const std::function<bool(Window*)>& steps)
    {
        m_actions.Post([this, steps] {
            Window* window = AwaitEditWindow();
            ASSERT_NE(window, nullptr) << m_driver.LastError();
            if (!steps(window)) {
                m_host->m_showBox = [](const wchar_t*, const wchar_t*, int, int, int) { return 3; };
                EXPECT_TRUE(m_driver.Click(window, "Btn_ToolClose")) << m_driver.LastError();
            }
        });
        return RunEdit(image);
    }

    // A picture whose upper right quarter is a grey card under a warm cast, beside a blue field
    // (upper left) and above a gradient.
    static CGVAutoPtr<IGVImage2> CardImage(LONG w, LONG h)
    {
        const size_t stride = size_t((w * 3 + 3) & ~3);
        std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER) + stride * size_t(h));
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = w;
        header.biHeight = h;
        header.biPlanes = 1;
        header.biBitCount = 24;
        memcpy(dib.data(), &header, sizeof header);
        for (LONG y = 0; y < h; ++y) // bottom-up: row y of the buffer is picture row h - 1 - y
            for (LONG x = 0; x < w; ++x) {
                BYTE* p = dib.data() + sizeof header + size_t(y) * stride + size_t(x) * 3;
                const LONG row = h - 1 - y;
                if (row < h / 2 && x >= w / 2) {
                    const int t = int((x * 7 + row * 13) % 5) - 2;
                    p[0] = BYTE(100 + t), p[1] = BYTE(128 + t), p[2] = BYTE(165 + t);
                } else if (row < h / 2) {
                    p[0] = 210, p[1] = 90, p[2] = 30;
                } else {
                    p[0] = BYTE(x * 200 / w + 20), p[1] = BYTE(row * 100 / h + 60), p[2] = 90;
                }
            }
        return MakeImage(GVIMAGE_TYPE_DIB, w, h, dib.data(), DWORD(dib.size()));
    }

    RawEditParamBlock Block(int which = 0)
    {
        RawEditParamBlock block{};
        int32_t words[31] = {};
        EXPECT_EQ(Control()->editBlock(which, words), 1);
        memcpy(&block, words, sizeof block);
        return block;
    }
    int HistoryCount()
    {
        int32_t current = -2, count = -2;
        Control()->editHistory(&current, &count);
        return count;
    }
    int HistoryIndex()
    {
        int32_t current = -2, count = -2;
        Control()->editHistory(&current, &count);
        return current;
    }
    int Usage(int code, int value = -1)
    {
        int n = 0;
        for (auto& u : m_host->m_usage)
            n += u.first == code && (value < 0 || u.second == value);
        return n;
    }
    std::wstring Text(Window* window, const char* name)
    {
        Element* e = m_driver.FindElement(window, name);
        return e ? std::wstring(e->GetText()) : L"<none>";
    }
    PubLumora::ComboBox* Combo(Window* window)
    {
        return dynamic_cast<PubLumora::ComboBox*>(m_driver.FindElement(window, "Cmb_FileSize"));
    }
    // Types `text` into the box (its text selected by the press) and commits it with Enter.
    void Enter(Window* window, const char* box, const wchar_t* text)
    {
        ASSERT_TRUE(m_driver.Click(window, box)) << m_driver.LastError();
        auto* edit = dynamic_cast<PubLumora::Edit2*>(m_driver.FindElement(window, box));
        ASSERT_NE(edit, nullptr);
        edit->SetSel(0, -1);
        if (text[0]) {
            ASSERT_TRUE(m_driver.Type(window, text)) << m_driver.LastError();
        } else {
            ASSERT_TRUE(m_driver.Key(window, VK_DELETE)) << m_driver.LastError();
        }
        ASSERT_TRUE(m_driver.Key(window, VK_RETURN)) << m_driver.LastError();
        m_driver.Pump();
    }
    // Crop mode, straightened by 10 degrees through the angle box; the focus then goes to `half`.
    void StraightenInCropMode(Window* window, PhotoViewer* half)
    {
        EXPECT_TRUE(m_driver.Key(window, 'R')) << m_driver.LastError();
        EXPECT_TRUE(m_driver.Click(window, "Chk_BasicSub")) << m_driver.LastError();
        EXPECT_TRUE(m_driver.Click(window, "Chk_CropSub")) << m_driver.LastError();
        EXPECT_TRUE(m_driver.Click(window, "Edt_Ru")) << m_driver.LastError();
        EXPECT_TRUE(m_driver.Key(window, 'A', LUM_MOD_CTRL));
        EXPECT_TRUE(m_driver.Type(window, L"10"));
        PubLumora::Application::GetCurrent()->SetFocusedElement(half);
    }
    // Pumps (the channel threads run on the real clock) until the condition holds.
    bool Await(const std::function<bool()>& done)
    {
        for (int i = 0; i < 2000; ++i) {
            m_driver.Pump();
            if (done())
                return true;
            usleep(5000);
        }
        return false;
    }
    static double Mean(PhotoViewer* half, double fx0, double fy0, double fx1, double fy1, int channel = -1)
    {
        auto bitmap = half ? half->CopyPixels() : nullptr;
        if (!bitmap || bitmap->pixels.empty())
            return -1;
        const int x0 = int(fx0 * bitmap->width), x1 = int(fx1 * bitmap->width);
        const int y0 = int(fy0 * bitmap->height), y1 = int(fy1 * bitmap->height);
        double sum = 0;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = bitmap->pixels[size_t(y) * size_t(bitmap->width) + size_t(x)];
                const int b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
                sum += channel == 0 ? b : channel == 1 ? g : channel == 2 ? r : (b + g + r) / 3.0;
                ++n;
            }
        return n ? sum / n : -1;
    }
};

TEST_F(EditPanelsTest, ABrightnessDragRendersEachStepAndCommitsOnceAtTheRelease)
{
    double before = -1, after = -1;
    HRESULT result = RunSession(MakeDibImage(2400, 1600), [&](Window* window) -> bool {
        PhotoViewer* half = dynamic_cast<PhotoViewer*>(m_driver.FindElement(window, "pv_Ctrl_right"));
        before = Mean(half, 0, 0, 1, 1);
        const int entries = HistoryCount();
        EXPECT_EQ(nrtest::Found(Combo(window))->GetSelectedIndex(), 0) << "a fresh picture is as shot";
        EXPECT_TRUE(m_driver.PressAt(window, "Scr_Bri", 0.5, 0.5)) << m_driver.LastError();
        for (double f : {0.6, 0.7, 0.8}) {
            EXPECT_TRUE(m_driver.DragTo(window, "Scr_Bri", f, 0.5)) << m_driver.LastError();
            m_driver.Pump();
            EXPECT_EQ(HistoryCount(), entries) << "a step is no history entry";
        }
        EXPECT_TRUE(m_driver.ReleaseAt(window, "Scr_Bri", 0.8, 0.5)) << m_driver.LastError();
        const RawEditParamBlock block = Block();
        EXPECT_EQ(HistoryCount(), entries + 1) << "one entry at the release";
        EXPECT_EQ(Usage(2702, 2), 1);
        EXPECT_GT(block.nBrightness, 40);
        EXPECT_EQ(Text(window, "Edt_Bri"), std::to_wstring(block.nBrightness));
        EXPECT_EQ(block.nWBMode, 8) << "a brightness move makes the white balance custom";
        EXPECT_EQ(nrtest::Found(Combo(window))->GetSelectedIndex(), 0) << "while the combo keeps its entry";
        EXPECT_TRUE(Await([&] { return Mean(half, 0, 0, 1, 1) > before + 15; }));
        after = Mean(half, 0, 0, 1, 1);
        EXPECT_TRUE(nrtest::Found(m_driver.FindElement(window, "Btn_Undo"))->IsEnabled());
        return false;
    });
    EXPECT_EQ(result, S_OK);
    EXPECT_GT(after, before + 15) << "the after half is brighter";
}

TEST_F(EditPanelsTest, EditBoxesHoldPositionsAndRefuseWhatIsNotANumberInRange)
{
    HRESULT result = RunSession(MakeDibImage(320, 240), [&](Window* window) -> bool {
        EXPECT_TRUE(m_driver.Click(window, "Chk_ToneSub")) << "the tone panel starts collapsed";
        // The warnings are recorded and answered OK at once.
        m_host->m_showBox = [](const wchar_t*, const wchar_t*, int, int, int) { return 0; };
        struct {
            const char* box;
            const wchar_t* text;
            LONG RawEditParamBlock::*field;
            LONG value;
            const wchar_t* shown;
        } accepted[] = {
            {"Edt_Temp", L"100", &RawEditParamBlock::nTemperature, 12000, L"100"},
            {"Edt_Temp", L"-100", &RawEditParamBlock::nTemperature, 2000, L"-100"},
            {"Edt_Temp", L"1", &RawEditParamBlock::nTemperature, 5070, L"1"},
            {"Edt_Temp", L"-1", &RawEditParamBlock::nTemperature, 4970, L"-1"},
            {"Edt_Tint", L"100", &RawEditParamBlock::nTint, 150, L"100"},
            {"Edt_Tint", L"-100", &RawEditParamBlock::nTint, -150, L"-100"},
            {"Edt_Tint", L"1", &RawEditParamBlock::nTint, 11, L"0"},
            {"Edt_Bri", L" 5", &RawEditParamBlock::nBrightness, 5, L"5"},
            {"Edt_Light", L"-100", &RawEditParamBlock::nLight, -100, L"-100"},
        };
        for (const auto& c : accepted) {
            const size_t boxes = m_host->m_boxes.size();
            Enter(window, c.box, c.text);
            EXPECT_EQ(Block().*(c.field), c.value) << c.box;
            EXPECT_EQ(Text(window, c.box), c.shown) << c.box;
            EXPECT_EQ(m_host->m_boxes.size(), boxes) << "no warning";
        }
        EXPECT_EQ(nrtest::Found(Combo(window))->GetSelectedIndex(), 2)
            << "a temperature entry selects Custom";

        const std::wstring format = L"Enter a number from -100 to 100.";
        for (const wchar_t* text : {L"101", L"-101", L"", L"12a", L"a", L"1 2"}) {
            const size_t boxes = m_host->m_boxes.size();
            const int entries = HistoryCount();
            const RawEditParamBlock was = Block();
            Enter(window, "Edt_Tint", text);
            EXPECT_EQ(m_host->m_boxes.size(), boxes + 1) << "one warning";
            if (m_host->m_boxes.size() > boxes) {
                EXPECT_EQ(m_host->m_boxes.back().text, format);
            }
            EXPECT_EQ(Block().nTint, was.nTint) << "the stored tint of 11 stays";
            EXPECT_EQ(Text(window, "Edt_Tint"), L"0") << "the box shows its previous position again";
            EXPECT_EQ(HistoryCount(), entries);
        }

        // A value equal to the stored one changes and reports nothing.
        const int reports = Usage(2703);
        const int entries = HistoryCount();
        Enter(window, "Edt_Light", L"-100");
        EXPECT_EQ(Usage(2703), reports);
        EXPECT_EQ(HistoryCount(), entries);

        // The commit the warning's focus change brings again while the warning is up is
        // handled once.
        int nested = 0;
        Element* box = nrtest::Found(m_driver.FindElement(window, "Edt_Bri"));
        m_host->m_showBox = [&](const wchar_t*, const wchar_t*, int, int, int) {
            ++nested;
            PubLumora::EventArgs again;
            again.eventId = LUM_EVT_LOST_FOCUS;
            again.source = box;
            box->RaiseEvent(&again, true);
            return 0;
        };
        const size_t boxes = m_host->m_boxes.size();
        Enter(window, "Edt_Bri", L"abc");
        EXPECT_EQ(nested, 1);
        EXPECT_EQ(m_host->m_boxes.size(), boxes + 1);
        EXPECT_EQ(Block().nBrightness, 5);
        return false;
    });
    EXPECT_EQ(result, S_OK);
}

TEST_F(EditPanelsTest, PresetsAndModes)
{
    HRESULT result = RunSession(MakeDibImage(320, 240), [&](Window* window) -> bool {
        PubLumora::ComboBox* combo = Combo(window);
        if (!combo)
            return false;
        EXPECT_EQ(combo->GetItemCount(), 3);
        EXPECT_STREQ(combo->GetItemText(0), L"As shot");
        EXPECT_STREQ(combo->GetItemText(1), L"Auto");
        EXPECT_STREQ(combo->GetItemText(2), L"Custom");
        const int entries = HistoryCount();
        // Auto: the render writes the effective pair back with mode custom; the combo keeps Auto.
        combo->SetSelectedIndex(1);
        m_driver.Pump();
        EXPECT_EQ(HistoryCount(), entries + 1);
        EXPECT_EQ(Usage(2701, 0), 1);
        const RawEditParamBlock block = Block();
        EXPECT_EQ(block.nWBMode, 8);
        EXPECT_NE(std::make_pair(block.nTemperature, block.nTint), std::make_pair(LONG(5000), LONG(10)))
            << "the automatic pair of the picture";
        EXPECT_EQ(combo->GetSelectedIndex(), 1);
        EXPECT_EQ(Text(window, "Edt_Temp"), std::to_wstring((block.nTemperature - 5000) * 100 /
                                                            (block.nTemperature > 5000 ? 7000 : 3000)));
        // Choosing the selected entry again does nothing.
        PubLumora::EventArgs again;
        again.eventId = LUM_EVT_COMBO_SELECTION_CHANGED;
        again.source = combo;
        combo->RaiseEvent(&again, true);
        EXPECT_EQ(HistoryCount(), entries + 1);
        // A temperature move selects Custom.
        EXPECT_TRUE(m_driver.PressAt(window, "Scr_Temp", 0.5, 0.5)) << m_driver.LastError();
        EXPECT_TRUE(m_driver.DragTo(window, "Scr_Temp", 0.7, 0.5)) << m_driver.LastError();
        EXPECT_TRUE(m_driver.ReleaseAt(window, "Scr_Temp", 0.7, 0.5)) << m_driver.LastError();
        EXPECT_EQ(combo->GetSelectedIndex(), 2);
        EXPECT_EQ(Block().nWBMode, 8);
        EXPECT_EQ(Usage(2702, 0), 1);
        EXPECT_EQ(HistoryCount(), entries + 2) << "selecting Custom for the move applies nothing more";
        return false;
    });
    EXPECT_EQ(result, S_OK);
}

TEST_F(EditPanelsTest, AGreyPickOnAZoomedAndPannedViewNeutralisesTheCard)
{
    const LONG W = 1200, H = 800;
    HRESULT result = RunSession(CardImage(W, H), [&](Window* window) -> bool {
        EXPECT_TRUE(m_driver.Click(window, "Chk_ToneSub"));
        PhotoViewer* half = dynamic_cast<PhotoViewer*>(m_driver.FindElement(window, "pv_Ctrl_right"));
        if (!half)
            return false;
        // W arms the picker and its cursor over the picture.
        EXPECT_TRUE(m_driver.Key(window, 'W')) << m_driver.LastError();
        EXPECT_EQ(Usage(3003, 0), 1);
        auto* picker = dynamic_cast<PubLumora::CheckBox*>(m_driver.FindElement(window, "Btn_ColorSel"));
        if (!picker)
            return false;
        EXPECT_TRUE(picker->IsChecked());

        // A press beside the fitted picture (the view is wider than 3:2 or taller) does nothing.
        const int entries = HistoryCount();
        const double fitAspect = half->GetActualWidth() / half->GetActualHeight();
        const double fx = fitAspect > 1.5 ? 0.005 : 0.5, fy = fitAspect > 1.5 ? 0.5 : 0.005;
        EXPECT_TRUE(m_driver.Hover(window, "pv_Ctrl_right"));
        EXPECT_EQ(Control()->cursorKind(), 9) << "the picker's cursor over the picture";
        EXPECT_TRUE(m_driver.PressAt(window, "pv_Ctrl_right", fx, fy)) << m_driver.LastError();
        EXPECT_TRUE(m_driver.ReleaseAt(window, "pv_Ctrl_right", fx, fy)) << m_driver.LastError();
        EXPECT_EQ(HistoryCount(), entries) << "a pick outside the picture does nothing";

        // Zoomed to twice the fit and panned to the card: the press lands on the card, while
        // the element's own coordinates taken as picture pixels would lie on the blue field.
        const double scale = half->GetFitScale() * 2;
        half->SetScale(scale);
        const double offset[2] = {-(W * scale) * 0.5, -(H * scale) * 0.05};
        half->SetOffset(offset);
        half->UpdateLayout(1);
        m_driver.Pump();
        EXPECT_TRUE(m_driver.PressAt(window, "pv_Ctrl_right", 0.5, 0.2)) << m_driver.LastError();
        EXPECT_TRUE(m_driver.ReleaseAt(window, "pv_Ctrl_right", 0.5, 0.2)) << m_driver.LastError();
        EXPECT_EQ(HistoryCount(), entries + 1);
        EXPECT_EQ(Usage(2701, 1), 1);
        EXPECT_EQ(Control()->regionCalls, 1) << "one measurement";
        const RawEditParamBlock measured = Block();
        EXPECT_EQ(measured.nPickPoint, 0);
        EXPECT_EQ(measured.nWBMode, 8);
        EXPECT_NE(measured.nTemperature, 5000);
        EXPECT_EQ(nrtest::Found(Combo(window))->GetSelectedIndex(), 2);
        EXPECT_TRUE(picker->IsChecked()) << "the picker stays armed";

        half->ZoomToFit();
        m_driver.Pump();
        EXPECT_TRUE(Await([&] {
            return std::abs(Mean(half, 0.55, 0.1, 0.95, 0.4, 0) - Mean(half, 0.55, 0.1, 0.95, 0.4, 1)) <= 2 &&
                   std::abs(Mean(half, 0.55, 0.1, 0.95, 0.4, 2) - Mean(half, 0.55, 0.1, 0.95, 0.4, 1)) <= 2;
        })) << "card B "
            << Mean(half, 0.55, 0.1, 0.95, 0.4, 0) << " G " << Mean(half, 0.55, 0.1, 0.95, 0.4, 1) << " R "
            << Mean(half, 0.55, 0.1, 0.95, 0.4, 2);

        // Undo and redo replay the measured pair without measuring again.
        EXPECT_TRUE(m_driver.Click(window, "Btn_Undo")) << m_driver.LastError();
        EXPECT_EQ(Block().nTemperature, 5000);
        EXPECT_TRUE(m_driver.Click(window, "Btn_Redo")) << m_driver.LastError();
        EXPECT_EQ(Block().nTemperature, measured.nTemperature);
        EXPECT_EQ(Block().nTint, measured.nTint);
        EXPECT_EQ(Control()->regionCalls, 1) << "no new measurement";

        // A tone change disarms the picker; W toggles it and its cursor.
        Enter(window, "Edt_Shadows", L"20");
        EXPECT_FALSE(picker->IsChecked());
        EXPECT_NE(Control()->cursorKind(), 9);
        EXPECT_TRUE(m_driver.Hover(window, "pv_Ctrl_right"));
        EXPECT_TRUE(m_driver.Key(window, 'W'));
        EXPECT_TRUE(picker->IsChecked());
        EXPECT_EQ(Control()->cursorKind(), 9);
        EXPECT_TRUE(m_driver.Key(window, 'W'));
        EXPECT_FALSE(picker->IsChecked());
        EXPECT_EQ(Control()->cursorKind(), 1);
        // W typed into a box is a character.
        EXPECT_TRUE(m_driver.Click(window, "Edt_Sat"));
        EXPECT_TRUE(m_driver.Key(window, 'W'));
        EXPECT_FALSE(picker->IsChecked());
        return false;
    });
    EXPECT_EQ(result, S_OK);
}

TEST_F(EditPanelsTest, AGreyPickInAStraightenedCropViewNeutralisesTheCard)
{
    // Reduced for the screen: crop mode shows the half-size display copy turned in its box.
    const LONG W = 2400, H = 1600;
    HRESULT result = RunSession(CardImage(W, H), [&](Window* window) -> bool {
        PhotoViewer* half = dynamic_cast<PhotoViewer*>(m_driver.FindElement(window, "pv_Ctrl_right"));
        auto* picker =
            dynamic_cast<PubLumora::CheckBox*>(nrtest::Found(m_driver.FindElement(window, "Btn_ColorSel")));
        if (!half || !picker)
            return false;
        StraightenInCropMode(window, half);
        EXPECT_TRUE(Await([&] {
            return half->GetImageSize().cx > W / 2 && half->GetPixelSize().cx == half->GetImageSize().cx;
        })) << "the preview is the turned display copy's whole box";
        const SIZE box = half->GetImageSize();
        EXPECT_LT(box.cx, W) << "the box of the reduced copy, " << box.cx << " x " << box.cy;

        // The card's pixels in the turned box: the box point at their middle and a square well
        // inside the card around it.
        const CardView card{half, box};
        if (!card.Holds())
            return false;
        int cx = 0, cy = 0;
        const int n = card.Find(&cx, &cy);
        EXPECT_GT(n, (W / 4) * (H / 4) * 9 / 10) << "the card is found in the preview";
        if (n == 0)
            return false;
        auto cardMean = [&](int c) {
            const CardView now{half, box}; // what the half shows now
            return now.Holds() ? now.Mean(cx, cy, c) : -1.0;
        };
        EXPECT_GT(cardMean(2) - cardMean(0), 50) << "the card starts under a warm cast";
        // Where a box point lies in the after half, as a fraction of it.
        auto at = [&](double bx, double by, double* fx, double* fy) {
            double offset[2];
            half->GetOffset(offset);
            const double unitsPerPixel = half->GetScale() / window->GetLayoutScale();
            *fx = (offset[0] + bx * unitsPerPixel) / half->GetActualWidth();
            *fy = (offset[1] + by * unitsPerPixel) / half->GetActualHeight();
        };

        // The armed picker takes the pointer over the crop frame.
        Element* overlay = m_driver.FindElement(window, "Can_Crop");
        if (!overlay)
            return false;
        EXPECT_TRUE(overlay->IsHitTestVisible());
        EXPECT_TRUE(m_driver.Key(window, 'W')) << m_driver.LastError();
        EXPECT_TRUE(picker->IsChecked());
        EXPECT_FALSE(overlay->IsHitTestVisible());
        EXPECT_TRUE(m_driver.Hover(window, "pv_Ctrl_right")) << m_driver.LastError();
        EXPECT_EQ(Control()->cursorKind(), 9) << "the picker's cursor over the turned picture";
        const int entries = HistoryCount();
        const RawEditParamBlock before = Block();

        // The box's top-left corner is background the picture does not cover: nothing happens.
        const uint32_t corner = card.Pixel(2, 2);
        EXPECT_EQ(CardView::Channel(corner, 0), 228);
        EXPECT_EQ(CardView::Channel(corner, 1), 228);
        double fx = 0, fy = 0;
        at(2.5, 2.5, &fx, &fy);
        EXPECT_TRUE(m_driver.PressAt(window, "pv_Ctrl_right", fx, fy)) << m_driver.LastError();
        EXPECT_TRUE(m_driver.ReleaseAt(window, "pv_Ctrl_right", fx, fy)) << m_driver.LastError();
        EXPECT_EQ(HistoryCount(), entries) << "a pick in the box's corner does nothing";
        EXPECT_EQ(Control()->regionCalls, 0);
        EXPECT_EQ(Block().nTemperature, before.nTemperature);

        // A pick on the card, toward its lower left corner (where the full picture's pixel,
        // taken as one of the reduced copy, would lie off the card), measures the card.
        int px = cx, py = cy;
        while (card.IsCard(px - 40, py + 40))
            --px, ++py;
        EXPECT_LT(px, cx - 100);
        at(px + 0.5, py + 0.5, &fx, &fy);
        EXPECT_TRUE(m_driver.PressAt(window, "pv_Ctrl_right", fx, fy)) << m_driver.LastError();
        EXPECT_TRUE(m_driver.ReleaseAt(window, "pv_Ctrl_right", fx, fy)) << m_driver.LastError();
        EXPECT_EQ(HistoryCount(), entries + 1);
        EXPECT_TRUE(Await([&] { return Control()->regionCalls == 1 && Block().nPickPoint == 0; }))
            << "one measurement, taken back by the edit manager";
        const RawEditParamBlock measured = Block();
        EXPECT_EQ(measured.nWBMode, 8);
        EXPECT_NE(measured.nTemperature, before.nTemperature);
        EXPECT_TRUE(Await([&] {
            return std::abs(cardMean(0) - cardMean(1)) <= 2 && std::abs(cardMean(2) - cardMean(1)) <= 2;
        })) << "card B "
            << cardMean(0) << " G " << cardMean(1) << " R " << cardMean(2);
        EXPECT_EQ(half->GetImageSize().cx, box.cx) << "still the turned box of crop mode";
        const std::string path = std::string(RETASKA_TEST_OUTPUT_DIR) + "/crop_grey_pick.png";
        EXPECT_TRUE(m_driver.Snapshot(window, path.c_str())) << m_driver.LastError();

        // Disarmed, the frame has the pointer again.
        EXPECT_TRUE(m_driver.Key(window, 'W')) << m_driver.LastError();
        EXPECT_FALSE(picker->IsChecked());
        EXPECT_TRUE(overlay->IsHitTestVisible());
        EXPECT_FALSE(m_driver.PressAt(window, "pv_Ctrl_right", fx, fy)) << "the frame covers the card";
        return false;
    });
    EXPECT_EQ(result, S_OK);
}

TEST_F(EditPanelsTest, AGreyPickOnAZoomedViewOfAnAppliedStraightenedCropNeutralisesTheCard)
{
    const LONG W = 2400, H = 1600;
    HRESULT result = RunSession(CardImage(W, H), [&](Window* window) -> bool {
        PhotoViewer* half = dynamic_cast<PhotoViewer*>(m_driver.FindElement(window, "pv_Ctrl_right"));
        auto* picker = dynamic_cast<PubLumora::CheckBox*>(m_driver.FindElement(window, "Btn_ColorSel"));
        if (!half || !picker)
            return false;
        // Straightened by 10 degrees, the frame's top-left corner dragged inward, the crop
        // applied: the after half shows the full picture's cropped, turned render.
        StraightenInCropMode(window, half);
        EXPECT_TRUE(Await([&] { return half->GetImageSize().cx > W / 2; })) << "crop mode's turned box";
        if (Element* corner = m_driver.FindElement(window, "Btn_LT")) {
            const PubLumora::LumRect r = corner->GetActualRect();
            const PubLumora::LumPoint from = corner->PointToWindow({r.x + r.width / 2, r.y + r.height / 2});
            EXPECT_TRUE(m_driver.PressAt(window, "Btn_LT")) << m_driver.LastError();
            for (int i = 1; i <= 4; ++i)
                EXPECT_TRUE(m_driver.DragToPoint(window, LONG(from.x) + 15 * i, LONG(from.y) + 10 * i));
            EXPECT_TRUE(m_driver.ReleaseAtPoint(window, LONG(from.x) + 60, LONG(from.y) + 40));
        } else {
            ADD_FAILURE() << "no Btn_LT";
        }
        EXPECT_TRUE(m_driver.Click(window, "Chk_DoCrop")) << m_driver.LastError();
        const RawEditParamBlock cropped = Block();
        EXPECT_EQ(cropped.nGeometryOn, 1);
        EXPECT_GT(cropped.nFullCropLeft, 0);
        const SIZE want{_wtoi(Text(window, "Txt_TWidth").c_str()),
                        _wtoi(Text(window, "Txt_THeight").c_str())};
        EXPECT_EQ(want.cx, cropped.nFullCropRight - cropped.nFullCropLeft);
        EXPECT_TRUE(Await([&] {
            const SIZE shown = half->GetImageSize();
            return shown.cx == want.cx && shown.cy == want.cy && half->GetPixelSize().cx == want.cx;
        })) << "the full-size render of the crop, "
            << half->GetImageSize().cx << " x " << half->GetImageSize().cy << " for " << want.cx << " x "
            << want.cy;

        // The card in the render: its middle, and a point well inside it toward its lower left
        // corner, where the render's pixel taken as the upright picture's would lie off the card.
        const CardView card{half, want};
        if (!card.Holds())
            return false;
        int cx = 0, cy = 0;
        const int n = card.Find(&cx, &cy);
        EXPECT_GT(n, (W / 4) * (H / 4)) << "the card is found in the render";
        if (n == 0)
            return false;
        auto cardMean = [&](int c) {
            const CardView now{half, want}; // what the half shows now
            return now.Holds() ? now.Mean(cx, cy, c) : -1.0;
        };
        EXPECT_GT(cardMean(2) - cardMean(0), 50) << "the card starts under a warm cast";
        int px = cx, py = cy;
        while (card.IsCard(px - 30, py + 30))
            --px, ++py;
        EXPECT_FALSE(px >= W / 2 && py < H / 2) << px << "," << py << " would lie on the card upright too";
        for (int d = -8; d <= 8; d += 4)
            EXPECT_TRUE(card.IsCard(px + d, py + d) && card.IsCard(px + d, py - d))
                << "the square around the pick is card";

        // Zoomed to twice the fit, the pick point in the middle of the after half.
        const double layoutScale = window->GetLayoutScale();
        const double scale = half->GetFitScale() * 2;
        half->SetScale(scale);
        auto pan = [&](double ox, double oy) {
            const double offset[2] = {ox, oy};
            half->SetOffset(offset);
            half->UpdateLayout(1);
            m_driver.Pump();
        };
        const double unitsPerPixel = scale / layoutScale;
        auto at = [&](double bx, double by, double* fx, double* fy) {
            double offset[2];
            half->GetOffset(offset);
            *fx = (offset[0] + bx * unitsPerPixel) / half->GetActualWidth();
            *fy = (offset[1] + by * unitsPerPixel) / half->GetActualHeight();
        };
        EXPECT_TRUE(m_driver.Key(window, 'W')) << m_driver.LastError();
        EXPECT_TRUE(picker->IsChecked());
        const int entries = HistoryCount();
        const RawEditParamBlock before = Block();

        // Panned so that the render's left side lies in the view: a press left of it does
        // nothing.
        pan(half->GetActualWidth() * 0.3, half->GetActualHeight() / 2 - (py + 0.5) * unitsPerPixel);
        EXPECT_TRUE(m_driver.PressAt(window, "pv_Ctrl_right", 0.1, 0.5)) << m_driver.LastError();
        EXPECT_TRUE(m_driver.ReleaseAt(window, "pv_Ctrl_right", 0.1, 0.5)) << m_driver.LastError();
        EXPECT_EQ(HistoryCount(), entries) << "a pick beside the picture does nothing";
        EXPECT_EQ(Control()->regionCalls, 0);
        EXPECT_EQ(Block().nTemperature, before.nTemperature);

        pan(half->GetActualWidth() / 2 - (px + 0.5) * unitsPerPixel,
            half->GetActualHeight() / 2 - (py + 0.5) * unitsPerPixel);
        double fx = 0, fy = 0;
        at(px + 0.5, py + 0.5, &fx, &fy);
        EXPECT_NEAR(fx, 0.5, 0.01);
        EXPECT_NEAR(fy, 0.5, 0.01);
        EXPECT_TRUE(m_driver.PressAt(window, "pv_Ctrl_right", fx, fy)) << m_driver.LastError();
        EXPECT_TRUE(m_driver.ReleaseAt(window, "pv_Ctrl_right", fx, fy)) << m_driver.LastError();
        EXPECT_EQ(HistoryCount(), entries + 1);
        EXPECT_TRUE(Await([&] { return Control()->regionCalls == 1 && Block().nPickPoint == 0; }))
            << "one measurement, taken back by the edit manager";
        const RawEditParamBlock measured = Block();
        EXPECT_EQ(measured.nWBMode, 8);
        EXPECT_NE(measured.nTemperature, before.nTemperature);
        EXPECT_EQ(measured.nFullCropLeft, cropped.nFullCropLeft) << "the crop stays";
        half->ZoomToFit();
        m_driver.Pump();
        EXPECT_TRUE(Await([&] {
            return cardMean(0) >= 0 && std::abs(cardMean(0) - cardMean(1)) <= 2 &&
                   std::abs(cardMean(2) - cardMean(1)) <= 2;
        })) << "card B "
            << cardMean(0) << " G " << cardMean(1) << " R " << cardMean(2);
        EXPECT_EQ(half->GetImageSize().cx, want.cx) << "still the applied crop";
        EXPECT_EQ(Control()->regionCalls, 1) << "no further measurement";
        const std::string path = std::string(RETASKA_TEST_OUTPUT_DIR) + "/cropped_grey_pick.png";
        EXPECT_TRUE(m_driver.Snapshot(window, path.c_str())) << m_driver.LastError();
        return false;
    });
    EXPECT_EQ(result, S_OK);
}

TEST_F(EditPanelsTest, UndoRedoResetAndGroupSwitches)
{
    HRESULT result = RunSession(MakeDibImage(320, 240), [&](Window* window) -> bool {
        Element* reset = nrtest::Found(m_driver.FindElement(window, "Btn_Reset"));
        Element* undo = nrtest::Found(m_driver.FindElement(window, "Btn_Undo"));
        Element* redo = nrtest::Found(m_driver.FindElement(window, "Btn_Redo"));
        EXPECT_FALSE(reset->IsEnabled() || undo->IsEnabled() || redo->IsEnabled());
        // Nothing to do: Ctrl+Z and Ctrl+Shift+Z report nothing.
        EXPECT_TRUE(m_driver.Key(window, 'Z', LUM_MOD_CTRL));
        EXPECT_TRUE(m_driver.Key(window, 'Z', LUM_MOD_CTRL | LUM_MOD_SHIFT));
        EXPECT_EQ(Usage(3003), 0);
        EXPECT_EQ(Usage(2705), 0);

        Enter(window, "Edt_Contrast", L"30");
        Enter(window, "Edt_Sat", L"-40");
        EXPECT_EQ(HistoryIndex(), 1);
        EXPECT_TRUE(m_driver.Key(window, 'Z', LUM_MOD_CTRL));
        EXPECT_EQ(Usage(3003, 1), 1);
        EXPECT_EQ(Usage(2705, 1), 1);
        EXPECT_EQ(Text(window, "Edt_Sat"), L"0");
        EXPECT_TRUE(m_driver.Click(window, "Btn_Undo"));
        EXPECT_EQ(HistoryIndex(), -1);
        const RawEditParamBlock initial = Block(1);
        const RawEditParamBlock now = Block();
        EXPECT_EQ(memcmp(&now, &initial, sizeof now), 0) << "undo at index 0 shows the unedited picture";
        EXPECT_FALSE(reset->IsEnabled());
        EXPECT_FALSE(undo->IsEnabled());
        EXPECT_TRUE(redo->IsEnabled());
        EXPECT_TRUE(m_driver.Key(window, 'Z', LUM_MOD_CTRL | LUM_MOD_SHIFT));
        EXPECT_EQ(Usage(3003, 2), 1);
        EXPECT_EQ(Block().nContrast, 30);
        EXPECT_TRUE(m_driver.Key(window, 'Z', LUM_MOD_CTRL | LUM_MOD_SHIFT));
        EXPECT_EQ(Block().nSaturation, -40);

        // Reset keeps the entries: Redo replays the first.
        EXPECT_TRUE(m_driver.Click(window, "Btn_Reset"));
        EXPECT_EQ(Usage(2705, 0), 1);
        EXPECT_EQ(Block().nContrast, 0);
        EXPECT_EQ(HistoryCount(), 2);
        EXPECT_TRUE(m_driver.Click(window, "Btn_Redo"));
        EXPECT_EQ(Block().nContrast, 30);
        EXPECT_EQ(Block().nSaturation, 0);

        // The tone group switched off: body disabled, values kept, one entry at once.
        EXPECT_TRUE(m_driver.Click(window, "Chk_ToneSub"));
        Enter(window, "Edt_Highlights", L"-60");
        const int entries = HistoryCount();
        EXPECT_TRUE(m_driver.Click(window, "Chk_Tone"));
        EXPECT_FALSE(nrtest::Found(m_driver.FindElement(window, "Dpn_Tone"))->IsEnabled());
        EXPECT_EQ(HistoryCount(), entries + 1);
        EXPECT_EQ(Block().nToneOn, 0);
        EXPECT_EQ(Block().nHighlights, -60);
        EXPECT_EQ(Text(window, "Edt_Highlights"), L"-60");
        EXPECT_TRUE(m_driver.Click(window, "Chk_Tone"));
        EXPECT_TRUE(nrtest::Found(m_driver.FindElement(window, "Dpn_Tone"))->IsEnabled());

        // A darks event of another kind stores the value without a render; the next tone
        // change carries it.
        const int before = HistoryCount();
        static_cast<PubLumora::Slider*>(nrtest::Found(m_driver.FindElement(window, "Scr_Darks")))
            ->SetValue(25);
        m_driver.Pump();
        EXPECT_EQ(HistoryCount(), before);
        EXPECT_EQ(Block().nDarks, 0);
        Enter(window, "Edt_Light", L"10");
        EXPECT_EQ(Block().nDarks, 25);
        EXPECT_EQ(Block().nLight, 10);

        // The title row toggles like the expand toggle; both panels expanded for the snapshot.
        auto* toggle =
            dynamic_cast<PubLumora::CheckBox*>(nrtest::Found(m_driver.FindElement(window, "Chk_ToneSub")));
        EXPECT_TRUE(toggle->IsChecked());
        EXPECT_TRUE(nrtest::Found(m_driver.FindElement(window, "Dpn_Tone"))->IsVisible());
        EXPECT_TRUE(nrtest::Found(m_driver.FindElement(window, "Dpn_Basic"))->IsVisible());
        std::string path = std::string(RETASKA_TEST_OUTPUT_DIR) + "/edit_panels.png";
        EXPECT_TRUE(m_driver.Snapshot(window, path.c_str())) << m_driver.LastError();
        return false;
    });
    EXPECT_EQ(result, S_OK);
}

TEST_F(EditPanelsTest, ClosingWithEditsAsksAndKeepsTheWindowUnlessToldNo)
{
    std::vector<int> answers = {MB_ANSWER_CANCEL, MB_ANSWER_YES, MB_ANSWER_NO};
    std::vector<std::wstring> questions;
    int dialogs = 0;
    // Cancels the save dialog from inside its own loop once it shows.
    auto cancelDialog = [&] {
        ClickWhenSaveDialogShows("Btn_Cancel", [&](bool clicked) {
            ++dialogs;
            EXPECT_TRUE(clicked) << m_driver.LastError();
        });
    };
    HRESULT result = RunSession(MakeDibImage(320, 240), [&](Window* window) -> bool {
        m_host->m_showBox = [&](const wchar_t* text, const wchar_t*, int buttons, int, int) {
            questions.push_back(text);
            EXPECT_EQ(buttons, 14) << "Yes, No and Cancel";
            const int answer = answers.empty() ? MB_ANSWER_NO : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            if (answer == MB_ANSWER_YES)
                cancelDialog();
            return answer;
        };
        Enter(window, "Edt_Bri", L"40");
        EXPECT_TRUE(m_driver.Click(window, "Btn_ToolClose")) << m_driver.LastError();
        EXPECT_EQ(m_driver.FindWindow(L"RetaskaEditFrame"), window) << "Cancel keeps the window";
        EXPECT_TRUE(m_driver.Click(window, "Btn_ToolClose")) << m_driver.LastError();
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(m_driver.FindWindow(L"RetaskaEditFrame"), window)
            << "Yes and a cancelled save dialog keep the window";
        EXPECT_TRUE(m_driver.Click(window, "Btn_ToolClose")) << m_driver.LastError();
        return true;
    });
    EXPECT_EQ(result, S_OK) << "No closes without a save";
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[0], L"The picture has changed. Do you want to save it before closing?");
}

// Ctrl+Q in the editor closes the program, as in the main window, through the editor's own
// close: a changed picture is asked about first (Cancel keeps the editor and the program, No
// closes both unsaved), an unchanged one is not; the program's window is asked to close once
// the editor has ended. It did nothing in the editor.
TEST_F(EditPanelsTest, CtrlQClosesTheProgramThroughTheEditorsOwnClose)
{
    const struct {
        const char* what;
        bool edit;
        std::vector<int> answers;
    } cases[] = {
        {"unchanged", false, {}},
        {"changed: Cancel, then No", true, {MB_ANSWER_CANCEL, MB_ANSWER_NO}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> answers = c.answers;
        size_t asked = 0;
        m_mainWindow->canClose = 0; // the test's main window stays, counting the requests
        m_mainWindow->canCloseAsked = 0;
        HRESULT result = RunSession(CardImage(320, 240), [&](Window* window) -> bool {
            m_host->m_showBox = [&](const wchar_t*, const wchar_t*, int, int, int) {
                ++asked;
                const int answer = answers.empty() ? MB_ANSWER_NO : answers.front();
                if (!answers.empty())
                    answers.erase(answers.begin());
                return answer;
            };
            if (c.edit) {
                Enter(window, "Edt_Bri", L"40");
                EXPECT_TRUE(m_driver.Key(window, 'Q', LUM_MOD_CTRL)) << m_driver.LastError();
                m_driver.Pump();
                EXPECT_EQ(m_driver.FindWindow(L"RetaskaEditFrame"), window) << "Cancel keeps the editor";
                EXPECT_EQ(m_mainWindow->canCloseAsked, 0) << "and the program";
            }
            EXPECT_TRUE(m_driver.Key(window, 'Q', LUM_MOD_CTRL)) << m_driver.LastError();
            // An editor still open once the key is done is closed here (No), and the test fails.
            m_actions.Post([this, window] {
                if (m_driver.FindWindow(L"RetaskaEditFrame") == window) {
                    ADD_FAILURE() << "Ctrl+Q left the editor open";
                    m_host->m_showBox = [](const wchar_t*, const wchar_t*, int, int, int) {
                        return MB_ANSWER_NO;
                    };
                    m_driver.Click(window, "Btn_ToolClose");
                }
            });
            return true;
        });
        m_driver.Pump();
        EXPECT_EQ(result, S_OK) << "closed unsaved";
        EXPECT_EQ(asked, c.answers.size());
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(m_mainWindow->canCloseAsked, 1) << "the program's window was asked to close once";
        m_mainWindow->canClose = 1;
        m_host->m_showBox = nullptr;
    }
}

TEST_F(EditPanelsTest, AModeWrittenBackAloneIsNoUnsavedEdit)
{
    int questions = 0;
    HRESULT result = RunSession(MakeDibImage(320, 240), [&](Window* window) -> bool {
        m_host->m_showBox = [&](const wchar_t*, const wchar_t*, int, int, int) {
            ++questions;
            return MB_ANSWER_NO;
        };
        // Moving brightness there and back leaves mode 8 behind, and nothing else.
        Enter(window, "Edt_Bri", L"30");
        Enter(window, "Edt_Bri", L"0");
        EXPECT_EQ(Block().nWBMode, 8);
        EXPECT_TRUE(m_driver.Click(window, "Btn_ToolClose")) << m_driver.LastError();
        return true;
    });
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(questions, 0) << "closes without a question";
}

} // namespace

namespace retaskatest {
namespace {

TEST_F(EditPanelsTest, ASavedPictureIsTheLibrarysRenderOfTheCurrentEdit)
{
    const std::filesystem::path photo = m_dir.Path() / "photos" / "render check.jpg";
    SetBin({NrUtf8ToWide(photo.string())});
    const std::filesystem::path render = m_dir.Path() / "library render.jpg";
    bool saved = false;
    const std::filesystem::path unedited = m_dir.Path() / "unedited render.jpg";
    HRESULT result = RunSession(CardImage(320, 240), [&](Window* window) -> bool {
        EXPECT_EQ(Control()->renderCurrentToFile(NrUtf8ToWide(unedited.string()).c_str()), 1);
        Enter(window, "Edt_Bri", L"40");
        Enter(window, "Edt_Contrast", L"30");
        SaveWhenDialogShows(&saved);
        EXPECT_TRUE(m_driver.Click(window, "Btn_Save")) << m_driver.LastError();
        EXPECT_EQ(Control()->renderCurrentToFile(NrUtf8ToWide(render.string()).c_str()), 1);
        return false;
    });
    EXPECT_TRUE(saved);
    EXPECT_EQ(result, GV_S_PHOTO_SAVED);
    const std::filesystem::path written = FindBelowHome("render check_NR.jpg");
    ASSERT_FALSE(written.empty()) << "the save wrote render check_NR.jpg";
    ASSERT_TRUE(std::filesystem::exists(render));
    const double difference = PictureDifference(written, render);
    EXPECT_GE(difference, 0.0) << "compare read both pictures";
    EXPECT_LT(difference, 0.01) << "within JPEG error of the library's render";
    EXPECT_GT(PictureDifference(written, unedited), 0.03) << "the edit is in the saved picture";
}

} // namespace
} // namespace retaskatest
