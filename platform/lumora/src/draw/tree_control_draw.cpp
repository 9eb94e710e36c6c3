// Tree controls: the vertical scroll bar over the rows, while it shows.
#include "draw/control_drawers.h"
#include "lumora/tree_control.h"

namespace PubLumora {

void LumDrawTreeBar(LumPainter& p, Element* e)
{
    LumRect track, thumb;
    if (static_cast<TreeControl*>(e)->GetScrollBar(&track, &thumb))
        p.ScrollBar(track, thumb);
}

} // namespace PubLumora
