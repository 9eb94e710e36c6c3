// The photo viewer over a program-side provider whose layer lends bottom-up rows: the picture
// read through LockRect, fitting, scale and offset, rectangle conversions both ways.
#include "lumora/photo_viewer.h"
#include "lumora/render.h"
#include "lumora_fixture.h"
#include "viewer_test_layer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

namespace lumtest {
namespace {

using CLayer = CViewerTestLayer;
using CProvider = CViewerTestProvider;

// Each test starts with a 200 x 100 viewer at (10, 20) inside a 300 x 200 window and no provider
// set. The layer and provider are plain members, so whatever the viewer holds on them has to be
// given back before the fixture goes.
class PhotoViewerTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(
            R"(<Canvas><PhotoViewer Name="pv_Ctrl_right" Left="10" Top="20" Width="200" Height="100"/></Canvas>)"));
        // Borrowed: m_root keeps the element alive, so the pointer is good until TearDown resets
        // the root.
        m_pv = static_cast<PhotoViewer*>(Find(m_root.Get(), "pv_Ctrl_right"));
        m_window = Show(m_root.Get(), 300, 200);
        // GetViewer hands out a reference the caller has to release (the orphan case further down
        // does so by hand); m_viewer keeps this one until TearDown.
        m_viewer.Reset(m_pv->GetViewer());
    }
    void TearDown() override
    {
        // Clearing the provider first makes the viewer drop its hold while the provider and layer
        // members still exist.
        m_viewer->SetProvider(nullptr);
        m_viewer.Reset();
        m_root.Reset();
        LumoraTest::TearDown();
        // Counted only after the viewer, the tree and the base fixture are gone, so a reference
        // kept by any of them shows here. The 1 left is the member's own.
        EXPECT_EQ(1, m_layer.refs);
        EXPECT_EQ(1, m_provider.refs);
    }
    // Declared before the provider, which takes its address. The 40 x 10 picture is red in its
    // upper half and blue in its lower one.
    CLayer m_layer{40, 10};
    CProvider m_provider{&m_layer};
    Ref<Element> m_root;
    Ref<IVIViewer> m_viewer;
    PhotoViewer* m_pv = nullptr;
    Window* m_window = nullptr;
};

TEST_F(PhotoViewerTest, ThePictureComesThroughTheLayerAndFits)
{
    ASSERT_EQ(LUM_KIND_PHOTO_VIEWER, m_pv->GetType());
    m_viewer->SetProvider(&m_provider);
    EXPECT_EQ(&m_provider, m_viewer->GetProvider());
    EXPECT_EQ(0, m_layer.locks);
    auto bmp = m_pv->GetBitmap();
    ASSERT_TRUE(bmp) << LumGetLastErrorText();
    EXPECT_EQ(40, bmp->width);
    EXPECT_EQ(0xFFFF0000u, bmp->pixels[0]);           // top row red
    // Row 9, column 39 is the last pixel. The layer lends its rows bottom-up, so blue here and red
    // at index 0 show that the viewer turned them top-down.
    EXPECT_EQ(0xFF0000FFu, bmp->pixels[9 * 40 + 39]); // bottom row blue
    EXPECT_TRUE(m_pv->IsFitMode());
    EXPECT_DOUBLE_EQ(5, m_pv->GetFitScale()); // 200 / 40 against 100 / 10
    EXPECT_DOUBLE_EQ(5, m_pv->GetScale());
    double off[2];
    m_pv->GetOffset(off);
    EXPECT_DOUBLE_EQ(0, off[0]);
    EXPECT_DOUBLE_EQ(25, off[1]); // (100 - 50) / 2
    RECT whole{0, 0, 40, 10}, at{};
    ASSERT_TRUE(m_pv->ImageToWindowRect(&whole, &at, LUM_VIEW_WINDOW));
    // The view's corner (10, 20) plus the offset (0, 25) gives (10, 45); the picture is 40 * 5 by
    // 10 * 5, so it ends at (210, 95).
    EXPECT_EQ(10, at.left);
    EXPECT_EQ(45, at.top);
    EXPECT_EQ(210, at.right);
    EXPECT_EQ(95, at.bottom);
    // Drawn where the conversion says: red above the middle row, blue below, nothing outside.
    LumBitmap shot;
    std::string error;
    ASSERT_TRUE(LumRenderWindow(m_window, &shot, &error)) << error;
    // The picture covers rows 45 to 94 and changes colour at row 70. Row 50 is therefore red and
    // row 90 blue, while row 30 is inside the view (which begins at 20) but above the picture.
    EXPECT_EQ(0xFFFF0000u, shot.pixels[50 * 300 + 100]);
    EXPECT_EQ(0xFF0000FFu, shot.pixels[90 * 300 + 100]);
    EXPECT_NE(0xFFFF0000u, shot.pixels[30 * 300 + 100]);
    // The window's layout scale doubles window pixels, not the fit.
    m_window->SetLayoutScale(2);
    // The window grows by the same factor as the layout scale, so the layout still has 300 x 200
    // units and the element keeps its place in them.
    MoveWindow(m_window->GetHandle(), 0, 0, 600, 400, TRUE);
    m_driver.Pump();
    // GetScale counts window pixels per picture pixel: the fit of 5 times the layout scale of 2.
    // The rectangle doubles along with it, 10 to 20 and 210 to 420.
    EXPECT_DOUBLE_EQ(10, m_pv->GetScale());
    ASSERT_TRUE(m_pv->ImageToWindowRect(&whole, &at, LUM_VIEW_WINDOW));
    EXPECT_EQ(20, at.left);
    EXPECT_EQ(420, at.right);
}

TEST_F(PhotoViewerTest, ScaleAndOffsetLeaveFitModeAndRectanglesGoBothWays)
{
    m_viewer->SetProvider(&m_provider);
    struct Seen {
        std::vector<UINT> ids;
        int On(Element*, EventArgs* a)
        {
            ids.push_back(LumGetRoutedEventId(a));
            return 0;
        }
    } seen;
    m_pv->AddHandler(LUM_EVT_ROUTED, &seen, &Seen::On);
    ASSERT_TRUE(m_pv->SetScale(2));
    // A scale of zero is refused and changes nothing: no event for it appears in the list checked
    // below, and the scale of 2 still holds in the conversions.
    EXPECT_FALSE(m_pv->SetScale(0));
    EXPECT_FALSE(m_pv->IsFitMode());
    const double off[2] = {-10, 4};
    m_pv->SetOffset(off);
    // The whole list is compared, so an extra event, a missing one or a swapped order fails.
    EXPECT_EQ((std::vector<UINT>{LUM_ROUTED_VIEWER_SCALE, LUM_ROUTED_VIEWER_OFFSET}), seen.ids);
    // The whole picture, a small part of it, and a rectangle reaching past its edges: conversions
    // do not clip, so -3 becomes -6 in the window and comes back as -3.
    const RECT cases[] = {{0, 0, 40, 10}, {5, 2, 6, 3}, {-3, -1, 50, 20}};
    for (const RECT& img : cases) {
        // At a layout scale of 1 both modes must give the same numbers, which is why one expected
        // value serves for the two.
        for (int mode : {LUM_VIEW_LAYOUT, LUM_VIEW_WINDOW}) {
            RECT win{}, back{};
            ASSERT_TRUE(m_pv->ImageToWindowRect(&img, &win, mode));
            ASSERT_TRUE(m_pv->WindowToImageRect(&win, &back, mode));
            EXPECT_EQ(img.left, back.left);
            EXPECT_EQ(img.bottom, back.bottom);
            // The first 10 is the view's Left and the -10 the offset set above. For img.left = 5
            // that makes 10 - 10 + 5 * 2 = 10.
            EXPECT_EQ(10 - 10 + img.left * 2, win.left) << mode;
        }
    }
    RECT any{};
    // 7 is neither of the two modes. An unknown mode and a null rectangle are both answered with
    // false.
    EXPECT_FALSE(m_pv->ImageToWindowRect(&cases[0], &any, 7));
    EXPECT_FALSE(m_pv->WindowToImageRect(nullptr, &any, LUM_VIEW_WINDOW));
    m_pv->ZoomToFit();
    EXPECT_TRUE(m_pv->IsFitMode());
    EXPECT_DOUBLE_EQ(5, m_pv->GetScale());
    // TakeDirty reports the flag and clears it. Emptying it here means the next answer speaks of
    // SetViewSettled alone, not of the zooming before it.
    m_window->TakeDirty();
    m_pv->SetViewSettled(0);
    EXPECT_FALSE(m_pv->IsViewSettled());
    EXPECT_TRUE(m_window->TakeDirty());
    // Setting the value it already has must not ask for another redraw; only a change in either
    // direction does.
    m_pv->SetViewSettled(0);
    EXPECT_FALSE(m_window->TakeDirty());
    m_pv->SetViewSettled(1);
    EXPECT_TRUE(m_window->TakeDirty());
    // `seen` ends with this test, but the element lives on until TearDown, which still changes its
    // provider. A handler left attached could be called on a dead object.
    m_pv->RemoveHandler(LUM_EVT_ROUTED, &seen, &Seen::On);
}

TEST_F(PhotoViewerTest, AProviderWithoutUsableRowsShowsNothing)
{
    CLayer broken(4, 4);
    broken.refs = 0; // LockRect sees too few holders and refuses, as the program's layer does
    CProvider p(&broken);
    m_viewer->SetProvider(&p);
    EXPECT_FALSE(m_pv->GetBitmap());
    // The size is known even though the rows were refused, so a missing bitmap does not mean a
    // size of zero. Without a provider, below, the size is zero too.
    EXPECT_EQ(4, m_pv->GetImageSize().cx);
    // `p` and `broken` are locals, so the viewer has to let go of them here; the count of 1 shows
    // that it did.
    m_viewer->SetProvider(nullptr);
    EXPECT_EQ(1, p.refs);
    EXPECT_EQ(0, m_pv->GetImageSize().cx);
    // A viewer part outliving its element answers nothing and holds nothing.
    PhotoViewer* lone = PhotoViewer::Create();
    // This reference alone keeps the viewer part alive once the element is released on the next
    // line.
    IVIViewer* orphan = lone->GetViewer();
    lone->Release();
    EXPECT_EQ(nullptr, orphan->GetProvider());
    // With its element gone the part must not take a reference: the count stays at 1, and
    // GetProvider already answered null.
    orphan->SetProvider(&m_provider);
    EXPECT_EQ(1, m_provider.refs);
    orphan->Release();
}

// Routed ids the viewer raised, in order.
struct CViewSeen {
    std::vector<UINT> ids;
    int On(Element*, EventArgs* a)
    {
        ids.push_back(LumGetRoutedEventId(a));
        return 0;
    }
    int Count(UINT id) const { return static_cast<int>(std::count(ids.begin(), ids.end(), id)); }
};

TEST_F(PhotoViewerTest, ADragPansAZoomedPictureWithinItsEdges)
{
    m_viewer->SetProvider(&m_provider);
    CViewSeen seen;
    m_pv->AddHandler(LUM_EVT_ROUTED, &seen, &CViewSeen::On);
    // At fit the whole picture shows: a drag moves nothing and says nothing.
    EXPECT_FALSE(m_pv->CanPan());
    double fitOffset[2], off[2];
    // The fit offset is (0, 25) rather than zero, so it is saved and compared with the offset
    // after the drag.
    m_pv->GetOffset(fitOffset);
    // Presses the middle of the view: 10 + 200 / 2 and 20 + 100 / 2, that is (110, 70). The later
    // drags are measured from there.
    ASSERT_TRUE(m_driver.PressAt(m_window, "pv_Ctrl_right")) << m_driver.LastError();
    ASSERT_TRUE(m_driver.DragToPoint(m_window, 20, 30));
    ASSERT_TRUE(m_driver.ReleaseAtPoint(m_window, 20, 30));
    m_pv->GetOffset(off);
    EXPECT_EQ(fitOffset[0], off[0]);
    EXPECT_EQ(fitOffset[1], off[1]);
    EXPECT_TRUE(m_pv->IsFitMode());
    EXPECT_EQ(0, seen.Count(LUM_ROUTED_VIEWER_PANNING) + seen.Count(LUM_ROUTED_VIEWER_PAN_END));

    // 40 x 10 at 20 is 800 x 200 in a view of 200 x 100 whose corner is at (10, 20).
    ASSERT_TRUE(m_pv->SetScale(20));
    // With the picture's corner on the view's, the offset can run from 0 down to 200 - 800 = -600
    // across and 100 - 200 = -100 down.
    const double zero[2] = {0, 0};
    m_pv->SetOffset(zero);
    ASSERT_TRUE(m_pv->CanPan());
    // SetScale and SetOffset raise events of their own; dropping them leaves the list with the
    // gesture alone.
    seen.ids.clear();
    ASSERT_TRUE(m_driver.PressAt(m_window, "pv_Ctrl_right")); // (110, 70)
    struct Step {
        int x, y;
        double offX, offY;
    };
    // From a zero offset, each expected value is the pointer minus the press point (110, 70), held
    // within the range above. (80, 50) gives (-30, -20); (-900, -900) would give (-1010, -970) and
    // stops at (-600, -100).
    const Step steps[] = {
        {80, 50, -30, -20},       // follows the pointer
        {-40, 10, -150, -60},     // outside the window too
        {-900, -900, -600, -100}, // the right and bottom edges stop at the view's
        {1000, 1000, 0, 0},       // the left and top edges stop at the view's
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(m_driver.DragToPoint(m_window, s.x, s.y));
        m_pv->GetOffset(off);
        EXPECT_DOUBLE_EQ(s.offX, off[0]) << s.x;
        EXPECT_DOUBLE_EQ(s.offY, off[1]) << s.y;
        EXPECT_TRUE(m_pv->IsPanning());
    }
    // Released where the last step already was, so the release adds no movement: one panning event
    // per step makes four, followed by a single end event.
    ASSERT_TRUE(m_driver.ReleaseAtPoint(m_window, 1000, 1000));
    EXPECT_FALSE(m_pv->IsPanning());
    EXPECT_EQ(4, seen.Count(LUM_ROUTED_VIEWER_PANNING));
    EXPECT_EQ(1, seen.Count(LUM_ROUTED_VIEWER_PAN_END));
    EXPECT_EQ(LUM_ROUTED_VIEWER_PAN_END, seen.ids.back());
    EXPECT_DOUBLE_EQ(20, m_pv->GetScale()); // panning never zooms

    // A picture taller than the view but narrower keeps its column and moves only up and down.
    ASSERT_TRUE(m_pv->SetScale(2.5)); // 100 x 25: fits; no pan
    EXPECT_FALSE(m_pv->CanPan());
    // The layer and provider are locals of this test, so the viewer is given m_provider again
    // before they go out of scope.
    CLayer tall(10, 40);
    CProvider tallProvider(&tall);
    m_viewer->SetProvider(&tallProvider);
    ASSERT_TRUE(m_pv->SetScale(5)); // 50 x 200
    // 75 is (200 - 50) / 2, the place that centres a picture 50 wide in the view.
    const double start[2] = {75, 0};
    m_pv->SetOffset(start);
    ASSERT_TRUE(m_driver.PressAt(m_window, "pv_Ctrl_right"));
    // From (110, 70) this is 50 to the right and 50 up. The sideways part is dropped, since the
    // picture is narrower than the view; -50 lies within the vertical range of -100 to 0 and is
    // kept whole.
    ASSERT_TRUE(m_driver.DragToPoint(m_window, 160, 20));
    ASSERT_TRUE(m_driver.ReleaseAtPoint(m_window, 160, 20));
    m_pv->GetOffset(off);
    EXPECT_DOUBLE_EQ(75, off[0]);
    EXPECT_DOUBLE_EQ(-50, off[1]);
    m_viewer->SetProvider(&m_provider);
    m_pv->RemoveHandler(LUM_EVT_ROUTED, &seen, &CViewSeen::On);
}

// A chart of ramps, flat patches and a soft ripple: what a reference resize and a box filter
// agree on, so that the difference measures the drawing, not the filters' taste.
uint32_t Chart(int x, int y)
{
    // The ramps divide by the last column and row (399 and 99), so each reaches exactly 255 at its
    // far edge.
    if (y < 100)
        return (static_cast<uint32_t>(x * 255 / 399) << 16) | (static_cast<uint32_t>(y * 255 / 99) << 8) |
               0x40;
    if (y < 200) {
        // Four patches of 100 pixels each: x has to stay below 400, or the index runs past the
        // array.
        const uint32_t patches[] = {0xF0F0F0, 0x202080, 0xC03020, 0x30A040};
        return patches[x / 100];
    }
    // The product of sine and cosine stays within -1 and 1, so the value lies between 0.5 and
    // 254.5. It fits a byte, and 255 - v cannot wrap.
    auto v = static_cast<uint32_t>(127.5 + 127 * std::sin(x / 9.0) * std::cos((y - 200) / 13.0));
    return (v << 16) | (v << 8) | (255 - v);
}

std::filesystem::path ViewerSnapshots()
{
    // The snapshots go next to the running test program, whatever directory it was started from.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumora_snapshots";
}

// Reads a binary PPM with 8 bits per channel into tightly packed RGB rows, top row first. On false
// the outputs may already be partly written, so callers must not use them.
bool ReadPpm(const std::string& path, int* w, int* h, std::vector<unsigned char>* rgb)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> *w >> *h >> maxval;
    // Exactly one whitespace byte separates the header from the pixels, and the extraction above
    // leaves it unread. Without this call every channel would be shifted by one byte.
    in.get();
    if (!in || magic != "P6" || maxval != 255 || *w <= 0 || *h <= 0)
        return false;
    rgb->resize(static_cast<size_t>(*w) * static_cast<size_t>(*h) * 3);
    in.read(reinterpret_cast<char*>(rgb->data()), static_cast<std::streamsize>(rgb->size()));
    // A file shorter than its header promises sets the stream's fail state, so it comes back as
    // false.
    return static_cast<bool>(in);
}

TEST_F(PhotoViewerTest, InvalidateReadsThePictureAgainOnlyWhenItsRowsChanged)
{
    m_viewer->SetProvider(&m_provider);
    // A moving frame below half size asks for the halved copies.
    m_pv->SetScale(0.25);
    m_pv->SetViewSettled(0);
    LumBitmap shot;
    std::string error;
    ASSERT_TRUE(LumRenderWindow(m_window, &shot, &error)) << error;
    // Waits for the viewer's worker, so that the counters read below do not depend on timing.
    m_pv->FinishBackgroundWork();
    ASSERT_EQ(1, m_pv->GetPictureReads());
    auto first = m_pv->GetBitmap();
    CViewSeen seen;
    m_pv->AddHandler(LUM_EVT_ROUTED, &seen, &CViewSeen::On);
    for (int i = 0; i < 3; ++i) // a zoom's end asks for it every time
        m_viewer->Invalidate();
    m_pv->FinishBackgroundWork();
    EXPECT_EQ(1, m_pv->GetPictureReads());
    EXPECT_EQ(1, m_pv->GetPyramidBuilds());
    EXPECT_EQ(first, m_pv->GetBitmap());
    // Rows have been read by now, so this is a balance and not a total: each lock taken on the
    // layer was given back.
    EXPECT_EQ(0, m_layer.locks);
    // Callers still hear of the picture, as before.
    EXPECT_EQ(3, seen.Count(LUM_ROUTED_VIEWER_PICTURE));

    // Rows changed in place are read again, and so is another layer with the same content.
    m_layer.Paint([](int x, int y) { return x == 3 && y == 4 ? 0x00FF00u : 0u; });
    m_viewer->Invalidate();
    EXPECT_EQ(2, m_pv->GetPictureReads());
    EXPECT_EQ(0xFF00FF00u, m_pv->GetBitmap()->pixels[4 * 40 + 3]);
    // Equal rows in a different layer object still cost one read. The Invalidate after it, with
    // nothing changed, costs none.
    CLayer other(40, 10);
    other.rows = m_layer.rows;
    CProvider otherProvider(&other);
    m_viewer->SetProvider(&otherProvider);
    EXPECT_EQ(3, m_pv->GetPictureReads());
    m_viewer->Invalidate();
    EXPECT_EQ(3, m_pv->GetPictureReads());
    // Takes the viewer off otherProvider before that local and its layer are destroyed.
    m_viewer->SetProvider(&m_provider);
    m_pv->RemoveHandler(LUM_EVT_ROUTED, &seen, &CViewSeen::On);
}

TEST_F(PhotoViewerTest, DrawnScalesMatchAReferenceResizeAndThePyramidIsMadeOnce)
{
    if (std::system("convert -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's convert is missing (tools/setup installs it)";
    CLayer chart(400, 300);
    chart.Paint(Chart);
    CProvider chartProvider(&chart);
    std::string src = (m_dir.Path() / "chart.ppm").string();
    {
        std::ofstream out(src, std::ios::binary);
        out << "P6\n400 300\n255\n";
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                uint32_t c = Chart(x, y);
                // Chart returns red in the high byte, and a PPM stores red, green, blue in that
                // order, so the bytes are written from high to low.
                const char px[3] = {static_cast<char>(c >> 16), static_cast<char>(c >> 8),
                                    static_cast<char>(c)};
                out.write(px, 3);
            }
    }
    struct Case {
        double scale;
        int percent;
    };
    // 25 percent gives 100 x 75 pixels and 50 percent 200 x 150.
    for (const Case& c : {Case{0.25, 25}, Case{0.5, 50}}) {
        std::string ref = (m_dir.Path() / ("ref" + std::to_string(c.percent) + ".ppm")).string();
        std::string cmd = "convert " + src + " -resize " + std::to_string(c.percent) + "% " + ref;
        ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
        int rw = 0, rh = 0;
        std::vector<unsigned char> rgb;
        ASSERT_TRUE(ReadPpm(ref, &rw, &rh, &rgb));
        // The view takes the size the reference really has, so that with a zero offset frame and
        // reference line up pixel for pixel.
        Ref<Element> root(Load(("<Canvas><PhotoViewer Name=\"v\" Width=\"" + std::to_string(rw) +
                                "\" Height=\"" + std::to_string(rh) + "\"/></Canvas>")
                                   .c_str()));
        auto* pv = static_cast<PhotoViewer*>(Find(root.Get(), "v"));
        Window* w = Show(root.Get(), rw, rh);
        Ref<IVIViewer> viewer(pv->GetViewer());
        viewer->SetProvider(&chartProvider);
        ASSERT_TRUE(pv->SetScale(c.scale));
        const double zero[2] = {0, 0};
        pv->SetOffset(zero);
        // Both kinds of frame are drawn from one viewer, so the single pyramid build counted below
        // covers the settled and the moving frames together.
        for (int settled : {1, 0}) {
            pv->SetViewSettled(settled);
            LumBitmap shot;
            std::string error;
            ASSERT_TRUE(LumRenderWindow(w, &shot, &error)) << error;
            // A settled view's better frame comes from the viewer's worker.
            pv->FinishBackgroundWork();
            // Drawn a second time because the first frame only sets the worker going; this one can
            // show what it finished.
            ASSERT_TRUE(LumRenderWindow(w, &shot, &error)) << error;
            std::filesystem::create_directories(ViewerSnapshots());
            std::string png = ViewerSnapshots().string() + "/viewer_chart_" + std::to_string(c.percent) +
                              (settled ? "_settled.png" : "_moving.png");
            LumRenderWindowToPng(w, png.c_str(), &error);
            double sum = 0;
            for (int y = 0; y < rh; ++y)
                for (int x = 0; x < rw; ++x) {
                    uint32_t p = shot.pixels[static_cast<size_t>(y) * static_cast<size_t>(shot.width) +
                                             static_cast<size_t>(x)];
                    // The reference rows are packed at rw pixels, while the frame is indexed by
                    // its own width.
                    const unsigned char* q =
                        &rgb[(static_cast<size_t>(y) * static_cast<size_t>(rw) + static_cast<size_t>(x)) * 3];
                    sum += std::abs(static_cast<int>((p >> 16) & 0xFF) - q[0]) +
                           std::abs(static_cast<int>((p >> 8) & 0xFF) - q[1]) +
                           std::abs(static_cast<int>(p & 0xFF) - q[2]);
                }
            // The mean difference per channel, on a scale of 0 to 255. A moving frame may be up to
            // 6 off, a settled one must stay below 2.
            double mean = sum / (3.0 * rw * rh);
            EXPECT_LT(mean, settled ? 2.0 : 6.0) << "scale " << c.scale << (settled ? " settled" : " moving");
            if (settled) {
                // The next settled frame comes from the kept copy and shows the same.
                ASSERT_NE(nullptr, pv->GetSettledCopy(c.scale));
                LumBitmap again;
                ASSERT_TRUE(LumRenderWindow(w, &again, &error)) << error;
                EXPECT_EQ(shot.pixels, again.pixels);
            }
        }
        pv->FinishBackgroundWork();
        EXPECT_EQ(1, pv->GetPyramidBuilds()); // frames reuse the picture's copies
        // Level 0 is the picture itself and each halving rounds up: 400, 200, 100, 50, 25, 13, 7,
        // 4, 2, 1 makes ten. Rounding down would reach 1 a level sooner.
        EXPECT_EQ(10, pv->GetLevelCount());   // 400 x 300 down to 1 x 1
        EXPECT_EQ(100, pv->GetLevel(2)->width);
        // The window holds the tree beyond this turn of the loop, so the viewer could otherwise
        // keep chartProvider after the test has destroyed it.
        viewer->SetProvider(nullptr);
    }
}

// A 12 MP natural picture (mate-backgrounds' elephants cut to 4000 x 3000): fine detail
// everywhere, so that a blur or a shift by part of a pixel shows. Decoded once for the tests.
CLayer* NaturalPicture()
{
    // The lambda runs on the first call only, and its result is kept even when it is null: a
    // missing or too small picture is not tried again.
    static std::unique_ptr<CLayer> layer = [] {
        std::unique_ptr<CLayer> out;
        LumBitmap photo;
        std::string error;
        if (!LumDecodeImageFile(L"/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg", &photo,
                                &error) ||
            photo.width < 4800 || photo.height < 3100)
            return out;
        out = std::make_unique<CLayer>(4000, 3000);
        // The cut starts at column 800 and row 100, so it needs 800 + 4000 columns and 100 + 3000
        // rows, which the size check above ensures. The mask drops the alpha byte.
        out->Paint([&](int x, int y) {
            return photo.pixels[static_cast<size_t>(y + 100) * static_cast<size_t>(photo.width) +
                                static_cast<size_t>(x + 800)] &
                   0xFFFFFFu;
        });
        return out;
    }();
    // The static keeps ownership, so callers borrow the layer and must not delete it.
    return layer.get();
}

// The whole picture resampled once with cairo's better filter to w x h pixels.
std::vector<uint32_t> ResampledOnce(CLayer& picture, int w, int h)
{
    std::vector<uint32_t> whole(static_cast<size_t>(picture.w) * static_cast<size_t>(picture.h));
    // Rows of 24-bit pixels are padded to a multiple of 4 bytes. A width of 10 needs 30 bytes:
    // (240 + 31) / 32 = 8 words, so 32 bytes.
    const size_t stride = ((24 * static_cast<size_t>(picture.w) + 31) / 32) * 4;
    for (int y = 0; y < picture.h; ++y)
        for (int x = 0; x < picture.w; ++x) {
            // The rows are stored bottom-up, so row y of the picture is found at h - 1 - y. The
            // bytes of a pixel run blue, green, red.
            const BYTE* p =
                &picture.rows[static_cast<size_t>(picture.h - 1 - y) * stride + static_cast<size_t>(x) * 3];
            whole[static_cast<size_t>(y) * static_cast<size_t>(picture.w) + static_cast<size_t>(x)] =
                0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Cairo works on the vectors' own memory and does not copy it, so `whole` and `out` must
    // outlive the surfaces. Full alpha makes the premultiplied format equal to plain colours.
    cairo_surface_t* src =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(whole.data()),
                                            CAIRO_FORMAT_ARGB32, picture.w, picture.h, picture.w * 4);
    cairo_surface_t* dst = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.data()),
                                                               CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* c = cairo_create(dst);
    // The scale has to be set before the source, since the pattern is placed by the transformation
    // in force at that moment.
    cairo_scale(c, double(w) / picture.w, double(h) / picture.h);
    cairo_set_source_surface(c, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
    // Repeats the border pixels outwards. Otherwise the filter would mix transparent black into
    // the picture's edges, and every comparison would fail there.
    cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_destroy(dst);
    cairo_surface_destroy(src);
    return out;
}

// How many pixels of the frame inside `at` differ from `want` (at's size, row by row).
size_t Unlike(const LumBitmap& shot, const RECT& at, const std::vector<uint32_t>& want)
{
    // Nothing is checked here: `at` must lie inside the frame and `want` must hold w * h pixels.
    // An empty rectangle counts as no difference.
    const int w = at.right - at.left, h = at.bottom - at.top;
    size_t differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            differ += shot.pixels[static_cast<size_t>(at.top + y) * static_cast<size_t>(shot.width) +
                                  static_cast<size_t>(at.left + x)] !=
                      want[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    return differ;
}

// A picture handed in as a reduced copy stretched over its full size (the edit window's display
// copy) is drawn from the copy's own pixels: at every scale the copy can serve, its moving frames
// equal those of the whole picture, whose first halved level is that copy, and settled, each is
// the pixels it holds resampled once onto the window's.
TEST_F(PhotoViewerTest, AReducedCopyIsDrawnAsTheWholePictureIs)
{
    auto fine = [](int x, int y) { // cells of 3 pixels in scattered colours
        // The unsigned products wrap by design, and the final shift leaves a 24-bit colour. Pixels
        // with the same x / 3 and y / 3 share one cell, so they get the same colour.
        uint32_t h = (static_cast<uint32_t>(x / 3) * 73856093u) ^ (static_cast<uint32_t>(y / 3) * 19349663u);
        return (h * 2654435761u) >> 8;
    };
    CLayer whole(400, 300), copy(200, 150);
    whole.Paint(fine);
    copy.Paint([&](int x, int y) { // the 2 x 2 box the viewer halves with
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            uint32_t sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += (fine(2 * x + k % 2, 2 * y + k / 2) >> shift) & 0xFF;
            // Adding 2 before dividing by 4 rounds to the nearest value: a sum of 9 gives 2 and a
            // sum of 10 gives 3. The viewer has to round alike for the frames to be equal.
            out |= ((sum + 2) >> 2) << shift;
        }
        return out;
    });
    // The second provider reports 400 x 300 while its layer has only 200 x 150, so scales and
    // rectangles are given in full-size pixels for both views.
    CProvider wholeProvider(&whole), copyProvider(&copy, SIZE{400, 300});
    struct View {
        Ref<Element> root;
        PhotoViewer* pv;
        Window* window;
        Ref<IVIViewer> viewer;
    } views[2];
    for (View& v : views) {
        v.root.Reset(Load(R"(<Canvas><PhotoViewer Name="v" Width="150" Height="100"/></Canvas>)"));
        v.pv = static_cast<PhotoViewer*>(Find(v.root.Get(), "v"));
        v.window = Show(v.root.Get(), 150, 100);
        v.viewer.Reset(v.pv->GetViewer());
    }
    views[0].viewer->SetProvider(&wholeProvider);
    views[1].viewer->SetProvider(&copyProvider);
    ASSERT_EQ(400, views[1].pv->GetImageSize().cx);
    // 0 is fit (a third), 0.3 between, 0.5 the copy's own pixels one to one.
    for (double scale : {0.0, 0.3, 0.5}) {
        for (int settled : {1, 0}) {
            LumBitmap shots[2];
            for (int i = 0; i < 2; ++i) {
                PhotoViewer* pv = views[i].pv;
                if (scale == 0) {
                    pv->ZoomToFit();
                } else {
                    ASSERT_TRUE(pv->SetScale(scale));
                    // Gives both views the same corner. At 0.5 the picture is 200 x 150, larger
                    // than the 150 x 100 view, and only its upper left part shows.
                    const double zero[2] = {0, 0};
                    pv->SetOffset(zero);
                }
                pv->SetViewSettled(settled);
                std::string error;
                ASSERT_TRUE(LumRenderWindow(views[i].window, &shots[i], &error)) << error;
                pv->FinishBackgroundWork();
                ASSERT_TRUE(LumRenderWindow(views[i].window, &shots[i], &error)) << error;
                if (settled && scale == 0) {
                    std::filesystem::create_directories(ViewerSnapshots());
                    std::string png =
                        ViewerSnapshots().string() + (i ? "/viewer_copy_fit.png" : "/viewer_whole_fit.png");
                    LumRenderWindowToPng(views[i].window, png.c_str(), &error);
                }
            }
            // Must hold before the loop below, which walks both frames with one index.
            ASSERT_EQ(shots[0].pixels.size(), shots[1].pixels.size());
            size_t differ = 0, edges = 0;
            for (size_t k = 0; k < shots[0].pixels.size(); ++k) {
                differ += shots[0].pixels[k] != shots[1].pixels[k];
                // Counts changes between neighbouring pixels. Two blank frames would also be
                // equal, so the test demands below that more than half of the pixels differ from
                // the one before.
                edges += k > 0 && shots[1].pixels[k] != shots[1].pixels[k - 1];
            }
            if (settled) {
                for (int i = 0; i < 2; ++i) {
                    RECT all{0, 0, 400, 300}, at{};
                    ASSERT_TRUE(views[i].pv->ImageToWindowRect(&all, &at, LUM_VIEW_WINDOW));
                    // At 0.5 the rectangle runs past the window, so it is cut to the part that can
                    // be compared. At the fit, 133 x 100, nothing is cut.
                    at.right = std::min<LONG>(at.right, 150);
                    at.bottom = std::min<LONG>(at.bottom, 100);
                    const int w = static_cast<int>(std::lround(400 * views[i].pv->GetScale()));
                    const int h = static_cast<int>(std::lround(300 * views[i].pv->GetScale()));
                    // Each view is measured against its own layer: the copy is stretched from 200
                    // x 150 and the whole picture from 400 x 300. Settled frames of the two are
                    // therefore not compared with each other.
                    const std::vector<uint32_t> once = ResampledOnce(i ? copy : whole, w, h);
                    // Takes the left end of each resampled row, which is right because the
                    // picture's own corner is in view at every scale tried here.
                    std::vector<uint32_t> shown; // the part of it in the view
                    for (LONG y = 0; y < at.bottom - at.top; ++y)
                        shown.insert(shown.end(), once.begin() + y * w,
                                     once.begin() + y * w + (at.right - at.left));
                    EXPECT_EQ(0u, Unlike(shots[i], at, shown))
                        << "scale " << scale << (i ? ", the copy" : ", the whole picture");
                }
            } else {
                EXPECT_EQ(0u, differ) << "scale " << scale << " moving";
            }
            EXPECT_GT(edges, shots[1].pixels.size() / 2) << "the cells are drawn";
        }
    }
    // The windows still hold the trees, while both providers are locals: the viewers must let go
    // of them now.
    for (View& v : views)
        v.viewer->SetProvider(nullptr);
}

// A settled, fitted view whose fit lands on fractions of a window pixel (a view of fractional
// size and place, a layout scale, Compare's two halves, the window resized): the picture's
// rectangle is whole window pixels, inside the view, where ImageToWindowRect says, and holds
// exactly the whole picture resampled once to its size; nothing else of the window changes.
TEST_F(PhotoViewerTest, ASettledFitIsTheWholePictureResampledOnceOntoWholePixels)
{
    CLayer* picture = NaturalPicture();
    ASSERT_NE(nullptr, picture) << "no mate-backgrounds elephants picture (tools/setup installs it)";
    CProvider provider(picture);
    const struct Layout {
        const char* name;
        const char* xml;
        std::vector<const char*> views;
        struct Size {
            int width, height;
            double layoutScale;
        };
        std::vector<Size> sizes;
    } layouts[] = {
        {"single",
         R"(<Grid Margin="13.7,1.5,9.3,4.1"><PhotoViewer Name="a"/></Grid>)",
         {"a"},
         {{1000, 740, 1}, {1281, 801, 1.25}}},
        {"compare",
         R"(<Grid Columns="*,3,*" Margin="7.3,21.1,5.2,2.9"><PhotoViewer Name="a" Column="0"/><PhotoViewer Name="b" Column="2"/></Grid>)",
         {"a", "b"},
         {{1283, 801, 1}, {1601, 899, 1}}},
    };
    // References are kept by size, so views or windows that arrive at the same picture size share
    // one resampling.
    std::map<std::pair<int, int>, std::vector<uint32_t>> references;
    for (const Layout& layout : layouts) {
        Ref<Element> root(Load(layout.xml));
        std::vector<PhotoViewer*> views;
        // Room for two, the most views a layout above names; a layout with more needs a larger
        // array.
        Ref<IVIViewer> parts[2];
        for (const char* name : layout.views) {
            views.push_back(static_cast<PhotoViewer*>(Find(root.Get(), name)));
            ASSERT_NE(nullptr, views.back());
        }
        Window* window = Show(root.Get(), layout.sizes[0].width, layout.sizes[0].height);
        for (size_t i = 0; i < views.size(); ++i) {
            parts[i].Reset(views[i]->GetViewer());
            parts[i]->SetProvider(&provider);
        }
        for (const Layout::Size& size : layout.sizes) {
            SCOPED_TRACE(std::string(layout.name) + " in " + std::to_string(size.width) + " x " +
                         std::to_string(size.height) + " at layout scale " +
                         std::to_string(size.layoutScale));
            window->SetLayoutScale(size.layoutScale);
            MoveWindow(window->GetHandle(), 0, 0, size.width, size.height, TRUE);
            m_driver.Pump();
            LumBitmap shot;
            std::string error;
            // The first frame starts the worker's job for the new size; the second pass waits for
            // it and then draws the finished copy.
            for (int pass = 0; pass < 2; ++pass) {
                for (PhotoViewer* pv : views)
                    pv->FinishBackgroundWork();
                ASSERT_TRUE(LumRenderWindow(window, &shot, &error)) << error;
            }
            ASSERT_EQ(size.width, shot.width);
            std::vector<RECT> rects;
            for (PhotoViewer* pv : views) {
                ASSERT_TRUE(pv->IsFitMode());
                ASSERT_NE(nullptr, pv->GetSettledCopy(pv->GetScale()))
                    << "the worker's settled copy is shown";
                RECT whole{0, 0, 4000, 3000}, at{};
                ASSERT_TRUE(pv->ImageToWindowRect(&whole, &at, LUM_VIEW_WINDOW));
                const LONG w = at.right - at.left, h = at.bottom - at.top;
                EXPECT_EQ(std::lround(4000 * pv->GetScale()), w);
                EXPECT_EQ(std::lround(3000 * pv->GetScale()), h);
                // Inside the view...
                const LumPoint a = pv->PointToWindow({pv->GetCanvasLeft(), pv->GetCanvasTop()});
                // The view's two corners in window pixels, often fractional. The fill check below
                // rounds them inwards: edges at 13.7 and 990.7 cover pixels 14 to 990, so 976. The
                // 1e-6 keeps a tiny arithmetic error from costing a whole pixel.
                const LumPoint z = pv->PointToWindow(
                    {pv->GetCanvasLeft() + pv->GetActualWidth(), pv->GetCanvasTop() + pv->GetActualHeight()});
                EXPECT_LE(a.x, at.left);
                EXPECT_LE(a.y, at.top);
                EXPECT_GE(z.x, at.right);
                EXPECT_GE(z.y, at.bottom);
                // and filling the whole pixels it covers on one side.
                EXPECT_TRUE(std::floor(z.x + 1e-6) - std::ceil(a.x - 1e-6) == w ||
                            std::floor(z.y + 1e-6) - std::ceil(a.y - 1e-6) == h);
                rects.push_back(at);
            }
            // The top left pixel stands for the background. That works only because no picture
            // reaches it, which the assertion on at.left and at.top below makes sure of.
            const uint32_t background = shot.pixels[0];
            size_t differ = 0, outside = 0;
            for (size_t i = 0; i < rects.size(); ++i) {
                const RECT& at = rects[i];
                const int w = at.right - at.left, h = at.bottom - at.top;
                // Also keeps Unlike from reading outside the frame, as it does no bounds check of
                // its own.
                ASSERT_TRUE(at.left > 0 && at.top > 0 && at.right <= shot.width && at.bottom <= shot.height);
                auto& want = references[{w, h}];
                // An empty vector means the map has just made this entry, so the size has not been
                // resampled yet.
                if (want.empty())
                    want = ResampledOnce(*picture, w, h);
                differ += Unlike(shot, at, want);
            }
            for (int y = 0; y < shot.height; ++y)
                for (int x = 0; x < shot.width; ++x) {
                    // A pixel belongs to a picture if any of the rectangles holds it, right and
                    // bottom edges excluded. With two views, the gap between them is thus checked
                    // as background too.
                    bool in = false;
                    for (const RECT& at : rects)
                        in = in || (x >= at.left && x < at.right && y >= at.top && y < at.bottom);
                    outside += !in && shot.pixels[static_cast<size_t>(y) * static_cast<size_t>(shot.width) +
                                                  static_cast<size_t>(x)] != background;
                }
            EXPECT_EQ(0u, differ) << "pixels unlike the picture resampled once";
            EXPECT_EQ(0u, outside) << "pixels drawn outside the picture's rectangle";
            std::filesystem::create_directories(ViewerSnapshots());
            LumRenderWindowToPng(window,
                                 (ViewerSnapshots().string() + "/viewer_settled_fit_" + layout.name + "_" +
                                  std::to_string(size.width) + ".png")
                                     .c_str(),
                                 &error);
        }
        // The window keeps the tree after this turn of the loop, and the provider is a local of
        // the test, so each viewer part gives it up here.
        for (size_t i = 0; i < views.size(); ++i)
            parts[i]->SetProvider(nullptr);
    }
}

} // namespace
} // namespace lumtest
