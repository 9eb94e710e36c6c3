// Edit boxes: a white field with a frame that turns to the accent while focused, the text
// scrolled to keep the caret in view (a multi-line box's wrapped lines), the selection, the
// caret and the hint.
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

// A multi-line box: its wrapped lines from the scrolled top, each with its part of the
// selection, and the caret on its line.
void EditLines(LumPainter& p, Edit2* e, const LumRect& box)
{
    cairo_t* cr = p.cr;
    cairo_save(cr);
    cairo_rectangle(cr, box.x - 1, box.y, box.width + 2, box.height);
    cairo_clip(cr);
    const std::wstring text = e->GetText();
    const double lineHeight = e->GetLineHeight();
    const double top = box.y - e->GetScrollY();
    if (text.empty() && !e->IsFocused() && *e->GetHintText()) {
        p.Text(e, e->GetHintText(), box.x, box.y, box.width, box.height, false,
               p.skin.Color("Edit.Hint", 0xFF909090));
        cairo_restore(cr);
        return;
    }
    int start = 0, end = 0;
    e->GetSel(&start, &end);
    const bool selected = start != end && e->IsFocused();
    const LumColor foreground = p.skin.Color("Control.Foreground", kControlForeground);
    // Lines below or above the box scroll into view: they are no text its box cuts.
    std::vector<LumCutText>* cutTexts = p.cutTexts;
    p.cutTexts = nullptr;
    const std::vector<LumTextLine>& lines = e->GetLines();
    for (size_t i = 0; i < lines.size(); ++i) {
        const LumTextLine& line = lines[i];
        const double y = top + lineHeight * static_cast<double>(i);
        if (y + lineHeight < box.y)
            continue;
        if (y > box.y + box.height)
            break;
        const int n = static_cast<int>(i);
        if (selected && (start < line.end || (start == line.end && !line.soft)) && end > line.start) {
            double a = e->OffsetInLine(n, std::max(start, line.start));
            // A selected line break shows as a blank's width after the line.
            double b = end <= line.end
                           ? e->OffsetInLine(n, end)
                           : e->OffsetInLine(n, line.end) + (line.soft ? 0 : e->GetFontSize() / 3);
            if (b > a)
                p.Box({box.x + a, y + 1, b - a, e->GetFontSize() * 1.2},
                      p.skin.Color("Edit.Selection", 0xFF99C2F0), 0);
        }
        p.Text(e, text.substr(static_cast<size_t>(line.start), static_cast<size_t>(line.end - line.start)),
               box.x, y, box.width, lineHeight + e->GetFontSize(), false, foreground);
    }
    p.cutTexts = cutTexts;
    if (e->IsCaretShown())
        p.Caret(e, box.x + e->OffsetOf(e->GetCaret()), top + lineHeight * e->LineOf(e->GetCaret()));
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
    auto* edit = static_cast<Edit2*>(e);
    LumRect text{in.x + kTextInset, in.y, in.width - 2 * kTextInset, in.height};
    if (edit->IsMultiLine())
        EditLines(p, edit, text);
    else
        EditText(p, edit, text);
}

} // namespace PubLumora
