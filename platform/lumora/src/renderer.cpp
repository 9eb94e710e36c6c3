// The renderer: paints an element tree with cairo (shapes, pictures) and pango (text) into an
// image surface of the window's client size. Every element gets its background, its kind's
// drawing (draw/control_drawers.h), its border and its children; a control's own look comes from
// the skin, and colours from the layout win over it.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>
#include <unordered_map>

#include "draw/control_drawers.h"
#include "lumora/render.h"
#include "win/window.h"

namespace PubLumora {

namespace {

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
    // Measured in the family texts are drawn with. Every layout pass measures every text of
    // the window again, and shaping is the dear part: sizes are kept per family, text, size
    // and wrap width (forgotten all at once when too many pile up).
    LumSize Measure(const std::wstring& text, double fontSize, double wrapWidth) override
    {
        LumSkin skin;
        std::string family = skin.FontFamily();
        Key key{family, text, fontSize, wrapWidth};
        if (auto it = m_sizes.find(key); it != m_sizes.end())
            return it->second;
        PangoLayout* layout = LumMakeTextLayout(m_ctx, family, text, fontSize, wrapWidth);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        g_object_unref(layout);
        LumSize size{text.empty() ? 0.0 : static_cast<double>(w), static_cast<double>(h)};
        if (m_sizes.size() >= kKept)
            m_sizes.clear();
        m_sizes.emplace(std::move(key), size);
        return size;
    }

private:
    static constexpr size_t kKept = 8192;
    struct Key {
        std::string family;
        std::wstring text;
        double fontSize;
        double wrapWidth;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            size_t h = std::hash<std::wstring>()(k.text);
            h ^= std::hash<std::string>()(k.family) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            h ^= std::hash<double>()(k.fontSize) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            h ^= std::hash<double>()(k.wrapWidth) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            return h;
        }
    };
    std::unordered_map<Key, LumSize, KeyHash> m_sizes;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
    PangoContext* m_ctx;
};

void Paint(LumPainter& p, Element* e)
{
    if (e->GetVisibility() != LUM_VISIBLE)
        return;
    LumRect r = e->GetActualRect();
    cairo_t* cr = p.cr;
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
    const LumControlDrawer* drawer = LumFindControlDrawer(e->GetType());
    if (e->GetBackground())
        p.Box(r, e->GetBackground(), 0);
    if (drawer && drawer->content)
        drawer->content(p, e);
    if (e->GetBorderColor() && e->GetBorderThickness() > 0)
        p.Box(r, 0, e->GetBorderColor(), e->GetBorderThickness());
    if (drawer && drawer->feedback)
        drawer->feedback(p, e);
    if (e->ClipsChildren()) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_clip(cr);
    }
    for (int i = 0; i < e->GetChildCount(); ++i)
        Paint(p, e->GetChild(i));
    if (drawer && drawer->overlay)
        drawer->overlay(p, e);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, e->GetOpacity());
    }
    cairo_restore(cr);
}

// Draws the window into a new surface, or into `target`'s pixels when given: a window drawn
// again and again at one size reuses them, since bringing in a fresh frame's memory page by
// page costs more than drawing it.
cairo_surface_t* RenderSurface(Window* window, std::string* error, LumBitmap* target = nullptr,
                               std::vector<LumCutText>* cutTexts = nullptr)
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
    cairo_surface_t* s = nullptr;
    if (target) {
        target->width = w;
        target->height = h;
        target->pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(target->pixels.data()),
                                                CAIRO_FORMAT_ARGB32, w, h, w * 4);
    } else {
        s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    }
    cairo_t* cr = cairo_create(s);
    LumSkin skin;
    LumPainter painter{cr, skin, cutTexts};
    painter.SetColor(skin.Color("Window.Background", 0xFFF0F0F0));
    // The background replaces what the pixels held, as it would lie over a cleared surface.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, window->GetLayoutScale(), window->GetLayoutScale());
    Paint(painter, window->GetContent());
    cairo_destroy(cr);
    cairo_surface_flush(s);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        *error = std::string("drawing failed: ") + cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

} // namespace

} // namespace PubLumora

using namespace PubLumora;

bool LumRenderWindow(Window* window, LumBitmap* out, std::string* error)
{
    std::string dummy;
    if (!error)
        error = &dummy;
    if (!out)
        return false;
    cairo_surface_t* s = RenderSurface(window, error, out);
    if (!s)
        return false;
    cairo_surface_destroy(s);
    return true;
}

bool LumFindCutTexts(Window* window, std::vector<LumCutText>* cut, std::string* error)
{
    std::string dummy;
    if (!error)
        error = &dummy;
    if (!cut)
        return false;
    cut->clear();
    cairo_surface_t* s = RenderSurface(window, error, nullptr, cut);
    if (!s)
        return false;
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
