// The program's side of the UI layer's template grid: CMyTemplateGridCtrl wraps one grid
// element, supplies its data array (CMyGridItemArray of CGridItemBase items) and its per-item
// UI customizer (CGridItemUICustomize), turns the grid's events into virtual operations for
// derived grids, and keeps one current item selected. The photo browser's thumbnail grid and
// its items derive from these classes. UI thread only.
#pragma once

#include <vector>

#include "core/gv_object.h"
#include "lumora/template_grid.h"

// {5D548E71-25ED-420F-A1B1-B54C15022262}
inline constexpr IID IID_CGridItemUICustomize = {
    0x5D548E71, 0x25ED, 0x420F, {0xA1, 0xB1, 0xB5, 0x4C, 0x15, 0x02, 0x22, 0x62}};

// One item of a grid. The base keeps the element its UI lives in (set by UpdateUI, cleared by
// ReleaseUI) and a state word; derived items give the other operations meaning.
class CGridItemBase : public IUnknown, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()

    virtual void Attach() {}
    virtual void Detach() {}
    virtual PubLumora::Element* CreateUI(IUnknown* first, int index, PubLumora::Element* container)
    {
        return nullptr;
    }
    virtual int UpdateUI(IUnknown* first, int index, PubLumora::Element* container, int selected)
    {
        m_pElement = container;
        return 0;
    }
    virtual PubLumora::Element* ReleaseUI(IUnknown* first, int index, PubLumora::Element* container)
    {
        m_pElement = nullptr;
        return nullptr;
    }
    virtual int GetState() { return m_nState; }
    virtual void OnSelectChanged(int selected, int index, int mode) { m_nState = selected; }
    virtual void OnItemNotifyA(PubLumora::Element* first, PubLumora::EventArgs* args, int index) {}
    virtual void OnItemNotifyB(PubLumora::Element* first, PubLumora::EventArgs* args, int index) {}
    virtual void SetState(int state) { m_nState = state; }
    virtual void BindEvents(int on) {}

    // The element the item's UI lives in; null while the item is not on screen.
    PubLumora::Element* GetElement() const { return m_pElement; }

protected:
    CGVAutoPtr<PubLumora::Element> m_pElement;
    int m_nState = 0;
};

// The grid's data array: each item referenced once.
class CMyGridItemArray : public PubLumora::LumArray, public Galvane3::CGVUnknown {
public:
    ~CMyGridItemArray() override;
    GV_IMPLEMENT_IUNKNOWN()

    int GetCount() override { return static_cast<int>(m_items.size()); }
    // Referenced for the caller; null outside 0..count-1.
    IUnknown* GetItem(int index) override;

    // Nothing for an index outside 0..count or a null item; else tells the item, references it
    // and inserts it.
    void InsertAt(int index, CGridItemBase* item);
    // Tells each item of its removal and releases it.
    void RemoveAll();
    // Not referenced; null outside 0..count-1.
    CGridItemBase* GetAt(int index) const;

private:
    std::vector<CGridItemBase*> m_items;
};

// Asked before an item becomes selected.
class CMyTemplateGridCallBack {
public:
    virtual int CanSelectItem(int index) = 0;

protected:
    ~CMyTemplateGridCallBack() = default;
};

class CMyTemplateGridCtrl;

// Lets the items build, refresh and tear down their UI in the grid's containers.
class CGridItemUICustomize : public PubLumora::IDCDataItemUICustomize, public Galvane3::CGVUnknown {
public:
    explicit CGridItemUICustomize(CMyTemplateGridCtrl* control);
    ~CGridItemUICustomize() override;
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    PubLumora::Element* CreateItemUI(IUnknown* item, int index, PubLumora::Element* container) override;
    int UpdateItemUI(IUnknown* item, int index, PubLumora::Element* container) override;
    PubLumora::Element* ReleaseItemUI(IUnknown* item, int index, PubLumora::Element* container) override;

    // Drops the control; the control calls it when it lets go of this customizer, which breaks
    // the reference each holds on the other.
    void ResetControl();

private:
    CMyTemplateGridCtrl* m_pControl; // referenced while set
};

class CMyTemplateGridCtrl : public IUnknown, public Galvane3::CGVUnknown {
public:
    // Takes the grid (referenced) and the callback (not referenced, may be null); gives the
    // grid the multi-select and focus-frame styles and an item spacing of 3.
    CMyTemplateGridCtrl(PubLumora::TemplateGrid* grid, CMyTemplateGridCallBack* callback);
    ~CMyTemplateGridCtrl() override;
    GV_IMPLEMENT_IUNKNOWN()

    // 0 without grid; else makes the customizer and attaches the events; 1.
    // Virtual operations in the order derived grids know them.
    virtual int Init();
    virtual void Uninit();
    virtual int ShowGrid(int visible);
    virtual void AttachEvents(int attach);
    virtual void Spare7() {}
    virtual void Spare8() {}
    virtual int OnItemSelected(PubLumora::Element* sender, PubLumora::EventArgs* args);
    virtual int OnItemUnselected(PubLumora::Element* sender, PubLumora::EventArgs* args);
    virtual int OnItemNotifyA(PubLumora::Element* first, PubLumora::EventArgs* args);
    virtual int OnItemNotifyB(PubLumora::Element* first, PubLumora::EventArgs* args);
    virtual int OnSelectionBegin(PubLumora::Element* sender, PubLumora::EventArgs* args);
    virtual int OnSelectionEnd(PubLumora::Element* sender, int flag);
    virtual int OnGridLoaded(PubLumora::Element* sender, PubLumora::EventArgs* args) { return 0; }
    virtual int OnGridScrolled(PubLumora::Element* sender, PubLumora::EventArgs* args) { return 0; }
    virtual int OnItemsRealized(PubLumora::Element* sender, PubLumora::EventArgs* args) { return 0; }
    // The first and last index in view: LumGetEventItemIndex and LumGetEventLastIndex.
    virtual int OnVisibleRangeChanged(PubLumora::Element* sender, PubLumora::EventArgs* args) { return 0; }
    virtual int OnMouseWheel(PubLumora::Element* sender, PubLumora::EventArgs* args) { return 0; }
    // Keys on the grid before its own handling: answers whether it used the key (then marked
    // handled, which keeps the grid off it).
    [[nodiscard]] virtual bool OnKeyDown(PubLumora::Element* sender, PubLumora::EventArgs* args)
    {
        return false;
    }
    [[nodiscard]] virtual bool OnKeyUp(PubLumora::Element* sender, PubLumora::EventArgs* args)
    {
        return false;
    }
    virtual int OnSizeChanged(PubLumora::Element* sender, PubLumora::EventArgs* args) { return 0; }

    // Replaces the items; a non-empty array starts with nothing selected.
    void SetItemArray(CMyGridItemArray* items);
    // Selection mode := mode; selects first..index and scrolls index into view.
    void SetSelection(int mode, int first, int index);
    CGridItemBase* GetItem(int index) const;
    // Not referenced; null before the first SetItemArray.
    CMyGridItemArray* GetItemArray() const { return m_pItems.Get(); }
    void AppendItem(CGridItemBase* item);

    PubLumora::TemplateGrid* GetGrid() const { return m_pGrid; }
    int GetCurrentIndex() const { return m_nCurrentIndex; }
    int GetSelectionMode() const { return m_nSelectionMode; }
    int IsGridVisible() const { return m_nVisible; }

private:
    // The one handler of every grid event; calls the slot the event id belongs to.
    int OnGridEvent(PubLumora::Element* sender, PubLumora::EventArgs* args);
    // The item at the event's index; null when the index is outside the array.
    CGridItemBase* EventItem(PubLumora::EventArgs* args, int* index) const;
    void DropCustomize();

    CGVAutoPtr<CMyGridItemArray> m_pItems;
    CGVAutoPtr<PubLumora::TemplateGrid> m_pGrid;
    CGVAutoPtr<CGridItemUICustomize> m_pCustomize;
    int m_nVisible = 0;
    int m_nCurrentIndex = -1;
    CMyTemplateGridCallBack* m_pCallback;
    int m_nSelectionMode = 1;
};
