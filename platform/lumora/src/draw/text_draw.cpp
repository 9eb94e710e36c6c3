// A text block: its text from the corner of its padding box, inside its own border.
#include "draw/control_drawers.h"

namespace PubLumora {

void LumDrawText(LumPainter& p, Element* e)
{
    // The layout measured the text inside the border too: drawn any wider, it would wrap onto
    // other lines than it was measured with, and under the border.
    LumRect in = LumInnerRect(e);
    double b = e->GetBorderThickness();
    p.Text(e, e->GetText(), in.x + b, in.y + b, in.width - 2 * b, in.height - 2 * b, false,
           p.skin.Color("Control.Foreground", kControlForeground));
}

} // namespace PubLumora

std::wstring LumShownText(PubLumora::Element* e)
{
    using namespace PubLumora;
    if (!e)
        return L"";
    LumSkin skin;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoContext* ctx = pango_cairo_create_context(cr);
    double width = LumInnerRect(e).width - 2 * e->GetBorderThickness();
    std::wstring shown = LumShownTextIn(ctx, skin.FontFamily(), e, e->GetText(), width);
    g_object_unref(ctx);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return shown;
}
