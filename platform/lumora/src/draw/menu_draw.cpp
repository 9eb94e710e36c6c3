// Menus: a framed white panel unless the layout colours it, rows with their text indented.
#include "app_core.h"
#include "draw/control_drawers.h"

namespace PubLumora {

void LumDrawMenu(LumPainter& p, Element* e)
{
    if (!e->GetBackground())
        p.Box(e->GetActualRect(), p.skin.Color("Menu.Background", 0xFFFFFFFF),
              p.skin.Color("Menu.Border", 0xFF909090));
}

// The row under the pointer or the keyboard gets a translucent accent, which reads on light and
// dark menus alike.
void LumDrawMenuItem(LumPainter& p, Element* e)
{
    LumRect in = LumInnerRect(e);
    if (e->IsMouseOver() || static_cast<MenuItem*>(e)->IsHighlighted())
        p.Box(e->GetActualRect(), p.skin.Color("MenuItem.Highlight", 0x663574F0), 0);
    p.Text(e, e->GetText(), in.x + kMenuTextIndent, in.y, in.width - kMenuTextIndent, in.height, false,
           p.skin.Color("Control.Foreground", kControlForeground));
}

} // namespace PubLumora
