// The photo viewer: reads the provider's layer through LockRect into a bitmap, keeps scale
// and offset (or fit mode, which follows the viewer's size), converts rectangles.
#include "lumora/photo_viewer.h"

#include <algorithm>
#include <cmath>

#include "app_core.h"

namespace PubLumora {

// The IVIViewer a viewer hands out. It refers to its viewer without a reference (the viewer
// holds it); a viewer that goes first leaves it answering nothing.
struct CViewerPart : IVIViewer {
    std::atomic<LONG> refs{1};
    PhotoViewer* owner;
    explicit CViewerPart(PhotoViewer* v) : owner(v) {}
    virtual ~CViewerPart() = default;
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = IsEqualGUID(riid, IID_IUnknown) ? this : nullptr;
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override
    {
        LONG left = --refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    IVIProvider* GetProvider() override { return owner ? owner->m_provider : nullptr; }
    void Invalidate() override
    {
        if (owner)
            owner->ReadProvider();
    }
    void SetProvider(IVIProvider* provider) override
    {
        if (!owner)
            return;
        LumAssign(owner->m_provider, provider);
        owner->ReadProvider();
    }
};

PhotoViewer* PhotoViewer::Create()
{
    return new PhotoViewer();
}

PhotoViewer::PhotoViewer() : Element(LUM_KIND_PHOTO_VIEWER)
{
    m_viewer = new CViewerPart(this);
}

PhotoViewer::~PhotoViewer()
{
    static_cast<CViewerPart*>(m_viewer)->owner = nullptr;
    m_viewer->Release();
    LumAssign(m_provider, static_cast<IVIProvider*>(nullptr));
}

void PhotoViewer::Destroy()
{
    LumAssign(m_provider, static_cast<IVIProvider*>(nullptr));
    m_bitmap.reset();
    Element::Destroy();
}

IVIViewer* PhotoViewer::GetViewer()
{
    return LumAddRef(m_viewer);
}

void PhotoViewer::ReadProvider()
{
    m_bitmap.reset();
    m_imageSize = {0, 0};
    IVILayer* layer = m_provider ? m_provider->GetLayer(1) : nullptr;
    if (layer) {
        SIZE size{0, 0};
        layer->GetSize(&size);
        LumLockRecord rec{};
        rec.right = size.cx;
        rec.bottom = size.cy;
        if (size.cx > 0 && size.cy > 0 && size.cx <= 32768 && size.cy <= 32768 && layer->LockRect(&rec) == 0) {
            if (rec.bits && (rec.bitCount == 24 || rec.bitCount == 32) &&
                static_cast<int64_t>(std::abs(rec.stride)) >= static_cast<int64_t>(size.cx) * (rec.bitCount / 8)) {
                auto bmp = std::make_shared<LumBitmap>();
                bmp->width = size.cx;
                bmp->height = size.cy;
                bmp->pixels.resize(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
                size_t bpp = rec.bitCount / 8;
                for (LONG y = 0; y < size.cy; ++y) {
                    // Bottom-up: the lowest row first.
                    const BYTE* row = rec.bits + static_cast<ptrdiff_t>(size.cy - 1 - y) * rec.stride;
                    for (LONG x = 0; x < size.cx; ++x) {
                        const BYTE* p = row + static_cast<size_t>(x) * bpp;
                        bmp->pixels[static_cast<size_t>(y) * static_cast<size_t>(size.cx) + static_cast<size_t>(x)] =
                            0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
                    }
                }
                m_bitmap = std::move(bmp);
            } else {
                LumSetLastError("photo viewer: the layer lent rows of an unreadable form");
            }
            layer->UnlockRect(&rec);
        }
        layer->Release();
    }
    SIZE size{0, 0};
    if (m_provider)
        m_provider->GetSize(&size);
    m_imageSize = size;
    if (m_fit)
        ZoomToFit();
    InvalidateLayout();
    RaiseView(LUM_ROUTED_VIEWER_PICTURE);
}

void PhotoViewer::RaiseView(UINT routedId)
{
    EventArgs args;
    args.eventId = LUM_EVT_ROUTED;
    args.routedId = routedId;
    RaiseEvent(&args, false);
}

double PhotoViewer::Factor() const
{
    Window* w = GetWindow();
    return m_scale / (w ? w->GetLayoutScale() : 1);
}

BOOL PhotoViewer::SetScale(double scale)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return FALSE;
    m_fit = false;
    m_scale = scale;
    InvalidateLayout();
    RaiseView(LUM_ROUTED_VIEWER_SCALE);
    return TRUE;
}

void PhotoViewer::GetOffset(double offset[2]) const
{
    offset[0] = m_offset[0];
    offset[1] = m_offset[1];
}

void PhotoViewer::SetOffset(const double offset[2])
{
    m_fit = false;
    m_offset[0] = offset[0];
    m_offset[1] = offset[1];
    InvalidateLayout();
    RaiseView(LUM_ROUTED_VIEWER_OFFSET);
}

double PhotoViewer::GetFitScale() const
{
    LumRect r = GetActualRect();
    if (m_imageSize.cx <= 0 || m_imageSize.cy <= 0 || r.width <= 0 || r.height <= 0)
        return 1;
    LumSize px = SizeToWindow({r.width, r.height});
    return std::min(px.width / m_imageSize.cx, px.height / m_imageSize.cy);
}

void PhotoViewer::ZoomToFit()
{
    m_fit = true;
    m_scale = GetFitScale();
    LumRect r = GetActualRect();
    double f = Factor();
    m_offset[0] = (r.width - m_imageSize.cx * f) / 2;
    m_offset[1] = (r.height - m_imageSize.cy * f) / 2;
    RaiseView(LUM_ROUTED_VIEWER_SCALE);
}

void PhotoViewer::ArrangeContent(const LumRect& box)
{
    Element::ArrangeContent(box);
    if (m_fit) {
        double before = m_scale;
        m_scale = GetFitScale();
        double f = Factor();
        m_offset[0] = (GetActualWidth() - m_imageSize.cx * f) / 2;
        m_offset[1] = (GetActualHeight() - m_imageSize.cy * f) / 2;
        if (before != m_scale)
            RaiseView(LUM_ROUTED_VIEWER_SCALE);
    }
}

BOOL PhotoViewer::ImageToWindowRect(const RECT* image, RECT* out, int mode) const
{
    if (!image || !out || (mode != LUM_VIEW_LAYOUT && mode != LUM_VIEW_WINDOW))
        return FALSE;
    double f = Factor();
    double l = GetCanvasLeft() + m_offset[0] + image->left * f, t = GetCanvasTop() + m_offset[1] + image->top * f;
    double r = GetCanvasLeft() + m_offset[0] + image->right * f, b = GetCanvasTop() + m_offset[1] + image->bottom * f;
    if (mode == LUM_VIEW_WINDOW) {
        LumPoint a = PointToWindow({l, t}), z = PointToWindow({r, b});
        l = a.x, t = a.y, r = z.x, b = z.y;
    }
    *out = RECT{static_cast<LONG>(std::lround(l)), static_cast<LONG>(std::lround(t)), static_cast<LONG>(std::lround(r)),
                static_cast<LONG>(std::lround(b))};
    return TRUE;
}

BOOL PhotoViewer::WindowToImageRect(const RECT* view, RECT* out, int mode) const
{
    if (!view || !out || (mode != LUM_VIEW_LAYOUT && mode != LUM_VIEW_WINDOW))
        return FALSE;
    double l = view->left, t = view->top, r = view->right, b = view->bottom;
    if (mode == LUM_VIEW_WINDOW) {
        LumPoint a = PointFromWindow({l, t}), z = PointFromWindow({r, b});
        l = a.x, t = a.y, r = z.x, b = z.y;
    }
    double f = Factor();
    auto toImage = [&](double v, double origin) { return (v - origin) / f; };
    double ox = GetCanvasLeft() + m_offset[0], oy = GetCanvasTop() + m_offset[1];
    *out = RECT{static_cast<LONG>(std::lround(toImage(l, ox))), static_cast<LONG>(std::lround(toImage(t, oy))),
                static_cast<LONG>(std::lround(toImage(r, ox))), static_cast<LONG>(std::lround(toImage(b, oy)))};
    return TRUE;
}

}  // namespace PubLumora
