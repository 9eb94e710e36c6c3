// Edit boxes: a white field with a frame that turns to the accent while focused, the text
// scrolled to keep the caret in view, the selection, the caret and the hint.
#include "draw/control_drawers.h"

namespace PubLumora {

namespace {

// The gap between the frame and the text; the edit's caret placement and scrolling
// (edit_box.cpp) count with the same.
constexpr double kTextInset = 3;

void EditText(LumPainter& p, Edit2* e, const LumRect& box)
{
    cairo_t* cr = p.cr;
    cairo_save(cr);
    cairo_rectangle(cr, box.x - 1, box.y, box.width + 2, box.height);
    cairo_clip(cr);
    double x0 = box.x - e->GetScrollX();
    int start = 0, end = 0;
    e->GetSel(&start, &end);
    if (start != end && e->IsFocused()) {
        double a = e->OffsetOf(start), b = e->OffsetOf(end);
        p.Box({x0 + a, box.y + 1, b - a, e->GetFontSize() * 1.2}, p.skin.Color("Edit.Selection", 0xFF99C2F0),
              0);
    }
    if (!*e->GetText() && !e->IsFocused() && *e->GetHintText())
        p.Text(e, e->GetHintText(), box.x, box.y, box.width, box.height, false,
               p.skin.Color("Edit.Hint", 0xFF909090));
    else
        p.Text(e, e->GetText(), x0, box.y, box.width + e->GetScrollX(), box.height, false,
               p.skin.Color("Control.Foreground", kControlForeground));
    if (e->IsCaretShown())
        p.Caret(e, x0 + e->OffsetOf(e->GetCaret()), box.y);
    cairo_restore(cr);
}

} // namespace

void LumDrawEdit(LumPainter& p, Element* e)
{
    LumRect r = e->GetActualRect();
    LumRect in = LumInnerRect(e);
    LumColor frame = e->IsFocused() ? p.skin.Color("Edit.FocusedBorder", 0xFF3070C0)
                                    : p.skin.Color("Edit.Border", 0xFF7A7A7A);
    p.Box(r, e->GetBackground() ? 0 : p.skin.Color("Edit.Background", 0xFFFFFFFF), frame);
    EditText(p, static_cast<Edit2*>(e), {in.x + kTextInset, in.y, in.width - 2 * kTextInset, in.height});
}

} // namespace PubLumora
