// A text block: its text from the corner of its padding box.
#include "draw/control_drawers.h"

namespace PubLumora {

void LumDrawText(LumPainter& p, Element* e)
{
    LumRect in = LumInnerRect(e);
    p.Text(e, e->GetText(), in.x, in.y, in.width, in.height, false,
           p.skin.Color("Control.Foreground", kControlForeground));
}

} // namespace PubLumora
