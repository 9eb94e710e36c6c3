// The controls the program drives: button, check box, edit, combo box, slider, scroll panel,
// image, popup menu. Each is an Element of its own kind with the state and input handling of
// that control; the template grid has a header of its own.
#pragma once

#include <algorithm>
#include <memory>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "lumora/element.h"
#include "lumora/scroll_bar.h"

namespace PubLumora {

class Window;

class LUMORA_API Button : public Element {
public:
    static Button* Create();
    bool IsClickable() const override { return true; }
    // The window's default button (`IsDefault` in a layout) takes an Enter that nothing else took.
    void SetDefault(BOOL isDefault) { m_default = isDefault != 0; }
    BOOL IsDefault() const { return m_default; }
    // Does what a click does (a check box toggles first) and raises LUM_EVT_CLICK: the pointer's
    // click, Enter and Space all take this one path.
    void Press();
    // Focused, Space and Enter press it (a check box drawn as a box: Space only; Enter is the
    // default button's), once a press: the layer drops the repeats of a held key that does not
    // step.
    [[nodiscard]] bool OnKey(EventArgs* args) override;
    // Whether a focused Enter is its own: a button, or a check box drawn as one (a background of
    // its own: a title row's menu button, a view toggle). A program-wide Enter leaves it such a key.
    bool TakesEnter() const { return GetType() == LUM_KIND_BUTTON || GetBackground(); }

protected:
    Button() : Element(LUM_KIND_BUTTON) {}
    explicit Button(int kind) : Element(kind) {}

private:
    bool m_default = false;
};

class LUMORA_API CheckBox : public Button {
public:
    static CheckBox* Create();
    void SetChecked(BOOL checked)
    {
        if (m_checked != (checked != 0))
            InvalidateLook();
        m_checked = checked != 0;
    }
    BOOL IsChecked() const { return m_checked; }
    // A toggle button (a check box with a background) is tinted while checked unless this is
    // off ("ShowsChecked" in a layout): a button whose glyph already tells its state.
    void SetShowsChecked(bool shows)
    {
        if (m_showsChecked != shows)
            InvalidateLook();
        m_showsChecked = shows;
    }
    bool ShowsChecked() const { return m_showsChecked; }

protected:
    CheckBox() : Button(LUM_KIND_CHECKBOX) {}

private:
    bool m_checked = false;
    bool m_showsChecked = true;
};

// Caret and selection of a one-line text: the editing keys, typing and the clipboard. The
// edit box and the combo box's edit mode keep one each; the text itself stays with the element.
class LUMORA_API LumTextField {
public:
    int GetCaret() const { return m_caret; }
    int GetAnchor() const { return m_anchor; }
    int GetSelStart() const { return std::min(m_caret, m_anchor); }
    int GetSelEnd() const { return std::max(m_caret, m_anchor); }
    bool HasSelection() const { return m_caret != m_anchor; }
    // The anchor stays at `anchor`, the caret goes to `caret`; both clamped to the text.
    void Select(int anchor, int caret, size_t length);
    void SetMaxLength(int max) { m_maxLength = max; }
    int GetMaxLength() const { return m_maxLength; }
    // A key down (arrows, Home, End, Backspace, Delete, Ctrl+A/C/X/V) applied to `text`;
    // false for keys it leaves alone. `refused` is set when the length limit cut or refused
    // what would have gone in.
    bool KeyDown(UINT vk, bool shift, bool ctrl, std::wstring& text, bool* refused);
    // A typed character replaces the selection; control characters are left alone (false).
    bool Char(wchar_t ch, std::wstring& text, bool* refused);
    // Puts `insert` in place of the selection, cut to the length limit; the caret follows it.
    void Replace(std::wstring_view insert, std::wstring& text, bool* refused);
    // The text was rewritten from `before` to `after` by someone else: the caret keeps its
    // place relative to the unchanged head and tail, and the selection collapses.
    void Follow(const std::wstring& before, const std::wstring& after);

private:
    int m_caret = 0;
    int m_anchor = 0;
    int m_maxLength = 0;
};

// One line of a multi-line edit box as wrapped: the text's [start, end), its line break left out.
struct LumTextLine {
    int start = 0;
    int end = 0;
    bool soft = false; // wrapped here, not ended by a line break or the text's end
};

// A text field with a caret and a selection: a press places the caret, a drag or Shift with
// the arrows extends the selection, a double click selects all; Ctrl+C/X/V use the desktop's
// clipboard. Every change raises LUM_EVT_TEXT_CHANGED once; a character beyond the length limit
// is refused with the desktop's bell. One line unless made multi-line.
class LUMORA_API Edit2 : public Element {
public:
    static Edit2* Create();
    // Copies the text with its terminator, truncated to the capacity; answers the characters
    // copied (without terminator), 0 for a null buffer or capacity.
    int GetText(wchar_t* buffer, int capacity) const;
    using Element::GetText;
    // Cut to the length limit. A text that differs raises LUM_EVT_TEXT_CHANGED; the caret
    // keeps its place in the unchanged head or tail (a handler that strips what was just typed
    // leaves it after the kept text).
    void SetText(const wchar_t* text) override;
    void SetMaxLength(int max) { m_field.SetMaxLength(max); }
    int GetMaxLength() const { return m_field.GetMaxLength(); }
    // Selects [start, end) (the caret at end); -1 as end means the end of the text, and
    // (-1, any) clears the selection leaving the caret.
    void SetSel(int start, int end);
    void GetSel(int* start, int* end) const;
    int GetCaret() const { return m_field.GetCaret(); }
    // Non-zero while the box is being edited (it has the focus), 0 once it lost the focus.
    BOOL GetModify() const { return m_modify; }
    void SetModify(BOOL modify) { m_modify = modify != 0; }
    // Shown in grey while the box is empty and unfocused.
    void SetHintText(const wchar_t* text);
    const wchar_t* GetHintText() const { return m_hint.c_str(); }
    // Horizontal scroll of the text (layout units) that keeps the caret in view.
    double GetScrollX() const { return m_scrollX; }
    // The caret blinks on the loop clock: 530 ms shown, 530 ms hidden, shown again at each
    // change.
    bool IsCaretShown() const;
    // The x (layout units, relative to the text's left edge) of the boundary before index; in a
    // multi-line box relative to the left edge of the index's line.
    double OffsetOf(int index) const;

    // Multi-line ("MultiLine" in a layout): the text wraps at word boundaries inside the box's
    // width (a word wider than the box breaks where it must), Enter and the keypad's Enter start
    // a new line and are taken (no default button sees them), Up and Down move the caret by line
    // keeping its x, Page Up and Page Down by the lines the box shows, Home and End go to the
    // line's ends (with Ctrl to the text's), the wheel scrolls the lines, and the lines scroll to
    // keep the caret in view. A paste keeps its line breaks. Tab and Escape are left to the window.
    void SetMultiLine(bool multiLine);
    bool IsMultiLine() const { return m_multiLine; }
    // The lines as wrapped at the box's width (one line for a one-line box); at least one.
    const std::vector<LumTextLine>& GetLines() const;
    // The line the index is shown on: a wrapped line's end is the next one's start.
    int LineOf(int index) const;
    // The x of the boundary before index from the left edge of the given line.
    double OffsetInLine(int line, int index) const;
    double GetLineHeight() const;
    // Vertical scroll of a multi-line box's lines (layout units) that keeps the caret in view.
    double GetScrollY() const { return m_scrollY; }
    // The character index nearest to a point of the element's box (layout units).
    int IndexAtPoint(LumPoint local) const;

    [[nodiscard]] bool OnKey(EventArgs* args) override;
    bool OnPointerPressed(EventArgs* args, LumPoint local) override;
    void OnPointerDrag(EventArgs* args, LumPoint local) override;
    void OnFocusChanged(bool got) override;
    void ArrangeContent(const LumRect& box) override;
    LumSize MeasureContent(LumSize available) override;
    bool OnWheel(EventArgs* args, int delta) override;
    // The window tells that this press gave the box the focus.
    void MarkFocusedByPress() { m_focusedByPress = true; }

protected:
    Edit2() : Element(LUM_KIND_EDIT) { SetFocusable(TRUE); }

private:
    void Commit(const std::wstring& text, bool refused);
    void KeepCaretVisible();
    // The multi-line keys; false for those the one-line field handles.
    bool MultiLineKey(UINT vk, bool shift, bool ctrl, std::wstring& text, bool* refused);
    void MoveByLines(int lines, bool shift);
    int IndexInLine(int line, double x) const;
    // The text area inside the padding and the text's inset.
    LumRect TextArea() const;
    LumTextField m_field;
    bool m_modify = false;
    bool m_multiLine = false;
    std::wstring m_hint;
    double m_scrollX = 0;
    double m_scrollY = 0;
    double m_goalX = -1; // the x Up and Down keep while they move the caret from line to line
    struct WrapCache {
        std::wstring text;
        double width = -1;
        double fontSize = 0;
        const void* measurer = nullptr; // the measurer the lines were made with
        std::unordered_map<wchar_t, double> advances;
        std::vector<LumTextLine> lines;
    };
    mutable WrapCache m_wrap;
    unsigned long long m_blinkStart = 0;
    bool m_focusedByPress = false;
    HWND m_blinkWindow = nullptr; // the window whose timer ticks the caret while focused
};

// A drop-down list: a press, F4 or Alt+Down opens the list in a popup window on the work area;
// the item under the pointer is highlighted; a click or Enter chooses and closes; Esc, a press
// elsewhere or the loss of the focus close it unchanged. Up and Down step through the items when
// it is closed and move the highlight when it is open. LUM_EVT_COMBO_SELECTION_CHANGED is raised
// on each change of the index, also a programmatic one. In edit mode the box holds a typed text
// (LUM_EVT_COMBO_TEXT_CHANGED per change) and the list opens from the arrow.
class LUMORA_API ComboBox : public Element {
public:
    static ComboBox* Create();
    int AddItem(const wchar_t* text);
    void ClearItems();
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    const wchar_t* GetItemText(int index) const;
    BOOL SetItemData(int index, INT_PTR data);
    // 0 for an index outside the items.
    INT_PTR GetItemData(int index) const;
    int GetSelectedIndex() const { return m_selected; }
    // -1 clears; an index outside the items answers 0.
    BOOL SetSelectedIndex(int index);

    BOOL IsDropDownOpen() const;
    // A disabled combo, or one without items, does not open.
    BOOL OpenDropDown();
    // Closes the list; with `choose` the highlighted item becomes the selection.
    void CloseDropDown(bool choose);
    int GetHighlightedIndex() const { return m_highlight; }
    // The popup window of the open list (not referenced), or null.
    Window* GetPopupWindow() const { return m_popup; }

    void SetEditMode(BOOL on);
    BOOL GetEditMode() const { return m_editMode; }
    // The text of edit mode (the selected item's text is shown otherwise). Raises nothing.
    void SetText(const wchar_t* text) override;
    void SetSel(int start, int end);
    void GetSel(int* start, int* end) const;
    void SetMaxLength(int max) { m_field.SetMaxLength(max); }
    const LumTextField& Field() const { return m_field; }

    [[nodiscard]] bool OnKey(EventArgs* args) override;
    bool OnPointerPressed(EventArgs* args, LumPoint local) override;
    void OnFocusChanged(bool got) override;
    void Destroy() override;
    // The list's input, bound to the popup's elements.
    int OnListHover(Element* sender, EventArgs* args);
    int OnListPress(Element* sender, EventArgs* args);
    int OnListRelease(Element* sender, EventArgs* args);
    int OnListKey(Element* sender, EventArgs* args);

protected:
    ComboBox(); // out of line: its popup's holder needs the whole Window
    ~ComboBox() override;

private:
    struct Item {
        std::wstring text;
        INT_PTR data = 0;
    };
    void Highlight(int index);
    bool ListKey(UINT vk);
    std::vector<Item> m_items;
    int m_selected = -1;
    int m_highlight = -1;
    bool m_editMode = false;
    LumTextField m_field;
    // While the list is open: its popup, the popup's stack of rows, and the box itself.
    LumPtr<Window> m_popup;
    LumPtr<Element> m_list;
    LumPtr<ComboBox> m_self;
};

// A value in [minimum, maximum]. A press on the track moves the value there, a press on the
// thumb grabs it where it was pressed (no jump); dragging moves the value with the pointer
// (LUM_SCROLL_STEP) and the release ends the gesture (LUM_SCROLL_END with the final value) when
// it changed anything. The arrow keys step by the small change (LUM_SCROLL_STEP, also while the
// key repeats) and the key's release ends the gesture. Each raises LUM_EVT_VALUE_CHANGED. With
// the snap flag every value is rounded to a multiple of the small change from the minimum. Its
// child "thumb" lies over the drawn thumb, so that the program can bind the thumb's own events
// (a double click that resets the value, a wheel that must not scroll the panel around it).
class LUMORA_API Slider : public Element {
public:
    static Slider* Create();
    void ArrangeContent(const LumRect& box) override;
    double GetValue() const { return m_value; }
    double GetMinimum() const { return m_min; }
    double GetMaximum() const { return m_max; }
    void SetRange(double minimum, double maximum);
    void SetValue(double value);
    void SetSmallChange(double step) { m_step = step > 0 ? step : m_step; }
    double GetSmallChange() const { return m_step; }
    void SetSnapToTick(BOOL snap) { m_snap = snap != 0; }
    BOOL IsSnapToTick() const { return m_snap; }
    // Where the thumb is drawn (layout units).
    LumRect GetThumbRect() const;
    bool OnPointerPressed(EventArgs* args, LumPoint local) override;
    void OnPointerDrag(EventArgs* args, LumPoint local) override;
    bool OnPointerReleased(EventArgs* args, LumPoint local, bool inside) override;
    [[nodiscard]] bool OnKey(EventArgs* args) override;

protected:
    Slider() : Element(LUM_KIND_SLIDER) { SetFocusable(TRUE); }

private:
    void Move(double value, int scrollType);
    double Snap(double value) const;
    double ValueAt(double x) const;
    double m_min = 0;
    double m_max = 100;
    double m_value = 0;
    double m_step = 1;
    bool m_snap = false;
    bool m_dragging = false;
    double m_grab = 0; // pointer x minus the thumb's centre at the press
    bool m_gestureMoved = false;
    UINT m_heldKey = 0; // the arrow of a key gesture, 0 when none runs
};

// Shows its content (the first child) shifted by a vertical offset and clipped to its box.
// The wheel scrolls; a vertical bar at the right edge shows while the content overflows and can
// be dragged or paged. LUM_EVT_SCROLL carries the new offset.
class LUMORA_API ScrollPanel : public Element {
public:
    static ScrollPanel* Create();
    double GetVerticalOffset() const { return m_offset; }
    // Clamped to [0, content height - viewport height].
    void SetVerticalOffset(double offset);
    double GetExtentHeight() const { return m_extent; }
    double GetViewportHeight() const { return m_viewport; }
    // The index of the content's child that is or holds `e`, -1 when none does.
    int FindChild(Element* e) const;
    // -1 lays the panel out again and keeps the offset in range (after content grew or shrank);
    // an index scrolls that child of the content into view. 0 for an index without a child.
    BOOL ShowItem(int index);
    bool IsBarShown() const { return m_bar.IsShown(); }
    LumRect GetBarThumb() const;
    LumSize MeasureContent(LumSize available) override;
    void ArrangeContent(const LumRect& box) override;
    bool OnWheel(EventArgs* args, int delta) override;
    bool OnPointerPressed(EventArgs* args, LumPoint local) override;
    void OnPointerDrag(EventArgs* args, LumPoint local) override;
    bool OnPointerReleased(EventArgs* args, LumPoint local, bool inside) override;
    bool ClipsChildren() const override { return true; }

protected:
    ScrollPanel() : Element(LUM_KIND_SCROLL_PANEL) {}

private:
    double m_offset = 0;
    double m_extent = 0;
    double m_viewport = 0;
    LumScrollBar m_bar;
};

// Column or row definition of a grid panel: a fixed size, "auto", or a share of the rest
// (kind 2; `size` is then ignored).
struct LumGridDefinition {
    double size = 0;
    int kind = 2; // 0 fixed, 1 auto, 2 share
    double share = 1;
};

// The grid panel with its column definitions changeable at run time.
class LUMORA_API Grid : public Element {
public:
    static Grid* Create();
    int GetColumnCount() const { return static_cast<int>(const_cast<Grid*>(this)->Columns().size()); }
    // Inserts before `index` (the count appends); 0 for an index out of range or a bad kind.
    BOOL InsertDefinition(int index, const LumGridDefinition& definition);
    BOOL RemoveDefinition(int index);
    BOOL GetDefinition(int index, LumGridDefinition* out) const;

protected:
    Grid() : Element(LUM_KIND_GRID_PANEL) {}
};

// Decoded pixels: premultiplied 0xAARRGGBB, row after row.
struct LumBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Reads a PNG, BMP or JPEG file (chosen by its leading bytes). False with a reason in `error`
// for a missing, unreadable or malformed file.
LUMORA_API bool LumDecodeImageFile(const wchar_t* path, LumBitmap* out, std::string* error);
// The same for the bytes of such a file in memory.
LUMORA_API bool LumDecodeImageBytes(const unsigned char* data, size_t size, LumBitmap* out,
                                    std::string* error);
// A packed DIB: the 40-byte header, then 24- or 32-bit rows (bottom-up unless the height is
// negative), each padded to 4 bytes.
LUMORA_API bool LumDecodePackedDib(const unsigned char* data, size_t size, LumBitmap* out,
                                   std::string* error);

// Implemented by the program: a picture an image element shows without a file.
struct ImageThumb : IUnknown {
    // 1 packed DIB, 0 the bytes of an encoded picture file, 2 no picture.
    virtual int GetFormat() = 0;
    virtual const void* GetData() = 0;
    virtual int GetDataSize() = 0;
    virtual void GetSize(int* width, int* height) = 0;
};

// The picture of an image element at the size it was last drawn (the renderer's own).
struct LumScaledPicture;

class LUMORA_API Image : public Element {
public:
    static Image* Create();
    // Loads the picture; answers 0 (and keeps the previous picture) when the file cannot be
    // read, with the reason in LumGetLastErrorText. A null or empty path clears the picture.
    BOOL SetSource(const wchar_t* path);
    const wchar_t* GetSource() const { return m_source.c_str(); }
    // Shows the provider's picture (held; null clears) and forgets a source file.
    BOOL SetImageThumb(ImageThumb* provider);
    // Reads the provider again (its picture may have changed); 0 when its data cannot be read,
    // the element then shows nothing.
    BOOL Refresh();
    void Destroy() override;
    std::shared_ptr<const LumBitmap> GetBitmap() const { return m_bitmap; }
    LumSize MeasureContent(LumSize available) override;
    // Kept by the renderer between frames, so that a picture is scaled once per size.
    std::shared_ptr<LumScaledPicture>& ScaledPicture() { return m_scaled; }

protected:
    Image() : Element(LUM_KIND_IMAGE) {}
    ~Image() override = default;

private:
    std::wstring m_source;
    LumPtr<ImageThumb> m_provider;
    std::shared_ptr<const LumBitmap> m_bitmap;
    std::shared_ptr<LumScaledPicture> m_scaled;
};

class LUMORA_API MenuItem : public Button {
public:
    static MenuItem* Create();
    // The row the keyboard points at in an open menu (Up/Down); drawn like a hovered row.
    void SetHighlighted(bool highlighted);
    bool IsHighlighted() const { return m_highlighted; }

protected:
    MenuItem() : Button(LUM_KIND_MENU_ITEM) {}

private:
    bool m_highlighted = false;
};

} // namespace PubLumora

// Shows `menu` (an element of kind LUM_KIND_MENU, usually loaded from a layout) in a popup
// window owned by `owner` at screen position (x, y). A click on a menu item raises
// LUM_EVT_MENU_ITEM_CLICK on the item and closes the menu; closing raises LUM_EVT_MENU_CLOSED
// on the menu. While it is open, Up and Down move a highlight over its enabled items (wrapping),
// Enter runs the highlighted item as a click would and Escape closes it, whichever of the
// application's windows has the keys. Answers 1 when shown.
LUMORA_API BOOL LumShowPopupMenu(PubLumora::Element* menu, PubLumora::Window* owner, int x, int y);
// The same beside `anchor`, the screen rectangle of the control the menu belongs to: below it at
// its left, or above it when the work area ends first (as a combo box's list), never over it,
// and kept on the work area.
LUMORA_API BOOL LumShowPopupMenuBeside(PubLumora::Element* menu, PubLumora::Window* owner,
                                       const RECT& anchor);
// Closes the popup menu that is open, if any.
LUMORA_API void LumClosePopupMenu();
// The reason of the last failure of a loader or decoder on this thread.
LUMORA_API const char* LumGetLastErrorText();
