// The photo viewer's worker thread: settled frames come at once from what is at hand and the
// better filter's copy replaces them when the worker has it, with the same pixels as a copy
// filtered on the spot; a late copy for an older zoom or picture is never shown; a large picture
// shows its preview first and is drawn from the rows its layer lends, kept locked: its settled
// copies are filtered from them, and the viewer's own copy and the halved copies wait for a
// frame that needs them.
#include <cairo.h>

#include <cmath>
#include <memory>

#include "lumora/photo_viewer.h"
#include "lumora/render.h"
#include "lumora_fixture.h"
#include "viewer_test_layer.h"
#include "win/messages.h"

namespace lumtest {
namespace viewer_threads_test {

uint32_t Chart(int x, int y)
{
    return ((x * 7 + y * 3) & 0xFF) << 16 | ((x / 5 % 2) ? 0xC000 : 0x2000) | ((y * 13) & 0xFF);
}

class PhotoViewerThreadsTest : public LumoraTest {
protected:
    static constexpr int kW = 240, kH = 180;
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(R"(<Canvas><PhotoViewer Name="v" Width="240" Height="180"/></Canvas>)"));
        m_pv = static_cast<PhotoViewer*>(Find(m_root.Get(), "v"));
        m_window = Show(m_root.Get(), kW, kH);
        m_viewer.Reset(m_pv->GetViewer());
    }
    void TearDown() override
    {
        m_viewer->SetProvider(nullptr);
        m_viewer.Reset();
        m_root.Reset();
        LumoraTest::TearDown();
    }
    LumBitmap Frame()
    {
        LumBitmap shot;
        std::string error;
        EXPECT_TRUE(LumRenderWindow(m_window, &shot, &error)) << error;
        return shot;
    }
    uint32_t At(const LumBitmap& b, int x, int y) const
    {
        return b.pixels[static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)];
    }
    Ref<Element> m_root;
    Ref<IVIViewer> m_viewer;
    PhotoViewer* m_pv = nullptr;
    Window* m_window = nullptr;
};

// The settled picture filtered on the spot: the picture itself filtered with cairo's better
// filter to the shown size rounded once, laid one to one with its corner on the whole pixel
// nearest the offset. Null where no picture is.
std::vector<uint32_t> SettledOnTheSpot(PhotoViewer* pv, int width, int height)
{
    const double scale = pv->GetScale();
    auto level = pv->CopyPixels();
    const double cw = std::round(pv->GetImageSize().cx * scale),
                 ch = std::round(pv->GetImageSize().cy * scale);
    cairo_surface_t* src = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(level->pixels.data())), CAIRO_FORMAT_ARGB32,
        level->width, level->height, level->width * 4);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(cw), int(ch));
    cairo_t* c = cairo_create(copy);
    cairo_scale(c, cw / level->width, ch / level->height);
    cairo_set_source_surface(c, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    c = cairo_create(out);
    double offset[2];
    pv->GetOffset(offset);
    const double x = std::round(offset[0]), y = std::round(offset[1]);
    cairo_rectangle(c, x, y, cw, ch);
    cairo_clip(c);
    cairo_set_source_surface(c, copy, x, y);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(out);
    std::vector<uint32_t> px(static_cast<size_t>(width) * static_cast<size_t>(height));
    const auto* data = cairo_image_surface_get_data(out);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t v = reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(out))[x];
            px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                (v >> 24) == 0xFF ? v : 0;
        }
    cairo_surface_destroy(out);
    cairo_surface_destroy(copy);
    cairo_surface_destroy(src);
    return px;
}

// The larger picture is filtered in bands on several threads.
TEST_F(PhotoViewerThreadsTest, TheBetterFrameReplacesTheFirstWithTheSamePixelsAsFilteredOnTheSpot)
{
    CViewerTestLayer small(900, 700), large(2100, 2000);
    small.Paint(Chart);
    large.Paint(Chart);
    CViewerTestProvider smallProvider(&small), largeProvider(&large);
    struct Case {
        CViewerTestProvider* provider;
        double scale; // 0: fit
        double x, y;
    };
    for (const Case& c : {Case{&smallProvider, 0, 0, 0}, Case{&smallProvider, 0.3, 4, 6},
                          Case{&smallProvider, 0.11, -3, 9}, Case{&smallProvider, 0.5, -50, -20},
                          Case{&largeProvider, 0, 0, 0}, Case{&largeProvider, 0.13, -7, 3}}) {
        SCOPED_TRACE(c.provider == &largeProvider ? "2100 x 2000" : "900 x 700");
        if (m_viewer->GetProvider() != c.provider)
            m_viewer->SetProvider(c.provider);
        if (c.scale == 0) {
            m_pv->ZoomToFit();
        } else {
            m_pv->SetScale(c.scale);
            const double at[2] = {c.x, c.y};
            m_pv->SetOffset(at);
        }
        m_window->UpdateLayout(true);
        // At once from the nearest level, asking the worker for the better one (which it may
        // have made already for an earlier frame of this view: that one is dropped first).
        m_pv->WaitForWorker();
        m_pv->DropSettledCopy();
        Frame();
        EXPECT_EQ(nullptr, m_pv->GetSettledCopy(m_pv->GetScale())) << "scale " << c.scale;
        m_pv->FinishBackgroundWork();
        ASSERT_NE(nullptr, m_pv->GetSettledCopy(m_pv->GetScale())) << "scale " << c.scale;
        LumBitmap better = Frame();
        std::vector<uint32_t> expected = SettledOnTheSpot(m_pv, kW, kH);
        int compared = 0, differing = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint32_t e = expected[static_cast<size_t>(y) * kW + static_cast<size_t>(x)];
                if (!e)
                    continue;
                ++compared;
                differing += At(better, x, y) != e;
            }
        EXPECT_GT(compared, 1000) << "scale " << c.scale;
        EXPECT_EQ(0, differing) << "scale " << c.scale;
    }
    m_viewer->SetProvider(nullptr);
}

TEST_F(PhotoViewerThreadsTest, ALateCopyForAnOlderZoomOrPictureIsNeverShown)
{
    CViewerTestLayer red(600, 400), blue(600, 400);
    red.Paint([](int, int) { return 0xE01010u; });
    blue.Paint([](int, int) { return 0x1010E0u; });
    CViewerTestProvider redProvider(&red), blueProvider(&blue);
    m_viewer->SetProvider(&redProvider);
    m_pv->SetScale(0.3);
    const double zero[2] = {0, 0};
    m_pv->SetOffset(zero);
    Frame();
    m_pv->WaitForWorker(); // the copy at 0.3 is done, not yet taken

    // A newer zoom: the copy for 0.3 is not taken for 0.25, nor kept.
    m_pv->SetScale(0.25);
    Frame();
    EXPECT_EQ(nullptr, m_pv->GetSettledCopy(0.25));
    EXPECT_EQ(nullptr, m_pv->GetSettledCopy(0.3));
    m_pv->FinishBackgroundWork();
    auto copy = m_pv->GetSettledCopy(0.25);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(150, copy->width);

    // A newer picture: red's copy, finished late, never shows over blue (blue's own copy at
    // the same scale may have come already).
    m_pv->SetScale(0.3);
    Frame();
    m_pv->WaitForWorker();
    m_viewer->SetProvider(&blueProvider);
    EXPECT_EQ(0xFF1010E0u, At(Frame(), 90, 60));
    if (auto early = m_pv->GetSettledCopy(0.3)) {
        EXPECT_EQ(0xFF1010E0u, early->pixels[0]);
    }
    m_pv->FinishBackgroundWork();
    ASSERT_NE(nullptr, m_pv->GetSettledCopy(0.3));
    EXPECT_EQ(0xFF1010E0u, At(Frame(), 90, 60));

    // Pictures and zooms changed while the worker runs end on the last of them.
    for (int i = 0; i < 40; ++i) {
        m_viewer->SetProvider(i % 2 ? &redProvider : &blueProvider);
        m_pv->SetScale(0.2 + 0.01 * (i % 7));
        m_pv->SetOffset(zero);
        Frame();
    }
    m_pv->FinishBackgroundWork();
    const double last = 0.2 + 0.01 * (39 % 7);
    ASSERT_NE(nullptr, m_pv->GetSettledCopy(last));
    EXPECT_EQ(0xFFE01010u, At(Frame(), 50, 40));
    EXPECT_EQ(0xFFE01010u, m_pv->GetSettledCopy(last)->pixels[0]);
    m_viewer->SetProvider(nullptr); // the providers are locals
}

// A large picture shows its preview at once; the worker filters its settled copy from the lent
// rows and says so by a message to the window, which marks it for the frame that takes the copy.
TEST_F(PhotoViewerThreadsTest, ALargePictureShowsItsPreviewAtOnceThenTheWorkersCopy)
{
    CViewerTestLayer big(2100, 1100);
    big.Paint(Chart);
    CViewerTestProvider provider(&big);
    m_viewer->SetProvider(&provider);
    ASSERT_EQ(nullptr, m_pv->GetBitmap());
    auto preview = m_pv->GetPreview();
    ASSERT_NE(nullptr, preview);
    EXPECT_EQ(1050, preview->width); // every second pixel of every second row
    EXPECT_EQ(550, preview->height);
    EXPECT_EQ(0xFF000000u | Chart(1, 1), preview->pixels[0]);
    EXPECT_EQ(0xFF000000u | Chart(2 * 7 + 1, 2 * 3 + 1), preview->pixels[3 * 1050 + 7]);
    LumBitmap first = Frame();
    EXPECT_NE(0u, At(first, kW / 2, kH / 2) & 0xFF000000u);
    m_window->TakeDirty();
    int marked = 0, dispatched = 0;
    MSG msg;
    while (!marked && dispatched < 1000) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
            ++dispatched;
        } else {
            m_pv->WaitForWorker();
        }
        marked += m_window->TakeDirty();
    }
    EXPECT_EQ(1, marked) << "the worker's copy marks the window";
    Frame();
    EXPECT_NE(nullptr, m_pv->GetSettledCopy(m_pv->GetScale()));
    EXPECT_EQ(1, m_pv->GetPictureReads());
    // An unchanged picture is not read again.
    m_viewer->Invalidate();
    m_pv->FinishBackgroundWork();
    EXPECT_EQ(1, m_pv->GetPictureReads());
    EXPECT_TRUE(m_pv->HoldsLentRows());
    m_viewer->SetProvider(nullptr); // the layer, a local, is unlocked before it goes
    EXPECT_EQ(0, big.locks);
}

// A large picture's settled look is filtered from the rows its layer lends, kept locked: no copy
// of the whole picture and no halved copies are made for it. A zoom's moving frames need the
// halved copies, made then from the lent rows, once; past half size they need the picture
// itself, the viewer's own copy, made then.
TEST_F(PhotoViewerThreadsTest, TheHalvedCopiesAndTheWholeCopyWaitForAZoomThatNeedsThem)
{
    CViewerTestLayer big(2100, 1600);
    big.Paint(Chart);
    CViewerTestProvider provider(&big);
    m_viewer->SetProvider(&provider);
    Frame();
    m_pv->FinishBackgroundWork();
    Frame();
    m_pv->FinishBackgroundWork();
    ASSERT_NE(nullptr, m_pv->GetSettledCopy(m_pv->GetScale())) << "the first look";
    EXPECT_EQ(nullptr, m_pv->GetBitmap()) << "no copy of the whole picture for the first look";
    EXPECT_EQ(1, m_pv->GetLevelCount()) << "no halved copies before a zoom";
    EXPECT_EQ(0, m_pv->GetPyramidBuilds());
    EXPECT_EQ(1, big.locks) << "the rows stay lent: the settled look is drawn from them";

    // Every frame shows the picture (green 0x20 or 0xC0, never the window's 0xF0).
    auto shows = [this](const LumBitmap& frame) { return ((At(frame, kW / 2, kH / 2) >> 8) & 0xFF) != 0xF0; };
    m_pv->SetViewSettled(0); // a zoom's frames
    EXPECT_TRUE(shows(Frame()));
    m_pv->FinishBackgroundWork();
    EXPECT_TRUE(shows(Frame()));
    m_pv->FinishBackgroundWork();
    EXPECT_EQ(1, m_pv->GetPyramidBuilds());
    ASSERT_EQ(13, m_pv->GetLevelCount()); // 2100 x 1600 down to 1 x 1
    auto half = m_pv->GetLevel(1);
    ASSERT_NE(nullptr, half);
    EXPECT_EQ(1050, half->width);
    for (int y : {0, 333, 799})
        for (int x : {0, 517, 1049}) {
            uint32_t want = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += (Chart(2 * x + k % 2, 2 * y + k / 2) >> shift) & 0xFF;
                want |= ((sum + 2) >> 2) << shift;
            }
            EXPECT_EQ(want, half->pixels[static_cast<size_t>(y) * 1050u + static_cast<size_t>(x)])
                << x << "," << y;
        }
    EXPECT_EQ(nullptr, m_pv->GetBitmap()) << "a zoom below half size needs no copy of the whole";

    m_pv->SetScale(0.7);
    EXPECT_TRUE(shows(Frame()));
    m_pv->FinishBackgroundWork();
    EXPECT_TRUE(shows(Frame()));
    auto whole = m_pv->GetBitmap();
    ASSERT_NE(nullptr, whole);
    int wrong = 0;
    for (int y = 0; y < 1600; ++y)
        for (int x = 0; x < 2100; ++x)
            wrong += whole->pixels[static_cast<size_t>(y) * 2100u + static_cast<size_t>(x)] !=
                     (0xFF000000u | Chart(x, y));
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(1, m_pv->GetPyramidBuilds());
    EXPECT_EQ(1, m_pv->GetPictureReads());
    m_viewer->SetProvider(nullptr); // the layer, a local, is unlocked before it goes
    EXPECT_EQ(0, big.locks);
}

// Another picture handed in while the worker reads a large picture's lent rows (for its settled
// copy, its halved copies or its own copy) stops that work without the UI thread waiting for it,
// and the old rows are unlocked only once the worker let go of them: the test layer scribbles
// over its rows as its last lock goes, which ThreadSanitizer reports if the worker still reads
// them. What shows then is the new picture's, exactly.
TEST_F(PhotoViewerThreadsTest, APictureLetGoIsUnlockedOnlyOnceTheWorkerStoppedReadingIt)
{
    auto other = [](int x, int y) { return Chart(y, x) ^ 0x5A5A5Au; };
    struct Case {
        const char* name;
        double scale; // 0: fit
        int settled;
    };
    for (const Case& c :
         {Case{"the settled copy", 0, 1}, Case{"the halved copies", 0, 0}, Case{"the whole copy", 1, 1}}) {
        SCOPED_TRACE(c.name);
        CViewerTestLayer big(2100, 2100), next(2100, 2100);
        big.Paint(Chart);
        big.scribble = true;
        next.Paint(other);
        CViewerTestProvider provider(&big), nextProvider(&next);
        m_viewer->SetProvider(&provider);
        if (c.scale == 0) {
            m_pv->ZoomToFit();
        } else {
            m_pv->SetScale(c.scale);
            const double zero[2] = {0, 0};
            m_pv->SetOffset(zero);
        }
        m_pv->SetViewSettled(c.settled);
        Frame();                              // asks the worker
        m_viewer->SetProvider(&nextProvider); // does not wait for the worker
        for (int i = 0; i < 2; ++i) {
            Frame();
            m_pv->FinishBackgroundWork();
        }
        EXPECT_EQ(0, big.locks) << "unlocked once the worker let go";
        auto pixels = m_pv->CopyPixels();
        ASSERT_NE(nullptr, pixels);
        int wrongRows = 0;
        for (int y = 0; y < pixels->height; ++y) {
            bool wrong = false;
            for (int x = 0; x < pixels->width; ++x)
                wrong |= pixels->pixels[static_cast<size_t>(y) * 2100u + static_cast<size_t>(x)] !=
                         (0xFF000000u | other(x, y));
            wrongRows += wrong;
        }
        EXPECT_EQ(0, wrongRows);
        if (c.settled && c.scale == 0) {
            ASSERT_NE(nullptr, m_pv->GetSettledCopy(m_pv->GetScale()));
            const LumBitmap shown = Frame();
            const std::vector<uint32_t> expected = SettledOnTheSpot(m_pv, kW, kH);
            int compared = 0, differing = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (uint32_t e = expected[static_cast<size_t>(y) * kW + static_cast<size_t>(x)]) {
                        ++compared;
                        differing += At(shown, x, y) != e;
                    }
            EXPECT_GT(compared, 1000);
            EXPECT_EQ(0, differing);
        } else if (!c.settled) {
            ASSERT_GT(m_pv->GetLevelCount(), 1);
            EXPECT_EQ(1, m_pv->GetPyramidBuilds());
        } else {
            EXPECT_EQ(pixels, m_pv->GetBitmap());
        }
        m_viewer->SetProvider(nullptr);
    }
}

} // namespace viewer_threads_test
} // namespace lumtest
