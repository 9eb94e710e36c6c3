// The tree control. Rows exist for the items whose ancestors are all expanded; each is built
// from the item template and filled by the program's customiser when it appears, and goes
// when its item is collapsed away or removed.
#include "lumora/tree_control.h"

#include <algorithm>
#include <cmath>

#include "app_core.h"
#include "layout_loader.h"
#include "win/desktop.h"

namespace PubLumora {

// Children are counted references and may outlive this item when something else holds them. Their
// m_parent is a plain pointer, so it is cleared here before it can dangle.
TreeItem::~TreeItem()
{
    for (TreeItem* c : m_children)
        c->m_parent = nullptr;
}

// Only the data changes: a row that already exists keeps what it was filled with until RefreshItem
// fills it again.
void TreeItem::SetData(IUnknown* data)
{
    m_data.Reset(data);
}

TreeItem* TreeItem::GetChild(int index) const
{
    return (index < 0 || index >= GetChildCount()) ? nullptr : m_children[static_cast<size_t>(index)];
}

// A root item has no parent list to search, so it answers null even when the tree has other roots.
// The search is linear in the number of siblings.
TreeItem* TreeItem::GetNextSibling() const
{
    if (!m_parent)
        return nullptr;
    auto it = std::find(m_parent->m_children.begin(), m_parent->m_children.end(), this);
    return (it == m_parent->m_children.end() || it + 1 == m_parent->m_children.end()) ? nullptr : *(it + 1);
}

TreeItem* TreeItem::GetPrevSibling() const
{
    if (!m_parent)
        return nullptr;
    auto it = std::find(m_parent->m_children.begin(), m_parent->m_children.end(), this);
    return (it == m_parent->m_children.end() || it == m_parent->m_children.begin()) ? nullptr : *(it - 1);
}

// The number of ancestors: 0 for a root, 1 for its children. RowIndent builds on it.
int TreeItem::GetDepth() const
{
    int d = 0;
    for (TreeItem* p = m_parent; p; p = p->m_parent)
        ++d;
    return d;
}

// Only the ancestors count, not the item's own state, so a root always answers TRUE. So does an
// item taken out of the tree, as it has no parent left; callers that need its row must still check
// m_row.
BOOL TreeItem::IsShown() const
{
    for (TreeItem* p = m_parent; p; p = p->m_parent) {
        if (!p->m_expanded)
            return FALSE;
    }
    return TRUE;
}

TreeControl* TreeControl::Create()
{
    return new TreeControl();
}

TreeControl::~TreeControl()
{
    RemoveAll();
}

void TreeControl::Destroy()
{
    // The items hold references to their rows, so the rows are taken out while this element is
    // still whole. The destructor's RemoveAll then finds an empty list.
    RemoveAll();
    Element::Destroy();
}

void TreeControl::SetItemCustomize(ITreeCtrlDateItemCustomize* customize)
{
    // Existing rows were filled by the previous customiser. All are dropped, and the next measure
    // builds and fills those that show with the new one.
    m_customize.Reset(customize);
    for (TreeItem* r : m_roots)
        HideRows(r);
    InvalidateLayout();
}

TreeItem* TreeControl::GetRootItem(int index) const
{
    return (index < 0 || index >= GetRootCount()) ? nullptr : m_roots[static_cast<size_t>(index)];
}

// A null parent means the roots, and a null `after` puts the item first. With A, B in the list and
// `after` = A, the result is A, new, B. An `after` that is not in that list changes nothing and
// answers null. The row is not built here but in the next measure.
TreeItem* TreeControl::InsertItem(TreeItem* parent, TreeItem* after, IUnknown* data)
{
    std::vector<LumPtr<TreeItem>>& list = parent ? parent->m_children : m_roots;
    auto at = list.begin();
    if (after) {
        at = std::find(list.begin(), list.end(), after);
        if (at == list.end())
            return nullptr;
        ++at;
    }
    auto item = LumPtr<TreeItem>::Adopt(new TreeItem());
    item->m_parent = parent;
    item->SetData(data);
    list.insert(at, item);
    InvalidateLayout();
    return item; // the list holds it
}

// Takes a whole subtree off the screen, children first. Selection and current item are cleared
// without their events, so neither pointer is left on an item that goes. The items stay linked to
// one another: the caller unlinks only the top one.
void TreeControl::Detach(TreeItem* item)
{
    for (TreeItem* c : item->m_children)
        Detach(c);
    if (m_selected == item)
        m_selected = nullptr;
    if (m_current == item)
        m_current = nullptr;
    if (item->m_row) {
        RemoveChild(item->m_row);
        item->m_row = nullptr;
    }
}

BOOL TreeControl::RemoveItem(TreeItem* item)
{
    if (!item)
        return FALSE;
    std::vector<LumPtr<TreeItem>>& list = item->m_parent ? item->m_parent->m_children : m_roots;
    // An item removed before has no parent, so it is looked for among the roots, not found, and
    // the second call answers FALSE.
    if (std::find(list.begin(), list.end(), item) == list.end())
        return FALSE;
    LumPtr<TreeItem> held(item); // let go once it has left the list
    Detach(item);
    // Looked up again: handlers of its rows' leaving may have changed the list.
    if (auto it = std::find(list.begin(), list.end(), item); it != list.end())
        list.erase(it);
    // Once out of the list, the item is beyond the reach of its parent's destructor, which clears
    // only the children it still lists. Left set, this pointer could outlive the parent.
    item->m_parent = nullptr;
    InvalidateLayout();
    return TRUE;
}

void TreeControl::RemoveAll()
{
    while (!m_roots.empty())
        RemoveItem(m_roots.back());
}

void TreeControl::RaiseTree(UINT id, TreeItem* item)
{
    EventArgs args;
    args.eventId = id;
    args.treeItem = item;
    // The row is null for an item that has none at the moment, for example one under a collapsed
    // parent, and for a null item (selection or current item cleared).
    args.item = item ? item->m_row.Get() : nullptr;
    RaiseEvent(&args, false);
}

// Answers TRUE only when the state changed. Collapsing drops the rows below at once, while
// expanding leaves them to the next measure, so a handler of the expanded event may find the
// children without rows. Items further down keep their own state, and reopening shows the same
// shape as before.
BOOL TreeControl::Expand(TreeItem* item, BOOL expand)
{
    if (!item || item->m_expanded == (expand != 0))
        return FALSE;
    item->m_expanded = expand != 0;
    if (!expand) {
        for (TreeItem* c : item->m_children)
            HideRows(c);
    }
    InvalidateLayout();
    RaiseTree(expand ? LUM_EVT_TREE_EXPANDED : LUM_EVT_TREE_COLLAPSED, item);
    return TRUE;
}

BOOL TreeControl::SelectItem(TreeItem* item)
{
    if (item == m_selected)
        return TRUE;
    // Raised with the old item while it is still selected. Nothing is read back from the handlers,
    // so they cannot stop the change. A null item clears the selection.
    RaiseTree(LUM_EVT_TREE_SELECTION_CHANGING, m_selected);
    if (m_selected)
        m_selected->m_selected = false;
    m_selected = item;
    if (item)
        item->m_selected = true;
    RaiseTree(LUM_EVT_TREE_SELECTION_CHANGED, item);
    return TRUE;
}

BOOL TreeControl::SetCurrentItem(TreeItem* item)
{
    if (item == m_current)
        return TRUE;
    m_current = item;
    RaiseTree(LUM_EVT_TREE_CURRENT_CHANGED, item);
    return TRUE;
}

// Does nothing for an item without a row, as ShowRow fills it anyway when it appears. The layout
// is invalidated because new content may change the row's size.
void TreeControl::RefreshItem(TreeItem* item)
{
    if (item && item->m_row && m_customize) {
        m_customize->FillItem(item, item->m_row);
        RaiseTree(LUM_EVT_TREE_ITEM_FILLED, item);
        InvalidateLayout();
    }
}

// Lists the items top to bottom as they show, using a stack instead of recursion. Lists are pushed
// in reverse so that the first comes off first: with roots A (open, children A1, A2) and B, the
// stack goes B A, then B A2 A1, giving A, A1, A2, B. The pointers are not held, so the list is
// good only while no item is removed.
void TreeControl::Shown(std::vector<TreeItem*>* out) const
{
    std::vector<TreeItem*> stack(m_roots.rbegin(), m_roots.rend());
    while (!stack.empty()) {
        TreeItem* t = stack.back();
        stack.pop_back();
        out->push_back(t);
        if (t->m_expanded)
            stack.insert(stack.end(), t->m_children.rbegin(), t->m_children.rend());
    }
}

int TreeControl::GetShownCount() const
{
    std::vector<TreeItem*> shown;
    Shown(&shown);
    return static_cast<int>(shown.size());
}

// Descends through collapsed items too, so no row is left anywhere below. A dropped row is not
// kept: when the item shows again, a new one is built and filled, and changes made to the old row
// are lost.
void TreeControl::HideRows(TreeItem* item)
{
    if (item->m_row) {
        RemoveChild(item->m_row);
        item->m_row = nullptr;
    }
    for (TreeItem* c : item->m_children)
        HideRows(c);
}

void TreeControl::ShowRow(TreeItem* item)
{
    Element* row = nullptr;
    std::string error;
    // Without a template, or with one that does not load, the item still gets a plain row 20 high,
    // so it keeps its place and can be selected. Only the failed load is recorded as an error.
    if (m_template.empty() || !LumLoadLayoutText(m_template.c_str(), L"", &row, nullptr, LumCore(), &error)) {
        if (!m_template.empty())
            LumSetLastError("item template of a tree control: " + error);
        row = Element::Create(LUM_KIND_ELEMENT);
        row->SetHeight(20);
    }
    // Stored and added to the tree before it is filled, so that the customiser gets a row with a
    // parent and the filled event can carry it.
    item->m_row = LumPtr<Element>::Adopt(row); // the reference of the loader
    AddChild(row);
    if (m_customize) {
        m_customize->FillItem(item, row);
        RaiseTree(LUM_EVT_TREE_ITEM_FILLED, item);
    }
}

double TreeControl::RowIndent(const TreeItem* item) const
{
    // One indent per ancestor and one more: the strip of the row's own arrow lies outside the
    // row, so no template can put its content under the arrow.
    return m_indent * (item->GetDepth() + 1);
}

LumSize TreeControl::MeasureContent(LumSize available)
{
    std::vector<TreeItem*> shown;
    Shown(&shown);
    // Missing rows are all built before the first is measured, so a customiser that changes a
    // neighbouring row still does so in time for this pass.
    for (TreeItem* t : shown) {
        if (!t->m_row)
            ShowRow(t);
    }
    LumSize result;
    for (TreeItem* t : shown) {
        double indent = RowIndent(t);
        // Height is unbounded, as rows scroll; width is what the indent leaves. With an indent of
        // 16, a root's child gets 200 - 32 = 168 of 200.
        LumMeasure(t->m_row, {std::max(0.0, available.width - indent), INFINITY});
        result.width = std::max(result.width, indent + t->m_row->GetDesiredSize().width);
        result.height += t->m_row->GetDesiredSize().height;
    }
    return result;
}

void TreeControl::ArrangeContent(const LumRect& box)
{
    std::vector<TreeItem*> shown;
    Shown(&shown);
    double total = 0, widest = 0;
    for (TreeItem* t : shown) {
        if (!t->m_row)
            continue;
        total += t->m_row->GetDesiredSize().height;
        widest = std::max(widest, RowIndent(t) + t->m_row->GetDesiredSize().width);
    }
    m_extent = total;
    m_widest = widest;
    // Each bar takes room from the other's direction: settled in two rounds.
    bool vertical = false, horizontal = false;
    // Say a bar is 10 wide, the box 100 by 100 and the rows 95 wide and 120 high. Round one finds
    // only the vertical bar needed; round two sees 95 > 90 and adds the horizontal one. The 1e-9
    // keeps rounding from calling up a bar for rows that fit exactly.
    for (int round = 0; round < 2; ++round) {
        horizontal = widest > box.width - (vertical ? LumScrollBar::kWidth : 0) + 1e-9;
        vertical = total > box.height - (horizontal ? LumScrollBar::kWidth : 0) + 1e-9;
    }
    double rowsHeight = std::max(0.0, box.height - (horizontal ? LumScrollBar::kWidth : 0));
    // Collapsing or removing rows may leave the offset past the new end: 300 of rows in a view of
    // 100 allow at most 200. Rows that fit bring it back to 0.
    m_offset = std::clamp(m_offset, 0.0, std::max(0.0, total - rowsHeight));
    LumRect rows = box;
    rows.height = rowsHeight;
    if (m_bar.Place({box.x, box.y, box.width, rowsHeight}, total, rowsHeight, m_offset))
        rows.width = std::max(0.0, box.width - LumScrollBar::kWidth);
    // Clamped only now, because the width in view depends on whether the vertical bar was placed.
    m_hoffset = std::clamp(m_hoffset, 0.0, std::max(0.0, widest - rows.width));
    if (!m_hbar.Place({box.x, box.y, rows.width, box.height}, widest, rows.width, m_hoffset))
        rows.height = box.height;
    m_viewport = rows;
    // Every row reaches the same right edge, that of the widest row or of the view, whichever is
    // further. With a span of 300, a row indented by 32 is 268 wide.
    double span = std::max(rows.width, widest);
    double y = box.y - m_offset;
    for (TreeItem* t : shown) {
        if (!t->m_row)
            continue;
        double indent = RowIndent(t);
        double h = t->m_row->GetDesiredSize().height;
        LumArrange(t->m_row, {rows.x + indent - m_hoffset, y, std::max(0.0, span - indent), h});
        y += h;
    }
}

// The item index tells the bars apart: 0 for the vertical one, 1 for the horizontal one.
void TreeControl::RaiseBarVisibility(bool shown, int horizontal)
{
    EventArgs args;
    args.eventId = LUM_EVT_ROUTED;
    args.routedId = LUM_ROUTED_SCROLLBAR_VISIBILITY;
    args.flag = shown ? 1 : 0;
    args.itemIndex = horizontal;
    RaiseEvent(&args, false);
}

void TreeControl::OnLayoutPassDone()
{
    LumPtr<TreeControl> keep(this); // the notices' handlers may let the tree go
    if (m_bar.IsShown() != m_barRaised) {
        // Remembered before the event goes out, so a handler that causes another pass does not get
        // the same notice twice.
        m_barRaised = m_bar.IsShown();
        RaiseBarVisibility(m_barRaised, 0);
    }
    if (m_hbar.IsShown() != m_hbarRaised) {
        m_hbarRaised = m_hbar.IsShown();
        RaiseBarVisibility(m_hbarRaised, 1);
    }
    if (m_passRequested) {
        // Cleared first, so that a handler may ask for a further pass from within the event.
        m_passRequested = false;
        EventArgs args;
        args.eventId = LUM_EVT_LOADED;
        RaiseEvent(&args, false);
    }
}

// Asks for a pass even when nothing changed; its end is told once by a loaded event from
// OnLayoutPassDone.
void TreeControl::RequestLayoutPass()
{
    m_passRequested = true;
    InvalidateLayout();
}

BOOL TreeControl::GetScrollBar(LumRect* track, LumRect* thumb) const
{
    if (track)
        *track = m_bar.Track();
    if (thumb)
        *thumb = m_bar.Thumb();
    return m_bar.IsShown();
}

BOOL TreeControl::GetHScrollBar(LumRect* track, LumRect* thumb) const
{
    if (track)
        *track = m_hbar.Track();
    if (thumb)
        *thumb = m_hbar.Thumb();
    return m_hbar.IsShown();
}

// Each box is the strip one indent wide to the left of the row, with whether the item is open: a
// row at x = 32 with an indent of 16 has its strip from 16 to 32. Boxes of rows scrolled out of
// view are included, unlike in ExpanderAt.
std::vector<std::pair<LumRect, bool>> TreeControl::GetExpanders() const
{
    std::vector<TreeItem*> shown;
    Shown(&shown);
    std::vector<std::pair<LumRect, bool>> out;
    for (TreeItem* t : shown) {
        if (t->m_row && t->HasChildren()) {
            LumRect r = t->m_row->GetActualRect();
            out.push_back({{r.x - m_indent, r.y, m_indent, r.height}, t->m_expanded});
        }
    }
    return out;
}

TreeItem* TreeControl::ExpanderAt(LumPoint local) const
{
    LumPoint p = local; // window layout units, as the rows' boxes
    if (!m_viewport.Contains(p.x, p.y))
        return nullptr;
    std::vector<TreeItem*> shown;
    Shown(&shown);
    for (TreeItem* t : shown) {
        if (!t->m_row || !t->HasChildren())
            continue;
        LumRect r = t->m_row->GetActualRect();
        // The lower and right edges are excluded, so a point on the border of two rows belongs to
        // the lower one alone.
        if (p.y >= r.y && p.y < r.y + r.height && p.x >= r.x - m_indent && p.x < r.x)
            return t;
    }
    return nullptr;
}

void TreeControl::ScrollAcrossTo(double offset, int scrollType)
{
    offset = std::clamp(offset, 0.0, std::max(0.0, m_widest - m_viewport.width));
    if (offset == m_hoffset)
        return;
    m_hoffset = offset;
    m_hbar.SetOffset(offset);
    InvalidateLayout();
    RaiseValueEvent(LUM_EVT_SCROLL, offset, scrollType, false);
}

// Clamps against the sizes of the last arrange and raises the scroll event only when the offset
// really changes. The bar follows at once, the rows in the next pass.
void TreeControl::ScrollTo(double offset, int scrollType)
{
    offset = std::clamp(offset, 0.0, std::max(0.0, m_extent - m_viewport.height));
    if (offset == m_offset)
        return;
    m_offset = offset;
    m_bar.SetOffset(offset);
    InvalidateLayout();
    RaiseValueEvent(LUM_EVT_SCROLL, offset, scrollType, false);
}

void TreeControl::EnsureVisible(TreeItem* item)
{
    if (!item || !item->IsShown())
        return;
    // An item just inserted or uncovered has no row or position until a pass has run.
    UpdateLayout(0);
    if (!item->m_row)
        return;
    // The row's place in the view plus the offset is its place in the whole content. With a view
    // of 100 at offset 40, a row from 150 to 170 ends below 140, so the offset becomes 70, just
    // enough to show it. A row already in view leaves the offset alone.
    double top = item->m_row->GetCanvasTop() - m_viewport.y + m_offset;
    double h = item->m_row->GetActualHeight();
    double offset = m_offset;
    if (top < offset)
        offset = top;
    else if (top + h > offset + m_viewport.height)
        offset = top + h - m_viewport.height;
    ScrollTo(offset, LUM_SCROLL_END);
}

// Takes window pixels, unlike ExpanderAt. Only the height is compared with the row, so the indent
// strip beside a row counts as that row.
TreeItem* TreeControl::HitTestItem(int x, int y)
{
    LumPoint p = PointFromWindow({static_cast<double>(x), static_cast<double>(y)});
    if (!m_viewport.Contains(p.x, p.y))
        return nullptr;
    std::vector<TreeItem*> shown;
    Shown(&shown);
    for (TreeItem* t : shown) {
        if (t->m_row) {
            LumRect r = t->m_row->GetActualRect();
            if (p.y >= r.y && p.y < r.y + r.height)
                return t;
        }
    }
    return nullptr;
}

bool TreeControl::OnPointerPressed(EventArgs* args, LumPoint local)
{
    // Tested before the rows because HitTestItem would also claim the strip. A press on the arrow
    // opens or closes the item without selecting it.
    if (TreeItem* item = ExpanderAt(local)) {
        LumPtr<TreeItem> keep(item); // the handlers of the change may remove it
        Expand(item, !item->m_expanded);
        return true;
    }
    double offset = 0;
    LumPoint at = local;
    if (m_bar.Press(at, &offset)) {
        // When the press takes hold of the thumb, this is only a step: the end is told by
        // OnPointerReleased.
        ScrollTo(offset, m_bar.IsDragging() ? LUM_SCROLL_STEP : LUM_SCROLL_END);
        return true;
    }
    if (m_hbar.Press(at, &offset)) {
        ScrollAcrossTo(offset, m_hbar.IsDragging() ? LUM_SCROLL_STEP : LUM_SCROLL_END);
        return true;
    }
    LumPoint px = PointToWindow(local);
    TreeItem* item = HitTestItem(static_cast<int>(px.x), static_cast<int>(px.y));
    if (!item)
        return false;
    LumPtr<TreeItem> keep(item); // the handlers of the selection may remove it
    if (args->message.message == WM_LBUTTONDBLCLK && item->HasChildren())
        Expand(item, !item->m_expanded);
    SelectItem(item);
    SetCurrentItem(item);
    return true;
}

void TreeControl::OnPointerDrag(EventArgs* args, LumPoint local)
{
    double offset = 0;
    LumPoint at = local;
    if (m_bar.Drag(at, &offset))
        ScrollTo(offset, LUM_SCROLL_STEP);
    else if (m_hbar.Drag(at, &offset))
        ScrollAcrossTo(offset, LUM_SCROLL_STEP);
}

bool TreeControl::OnPointerReleased(EventArgs* args, LumPoint local, bool inside)
{
    // Read before Release ends the drags, since the final scroll events depend on it.
    bool dragged = m_bar.IsDragging(), across = m_hbar.IsDragging();
    m_bar.Release();
    m_hbar.Release();
    if (dragged)
        RaiseValueEvent(LUM_EVT_SCROLL, m_offset, LUM_SCROLL_END, false);
    if (across)
        RaiseValueEvent(LUM_EVT_SCROLL, m_hoffset, LUM_SCROLL_END, false);
    return dragged || across;
}

void TreeControl::MoveTo(TreeItem* item)
{
    if (!item)
        return;
    SelectItem(item);
    SetCurrentItem(item);
    EnsureVisible(item);
}

bool TreeControl::OnKey(EventArgs* args)
{
    if (args->message.message != WM_KEYDOWN)
        return false;
    std::vector<TreeItem*> shown;
    Shown(&shown);
    if (shown.empty())
        return false;
    // A current item that is null or hidden under a collapsed parent is not found and gives -1,
    // which the keys below treat as standing before the first row.
    auto at = std::find(shown.begin(), shown.end(), m_current);
    long index = at == shown.end() ? -1 : static_cast<long>(at - shown.begin());
    long last = static_cast<long>(shown.size()) - 1;
    // A page is as many rows as fit in view, counted at the current row's height.
    double rowHeight = (m_current && m_current->m_row && m_current->m_row->GetActualHeight() > 0)
                           ? m_current->m_row->GetActualHeight()
                           : 20;
    // One row less than fits, so that a row of the old view stays in sight: 100 / 20 gives a page
    // of 4. It is never less than 1, or the key would stand still.
    long page = std::max(1L, static_cast<long>(std::floor(m_viewport.height / rowHeight)) - 1);
    TreeItem* next = nullptr;
    LumPtr<TreeControl> keep(this); // the handlers of a move may let the tree go
    switch (args->message.wParam) {
    case VK_UP:
        next = shown[static_cast<size_t>(std::max(0L, index - 1))];
        break;
    case VK_DOWN:
        next = shown[static_cast<size_t>(index < 0 ? 0 : std::min(last, index + 1))];
        break;
    case VK_PRIOR:
        next = shown[static_cast<size_t>(std::max(0L, index - page))];
        break;
    case VK_NEXT:
        // Without a current row the first one is taken; -1 plus a page of 4 would land on the
        // fourth.
        next = shown[static_cast<size_t>(index < 0 ? 0 : std::min(last, index + page))];
        break;
    case VK_HOME:
        next = shown.front();
        break;
    case VK_END:
        next = shown.back();
        break;
    case VK_LEFT:
        // An open item closes first, and the next press goes to its parent. A root has none, so
        // `next` stays null and MoveTo does nothing.
        if (m_current && m_current->m_expanded)
            Expand(m_current, FALSE);
        else if (m_current)
            next = m_current->m_parent;
        break;
    case VK_RIGHT:
        if (m_current && m_current->HasChildren() && !m_current->m_expanded)
            Expand(m_current, TRUE);
        else if (m_current)
            next = m_current->GetChild(0);
        break;
    default:
        return false;
    }
    // With no current item, Left and Right have nothing to act on and are left to the elements
    // further out.
    bool used = m_current || (args->message.wParam != VK_LEFT && args->message.wParam != VK_RIGHT);
    MoveTo(next);
    return used;
}

bool TreeControl::OnWheel(EventArgs* args, int delta)
{
    double step = 3 * 20; // three rows of the default height
    // 120 is one notch of the wheel, and turning it up is positive: one notch up scrolls 60 back,
    // half a notch 30. The wheel counts as used even at either end, so an outer control does not
    // scroll instead.
    ScrollTo(m_offset - delta / 120.0 * step, LUM_SCROLL_END);
    return true;
}

} // namespace PubLumora

PubLumora::TreeItem* LumGetEventTreeItem(PubLumora::EventArgs* args)
{
    return args ? static_cast<PubLumora::TreeItem*>(args->treeItem) : nullptr;
}
