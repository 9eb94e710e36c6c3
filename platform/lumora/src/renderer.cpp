// The renderer: paints an element tree with cairo (shapes, pictures) and pango (text) into an
// image surface of the window's client size. Controls get a plain, fixed look of their own;
// colours from the layout win over it.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app_core.h"
#include "cairo_bitmap.h"
#include "lumora/render.h"
#include "lumora/photo_viewer.h"
#include "lumora/template_grid.h"
#include "lumora/tree_control.h"
#include "win/text_convert.h"
#include "win/window.h"

namespace PubLumora {

namespace {

const char* kFontFamily = "DejaVu Sans";

void SetColor(cairo_t* cr, LumColor c)
{
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          ((c >> 24) & 0xFF) / 255.0);
}

PangoLayout* MakeLayout(PangoContext* ctx, const std::wstring& text, double fontSize, double wrapWidth)
{
    PangoLayout* layout = pango_layout_new(ctx);
    PangoFontDescription* desc = pango_font_description_from_string(kFontFamily);
    pango_font_description_set_absolute_size(desc, fontSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    std::string utf8 = NrWideToUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    if (wrapWidth > 0) {
        pango_layout_set_width(layout, static_cast<int>(wrapWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    return layout;
}

class CPangoMeasurer : public ITextMeasurer {
public:
    CPangoMeasurer()
    {
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        m_cr = cairo_create(m_surface);
        m_ctx = pango_cairo_create_context(m_cr);
    }
    ~CPangoMeasurer() override
    {
        g_object_unref(m_ctx);
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    LumSize Measure(const std::wstring& text, double fontSize, double wrapWidth) override
    {
        PangoLayout* layout = MakeLayout(m_ctx, text, fontSize, wrapWidth);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        g_object_unref(layout);
        return {text.empty() ? 0.0 : static_cast<double>(w), static_cast<double>(h)};
    }

private:
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
    PangoContext* m_ctx;
};

struct CPainter {
    cairo_t* cr;

    void Text(Element* e, const std::wstring& text, double x, double y, double w, double h, bool center, LumColor fallback)
    {
        if (text.empty())
            return;
        PangoContext* ctx = pango_cairo_create_context(cr);
        PangoLayout* layout = MakeLayout(ctx, text, e->GetFontSize(), e->IsTextWrapping() ? w : 0);
        g_object_unref(ctx);
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(layout, &tw, &th);
        double tx = center ? x + (w - tw) / 2 : x;
        double ty = center ? y + (h - th) / 2 : y;
        SetColor(cr, e->GetForeground() ? e->GetForeground() : fallback);
        if (!e->IsEnabled())
            cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
        cairo_move_to(cr, tx, ty);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }

    // Fills the whole box; strokes on the half pixel inside it so that lines stay sharp.
    void Box(const LumRect& r, LumColor fill, LumColor stroke, double width = 1)
    {
        if (fill) {
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            SetColor(cr, fill);
            cairo_fill(cr);
        }
        if (stroke && r.width > width && r.height > width) {
            cairo_rectangle(cr, r.x + width / 2, r.y + width / 2, r.width - width, r.height - width);
            SetColor(cr, stroke);
            cairo_set_line_width(cr, width);
            cairo_stroke(cr);
        }
    }

    void Picture(const LumBitmap& bmp, const LumRect& r)
    {
        if (bmp.width <= 0 || bmp.height <= 0 || r.width <= 0 || r.height <= 0)
            return;
        cairo_surface_t* s = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bmp.pixels.data())), CAIRO_FORMAT_ARGB32, bmp.width,
            bmp.height, bmp.width * 4);
        double scale = std::min(r.width / bmp.width, r.height / bmp.height);
        cairo_save(cr);
        cairo_translate(cr, r.x + (r.width - bmp.width * scale) / 2, r.y + (r.height - bmp.height * scale) / 2);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(s);
    }

    // The picture at the viewer's scale in window pixels, filtered from a pyramid level with
    // cairo's better filter and kept by the viewer; null when it would be too large to keep.
    static std::shared_ptr<const LumBitmap> SettledCopy(PhotoViewer* pv, const LumBitmap& level)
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
    void Viewer(PhotoViewer* pv, const LumRect& box)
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

    void Control(Element* e)
    {
        LumRect r = e->GetActualRect();
        LumThickness pad = e->GetPadding();
        LumRect inner{r.x + pad.left, r.y + pad.top, r.width - pad.left - pad.right, r.height - pad.top - pad.bottom};
        switch (e->GetType()) {
        case LUM_KIND_BUTTON: {
            if (!e->GetBackground()) {
                cairo_pattern_t* g = cairo_pattern_create_linear(0, r.y, 0, r.y + r.height);
                cairo_pattern_add_color_stop_rgb(g, 0, 0.98, 0.98, 0.98);
                cairo_pattern_add_color_stop_rgb(g, 1, 0.85, 0.85, 0.87);
                cairo_rectangle(cr, r.x, r.y, r.width, r.height);
                cairo_set_source(cr, g);
                cairo_fill(cr);
                cairo_pattern_destroy(g);
            }
            if (!e->GetBorderColor())
                Box(r, 0, 0xFF707070);
            Text(e, e->GetText(), inner.x, inner.y, inner.width, inner.height, true, 0xFF000000);
            break;
        }
        case LUM_KIND_MENU_ITEM:
            // A translucent accent reads on light and dark menus alike.
            if (e->IsMouseOver() || static_cast<MenuItem*>(e)->IsHighlighted())
                Box(r, 0x663574F0, 0);
            Text(e, e->GetText(), inner.x + kMenuTextIndent, inner.y, inner.width - kMenuTextIndent,
                 inner.height, false, 0xFF000000);
            break;
        case LUM_KIND_CHECKBOX: {
            // A check box with a background of its own is a toggle button (a title-row menu or
            // restore button): its text centred, a light tint while checked.
            if (e->GetBackground()) {
                if (static_cast<CheckBox*>(e)->IsChecked())
                    Box(r, 0x2EFFFFFF, 0);
                Text(e, e->GetText(), inner.x, inner.y, inner.width, inner.height, true, 0xFF000000);
                break;
            }
            LumRect box{inner.x, inner.y + (inner.height - 14) / 2, 14, 14};
            Box(box, 0xFFFFFFFF, 0xFF505050);
            if (static_cast<CheckBox*>(e)->IsChecked()) {
                cairo_set_source_rgb(cr, 0.1, 0.3, 0.7);
                cairo_set_line_width(cr, 2);
                cairo_move_to(cr, box.x + 3, box.y + 7);
                cairo_line_to(cr, box.x + 6, box.y + 11);
                cairo_line_to(cr, box.x + 11, box.y + 3);
                cairo_stroke(cr);
            }
            Text(e, e->GetText(), inner.x + 20, inner.y, inner.width - 20, inner.height, false, 0xFF000000);
            break;
        }
        case LUM_KIND_TEXT:
            Text(e, e->GetText(), inner.x, inner.y, inner.width, inner.height, false, 0xFF000000);
            break;
        case LUM_KIND_EDIT:
            Box(r, e->GetBackground() ? 0 : 0xFFFFFFFF, e->IsFocused() ? 0xFF3070C0 : 0xFF7A7A7A);
            EditText(static_cast<Edit2*>(e), {inner.x + 3, inner.y, inner.width - 6, inner.height});
            break;
        case LUM_KIND_COMBO: {
            auto* combo = static_cast<ComboBox*>(e);
            Box(r, e->GetBackground() ? 0 : 0xFFFFFFFF, 0xFF7A7A7A);
            const wchar_t* sel = combo->GetEditMode() ? e->GetText() : combo->GetItemText(combo->GetSelectedIndex());
            Text(e, sel ? sel : L"", inner.x + 3, inner.y, inner.width - 20, inner.height, false, 0xFF000000);
            if (combo->GetEditMode() && e->IsFocused())
                Caret(e, inner.x + 3 + LumMeasurer()->Measure(std::wstring(e->GetText()).substr(
                                                                  0, static_cast<size_t>(combo->Field().GetCaret())),
                                                              e->GetFontSize(), 0).width,
                      inner.y);
            cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
            cairo_move_to(cr, r.x + r.width - 14, r.y + r.height / 2 - 2);
            cairo_line_to(cr, r.x + r.width - 6, r.y + r.height / 2 - 2);
            cairo_line_to(cr, r.x + r.width - 10, r.y + r.height / 2 + 3);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        }
        case LUM_KIND_SLIDER: {
            auto* s = static_cast<Slider*>(e);
            double span = s->GetMaximum() - s->GetMinimum();
            double t = span > 0 ? (s->GetValue() - s->GetMinimum()) / span : 0;
            double cy = r.y + r.height / 2;
            Box({r.x + 4, cy - 2, r.width - 8, 4}, 0xFFC0C0C0, 0xFF909090);
            cairo_arc(cr, r.x + 4 + t * (r.width - 8), cy, 6, 0, 2 * M_PI);
            cairo_set_source_rgb(cr, 0.19, 0.44, 0.75);
            cairo_fill(cr);
            break;
        }
        case LUM_KIND_IMAGE:
            if (auto bmp = static_cast<Image*>(e)->GetBitmap())
                Picture(*bmp, inner);
            break;
        case LUM_KIND_PHOTO_VIEWER:
            Viewer(static_cast<PhotoViewer*>(e), r);
            break;
        case LUM_KIND_GRID_ITEM:
            if (auto* grid = dynamic_cast<TemplateGrid*>(e->GetParent())) {
                int index = grid->GetContainerIndex(e);
                // Selected items keep their own background under a frame; bare ones get a tint.
                if (grid->IsSelected(index) && !e->GetBackground())
                    Box(r, 0xFFCCE4FF, 0);
            }
            break;
        case LUM_KIND_MENU:
            if (!e->GetBackground())
                Box(r, 0xFFFFFFFF, 0xFF909090);
            break;
        case LUM_KIND_SCROLL_PANEL: {
            auto* sp = static_cast<ScrollPanel*>(e);
            if (sp->GetExtentHeight() > r.height && sp->GetExtentHeight() > 0) {
                double h = r.height * r.height / sp->GetExtentHeight();
                double y = r.y + sp->GetVerticalOffset() / sp->GetExtentHeight() * r.height;
                Box({r.x + r.width - 6, y, 5, h}, 0xFFA0A0A0, 0);
            }
            break;
        }
        default:
            break;
        }
    }

    // Pointer-over and keyboard focus on the controls that take them: a faint light over the
    // control, and a ring inside it: a white band between two near-black lines, so that one of
    // them stands out by at least 3:1 against any fill, light or dark.
    void Feedback(Element* e, const LumRect& r)
    {
        int kind = e->GetType();
        if (kind != LUM_KIND_BUTTON && kind != LUM_KIND_CHECKBOX && kind != LUM_KIND_COMBO &&
            kind != LUM_KIND_SLIDER && kind != LUM_KIND_EDIT)
            return;
        if (!e->IsEnabled())
            return;
        if (e->IsMouseOver() && kind != LUM_KIND_SLIDER && kind != LUM_KIND_EDIT)
            Box(r, 0x1AFFFFFF, 0);
        if (e->IsFocused() && r.width > 10 && r.height > 10) {
            Box(r, 0, 0xFF101418, 1);
            Box({r.x + 1, r.y + 1, r.width - 2, r.height - 2}, 0, 0xFFFFFFFF, 2);
            Box({r.x + 3, r.y + 3, r.width - 6, r.height - 6}, 0, 0xFF101418, 1);
        }
    }

    // Selection and focus frames of a grid item go over its template's content.
    void ItemFrames(Element* e)
    {
        auto* grid =
            e->GetType() == LUM_KIND_GRID_ITEM ? dynamic_cast<TemplateGrid*>(e->GetParent()) : nullptr;
        if (!grid)
            return;
        LumRect r = e->GetActualRect();
        int index = grid->GetContainerIndex(e);
        if (grid->IsSelected(index))
            Box(r, 0, 0xFF3399FF, 3);
        if (index == grid->GetFocusIndex() && (grid->GetStyle() & LUM_GRID_STYLE_FOCUS_FRAME)) {
            double dash = 2;
            cairo_set_dash(cr, &dash, 1, 0);
            Box({r.x + 4, r.y + 4, r.width - 8, r.height - 8}, 0, 0xFF404040); // inside a selection frame
            cairo_set_dash(cr, nullptr, 0, 0);
        }
    }

    void Caret(Element* e, double x, double y)
    {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_move_to(cr, std::floor(x) + 0.5, y + 1);
        cairo_line_to(cr, std::floor(x) + 0.5, y + 1 + e->GetFontSize() * 1.2);
        cairo_stroke(cr);
    }

    // The edit's text scrolled to keep the caret in view, its selection, caret and hint.
    void EditText(Edit2* e, const LumRect& box)
    {
        cairo_save(cr);
        cairo_rectangle(cr, box.x - 1, box.y, box.width + 2, box.height);
        cairo_clip(cr);
        double x0 = box.x - e->GetScrollX();
        int start = 0, end = 0;
        e->GetSel(&start, &end);
        if (start != end && e->IsFocused()) {
            double a = e->OffsetOf(start), b = e->OffsetOf(end);
            Box({x0 + a, box.y + 1, b - a, e->GetFontSize() * 1.2}, 0xFF99C2F0, 0);
        }
        if (!*e->GetText() && !e->IsFocused() && *e->GetHintText())
            Text(e, e->GetHintText(), box.x, box.y, box.width, box.height, false, 0xFF909090);
        else
            Text(e, e->GetText(), x0, box.y, box.width + e->GetScrollX(), box.height, false, 0xFF000000);
        if (e->IsCaretShown())
            Caret(e, x0 + e->OffsetOf(e->GetCaret()), box.y);
        cairo_restore(cr);
    }

    // The vertical bar of a template grid, tree control or scroll panel, over its rows.
    void ScrollBar(Element* e)
    {
        LumRect track, thumb;
        BOOL shown = FALSE;
        if (auto* panel = dynamic_cast<ScrollPanel*>(e); panel && panel->IsBarShown()) {
            LumRect r = e->GetActualRect();
            track = {r.x + r.width - LumScrollBar::kWidth, r.y, LumScrollBar::kWidth, r.height};
            thumb = panel->GetBarThumb();
            shown = TRUE;
        } else if (auto* grid = dynamic_cast<TemplateGrid*>(e))
            shown = grid->GetScrollBar(&track, &thumb);
        else if (auto* tree = dynamic_cast<TreeControl*>(e))
            shown = tree->GetScrollBar(&track, &thumb);
        if (!shown)
            return;
        Box(track, 0xFFE8E8E8, 0);
        Box({thumb.x + 2, thumb.y + 1, thumb.width - 4, thumb.height - 2}, 0xFFA0A0A0, 0);
    }

    void Paint(Element* e)
    {
        if (e->GetVisibility() != LUM_VISIBLE)
            return;
        LumRect r = e->GetActualRect();
        cairo_save(cr);
        if (LumRotateTransform* t = e->GetRenderTransform(); t && t->GetAngle() != 0) {
            double cx = r.x + t->GetCenterX(), cy = r.y + t->GetCenterY();
            cairo_translate(cr, cx, cy);
            cairo_rotate(cr, t->GetAngle() * M_PI / 180);
            cairo_translate(cr, -cx, -cy);
        }
        bool group = e->GetOpacity() < 1;
        if (group)
            cairo_push_group(cr);
        if (e->GetBackground())
            Box(r, e->GetBackground(), 0);
        Control(e);
        if (e->GetBorderColor() && e->GetBorderThickness() > 0)
            Box(r, 0, e->GetBorderColor(), e->GetBorderThickness());
        Feedback(e, r);
        if (e->ClipsChildren()) {
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            cairo_clip(cr);
        }
        for (int i = 0; i < e->GetChildCount(); ++i)
            Paint(e->GetChild(i));
        ItemFrames(e);
        ScrollBar(e);
        if (group) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, e->GetOpacity());
        }
        cairo_restore(cr);
    }
};

cairo_surface_t* RenderSurface(Window* window, std::string* error)
{
    if (!window || !window->GetHandle() || !window->GetContent()) {
        *error = "no window, native window or content to render";
        return nullptr;
    }
    window->UpdateLayout(false);
    RECT rc{};
    GetClientRect(window->GetHandle(), &rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        *error = "the window's client area has no drawable size";
        return nullptr;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
    cairo_paint(cr);
    cairo_scale(cr, window->GetLayoutScale(), window->GetLayoutScale());
    CPainter painter{cr};
    painter.Paint(window->GetContent());
    cairo_destroy(cr);
    cairo_surface_flush(s);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        *error = std::string("drawing failed: ") + cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

}  // namespace

}  // namespace PubLumora

using namespace PubLumora;

bool LumRenderWindow(Window* window, LumBitmap* out, std::string* error)
{
    std::string dummy;
    if (!error)
        error = &dummy;
    if (!out)
        return false;
    cairo_surface_t* s = RenderSurface(window, error);
    if (!s)
        return false;
    LumBitmapFromSurface(s, out);
    cairo_surface_destroy(s);
    return true;
}

bool LumRenderWindowToPng(Window* window, const char* path, std::string* error)
{
    std::string dummy;
    if (!error)
        error = &dummy;
    if (!path || !*path) {
        *error = "no PNG path";
        return false;
    }
    cairo_surface_t* s = RenderSurface(window, error);
    if (!s)
        return false;
    cairo_status_t st = cairo_surface_write_to_png(s, path);
    cairo_surface_destroy(s);
    if (st != CAIRO_STATUS_SUCCESS) {
        *error = std::string("cannot write PNG '") + path + "': " + cairo_status_to_string(st);
        return false;
    }
    return true;
}

ITextMeasurer* LumCreatePangoMeasurer()
{
    return new CPangoMeasurer();
}
