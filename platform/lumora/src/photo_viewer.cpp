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
    IVIProvider* GetProvider() override { return owner ? owner->m_provider.Get() : nullptr; }
    void Invalidate() override
    {
        if (owner)
            owner->ReadProvider();
    }
    void SetProvider(IVIProvider* provider) override
    {
        if (!owner)
            return;
        owner->m_provider.Reset(provider);
        owner->ReadProvider();
    }
};

PhotoViewer* PhotoViewer::Create()
{
    return new PhotoViewer();
}

PhotoViewer::PhotoViewer() : Element(LUM_KIND_PHOTO_VIEWER)
{
    m_viewer = LumPtr<IVIViewer>::Adopt(new CViewerPart(this));
}

PhotoViewer::~PhotoViewer()
{
    // The program may hold the viewer part longer than the element lives.
    static_cast<CViewerPart*>(m_viewer.Get())->owner = nullptr;
}

void PhotoViewer::Destroy()
{
    m_provider = nullptr;
    m_bitmap.reset();
    m_levels.clear();
    m_settledCopy.reset();
    Element::Destroy();
}

IVIViewer* PhotoViewer::GetViewer()
{
    return LumAddRef(m_viewer.Get());
}

namespace {

// A box filter over 2 x 2 pixels; an odd last column or row repeats its edge.
std::shared_ptr<const LumBitmap> Halve(const LumBitmap& src)
{
    auto out = std::make_shared<LumBitmap>();
    out->width = (src.width + 1) / 2;
    out->height = (src.height + 1) / 2;
    out->pixels.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
    const size_t sw = static_cast<size_t>(src.width);
    for (int y = 0; y < out->height; ++y) {
        const uint32_t* r0 = src.pixels.data() + static_cast<size_t>(2 * y) * sw;
        const uint32_t* r1 = (2 * y + 1 < src.height) ? r0 + sw : r0;
        uint32_t* o = out->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out->width);
        for (int x = 0; x < out->width; ++x) {
            int x0 = 2 * x, x1 = (2 * x + 1 < src.width) ? 2 * x + 1 : 2 * x;
            uint32_t a = r0[x0], b = r0[x1], c = r1[x0], d = r1[x1];
            uint32_t v = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) +
                               ((d >> shift) & 0xFF);
                v |= ((sum + 2) >> 2) << shift;
            }
            o[x] = v;
        }
    }
    return out;
}

} // namespace

void PhotoViewer::BuildPyramid()
{
    m_levels.clear();
    if (!m_bitmap)
        return;
    ++m_pyramidBuilds;
    m_levels.push_back(m_bitmap);
    while (m_levels.back()->width > 1 || m_levels.back()->height > 1)
        m_levels.push_back(Halve(*m_levels.back()));
}

std::shared_ptr<const LumBitmap> PhotoViewer::GetLevel(int level) const
{
    if (level < 0 || level >= static_cast<int>(m_levels.size()))
        return nullptr;
    return m_levels[static_cast<size_t>(level)];
}

BOOL PhotoViewer::CanPan() const
{
    if (m_imageSize.cx <= 0 || m_imageSize.cy <= 0)
        return FALSE;
    double f = Factor();
    // Half a unit of slack: a fitted picture is never larger than its view.
    return m_imageSize.cx * f > GetActualWidth() + 0.5 || m_imageSize.cy * f > GetActualHeight() + 0.5;
}

void PhotoViewer::PanBy(double dx, double dy)
{
    double f = Factor();
    double size[2] = {m_imageSize.cx * f, m_imageSize.cy * f};
    double view[2] = {GetActualWidth(), GetActualHeight()};
    double delta[2] = {dx, dy};
    for (int i = 0; i < 2; ++i) {
        if (size[i] > view[i])
            m_offset[i] = std::clamp(m_panFrom[i] + delta[i], view[i] - size[i], 0.0);
    }
}

bool PhotoViewer::OnPointerPressed(EventArgs* args, LumPoint local)
{
    if (!CanPan())
        return false;
    m_panning = true;
    m_fit = false;
    m_panStart = local;
    m_panFrom[0] = m_offset[0];
    m_panFrom[1] = m_offset[1];
    return true;
}

void PhotoViewer::OnPointerDrag(EventArgs* args, LumPoint local)
{
    if (!m_panning)
        return;
    double before[2] = {m_offset[0], m_offset[1]};
    PanBy(local.x - m_panStart.x, local.y - m_panStart.y);
    if (before[0] == m_offset[0] && before[1] == m_offset[1])
        return;
    InvalidateLayout();
    RaiseView(LUM_ROUTED_VIEWER_PANNING);
}

bool PhotoViewer::OnPointerReleased(EventArgs* args, LumPoint local, bool inside)
{
    if (!m_panning)
        return false;
    OnPointerDrag(args, local);
    m_panning = false;
    RaiseView(LUM_ROUTED_VIEWER_PAN_END);
    return true;
}

void PhotoViewer::ReadProvider()
{
    m_bitmap.reset();
    m_levels.clear();
    m_settledCopy.reset();
    m_imageSize = {0, 0};
    auto layer = LumPtr<IVILayer>::Adopt(m_provider ? m_provider->GetLayer(1) : nullptr);
    if (layer) {
        SIZE size{0, 0};
        layer->GetSize(&size);
        LumLockRecord rec{};
        rec.right = size.cx;
        rec.bottom = size.cy;
        if (size.cx > 0 && size.cy > 0 && size.cx <= 32768 && size.cy <= 32768 &&
            layer->LockRect(&rec) == 0) {
            if (rec.bits && (rec.bitCount == 24 || rec.bitCount == 32) &&
                static_cast<int64_t>(std::abs(rec.stride)) >=
                    static_cast<int64_t>(size.cx) * (rec.bitCount / 8)) {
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
                        bmp->pixels[static_cast<size_t>(y) * static_cast<size_t>(size.cx) +
                                    static_cast<size_t>(x)] = 0xFF000000u |
                                                              (static_cast<uint32_t>(p[2]) << 16) |
                                                              (static_cast<uint32_t>(p[1]) << 8) | p[0];
                    }
                }
                m_bitmap = std::move(bmp);
            } else {
                LumSetLastError("photo viewer: the layer lent rows of an unreadable form");
            }
            layer->UnlockRect(&rec);
        }
    }
    SIZE size{0, 0};
    if (m_provider)
        m_provider->GetSize(&size);
    m_imageSize = size;
    BuildPyramid();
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
    double l = GetCanvasLeft() + m_offset[0] + image->left * f,
           t = GetCanvasTop() + m_offset[1] + image->top * f;
    double r = GetCanvasLeft() + m_offset[0] + image->right * f,
           b = GetCanvasTop() + m_offset[1] + image->bottom * f;
    if (mode == LUM_VIEW_WINDOW) {
        LumPoint a = PointToWindow({l, t}), z = PointToWindow({r, b});
        l = a.x, t = a.y, r = z.x, b = z.y;
    }
    *out = RECT{static_cast<LONG>(std::lround(l)), static_cast<LONG>(std::lround(t)),
                static_cast<LONG>(std::lround(r)), static_cast<LONG>(std::lround(b))};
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
    *out =
        RECT{static_cast<LONG>(std::lround(toImage(l, ox))), static_cast<LONG>(std::lround(toImage(t, oy))),
             static_cast<LONG>(std::lround(toImage(r, ox))), static_cast<LONG>(std::lround(toImage(b, oy)))};
    return TRUE;
}

} // namespace PubLumora
