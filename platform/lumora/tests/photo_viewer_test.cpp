// The photo viewer over a program-side provider whose layer lends bottom-up rows: the picture
// read through LockRect, fitting, scale and offset, rectangle conversions both ways.
#include "lumora/photo_viewer.h"
#include "lumora/render.h"
#include "lumora_fixture.h"

namespace lumtest {
namespace {

// A layer as the edit window's: a bottom-up 24-bit buffer; LockRect refuses when nobody but
// the lock holds the layer.
struct CLayer : IVILayer {
    int refs = 1;
    int w, h;
    std::vector<BYTE> rows;  // bottom-up
    int locks = 0;
    CLayer(int width, int height) : w(width), h(height)
    {
        LONG stride = ((24 * w + 31) / 32) * 4;
        rows.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
        for (int y = 0; y < h; ++y)  // y counted from the top: red on top, blue below
            for (int x = 0; x < w; ++x) {
                BYTE* p = &rows[static_cast<size_t>(h - 1 - y) * static_cast<size_t>(stride) + static_cast<size_t>(x) * 3];
                p[0] = y < h / 2 ? 0 : 255;
                p[2] = y < h / 2 ? 255 : 0;
            }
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
    int LockRect(LumLockRecord* r) override
    {
        if (++refs < 3 || r->left < 0 || r->top < 0 || r->right > w || r->bottom > h) {  // the test holds 1
            --refs;
            return -1;
        }
        ++locks;
        r->bitCount = 24;
        r->stride = ((24 * w + 31) / 32) * 4;
        r->bits = rows.data() + static_cast<size_t>(h - r->bottom) * static_cast<size_t>(r->stride) + 3u * static_cast<size_t>(r->left);
        return 0;
    }
    int UnlockRect(LumLockRecord*) override
    {
        --refs;
        --locks;
        return 0;
    }
    WORD GetKind() override { return 1; }
    int Reserved8() override { return 0; }
    int Reserved9() override { return 0; }
};

struct CProvider : IVIProvider {
    int refs = 1;
    CLayer* layer;
    explicit CProvider(CLayer* l) : layer(l) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    SIZE* GetSize(SIZE* out) override { return layer->GetSize(out); }
    IVILayer* GetLayer(int want) override
    {
        if (!want)
            return nullptr;
        layer->AddRef();
        return layer;
    }
};

class PhotoViewerTest : public LumoraTest {
protected:
    void SetUp() override
    {
        LumoraTest::SetUp();
        m_root.Reset(Load(R"(<Canvas><PhotoViewer Name="pv_Ctrl_right" Left="10" Top="20" Width="200" Height="100"/></Canvas>)"));
        m_pv = static_cast<PhotoViewer*>(Find(m_root.Get(), "pv_Ctrl_right"));
        m_window = Show(m_root.Get(), 300, 200);
        m_viewer.Reset(m_pv->GetViewer());
    }
    void TearDown() override
    {
        m_viewer->SetProvider(nullptr);
        m_viewer.Reset();
        m_root.Reset();
        LumoraTest::TearDown();
        EXPECT_EQ(1, m_layer.refs);
        EXPECT_EQ(1, m_provider.refs);
    }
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
    EXPECT_EQ(0xFFFF0000u, bmp->pixels[0]);                 // top row red
    EXPECT_EQ(0xFF0000FFu, bmp->pixels[9 * 40 + 39]);       // bottom row blue
    EXPECT_TRUE(m_pv->IsFitMode());
    EXPECT_DOUBLE_EQ(5, m_pv->GetFitScale());               // 200 / 40 against 100 / 10
    EXPECT_DOUBLE_EQ(5, m_pv->GetScale());
    double off[2];
    m_pv->GetOffset(off);
    EXPECT_DOUBLE_EQ(0, off[0]);
    EXPECT_DOUBLE_EQ(25, off[1]);                           // (100 - 50) / 2
    RECT whole{0, 0, 40, 10}, at{};
    ASSERT_TRUE(m_pv->ImageToWindowRect(&whole, &at, LUM_VIEW_WINDOW));
    EXPECT_EQ(10, at.left);
    EXPECT_EQ(45, at.top);
    EXPECT_EQ(210, at.right);
    EXPECT_EQ(95, at.bottom);
    // Drawn where the conversion says: red above the middle row, blue below, nothing outside.
    LumBitmap shot;
    std::string error;
    ASSERT_TRUE(LumRenderWindow(m_window, &shot, &error)) << error;
    EXPECT_EQ(0xFFFF0000u, shot.pixels[50 * 300 + 100]);
    EXPECT_EQ(0xFF0000FFu, shot.pixels[90 * 300 + 100]);
    EXPECT_NE(0xFFFF0000u, shot.pixels[30 * 300 + 100]);
    // The window's layout scale doubles window pixels, not the fit.
    m_window->SetLayoutScale(2);
    MoveWindow(m_window->GetHandle(), 0, 0, 600, 400, TRUE);
    m_driver.Pump();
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
    EXPECT_FALSE(m_pv->SetScale(0));
    EXPECT_FALSE(m_pv->IsFitMode());
    const double off[2] = {-10, 4};
    m_pv->SetOffset(off);
    EXPECT_EQ((std::vector<UINT>{LUM_ROUTED_VIEWER_SCALE, LUM_ROUTED_VIEWER_OFFSET}), seen.ids);
    const RECT cases[] = {{0, 0, 40, 10}, {5, 2, 6, 3}, {-3, -1, 50, 20}};
    for (const RECT& img : cases) {
        for (int mode : {LUM_VIEW_LAYOUT, LUM_VIEW_WINDOW}) {
            RECT win{}, back{};
            ASSERT_TRUE(m_pv->ImageToWindowRect(&img, &win, mode));
            ASSERT_TRUE(m_pv->WindowToImageRect(&win, &back, mode));
            EXPECT_EQ(img.left, back.left);
            EXPECT_EQ(img.bottom, back.bottom);
            EXPECT_EQ(10 - 10 + img.left * 2, win.left) << mode;
        }
    }
    RECT any{};
    EXPECT_FALSE(m_pv->ImageToWindowRect(&cases[0], &any, 7));
    EXPECT_FALSE(m_pv->WindowToImageRect(nullptr, &any, LUM_VIEW_WINDOW));
    m_pv->ZoomToFit();
    EXPECT_TRUE(m_pv->IsFitMode());
    EXPECT_DOUBLE_EQ(5, m_pv->GetScale());
    m_pv->SetViewSettled(0);
    EXPECT_FALSE(m_pv->IsViewSettled());
    m_pv->RemoveHandler(LUM_EVT_ROUTED, &seen, &Seen::On);
}

TEST_F(PhotoViewerTest, AProviderWithoutUsableRowsShowsNothing)
{
    CLayer broken(4, 4);
    broken.refs = 0;  // LockRect sees too few holders and refuses, as the program's layer does
    CProvider p(&broken);
    m_viewer->SetProvider(&p);
    EXPECT_FALSE(m_pv->GetBitmap());
    EXPECT_EQ(4, m_pv->GetImageSize().cx);
    m_viewer->SetProvider(nullptr);
    EXPECT_EQ(1, p.refs);
    EXPECT_EQ(0, m_pv->GetImageSize().cx);
    // A viewer part outliving its element answers nothing and holds nothing.
    PhotoViewer* lone = PhotoViewer::Create();
    IVIViewer* orphan = lone->GetViewer();
    lone->Release();
    EXPECT_EQ(nullptr, orphan->GetProvider());
    orphan->SetProvider(&m_provider);
    EXPECT_EQ(1, m_provider.refs);
    orphan->Release();
}

}  // namespace
}  // namespace lumtest
