// The combo box: items with their data, the selection, the drop-down list in a popup window
// (pointer highlight, keys, closing rules) and the edit mode with its typed text.
#include <algorithm>

#include "app_core.h"
#include "popup_place.h"
#include "lumora/controls.h"
#include "win/desktop.h"
#include "win/window.h"

namespace PubLumora {

namespace {
constexpr double kRowHeight = 20;
constexpr int kMaxRows = 10;
constexpr double kArrowWidth = 20; // the drawn arrow at the right edge
constexpr LumColor kHighlight = 0xFF3574F0;

ComboBox* g_open = nullptr; // the combo whose list is open (not held; it closes as it goes)

bool Down(int vk)
{
    return GetKeyState(vk) < 0;
}

int RowOf(Element* e)
{
    for (; e; e = e->GetParent()) {
        if (e->GetType() == LUM_KIND_TEXT && e->GetTag() > 0)
            return static_cast<int>(e->GetTag()) - 1;
    }
    return -1;
}
} // namespace

ComboBox* ComboBox::Create()
{
    return new ComboBox();
}

ComboBox::ComboBox() : Element(LUM_KIND_COMBO)
{
    SetFocusable(TRUE);
}

ComboBox::~ComboBox()
{
    CloseDropDown(false);
}

void ComboBox::Destroy()
{
    CloseDropDown(false);
    Element::Destroy();
}

int ComboBox::AddItem(const wchar_t* text)
{
    m_items.push_back(Item{text ? text : L"", 0});
    InvalidateLayout();
    return GetItemCount() - 1;
}

void ComboBox::ClearItems()
{
    CloseDropDown(false);
    m_items.clear();
    // Emptying raises nothing, as a list reset does not: handlers would read a row that is gone.
    m_selected = -1;
    InvalidateLayout();
}

const wchar_t* ComboBox::GetItemText(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)].text.c_str();
}

BOOL ComboBox::SetItemData(int index, INT_PTR data)
{
    if (index < 0 || index >= GetItemCount())
        return FALSE;
    m_items[static_cast<size_t>(index)].data = data;
    return TRUE;
}

INT_PTR ComboBox::GetItemData(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return 0;
    return m_items[static_cast<size_t>(index)].data;
}

BOOL ComboBox::SetSelectedIndex(int index)
{
    if (index < -1 || index >= GetItemCount())
        return FALSE;
    if (index == m_selected)
        return TRUE;
    m_selected = index;
    if (m_editMode && index >= 0) {
        std::wstring text = m_items[static_cast<size_t>(index)].text;
        Element::SetText(text.c_str());
        m_field.Select(0, static_cast<int>(text.size()), text.size());
    }
    InvalidateLayout();
    EventArgs args;
    args.eventId = LUM_EVT_COMBO_SELECTION_CHANGED;
    args.itemIndex = index;
    RaiseEvent(&args, true);
    return TRUE;
}

void ComboBox::SetEditMode(BOOL on)
{
    m_editMode = on != 0;
    size_t n = wcslen(Element::GetText());
    m_field.Select(static_cast<int>(n), static_cast<int>(n), n);
    InvalidateLayout();
}

void ComboBox::SetText(const wchar_t* text)
{
    std::wstring t = text ? text : L"";
    int max = m_field.GetMaxLength();
    if (max > 0 && t.size() > static_cast<size_t>(max))
        t.resize(static_cast<size_t>(max));
    std::wstring before = Element::GetText();
    Element::SetText(t.c_str());
    m_field.Follow(before, t);
}

void ComboBox::SetSel(int start, int end)
{
    size_t n = wcslen(Element::GetText());
    if (start < 0)
        m_field.Select(m_field.GetCaret(), m_field.GetCaret(), n);
    else
        m_field.Select(start, end < 0 ? static_cast<int>(n) : end, n);
    InvalidateLayout();
}

void ComboBox::GetSel(int* start, int* end) const
{
    if (start)
        *start = m_field.GetSelStart();
    if (end)
        *end = m_field.GetSelEnd();
}

BOOL ComboBox::IsDropDownOpen() const
{
    return m_popup != nullptr;
}

BOOL ComboBox::OpenDropDown()
{
    if (m_popup)
        return TRUE;
    CAppCore* core = LumCore();
    Window* owner = GetWindow();
    if (!core || !owner || !owner->GetHandle() || !IsEnabled() || !IsVisible() || m_items.empty())
        return FALSE;
    if (g_open)
        g_open->CloseDropDown(false);

    LumRect r = GetActualRect();
    int rows = std::min(GetItemCount(), kMaxRows);
    auto root = LumPtr<Element>::Adopt(Element::Create(LUM_KIND_BORDER));
    root->SetBackground(0xFFFFFFFF);
    root->SetBorder(0xFF7A7A7A, 1);
    root->SetPadding(1, 1, 1, 1);
    auto scroll = LumPtr<ScrollPanel>::Adopt(ScrollPanel::Create());
    auto stack = LumPtr<Element>::Adopt(Element::Create(LUM_KIND_STACK_PANEL));
    for (int i = 0; i < GetItemCount(); ++i) {
        auto row = LumPtr<Element>::Adopt(Element::Create(LUM_KIND_TEXT));
        row->SetText(m_items[static_cast<size_t>(i)].text.c_str());
        row->SetHeight(kRowHeight);
        row->SetPadding(4, 2, 4, 2);
        row->SetFontSize(GetFontSize());
        row->SetTag(i + 1);
        stack->AddChild(row);
    }
    scroll->AddChild(stack);
    root->AddChild(scroll);
    root->AddHandler(LUM_EVT_HOVER_MOVE, this, &ComboBox::OnListHover);
    root->AddHandler(LUM_EVT_POINTER_PRESSED, this, &ComboBox::OnListPress);
    root->AddHandler(LUM_EVT_POINTER_RELEASED, this, &ComboBox::OnListRelease);
    root->AddHandler(LUM_EVT_KEY_DOWN, this, &ComboBox::OnListKey);

    // Below the box, or above it when the work area ends first; never off the work area.
    double scale = owner->GetLayoutScale();
    int width = std::max(1, static_cast<int>(r.width * scale + 0.5));
    // Rows, then a border and a padding of 1 on each side.
    int height = static_cast<int>((rows * kRowHeight + 4) * scale + 0.5);
    POINT top{static_cast<LONG>(r.x * scale), static_cast<LONG>(r.y * scale)};
    ClientToScreen(owner->GetHandle(), &top);
    int boxHeight = static_cast<int>(r.height * scale + 0.5);
    POINT at = LumPlaceBeside({top.x, top.y, top.x + width, top.y + boxHeight}, width, height);
    // A popup: pressed on, it leaves the keyboard with the box (the box closes the list when it
    // loses the focus, which would come before the release that chooses the row).
    auto popup = LumPtr<Window>::Adopt(core->app->CreateWindow(
        WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP, L"LumComboList", at.x, at.y, width, height, owner));
    if (!popup)
        return FALSE;
    popup->SetLayoutScale(scale);
    popup->SetContent(root, 1);
    popup->Show(SW_SHOWNOACTIVATE);
    m_popup = std::move(popup);
    m_list = std::move(stack);
    g_open = this;
    m_self.Reset(this); // the open list keeps the box alive until it closes
    Highlight(m_selected);
    return TRUE;
}

void ComboBox::CloseDropDown(bool choose)
{
    if (!m_popup)
        return;
    LumPtr<ComboBox> self = std::move(m_self); // let go when all below is done
    LumPtr<Window> popup = std::move(m_popup);
    m_list = nullptr;
    if (g_open == this)
        g_open = nullptr;
    int chosen = m_highlight;
    m_highlight = -1;
    popup->Destroy();
    popup = nullptr;
    if (choose && chosen >= 0) {
        // In edit mode a choice replaces the typed text even when it names the entry chosen
        // before, and says so.
        if (m_editMode && chosen == m_selected)
            m_selected = -1;
        SetSelectedIndex(chosen);
    }
    InvalidateLayout();
}

void ComboBox::Highlight(int index)
{
    if (!m_list)
        return;
    m_highlight = (index >= 0 && index < GetItemCount()) ? index : -1;
    for (int i = 0; i < m_list->GetChildCount(); ++i) {
        Element* row = m_list->GetChild(i);
        bool on = i == m_highlight;
        row->SetBackground(on ? kHighlight : 0);
        row->SetForeground(on ? 0xFFFFFFFF : 0);
    }
    if (m_highlight >= 0)
        static_cast<ScrollPanel*>(m_list->GetParent())->ShowItem(m_highlight);
}

int ComboBox::OnListHover(Element* sender, EventArgs* args)
{
    int row = RowOf(LumGetEventSource(args));
    if (row >= 0 && row != m_highlight)
        Highlight(row);
    return 0;
}

int ComboBox::OnListPress(Element* sender, EventArgs* args)
{
    int row = RowOf(LumGetEventSource(args));
    if (row >= 0)
        Highlight(row);
    LumSetEventHandled(args, TRUE);
    return 0;
}

int ComboBox::OnListRelease(Element* sender, EventArgs* args)
{
    // The release over a row chooses it; one over the border or outside keeps the list.
    if (!m_popup)
        return 0;
    POINT at = LumGetMousePosition(args);
    Element* under = m_popup->HitTest(at.x, at.y);
    int row = RowOf(under);
    if (row >= 0) {
        m_highlight = row;
        LumPtr<ComboBox> keep(this);
        CloseDropDown(true);
    }
    return 0;
}

int ComboBox::OnListKey(Element* sender, EventArgs* args)
{
    const MSG* m = LumGetEventMessage(args);
    if (m && ListKey(static_cast<UINT>(m->wParam)))
        LumSetEventHandled(args, TRUE);
    return 0;
}

// Keys of an open list; false for keys it leaves to others.
bool ComboBox::ListKey(UINT vk)
{
    if (!m_popup)
        return false;
    LumPtr<ComboBox> keep(this); // a choice's handlers may let the box go
    bool taken = true;
    switch (vk) {
    case VK_DOWN:
        Highlight(std::min(m_highlight + 1, GetItemCount() - 1));
        break;
    case VK_UP:
        Highlight(std::max(m_highlight - 1, 0));
        break;
    case VK_PRIOR:
    case VK_HOME:
        Highlight(0);
        break;
    case VK_NEXT:
    case VK_END:
        Highlight(GetItemCount() - 1);
        break;
    case VK_RETURN:
    case VK_F4:
        CloseDropDown(true);
        break;
    case VK_ESCAPE:
        CloseDropDown(false);
        break;
    default:
        taken = false;
        break;
    }
    return taken;
}

bool ComboBox::OnKey(EventArgs* args)
{
    UINT msg = args->message.message;
    UINT vk = static_cast<UINT>(args->message.wParam);
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) {
        if (m_popup) {
            // Alt+Up or Alt+Down closes the list choosing what is highlighted.
            if ((vk == VK_UP || vk == VK_DOWN) && (msg == WM_SYSKEYDOWN || Down(VK_MENU))) {
                CloseDropDown(true);
                return true;
            }
            return ListKey(vk);
        }
        if (vk == VK_F4 || (vk == VK_DOWN && (msg == WM_SYSKEYDOWN || Down(VK_MENU))))
            return OpenDropDown() || true;
        if (msg == WM_KEYDOWN && vk == VK_DOWN) {
            if (m_selected + 1 < GetItemCount())
                SetSelectedIndex(m_selected + 1);
            return true;
        }
        if (msg == WM_KEYDOWN && vk == VK_UP) {
            if (m_selected > 0)
                SetSelectedIndex(m_selected - 1);
            return true;
        }
    }
    if (!m_editMode || (msg != WM_KEYDOWN && msg != WM_CHAR))
        return false;
    std::wstring text = Element::GetText();
    bool refused = false;
    bool handled = msg == WM_KEYDOWN ? m_field.KeyDown(vk, Down(VK_SHIFT), Down(VK_CONTROL), text, &refused)
                                     : m_field.Char(static_cast<wchar_t>(vk), text, &refused);
    if (!handled)
        return false;
    if (refused)
        MessageBeep(0);
    if (text != Element::GetText()) {
        Element::SetText(text.c_str());
        InvalidateLayout();
        EventArgs changed;
        changed.eventId = LUM_EVT_COMBO_TEXT_CHANGED;
        RaiseEvent(&changed, true);
    }
    InvalidateLayout();
    return true;
}

bool ComboBox::OnPointerPressed(EventArgs* args, LumPoint local)
{
    if (m_editMode) {
        // In edit mode the text takes the press; only the arrow opens the list.
        LumRect r = GetActualRect();
        if (local.x < r.x + r.width - kArrowWidth) {
            size_t n = wcslen(Element::GetText());
            m_field.Select(static_cast<int>(n), static_cast<int>(n), n);
            InvalidateLayout();
            return true;
        }
    }
    if (m_popup)
        CloseDropDown(false);
    else
        OpenDropDown();
    return true;
}

void ComboBox::OnFocusChanged(bool got)
{
    if (!got)
        CloseDropDown(false);
}

// A press anywhere but in the open list closes it unchanged; a press on the box itself only
// closes it (it does not open again). Answers true when the press is used up.
bool LumComboListPress(Window* window, Element* target)
{
    ComboBox* open = g_open;
    if (!open || open->GetPopupWindow() == window)
        return false;
    bool onBox = target && (target == open || open->IsAncestorOf(target));
    open->CloseDropDown(false);
    return onBox;
}

// Keys reach an open list before a dialog's own key handlers (Esc must not close the dialog).
bool LumComboListKey(UINT msg, WPARAM key)
{
    if (!g_open || (msg != WM_KEYDOWN && msg != WM_SYSKEYDOWN))
        return false;
    ComboBox* open = g_open;
    switch (key) {
    case VK_ESCAPE:
    case VK_RETURN:
        open->CloseDropDown(key == VK_RETURN);
        return true;
    default:
        return false;
    }
}

} // namespace PubLumora
