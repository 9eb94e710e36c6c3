// The layout engine: a measure pass (what each element wants, given what it may have) and an
// arrange pass (where it goes), with the panel rules of canvas, stack, dock and grid panels,
// text measured through the application's text measurer.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app_core.h"
#include "draw/control_drawers.h"
#include "lumora/controls.h"

namespace PubLumora {

namespace {
// Stands for "no limit" in the measure pass; code that divides up room tests for it with
// `std::isfinite` first.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps an infinite or NaN size out of the desired sizes, which the panels add up and the arrange
// pass uses as real lengths.
double Finite(double v) { return std::isfinite(v) ? v : 0; }

// Floors at zero, so margins or padding larger than the room give an empty size, not a negative
// one. Infinite room stays infinite.
LumSize Shrink(LumSize s, const LumThickness& t)
{
    return {std::max(0.0, s.width - t.left - t.right), std::max(0.0, s.height - t.top - t.bottom)};
}

bool Collapsed(Element* c) { return c->GetVisibility() == LUM_COLLAPSED; }

// Splits `total` among grid rows or columns: fixed sizes first, auto ones take their largest
// child, star ones share what is left by weight.
std::vector<double> ResolveLengths(const std::vector<LumGridLength>& defs, const std::vector<double>& autoSizes,
                                   double total)
{
    // `autoSizes` must have an entry for each definition. Example: a fixed 100 and stars of weight
    // 1 and 3 in a total of 300 leave 200 to share, which gives 100, 50 and 150.
    std::vector<double> out(defs.size(), 0);
    double used = 0, stars = 0;
    for (size_t i = 0; i < defs.size(); ++i) {
        if (defs[i].kind == LumGridLength::FIXED)
            out[i] = defs[i].value;
        else if (defs[i].kind == LumGridLength::AUTO)
            out[i] = autoSizes[i];
        else
            stars += defs[i].value;
        used += out[i];
    }
    // With an infinite total there is nothing to share out, so star entries fall back to their
    // largest child, as auto ones do. With a finite total, stars whose weights sum to zero get 0.
    double rest = std::isfinite(total) ? std::max(0.0, total - used) : 0;
    for (size_t i = 0; i < defs.size(); ++i) {
        if (defs[i].kind == LumGridLength::STAR)
            out[i] = std::isfinite(total) ? (stars > 0 ? rest * defs[i].value / stars : 0) : autoSizes[i];
    }
    return out;
}

std::vector<LumGridLength> Defs(Element* e, bool rows)
{
    std::vector<LumGridLength> d = rows ? e->Rows() : e->Columns();
    // A grid without definitions counts as one default row or column. The list is therefore never
    // empty, which the `size() - 1` clamps in the grid code depend on.
    if (d.empty())
        d.push_back({});
    return d;
}

void GridAutoSizes(Element* e, const std::vector<LumGridLength>& rows, const std::vector<LumGridLength>& cols,
                   std::vector<double>* rowAuto, std::vector<double>* colAuto)
{
    rowAuto->assign(rows.size(), 0);
    colAuto->assign(cols.size(), 0);
    // Reads desired sizes, so the children must have been measured before. A row or column index
    // past the end lands in the last one, and a collapsed child adds nothing because its desired
    // size is zero.
    for (int i = 0; i < e->GetChildCount(); ++i) {
        Element* c = e->GetChild(i);
        size_t r = std::min(static_cast<size_t>(c->GetRow()), rows.size() - 1);
        size_t k = std::min(static_cast<size_t>(c->GetColumn()), cols.size() - 1);
        (*rowAuto)[r] = std::max((*rowAuto)[r], c->GetDesiredSize().height);
        (*colAuto)[k] = std::max((*colAuto)[k], c->GetDesiredSize().width);
    }
}

double Sum(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return s;
}

// Extra room a control draws around its text.
LumSize TextChrome(int kind)
{
    // MeasureContent takes this width off the room before wrapping and adds it back to the
    // measured text.
    switch (kind) {
    case LUM_KIND_CHECKBOX: {
        LumSkin skin;
        return {LumCheckBoxTextIndent(skin), 0};
    }
    case LUM_KIND_COMBO: return {20, 0};
    case LUM_KIND_MENU_ITEM: return {kMenuTextIndent, 0};
    default: return {0, 0};
    }
}
}  // namespace

LumSize CFixedTextMeasurer::Measure(const std::wstring& text, double fontSize, double wrapWidth)
{
    double cw = m_charWidth * fontSize;
    double lineH = 1.25 * fontSize;
    // Empty text still takes the height of one line, so an empty control does not shrink to
    // nothing.
    if (text.empty())
        return {0, lineH};
    // 0 means no wrapping. Otherwise at least one character fits on a line, so the wrap loop below
    // advances even in a very narrow room.
    int maxChars = (wrapWidth > 0 && cw > 0) ? std::max(1, static_cast<int>(wrapWidth / cw)) : 0;
    size_t longest = 0, lines = 0;
    size_t start = 0;
    // `<=` lets a text that ends in a line break count its empty last line: "a\n" gives two lines.
    while (start <= text.size()) {
        size_t nl = text.find(L'\n', start);
        std::wstring line = text.substr(start, nl == std::wstring::npos ? std::wstring::npos : nl - start);
        // Greedy word wrap at spaces; a word longer than the line breaks where it must.
        while (maxChars > 0 && line.size() > static_cast<size_t>(maxChars)) {
            // The search includes the position just past the last character that fits, so a space
            // there still allows a full line. "hello world" at 5 characters cuts at index 5 and
            // leaves "world".
            size_t cut = line.rfind(L' ', static_cast<size_t>(maxChars));
            // A space at index 0 is no use as a cut, as it would produce an empty line; the line
            // is then broken at full length, like a word without spaces.
            size_t take = (cut == std::wstring::npos || cut == 0) ? static_cast<size_t>(maxChars) : cut;
            longest = std::max(longest, take);
            ++lines;
            // The space at the break is swallowed only when the cut was made there; a forced break
            // loses no character.
            line = line.substr(take + ((cut == take) ? 1 : 0));
        }
        longest = std::max(longest, line.size());
        ++lines;
        if (nl == std::wstring::npos)
            break;
        start = nl + 1;
    }
    return {static_cast<double>(longest) * cw, static_cast<double>(lines) * lineH};
}

void LumMeasure(Element* e, LumSize available)
{
    // A collapsed element takes no room at all, not even its margin, and its children are not
    // measured.
    if (Collapsed(e)) {
        e->SetDesiredSize({0, 0});
        return;
    }
    LumThickness m = e->GetMargin();
    LumSize inner = Shrink(available, m);
    double dw = e->GetDeclaredWidth(), dh = e->GetDeclaredHeight();
    // NaN means that no size was declared. A declared size replaces the room on offer, even if
    // larger, and does not include the margin.
    if (!std::isnan(dw))
        inner.width = dw;
    if (!std::isnan(dh))
        inner.height = dh;
    LumThickness pad = e->GetPadding();
    double b = e->GetBorderThickness();
    LumThickness chrome{pad.left + b, pad.top + b, pad.right + b, pad.bottom + b};
    LumSize content = e->MeasureContent(Shrink(inner, chrome));
    // A declared size wins over the minimum as well. Example: content 80 wide with padding 4 and
    // border 1 on each side gives 90; a margin of 5 on each side makes the desired width 100.
    double w = std::isnan(dw) ? std::max(e->GetMinWidth(), content.width + chrome.left + chrome.right) : dw;
    double h = std::isnan(dh) ? std::max(e->GetMinHeight(), content.height + chrome.top + chrome.bottom) : dh;
    e->SetDesiredSize({Finite(w) + m.left + m.right, Finite(h) + m.top + m.bottom});
}

void LumArrange(Element* e, const LumRect& slot)
{
    // The children keep their old rectangles here, since ArrangeContent is not reached.
    if (Collapsed(e)) {
        e->SetActualRect({slot.x, slot.y, 0, 0});
        return;
    }
    LumThickness m = e->GetMargin();
    double aw = std::max(0.0, slot.width - m.left - m.right);
    double ah = std::max(0.0, slot.height - m.top - m.bottom);
    // The desired size includes the margin, so it comes off again before being compared with the
    // room inside the margin.
    LumSize desired = Shrink(e->GetDesiredSize(), m);
    double dw = e->GetDeclaredWidth(), dh = e->GetDeclaredHeight();
    // A declared size is kept even when it exceeds the room; an undeclared one stretches or is cut
    // to the room. Example: a slot 200 wide, margin 10 and desired width 120 give room 180 and,
    // when centred, width 100 at offset 40.
    double w = !std::isnan(dw) ? dw : (e->GetHorizontalAlignment() == LUM_ALIGN_STRETCH ? aw : std::min(desired.width, aw));
    double h = !std::isnan(dh) ? dh : (e->GetVerticalAlignment() == LUM_ALIGN_STRETCH ? ah : std::min(desired.height, ah));
    auto offset = [](int align, double room, double size) {
        if (align == LUM_ALIGN_CENTER)
            return (room - size) / 2;
        if (align == LUM_ALIGN_END)
            return room - size;
        // Start and stretch both come here, so a stretched element with a declared size sits at
        // the start of its slot.
        return 0.0;
    };
    LumRect r{slot.x + m.left + offset(e->GetHorizontalAlignment(), aw, w),
              slot.y + m.top + offset(e->GetVerticalAlignment(), ah, h), w, h};
    e->SetActualRect(r);
    LumThickness pad = e->GetPadding();
    double b = e->GetBorderThickness();
    LumRect content{r.x + pad.left + b, r.y + pad.top + b, std::max(0.0, w - pad.left - pad.right - 2 * b),
                    std::max(0.0, h - pad.top - pad.bottom - 2 * b)};
    e->ArrangeContent(content);
}

// `available` is the room inside padding and border, and the result leaves both out; LumMeasure
// adds them. Measuring the children also stores the desired sizes that ArrangeContent reads, so
// this pass has to run first.
LumSize Element::MeasureContent(LumSize available)
{
    LumSize result;
    switch (m_kind) {
    case LUM_KIND_CANVAS:
        for (Element* c : m_children) {
            LumMeasure(c, {kInf, kInf});
            // Without this skip the left and top position of a collapsed child would still enlarge
            // the canvas.
            if (Collapsed(c))
                continue;
            result.width = std::max(result.width, c->m_left + c->GetDesiredSize().width);
            result.height = std::max(result.height, c->m_top + c->GetDesiredSize().height);
        }
        return result;
    case LUM_KIND_STACK_PANEL:
        for (Element* c : m_children) {
            // Room is unlimited along the stacking direction, so a child reports its natural
            // length there; across it, the panel's own limit holds.
            LumMeasure(c, m_horizontal ? LumSize{kInf, available.height} : LumSize{available.width, kInf});
            LumSize d = c->GetDesiredSize();
            if (m_horizontal) {
                result.width += d.width;
                result.height = std::max(result.height, d.height);
            } else {
                result.height += d.height;
                result.width = std::max(result.width, d.width);
            }
        }
        return result;
    case LUM_KIND_DOCK_PANEL: {
        // Docked children use up the room in order; the last one takes what is left.
        double usedW = 0, usedH = 0, maxW = 0, maxH = 0;
        // Example in 200 x 100: a left child of 50 x 30, a top child of 80 x 20 and a last one of
        // 60 x 40. The left one uses 50 of the width, the top one reaches 130 wide and uses 20 of
        // the height, the last reaches 60 down; the result is 130 x 60.
        for (Element* c : m_children) {
            LumMeasure(c, {std::max(0.0, available.width - usedW), std::max(0.0, available.height - usedH)});
            LumSize d = c->GetDesiredSize();
            // The last child fills the rest whatever its dock side says; ArrangeContent applies
            // the same rule, and the two must agree.
            bool last = c == m_children.back();
            if (!last && (c->m_dock == LUM_DOCK_LEFT || c->m_dock == LUM_DOCK_RIGHT)) {
                maxH = std::max(maxH, usedH + d.height);
                usedW += d.width;
            } else if (!last && (c->m_dock == LUM_DOCK_TOP || c->m_dock == LUM_DOCK_BOTTOM)) {
                maxW = std::max(maxW, usedW + d.width);
                usedH += d.height;
            } else {
                maxW = std::max(maxW, usedW + d.width);
                maxH = std::max(maxH, usedH + d.height);
            }
        }
        return {std::max(maxW, usedW), std::max(maxH, usedH)};
    }
    case LUM_KIND_GRID_PANEL: {
        auto rows = Defs(this, true), cols = Defs(this, false);
        // A child is measured as wide as its column will be, so that a wrapped text is measured
        // at the width it is drawn in (with unbounded room it came out one line high and lost
        // its other lines to the row): fixed columns first, auto ones take what their children
        // want, star ones share what a bounded width leaves.
        auto column = [&](Element* c) {
            return std::min(static_cast<size_t>(c->GetColumn()), cols.size() - 1);
        };
        double taken = 0, stars = 0;
        for (const LumGridLength& d : cols) {
            if (d.kind == LumGridLength::FIXED)
                taken += d.value;
            else if (d.kind == LumGridLength::STAR)
                stars += d.value;
        }
        std::vector<double> autoWidths(cols.size(), 0);
        // Star columns wait for the second loop, because their share is known only once the auto
        // columns have their widths.
        for (Element* c : m_children) {
            const LumGridLength& d = cols[column(c)];
            if (d.kind == LumGridLength::STAR)
                continue;
            LumMeasure(c, {d.kind == LumGridLength::FIXED ? d.value : kInf, kInf});
            if (d.kind == LumGridLength::AUTO)
                autoWidths[column(c)] = std::max(autoWidths[column(c)], c->GetDesiredSize().width);
        }
        // Example: 300 available, a fixed column of 100 and an auto one that wants 40 leave 160;
        // stars of weight 1 and 3 then measure their children at 40 and 120.
        double rest =
            std::isfinite(available.width) ? std::max(0.0, available.width - taken - Sum(autoWidths)) : kInf;
        for (Element* c : m_children) {
            const LumGridLength& d = cols[column(c)];
            if (d.kind == LumGridLength::STAR)
                LumMeasure(c, {stars > 0 && std::isfinite(rest) ? rest * d.value / stars : kInf, kInf});
        }
        std::vector<double> ra, ca;
        GridAutoSizes(this, rows, cols, &ra, &ca);
        // The infinite total makes star rows and columns count as their largest child, so the grid
        // asks for what its children need and not for all the room on offer.
        return {Sum(ResolveLengths(cols, ca, kInf)), Sum(ResolveLengths(rows, ra, kInf))};
    }
    default:
        break;
    }
    if (m_kind == LUM_KIND_TEXT || m_kind == LUM_KIND_BUTTON || m_kind == LUM_KIND_CHECKBOX ||
        m_kind == LUM_KIND_EDIT || m_kind == LUM_KIND_COMBO || m_kind == LUM_KIND_MENU_ITEM) {
        std::wstring text = m_text;
        // Outside edit mode a combo box is sized by its selected item, not by its own text; a null
        // item text measures as empty, one line high.
        if (m_kind == LUM_KIND_COMBO) {
            auto* combo = static_cast<ComboBox*>(this);
            const wchar_t* sel = combo->GetEditMode() ? m_text.c_str() : combo->GetItemText(combo->GetSelectedIndex());
            text = sel ? sel : L"";
        }
        LumSize chrome = TextChrome(m_kind);
        // 0 tells the measurer not to wrap, so a room narrower than the chrome is raised to 1 to
        // keep wrapping on.
        double wrap = (m_wrap && std::isfinite(available.width)) ? std::max(1.0, available.width - chrome.width) : 0;
        result = LumMeasurer()->Measure(text, m_fontSize, wrap);
        result.width += chrome.width;
        double least = 0;
        if (m_kind == LUM_KIND_CHECKBOX) {
            LumSkin skin;
            least = LumCheckBoxBoxSize(skin) + 2;  // the box with a pixel to spare on each side
        }
        result.height = std::max(result.height + chrome.height, least);
    }
    // Children of any other kind lie over one another: each is offered the whole room and the
    // largest decides, together with the element's own text if it has one.
    for (Element* c : m_children) {
        LumMeasure(c, available);
        result.width = std::max(result.width, c->GetDesiredSize().width);
        result.height = std::max(result.height, c->GetDesiredSize().height);
    }
    return result;
}

// `box` is the area inside padding and border. The desired sizes used here come from the last
// measure pass.
void Element::ArrangeContent(const LumRect& box)
{
    switch (m_kind) {
    case LUM_KIND_CANVAS:
        for (Element* c : m_children) {
            LumSize d = c->GetDesiredSize();
            // The slot is exactly the desired size, margin included, so stretching has no effect
            // beyond it and the canvas size does not limit the child.
            LumArrange(c, {box.x + c->m_left, box.y + c->m_top, d.width, d.height});
        }
        return;
    case LUM_KIND_STACK_PANEL: {
        double pos = 0;
        for (Element* c : m_children) {
            LumSize d = c->GetDesiredSize();
            if (m_horizontal) {
                // Each child gets its full desired length even past the end of the box; only the
                // size across the stack is taken from the box.
                LumArrange(c, {box.x + pos, box.y, d.width, box.height});
                pos += d.width;
            } else {
                LumArrange(c, {box.x, box.y + pos, box.width, d.height});
                pos += d.height;
            }
        }
        return;
    }
    case LUM_KIND_DOCK_PANEL: {
        // `rest` is what earlier children have left free, so child order decides who gets the
        // corners: a left child placed before a top one runs the full height.
        LumRect rest = box;
        for (Element* c : m_children) {
            LumSize d = c->GetDesiredSize();
            bool last = c == m_children.back();
            int dock = last ? LUM_DOCK_FILL : c->m_dock;
            // Cutting to what is left keeps `rest` from going negative; children that come after
            // the room is used up get a slot of zero length.
            double w = std::min(d.width, rest.width), h = std::min(d.height, rest.height);
            switch (dock) {
            case LUM_DOCK_LEFT:
                LumArrange(c, {rest.x, rest.y, w, rest.height});
                rest.x += w;
                rest.width -= w;
                break;
            case LUM_DOCK_RIGHT:
                LumArrange(c, {rest.x + rest.width - w, rest.y, w, rest.height});
                rest.width -= w;
                break;
            case LUM_DOCK_TOP:
                LumArrange(c, {rest.x, rest.y, rest.width, h});
                rest.y += h;
                rest.height -= h;
                break;
            case LUM_DOCK_BOTTOM:
                LumArrange(c, {rest.x, rest.y + rest.height - h, rest.width, h});
                rest.height -= h;
                break;
            default:
                LumArrange(c, rest);
                break;
            }
        }
        return;
    }
    case LUM_KIND_GRID_PANEL: {
        auto rows = Defs(this, true), cols = Defs(this, false);
        std::vector<double> ra, ca;
        // The auto sizes are worked out again from the stored desired sizes; with the real box as
        // total, star rows and columns now share the leftover room.
        GridAutoSizes(this, rows, cols, &ra, &ca);
        std::vector<double> rh = ResolveLengths(rows, ra, box.height);
        std::vector<double> cw = ResolveLengths(cols, ca, box.width);
        for (Element* c : m_children) {
            size_t r = std::min(static_cast<size_t>(c->m_row), rh.size() - 1);
            size_t k = std::min(static_cast<size_t>(c->m_column), cw.size() - 1);
            // A cell starts where all rows above and columns to the left of it end: with columns
            // 100, 50 and 150, column 2 starts 150 from the left edge of the box.
            double y = box.y, x = box.x;
            for (size_t i = 0; i < r; ++i)
                y += rh[i];
            for (size_t i = 0; i < k; ++i)
                x += cw[i];
            LumArrange(c, {x, y, cw[k], rh[r]});
        }
        return;
    }
    default:
        // Matches the measuring of these kinds: all children share one box, and their own margin
        // and alignment place them in it.
        for (Element* c : m_children)
            LumArrange(c, box);
        return;
    }
}

}  // namespace PubLumora
