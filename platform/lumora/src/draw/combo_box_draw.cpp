// Combo boxes: a white field with a frame, the chosen item's text (or the typed text with its
// caret in edit mode) and the drop-down arrow at the right.
#include <algorithm>

#include "app_core.h"
#include "draw/control_drawers.h"

namespace PubLumora {

void LumDrawComboBox(LumPainter& p, Element* e)
{
    auto* combo = static_cast<ComboBox*>(e);
    cairo_t* cr = p.cr;
    LumRect r = e->GetActualRect();
    LumRect in = LumInnerRect(e);
    // The text has room on the left and sits in the middle of the field's height, as in an
    // edit box; a layout without padding must not put it in the top-left corner.
    constexpr double inset = 6;
    p.Box(r, e->GetBackground() ? 0 : p.skin.Color("ComboBox.Background", 0xFFFFFFFF),
          p.skin.Color("ComboBox.Border", 0xFF7A7A7A));
    const double line = e->GetFontSize() * 1.2;
    const double top = in.y + std::max(0.0, (in.height - line) / 2);
    const wchar_t* sel = combo->GetEditMode() ? e->GetText() : combo->GetItemText(combo->GetSelectedIndex());
    p.Text(e, sel ? sel : L"", in.x + inset, top, in.width - inset - 20, in.height - (top - in.y), false,
           p.skin.Color("Control.Foreground", kControlForeground));
    if (combo->GetEditMode() && e->IsFocused()) {
        std::wstring typed =
            std::wstring(e->GetText()).substr(0, static_cast<size_t>(combo->Field().GetCaret()));
        p.Caret(e, in.x + inset + LumMeasurer()->Measure(typed, e->GetFontSize(), 0).width, top);
    }
    p.SetColor(p.skin.Color("ComboBox.Arrow", 0xFF4C4C4C));
    cairo_move_to(cr, r.x + r.width - 14, r.y + r.height / 2 - 2);
    cairo_line_to(cr, r.x + r.width - 6, r.y + r.height / 2 - 2);
    cairo_line_to(cr, r.x + r.width - 10, r.y + r.height / 2 + 3);
    cairo_close_path(cr);
    cairo_fill(cr);
}

} // namespace PubLumora
