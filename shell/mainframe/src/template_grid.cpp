// The template grid wrapper: item array, item UI customizer and the grid control.
#include "mainframe/template_grid.h"

#include <iterator>

#include "lumora/events.h"

namespace {

// Grid events in the order of the control's slots 9 to 22.
constexpr UINT kGridEvents[] = {
    LUM_EVT_GRID_ITEM_SELECTED,
    LUM_EVT_GRID_ITEM_UNSELECTED,
    LUM_EVT_GRID_ITEM_CLICK,
    LUM_EVT_GRID_ITEM_DOUBLE_CLICK,
    LUM_EVT_GRID_SELECTION_BEGIN,
    LUM_EVT_GRID_SELECTION_END,
    LUM_EVT_LOADED,
    LUM_EVT_GRID_SCROLLED,
    LUM_EVT_GRID_ITEMS_REALIZED,
    LUM_EVT_GRID_VISIBLE_RANGE,
    LUM_EVT_MOUSE_WHEEL,
    LUM_EVT_KEY_DOWN,
    LUM_EVT_KEY_UP,
    LUM_EVT_SIZE_CHANGED,
};

} // namespace

// ---- CMyGridItemArray ----

CMyGridItemArray::~CMyGridItemArray()
{
    // Going through RemoveAll gives each remaining item its Detach as well as its Release, just as
    // an explicit clear does.
    RemoveAll();
}

// The caller receives its own reference and must release it. GetAt returns the same item without
// one, for use inside the wrapper while the array keeps it alive.
IUnknown* CMyGridItemArray::GetItem(int index)
{
    CGridItemBase* item = GetAt(index);
    if (item)
        item->AddRef();
    return item;
}

CGridItemBase* CMyGridItemArray::GetAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[static_cast<size_t>(index)];
}

void CMyGridItemArray::InsertAt(int index, CGridItemBase* item)
{
    // An index equal to the count is accepted and appends: with 3 items, 0 to 3 are valid.
    // Anything else, or a null item, is ignored before the item is touched.
    if (!item || index < 0 || index > static_cast<int>(m_items.size()))
        return;
    // Each stored item carries one Attach and one reference, and RemoveAll undoes both. An item
    // inserted twice is therefore also detached and released twice.
    item->Attach();
    item->AddRef();
    m_items.insert(m_items.begin() + index, item);
}

void CMyGridItemArray::RemoveAll()
{
    std::vector<CGridItemBase*> items;
    // The member is empty before the first Detach, so code reached from an item sees an empty
    // array rather than released pointers. Detach has to precede Release, which may destroy the
    // item.
    items.swap(m_items);
    for (CGridItemBase* item : items) {
        item->Detach();
        item->Release();
    }
}

// ---- CGridItemUICustomize ----

CGridItemUICustomize::CGridItemUICustomize(CMyTemplateGridCtrl* control) : m_pControl(control)
{
    // This reference keeps the control alive for as long as the customizer points to it, while the
    // control keeps the customizer in m_pCustomize. The circle is broken by ResetControl, so
    // Uninit must run before the control can go away.
    if (m_pControl)
        m_pControl->AddRef();
}

CGridItemUICustomize::~CGridItemUICustomize()
{
    ResetControl();
}

void CGridItemUICustomize::ResetControl()
{
    // The member is cleared before Release, which may destroy the control; a repeated call then
    // finds null and does nothing.
    CMyTemplateGridCtrl* control = m_pControl;
    m_pControl = nullptr;
    if (control)
        control->Release();
}

HRESULT CGridItemUICustomize::InternalQueryInterface(REFIID riid, void** ppv)
{
    // Both identifiers get the same base pointer, so a caller comparing them sees one object.
    if (riid == IID_IUnknown || riid == IID_CGridItemUICustomize)
        return Galvane3::GVAnswerInterface(static_cast<PubLumora::IDCDataItemUICustomize*>(this), ppv);
    return E_FAIL;
}

PubLumora::Element* CGridItemUICustomize::CreateItemUI(IUnknown* first, int index,
                                                       PubLumora::Element* container)
{
    // After ResetControl the grid may still hold this object and call it; the calls then find no
    // control and return without creating anything.
    CGridItemBase* item = m_pControl ? m_pControl->GetItem(index) : nullptr;
    return item ? item->CreateUI(first, index, container) : nullptr;
}

int CGridItemUICustomize::UpdateItemUI(IUnknown* first, int index, PubLumora::Element* container)
{
    if (!m_pControl)
        return 0;
    PubLumora::TemplateGrid* grid = m_pControl->GetGrid();
    // The selection state is asked from the grid at each update and handed to the item, so it does
    // not rely on the item having heard of every change. Without an item the state itself is
    // returned.
    int selected = grid && grid->IsSelected(index) ? 1 : 0;
    CGridItemBase* item = m_pControl->GetItem(index);
    return item ? item->UpdateUI(first, index, container, selected) : selected;
}

PubLumora::Element* CGridItemUICustomize::ReleaseItemUI(IUnknown* first, int index,
                                                        PubLumora::Element* container)
{
    CGridItemBase* item = m_pControl ? m_pControl->GetItem(index) : nullptr;
    // A container the grid reuses for another item is not this item's any more.
    if (!item || !container || item->GetElement() != container)
        return nullptr;
    return item->ReleaseUI(first, index, container);
}

// ---- CMyTemplateGridCtrl ----

CMyTemplateGridCtrl::CMyTemplateGridCtrl(PubLumora::TemplateGrid* grid, CMyTemplateGridCallBack* callback)
    : m_pGrid(grid), m_pCallback(callback)
{
    if (m_pGrid) {
        // The two flags are added to the style the grid already has, so settings from its layout
        // survive.
        m_pGrid->SetStyle(m_pGrid->GetStyle() | LUM_GRID_STYLE_MULTISELECT | LUM_GRID_STYLE_FOCUS_FRAME);
        m_pGrid->SetItemSpacing(3);
    }
}

CMyTemplateGridCtrl::~CMyTemplateGridCtrl()
{
    DropCustomize();
    m_pGrid = nullptr;
    m_pItems = nullptr;
}

void CMyTemplateGridCtrl::DropCustomize()
{
    // The local pointer keeps the customizer alive while the member is cleared and ResetControl
    // runs, even if the member held the last reference.
    CGVAutoPtr<CGridItemUICustomize> customize(m_pCustomize);
    m_pCustomize = nullptr;
    if (customize)
        customize->ResetControl();
}

int CMyTemplateGridCtrl::Init()
{
    if (!m_pGrid)
        return 0;
    // Any earlier customizer is cut loose first, since its reference would otherwise keep this
    // control alive. Init has to come before SetItemArray, which hands m_pCustomize to the grid.
    DropCustomize();
    m_pCustomize = new CGridItemUICustomize(this);
    AttachEvents(1);
    return 1;
}

void CMyTemplateGridCtrl::Uninit()
{
    // The grid may hold the last outside reference: keep this object alive to the end.
    CGVAutoPtr<CMyTemplateGridCtrl> self(this);
    // Handlers go first, while m_pGrid is still set, so events raised by clearing the grid no
    // longer arrive here. The grid then lets go of the customizer and the array before this object
    // drops its own pointers to them.
    AttachEvents(0);
    if (m_pGrid) {
        m_pGrid->SetItemCustomize(nullptr);
        m_pGrid->SetDataArray(nullptr);
    }
    m_pGrid = nullptr;
    DropCustomize();
    m_pItems = nullptr;
    m_nVisible = 0;
}

int CMyTemplateGridCtrl::ShowGrid(int visible)
{
    // The state is recorded even when there is no grid, and the result is 1 in either case.
    m_nVisible = visible;
    if (m_pGrid)
        m_pGrid->SetVisibility(visible ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
    return 1;
}

void CMyTemplateGridCtrl::AttachEvents(int attach)
{
    if (!m_pGrid)
        return;
    // Adding and removing walk the same table, so the two stay matched. A new event needs an entry
    // there and a case in OnGridEvent, whose default ignores it.
    for (UINT id : kGridEvents) {
        if (attach)
            m_pGrid->AddHandler(id, this, &CMyTemplateGridCtrl::OnGridEvent);
        else
            m_pGrid->RemoveHandler(id, this, &CMyTemplateGridCtrl::OnGridEvent);
    }
}

int CMyTemplateGridCtrl::OnGridEvent(PubLumora::Element* sender, PubLumora::EventArgs* args)
{
    if (!args)
        return 0;
    CGVAutoPtr<CMyTemplateGridCtrl> self(this); // a handler may release the last reference
    switch (LumGetEventId(args)) {
    case LUM_EVT_GRID_ITEM_SELECTED:
        return OnItemSelected(sender, args);
    case LUM_EVT_GRID_ITEM_UNSELECTED:
        return OnItemUnselected(sender, args);
    case LUM_EVT_GRID_ITEM_CLICK:
        return OnItemNotifyA(sender, args);
    case LUM_EVT_GRID_ITEM_DOUBLE_CLICK:
        return OnItemNotifyB(sender, args);
    case LUM_EVT_GRID_SELECTION_BEGIN:
        return OnSelectionBegin(sender, args);
    case LUM_EVT_GRID_SELECTION_END:
        return OnSelectionEnd(sender, LumGetEventFlag(args));
    case LUM_EVT_LOADED:
        return OnGridLoaded(sender, args);
    case LUM_EVT_GRID_SCROLLED:
        return OnGridScrolled(sender, args);
    case LUM_EVT_GRID_ITEMS_REALIZED:
        return OnItemsRealized(sender, args);
    case LUM_EVT_GRID_VISIBLE_RANGE:
        return OnVisibleRangeChanged(sender, args);
    case LUM_EVT_MOUSE_WHEEL:
        return OnMouseWheel(sender, args);
    case LUM_EVT_KEY_DOWN:
    case LUM_EVT_KEY_UP:
        // A key the wrapper used is done: the grid's own key handling stays out.
        if (LumGetEventId(args) == LUM_EVT_KEY_DOWN ? OnKeyDown(sender, args) : OnKeyUp(sender, args))
            LumSetEventHandled(args, TRUE);
        return 0;
    case LUM_EVT_SIZE_CHANGED:
        return OnSizeChanged(sender, args);
    default:
        return 0;
    }
}

CGridItemBase* CMyTemplateGridCtrl::EventItem(PubLumora::EventArgs* args, int* index) const
{
    *index = LumGetEventItemIndex(args);
    // An index outside the array, such as -1 for no item, gives null, and the handlers that use
    // this method then do nothing. The returned item carries no extra reference.
    return GetItem(*index);
}

int CMyTemplateGridCtrl::OnItemSelected(PubLumora::Element* sender, PubLumora::EventArgs* args)
{
    int index = -1;
    CGridItemBase* item = EventItem(args, &index);
    if (!item)
        return 0;
    // Without a callback every index is allowed. An event that has no item returned earlier, so it
    // leaves the current index as it was.
    bool allowed = !m_pCallback || m_pCallback->CanSelectItem(index);
    // A refused index still becomes the current one; only the item is not told.
    m_nCurrentIndex = index;
    if (allowed)
        item->OnSelectChanged(1, index, m_nSelectionMode);
    return 0;
}

int CMyTemplateGridCtrl::OnItemUnselected(PubLumora::Element* sender, PubLumora::EventArgs* args)
{
    int index = -1;
    if (CGridItemBase* item = EventItem(args, &index))
        item->OnSelectChanged(0, index, m_nSelectionMode);
    return 0;
}

int CMyTemplateGridCtrl::OnItemNotifyA(PubLumora::Element* first, PubLumora::EventArgs* args)
{
    int index = -1;
    if (CGridItemBase* item = EventItem(args, &index))
        item->OnItemNotifyA(first, args, index);
    return 0;
}

int CMyTemplateGridCtrl::OnItemNotifyB(PubLumora::Element* first, PubLumora::EventArgs* args)
{
    int index = -1;
    if (CGridItemBase* item = EventItem(args, &index))
        item->OnItemNotifyB(first, args, index);
    return 0;
}

int CMyTemplateGridCtrl::OnSelectionBegin(PubLumora::Element* sender, PubLumora::EventArgs* args)
{
    // The mode set here goes to the items with each later select or unselect notice, until
    // SetSelection stores another one.
    m_nSelectionMode = 1;
    return 0;
}

int CMyTemplateGridCtrl::OnSelectionEnd(PubLumora::Element* sender, int flag)
{
    if (!flag || !m_pGrid)
        return 0;
    // With several items selected, dropping one still leaves a first selected index, so nothing
    // needs restoring.
    if (m_pGrid->GetSelectedIndex(0) != -1)
        return 0;
    // The user ended a selection with nothing selected (a Ctrl-click on the only selected
    // item): the grid is never left without a selection while it has items.
    int index = m_nCurrentIndex;
    // The last current index is selected again: 3 stays 3. If there was none, -1 becomes 0, the
    // first item, and with an empty or absent array the method has already returned.
    if (index == -1) {
        if (!m_pItems || m_pItems->GetCount() == 0)
            return 0;
        index = 0;
    }
    SetSelection(1, index, index);
    m_pGrid->SetFocusIndex(index);
    m_nCurrentIndex = index;
    return 0;
}

void CMyTemplateGridCtrl::SetItemArray(CMyGridItemArray* items)
{
    m_pItems = items;
    if (!m_pGrid)
        return;
    // The old array and customizer are taken off before the new ones are set, so the grid does not
    // combine the new array with what was there. Passing null stops at this point and leaves the
    // grid empty.
    m_pGrid->SetDataArray(nullptr);
    m_pGrid->SetItemCustomize(nullptr);
    if (!items)
        return;
    m_pGrid->SetDataArray(items);
    m_pGrid->SetItemCustomize(m_pCustomize);
    if (items->GetCount() > 0) {
        // An index from the previous array means nothing in the new one. With -1, OnSelectionEnd
        // falls back to item 0 if it has to restore a selection.
        m_nCurrentIndex = -1;
        m_pGrid->UnselectAll();
    }
}

void CMyTemplateGridCtrl::SetSelection(int mode, int first, int index)
{
    // The mode is stored before SelectRange, so items notified as a result of that call receive
    // the new mode and not the previous one.
    m_nSelectionMode = mode;
    if (!m_pGrid)
        return;
    m_pGrid->SelectRange(first, index, 1);
    // The view follows the second index, not the start of the range: first 2 and index 6 scroll to
    // item 6.
    m_pGrid->ScrollIntoView(index);
}

CGridItemBase* CMyTemplateGridCtrl::GetItem(int index) const
{
    return m_pItems ? m_pItems->GetAt(index) : nullptr;
}

void CMyTemplateGridCtrl::AppendItem(CGridItemBase* item)
{
    if (!m_pGrid || !m_pItems)
        return;
    // The count is read before the insert, so it is the new item's index: with 4 items the new one
    // gets 4, and just that position is invalidated. Without a grid or an array the item is not
    // stored and no reference is taken.
    int index = m_pItems->GetCount();
    m_pItems->InsertAt(index, item);
    m_pGrid->InvalidateItem(index);
}
