// Tree controls: the expander arrows of the rows that have children (in the strip before each
// row), and the scroll bars over the rows.
#include "draw/control_drawers.h"
#include "lumora/tree_control.h"

namespace PubLumora {

void LumDrawTreeArrows(LumPainter& p, Element* e)
{
    auto* tree = static_cast<TreeControl*>(e);
    std::vector<std::pair<LumRect, bool>> arrows = tree->GetExpanders();
    if (arrows.empty())
        return;
    LumRect box = e->GetActualRect();
    cairo_save(p.cr);
    cairo_rectangle(p.cr, box.x, box.y, box.width, box.height);
    cairo_clip(p.cr);
    p.SetColor(p.skin.Color("TreeControl.Arrow", 0xFF9AA3AE));
    for (const auto& [r, expanded] : arrows) {
        double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        if (expanded) { // pointing down
            cairo_move_to(p.cr, cx - 4, cy - 2);
            cairo_line_to(p.cr, cx + 4, cy - 2);
            cairo_line_to(p.cr, cx, cy + 3);
        } else { // pointing right
            cairo_move_to(p.cr, cx - 2, cy - 4);
            cairo_line_to(p.cr, cx + 3, cy);
            cairo_line_to(p.cr, cx - 2, cy + 4);
        }
        cairo_close_path(p.cr);
        cairo_fill(p.cr);
    }
    cairo_restore(p.cr);
}

void LumDrawTreeBar(LumPainter& p, Element* e)
{
    auto* tree = static_cast<TreeControl*>(e);
    LumRect track, thumb;
    if (tree->GetScrollBar(&track, &thumb))
        p.ScrollBar(track, thumb);
    if (tree->GetHScrollBar(&track, &thumb))
        p.ScrollBar(track, thumb);
    LumDrawKeyFocusRing(p, e); // over the rows, which fill the tree
}

} // namespace PubLumora
