// Template grids: a tint under a selected item without a background of its own, the selection
// and focus frames over the item's content, and the grid's scroll bar.
#include "draw/control_drawers.h"
#include "lumora/template_grid.h"

namespace PubLumora {

void LumDrawGridItem(LumPainter& p, Element* e)
{
    if (auto* grid = dynamic_cast<TemplateGrid*>(e->GetParent())) {
        // Selected items keep their own background under a frame; bare ones get a tint.
        if (grid->IsSelected(grid->GetContainerIndex(e)) && !e->GetBackground())
            p.Box(e->GetActualRect(), p.skin.Color("TemplateGrid.SelectedBackground", 0xFFCCE4FF), 0);
    }
}

void LumDrawGridItemFrames(LumPainter& p, Element* e)
{
    auto* grid = dynamic_cast<TemplateGrid*>(e->GetParent());
    if (!grid)
        return;
    LumRect r = e->GetActualRect();
    int index = grid->GetContainerIndex(e);
    if (grid->IsSelected(index))
        p.Box(r, 0, p.skin.Color("TemplateGrid.SelectionFrame", 0xFF3399FF),
              p.skin.Number("TemplateGrid.SelectionFrameWidth", 3));
    if (index == grid->GetFocusIndex() && (grid->GetStyle() & LUM_GRID_STYLE_FOCUS_FRAME)) {
        double dash = 2;
        cairo_set_dash(p.cr, &dash, 1, 0);
        // inside a selection frame
        p.Box({r.x + 4, r.y + 4, r.width - 8, r.height - 8}, 0,
              p.skin.Color("TemplateGrid.FocusFrame", 0xFF404040));
        cairo_set_dash(p.cr, nullptr, 0, 0);
    }
}

void LumDrawTemplateGridBar(LumPainter& p, Element* e)
{
    LumRect track, thumb;
    if (static_cast<TemplateGrid*>(e)->GetScrollBar(&track, &thumb))
        p.ScrollBar(track, thumb);
    LumDrawKeyFocusRing(p, e); // over the cells, which fill the grid
}

} // namespace PubLumora
