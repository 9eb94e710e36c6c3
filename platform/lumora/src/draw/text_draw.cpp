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
