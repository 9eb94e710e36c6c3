// Photo viewers: the picture at the viewer's scale and offset, clipped to the viewer.
#include <algorithm>
#include <cmath>

#include "cairo_bitmap.h"
#include "draw/control_drawers.h"
#include "lumora/application.h"
#include "lumora/photo_viewer.h"

namespace PubLumora {

namespace {

constexpr double kMaxSettledPixels = 8.0 * 1024 * 1024; // 32 MB

} // namespace

bool LumSettledCopyFits(SIZE imageSize, double scale)
{
    double cw = std::round(imageSize.cx * scale), ch = std::round(imageSize.cy * scale);
    return cw >= 1 && ch >= 1 && cw * ch <= kMaxSettledPixels;
}

// Runs on the viewer's worker threads: each touches only its own surfaces, its own rows of the
// copy and the picture it was handed, which nobody changes meanwhile. The band and its mirror are
// painted together: cairo measures the source's offset from the middle of what is drawn, so
// every such pair shares the whole copy's and the pairs join into exactly what one paint of the
// whole would give (plain bands differed in a few thousand pixels).
bool LumFilterSettledRows(const uint32_t* pixels, int width, int height, size_t stride, LumBitmap* copy,
                          int top, int bottom)
{
    const int h = copy->height;
    if (!pixels || width <= 0 || height <= 0 || copy->width <= 0 || h <= 0 || top < 0 || bottom <= top)
        return false;
    cairo_surface_t* src =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)),
                                            CAIRO_FORMAT_ARGB32, width, height, static_cast<int>(stride));
    cairo_surface_t* out =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy->pixels.data()),
                                            CAIRO_FORMAT_ARGB32, copy->width, h, copy->width * 4);
    cairo_t* c = cairo_create(out);
    if (2 * bottom >= h) {
        cairo_rectangle(c, 0, top, copy->width, h - 2 * top);
    } else {
        cairo_rectangle(c, 0, top, copy->width, bottom - top);
        cairo_rectangle(c, 0, h - bottom, copy->width, bottom - top);
    }
    cairo_clip(c);
    cairo_scale(c, double(copy->width) / width, double(h) / height);
    cairo_set_source_surface(c, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    const bool ok = cairo_status(c) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(c);
    cairo_surface_flush(out);
    cairo_surface_destroy(out);
    cairo_surface_destroy(src);
    return ok;
}

namespace {

// The viewer paints what it has for the view (SourceForFrame): a settled view below actual size
// shows the worker's copy, made at the window pixels the picture covers, and one at actual size
// the picture itself: both are copied onto the window one to one at a whole pixel, so that the
// picture is resampled once and never shifted by part of a pixel. Other frames draw the halved
// copy just larger than what is shown, so that the filter never reads more than four source
// pixels per drawn one: bilinear while the view moves, cairo's better filter once it settled;
// until the worker has what a frame needs, the nearest of what is at hand, bilinear.
void Viewer(cairo_t* cr, PhotoViewer* pv, const LumRect& box)
{
    pv->TakeFinishedWork();
    if (pv->GetImageSize().cx <= 0 || pv->GetImageSize().cy <= 0)
        return;
    RECT whole{0, 0, pv->GetImageSize().cx, pv->GetImageSize().cy}, at{};
    pv->ImageToWindowRect(&whole, &at, LUM_VIEW_LAYOUT);
    double offset[2];
    pv->GetOffset(offset);
    double f = pv->GetScale() / (pv->GetWindow() ? pv->GetWindow()->GetLayoutScale() : 1);
    double x = box.x + offset[0], y = box.y + offset[1];
    double w = whole.right * f, h = whole.bottom * f;
    const PhotoViewer::FrameSource source = pv->SourceForFrame();
    const auto& bmp = source.bitmap;
    if (!bmp || bmp->width <= 0 || bmp->height <= 0 || w <= 0 || h <= 0)
        return;
    cairo_filter_t filter = source.better ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR;
    bool oneToOne = source.oneToOne;
    // One to one only where the window's pixels are the copy's: not turned, not scaled otherwise.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    oneToOne = oneToOne && m.xy == 0 && m.yx == 0 && std::abs(w * m.xx - bmp->width) < 1 &&
               std::abs(h * m.yy - bmp->height) < 1;
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bmp->pixels.data())), CAIRO_FORMAT_ARGB32,
        bmp->width, bmp->height, bmp->width * 4);
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);
    if (oneToOne) {
        double left = x, top = y;
        cairo_user_to_device(cr, &left, &top);
        left = std::round(left);
        top = std::round(top);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, left, top, bmp->width, bmp->height);
        cairo_clip(cr);
        cairo_set_source_surface(cr, s, left, top);
        filter = CAIRO_FILTER_NEAREST;
    } else {
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, w / bmp->width, h / bmp->height);
        cairo_set_source_surface(cr, s, 0, 0);
    }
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
