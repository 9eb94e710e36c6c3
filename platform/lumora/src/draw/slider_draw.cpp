// Sliders: a thin framed track and a round thumb at the value.
#include <cmath>

#include "draw/control_drawers.h"

namespace PubLumora {

double LumSliderThumbRadius(LumSkin& skin)
{
    return skin.Number("Slider.ThumbRadius", 6);
}

void LumDrawSlider(LumPainter& p, Element* e)
{
    auto* s = static_cast<Slider*>(e);
    LumRect r = e->GetActualRect();
    double span = s->GetMaximum() - s->GetMinimum();
    // An empty or reversed range leaves the thumb at the left end and avoids a division by zero. A
    // value of 25 in 0..100 gives 0.25.
    double t = span > 0 ? (s->GetValue() - s->GetMinimum()) / span : 0;
    double cy = r.y + r.height / 2;
    double track = p.skin.Number("Slider.TrackThickness", 4);
    p.Box({r.x + 4, cy - track / 2, r.width - 8, track}, p.skin.Color("Slider.Track", 0xFFC0C0C0),
          p.skin.Color("Slider.TrackBorder", 0xFF909090));
    // The centre travels the track's own length: at width 108 and t 0.25 it lies 4 + 25 = 29 from
    // the left edge.
    cairo_arc(p.cr, r.x + 4 + t * (r.width - 8), cy, LumSliderThumbRadius(p.skin), 0, 2 * M_PI);
    p.SetColor(p.skin.Color("Slider.Thumb", 0xFF3070BF));
    cairo_fill(p.cr);
}

} // namespace PubLumora
