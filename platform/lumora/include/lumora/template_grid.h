// The virtualised template grid: items of a program-side data array laid out in rows of equal
// cells; containers (kind LUM_KIND_GRID_ITEM) exist only for the items in view, each built
// from the layout's <ItemTemplate> and filled by the program's customiser. Selection with
// ranges, a focus item, scrolling into view, a vertical scroll bar while the rows overflow.
#pragma once

#include <string>
#include <vector>

#include "lumora/element.h"
#include "lumora/scroll_bar.h"

namespace PubLumora {

// Implemented by the program: the items. GetItem hands out a referenced item or null.
struct LumArray : IUnknown {
    virtual int GetCount() = 0;
    virtual IUnknown* GetItem(int index) = 0;
};

// Implemented by the program: refreshes, builds and tears down the content of one container.
// `item` is the data item (null when the array has none at the index). A container that comes
// into view gets UpdateItemUI, then CreateItemUI; one that leaves it ReleaseItemUI.
struct IDCDataItemUICustomize : IUnknown {
    virtual Element* CreateItemUI(IUnknown* item, int index, Element* container) = 0;
    virtual int UpdateItemUI(IUnknown* item, int index, Element* container) = 0;
    virtual Element* ReleaseItemUI(IUnknown* item, int index, Element* container) = 0;
};

// Style bits.
#define LUM_GRID_STYLE_MULTISELECT 0x02u
#define LUM_GRID_STYLE_FOCUS_FRAME 0x20u

class LUMORA_API TemplateGrid : public Element {
public:
    static TemplateGrid* Create();
    void Destroy() override;

    // The grid holds a reference to each; null detaches (and releases every container).
    void SetDataArray(LumArray* array);
    LumArray* GetDataArray() const { return m_array; }
    void SetItemCustomize(IDCDataItemUICustomize* customize);
    UINT GetStyle() const { return m_style; }
    void SetStyle(UINT style) { m_style = style; }
    void SetItemSpacing(int spacing);
    void SetItemSize(double width, double height);
    // The declared item width (the side of a square cell), before the layout scale.
    double GetItemSize() const { return m_itemWidth; }
    double GetItemHeight() const { return m_itemHeight; }
    // Cells are drawn at item size x scale (a zoom of the items); 1 by default.
    void SetLayoutScale(double scale);
    double GetLayoutScale() const { return m_scale; }
    using Element::SetPadding;
    // The same padding on all four sides.
    void SetPadding(double padding) { Element::SetPadding(padding, padding, padding, padding); }
    // The XML of one element every container is built from (the layout's <ItemTemplate>);
    // empty leaves containers bare for the customiser to fill.
    void SetItemTemplate(const std::string& xml);
    const std::string& GetItemTemplate() const { return m_template; }
    // Releases every container and lets the data array go; selection, focus and scroll
    // position start again.
    void ClearItems();
    int GetItemCount() const;

    // Selection mode as the program counts it (handed back untouched); multi-select lets Ctrl
    // and Shift clicks extend the selection (LUM_GRID_STYLE_MULTISELECT).
    void SetSelectionMode(int mode) { m_selectionMode = mode; }
    int GetSelectionMode() const { return m_selectionMode; }
    void SetMultiSelect(int multi);
    // Releases every container and builds the visible ones again from the data array.
    void Refresh();
    // The first and last index in view (rows partly in view count), -1 and -1 when none. A
    // layout pass that changes it raises LUM_EVT_GRID_VISIBLE_RANGE with the pair.
    void GetVisibleRange(int* first, int* last) const;

    int GetSelectedCount() const { return static_cast<int>(m_selectedCount); }
    BOOL IsSelected(int index) const;
    // Selects first..last (either order). With `exclusive` the others are unselected first.
    // Raises selection begin, unselected/selected per changed item, and selection end.
    BOOL SelectRange(int first, int last, int exclusive);
    void UnselectAll();
    // The first selected index at or after `start`, -1 for none.
    int GetSelectedIndex(int start) const;
    void SetFocusIndex(int index);
    int GetFocusIndex() const { return m_focus; }
    // Scrolls the least distance that shows the whole item.
    void ScrollIntoView(int index);
    double GetScrollOffset() const { return m_offset; }
    void SetScrollOffset(double offset);
    // Asks the customiser to refresh the container of the index when it is realized, and
    // lays the grid out again (the count may have changed).
    void InvalidateItem(int index);
    // The container of a realized item, or null.
    Element* GetItemElement(int index) const;
    // The item index of a realized container, -1 for any other element.
    int GetContainerIndex(Element* container) const;
    // The item index of a container or of any element inside one, -1 otherwise.
    int GetItemIndex(Element* element) const;
    int GetRealizedCount() const { return static_cast<int>(m_realized.size()); }
    int GetColumnCount() const { return m_columns; }
    // Whether the rows overflow and the vertical bar shows; its track and thumb in layout units.
    BOOL GetScrollBar(LumRect* track, LumRect* thumb) const;

    LumSize MeasureContent(LumSize available) override;
    void ArrangeContent(const LumRect& box) override;
    bool ClipsChildren() const override { return true; }
    bool OnPointerPressed(EventArgs* args, LumPoint local) override;
    void OnPointerDrag(EventArgs* args, LumPoint local) override;
    bool OnPointerReleased(EventArgs* args, LumPoint local, bool inside) override;
    [[nodiscard]] bool OnKey(EventArgs* args) override;
    bool OnWheel(EventArgs* args, int delta) override;
    void OnLayoutPassDone() override;

protected:
    TemplateGrid() : Element(LUM_KIND_TEMPLATE_GRID) { SetFocusable(TRUE); }
    ~TemplateGrid() override;

private:
    struct Realized {
        int index;
        LumPtr<Element> container;
    };
    void Realize(const LumRect& box);
    void ReleaseAll();
    void ReleaseContainer(const Realized& r);
    void RaiseGrid(UINT id, int index, int flag);
    void ApplySelection(const std::vector<bool>& next, int flag);
    LumRect CellRect(int index) const;
    int IndexAt(LumPoint local) const;
    double CellWidth() const { return m_itemWidth * m_scale; }
    double CellHeight() const { return m_itemHeight * m_scale; }
    double Extent(int columns) const;
    LumPtr<Element> MakeContainer();
    void MoveFocus(int index);

    LumPtr<LumArray> m_array;
    LumPtr<IDCDataItemUICustomize> m_customize;
    UINT m_style = 0;
    double m_spacing = 0;
    double m_itemWidth = 96;
    double m_itemHeight = 96;
    std::vector<bool> m_selected;
    size_t m_selectedCount = 0;
    int m_focus = -1;
    int m_selectionMode = 0;
    int m_anchor = -1;
    double m_offset = 0;
    int m_columns = 1;
    double m_scale = 1;
    std::string m_template;
    LumRect m_viewport; // the cells' area: the content box less the scroll bar
    LumScrollBar m_bar;
    std::vector<Realized> m_realized;
    int m_first = -1, m_last = -1;             // in view after the last pass
    int m_raisedFirst = -1, m_raisedLast = -1; // as last raised
};

}  // namespace PubLumora
