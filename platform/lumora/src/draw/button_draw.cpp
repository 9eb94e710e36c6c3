// Buttons and check boxes. A button without a background of its own gets a light gradient face
// and a grey frame; its text is centred.
#include <cmath>

#include "draw/control_drawers.h"

namespace PubLumora {

// A disabled button's face: grey text alone hardly tells it from an enabled one on a dark skin,
// so the skin may shade the whole face ("Control.DisabledShade"; none built in). A window that
// a modal dialog disabled shades its buttons too.
void LumShadeDisabled(LumPainter& p, Element* e)
{
    if (!e->IsEnabled())
        if (LumColor shade = p.skin.Color("Control.DisabledShade", 0))
            p.Box(e->GetActualRect(), shade, 0);
}

void LumDrawButton(LumPainter& p, Element* e)
{
    LumRect r = e->GetActualRect();
    LumRect in = LumInnerRect(e);
    if (!e->GetBackground()) {
        cairo_pattern_t* g = cairo_pattern_create_linear(0, r.y, 0, r.y + r.height);
        LumShade top = p.skin.Shade("Button.FaceTop", {0.98, 0.98, 0.98, 1});
        LumShade bottom = p.skin.Shade("Button.FaceBottom", {0.85, 0.85, 0.87, 1});
        cairo_pattern_add_color_stop_rgba(g, 0, top.r, top.g, top.b, top.a);
        cairo_pattern_add_color_stop_rgba(g, 1, bottom.r, bottom.g, bottom.b, bottom.a);
        cairo_rectangle(p.cr, r.x, r.y, r.width, r.height);
        cairo_set_source(p.cr, g);
        cairo_fill(p.cr);
        cairo_pattern_destroy(g);
    }
    if (!e->GetBorderColor())
        p.Box(r, 0, p.skin.Color("Button.Border", 0xFF707070));
    LumShadeDisabled(p, e);
    p.Text(e, e->GetText(), in.x, in.y, in.width, in.height, true,
           p.skin.Color("Control.Foreground", kControlForeground));
}

double LumCheckBoxBoxSize(LumSkin& skin)
{
    return skin.Number("CheckBox.BoxSize", 14);
}

double LumCheckBoxTextIndent(LumSkin& skin)
{
    return LumCheckBoxBoxSize(skin) + skin.Number("CheckBox.TextGap", 6);
}

// A check box with a background of its own is a toggle button (a title-row menu or restore
// button): its text centred, a light tint while checked. Else a box with a mark, the text beside.
void LumDrawCheckBox(LumPainter& p, Element* e)
{
    auto* check = static_cast<CheckBox*>(e);
    LumRect r = e->GetActualRect();
    LumRect in = LumInnerRect(e);
    LumColor text = p.skin.Color("Control.Foreground", kControlForeground);
    if (e->GetBackground()) {
        if (check->IsChecked() && check->ShowsChecked())
            p.Box(r, p.skin.Color("CheckBox.ToggleTint", 0x2EFFFFFF), 0);
        LumShadeDisabled(p, e);
        p.Text(e, e->GetText(), in.x, in.y, in.width, in.height, true, text);
        return;
    }
    double size = LumCheckBoxBoxSize(p.skin);
    LumRect box{in.x, in.y + (in.height - size) / 2, size, size};
    p.Box(box, p.skin.Color("CheckBox.BoxBackground", 0xFFFFFFFF),
          p.skin.Color("CheckBox.BoxBorder", 0xFF505050));
    if (check->IsChecked()) {
        // The mark is drawn on a 14-unit box and follows the box's size.
        double u = size / 14;
        p.SetColor(p.skin.Color("CheckBox.Mark", 0xFF194CB3));
        cairo_set_line_width(p.cr, 2);
        cairo_move_to(p.cr, box.x + 3 * u, box.y + 7 * u);
        cairo_line_to(p.cr, box.x + 6 * u, box.y + 11 * u);
        cairo_line_to(p.cr, box.x + 11 * u, box.y + 3 * u);
        cairo_stroke(p.cr);
    }
    double indent = LumCheckBoxTextIndent(p.skin);
    p.Text(e, e->GetText(), in.x + indent, in.y, in.width - indent, in.height, false, text);
}

} // namespace PubLumora
