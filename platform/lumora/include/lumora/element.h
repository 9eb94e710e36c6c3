// The element tree: what every element of a layout has (name, kind, visibility, enabled and
// focus state, text, tool tip, declared and rendered geometry) and the routed events raised
// on it. Controls with more state derive from Element (lumora/controls.h).
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lumora/events.h"
#include "lumora/transform.h"

namespace PubLumora {

class Window;

// Element kinds answered by GetType. 3 and 16 are fixed by the program's window layer; the
// others are ours and stay stable because layouts and tab logic test them.
enum LumElementKind : int {
    LUM_KIND_ELEMENT = 1,        // plain panel: children overlap, each filling it
    LUM_KIND_TEXT = 2,           // text block, optionally wrapping
    LUM_KIND_BUTTON = 3,
    LUM_KIND_CHECKBOX = 4,
    LUM_KIND_CANVAS = 5,         // children at Left/Top
    LUM_KIND_STACK_PANEL = 6,    // children one after another
    LUM_KIND_DOCK_PANEL = 7,     // children docked to the sides, the last one fills
    LUM_KIND_GRID_PANEL = 8,     // rows and columns
    LUM_KIND_BORDER = 9,         // a rectangle with background and border around its children
    LUM_KIND_SLIDER = 13,
    LUM_KIND_IMAGE = 16,
    LUM_KIND_SCROLL_PANEL = 22,
    LUM_KIND_TREE = 42,
    LUM_KIND_PHOTO_VIEWER = 76,
    LUM_KIND_EDIT = 112,
    LUM_KIND_COMBO = 117,
    LUM_KIND_GRID_ITEM = 118,    // container the template grid makes for one visible item
    LUM_KIND_TEMPLATE_GRID = 119,
    LUM_KIND_BROWSER_HOST = 120,
    LUM_KIND_MENU = 121,
    LUM_KIND_MENU_ITEM = 122,
    LUM_KIND_STORYBOARD = 200,   // not in a tree; an event source of its own
};

enum LumVisibility : int { LUM_COLLAPSED = 0, LUM_VISIBLE = 1, LUM_HIDDEN = 2 };
enum LumAlignment : int { LUM_ALIGN_STRETCH = 0, LUM_ALIGN_START = 1, LUM_ALIGN_CENTER = 2, LUM_ALIGN_END = 3 };
// How a text too wide for its box is trimmed: not at all (cut at the box's edge), with an
// ellipsis at its end, or with one in its middle so that both its head and its end show (file
// names that differ only at their end).
enum LumTextTrimming : int { LUM_TRIM_NONE = 0, LUM_TRIM_END = 1, LUM_TRIM_MIDDLE = 2 };
enum LumDock : int { LUM_DOCK_LEFT = 0, LUM_DOCK_TOP = 1, LUM_DOCK_RIGHT = 2, LUM_DOCK_BOTTOM = 3, LUM_DOCK_FILL = 4 };

struct LumPoint {
    double x = 0;
    double y = 0;
};
struct LumSize {
    double width = 0;
    double height = 0;
};
struct LumThickness {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};
// What the drawing code last fitted of a text into a box (a middle trimming measures the text
// several times): kept with the element until the text, the width or the font changes.
struct LumFittedText {
    std::wstring text;
    double width = -1;
    std::string family;
    double fontSize = 0;
    double scale[4] = {}; // the drawing's transform: hinting fits a text to device pixels
    std::wstring shown;
};
struct LumRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool Contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};
// Colours are 0xAARRGGBB; 0 means "not set" (transparent).
typedef uint32_t LumColor;

// Row or column of a grid panel: a fixed size, "auto" or a share of the rest ("*", "2*").
struct LumGridLength {
    enum Kind { FIXED, AUTO, STAR } kind = STAR;
    double value = 1;
};

class LUMORA_API Element : public Object {
public:
    // A lone element of the kind; layouts create their elements through the loader.
    static Element* Create(int kind);

    void Destroy() override;

    // --- tree ---
    const char* GetName() const { return m_name.c_str(); }
    void SetName(const char* name) { m_name = name ? name : ""; }
    int GetType() const { return m_kind; }
    Element* GetParent() const { return m_parent; }
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    Element* GetChild(int index) const;
    // The tree holds a reference of its own; the element leaves a former parent first.
    BOOL AddChild(Element* child);
    BOOL InsertChild(int index, Element* child);
    BOOL RemoveChild(Element* child);
    // Strict: an element is not its own ancestor.
    BOOL IsAncestorOf(Element* other) const;
    // Depth first in document order, this element first; names compare exactly. Answers 1 and
    // a referenced element, or 0 and null.
    BOOL FindName(const char* name, Element** out);
    // As FindName, also finding the rotate transforms of the tree by their names (storyboard
    // targets, transforms the program turns).
    BOOL FindObject(const char* name, Object** out);
    // The element is drawn turned by its transform (held; null removes it).
    void SetRenderTransform(LumRotateTransform* transform);
    LumRotateTransform* GetRenderTransform() const { return m_transform; }
    // The window the tree is shown in (through its root), or null.
    Window* GetWindow() const;
    HWND GetWindowHandle() const;
    Element* GetRoot();

    // --- state ---
    // True only when this element and every ancestor are visible and the tree is the content
    // of a window that is shown.
    BOOL IsVisible() const;
    int GetVisibility() const { return m_visibility; }
    void SetVisibility(int visibility);
    // False when this element, an ancestor or its window is disabled.
    BOOL IsEnabled() const;
    void SetEnabled(BOOL enabled);
    BOOL IsHitTestVisible() const { return m_hitTestVisible; }
    void SetHitTestVisible(BOOL visible) { m_hitTestVisible = visible != 0; }
    BOOL IsFocusable() const { return m_focusable; }
    void SetFocusable(BOOL focusable) { m_focusable = focusable != 0; }
    // Whether Tab stops here: a focusable element, button or check box that is shown, enabled
    // and hit-test visible, unless turned off (`IsTabStop="false"` in a layout).
    BOOL IsTabStop() const;
    void SetTabStop(BOOL stop) { m_tabStop = stop != 0; }
    BOOL IsFocused() const;
    BOOL IsMouseOver() const;
    const wchar_t* GetText() const { return m_text.c_str(); }
    virtual void SetText(const wchar_t* text);
    INT_PTR GetTag() const { return m_tag; }
    void SetTag(INT_PTR tag) { m_tag = tag; }
    const wchar_t* GetToolTip() const { return m_toolTip.c_str(); }
    // A tip that shows follows the new text (an empty one hides it).
    void SetToolTip(const wchar_t* text);

    // --- look ---
    LumColor GetBackground() const { return m_background; }
    void SetBackground(LumColor c);
    LumColor GetForeground() const { return m_foreground; }
    void SetForeground(LumColor c);
    LumColor GetBorderColor() const { return m_borderColor; }
    double GetBorderThickness() const { return m_borderThickness; }
    void SetBorder(LumColor c, double thickness);
    double GetFontSize() const { return m_fontSize; }
    void SetFontSize(double size);
    double GetOpacity() const { return m_opacity; }
    void SetOpacity(double opacity);
    bool IsTextWrapping() const { return m_wrap; }
    void SetTextWrapping(bool wrap);
    // Text too wide for its box ends in an ellipsis (on its last line when it wraps), or has one
    // in its middle (one line); without trimming it is cut at the box's edge.
    bool IsTextTrimming() const { return m_trim != LUM_TRIM_NONE; }
    int GetTextTrimming() const { return m_trim; }
    // A LumTextTrimming value.
    void SetTextTrimming(int trimming);
    // The drawing code's memory of this element's fitted text, made on first use.
    LumFittedText& GetFittedText() const;

    // --- geometry (layout units; a window's layout scale maps them to pixels) ---
    // Declared size; 0 when the layout leaves it to the content.
    double GetWidth() const { return std::isnan(m_width) ? 0 : m_width; }
    double GetHeight() const { return std::isnan(m_height) ? 0 : m_height; }
    // A negative or NaN value returns the size to the content.
    void SetWidth(double w);
    void SetHeight(double h);
    void SetMinSize(double w, double h);
    // Rendered size from the last layout pass.
    double GetActualWidth() const { return m_actual.width; }
    double GetActualHeight() const { return m_actual.height; }
    // Top-left corner of the rendered box, relative to the window's content.
    double GetCanvasLeft() const { return m_actual.x; }
    double GetCanvasTop() const { return m_actual.y; }
    LumRect GetActualRect() const { return m_actual; }
    // Position a canvas panel places the element at.
    double GetLeft() const { return m_left; }
    double GetTop() const { return m_top; }
    void SetCanvasPosition(double left, double top);
    LumThickness GetMargin() const { return m_margin; }
    void SetMargin(double left, double top, double right, double bottom);
    LumThickness GetPadding() const { return m_padding; }
    void SetPadding(double left, double top, double right, double bottom);
    int GetHorizontalAlignment() const { return m_hAlign; }
    int GetVerticalAlignment() const { return m_vAlign; }
    void SetAlignment(int horizontal, int vertical);
    int GetDock() const { return m_dock; }
    void SetDock(int dock);
    bool IsHorizontal() const { return m_horizontal; }
    void SetHorizontal(bool horizontal);
    int GetRow() const { return m_row; }
    int GetColumn() const { return m_column; }
    void SetGridCell(int row, int column);
    std::vector<LumGridLength>& Rows() { return m_rows; }
    std::vector<LumGridLength>& Columns() { return m_columns; }
    // Layout units to window pixels and back, through the window's layout scale (1 outside a
    // window).
    LumPoint PointToWindow(LumPoint p) const;
    LumPoint PointFromWindow(LumPoint p) const;
    LumSize SizeToWindow(LumSize s) const;
    // Lays the whole window out now; answers 0 outside a window.
    BOOL UpdateLayout(int force);
    // Marks the window's layout stale; it is redone before the next input or render, or by
    // UpdateLayout. The window is marked to be drawn again too.
    void InvalidateLayout();
    // Marks the window to be drawn again (a change of look that keeps the layout).
    void InvalidateLook();

    // --- events ---
    // Answers 1 when added, 0 for a null owner or callback or a delegate already bound to the
    // same id.
    int AddHandler(UINT eventId, const LumDelegate& d);
    int RemoveHandler(UINT eventId, const LumDelegate& d);
    template <class O, class T> int AddHandler(UINT eventId, O* owner, int (T::*fn)(Element*, EventArgs*))
    {
        return AddHandler(eventId, LumMakeDelegate(owner, fn));
    }
    template <class O, class T> int RemoveHandler(UINT eventId, O* owner, int (T::*fn)(Element*, EventArgs*))
    {
        return RemoveHandler(eventId, LumMakeDelegate(owner, fn));
    }
    int HandlerCount(UINT eventId) const;
    // Calls this element's handlers, then (when `bubble`) each ancestor's, until one sets the
    // handled flag. A handler that throws is reported on standard output and skipped.
    void RaiseEvent(EventArgs* args, bool bubble);
    // Raises a value event (slider moved, content scrolled) carrying the new value.
    void RaiseValueEvent(UINT eventId, double value, int scrollType, bool bubble);

    // --- used by the layout engine and the controls ---
    virtual LumSize MeasureContent(LumSize available);
    virtual void ArrangeContent(const LumRect& box);
    void SetActualRect(const LumRect& r) { m_actual = r; }
    LumSize GetDesiredSize() const { return m_desired; }
    void SetDesiredSize(LumSize s) { m_desired = s; }
    double GetDeclaredWidth() const { return m_width; }
    double GetDeclaredHeight() const { return m_height; }
    double GetMinWidth() const { return m_minWidth; }
    double GetMinHeight() const { return m_minHeight; }
    LumSize GetLastRendered() const { return m_lastRendered; }
    void SetLastRendered(LumSize s) { m_lastRendered = s; }
    bool IsLoaded() const { return m_loaded; }
    void SetLoaded(bool loaded) { m_loaded = loaded; }
    // Root only: the window whose content the tree is.
    void SetHostWindow(Window* window) { m_hostWindow = window; }
    Window* GetHostWindow() const { return m_hostWindow; }
    // Input the window hands to the element under the pointer or with the focus; answers true
    // when the element consumed it.
    virtual bool OnPointerPressed(EventArgs* args, LumPoint local) { return false; }
    // A part of the control that takes a press at once, before the press event is raised (a
    // tree's expander arrow): what lies under it never sees the press.
    virtual bool TakesPress(LumPoint local) { return false; }
    virtual bool OnPointerReleased(EventArgs* args, LumPoint local, bool inside) { return false; }
    // The pointer moves while the button pressed on this element is down.
    virtual void OnPointerDrag(EventArgs* args, LumPoint local) {}
    // A key message for the element's own handling; answers whether it used the key (the layer
    // then marks it handled: no ancestor, default button or Tab sees it).
    [[nodiscard]] virtual bool OnKey(EventArgs* args) { return false; }
    virtual bool OnWheel(EventArgs* args, int delta) { return false; }
    // Called for every element of a window's tree once a layout pass and its size notices are
    // done: controls raise here what the pass changed (visible ranges, scroll bars).
    virtual void OnLayoutPassDone() {}
    // Clips children to the element's box (scroll panel, template grid).
    virtual bool ClipsChildren() const { return false; }
    // Receives a click (buttons, check boxes, menu items).
    virtual bool IsClickable() const { return false; }
    // The focus came to (true) or left (false) this element, before the focus events are
    // raised, so that their handlers see the control's new state.
    virtual void OnFocusChanged(bool got) {}
    // Called from the loop right after LUM_EVT_LOADED was raised on the element.
    virtual void OnLoaded() {}

protected:
    explicit Element(int kind) : m_kind(kind) {}
    ~Element() override;
    void DetachChildren();

private:
    struct Handler {
        UINT id;
        LumDelegate d;
    };

    int m_kind;
    std::string m_name;
    Element* m_parent = nullptr;          // not held; the parent holds its children
    std::vector<LumPtr<Element>> m_children;
    Window* m_hostWindow = nullptr;       // not held; cleared when the window lets go
    std::vector<Handler> m_handlers;
    int m_raiseDepth = 0;

    int m_visibility = LUM_VISIBLE;
    bool m_enabled = true;
    bool m_hitTestVisible = true;
    bool m_focusable = false;
    bool m_tabStop = true;
    bool m_loaded = false;
    std::wstring m_text;
    std::wstring m_toolTip;
    LumPtr<LumRotateTransform> m_transform;
    INT_PTR m_tag = 0;

    LumColor m_background = 0;
    LumColor m_foreground = 0;
    LumColor m_borderColor = 0;
    double m_borderThickness = 0;
    double m_fontSize = 12;
    double m_opacity = 1;
    bool m_wrap = false;
    int m_trim = LUM_TRIM_NONE;
    mutable std::unique_ptr<LumFittedText> m_fitted;

    double m_width = NAN;
    double m_height = NAN;
    double m_minWidth = 0;
    double m_minHeight = 0;
    double m_left = 0;
    double m_top = 0;
    LumThickness m_margin;
    LumThickness m_padding;
    int m_hAlign = LUM_ALIGN_STRETCH;
    int m_vAlign = LUM_ALIGN_STRETCH;
    int m_dock = LUM_DOCK_LEFT;
    bool m_horizontal = false;
    int m_row = 0;
    int m_column = 0;
    std::vector<LumGridLength> m_rows;
    std::vector<LumGridLength> m_columns;

    LumSize m_desired;
    LumRect m_actual;
    LumSize m_lastRendered{-1, -1};
};

}  // namespace PubLumora
