// Images: the picture fitted into the padding box.
#include "draw/control_drawers.h"

namespace PubLumora {

void LumDrawImage(LumPainter& p, Element* e)
{
    if (auto bmp = static_cast<Image*>(e)->GetBitmap())
        p.Picture(*bmp, LumInnerRect(e));
}

} // namespace PubLumora
