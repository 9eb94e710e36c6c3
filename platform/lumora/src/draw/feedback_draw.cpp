// Pointer-over and keyboard focus on the controls that take them: a faint light over the
// control, and a ring inside it: a light band between two dark lines, so that one of them stands
// out by at least 3:1 against any fill, light or dark.
#include "app_core.h"
#include "draw/control_drawers.h"

namespace PubLumora {

void LumDrawFocusRing(LumPainter& p, Element* e)
{
    LumRect r = e->GetActualRect();
    if (!e->IsEnabled() || !e->IsFocused() || r.width <= 10 || r.height <= 10)
        return;
    LumColor dark = p.skin.Color("Control.FocusRingLine", 0xFF101418);
    p.Box(r, 0, dark, 1);
    p.Box({r.x + 1, r.y + 1, r.width - 2, r.height - 2}, 0, p.skin.Color("Control.FocusRingBand", 0xFFFFFFFF),
          2);
    p.Box({r.x + 3, r.y + 3, r.width - 6, r.height - 6}, 0, dark, 1);
}

void LumDrawKeyFocusRing(LumPainter& p, Element* e)
{
    CAppCore* core = LumCore();
    if (core && core->focusByKeys)
        LumDrawFocusRing(p, e);
}

void LumDrawHoverAndFocus(LumPainter& p, Element* e)
{
    if (e->IsEnabled() && e->IsMouseOver())
        p.Box(e->GetActualRect(), p.skin.Color("Control.HoverLight", 0x1AFFFFFF), 0);
    LumDrawFocusRing(p, e);
}

} // namespace PubLumora
