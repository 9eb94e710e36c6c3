// Images: the picture fitted into the padding box.
#include "draw/control_drawers.h"

namespace PubLumora {

void LumDrawImage(LumPainter& p, Element* e)
{
    auto* image = static_cast<Image*>(e);
    if (auto bmp = image->GetBitmap())
        p.Picture(bmp, LumInnerRect(e), &image->ScaledPicture());
    else
        image->ScaledPicture().reset();
}

} // namespace PubLumora
