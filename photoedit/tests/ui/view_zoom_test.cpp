// The view's zoom paths on the virtual clock over two real photo viewers, the plug-in's assist
// window and the UI layer's frame ticks: collected clicks, the fit and 10 limits, reversing and
// extending a running animation, zoom at the pointer, the key path with its continuation, the
// fit / actual-size toggle, and nothing left registered after a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "photoedit/view_zoom.h"
#include "shell/assist_wnd.h"
#include "window_test_helpers.h"
#include "zel/zel_sync.h"

namespace {

using PubLumora::Element;
using PubLumora::PhotoViewer;

// A bottom-up 24-bit picture lent to the viewers.
struct CTestLayer : PubLumora::IVILayer {
    // The count starts at 1 for the fixture's own hold. Release only lowers it and frees nothing,
    // because the layer is a member of the fixture and not a heap object.
    int refs = 1;
    LONG w, h, stride;
    std::vector<BYTE> rows;
    // The stride is the row length in bytes rounded up to a multiple of four, as Windows bitmaps
    // need. 1200 pixels give 28831 / 32 = 900 and so 3600 bytes with no padding; 1323 pixels give
    // 993 * 4 = 3972 bytes, three more than the 3969 of the pixels.
    CTestLayer(LONG width, LONG height) : w(width), h(height), stride(((24 * width + 31) / 32) * 4)
    {
        rows.resize(static_cast<size_t>(stride) * static_cast<size_t>(h));
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = static_cast<BYTE>(i * 7);
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    int GetScaleTag() override { return 1; }
    SIZE* GetSize(SIZE* out) override
    {
        *out = SIZE{w, h};
        return out;
    }
    int LockRect(PubLumora::LumLockRecord* r) override
    {
        // A rectangle that leaves the picture is refused with -1 before the record is written, so
        // no pointer outside the rows is handed out. An inverted or empty rectangle is not checked
        // for.
        if (r->left < 0 || r->top < 0 || r->right > w || r->bottom > h)
            return -1;
        r->bitCount = 24;
        r->stride = stride;
        // Memory begins with the bottom row, so the pointer goes to the lowest row of the
        // rectangle and higher rows follow at growing addresses. For the top 100 rows of the 1200
        // x 800 picture it is (800 - 100) * 3600 = 2520000 bytes in. The pointer goes straight
        // into the vector and dies when that is resized.
        r->bits = rows.data() + static_cast<size_t>(h - r->bottom) * static_cast<size_t>(stride) +
                  3u * static_cast<size_t>(r->left);
        return 0;
    }
    int UnlockRect(PubLumora::LumLockRecord*) override { return 0; }
    WORD GetKind() override { return 1; }
    int Reserved8() override { return 0; }
    int Reserved9() override { return 0; }
};

// Hands out the one test layer. It borrows the layer pointer without counting it, so the layer has
// to outlive the provider.
struct CTestProvider : PubLumora::IVIProvider {
    int refs = 1;
    CTestLayer* layer;
    explicit CTestProvider(CTestLayer* l) : layer(l) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    SIZE* GetSize(SIZE* out) override { return layer->GetSize(out); }
    PubLumora::IVILayer* GetLayer(int want) override
    {
        // Asking for layer 0 gives null and takes no reference. For another value the caller
        // receives a counted reference that it has to release.
        if (!want)
            return nullptr;
        layer->AddRef();
        return layer;
    }
};

// The outer object whose references the zoom's timers take.
struct COuter : IUnknown {
    // Starts at 1 so that a test can compare with 1 at its end: a higher value would mean that a
    // timer kept its reference.
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
};

// The two halves as the compare viewer keeps them: the right one active, both set alike in
// compare mode; the view manager's parts are records.
class CTestZoomHost : public IViewZoomHost {
public:
    PhotoViewer* left = nullptr;
    PhotoViewer* right = nullptr;
    bool compare = false;
    CAppAssistWnd* assist = nullptr;
    PubLumora::Application* app = nullptr;
    // A negative x stands for no known pointer position; GetPointerPosition then returns 0.
    POINT pointer{-1, -1};
    // The three states start at -1, which differs from the 0 and 1 the zoom passes, so a test can
    // tell a call that never came from one that cleared the state.
    int idle = -1, toggle = -1, cursor = -1, buttonUpdates = 0, redraws = 0;

    // The setters go through this list, which keeps both halves equal in compare mode. Outside it
    // the left viewer is left alone and may hold an old factor until the next FitToView or
    // SetScale in compare mode. The getters read the right half alone.
    std::vector<PhotoViewer*> Visible() const
    {
        if (compare)
            return {left, right};
        return {right};
    }
    double GetActiveScale() override { return right->GetScale(); }
    double GetFitScale() override { return right->GetFitScale(); }
    int IsActiveFitMode() override { return right->IsFitMode(); }
    void GetActiveOffset(double offset[2]) override { right->GetOffset(offset); }
    void SetScale(double scale) override
    {
        for (PhotoViewer* v : Visible())
            v->SetScale(scale);
    }
    void SetOffset(const double offset[2]) override
    {
        for (PhotoViewer* v : Visible())
            v->SetOffset(offset);
    }
    void FitToView() override
    {
        for (PhotoViewer* v : Visible())
            v->ZoomToFit();
    }
    void SetViewSettled(int settled) override
    {
        for (PhotoViewer* v : Visible())
            v->SetViewSettled(settled);
    }
    void Invalidate() override { ++redraws; }
    int IsPointerOver() override { return right->IsMouseOver() || (compare && left->IsMouseOver()); }
    int CanPan() override { return right->CanPan(); }
    // Gives the part of the picture that can be seen in one half, in window pixels: the picture's
    // rectangle cut to the edges of the viewer. At factor 1.0 and offset 0 the picture is 1200
    // pixels wide from x = 390, but the right half ends at (312 + 300) * 1.25 = 765, so the result
    // is 390 to 765.
    int GetHalfImageRect(int half, RECT* rect) override
    {
        PhotoViewer* v = half == VIEW_HALF_AFTER ? right : left;
        // Without compare mode the left half is not shown, so it has no picture rectangle and a
        // pointer above it counts as off the picture. The caller's rectangle stays unwritten here.
        if (half == VIEW_HALF_BEFORE && !compare)
            return 0;
        SIZE size = v->GetImageSize();
        RECT image{0, 0, size.cx, size.cy}, shown{};
        v->ImageToWindowRect(&image, &shown, LUM_VIEW_WINDOW);
        PubLumora::LumPoint a = v->PointToWindow({v->GetCanvasLeft(), v->GetCanvasTop()});
        PubLumora::LumPoint b = v->PointToWindow(
            {v->GetCanvasLeft() + v->GetActualWidth(), v->GetCanvasTop() + v->GetActualHeight()});
        rect->left = std::max(shown.left, static_cast<LONG>(a.x));
        rect->top = std::max(shown.top, static_cast<LONG>(a.y));
        rect->right = std::min(shown.right, static_cast<LONG>(b.x));
        rect->bottom = std::min(shown.bottom, static_cast<LONG>(b.y));
        // When picture and viewer do not overlap, the cut edges cross or meet and the result is 0,
        // although the rectangle has been written.
        return rect->left < rect->right && rect->top < rect->bottom;
    }
    // Turns window pixels into layout units counted from the corner of the half. Window point
    // (427, 30) is (341.6, 24) in layout units, and less the right half's left edge of 312 that is
    // (29.6, 24). The point is not limited to the half, so the result can be negative or beyond
    // its size.
    int WindowPointToHalf(int half, POINT point, double local[2]) override
    {
        PhotoViewer* v = half == VIEW_HALF_AFTER ? right : left;
        PubLumora::LumPoint p =
            v->PointFromWindow({static_cast<double>(point.x), static_cast<double>(point.y)});
        local[0] = p.x - v->GetCanvasLeft();
        local[1] = p.y - v->GetCanvasTop();
        return 1;
    }
    int GetActiveHalfSize(double size[2]) override
    {
        size[0] = right->GetActualWidth();
        size[1] = right->GetActualHeight();
        return 1;
    }
    int GetPointerPosition(POINT* point) override
    {
        *point = pointer;
        return pointer.x >= 0;
    }
    void SetViewCursor(int hand) override { cursor = hand; }
    void SetViewIdle(int value) override { idle = value; }
    void UpdateZoomButtons() override { ++buttonUpdates; }
    void SetZoomToggle(int checked) override { toggle = checked; }
    CAppAssistWnd* GetZoomAssistWnd() override { return assist; }
    PubLumora::Application* GetZoomApplication() override { return app; }
};

// Two halves of 300 x 200 layout units side by side in a window drawn at 1.25 pixels per unit,
// each beginning on a whole window pixel, showing a picture whose fit factor is 0.3125 (1200 x
// 800 pixels into 375 x 250).
class ViewZoomTest : public shelltest::WindowLayerTest {
protected:
    void SetUp() override
    {
        // The base layer comes up first because App() and the driver used below belong to it. A
        // failed ASSERT leaves this method early, which is why TearDown tests its pointers before
        // using them.
        WindowLayerTest::SetUp();
        m_assist = new CAppAssistWnd(GetCurrentZelThreadID(), nullptr, AppAssistWndKind::Plugin());
        m_assist->CreateAssistWindow(nullptr);
        ASSERT_NE(nullptr, m_assist->GetWindowHandle());
        Element* root = nullptr;
        ASSERT_EQ(1, App()->LoadLayoutText(
                         R"(<Canvas>
  <PhotoViewer Name="pv_Ctrl_left" Left="0" Top="0" Width="300" Height="200"/>
  <PhotoViewer Name="pv_Ctrl_right" Left="312" Top="0" Width="300" Height="200"/>
</Canvas>)",
                         NrUtf8ToWide(ProgramFolder().string()), &root, nullptr));
        m_root = root;
        m_window = App()->CreateWindow(0, WS_POPUP, L"ZoomTestWnd", 0, 0, 800, 300, nullptr);
        ASSERT_NE(nullptr, m_window);
        // The scale is set before the content is laid out. It makes 300 x 200 units into 375 x 250
        // pixels and puts the right half at 312 * 1.25 = 390, a whole pixel.
        m_window->SetLayoutScale(1.25);
        m_window->SetContent(m_root, 1);
        m_window->Show(SW_SHOW);
        m_host.left = static_cast<PhotoViewer*>(Find(m_root, "pv_Ctrl_left"));
        m_host.right = static_cast<PhotoViewer*>(Find(m_root, "pv_Ctrl_right"));
        ASSERT_TRUE(m_host.left && m_host.right);
        for (PhotoViewer* v : {m_host.left, m_host.right}) {
            PubLumora::IVIViewer* viewer = v->GetViewer();
            viewer->SetProvider(&m_provider);
            // GetViewer returns a counted reference, so it is given back once the provider is set.
            viewer->Release();
        }
        m_host.assist = m_assist.Get();
        m_host.app = App();
        // The layout has to run before the fit factor means anything, since it depends on the
        // actual size of the viewers: 375 / 1200 and 250 / 800 both give 0.3125.
        m_driver.Pump();
        ASSERT_NEAR(0.3125, m_host.GetFitScale(), 1e-12);
        // The zoom is built last, when the host can already answer with viewers, assist window and
        // application. It works through the plain addresses of the outer object and the host, so
        // it has to go before them.
        m_zoom = std::make_unique<CViewZoom>(&m_outer, &m_host);
    }
    void TearDown() override
    {
        // Running zooms are stopped while the assist window and the application still exist, since
        // their timers and frame ticks are registered there. Only then is the zoom destroyed.
        if (m_zoom)
            m_zoom->StopAllZoom();
        m_zoom.reset();
        for (PhotoViewer* v : {m_host.left, m_host.right}) {
            if (!v)
                continue;
            PubLumora::IVIViewer* viewer = v->GetViewer();
            // The provider and layer are fixture members, so the viewers have to let go of them
            // before the window and the layout tree are taken down.
            viewer->SetProvider(nullptr);
            viewer->Release();
        }
        if (m_window) {
            m_window->Destroy();
            m_window->Release();
        }
        if (m_root)
            m_root->Release();
        if (m_assist)
            m_assist->DestroyAssistWindow();
        m_assist = nullptr;
        WindowLayerTest::TearDown();
    }

    // Runs the loop clock in small steps so that every timer and frame tick comes due.
    void Run(ULONGLONG ms)
    {
        // The time is rounded up to whole steps of 5 ms. One large step could let several timers
        // come due together and hide the states between them.
        for (ULONGLONG t = 0; t < ms; t += 5)
            m_driver.Advance(5);
    }
    // Runs until the view is idle again, recording the factor after every step.
    std::vector<double> RunToIdle(ULONGLONG budgetMs = 3000)
    {
        std::vector<double> scales;
        // A view that is idle at the start gives an empty list without moving the clock, so a test
        // that looks at the smallest or largest factor needs a zoom under way. Using up the budget
        // fails the check below instead of hanging.
        for (ULONGLONG t = 0; t < budgetMs && !m_zoom->IsViewIdle(); t += 5) {
            m_driver.Advance(5);
            scales.push_back(m_host.GetActiveScale());
        }
        EXPECT_TRUE(m_zoom->IsViewIdle());
        return scales;
    }
    void SetFactor(double scale)
    {
        m_host.SetScale(scale);
        // A fixed corner offset gives each test the same starting place, whatever an earlier zoom
        // left behind.
        double corner[2] = {0, 0};
        m_host.SetOffset(corner);
        m_driver.Pump();
    }
    // Nothing of the zoom left on the assist window or the frame ticks.
    void ExpectNothingRegistered()
    {
        // Zoom timers live in two places: the collect, add and wait timers on the assist window,
        // and the animation frames as handlers of the application. Both have to be empty.
        EXPECT_EQ(0u, m_assist->GetTimerCount());
        EXPECT_EQ(0, App()->GetTimerHandlerCount());
    }
    // Where a picture pixel shows, in client pixels of the window.
    static PubLumora::LumPoint PixelOnScreen(PhotoViewer* v, double ix, double iy)
    {
        double offset[2];
        v->GetOffset(offset);
        // The factor is window pixels per picture pixel, while offsets are in layout units, so it
        // is divided by the 1.25 pixels per unit. At factor 1.0 one picture pixel takes 0.8 units.
        double f = v->GetScale() / 1.25;
        return v->PointToWindow(
            {v->GetCanvasLeft() + offset[0] + ix * f, v->GetCanvasTop() + offset[1] + iy * f});
    }

    CTestLayer m_layer{1200, 800};
    CTestProvider m_provider{&m_layer};
    COuter m_outer;
    CTestZoomHost m_host;
    CGVAutoPtr<CAppAssistWnd> m_assist;
    Element* m_root = nullptr;
    PubLumora::Window* m_window = nullptr;
    std::unique_ptr<CViewZoom> m_zoom;
};

TEST_F(ViewZoomTest, ThreeQuickClicksRunOneAnimationFourLevelsUp)
{
    // From 1.0 the clicks fall at 0, 20 and 40 ms, and the loop ends at 60 ms, still before the 80
    // ms of the collect timer. So the view already counts as busy while nothing moves yet.
    SetFactor(1.0);
    for (int i = 0; i < 3; ++i) {
        m_zoom->RequestZoomStep(1, 0);
        EXPECT_EQ(0, m_host.idle);
        Run(20);
    }
    EXPECT_EQ(3, m_zoom->m_collectedSteps);
    EXPECT_EQ(0, m_zoom->m_stepAnimationRunning);
    Run(30); // the collect timer comes due 80 ms after the first click
    ASSERT_EQ(1, m_zoom->m_stepAnimationRunning);
    EXPECT_DOUBLE_EQ(1.75, m_zoom->Animation().targetScale);
    EXPECT_FALSE(m_host.right->IsViewSettled());
    std::vector<double> scales = RunToIdle();
    ASSERT_FALSE(scales.empty());
    // A sorted list shows that the zoom never steps back on its way, not just that it ends at the
    // right factor.
    EXPECT_TRUE(std::is_sorted(scales.begin(), scales.end()));
    EXPECT_DOUBLE_EQ(1.75, m_host.GetActiveScale());
    EXPECT_TRUE(m_host.right->IsViewSettled());
    EXPECT_EQ(1, m_host.idle);
    ExpectNothingRegistered();
    // The timers took references on the outer object; back at 1, each has been returned.
    EXPECT_EQ(1, m_outer.refs);
}

TEST_F(ViewZoomTest, ZoomOutStopsAtTheFitScaleAndEndsFitted)
{
    // From 0.5 three levels down is 0.33, four would pass the fit scale 0.3125.
    SetFactor(0.5);
    // No time passes between these clicks, so all four are collected into one request.
    for (int i = 0; i < 4; ++i)
        m_zoom->RequestZoomStep(0, 0);
    Run(90);
    ASSERT_EQ(1, m_zoom->m_stepAnimationRunning);
    EXPECT_DOUBLE_EQ(0.3125, m_zoom->Animation().targetScale);
    EXPECT_EQ(1, m_zoom->Animation().targetIsFit);
    std::vector<double> scales = RunToIdle();
    // The animation may not go below the fit factor even in a single frame, which a check of the
    // end value alone would miss.
    EXPECT_GE(*std::min_element(scales.begin(), scales.end()), 0.3125);
    EXPECT_TRUE(m_host.right->IsFitMode());
    // Fitted, a zoom-out starts nothing; at 10 a zoom-in starts nothing.
    m_zoom->RequestZoomStep(0, 0);
    // 100 ms is longer than the collect time, so an animation that was merely waiting would have
    // started by now.
    Run(100);
    EXPECT_EQ(0, m_zoom->m_stepAnimationRunning);
    EXPECT_TRUE(m_host.right->IsFitMode());
    SetFactor(10);
    m_zoom->RequestZoomStep(1, 0);
    Run(100);
    EXPECT_EQ(0, m_zoom->m_stepAnimationRunning);
    EXPECT_DOUBLE_EQ(10, m_host.GetActiveScale());
    EXPECT_EQ(1, m_host.idle);
    ExpectNothingRegistered();
}

TEST_F(ViewZoomTest, ALevelNearTheFitScaleEndsFitted)
{
    // 0.33 one level down is 0.28 < fit; from 0.38 one level is 0.33, two is 0.3125 (fit).
    SetFactor(0.38);
    m_zoom->RequestZoomStep(0, 0);
    Run(90);
    EXPECT_DOUBLE_EQ(0.33, m_zoom->Animation().targetScale);
    RunToIdle();
    EXPECT_DOUBLE_EQ(0.33, m_host.GetActiveScale());
    EXPECT_FALSE(m_host.right->IsFitMode());
    // A fit scale within 0.005 of the next level: 0.28 becomes the fit scale 0.2834.
    m_layer.w = 1323; // 375 / 1323 = 0.28345
    m_layer.h = 800;
    m_layer.stride = ((24 * m_layer.w + 31) / 32) * 4;
    // The buffer is sized again for the new stride before the viewer is told to read the picture
    // anew; LockRect would otherwise compute addresses for a picture the rows do not hold.
    m_layer.rows.assign(static_cast<size_t>(m_layer.stride) * 800, 0);
    PubLumora::IVIViewer* viewer = m_host.right->GetViewer();
    viewer->Invalidate();
    viewer->Release();
    SetFactor(0.33);
    // The width now decides the fit, as 375 / 1323 = 0.28345 is less than 250 / 800 = 0.3125. This
    // also shows that the viewer took over the new size.
    ASSERT_NEAR(0.28345, m_host.GetFitScale(), 1e-4);
    m_zoom->RequestZoomStep(0, 0);
    Run(90);
    EXPECT_EQ(1, m_zoom->Animation().targetIsFit);
    RunToIdle();
    EXPECT_TRUE(m_host.right->IsFitMode());
}

TEST_F(ViewZoomTest, ReversingTheWheelStopsTheAnimationAndCollectsOneStepBack)
{
    SetFactor(1.0);
    m_zoom->RequestZoomStep(1, 0);
    // 80 ms of collecting leave about 120 ms of animation, so the factor lies between 1.0 and the
    // target of 1.15 when the direction turns.
    Run(200);
    ASSERT_EQ(1, m_zoom->m_stepAnimationRunning);
    double reached = m_host.GetActiveScale();
    ASSERT_GT(reached, 1.0);
    m_zoom->RequestZoomStep(0, 0);
    EXPECT_EQ(0, m_zoom->m_stepAnimationRunning);
    EXPECT_EQ(1, m_zoom->m_collectTimerArmed);
    EXPECT_EQ(1, m_zoom->m_collectedSteps);
    EXPECT_EQ(-1, m_zoom->m_direction);
    // The reversal freezes the view where it was; it neither finishes the old step nor goes back
    // to the start.
    EXPECT_DOUBLE_EQ(reached, m_host.GetActiveScale());
    Run(90);
    ASSERT_EQ(1, m_zoom->m_stepAnimationRunning);
    EXPECT_EQ(0, m_zoom->Animation().zoomIn);
    // The step back is counted from the factor reached, not from the abandoned target. The next
    // level below a value between 1.0 and 1.15 is 1.0.
    EXPECT_DOUBLE_EQ(1.0, m_zoom->Animation().targetScale);
    RunToIdle();
    EXPECT_DOUBLE_EQ(1.0, m_host.GetActiveScale());
    ExpectNothingRegistered();
}

TEST_F(ViewZoomTest, ASameDirectionClickRetargetsWithoutAJump)
{
    SetFactor(1.0);
    m_zoom->RequestZoomStep(1, 0);
    Run(90);
    ASSERT_DOUBLE_EQ(1.15, m_zoom->Animation().targetScale);
    std::vector<double> scales;
    for (int i = 0; i < 20; ++i) {
        m_driver.Advance(5);
        scales.push_back(m_host.GetActiveScale());
    }
    // This click comes while the animation is running, so it is gathered by the add timer and not
    // the collect timer. Within the next 100 ms the target moves from 1.15 to 1.32.
    m_zoom->RequestZoomStep(1, 0);
    EXPECT_EQ(1, m_zoom->m_addTimerArmed);
    for (int i = 0; i < 20; ++i) {
        m_driver.Advance(5);
        scales.push_back(m_host.GetActiveScale());
    }
    EXPECT_DOUBLE_EQ(1.32, m_zoom->Animation().targetScale);
    EXPECT_EQ(0, m_zoom->m_addTimerArmed);
    std::vector<double> rest = RunToIdle();
    scales.insert(scales.end(), rest.begin(), rest.end());
    EXPECT_TRUE(std::is_sorted(scales.begin(), scales.end()));
    double largestStep = 0;
    for (size_t i = 1; i < scales.size(); ++i)
        largestStep = std::max(largestStep, scales[i] - scales[i - 1]);
    // A restart from the start factor would drop back; a jump would show as one large step.
    EXPECT_LT(largestStep, 0.05);
    EXPECT_DOUBLE_EQ(1.32, m_host.GetActiveScale());
}

TEST_F(ViewZoomTest, ThePicturePointUnderThePointerStaysUnderIt)
{
    for (bool compare : {false, true}) {
        m_host.compare = compare;
        PhotoViewer* half = compare ? m_host.left : m_host.right;
        // Start of the half in window pixels. For the right half 387.5 + 40 is cut to 427, which
        // is 37 pixels inside the half that begins at 390.
        double base = compare ? 0 : 310 * 1.25;
        const POINT points[] = {{static_cast<LONG>(base + 40), 30},
                                {static_cast<LONG>(base + 187), 125},
                                {static_cast<LONG>(base + 350), 230}};
        for (POINT p : points) {
            // Each point starts from the fitted view, where the picture fills the half and so all
            // three points lie on it.
            m_host.FitToView();
            m_driver.Pump();
            m_host.pointer = p;
            double local[2];
            m_host.WindowPointToHalf(compare ? VIEW_HALF_BEFORE : VIEW_HALF_AFTER, p, local);
            double offset[2];
            half->GetOffset(offset);
            double f = half->GetScale() / 1.25;
            // Takes the picture pixel under the pointer before the zoom. For (40, 30) on the left
            // half, local is (32, 24) and f is 0.25, so with offset 0 it is picture pixel (128,
            // 96).
            double ix = (local[0] - offset[0]) / f, iy = (local[1] - offset[1]) / f;
            for (int notch = 0; notch < 2; ++notch)
                m_zoom->RequestZoomStep(1, 1);
            double worst = 0;
            int frames = 0;
            // The loop must not end before the first animation frame, hence the test of frames.
            // The distance is measured after every step, so a drift in the middle that is made
            // good at the end still fails.
            for (ULONGLONG t = 0; t < 3000 && (frames == 0 || !m_zoom->IsViewIdle()); t += 5) {
                m_driver.Advance(5);
                PubLumora::LumPoint at = PixelOnScreen(half, ix, iy);
                worst = std::max(worst, std::hypot(at.x - p.x, at.y - p.y));
                frames += m_zoom->m_stepAnimationRunning;
            }
            EXPECT_GT(frames, 20);
            EXPECT_GT(m_host.GetActiveScale(), 0.4);
            EXPECT_LT(worst, 1.0) << "pointer " << p.x << ", " << p.y << (compare ? " compare" : " single");
            // The zoom is anchored in the left half here, but the right one has to take the same
            // offset and factor, or the two pictures would no longer show the same place.
            if (compare) {
                double other[2];
                m_host.right->GetOffset(other);
                half->GetOffset(offset);
                EXPECT_DOUBLE_EQ(offset[0], other[0]);
                EXPECT_DOUBLE_EQ(m_host.right->GetScale(), half->GetScale());
            }
        }
    }
}

TEST_F(ViewZoomTest, ButtonZoomAndTheWheelOffThePictureKeepTheMiddleOfTheView)
{
    for (int wheel : {0, 1}) {
        SetFactor(0.5);
        m_host.pointer = POINT{5, 5}; // over the hidden left half: on no shown picture
        // The middle of a 300 x 200 half, in its own layout units.
        double local[2] = {150, 100};
        double offset[2];
        m_host.right->GetOffset(offset);
        double f = 0.5 / 1.25;
        // With offset 0 and f = 0.4 the middle shows picture pixel (375, 250). At 0.57 f is 0.456,
        // so the offset has to become 150 - 171 = -21 and 100 - 114 = -14 to keep it there.
        double ix = (local[0] - offset[0]) / f, iy = (local[1] - offset[1]) / f;
        m_zoom->RequestZoomStep(1, wheel);
        Run(90);
        // The flag follows the kind of request and stays set for the wheel even though the pointer
        // is on no picture; the middle is used as the anchor all the same.
        EXPECT_EQ(wheel, m_zoom->Animation().zoomAtCursor);
        RunToIdle();
        m_host.right->GetOffset(offset);
        f = m_host.GetActiveScale() / 1.25;
        EXPECT_DOUBLE_EQ(0.57, m_host.GetActiveScale());
        EXPECT_NEAR(local[0], offset[0] + ix * f, 1e-6) << (wheel ? "wheel" : "button");
        EXPECT_NEAR(local[1], offset[1] + iy * f, 1e-6) << (wheel ? "wheel" : "button");
    }
}

TEST_F(ViewZoomTest, HoldingPlusRunsAKeyZoomThenAContinuationThatStopsAtActualSize)
{
    SetFactor(0.5);
    m_zoom->OnZoomKeyDown(1);
    // A key press starts its zoom at once, without the collecting delay that clicks have.
    ASSERT_EQ(1, m_zoom->m_keyZoomRunning);
    EXPECT_DOUBLE_EQ(0.57, m_zoom->Animation().targetScale);
    EXPECT_EQ(0, m_host.idle);
    // Auto-repeat every 35 ms for three seconds.
    bool sawContinuation = false;
    for (int i = 0; i < 86; ++i) {
        Run(35);
        m_zoom->OnZoomKeyDown(1);
        sawContinuation = sawContinuation || m_zoom->m_continuationRunning;
        // Checked after every repeat, because the held key must stop at 1.0 and not overshoot and
        // return.
        EXPECT_LE(m_host.GetActiveScale(), 1.0 + 1e-9);
    }
    EXPECT_TRUE(sawContinuation);
    RunToIdle();
    EXPECT_DOUBLE_EQ(1.0, m_host.GetActiveScale());
    EXPECT_EQ(1, m_zoom->m_stoppedAtActualSize);
    // Further repeats do nothing.
    for (int i = 0; i < 5; ++i) {
        // The stop at actual size holds until the key is released, so the repeats of a key still
        // held are swallowed.
        m_zoom->OnZoomKeyDown(1);
        Run(35);
    }
    EXPECT_DOUBLE_EQ(1.0, m_host.GetActiveScale());
    EXPECT_EQ(1, m_zoom->IsViewIdle());
    ExpectNothingRegistered();
    // The key's release lets the next press go past 1.0.
    m_zoom->OnZoomKeyUp();
    EXPECT_EQ(0, m_zoom->m_stoppedAtActualSize);
    m_zoom->OnZoomKeyDown(1);
    EXPECT_DOUBLE_EQ(1.15, m_zoom->Animation().targetScale);
    RunToIdle();
    EXPECT_DOUBLE_EQ(1.15, m_host.GetActiveScale());
}

TEST_F(ViewZoomTest, KeyRepeatsAfterAKeyZoomStartAContinuation)
{
    SetFactor(0.5);
    m_zoom->OnZoomKeyDown(1);
    Run(400);
    m_zoom->OnZoomKeyDown(1); // during the key zoom: pending
    EXPECT_EQ(1, m_zoom->m_keyPending);
    Run(420);
    // The key zoom was still running at 400 ms and has ended by 820 ms. The press made during it
    // did not extend it, so the factor is 0.57 and the wait timer is listening for repeats.
    ASSERT_EQ(0, m_zoom->m_keyZoomRunning);
    EXPECT_EQ(1, m_zoom->m_waitTimerArmed);
    EXPECT_DOUBLE_EQ(0.57, m_host.GetActiveScale());
    for (int i = 0; i < 2; ++i)
        m_zoom->OnZoomKeyDown(1);
    // Only presses made during the wait are counted here. Their number sets how many levels the
    // continuation goes, two in this case.
    EXPECT_EQ(2, m_zoom->m_keyRepeats);
    Run(90);
    ASSERT_EQ(1, m_zoom->m_continuationRunning);
    EXPECT_DOUBLE_EQ(0.76, m_zoom->Animation().targetScale); // two levels on
    EXPECT_EQ(0, m_host.idle);
    // A minus press turns it round at once.
    m_zoom->OnZoomKeyDown(0);
    EXPECT_EQ(0, m_zoom->m_continuationRunning);
    EXPECT_EQ(1, m_zoom->m_keyZoomRunning);
    EXPECT_EQ(0, m_zoom->Animation().zoomIn);
    RunToIdle();
    // The turned zoom has to end below 0.57, the factor from which the continuation set out.
    EXPECT_LT(m_host.GetActiveScale(), 0.57);
    ExpectNothingRegistered();
}

TEST_F(ViewZoomTest, TheToggleZoomsToActualSizeAndBackToFit)
{
    m_zoom->ZoomToActualSize();
    EXPECT_EQ(1, m_host.toggle);
    // The toggle starts its animation directly, so no time has to pass before this check.
    ASSERT_EQ(1, m_zoom->m_stepAnimationRunning);
    EXPECT_EQ(1, m_zoom->Animation().actualSize);
    RunToIdle();
    EXPECT_DOUBLE_EQ(1.0, m_host.GetActiveScale());
    m_zoom->ZoomToFit();
    EXPECT_EQ(0, m_host.toggle);
    RunToIdle();
    // Fit mode is checked besides the factor: a view can stand at 0.3125 without being in fit
    // mode.
    EXPECT_TRUE(m_host.right->IsFitMode());
    EXPECT_DOUBLE_EQ(0.3125, m_host.GetActiveScale());
    ExpectNothingRegistered();
}

TEST_F(ViewZoomTest, StopAllZoomLeavesNothingRegistered)
{
    SetFactor(1.0);
    // A step animation with an add timer armed.
    m_zoom->RequestZoomStep(1, 1);
    Run(90);
    m_zoom->RequestZoomStep(1, 1);
    ASSERT_EQ(1, m_zoom->m_stepAnimationRunning);
    ASSERT_EQ(1, m_zoom->m_addTimerArmed);
    // The stop comes with both kinds of registration alive, a frame handler and an add timer, and
    // has to clear them in the same call.
    m_zoom->StopAllZoom();
    ExpectNothingRegistered();
    EXPECT_EQ(1, m_host.idle);
    EXPECT_TRUE(m_host.right->IsViewSettled());
    // A continuation with its collector.
    SetFactor(0.5);
    m_zoom->OnZoomKeyDown(1);
    // 820 ms outlast the key zoom, so the two presses that follow fall into the wait and lead to a
    // continuation. One more press while that runs starts its collector.
    Run(820);
    m_zoom->OnZoomKeyDown(1);
    m_zoom->OnZoomKeyDown(1);
    Run(90);
    ASSERT_EQ(1, m_zoom->m_continuationRunning);
    m_zoom->OnZoomKeyDown(1);
    ASSERT_EQ(1, m_zoom->m_collectorRunning);
    m_zoom->StopAllZoom();
    ExpectNothingRegistered();
    EXPECT_EQ(1, m_zoom->IsViewIdle());
    EXPECT_EQ(1, m_host.idle);
    // The wait timer of an ended key zoom.
    m_zoom->OnZoomKeyDown(0);
    Run(820);
    ASSERT_EQ(1, m_zoom->m_waitTimerArmed);
    m_zoom->StopAllZoom();
    ExpectNothingRegistered();
    // Checked once after all three stops, so a reference lost by any one of them shows here.
    EXPECT_EQ(1, m_outer.refs);
}

TEST_F(ViewZoomTest, WithoutAssistWindowNoStepAnimationStarts)
{
    // Only the host's pointer is cleared; the fixture keeps its own and still destroys the window
    // in TearDown.
    m_host.assist = nullptr;
    SetFactor(1.0);
    m_zoom->RequestZoomStep(1, 0);
    Run(200);
    EXPECT_EQ(0, m_zoom->m_collectTimerArmed);
    EXPECT_EQ(0, m_zoom->m_stepAnimationRunning);
    EXPECT_DOUBLE_EQ(1.0, m_host.GetActiveScale());
    // With no window to carry the collect timer the request has to be dropped and the view
    // reported idle again, or it would stay busy with nothing left to end it.
    EXPECT_EQ(1, m_host.idle);
}

} // namespace
