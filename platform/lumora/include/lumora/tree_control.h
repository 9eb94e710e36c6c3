// The tree control: items carrying program data, nested and expandable, shown as rows built
// from the control's item template (the XML of its <ItemTemplate> child in the layout) and
// filled by the program's customiser. Selection of one item, a current (focus) item,
// expanding and collapsing by keys, events and the expander arrow at the start of a row that
// has children, a vertical scroll bar while the rows overflow the height and a horizontal one
// while a row is wider than the tree.
#pragma once

#include <string>
#include <vector>

#include "lumora/element.h"
#include "lumora/scroll_bar.h"

namespace PubLumora {

class TreeControl;

class LUMORA_API TreeItem : public Object {
public:
    IUnknown* GetData() const { return m_data; }
    // The item holds the data (null clears it).
    void SetData(IUnknown* data);
    TreeItem* GetParent() const { return m_parent; }
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    TreeItem* GetChild(int index) const;
    TreeItem* GetNextSibling() const;
    TreeItem* GetPrevSibling() const;
    // Marked as having children (an expander is offered before they are inserted).
    BOOL HasChildren() const { return m_hasChildren || !m_children.empty(); }
    void SetHasChildren(BOOL has) { m_hasChildren = has != 0; }
    BOOL IsExpanded() const { return m_expanded; }
    BOOL IsSelected() const { return m_selected; }
    // The row element while the item is shown, else null.
    Element* GetElement() const { return m_row; }
    int GetDepth() const;
    // True when every ancestor is expanded.
    BOOL IsShown() const;

private:
    friend class TreeControl;
    TreeItem() = default;
    ~TreeItem() override;

    LumPtr<IUnknown> m_data;
    TreeItem* m_parent = nullptr; // not held: the parent holds its children
    std::vector<LumPtr<TreeItem>> m_children;
    bool m_hasChildren = false;
    bool m_expanded = false;
    bool m_selected = false;
    LumPtr<Element> m_row; // while shown
};

// Implemented by the program: fills the row element made from the template for an item.
struct ITreeCtrlDateItemCustomize : IUnknown {
    virtual void FillItem(TreeItem* item, Element* itemElement) = 0;
};

// Tree events; LumGetEventTreeItem gives the item.
#define LUM_EVT_TREE_ITEM_FILLED 0x2A0000u
#define LUM_EVT_TREE_CURRENT_CHANGED 0x2A0003u
#define LUM_EVT_TREE_EXPANDED 0x2A0005u
#define LUM_EVT_TREE_COLLAPSED 0x2A0006u
#define LUM_EVT_TREE_SELECTION_CHANGING 0x2A0007u
#define LUM_EVT_TREE_SELECTION_CHANGED 0x2A0008u

class LUMORA_API TreeControl : public Element {
public:
    static TreeControl* Create();
    void Destroy() override;

    // The XML of one element that every row is built from.
    void SetItemTemplate(const std::string& xml) { m_template = xml; }
    const std::string& GetItemTemplate() const { return m_template; }
    void SetItemCustomize(ITreeCtrlDateItemCustomize* customize);
    // Inserts an item under `parent` (null: the top level) after `after` (null: first).
    // The tree holds it; answers it (not referenced), null when `after` is not a child of
    // `parent`.
    TreeItem* InsertItem(TreeItem* parent, TreeItem* after, IUnknown* data);
    BOOL RemoveItem(TreeItem* item);
    void RemoveAll();
    int GetRootCount() const { return static_cast<int>(m_roots.size()); }
    TreeItem* GetRootItem(int index) const;
    // Raises LUM_EVT_TREE_EXPANDED / COLLAPSED when the state changes.
    BOOL Expand(TreeItem* item, BOOL expand);
    // Selects one item (null clears): selection changing, then changed.
    BOOL SelectItem(TreeItem* item);
    TreeItem* GetSelectedItem() const { return m_selected; }
    BOOL SetCurrentItem(TreeItem* item);
    TreeItem* GetCurrentItem() const { return m_current; }
    // Fills the item's row again through the customiser.
    void RefreshItem(TreeItem* item);
    // Scrolls the least distance that shows the item's row (when its ancestors are expanded).
    void EnsureVisible(TreeItem* item);
    double GetScrollOffset() const { return m_offset; }
    // Asks for a layout pass; once it is done the tree raises LUM_EVT_LOADED on itself.
    void RequestLayoutPass();
    // Whether the rows overflow and the vertical bar shows (a change raises LUM_EVT_ROUTED with
    // LUM_ROUTED_SCROLLBAR_VISIBILITY after the pass); its track and thumb in layout units.
    BOOL GetScrollBar(LumRect* track, LumRect* thumb) const;
    // The horizontal bar, shown while the widest row (its indent included) is wider than the
    // rows' box; its change raises the same notice with LumGetEventItemIndex 1 (0 vertical).
    BOOL GetHScrollBar(LumRect* track, LumRect* thumb) const;
    double GetHScrollOffset() const { return m_hoffset; }
    // The arrows of the shown items that have children: the indent-wide strip just before their
    // row (layout units; every row starts after such a strip, so an arrow never covers a row's
    // content), and whether the item is expanded. A press on one expands or collapses its item
    // and nothing else.
    std::vector<std::pair<LumRect, bool>> GetExpanders() const;
    // The shown item whose row holds the window point (pixels), or null.
    TreeItem* HitTestItem(int x, int y);
    int GetShownCount() const;

    LumSize MeasureContent(LumSize available) override;
    void ArrangeContent(const LumRect& box) override;
    bool ClipsChildren() const override { return true; }
    bool OnPointerPressed(EventArgs* args, LumPoint local) override;
    bool TakesPress(LumPoint local) override { return ExpanderAt(local) != nullptr; }
    void OnPointerDrag(EventArgs* args, LumPoint local) override;
    bool OnPointerReleased(EventArgs* args, LumPoint local, bool inside) override;
    [[nodiscard]] bool OnKey(EventArgs* args) override;
    bool OnWheel(EventArgs* args, int delta) override;
    void OnLayoutPassDone() override;

protected:
    TreeControl() : Element(LUM_KIND_TREE) { SetFocusable(TRUE); }
    ~TreeControl() override;

private:
    void Shown(std::vector<TreeItem*>* out) const;
    void ShowRow(TreeItem* item);
    void HideRows(TreeItem* item);
    void RaiseTree(UINT id, TreeItem* item);
    void Detach(TreeItem* item);
    void ScrollTo(double offset, int scrollType);
    void ScrollAcrossTo(double offset, int scrollType);
    TreeItem* ExpanderAt(LumPoint local) const;
    double RowIndent(const TreeItem* item) const;
    void RaiseBarVisibility(bool shown, int horizontal);
    void MoveTo(TreeItem* item);

    std::string m_template;
    LumPtr<ITreeCtrlDateItemCustomize> m_customize;
    std::vector<LumPtr<TreeItem>> m_roots;
    TreeItem* m_selected = nullptr; // not held; cleared as items go
    TreeItem* m_current = nullptr;
    double m_offset = 0;
    double m_indent = 16;
    LumRect m_viewport;
    double m_extent = 0;
    LumScrollBar m_bar;
    LumScrollBar m_hbar{true};
    double m_hoffset = 0;
    double m_widest = 0;      // the widest row with its indent and arrow strip
    bool m_barRaised = false; // the bar states last told
    bool m_hbarRaised = false;
    bool m_passRequested = false;
};

} // namespace PubLumora

LUMORA_API PubLumora::TreeItem* LumGetEventTreeItem(PubLumora::EventArgs* args);
