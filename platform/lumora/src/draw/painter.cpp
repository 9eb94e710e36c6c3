// The shapes controls share, drawn with cairo and pango.
#include "draw/painter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "win/text_convert.h"

namespace PubLumora {

void LumPainter::SetColor(LumColor c)
{
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          ((c >> 24) & 0xFF) / 255.0);
}

void LumPainter::SetShade(const LumShade& s)
{
    if (s.a >= 1)
        cairo_set_source_rgb(cr, s.r, s.g, s.b);
    else
        cairo_set_source_rgba(cr, s.r, s.g, s.b, s.a);
}

namespace {

// A word too long for its line is broken by pango at any character, also in the middle of a
// number ("...-2313" / "27" of a time stamp). Such a word gets break opportunities after its
// separators first: a zero-width space after each '/', '\\', '-', '_' and after each '.', ','
// or ':' that does not stand between two digits. Words that fit are left as they are.
bool IsWordBreakSeparator(const std::string& s, size_t i, size_t wordBegin)
{
    auto digit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    switch (s[i]) {
    case '/':
    case '\\':
    case '_':
        return true;
    case '-': // not a leading minus sign
        return i > wordBegin;
    case '.':
    case ',':
    case ':':
        return !(i > 0 && digit(i - 1) && digit(i + 1));
    }
    return false;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void OpenOverlongWords(PangoLayout* layout, std::string& utf8)
{
    int attrCount = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &attrCount);
    std::vector<std::pair<size_t, size_t>> words; // [begin, end) in bytes
    for (GSList* it = pango_layout_get_lines_readonly(layout); it; it = it->next) {
        const PangoLayoutLine* line = static_cast<const PangoLayoutLine*>(it->data);
        size_t start = static_cast<size_t>(line->start_index);
        if (start == 0 || start >= utf8.size())
            continue;
        long at = g_utf8_pointer_to_offset(utf8.c_str(), utf8.c_str() + start);
        if (at >= attrCount || attrs[at].is_line_break || IsSpace(utf8[start - 1]) || IsSpace(utf8[start]))
            continue;
        size_t begin = start, end = start;
        while (begin > 0 && !IsSpace(utf8[begin - 1]))
            --begin;
        while (end < utf8.size() && !IsSpace(utf8[end]))
            ++end;
        if (words.empty() || words.back().first != begin)
            words.push_back({begin, end});
    }
    if (words.empty())
        return;
    static const char kZeroWidthSpace[] = "\xE2\x80\x8B";
    std::string out;
    size_t copied = 0;
    for (const auto& [begin, end] : words) {
        // Not after the word's last character: the word ends there anyway.
        for (size_t i = begin; i + 1 < end; ++i)
            if (IsWordBreakSeparator(utf8, i, begin)) {
                out.append(utf8, copied, i + 1 - copied);
                out += kZeroWidthSpace;
                copied = i + 1;
            }
    }
    out.append(utf8, copied, std::string::npos);
    utf8 = std::move(out);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
}

} // namespace

PangoLayout* LumMakeTextLayout(PangoContext* ctx, const std::string& family, const std::wstring& text,
                               double fontSize, double wrapWidth)
{
    PangoLayout* layout = pango_layout_new(ctx);
    PangoFontDescription* desc = pango_font_description_from_string(family.c_str());
    pango_font_description_set_absolute_size(desc, fontSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    // Shown as the user knows it: a file name's escaped '\\' is drawn as '\\'.
    std::string utf8 = NrWideToDisplayUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    if (wrapWidth > 0) {
        pango_layout_set_width(layout, static_cast<int>(wrapWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        OpenOverlongWords(layout, utf8);
    }
    return layout;
}

namespace {

double PangoTextWidth(PangoContext* ctx, const std::string& family, const std::wstring& text, double fontSize)
{
    PangoLayout* layout = LumMakeTextLayout(ctx, family, text, fontSize, 0);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return w;
}

} // namespace

std::wstring LumShownTextIn(PangoContext* ctx, const std::string& family, Element* e,
                            const std::wstring& text, double width)
{
    if (e->GetTextTrimming() != LUM_TRIM_MIDDLE || e->IsTextWrapping())
        return text;
    // A long caption costs about six layouts to fit: a frame of 70 captions took 4.3-7.2 ms
    // fitting them afresh, 1.0-1.4 ms with the fitted texts kept (bench_caption_grid, 18 Dec
    // 2026). The fitted text is kept until what it was fitted to changes.
    const PangoMatrix* m = pango_context_get_matrix(ctx);
    const double scale[4] = {m ? m->xx : 1, m ? m->xy : 0, m ? m->yx : 0, m ? m->yy : 1};
    LumFittedText& fitted = e->GetFittedText();
    if (fitted.width == width && fitted.fontSize == e->GetFontSize() && fitted.text == text &&
        fitted.family == family && std::equal(scale, scale + 4, fitted.scale))
        return fitted.shown;
    fitted.shown = ::LumTrimMiddle(
        text, width, [&](const std::wstring& t) { return PangoTextWidth(ctx, family, t, e->GetFontSize()); });
    fitted.text = text;
    fitted.width = width;
    fitted.family = family;
    fitted.fontSize = e->GetFontSize();
    std::copy(scale, scale + 4, fitted.scale);
    return fitted.shown;
}

void LumPainter::Text(Element* e, const std::wstring& shown, double x, double y, double w, double h,
                      bool center, LumColor fallback)
{
    if (shown.empty())
        return;
    if (w <= 0 || h <= 0)
        return;
    PangoContext* ctx = pango_cairo_create_context(cr);
    const std::wstring text = LumShownTextIn(ctx, skin.FontFamily(), e, shown, w);
    PangoLayout* layout =
        LumMakeTextLayout(ctx, skin.FontFamily(), text, e->GetFontSize(), e->IsTextWrapping() ? w : 0);
    g_object_unref(ctx);
    // A middle trimming is done above, on the characters; a wrapped text ends in the ellipsis.
    if (e->IsTextTrimming() && text == shown) {
        pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        // Wrapped text keeps the lines that fit, the last one trimmed; one line at least.
        if (e->IsTextWrapping())
            pango_layout_set_height(layout, static_cast<int>(std::max(h, 1.0) * PANGO_SCALE));
    }
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    // A trimmed text ends in its ellipsis by design; the box's own rounding is no cut.
    if (cutTexts && !e->IsTextTrimming() && (tw > w + 0.5 || th > h + 0.5))
        cutTexts->push_back({e->GetName() ? e->GetName() : "", text, double(tw), double(th), w, h});
    double tx = center ? x + (w - tw) / 2 : x;
    double ty = center ? y + (h - th) / 2 : y;
    SetColor(e->GetForeground() ? e->GetForeground() : fallback);
    if (!e->IsEnabled())
        SetColor(skin.Color("Control.DisabledForeground", 0xFF8C8C8C));
    // Text never draws outside its box: a long name stops at its cell's edge.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_move_to(cr, tx, ty);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

void LumPainter::Box(const LumRect& r, LumColor fill, LumColor stroke, double width)
{
    if (fill) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        SetColor(fill);
        cairo_fill(cr);
    }
    if (stroke && r.width > width && r.height > width) {
        cairo_rectangle(cr, r.x + width / 2, r.y + width / 2, r.width - width, r.height - width);
        SetColor(stroke);
        cairo_set_line_width(cr, width);
        cairo_stroke(cr);
    }
}

void LumPainter::Picture(const LumBitmap& bmp, const LumRect& r)
{
    if (bmp.width <= 0 || bmp.height <= 0 || r.width <= 0 || r.height <= 0)
        return;
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bmp.pixels.data())), CAIRO_FORMAT_ARGB32,
        bmp.width, bmp.height, bmp.width * 4);
    double scale = std::min(r.width / bmp.width, r.height / bmp.height);
    cairo_save(cr);
    cairo_translate(cr, r.x + (r.width - bmp.width * scale) / 2, r.y + (r.height - bmp.height * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

namespace {

// Halves premultiplied ARGB by 2 x 2 boxes (an odd last row or column is repeated).
LumBitmap HalveBox(const LumBitmap& src)
{
    LumBitmap out;
    out.width = std::max(1, src.width / 2);
    out.height = std::max(1, src.height / 2);
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        const uint32_t* r0 = &src.pixels[static_cast<size_t>(std::min(2 * y, src.height - 1)) * src.width];
        const uint32_t* r1 =
            &src.pixels[static_cast<size_t>(std::min(2 * y + 1, src.height - 1)) * src.width];
        for (int x = 0; x < out.width; ++x) {
            int x0 = std::min(2 * x, src.width - 1), x1 = std::min(2 * x + 1, src.width - 1);
            uint32_t p = 0;
            for (int c = 0; c < 32; c += 8) {
                uint32_t sum = ((r0[x0] >> c) & 0xFF) + ((r0[x1] >> c) & 0xFF) + ((r1[x0] >> c) & 0xFF) +
                               ((r1[x1] >> c) & 0xFF);
                p |= ((sum + 2) / 4) << c;
            }
            out.pixels[static_cast<size_t>(y) * out.width + x] = p;
        }
    }
    return out;
}

// Scales to w x h: halved while that stays at least the size asked for (so that no source pixel
// is skipped), then bilinear.
void ScaleTo(const LumBitmap& picture, int w, int h, std::vector<uint32_t>* out)
{
    LumBitmap halved;
    const LumBitmap* from = &picture;
    while (from->width / 2 >= w && from->height / 2 >= h) {
        halved = HalveBox(*from);
        from = &halved;
    }
    const LumBitmap& src = *from;
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(src.pixels.data())), CAIRO_FORMAT_ARGB32,
        src.width, src.height, src.width * 4);
    cairo_surface_t* to = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out->data()),
                                                              CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* c = cairo_create(to);
    cairo_scale(c, static_cast<double>(w) / src.width, static_cast<double>(h) / src.height);
    cairo_set_source_surface(c, source, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_BILINEAR);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_destroy(to);
    cairo_surface_destroy(source);
}

} // namespace

void LumPainter::Picture(const std::shared_ptr<const LumBitmap>& bmp, const LumRect& r,
                         std::shared_ptr<LumScaledPicture>* cache)
{
    if (!bmp || bmp->width <= 0 || bmp->height <= 0 || r.width <= 0 || r.height <= 0)
        return;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) {
        cache->reset();
        Picture(*bmp, r);
        return;
    }
    // The fitted rectangle in device pixels.
    double scale = std::min(r.width / bmp->width, r.height / bmp->height);
    double x = r.x + (r.width - bmp->width * scale) / 2, y = r.y + (r.height - bmp->height * scale) / 2;
    double dx = x, dy = y;
    cairo_user_to_device(cr, &dx, &dy);
    int w = std::max(1, static_cast<int>(std::lround(bmp->width * scale * m.xx)));
    int h = std::max(1, static_cast<int>(std::lround(bmp->height * scale * m.yy)));
    if (w > 16384 || h > 16384) {
        cache->reset();
        Picture(*bmp, r);
        return;
    }
    LumScaledPicture* copy = cache->get();
    if (!copy || copy->from != bmp || copy->width != w || copy->height != h) {
        *cache = std::make_shared<LumScaledPicture>();
        copy = cache->get();
        copy->from = bmp;
        copy->width = w;
        copy->height = h;
        copy->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        ScaleTo(*bmp, w, h, &copy->pixels);
        copy->opaque = std::all_of(copy->pixels.begin(), copy->pixels.end(),
                                   [](uint32_t px) { return (px >> 24) == 0xFF; });
    }
    // An opaque copy is plain rows to copy; one with alpha is blended.
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(copy->pixels.data()),
        copy->opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, s, std::round(dx), std::round(dy));
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

void LumPainter::Caret(Element* e, double x, double y)
{
    SetColor(skin.Color("Control.Caret", 0xFF000000));
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, std::floor(x) + 0.5, y + 1);
    cairo_line_to(cr, std::floor(x) + 0.5, y + 1 + e->GetFontSize() * 1.2);
    cairo_stroke(cr);
}

void LumPainter::ScrollBar(const LumRect& track, const LumRect& thumb)
{
    Box(track, skin.Color("ScrollBar.Track", 0xFFE8E8E8), 0);
    LumRect inset = track.width < track.height
                        ? LumRect{thumb.x + 2, thumb.y + 1, thumb.width - 4, thumb.height - 2}
                        : LumRect{thumb.x + 1, thumb.y + 2, thumb.width - 2, thumb.height - 4};
    Box(inset, skin.Color("ScrollBar.Thumb", 0xFFA0A0A0), 0);
}

LumRect LumInnerRect(Element* e)
{
    LumRect r = e->GetActualRect();
    LumThickness pad = e->GetPadding();
    return {r.x + pad.left, r.y + pad.top, r.width - pad.left - pad.right, r.height - pad.top - pad.bottom};
}

} // namespace PubLumora

std::wstring LumTrimMiddle(const std::wstring& text, double width,
                           const std::function<double(const std::wstring&)>& measure)
{
    if (text.empty() || measure(text) <= width)
        return text;
    // A third of what is kept from the head, the rest from the end: names that differ only in
    // their last characters (a camera's numbered shots) still differ.
    auto kept = [&](size_t n) {
        size_t tail = (2 * n + 2) / 3;
        return text.substr(0, n - tail) + L"\u2026" + text.substr(text.size() - tail);
    };
    size_t lo = 0, hi = text.size(); // lo fits or is the bare ellipsis, hi is the whole text
    while (hi - lo > 1) {
        size_t mid = lo + (hi - lo) / 2;
        if (measure(kept(mid)) <= width)
            lo = mid;
        else
            hi = mid;
    }
    return kept(lo);
}
