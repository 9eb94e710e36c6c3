// The edit window's animated zoom in a real session of the test host: the wheel about the
// pointer in single and compare view, the fit / actual-size toggle by Z and "Chk_Zoom" with its
// tips, the plus and minus keys (main keyboard with Control, keypad, held down, in crop mode),
// and nothing left on the assist window or the frame ticks after a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "lumora/photo_viewer.h"
#include "lumora/render.h"
#include "testing/found.h"
#include "win/desktop.h"
#include "retaska_test_host.h"

namespace {

using PubLumora::Element;
using PubLumora::PhotoViewer;
using PubLumora::Window;

class ViewZoomHostTest : public retaskatest::RetaskaHostTest {
protected:
    void SetUp() override
    {
        RetaskaHostTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadWithRealWindow();
    }

    // Runs a session on a w x h picture; `steps` runs once the window shows; the close button
    // ends it afterwards.
    HRESULT RunSession(LONG w, LONG h, const std::function<void(Window*)>& steps)
    {
        m_actions.Post([this, steps] {
            Window* window = AwaitEditWindow();
            ASSERT_NE(window, nullptr) << m_driver.LastError();
            m_window = window;
            steps(window);
            EXPECT_TRUE(m_driver.Click(window, "Btn_ToolClose")) << m_driver.LastError();
        });
        CGVAutoPtr<IGVImage2> image = MakeDibImage(w, h);
        return RunEdit(image);
    }

    PhotoViewer* Half(const char* name)
    {
        return dynamic_cast<PhotoViewer*>(m_driver.FindElement(m_window, name));
    }
    PubLumora::CheckBox* ZoomToggle()
    {
        return dynamic_cast<PubLumora::CheckBox*>(m_driver.FindElement(m_window, "Chk_Zoom"));
    }
    int Usage(int code, int value)
    {
        int n = 0;
        for (auto& u : m_host->m_usage)
            n += u.first == code && u.second == value;
        return n;
    }
    bool Idle() { return Control()->viewIdle && Control()->viewIdle() != 0; }
    // Runs the clock in small steps until the view is idle again; each step's factor recorded.
    std::vector<double> RunToIdle(ULONGLONG budgetMs = 4000)
    {
        std::vector<double> scales;
        for (ULONGLONG t = 0; t < budgetMs; t += 5) {
            m_driver.Advance(5);
            scales.push_back(nrtest::Found(Half("pv_Ctrl_right"))->GetScale());
            if (Idle())
                break;
        }
        EXPECT_TRUE(Idle());
        return scales;
    }
    // Nothing of the zoom on the plug-in's assist window or on the frame ticks.
    void ExpectNothingRegistered(const char* after)
    {
        EXPECT_EQ(0, Control()->assistTimerCount()) << after;
        EXPECT_EQ(0, App()->GetTimerHandlerCount()) << after;
    }
    // The pointer to a client point, then one wheel notch there.
    void WheelAt(POINT client, int delta)
    {
        HWND h = m_window->GetHandle();
        POINT screen = client;
        ClientToScreen(h, &screen);
        SetCursorPos(screen.x, screen.y);
        PostMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
        PostMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<SHORT>(delta))),
                     MAKELPARAM(screen.x, screen.y));
        m_driver.Pump();
    }
    void KeyDown(UINT vk, bool control = false)
    {
        if (control)
            NrInjectKey(VK_CONTROL, TRUE);
        NrInjectKey(vk, TRUE);
        m_driver.Pump();
        if (control)
            NrInjectKey(VK_CONTROL, FALSE);
    }
    void KeyUp(UINT vk)
    {
        NrInjectKey(vk, FALSE);
        m_driver.Pump();
    }

    Window* m_window = nullptr;
};

TEST_F(ViewZoomHostTest, TheWheelKeepsThePicturePointUnderThePointer)
{
    RunSession(2400, 1800, [this](Window* window) {
        PhotoViewer* after = Half("pv_Ctrl_right");
        PhotoViewer* before = Half("pv_Ctrl_left");
        ASSERT_TRUE(after && before);
        for (bool compare : {false, true}) {
            if (compare) {
                ASSERT_TRUE(m_driver.Key(window, 'C'));
                m_driver.Pump();
                ASSERT_TRUE(before->IsVisible());
            }
            PhotoViewer* half = compare ? before : after;
            const double spots[3][2] = {{0.2, 0.3}, {0.5, 0.5}, {0.85, 0.7}};
            for (const auto& spot : spots) {
                ASSERT_TRUE(after->IsFitMode());
                SIZE size = half->GetImageSize();
                RECT image{0, 0, size.cx, size.cy}, shown{};
                half->ImageToWindowRect(&image, &shown, LUM_VIEW_WINDOW);
                POINT p{shown.left + LONG((shown.right - shown.left) * spot[0]),
                        shown.top + LONG((shown.bottom - shown.top) * spot[1])};
                double scale = window->GetLayoutScale();
                auto onScreen = [&](double ix, double iy) {
                    double offset[2];
                    half->GetOffset(offset);
                    double f = half->GetScale() / scale;
                    return half->PointToWindow({half->GetCanvasLeft() + offset[0] + ix * f,
                                                half->GetCanvasTop() + offset[1] + iy * f});
                };
                PubLumora::LumPoint local = half->PointFromWindow({double(p.x), double(p.y)});
                double offset[2];
                half->GetOffset(offset);
                double f = half->GetScale() / scale;
                double ix = (local.x - half->GetCanvasLeft() - offset[0]) / f;
                double iy = (local.y - half->GetCanvasTop() - offset[1]) / f;
                WheelAt(p, 120);
                WheelAt(p, 120);
                double worst = 0;
                int steps = 0;
                for (ULONGLONG t = 0; t < 3000; t += 5, ++steps) {
                    m_driver.Advance(5);
                    PubLumora::LumPoint at = onScreen(ix, iy);
                    worst = std::max(worst, std::hypot(at.x - p.x, at.y - p.y));
                    if (steps > 20 && Idle())
                        break;
                }
                EXPECT_TRUE(Idle());
                EXPECT_GT(after->GetScale(), after->GetFitScale() * 1.2);
                EXPECT_LT(worst, 1.0)
                    << "at " << spot[0] << ", " << spot[1] << (compare ? " compare" : " single");
                EXPECT_DOUBLE_EQ(after->GetScale(), half->GetScale());
                // A picture that pans shows the open hand, the plug-in's picture cursor.
                NR_CURSOR_IMAGE hand{};
                EXPECT_TRUE(NrGetCursorImage(window->GetCursor(), &hand, nullptr));
                EXPECT_EQ(32, hand.width);
                EXPECT_EQ(16, hand.hotX);
                EXPECT_EQ(16, hand.hotY);
                EXPECT_EQ(window->GetCursor(), GetCursor()) << "made current";
                if (spot[0] == 0.5) {
                    std::string path = std::string(RETASKA_TEST_OUTPUT_DIR) +
                                       (compare ? "/edit_zoom_compare.png" : "/edit_zoom_single.png");
                    EXPECT_TRUE(m_driver.Snapshot(window, path.c_str())) << m_driver.LastError();
                }
                // Back out to the fitted view: zoom-out ends fitted.
                for (int i = 0; i < 6; ++i)
                    WheelAt(p, -120);
                RunToIdle();
                EXPECT_TRUE(after->IsFitMode());
                EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), window->GetCursor());
            }
        }
        ExpectNothingRegistered("the wheel's animations ended");
    });
}

TEST_F(ViewZoomHostTest, QuickButtonClicksRunOneAnimationAndTheButtonsFollowTheLimits)
{
    RunSession(2400, 1800, [this](Window* window) {
        PhotoViewer* after = Half("pv_Ctrl_right");
        Element* in = m_driver.FindElement(window, "Btn_ZoomIn");
        Element* out = m_driver.FindElement(window, "Btn_ZoomOut");
        ASSERT_TRUE(after && in && out);
        EXPECT_FALSE(out->IsEnabled()) << "fitted: nothing to zoom out of";
        ASSERT_TRUE(m_driver.Key(window, 'Z'));
        RunToIdle();
        ASSERT_DOUBLE_EQ(1.0, after->GetScale());
        EXPECT_TRUE(out->IsEnabled());
        // Three clicks within 80 ms: one animation four levels up.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(m_driver.Click(window, "Btn_ZoomIn")) << m_driver.LastError();
            m_driver.Advance(20);
        }
        std::vector<double> scales = RunToIdle();
        EXPECT_TRUE(std::is_sorted(scales.begin(), scales.end()));
        EXPECT_DOUBLE_EQ(1.75, after->GetScale());
        // Up to 10, where the zoom-in button gives up.
        for (int round = 0; round < 4 && after->GetScale() < 10; ++round) {
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(m_driver.Click(window, "Btn_ZoomIn")) << m_driver.LastError();
                m_driver.Advance(20);
            }
            RunToIdle();
        }
        EXPECT_DOUBLE_EQ(10.0, after->GetScale());
        EXPECT_FALSE(in->IsEnabled());
        // Down again: the zoom-out clicks end on the fitted view and disable their button.
        for (int round = 0; round < 6 && !after->IsFitMode(); ++round) {
            for (int i = 0; i < 6; ++i) {
                ASSERT_TRUE(m_driver.Click(window, "Btn_ZoomOut")) << m_driver.LastError();
                m_driver.Advance(10);
            }
            RunToIdle();
        }
        EXPECT_TRUE(after->IsFitMode());
        EXPECT_FALSE(out->IsEnabled());
        EXPECT_TRUE(in->IsEnabled());
        ExpectNothingRegistered("the buttons' animations ended");
    });
}

TEST_F(ViewZoomHostTest, ZTogglesFitAndActualSizeAndAClickDuringTheAnimationIsUndone)
{
    RunSession(2400, 1800, [this](Window* window) {
        PhotoViewer* after = Half("pv_Ctrl_right");
        PubLumora::CheckBox* toggle = ZoomToggle();
        ASSERT_TRUE(after && toggle);
        EXPECT_FALSE(toggle->IsChecked());
        EXPECT_STREQ(L"Actual size (Z)", toggle->GetToolTip());
        ASSERT_TRUE(m_driver.Key(window, 'Z'));
        EXPECT_TRUE(toggle->IsChecked());
        EXPECT_STREQ(L"Fit the picture in the view (Z)", toggle->GetToolTip());
        EXPECT_EQ(1, Usage(3002, 3));
        m_driver.Advance(100);
        ASSERT_FALSE(Idle());
        EXPECT_FALSE(after->IsViewSettled()) << "drawn the quick way while it moves";
        // A click on the toggle while the zoom runs is undone.
        ASSERT_TRUE(m_driver.Click(window, "Chk_Zoom")) << m_driver.LastError();
        EXPECT_TRUE(toggle->IsChecked());
        std::vector<double> scales = RunToIdle();
        EXPECT_TRUE(std::is_sorted(scales.begin(), scales.end()));
        EXPECT_DOUBLE_EQ(1.0, after->GetScale());
        EXPECT_TRUE(after->IsViewSettled());
        // Ctrl+Z is the edit manager's undo, never the toggle.
        ASSERT_TRUE(m_driver.Key(window, 'Z', LUM_MOD_CTRL));
        m_driver.Advance(100);
        EXPECT_TRUE(toggle->IsChecked());
        EXPECT_DOUBLE_EQ(1.0, after->GetScale());
        EXPECT_EQ(1, Usage(3002, 3));
        // Z again: back to fit.
        ASSERT_TRUE(m_driver.Key(window, 'Z'));
        EXPECT_FALSE(toggle->IsChecked());
        EXPECT_STREQ(L"Actual size (Z)", toggle->GetToolTip());
        RunToIdle();
        EXPECT_TRUE(after->IsFitMode());
        ExpectNothingRegistered("the toggle's animations ended");
    });
}

// A picture the editor reduces for the screen opens on its full pixels (never on the reduced
// copy, which the fitted view would resample a second time), with the full picture's
// coordinates; they are read once, and a zoom to actual size and back reads nothing again.
TEST_F(ViewZoomHostTest, APictureReducedForTheScreenOpensOnItsFullPixelsAndAZoomReadsNothingAgain)
{
    RunSession(2400, 1800, [this](Window* window) {
        PhotoViewer* after = Half("pv_Ctrl_right");
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->GetImageSize().cx, 2400) << "the view's coordinates are the full picture's";
        EXPECT_EQ(after->GetImageSize().cy, 1800);
        EXPECT_TRUE(after->IsFitMode());
        after->FinishBackgroundWork();
        EXPECT_EQ(after->GetPixelSize().cx, 2400) << "the viewer read the full picture, not the display copy";
        const int reads = after->GetPictureReads();
        for (bool actual : {true, false}) {
            ASSERT_TRUE(m_driver.Key(window, 'Z'));
            RunToIdle();
            after->FinishBackgroundWork();
            EXPECT_EQ(actual, after->GetScale() == 1.0);
            EXPECT_EQ(!actual, after->IsFitMode() != 0);
            EXPECT_EQ(after->GetPixelSize().cx, 2400);
            EXPECT_EQ(reads, after->GetPictureReads());
        }
    });
}

// Scattered cells of 4 pixels: detail at every scale the view shows.
uint32_t Cells(LONG x, LONG row)
{
    const uint32_t h = (uint32_t(x / 4) * 73856093u) ^ (uint32_t(row / 4) * 19349663u);
    return (h * 2654435761u) >> 8;
}

double Luma(uint32_t c)
{
    return 0.299 * ((c >> 16) & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * (c & 0xFF);
}

// The sharpness of a w x h luma plane: the spread of its 4-neighbour Laplacian.
double LaplacianSpread(const std::vector<double>& luma, int w, int h)
{
    double sum = 0, squares = 0;
    int n = 0;
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            const double l =
                4 * luma[i] - luma[i - 1] - luma[i + 1] - luma[i - size_t(w)] - luma[i + size_t(w)];
            sum += l, squares += l * l, ++n;
        }
    return n ? std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n))) : 0;
}

// The sharpness of the w x h picture `colour` scaled by `scale` with an area filter (each pixel
// the mean of the picture's area it covers): what a good resize gives at the view's size.
double AreaScaledSpread(const std::function<uint32_t(LONG, LONG)>& colour, int w, int h, double scale)
{
    // One axis: the source pixels each output pixel covers and their shares.
    auto weights = [scale](int from, int* to) {
        *to = std::max(1, int(std::lround(from * scale)));
        const double step = double(from) / *to;
        std::vector<std::vector<std::pair<int, double>>> out(static_cast<size_t>(*to));
        for (int i = 0; i < *to; ++i)
            for (int k = int(std::floor(i * step)); k < std::min(from, int(std::ceil((i + 1) * step))); ++k) {
                const double share = std::min(k + 1.0, (i + 1) * step) - std::max(double(k), i * step);
                if (share > 0)
                    out[size_t(i)].push_back({k, share / step});
            }
        return out;
    };
    int ow = 0, oh = 0;
    const auto across = weights(w, &ow), down = weights(h, &oh);
    std::vector<double> rows(size_t(ow) * size_t(h)), out(size_t(ow) * size_t(oh));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < ow; ++x)
            for (const auto& [k, share] : across[size_t(x)])
                rows[size_t(y) * size_t(ow) + size_t(x)] += share * Luma(colour(k, y));
    for (int y = 0; y < oh; ++y)
        for (const auto& [k, share] : down[size_t(y)])
            for (int x = 0; x < ow; ++x)
                out[size_t(y) * size_t(ow) + size_t(x)] += share * rows[size_t(k) * size_t(ow) + size_t(x)];
    return LaplacianSpread(out, ow, oh);
}

// A picture opened on its display copy is drawn from pixels as fine as the screen needs in every
// settled view: at the first, fitted look, one zoom step in and at actual size, alone and in
// Compare, each shown half holds at least as many pixels as it shows and is as sharp as the whole
// picture scaled to its size with an area filter (not a halved level of the copy stretched over
// the view). On both screens the fit would show the copy (halved on the larger, quartered on
// the smaller) at more than half its pixels, so the after half holds the full picture.
TEST_F(ViewZoomHostTest, EverySettledViewIsAsSharpAsTheWholePictureScaledToIt)
{
    const LONG w = 2400, h = 1800;
    NR_DESKTOP_FACTS desktop;
    NrGetDesktopFacts(&desktop);
    const struct Screen {
        LONG width, height;
        int openedWidth; // what the after half holds at fit: the copy, or the full picture
    } screens[] = {{1920, 1080, 2400}, {1280, 800, 2400}};
    for (const Screen& screen : screens) {
        SCOPED_TRACE("a " + std::to_string(screen.width) + " x " + std::to_string(screen.height) + " screen");
        NR_DESKTOP_FACTS facts = desktop;
        facts.screenWidth = screen.width;
        facts.screenHeight = screen.height;
        facts.workArea = RECT{0, 0, screen.width, screen.height - 40};
        NrSetDesktopFacts(&facts);
        // The plug-in measures the screen once.
        m_plugins.UnloadAll();
        LoadWithRealWindow();
        bool opened = false;
        m_actions.Post([&] {
            Window* window = AwaitEditWindow();
            ASSERT_NE(window, nullptr) << m_driver.LastError();
            m_window = window;
            PhotoViewer* after = Half("pv_Ctrl_right");
            PhotoViewer* before = Half("pv_Ctrl_left");
            ASSERT_TRUE(after && before);
            after->FinishBackgroundWork();
            EXPECT_EQ(screen.openedWidth, after->GetPixelSize().cx);
            opened = true;
            std::map<double, double> wanted; // the reference's sharpness by scale
            auto check = [&](const char* view) {
                for (PhotoViewer* half : {after, before}) {
                    if (!half->IsVisible())
                        continue;
                    SCOPED_TRACE(std::string(view) + (half == after ? ", after half" : ", before half"));
                    half->FinishBackgroundWork();
                    PubLumora::LumBitmap shot;
                    std::string error;
                    ASSERT_TRUE(LumRenderWindow(window, &shot, &error)) << error;
                    half->FinishBackgroundWork();
                    ASSERT_TRUE(LumRenderWindow(window, &shot, &error)) << error;
                    const double scale = half->GetScale();
                    EXPECT_GE(half->GetPixelSize().cx, std::lround(scale * w)) << "at " << scale;
                    // The picture's part of the half, a few pixels in from its edges.
                    RECT image{0, 0, w, h}, shown{};
                    half->ImageToWindowRect(&image, &shown, LUM_VIEW_WINDOW);
                    PubLumora::LumPoint corner =
                        half->PointToWindow({half->GetCanvasLeft(), half->GetCanvasTop()});
                    PubLumora::LumSize extent =
                        half->SizeToWindow({half->GetActualWidth(), half->GetActualHeight()});
                    const LONG left = std::max<LONG>(shown.left, LONG(corner.x)) + 3;
                    const LONG top = std::max<LONG>(shown.top, LONG(corner.y)) + 3;
                    const LONG right =
                        std::min<LONG>({shown.right, LONG(corner.x + extent.width), shot.width}) - 3;
                    const LONG bottom =
                        std::min<LONG>({shown.bottom, LONG(corner.y + extent.height), shot.height}) - 3;
                    ASSERT_GT(right - left, 50);
                    ASSERT_GT(bottom - top, 50);
                    std::vector<double> luma;
                    for (LONG y = top; y < bottom; ++y)
                        for (LONG x = left; x < right; ++x)
                            luma.push_back(Luma(shot.pixels[size_t(y) * size_t(shot.width) + size_t(x)]));
                    const double drawn = LaplacianSpread(luma, int(right - left), int(bottom - top));
                    if (!wanted.count(scale))
                        wanted[scale] = AreaScaledSpread(Cells, w, h, scale);
                    EXPECT_GT(drawn, 0.9 * wanted[scale]) << "at " << scale << ", " << half->GetPixelSize().cx
                                                          << " pixels wide, an area resize " << wanted[scale];
                }
            };
            auto zoom = [&](UINT key) {
                if (key == 'Z' || key == 'C') {
                    ASSERT_TRUE(m_driver.Key(window, key));
                } else {
                    KeyDown(key);
                    KeyUp(key);
                }
                RunToIdle();
            };
            check("single, fit");
            std::string path = std::string(RETASKA_TEST_OUTPUT_DIR) + "/edit_display_copy_fit_" +
                               std::to_string(screen.width) + ".png";
            EXPECT_TRUE(m_driver.Snapshot(window, path.c_str())) << m_driver.LastError();
            zoom(VK_ADD);
            ASSERT_FALSE(after->IsFitMode());
            check("single, one step in");
            zoom(VK_SUBTRACT);
            zoom('C');
            ASSERT_TRUE(after->IsFitMode());
            ASSERT_TRUE(before->IsVisible());
            check("compare, fit");
            zoom(VK_ADD);
            check("compare, one step in");
            zoom('Z');
            ASSERT_DOUBLE_EQ(1.0, after->GetScale());
            check("compare, actual size");
            zoom('Z');
            zoom('C');
            zoom('Z');
            ASSERT_DOUBLE_EQ(1.0, after->GetScale());
            check("single, actual size");
            EXPECT_TRUE(m_driver.Click(window, "Btn_ToolClose")) << m_driver.LastError();
        });
        RunEdit(MakeDibImage(w, h, Cells));
        EXPECT_TRUE(opened);
    }
    NrSetDesktopFacts(&desktop);
}

// On a 1280 x 800 screen the first look at a large picture is drawn from the picture the editor
// holds: the viewer keeps the full-size result's rows lent (the very bytes the host handed over)
// and filters its settled look from them, with no copy of the whole picture, no halved copies
// and no display copy. A zoom's frames need the halved copies: they are made then.
TEST_F(ViewZoomHostTest, TheFirstLookIsDrawnFromThePictureTheEditorHolds)
{
    NR_DESKTOP_FACTS desktop;
    NrGetDesktopFacts(&desktop);
    NR_DESKTOP_FACTS facts = desktop;
    facts.screenWidth = 1280;
    facts.screenHeight = 800;
    facts.workArea = RECT{0, 0, 1280, 760};
    NrSetDesktopFacts(&facts);
    m_plugins.UnloadAll();
    LoadWithRealWindow();
    const LONG w = 3200, h = 2400;
    CGVAutoPtr<IGVImage2> image = MakeDibImage(w, h);
    bool looked = false;
    m_actions.Post([&] {
        Window* window = AwaitEditWindow();
        ASSERT_NE(window, nullptr) << m_driver.LastError();
        m_window = window;
        PhotoViewer* after = Half("pv_Ctrl_right");
        ASSERT_NE(after, nullptr);
        PubLumora::LumBitmap shot;
        std::string error;
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(LumRenderWindow(window, &shot, &error)) << error;
            after->FinishBackgroundWork();
        }
        ASSERT_NE(after->GetSettledCopy(after->GetScale()), nullptr) << "the first look";
        EXPECT_EQ(after->GetBitmap(), nullptr) << "no copy of the whole picture";
        EXPECT_EQ(after->GetLevelCount(), 1) << "no halved copies before a zoom";
        EXPECT_TRUE(after->HoldsLentRows());
        EXPECT_EQ(Control()->displayCopyHeld(), 0) << "no display copy made for the first look";
        // What the viewer reads is the picture's own bytes (its lowest row first).
        CGVAutoPtr<PubLumora::IVIViewer> part;
        part.Attach(after->GetViewer());
        auto* layer = part->GetProvider() ? part->GetProvider()->GetLayer(1) : nullptr;
        ASSERT_NE(layer, nullptr);
        PubLumora::LumLockRecord rec{};
        rec.right = w;
        rec.bottom = h;
        ASSERT_EQ(layer->LockRect(&rec), 0);
        EXPECT_EQ(rec.bits, image->GetDIB24Bits() + 40);
        layer->UnlockRect(&rec);
        layer->Release();
        looked = true;

        // One step in, its frames drawn as the presenter draws them.
        KeyDown(VK_ADD);
        KeyUp(VK_ADD);
        for (ULONGLONG t = 0; t < 4000 && !Idle(); t += 15) {
            m_driver.Advance(15);
            ASSERT_TRUE(LumRenderWindow(window, &shot, &error)) << error;
        }
        after->FinishBackgroundWork();
        EXPECT_GT(after->GetScale(), after->GetFitScale());
        EXPECT_EQ(after->GetPyramidBuilds(), 1);
        EXPECT_GT(after->GetLevelCount(), 1) << "the zoom's halved copies";
        EXPECT_TRUE(m_driver.Click(window, "Btn_ToolClose")) << m_driver.LastError();
    });
    EXPECT_EQ(RunEdit(image), S_OK);
    EXPECT_TRUE(looked);
    NrSetDesktopFacts(&desktop);
}

TEST_F(ViewZoomHostTest, PlusAndMinusKeysZoomAndAHeldKeyStopsAtActualSize)
{
    RunSession(2400, 1800, [this](Window* window) {
        PhotoViewer* after = Half("pv_Ctrl_right");
        ASSERT_TRUE(after);
        double fit = after->GetScale();
        ASSERT_LT(fit, 0.57);
        // The main keyboard's plus zooms alone (the view's hint names it), as with Control and
        // as the keypad's add key does.
        KeyDown(VK_OEM_PLUS);
        KeyUp(VK_OEM_PLUS);
        EXPECT_FALSE(Idle());
        RunToIdle();
        double one = after->GetScale();
        EXPECT_GT(one, fit);
        EXPECT_EQ(1, Usage(3002, 1));
        KeyDown(VK_SUBTRACT);
        KeyUp(VK_SUBTRACT);
        RunToIdle();
        EXPECT_TRUE(after->IsFitMode());
        EXPECT_EQ(1, Usage(3002, 0));
        // Held: repeats every 35 ms for three seconds; the zoom goes on and stops at 1.0.
        for (int i = 0; i < 86; ++i) {
            KeyDown(VK_ADD);
            for (int t = 0; t < 7; ++t)
                m_driver.Advance(5);
            EXPECT_LE(after->GetScale(), 1.0 + 1e-9);
        }
        RunToIdle();
        EXPECT_DOUBLE_EQ(1.0, after->GetScale());
        KeyDown(VK_ADD);
        m_driver.Advance(200);
        EXPECT_DOUBLE_EQ(1.0, after->GetScale()) << "repeats after the stop do nothing";
        // The release lets the next press go on past 1.0.
        KeyUp(VK_ADD);
        KeyDown(VK_ADD);
        KeyUp(VK_ADD);
        RunToIdle();
        EXPECT_DOUBLE_EQ(1.15, after->GetScale());
        ExpectNothingRegistered("the keys' zooms ended");
        // In crop mode plus is reported but zooms nothing.
        Control()->viewCropMode(1);
        int reported = Usage(3002, 1);
        KeyDown(VK_ADD);
        KeyUp(VK_ADD);
        m_driver.Advance(200);
        EXPECT_EQ(reported + 1, Usage(3002, 1));
        EXPECT_TRUE(Idle());
        EXPECT_DOUBLE_EQ(1.15, after->GetScale());
        Control()->viewCropMode(0);
    });
}

TEST_F(ViewZoomHostTest, StoppingAndHidingTheViewLeaveNothingRegistered)
{
    RunSession(2400, 1800, [this](Window* window) {
        PhotoViewer* after = Half("pv_Ctrl_right");
        ASSERT_TRUE(after);
        POINT centre{};
        SIZE size = after->GetImageSize();
        RECT image{0, 0, size.cx, size.cy}, shown{};
        after->ImageToWindowRect(&image, &shown, LUM_VIEW_WINDOW);
        centre = POINT{(shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2};
        // A wheel animation with a further notch gathering: compare mode stops everything.
        WheelAt(centre, 120);
        m_driver.Advance(150);
        WheelAt(centre, 120);
        ASSERT_FALSE(Idle());
        ASSERT_GT(Control()->assistTimerCount(), 0);
        ASSERT_GT(App()->GetTimerHandlerCount(), 0);
        ASSERT_TRUE(m_driver.Key(window, 'C'));
        EXPECT_TRUE(Idle());
        EXPECT_TRUE(after->IsViewSettled());
        EXPECT_EQ(0, App()->GetTimerHandlerCount());
        // The labels' timer is the only one left; compare mode off takes it away.
        EXPECT_EQ(1, Control()->assistTimerCount());
        ASSERT_TRUE(m_driver.Key(window, 'C'));
        ExpectNothingRegistered("compare mode went on and off");
        // A held key's continuation, then the view hidden.
        KeyDown(VK_ADD);
        for (int i = 0; i < 30; ++i) {
            m_driver.Advance(35);
            KeyDown(VK_ADD);
        }
        ASSERT_FALSE(Idle());
        Control()->showView(0);
        ExpectNothingRegistered("the view was hidden");
        EXPECT_TRUE(Idle());
        Control()->showView(1);
        KeyUp(VK_ADD);
    });
}

} // namespace
