// Photo viewers: the picture at the viewer's scale and offset, clipped to the viewer.
#include <cmath>

#include "cairo_bitmap.h"
#include "draw/control_drawers.h"
#include "lumora/application.h"
#include "lumora/photo_viewer.h"

namespace PubLumora {

namespace {

// The picture at the viewer's scale in window pixels, filtered from a pyramid level with
// cairo's better filter and kept by the viewer; null when it would be too large to keep.
std::shared_ptr<const LumBitmap> SettledCopy(PhotoViewer* pv, const LumBitmap& level)
{
    constexpr double kMaxPixels = 8.0 * 1024 * 1024; // 32 MB
    double cw = std::round(pv->GetImageSize().cx * pv->GetScale());
    double ch = std::round(pv->GetImageSize().cy * pv->GetScale());
    if (cw < 1 || ch < 1 || cw * ch > kMaxPixels)
        return nullptr;
    cairo_surface_t* src = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(level.pixels.data())), CAIRO_FORMAT_ARGB32,
        level.width, level.height, level.width * 4);
    cairo_surface_t* out =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(cw), static_cast<int>(ch));
    cairo_t* c = cairo_create(out);
    cairo_scale(c, cw / level.width, ch / level.height);
    cairo_set_source_surface(c, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_destroy(src);
    cairo_surface_flush(out);
    std::shared_ptr<LumBitmap> copy;
    if (cairo_surface_status(out) == CAIRO_STATUS_SUCCESS) {
        copy = std::make_shared<LumBitmap>();
        LumBitmapFromSurface(out, copy.get());
        pv->KeepSettledCopy(pv->GetScale(), copy);
    }
    cairo_surface_destroy(out);
    return copy;
}

// The viewer paints from the halved copy just larger than what is shown, so that the
// filter never reads more than four source pixels per drawn one: bilinear while the view
// moves, cairo's better filter once it settled.
void Viewer(cairo_t* cr, PhotoViewer* pv, const LumRect& box)
{
    if (!pv->GetBitmap() || pv->GetImageSize().cx <= 0 || pv->GetImageSize().cy <= 0)
        return;
    RECT whole{0, 0, pv->GetImageSize().cx, pv->GetImageSize().cy}, at{};
    pv->ImageToWindowRect(&whole, &at, LUM_VIEW_LAYOUT);
    double offset[2];
    pv->GetOffset(offset);
    double f = pv->GetScale() / (pv->GetWindow() ? pv->GetWindow()->GetLayoutScale() : 1);
    double x = box.x + offset[0], y = box.y + offset[1];
    double w = whole.right * f, h = whole.bottom * f;
    int level = 0;
    for (double s = pv->GetScale(); s <= 0.5 && level + 1 < pv->GetLevelCount(); s *= 2)
        ++level;
    auto bmp = pv->GetLevel(level);
    if (!bmp || bmp->width <= 0 || bmp->height <= 0 || w <= 0 || h <= 0)
        return;
    cairo_filter_t filter = pv->IsViewSettled() ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR;
    if (pv->IsViewSettled() && pv->GetScale() < 1) {
        // The better filter is slow: a settled view is filtered once, then copied.
        auto copy = pv->GetSettledCopy(pv->GetScale());
        if (!copy)
            copy = SettledCopy(pv, *bmp);
        if (copy) {
            bmp = copy;
            filter = CAIRO_FILTER_BILINEAR;
        }
    }
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bmp->pixels.data())), CAIRO_FORMAT_ARGB32,
        bmp->width, bmp->height, bmp->width * 4);
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, w / bmp->width, h / bmp->height);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, filter);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

} // namespace

void LumDrawPhotoViewer(LumPainter& p, Element* e)
{
    Viewer(p.cr, static_cast<PhotoViewer*>(e), e->GetActualRect());
}

} // namespace PubLumora
