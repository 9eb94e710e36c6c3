// Scroll panels: a thin mark of the view's place in the content while the content overflows,
// and the scroll bar over the content while it shows.
#include "draw/control_drawers.h"

namespace PubLumora {

void LumDrawScrollMark(LumPainter& p, Element* e)
{
    auto* sp = static_cast<ScrollPanel*>(e);
    LumRect r = e->GetActualRect();
    if (sp->GetExtentHeight() > r.height && sp->GetExtentHeight() > 0) {
        double h = r.height * r.height / sp->GetExtentHeight();
        double y = r.y + sp->GetVerticalOffset() / sp->GetExtentHeight() * r.height;
        p.Box({r.x + r.width - 6, y, 5, h}, p.skin.Color("ScrollPanel.Mark", 0xFFA0A0A0), 0);
    }
}

void LumDrawScrollPanelBar(LumPainter& p, Element* e)
{
    auto* panel = static_cast<ScrollPanel*>(e);
    if (!panel->IsBarShown())
        return;
    LumRect r = e->GetActualRect();
    p.ScrollBar({r.x + r.width - LumScrollBar::kWidth, r.y, LumScrollBar::kWidth, r.height},
                panel->GetBarThumb());
}

} // namespace PubLumora
