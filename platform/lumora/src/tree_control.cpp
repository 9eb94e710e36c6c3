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

TreeItem::~TreeItem()
{
    for (TreeItem* c : m_children) {
        c->m_parent = nullptr;
        c->Release();
    }
    LumAssign(m_data, static_cast<IUnknown*>(nullptr));
    LumAssign(m_row, static_cast<Element*>(nullptr));
}

void TreeItem::SetData(IUnknown* data)
{
    LumAssign(m_data, data);
}

TreeItem* TreeItem::GetChild(int index) const
{
    return (index < 0 || index >= GetChildCount()) ? nullptr : m_children[static_cast<size_t>(index)];
}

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

int TreeItem::GetDepth() const
{
    int d = 0;
    for (TreeItem* p = m_parent; p; p = p->m_parent)
        ++d;
    return d;
}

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
    LumAssign(m_customize, static_cast<ITreeCtrlDateItemCustomize*>(nullptr));
}

void TreeControl::Destroy()
{
    RemoveAll();
    Element::Destroy();
}

void TreeControl::SetItemCustomize(ITreeCtrlDateItemCustomize* customize)
{
    LumAssign(m_customize, customize);
    for (TreeItem* r : m_roots)
        HideRows(r);
    InvalidateLayout();
}

TreeItem* TreeControl::GetRootItem(int index) const
{
    return (index < 0 || index >= GetRootCount()) ? nullptr : m_roots[static_cast<size_t>(index)];
}

TreeItem* TreeControl::InsertItem(TreeItem* parent, TreeItem* after, IUnknown* data)
{
    std::vector<TreeItem*>& list = parent ? parent->m_children : m_roots;
    auto at = list.begin();
    if (after) {
        at = std::find(list.begin(), list.end(), after);
        if (at == list.end())
            return nullptr;
        ++at;
    }
    auto* item = new TreeItem();
    item->m_parent = parent;
    item->SetData(data);
    list.insert(at, item);
    InvalidateLayout();
    return item;
}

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
        LumAssign(item->m_row, static_cast<Element*>(nullptr));
    }
}

BOOL TreeControl::RemoveItem(TreeItem* item)
{
    if (!item)
        return FALSE;
    std::vector<TreeItem*>& list = item->m_parent ? item->m_parent->m_children : m_roots;
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return FALSE;
    Detach(item);
    list.erase(it);
    item->m_parent = nullptr;
    item->Release();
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
    args.item = item ? item->m_row : nullptr;
    RaiseEvent(&args, false);
}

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

void TreeControl::RefreshItem(TreeItem* item)
{
    if (item && item->m_row && m_customize) {
        m_customize->FillItem(item, item->m_row);
        RaiseTree(LUM_EVT_TREE_ITEM_FILLED, item);
        InvalidateLayout();
    }
}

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

void TreeControl::HideRows(TreeItem* item)
{
    if (item->m_row) {
        RemoveChild(item->m_row);
        LumAssign(item->m_row, static_cast<Element*>(nullptr));
    }
    for (TreeItem* c : item->m_children)
        HideRows(c);
}

void TreeControl::ShowRow(TreeItem* item)
{
    Element* row = nullptr;
    std::string error;
    if (m_template.empty() || !LumLoadLayoutText(m_template.c_str(), L"", &row, nullptr, LumCore(), &error)) {
        if (!m_template.empty())
            LumSetLastError("item template of a tree control: " + error);
        row = Element::Create(LUM_KIND_ELEMENT);
        row->SetHeight(20);
    }
    item->m_row = row;  // the reference of the loader
    AddChild(row);
    if (m_customize) {
        m_customize->FillItem(item, row);
        RaiseTree(LUM_EVT_TREE_ITEM_FILLED, item);
    }
}

LumSize TreeControl::MeasureContent(LumSize available)
{
    std::vector<TreeItem*> shown;
    Shown(&shown);
    for (TreeItem* t : shown) {
        if (!t->m_row)
            ShowRow(t);
    }
    LumSize result;
    for (TreeItem* t : shown) {
        double indent = m_indent * t->GetDepth();
        LumMeasure(t->m_row, {std::max(0.0, available.width - indent), INFINITY});
        result.width = std::max(result.width, indent + t->m_row->GetDesiredSize().width);
        result.height += t->m_row->GetDesiredSize().height;
    }
    return result;
}

void TreeControl::ArrangeContent(const LumRect& box)
{
    m_viewport = box;
    std::vector<TreeItem*> shown;
    Shown(&shown);
    double total = 0;
    for (TreeItem* t : shown)
        total += t->m_row ? t->m_row->GetDesiredSize().height : 0;
    m_offset = std::clamp(m_offset, 0.0, std::max(0.0, total - box.height));
    double y = box.y - m_offset;
    for (TreeItem* t : shown) {
        if (!t->m_row)
            continue;
        double indent = m_indent * t->GetDepth();
        double h = t->m_row->GetDesiredSize().height;
        LumArrange(t->m_row, {box.x + indent, y, std::max(0.0, box.width - indent), h});
        y += h;
    }
}

void TreeControl::EnsureVisible(TreeItem* item)
{
    if (!item || !item->IsShown())
        return;
    UpdateLayout(0);
    if (!item->m_row)
        return;
    double top = item->m_row->GetCanvasTop() - m_viewport.y + m_offset;
    double h = item->m_row->GetActualHeight();
    double offset = m_offset;
    if (top < offset)
        offset = top;
    else if (top + h > offset + m_viewport.height)
        offset = top + h - m_viewport.height;
    if (offset != m_offset) {
        m_offset = offset;
        InvalidateLayout();
        RaiseValueEvent(LUM_EVT_SCROLL, offset, LUM_SCROLL_END, false);
    }
}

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
    LumPoint px = PointToWindow(local);
    TreeItem* item = HitTestItem(static_cast<int>(px.x), static_cast<int>(px.y));
    if (!item)
        return false;
    item->AddRef();
    if (args->message.message == WM_LBUTTONDBLCLK && item->HasChildren())
        Expand(item, !item->m_expanded);
    SelectItem(item);
    SetCurrentItem(item);
    item->Release();
    return true;
}

bool TreeControl::OnKey(EventArgs* args)
{
    if (args->message.message != WM_KEYDOWN)
        return false;
    std::vector<TreeItem*> shown;
    Shown(&shown);
    if (shown.empty())
        return false;
    auto at = std::find(shown.begin(), shown.end(), m_current);
    TreeItem* next = nullptr;
    switch (args->message.wParam) {
    case VK_UP:
        next = (at == shown.end()) ? shown.front() : (at == shown.begin() ? *at : *(at - 1));
        break;
    case VK_DOWN:
        next = (at == shown.end()) ? shown.front() : (at + 1 == shown.end() ? *at : *(at + 1));
        break;
    case VK_LEFT:
        if (!m_current)
            return false;
        if (m_current->m_expanded)
            Expand(m_current, FALSE);
        else
            next = m_current->m_parent;
        break;
    case VK_RIGHT:
        if (!m_current)
            return false;
        if (m_current->HasChildren() && !m_current->m_expanded)
            Expand(m_current, TRUE);
        else
            next = m_current->GetChild(0);
        break;
    default:
        return false;
    }
    if (next) {
        SelectItem(next);
        SetCurrentItem(next);
        EnsureVisible(next);
    }
    return true;
}

bool TreeControl::OnWheel(EventArgs* args, int delta)
{
    double step = 3 * 20;  // three rows of the default height
    m_offset = std::max(0.0, m_offset - delta / 120.0 * step);
    InvalidateLayout();
    return true;
}

}  // namespace PubLumora

PubLumora::TreeItem* LumGetEventTreeItem(PubLumora::EventArgs* args)
{
    return args ? static_cast<PubLumora::TreeItem*>(args->treeItem) : nullptr;
}
