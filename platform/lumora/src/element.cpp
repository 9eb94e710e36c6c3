// The element tree: children, lookup by name, state that reaches up the tree (visibility,
// enabled), geometry conversions and the routing of events to handlers.
#include "lumora/element.h"

#include <algorithm>
#include <cstring>

#include "app_core.h"
#include "tool_tip.h"
#include "win/desktop.h"
#include "win/window.h"
#include "lumora/application.h"
#include "lumora/browser_host.h"
#include "lumora/controls.h"
#include "lumora/photo_viewer.h"
#include "lumora/template_grid.h"
#include "lumora/tree_control.h"

namespace PubLumora {

// Picks the class for a kind. A kind without a case becomes a plain Element that carries the
// number, while a storyboard yields null, so callers have to check the result.
Element* Element::Create(int kind)
{
    switch (kind) {
    case LUM_KIND_BUTTON: return Button::Create();
    case LUM_KIND_CHECKBOX: return CheckBox::Create();
    case LUM_KIND_EDIT: return Edit2::Create();
    case LUM_KIND_COMBO: return ComboBox::Create();
    case LUM_KIND_SLIDER: return Slider::Create();
    case LUM_KIND_SCROLL_PANEL: return ScrollPanel::Create();
    case LUM_KIND_GRID_PANEL: return Grid::Create();
    case LUM_KIND_IMAGE: return Image::Create();
    case LUM_KIND_TEMPLATE_GRID: return TemplateGrid::Create();
    case LUM_KIND_TREE: return TreeControl::Create();
    case LUM_KIND_PHOTO_VIEWER: return PhotoViewer::Create();
    case LUM_KIND_MENU_ITEM: return MenuItem::Create();
    case LUM_KIND_BROWSER_HOST: return EmbedWebBrowser::Create();
    case LUM_KIND_STORYBOARD: return nullptr;
    default: return new Element(kind);
    }
}

Element::~Element()
{
    // Children and the transform can outlive this element through references held elsewhere, so
    // their back pointers to it are cleared here and do not dangle.
    DetachChildren();
    SetRenderTransform(nullptr);
}

void Element::SetToolTip(const wchar_t* text)
{
    std::wstring next = text ? text : L"";
    // Setting the same text again returns early, so the tooltip code is told only of real changes.
    // Null counts as empty text.
    if (next == m_toolTip)
        return;
    m_toolTip = std::move(next);
    LumToolTipTextChanged(this);
}

// Gives the element a transform, or takes it away with null. A transform has one owner at a time:
// setting one that another element holds first clears it there, so m_owner and m_transform keep
// pointing at each other.
void Element::SetRenderTransform(LumRotateTransform* transform)
{
    if (transform == m_transform)
        return;
    LumPtr<LumRotateTransform> next(transform); // held before its old owner lets it go
    if (next) {
        if (next->m_owner)
            next->m_owner->SetRenderTransform(nullptr);
        next->m_owner = this;
    }
    // The old transform may live on in other hands, so it forgets this element before the
    // reference to it is replaced.
    if (m_transform)
        m_transform->m_owner = nullptr;
    m_transform = std::move(next);
    InvalidateLayout();
}

void Element::DetachChildren()
{
    // The list is emptied before any reference drops, so code that runs while a child goes away
    // finds no half-released children here. The local vector releases them at the end of the
    // function.
    std::vector<LumPtr<Element>> children = std::exchange(m_children, {});
    for (Element* c : children)
        c->m_parent = nullptr;
}

// Takes the element out of use: the core lets go of it while it is still in the tree with its
// handlers bound, then the handlers, the host window and the parent follow. Its own children stay
// attached to it.
void Element::Destroy()
{
    if (CAppCore* core = LumCore())
        core->ElementLeaving(this);
    m_handlers.clear();
    if (m_hostWindow) {
        Window* w = m_hostWindow;
        if (w->GetContent() == this)
            w->SetContent(nullptr, 0);
        m_hostWindow = nullptr;
    }
    // This comes last because the parent's reference may be the final one. Nothing may touch a
    // member after it.
    if (m_parent)
        m_parent->RemoveChild(this);
}

Element* Element::GetChild(int index) const
{
    if (index < 0 || index >= GetChildCount())
        return nullptr;
    return m_children[static_cast<size_t>(index)];
}

BOOL Element::AddChild(Element* child)
{
    return InsertChild(GetChildCount(), child);
}

// Adds a child at an index, moving it from its old parent if it has one. It refuses null, a
// negative index, the element itself and its ancestors, since the latter two would close the tree
// into a loop and the walks up m_parent would not end.
BOOL Element::InsertChild(int index, Element* child)
{
    if (!child || child == this || child->IsAncestorOf(this) || index < 0)
        return FALSE;
    LumPtr<Element> held(child); // its old parent's reference goes next
    if (child->m_parent)
        child->m_parent->RemoveChild(child);
    // The index is clamped only after the removal, which may have shortened this very list. With
    // children A, B, C, inserting A at 3 first leaves B, C, then clamps to 2 and gives B, C, A.
    index = std::min(index, GetChildCount());
    m_children.insert(m_children.begin() + index, std::move(held));
    child->m_parent = this;
    InvalidateLayout();
    return TRUE;
}

BOOL Element::RemoveChild(Element* child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (!child || it == m_children.end())
        return FALSE;
    LumPtr<Element> held = *it; // the focus and tooltip let go of it before it goes
    if (CAppCore* core = LumCore())
        core->ElementLeaving(child);
    // Looked up again because ElementLeaving may have changed the list, which would leave the
    // earlier iterator invalid.
    it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end())
        m_children.erase(it);
    child->m_parent = nullptr;
    InvalidateLayout();
    return TRUE;
}

// Walks up from the other element's parent, so an element is not its own ancestor. Null gives
// FALSE.
BOOL Element::IsAncestorOf(Element* other) const
{
    for (Element* p = other ? other->m_parent : nullptr; p; p = p->m_parent) {
        if (p == this)
            return TRUE;
    }
    return FALSE;
}

namespace {
// Tests the element itself before its children, in child order, so of several elements with the
// same name the first one in tree order wins.
Element* FindDepthFirst(Element* e, const char* name)
{
    if (strcmp(e->GetName(), name) == 0)
        return e;
    for (int i = 0; i < e->GetChildCount(); ++i) {
        if (Element* found = FindDepthFirst(e->GetChild(i), name))
            return found;
    }
    return nullptr;
}
}  // namespace

// On success the caller receives a reference of its own and has to release it. On failure the out
// pointer is null, and an empty name finds nothing, though unnamed elements would match it.
BOOL Element::FindName(const char* name, Element** out)
{
    if (!out)
        return FALSE;
    *out = nullptr;
    if (!name || !*name)
        return FALSE;
    *out = LumAddRef(FindDepthFirst(this, name));
    return *out != nullptr;
}

namespace {
LumRotateTransform* FindTransform(Element* e, const char* name)
{
    if (e->GetRenderTransform() && strcmp(e->GetRenderTransform()->GetName(), name) == 0)
        return e->GetRenderTransform();
    for (int i = 0; i < e->GetChildCount(); ++i)
        if (LumRotateTransform* t = FindTransform(e->GetChild(i), name))
            return t;
    return nullptr;
}
}  // namespace

// Looks for an element first and for a render transform only when no element has the name, so an
// element hides a transform of the same name.
BOOL Element::FindObject(const char* name, Object** out)
{
    LumPtr<Element> e;
    FindName(name, e.Out());
    LumPtr<Object> found = std::move(e);
    if (!found && name && *name)
        found.Reset(FindTransform(this, name));
    BOOL any = found ? TRUE : FALSE;
    // The caller takes over the reference. With a null out pointer the call still tells whether
    // the name exists, and the reference is dropped on return.
    if (out)
        *out = found.Detach();
    return any;
}

Element* Element::GetRoot()
{
    Element* e = this;
    while (e->m_parent)
        e = e->m_parent;
    return e;
}

// Only the root's m_hostWindow counts, so the answer follows the element as its subtree moves
// between trees. A detached tree has no window.
Window* Element::GetWindow() const
{
    const Element* e = this;
    while (e->m_parent)
        e = e->m_parent;
    return e->m_hostWindow;
}

HWND Element::GetWindowHandle() const
{
    Window* w = GetWindow();
    return w ? w->GetHandle() : nullptr;
}

// Visible means that the element and each ancestor are visible and that the root sits in a shown
// window. A tree without a window is therefore not visible.
BOOL Element::IsVisible() const
{
    const Element* e = this;
    for (; e; e = e->m_parent) {
        if (e->m_visibility != LUM_VISIBLE)
            return FALSE;
        // Stops with e still on the root, whose window is asked after the loop.
        if (!e->m_parent)
            break;
    }
    return e && e->m_hostWindow && e->m_hostWindow->IsShown();
}

void Element::SetVisibility(int visibility)
{
    // Any value other than visible or hidden is stored as collapsed, so the rest of the code has
    // three states to deal with.
    if (visibility != LUM_VISIBLE && visibility != LUM_HIDDEN)
        visibility = LUM_COLLAPSED;
    if (visibility == m_visibility)
        return;
    m_visibility = visibility;
    // A hidden element cannot go on holding what the core keeps for it, such as the focus, so it
    // is reported as leaving although it stays in the tree.
    if (visibility != LUM_VISIBLE) {
        if (CAppCore* core = LumCore())
            core->ElementLeaving(this);
    }
    InvalidateLayout();
}

// One disabled ancestor disables the whole subtree, and so does a disabled native window. Unlike
// visibility, a tree without a window still counts as enabled.
BOOL Element::IsEnabled() const
{
    const Element* e = this;
    for (; e; e = e->m_parent) {
        if (!e->m_enabled)
            return FALSE;
        if (!e->m_parent)
            break;
    }
    if (e && e->m_hostWindow && e->m_hostWindow->GetHandle())
        return IsWindowEnabled(e->m_hostWindow->GetHandle());
    return TRUE;
}

BOOL Element::IsTabStop() const
{
    // A check box the pointer cannot reach either (a busy mark) is no control to the keys.
    bool control = m_focusable || m_kind == LUM_KIND_BUTTON || m_kind == LUM_KIND_CHECKBOX;
    return m_tabStop && control && m_hitTestVisible && IsVisible() && IsEnabled();
}

void Element::SetEnabled(BOOL enabled)
{
    // Compared before the new value is stored, and as a truth value: a BOOL of 2 on an enabled
    // element is no change and costs no repaint.
    if (m_enabled != (enabled != 0))
        InvalidateLook();
    m_enabled = enabled != 0;
    if (!m_enabled) {
        if (CAppCore* core = LumCore())
            core->ElementLeaving(this);
    }
}

BOOL Element::IsFocused() const
{
    CAppCore* core = LumCore();
    return core && core->focus == this;
}

BOOL Element::IsMouseOver() const
{
    Window* w = GetWindow();
    return w && w->IsPointerOver(this) && IsVisible();
}

// Stores the text and asks for a new layout, as the text's size may differ. No event is raised at
// this level: Edit2 raises its text change event itself.
void Element::SetText(const wchar_t* text)
{
    std::wstring t = text ? text : L"";
    if (t == m_text)
        return;
    m_text = std::move(t);
    InvalidateLayout();
}

void Element::SetBackground(LumColor c)
{
    // A colour does not alter any size, so a repaint is enough here. SetBorder asks for a layout,
    // since its thickness narrows the room for the text.
    if (c != m_background)
        InvalidateLook();
    m_background = c;
}
void Element::SetForeground(LumColor c)
{
    if (c != m_foreground)
        InvalidateLook();
    m_foreground = c;
}
void Element::SetBorder(LumColor c, double thickness)
{
    m_borderColor = c;
    m_borderThickness = std::max(0.0, thickness);
    InvalidateLayout();
}
void Element::SetFontSize(double size)
{
    // Zero, negative and NaN sizes all fail this test and leave the old size in place.
    if (size > 0) {
        m_fontSize = size;
        InvalidateLayout();
    }
}
void Element::SetOpacity(double opacity)
{
    // Clamped before the comparison, so 1.5 on an opaque element becomes 1 and causes no repaint.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity != m_opacity)
        InvalidateLook();
    m_opacity = opacity;
}
void Element::SetTextWrapping(bool wrap)
{
    m_wrap = wrap;
    InvalidateLayout();
}

void Element::SetTextTrimming(int trimming)
{
    trimming = std::clamp(trimming, static_cast<int>(LUM_TRIM_NONE), static_cast<int>(LUM_TRIM_MIDDLE));
    if (trimming != m_trim)
        InvalidateLook();
    m_trim = trimming;
}

// Created on first use, so elements whose text is never fitted do not pay for it. The reference
// points into the element and must not outlive it.
LumFittedText& Element::GetFittedText() const
{
    if (!m_fitted)
        m_fitted = std::make_unique<LumFittedText>();
    return *m_fitted;
}

void Element::SetWidth(double w)
{
    // Negative and NaN widths are both stored as NAN. Test for it with isnan, because NAN does not
    // compare equal even to itself.
    m_width = (std::isnan(w) || w < 0) ? NAN : w;
    InvalidateLayout();
}
void Element::SetHeight(double h)
{
    m_height = (std::isnan(h) || h < 0) ? NAN : h;
    InvalidateLayout();
}
void Element::SetMinSize(double w, double h)
{
    m_minWidth = std::max(0.0, w);
    m_minHeight = std::max(0.0, h);
    InvalidateLayout();
}
void Element::SetCanvasPosition(double left, double top)
{
    m_left = left;
    m_top = top;
    InvalidateLayout();
}
void Element::SetMargin(double left, double top, double right, double bottom)
{
    m_margin = {left, top, right, bottom};
    InvalidateLayout();
}
void Element::SetPadding(double left, double top, double right, double bottom)
{
    m_padding = {left, top, right, bottom};
    InvalidateLayout();
}
void Element::SetAlignment(int horizontal, int vertical)
{
    m_hAlign = horizontal;
    m_vAlign = vertical;
    InvalidateLayout();
}
void Element::SetDock(int dock)
{
    m_dock = dock;
    InvalidateLayout();
}
void Element::SetHorizontal(bool horizontal)
{
    m_horizontal = horizontal;
    InvalidateLayout();
}
void Element::SetGridCell(int row, int column)
{
    m_row = std::max(0, row);
    m_column = std::max(0, column);
    InvalidateLayout();
}

// Only scales: at a layout scale of 1.5 the point 10, 20 becomes 15, 30. The element's position is
// not added, so the point must already be in the layout's coordinates. Without a window the scale
// is 1.
LumPoint Element::PointToWindow(LumPoint p) const
{
    Window* w = GetWindow();
    double s = w ? w->GetLayoutScale() : 1;
    return {p.x * s, p.y * s};
}

LumPoint Element::PointFromWindow(LumPoint p) const
{
    Window* w = GetWindow();
    double s = w ? w->GetLayoutScale() : 1;
    return {p.x / s, p.y / s};
}

LumSize Element::SizeToWindow(LumSize sz) const
{
    Window* w = GetWindow();
    double s = w ? w->GetLayoutScale() : 1;
    return {sz.width * s, sz.height * s};
}

BOOL Element::UpdateLayout(int force)
{
    Window* w = GetWindow();
    if (!w)
        return FALSE;
    w->UpdateLayout(force != 0);
    return TRUE;
}

// Does nothing while the tree has no window, so a tree can be built up detached without any layout
// work.
void Element::InvalidateLayout()
{
    if (Window* w = GetWindow())
        w->InvalidateLayout();
}

void Element::InvalidateLook()
{
    if (Window* w = GetWindow())
        w->MarkDirty();
}

// Returns 1 when the handler was added and 0 when it is empty or already bound to this event. As a
// pair is held only once, a single RemoveHandler undoes it.
int Element::AddHandler(UINT eventId, const LumDelegate& d)
{
    if (d.IsEmpty())
        return 0;
    for (const Handler& h : m_handlers) {
        if (h.id == eventId && h.d == d)
            return 0;
    }
    m_handlers.push_back({eventId, d});
    return 1;
}

int Element::RemoveHandler(UINT eventId, const LumDelegate& d)
{
    for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it) {
        if (it->id == eventId && it->d == d) {
            m_handlers.erase(it);
            return 1;
        }
    }
    return 0;
}

int Element::HandlerCount(UINT eventId) const
{
    return static_cast<int>(std::count_if(m_handlers.begin(), m_handlers.end(),
                                          [eventId](const Handler& h) { return h.id == eventId; }));
}

// Runs the handlers bound to the event's id on this element, in the order they were added, then on
// each parent in turn if the event bubbles. The source stays the element it started from, or the
// one the caller had set.
void Element::RaiseEvent(EventArgs* args, bool bubble)
{
    if (!args)
        return;
    if (!args->source)
        args->source = this;
    LumPtr<Element> e(this); // a handler may take an element out of the tree
    while (e) {
        // Handlers may add or remove handlers while they run: walk a copy and call only those
        // still bound.
        std::vector<Handler> snapshot;
        for (const Handler& h : e->m_handlers) {
            if (h.id == args->eventId)
                snapshot.push_back(h);
        }
        for (const Handler& h : snapshot) {
            // A handler removed by an earlier one is skipped, as its target may be gone. One added
            // meanwhile is not in the copy and waits for the next event.
            bool bound = std::any_of(e->m_handlers.begin(), e->m_handlers.end(),
                                     [&](const Handler& x) { return x.id == h.id && x.d == h.d; });
            if (!bound)
                continue;
            LumInvokeSafely(h.d, e, args);
            // A handled event skips the remaining handlers of this element too, not just its
            // parents.
            if (args->handled)
                break;
        }
        // The parent is read after the handlers ran: if one of them took this element out of the
        // tree, the route ends here.
        e.Reset((bubble && !args->handled) ? e->m_parent : nullptr);
    }
}

void Element::RaiseValueEvent(UINT eventId, double value, int scrollType, bool bubble)
{
    // The arguments live on the stack for this call alone, so a handler must not keep the pointer.
    EventArgs args;
    args.eventId = eventId;
    args.newValue = value;
    args.scrollType = scrollType;
    RaiseEvent(&args, bubble);
}

}  // namespace PubLumora

using PubLumora::EventArgs;

// These accessors accept null arguments and answer with a neutral value, so handlers can call them
// unchecked.
UINT LumGetRoutedEventId(EventArgs* args) { return args ? args->routedId : 0; }
UINT LumGetEventId(EventArgs* args) { return args ? args->eventId : 0; }
PubLumora::Element* LumGetEventSource(EventArgs* args) { return args ? args->source : nullptr; }
// A message number of 0 means that no window message is behind the event, and gives null. The
// pointer reaches into the arguments and lasts only as long as they do.
const MSG* LumGetEventMessage(EventArgs* args) { return (args && args->message.message) ? &args->message : nullptr; }
void LumSetEventHandled(EventArgs* args, BOOL handled)
{
    if (args)
        args->handled = handled != 0;
}
void LumSetMessageHandled(EventArgs* args, BOOL handled) { LumSetEventHandled(args, handled); }
BOOL LumIsEventHandled(EventArgs* args) { return args && args->handled; }
POINT LumGetMousePosition(EventArgs* args) { return args ? args->mouse : POINT{}; }
PubLumora::Element* LumGetEventItem(EventArgs* args) { return args ? args->item : nullptr; }
// The fallback is -1 because 0 is a valid item index.
int LumGetEventItemIndex(EventArgs* args) { return args ? args->itemIndex : -1; }
int LumGetEventLastIndex(EventArgs* args) { return args ? args->lastIndex : -1; }
double LumGetScrollNewValue(EventArgs* args) { return args ? args->newValue : 0; }
int LumGetScrollEventType(EventArgs* args) { return args ? args->scrollType : 0; }
int LumGetEventFlag(EventArgs* args) { return args ? args->flag : 0; }
// This overload takes the item itself and asks its parent grid. It gives -1 for null or for an
// element that is not a direct child of a template grid.
int LumGetEventItemIndex(PubLumora::Element* item)
{
    auto* grid = item ? dynamic_cast<PubLumora::TemplateGrid*>(item->GetParent()) : nullptr;
    return grid ? grid->GetContainerIndex(item) : -1;
}
UINT LumGetEventFlags(EventArgs* args) { return args ? args->flags : 0; }
void LumSetEventFlags(EventArgs* args, UINT flags)
{
    if (!args)
        return;
    args->flags = flags;
    // Works one way only: the flag marks the event handled, but flags without it leave an earlier
    // handled mark standing.
    if (flags & LUM_EVENT_FLAG_HANDLED)
        args->handled = true;
}
LONGLONG LumGetTimerCounter(EventArgs* args) { return args ? args->timerCounter : 0; }
LONGLONG LumGetTimerFrequency(EventArgs* args) { return args ? args->timerFrequency : 0; }
