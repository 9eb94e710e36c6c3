// Combo boxes: a white field with a frame, the chosen item's text (or the typed text with its
// caret in edit mode) and the drop-down arrow at the right.
#include "app_core.h"
#include "draw/control_drawers.h"

namespace PubLumora {

void LumDrawComboBox(LumPainter& p, Element* e)
{
    auto* combo = static_cast<ComboBox*>(e);
    cairo_t* cr = p.cr;
    LumRect r = e->GetActualRect();
    LumRect in = LumInnerRect(e);
    constexpr double inset = 3;
    p.Box(r, e->GetBackground() ? 0 : p.skin.Color("ComboBox.Background", 0xFFFFFFFF),
          p.skin.Color("ComboBox.Border", 0xFF7A7A7A));
    const wchar_t* sel = combo->GetEditMode() ? e->GetText() : combo->GetItemText(combo->GetSelectedIndex());
    p.Text(e, sel ? sel : L"", in.x + inset, in.y, in.width - 20, in.height, false,
           p.skin.Color("Control.Foreground", kControlForeground));
    if (combo->GetEditMode() && e->IsFocused()) {
        std::wstring typed =
            std::wstring(e->GetText()).substr(0, static_cast<size_t>(combo->Field().GetCaret()));
        p.Caret(e, in.x + inset + LumMeasurer()->Measure(typed, e->GetFontSize(), 0).width, in.y);
    }
    p.SetColor(p.skin.Color("ComboBox.Arrow", 0xFF4C4C4C));
    cairo_move_to(cr, r.x + r.width - 14, r.y + r.height / 2 - 2);
    cairo_line_to(cr, r.x + r.width - 6, r.y + r.height / 2 - 2);
    cairo_line_to(cr, r.x + r.width - 10, r.y + r.height / 2 + 3);
    cairo_close_path(cr);
    cairo_fill(cr);
}

} // namespace PubLumora
