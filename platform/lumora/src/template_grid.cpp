// The virtualised template grid. Items sit in rows of equal cells; only the rows that meet
// the viewport have containers, built from the item template and filled through the program's
// customiser as the grid scrolls, so a grid of any length costs what its visible rows cost.
#include "lumora/template_grid.h"

#include <algorithm>
#include <cmath>

#include "app_core.h"
#include "layout_loader.h"
#include "win/desktop.h"

namespace PubLumora {

namespace {
// Calls the customiser with the data item, which the array hands out referenced.
template <class F> void WithItem(LumArray* array, int index, F&& f)
{
    // The reference is dropped when the call returns, so a customiser that wants the item for
    // longer must take its own. Without an array the item is null.
    auto item = LumPtr<IUnknown>::Adopt(array ? array->GetItem(index) : nullptr);
    f(item.Get());
}
}  // namespace

TemplateGrid* TemplateGrid::Create()
{
    return new TemplateGrid();
}

// Running ReleaseAll after Destroy has already done so is harmless, because the first call leaves
// the list empty.
TemplateGrid::~TemplateGrid()
{
    ReleaseAll();
}

void TemplateGrid::Destroy()
{
    ReleaseAll();
    Element::Destroy();
}

// Tells the customiser first, while the container is still a child of the grid, then detaches it.
void TemplateGrid::ReleaseContainer(const Realized& r)
{
    if (m_customize)
        WithItem(m_array, r.index, [&](IUnknown* item) { m_customize->ReleaseItemUI(item, r.index, r.container); });
    RemoveChild(r.container);
}

void TemplateGrid::ReleaseAll()
{
    // The list is emptied before any customiser call, so lookups made from those calls find no
    // half-released container and a nested ReleaseAll has nothing to do.
    std::vector<Realized> all;
    all.swap(m_realized);
    for (const Realized& r : all)
        ReleaseContainer(r);
}

void TemplateGrid::SetDataArray(LumArray* array)
{
    // Must come before the array changes: the customiser is handed each old item by index from the
    // array that is still set.
    ReleaseAll();
    m_array.Reset(array);
    m_selected.assign(static_cast<size_t>(GetItemCount()), false);
    m_selectedCount = 0;
    m_focus = m_anchor = -1;
    m_offset = 0;
    // New items in view: the range is told again even when its pair stays the same.
    m_raisedFirst = m_raisedLast = -2;
    InvalidateLayout();
}

void TemplateGrid::ClearItems()
{
    SetDataArray(nullptr);
}

void TemplateGrid::SetItemTemplate(const std::string& xml)
{
    ReleaseAll();
    m_template = xml;
    InvalidateLayout();
}

void TemplateGrid::SetLayoutScale(double scale)
{
    // A scale of zero or less is ignored, and an unchanged one costs no layout.
    if (scale > 0 && scale != m_scale) {
        m_scale = scale;
        InvalidateLayout();
    }
}

// Always answers a container. With no template, or one that fails to load, it is an empty grid
// item, and a failure is recorded as the last error.
LumPtr<Element> TemplateGrid::MakeContainer()
{
    auto c = LumPtr<Element>::Adopt(Element::Create(LUM_KIND_GRID_ITEM));
    if (!m_template.empty()) {
        LumPtr<Element> content;
        std::string error;
        // The template was built once when the layout loaded, so a failure here is unexpected.
        if (LumLoadLayoutText(m_template.c_str(), L"", content.Out(), nullptr, LumCore(), &error)) {
            c->AddChild(content);
        } else {
            LumSetLastError("item template of a template grid: " + error);
        }
    }
    return c;
}

void TemplateGrid::SetItemCustomize(IDCDataItemUICustomize* customize)
{
    // The old customiser gets the release calls for the containers it filled before the new one
    // takes over.
    ReleaseAll();
    m_customize.Reset(customize);
    InvalidateLayout();
}

void TemplateGrid::SetMultiSelect(int multi)
{
    m_style = multi ? (m_style | LUM_GRID_STYLE_MULTISELECT) : (m_style & ~LUM_GRID_STYLE_MULTISELECT);
}

// Drops all containers and asks for layout at once, so the visible ones are rebuilt from the
// current data. Selection, focus and scroll offset are not reset, unlike in SetDataArray.
void TemplateGrid::Refresh()
{
    ReleaseAll();
    InvalidateLayout();
    UpdateLayout(0);
}

void TemplateGrid::GetVisibleRange(int* first, int* last) const
{
    if (first)
        *first = m_first;
    if (last)
        *last = m_last;
}

BOOL TemplateGrid::GetScrollBar(LumRect* track, LumRect* thumb) const
{
    if (track)
        *track = m_bar.Track();
    if (thumb)
        *thumb = m_bar.Thumb();
    return m_bar.IsShown();
}

// Realize only records the range; the event waits until the layout pass is over and is raised only
// when the pair differs from the last one told. The raised pair is stored first, so a layout
// started by a handler does not repeat it.
void TemplateGrid::OnLayoutPassDone()
{
    if (m_first == m_raisedFirst && m_last == m_raisedLast)
        return;
    m_raisedFirst = m_first;
    m_raisedLast = m_last;
    EventArgs args;
    args.eventId = LUM_EVT_GRID_VISIBLE_RANGE;
    args.itemIndex = m_first;
    args.lastIndex = m_last;
    RaiseEvent(&args, false);
}

void TemplateGrid::SetItemSpacing(int spacing)
{
    m_spacing = std::max(0, spacing);
    InvalidateLayout();
}

// A size of zero or less leaves that dimension as it was.
void TemplateGrid::SetItemSize(double width, double height)
{
    if (width > 0)
        m_itemWidth = width;
    if (height > 0)
        m_itemHeight = height;
    InvalidateLayout();
}

int TemplateGrid::GetItemCount() const
{
    return m_array ? std::max(0, m_array->GetCount()) : 0;
}

BOOL TemplateGrid::IsSelected(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_selected.size() && m_selected[static_cast<size_t>(index)];
}

// Finds the first selected item at or after start, or -1. Passing the last answer plus one walks
// through the whole selection.
int TemplateGrid::GetSelectedIndex(int start) const
{
    for (size_t i = static_cast<size_t>(std::max(0, start)); i < m_selected.size(); ++i) {
        if (m_selected[i])
            return static_cast<int>(i);
    }
    return -1;
}

// Null for an item without a container, which is normal for items scrolled out of view.
Element* TemplateGrid::GetItemElement(int index) const
{
    for (const Realized& r : m_realized) {
        if (r.index == index)
            return r.container;
    }
    return nullptr;
}

// Climbs from any element inside a container to the grid's direct child and looks that up.
// Elements outside the grid give -1.
int TemplateGrid::GetItemIndex(Element* element) const
{
    while (element && element->GetParent() != this)
        element = element->GetParent();
    return element ? GetContainerIndex(element) : -1;
}

int TemplateGrid::GetContainerIndex(Element* container) const
{
    for (const Realized& r : m_realized) {
        if (r.container == container)
            return r.index;
    }
    return -1;
}

// The event's item is the container, and is null when the item is not realized or the index is -1,
// as for the selection's begin and end events.
void TemplateGrid::RaiseGrid(UINT id, int index, int flag)
{
    EventArgs args;
    args.eventId = id;
    args.itemIndex = index;
    args.item = GetItemElement(index);
    args.flag = flag;
    RaiseEvent(&args, false);
}

// Moves the selection to next, raising one event per item that changes, between a begin and an end
// event that are raised even when nothing changes. The flag is 1 for pointer and key input and 0
// for calls from the program.
void TemplateGrid::ApplySelection(const std::vector<bool>& next, int flag)
{
    LumPtr<TemplateGrid> keep(this); // the selection's handlers may let the grid go
    RaiseGrid(LUM_EVT_GRID_SELECTION_BEGIN, -1, flag);
    // Both sizes are checked on every turn because a handler may replace the data and shrink
    // m_selected during the loop.
    for (size_t i = 0; i < next.size() && i < m_selected.size(); ++i) {
        if (next[i] == m_selected[i])
            continue;
        m_selected[i] = next[i];
        // Adding size_t(-1) wraps around and so subtracts one.
        m_selectedCount += next[i] ? 1 : static_cast<size_t>(-1);
        int index = static_cast<int>(i);
        RaiseGrid(next[i] ? LUM_EVT_GRID_ITEM_SELECTED : LUM_EVT_GRID_ITEM_UNSELECTED, index, flag);
        // Looked up after the event, since its handler may have released the container.
        if (Element* c = GetItemElement(index); c && m_customize)
            WithItem(m_array, index, [&](IUnknown* item) { m_customize->UpdateItemUI(item, index, c); });
    }
    RaiseGrid(LUM_EVT_GRID_SELECTION_END, -1, flag);
}

// Accepts the ends in either order and trims them to the items: with 100 items, -5 to 2 selects 0
// to 2. A range wholly outside answers FALSE and changes nothing. Without exclusive, the range is
// added to the current selection.
BOOL TemplateGrid::SelectRange(int first, int last, int exclusive)
{
    int count = static_cast<int>(m_selected.size());
    if (first > last)
        std::swap(first, last);
    if (count == 0 || last < 0 || first >= count)
        return FALSE;
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    std::vector<bool> next = exclusive ? std::vector<bool>(m_selected.size(), false) : m_selected;
    for (int i = first; i <= last; ++i)
        next[static_cast<size_t>(i)] = true;
    ApplySelection(next, 0);
    return TRUE;
}

void TemplateGrid::UnselectAll()
{
    ApplySelection(std::vector<bool>(m_selected.size(), false), 0);
}

// An index of -1 clears the focus. Setting the same index again raises no event.
void TemplateGrid::SetFocusIndex(int index)
{
    if (index < -1 || index >= GetItemCount() || index == m_focus)
        return;
    m_focus = index;
    RaiseGrid(LUM_EVT_GRID_FOCUS_CHANGED, index, 0);
}

// The cell in content coordinates, before scrolling and the viewport's origin are applied. With 4
// columns, cells of 100 by 50 and spacing 10, item 6 is in column 2, row 1, at (220, 60).
LumRect TemplateGrid::CellRect(int index) const
{
    int cols = std::max(1, m_columns);
    return {(index % cols) * (CellWidth() + m_spacing), (index / cols) * (CellHeight() + m_spacing),
            CellWidth(), CellHeight()};
}

// Takes the column count as an argument because ArrangeContent tries counts before storing one.
// The last row has no spacing after it: 10 items in 4 columns make 3 rows, and with cells 50 high
// and spacing 10 that is 3 * 60 - 10 = 170.
double TemplateGrid::Extent(int columns) const
{
    columns = std::max(1, columns);
    int rows = (GetItemCount() + columns - 1) / columns;
    return rows > 0 ? rows * (CellHeight() + m_spacing) - m_spacing : 0;
}

// Scrolls by the least that is needed. With offset 0 and a viewport 150 high, a cell at 180 that
// is 50 high gives 180 + 50 - 150 = 80; a cell already in full view changes nothing.
void TemplateGrid::ScrollIntoView(int index)
{
    if (index < 0 || index >= GetItemCount())
        return;
    LumRect cell = CellRect(index);
    double offset = m_offset;
    if (cell.y < offset)
        offset = cell.y;
    else if (cell.y + cell.height > offset + m_viewport.height)
        offset = cell.y + cell.height - m_viewport.height;
    SetScrollOffset(offset);
}

// The common path for wheel, keys, bar and program. It clamps against the columns and viewport of
// the last layout, so callers may pass any offset, and an offset that ends up unchanged raises no
// event.
void TemplateGrid::SetScrollOffset(double offset)
{
    offset = std::clamp(offset, 0.0, std::max(0.0, Extent(m_columns) - m_viewport.height));
    if (offset == m_offset)
        return;
    m_offset = offset;
    m_bar.SetOffset(offset);
    InvalidateLayout();
    RaiseValueEvent(LUM_EVT_GRID_SCROLLED, offset, LUM_SCROLL_END, false);
}

// Refills the container in place if the item has one; other items are filled when they scroll into
// view.
void TemplateGrid::InvalidateItem(int index)
{
    if (Element* c = GetItemElement(index); c && m_customize)
        WithItem(m_array, index, [&](IUnknown* item) { m_customize->UpdateItemUI(item, index, c); });
    InvalidateLayout();
}

// Asks for just one cell whatever is available; the column count comes from the box given to
// ArrangeContent.
LumSize TemplateGrid::MeasureContent(LumSize available)
{
    return {CellWidth(), CellHeight()};
}

void TemplateGrid::ArrangeContent(const LumRect& box)
{
    double pitch = CellWidth() + m_spacing;
    // The spacing is added once because n cells have only n - 1 gaps. With cells 100 wide and
    // spacing 10, a width of 320 gives 330 / 110 = 3 columns and 319 gives 2. At least one column
    // is kept even when it does not fit.
    auto columnsIn = [&](double width) {
        return std::max(1, static_cast<int>(std::floor((width + m_spacing) / pitch)));
    };
    int columns = columnsIn(box.width);
    LumRect view = box;
    // Rows that overflow the full width overflow the narrower one too, so one re-flow settles.
    if (m_bar.Place(box, Extent(columns), box.height, m_offset)) {
        view.width = std::max(0.0, box.width - LumScrollBar::kWidth);
        columns = columnsIn(view.width);
        // Placed again because fewer columns can mean more rows, and the thumb must reflect the
        // new extent.
        m_bar.Place(box, Extent(columns), box.height, m_offset);
    }
    m_viewport = view;
    m_columns = columns;
    int count = GetItemCount();
    // The array's count can change without SetDataArray. New items start unselected, and the count
    // is taken afresh because shrinking may have cut off selected ones.
    if (m_selected.size() != static_cast<size_t>(count)) {
        m_selected.resize(static_cast<size_t>(count), false);
        m_selectedCount = static_cast<size_t>(std::count(m_selected.begin(), m_selected.end(), true));
    }
    // The content may have become shorter or the viewport taller since the last scroll, so the old
    // offset can lie past the end.
    m_offset = std::clamp(m_offset, 0.0, std::max(0.0, Extent(columns) - box.height));
    m_bar.SetOffset(m_offset);
    // Needs m_columns, m_offset and the resized selection, so it comes last.
    Realize(view);
}

void TemplateGrid::Realize(const LumRect& box)
{
    int count = GetItemCount();
    double pitch = CellHeight() + m_spacing;
    int first = 0, end = 0;
    if (count > 0 && box.height > 0 && pitch > 0) {
        int firstRow = static_cast<int>(std::floor(m_offset / pitch));
        // The small margin leaves out a row that only touches the bottom edge. With pitch 60,
        // offset 0 and height 120 the last row is 1, not 2.
        int lastRow = static_cast<int>(std::floor((m_offset + box.height - 1e-9) / pitch));
        // With 4 columns, 14 items, pitch 60, offset 90 and height 150, rows 1 to 3 are visible:
        // first is 4 and end is min(14, 16) = 14, so the range told is 4 to 13.
        first = std::min(count, firstRow * m_columns);
        end = std::min(count, (lastRow + 1) * m_columns);
    }
    m_first = end > first ? first : -1;
    m_last = end > first ? end - 1 : -1;
    // Without a customiser nothing could fill the containers, so none are made, but the visible
    // range recorded above is still reported.
    if (!m_customize)
        first = end = 0;
    // Containers that left the range go first, so the customiser sees a release before a
    // create of the same index.
    {
        std::vector<Realized> keep;
        std::vector<Realized> gone;
        for (Realized& r : m_realized)
            (r.index >= first && r.index < end ? keep : gone).push_back(std::move(r));
        // The kept list is in place before the customiser hears of the releases, so lookups by
        // index no longer find the departing containers.
        m_realized = std::move(keep);
        for (const Realized& r : gone)
            ReleaseContainer(r);
    }
    bool made = false;
    for (int i = first; i < end; ++i) {
        if (GetItemElement(i))
            continue;
        LumPtr<Element> c = MakeContainer();
        AddChild(c);
        // Recorded before the customiser runs, so GetItemElement already finds the container
        // during those calls.
        m_realized.push_back({i, c});
        WithItem(m_array, i, [&](IUnknown* item) {
            m_customize->UpdateItemUI(item, i, c);
            m_customize->CreateItemUI(item, i, c);
        });
        made = true;
    }
    // Kept containers are placed again too, since scrolling moves each one by the change in
    // offset.
    for (const Realized& r : m_realized) {
        LumRect cell = CellRect(r.index);
        LumMeasure(r.container, {CellWidth(), CellHeight()});
        LumArrange(r.container, {box.x + cell.x, box.y + cell.y - m_offset, cell.width, cell.height});
    }
    if (made) {
        EventArgs args;
        args.eventId = LUM_EVT_GRID_ITEMS_REALIZED;
        RaiseEvent(&args, false);
    }
}

// Maps a point to an item, or -1 in the gaps, beside the columns or past the last item. With cells
// 100 wide and spacing 10, x = 105 falls in the gap after column 0, while x = 115 is 5 into column
// 1.
int TemplateGrid::IndexAt(LumPoint local) const
{
    double x = local.x - m_viewport.x, y = local.y - m_viewport.y + m_offset;
    if (x < 0 || y < 0 || x >= m_viewport.width)
        return -1;
    int col = static_cast<int>(x / (CellWidth() + m_spacing));
    int row = static_cast<int>(y / (CellHeight() + m_spacing));
    if (col >= m_columns || x - col * (CellWidth() + m_spacing) >= CellWidth() ||
        y - row * (CellHeight() + m_spacing) >= CellHeight())
        return -1;
    int index = row * m_columns + col;
    return index < GetItemCount() ? index : -1;
}

bool TemplateGrid::OnPointerPressed(EventArgs* args, LumPoint local)
{
    double offset = 0;
    // The bar comes first, so a press on it never selects an item.
    if (m_bar.Press(local, &offset)) {
        SetScrollOffset(offset);
        return true;
    }
    int index = IndexAt(local);
    if (index < 0)
        return false;
    bool multi = (m_style & LUM_GRID_STYLE_MULTISELECT) != 0;
    // Starts empty, so a plain or Shift click replaces the old selection; only Ctrl starts from
    // the current one.
    std::vector<bool> next(m_selected.size(), false);
    if (multi && GetKeyState(VK_CONTROL) < 0) {
        next = m_selected;
        next[static_cast<size_t>(index)] = !next[static_cast<size_t>(index)];
        m_anchor = index;
    } else if (multi && GetKeyState(VK_SHIFT) < 0 && m_anchor >= 0) {
        // The anchor stays put, so further Shift clicks pivot on it: with anchor 3, a click on 6
        // selects 3 to 6 and a next one on 1 selects 1 to 3.
        for (int i = std::min(m_anchor, index); i <= std::max(m_anchor, index); ++i)
            next[static_cast<size_t>(i)] = true;
    } else {
        next[static_cast<size_t>(index)] = true;
        m_anchor = index;
    }
    LumPtr<TemplateGrid> keep(this); // the click's handlers may let the grid go
    ApplySelection(next, 1);
    SetFocusIndex(index);
    RaiseGrid(args->message.message == WM_LBUTTONDBLCLK ? LUM_EVT_GRID_ITEM_DOUBLE_CLICK
                                                        : LUM_EVT_GRID_ITEM_CLICK,
              index, 1);
    return true;
}

void TemplateGrid::OnPointerDrag(EventArgs* args, LumPoint local)
{
    double offset = 0;
    if (m_bar.Drag(local, &offset))
        SetScrollOffset(offset);
}

// Answers true only when a thumb drag ends here; a press that paged the bar started no drag.
bool TemplateGrid::OnPointerReleased(EventArgs* args, LumPoint local, bool inside)
{
    bool dragged = m_bar.IsDragging();
    m_bar.Release();
    return dragged;
}

// Selects just this item, whatever the style or modifier keys. The index must be valid, which
// OnKey ensures by clamping.
void TemplateGrid::MoveFocus(int index)
{
    std::vector<bool> next(m_selected.size(), false);
    next[static_cast<size_t>(index)] = true;
    m_anchor = index;
    ApplySelection(next, 1);
    SetFocusIndex(index);
    ScrollIntoView(index);
}

bool TemplateGrid::OnKey(EventArgs* args)
{
    if (args->message.message != WM_KEYDOWN)
        return false;
    int count = GetItemCount();
    double pitch = CellHeight() + m_spacing;
    // Whole rows per page: height 170, spacing 10 and pitch 60 give 180 / 60 = 3. At least one, so
    // paging moves even in a very low viewport.
    int pageRows =
        pitch > 0 ? std::max(1, static_cast<int>(std::floor((m_viewport.height + m_spacing) / pitch))) : 1;
    int from = m_focus < 0 ? 0 : m_focus;
    int target = 0;
    switch (args->message.wParam) {
    case VK_LEFT:
        target = from - 1;
        break;
    case VK_RIGHT:
        target = from + 1;
        break;
    case VK_UP:
        target = from - m_columns;
        break;
    case VK_DOWN:
        target = from + m_columns;
        break;
    case VK_PRIOR:
        target = from - pageRows * m_columns;
        break;
    case VK_NEXT:
        target = from + pageRows * m_columns;
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        target = count - 1;
        break;
    default:
        return false;
    }
    // Navigation keys count as handled even in an empty grid. Leaving here also keeps the clamp
    // below from getting an upper bound of -1.
    if (count == 0)
        return true;
    if (m_focus < 0 && args->message.wParam != VK_END)
        target = 0; // the first key only puts the focus on the first item
    LumPtr<TemplateGrid> keep(this); // the selection's handlers may let the grid go
    // Targets past either end stop at the first or last item: Up from item 2 with 4 columns gives
    // -2, which becomes 0.
    MoveFocus(std::clamp(target, 0, count - 1));
    return true;
}

bool TemplateGrid::OnWheel(EventArgs* args, int delta)
{
    // A delta of 120 is one notch and moves one row, positive towards the top. Smaller deltas
    // scroll part of a row, and SetScrollOffset clamps at the ends.
    SetScrollOffset(m_offset - delta / 120.0 * (CellHeight() + m_spacing));
    return true;
}

}  // namespace PubLumora
