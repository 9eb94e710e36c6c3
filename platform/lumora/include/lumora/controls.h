// The controls the program drives: button, check box, edit, combo box, slider, scroll panel,
// image, popup menu. Each is an Element of its own kind with the state and input handling of
// that control; the template grid has a header of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lumora/element.h"

namespace PubLumora {

class Window;

class LUMORA_API Button : public Element {
public:
    static Button* Create();
    bool IsClickable() const override { return true; }

protected:
    Button() : Element(LUM_KIND_BUTTON) {}
    explicit Button(int kind) : Element(kind) {}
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
    // A click toggles the state before LUM_EVT_CLICK is raised.
    bool OnPointerReleased(EventArgs* args, LumPoint local, bool inside) override;

protected:
    CheckBox() : Button(LUM_KIND_CHECKBOX) {}

private:
    bool m_checked = false;
};

// A one-line text field: typed characters insert at the end, Backspace removes the last one;
// every change raises LUM_EVT_TEXT_CHANGED.
class LUMORA_API Edit2 : public Element {
public:
    static Edit2* Create();
    // Copies the text with its terminator, truncated to the capacity; answers the characters
    // copied (without terminator), 0 for a null buffer or capacity.
    int GetText(wchar_t* buffer, int capacity) const;
    using Element::GetText;
    void SetText(const wchar_t* text) override;
    void SetMaxLength(int max) { m_maxLength = max; }
    bool OnKey(EventArgs* args) override;

protected:
    Edit2() : Element(LUM_KIND_EDIT) { SetFocusable(TRUE); }

private:
    int m_maxLength = 0;
};

// A drop-down list. Up and Down keys move the selection; LUM_EVT_COMBO_SELECTION_CHANGED is
// raised on each change.
class LUMORA_API ComboBox : public Element {
public:
    static ComboBox* Create();
    int AddItem(const wchar_t* text);
    void ClearItems();
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    const wchar_t* GetItemText(int index) const;
    int GetSelectedIndex() const { return m_selected; }
    // -1 clears; an index outside the items answers 0.
    BOOL SetSelectedIndex(int index);
    bool OnKey(EventArgs* args) override;
    bool OnPointerPressed(EventArgs* args, LumPoint local) override;

protected:
    ComboBox() : Element(LUM_KIND_COMBO) { SetFocusable(TRUE); }

private:
    std::vector<std::wstring> m_items;
    int m_selected = -1;
};

// A value in [minimum, maximum]. Pressing on the track and dragging move the value with the
// pointer (LUM_SCROLL_STEP); releasing ends the gesture (LUM_SCROLL_END with the final value);
// the arrow keys step by the small change. Each raises LUM_EVT_VALUE_CHANGED. Its child "thumb"
// lies over the drawn thumb, so that the program can bind the thumb's own events (a double click
// that resets the value, a wheel that must not scroll the panel around the slider).
class LUMORA_API Slider : public Element {
public:
    static Slider* Create();
    void ArrangeContent(const LumRect& box) override;
    double GetValue() const { return m_value; }
    double GetMinimum() const { return m_min; }
    double GetMaximum() const { return m_max; }
    void SetRange(double minimum, double maximum);
    void SetValue(double value);
    void SetSmallChange(double step) { m_step = step; }
    bool OnPointerPressed(EventArgs* args, LumPoint local) override;
    void OnPointerDrag(EventArgs* args, LumPoint local) override;
    bool OnPointerReleased(EventArgs* args, LumPoint local, bool inside) override;
    bool OnKey(EventArgs* args) override;

protected:
    Slider() : Element(LUM_KIND_SLIDER) { SetFocusable(TRUE); }

private:
    void Move(double value, int scrollType);
    double ValueAt(LumPoint local) const;
    double m_min = 0;
    double m_max = 100;
    double m_value = 0;
    double m_step = 1;
};

// Shows its content (the first child) shifted by a vertical offset and clipped to its box.
// The wheel scrolls; LUM_EVT_SCROLL carries the new offset.
class LUMORA_API ScrollPanel : public Element {
public:
    static ScrollPanel* Create();
    double GetVerticalOffset() const { return m_offset; }
    // Clamped to [0, content height - viewport height].
    void SetVerticalOffset(double offset);
    double GetExtentHeight() const { return m_extent; }
    LumSize MeasureContent(LumSize available) override;
    void ArrangeContent(const LumRect& box) override;
    bool OnWheel(EventArgs* args, int delta) override;
    bool ClipsChildren() const override { return true; }

protected:
    ScrollPanel() : Element(LUM_KIND_SCROLL_PANEL) {}

private:
    double m_offset = 0;
    double m_extent = 0;
    double m_viewport = 0;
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
LUMORA_API bool LumDecodeImageBytes(const unsigned char* data, size_t size, LumBitmap* out, std::string* error);
// A packed DIB: the 40-byte header, then 24- or 32-bit rows (bottom-up unless the height is
// negative), each padded to 4 bytes.
LUMORA_API bool LumDecodePackedDib(const unsigned char* data, size_t size, LumBitmap* out, std::string* error);

// Implemented by the program: a picture an image element shows without a file.
struct ImageThumb : IUnknown {
    // 1 packed DIB, 0 the bytes of an encoded picture file, 2 no picture.
    virtual int GetFormat() = 0;
    virtual const void* GetData() = 0;
    virtual int GetDataSize() = 0;
    virtual void GetSize(int* width, int* height) = 0;
};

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

protected:
    Image() : Element(LUM_KIND_IMAGE) {}
    ~Image() override;

private:
    std::wstring m_source;
    ImageThumb* m_provider = nullptr;
    std::shared_ptr<const LumBitmap> m_bitmap;
};

class LUMORA_API MenuItem : public Button {
public:
    static MenuItem* Create();

protected:
    MenuItem() : Button(LUM_KIND_MENU_ITEM) {}
};

}  // namespace PubLumora

// Shows `menu` (an element of kind LUM_KIND_MENU, usually loaded from a layout) in a popup
// window owned by `owner` at screen position (x, y). A click on a menu item raises
// LUM_EVT_MENU_ITEM_CLICK on the item and closes the menu; closing raises LUM_EVT_MENU_CLOSED
// on the menu. Answers 1 when shown.
LUMORA_API BOOL LumShowPopupMenu(PubLumora::Element* menu, PubLumora::Window* owner, int x, int y);
// Closes the popup menu that is open, if any.
LUMORA_API void LumClosePopupMenu();
// The reason of the last failure of a loader or decoder on this thread.
LUMORA_API const char* LumGetLastErrorText();
