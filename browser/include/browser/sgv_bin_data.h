// The photo bin's slots as the template grid sees them: CSGVBinDataItem (one slot, its photo's
// path, empty for an empty slot), CSGVBinDataArray (the grid's data source) and
// CSGVBinDataItemCustomize (fills a slot's element and binds its remove button and hover).
// UI thread only.
#pragma once

#include <vector>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "lumora/template_grid.h"

class CSGVFileBin;

class CSGVBinDataItem : public IUnknown, public Galvane3::CGVUnknown {
public:
    CSGVBinDataItem(CSGVFileBin* bin, const wchar_t* path);
    ~CSGVBinDataItem() override;
    GV_IMPLEMENT_IUNKNOWN()

    const CZelStringW& GetPath() const { return m_strPath; }
    PubLumora::Element* GetElement() const { return m_pElement; }
    // Binds the slot element's remove button and its hover to this item and keeps the element.
    void Attach(PubLumora::Element* element);
    // Removes both bindings and drops the element; nothing when none is kept.
    void Detach();
    // "Btn_Remove" shows exactly while the slot is under the pointer and holds a photo.
    void UpdateRemoveButton();

    int OnRemoveClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnRoutedEvent(PubLumora::Element* sender, PubLumora::EventArgs* args);

private:
    CSGVFileBin* m_pBin; // not counted: the bin outlives its view logic's items
    CZelStringW m_strPath;
    CGVAutoPtr<PubLumora::Element> m_pElement;
    CGVAutoPtr<PubLumora::Element> m_pRemoveButton; // the element's "Btn_Remove" while attached
};

class CSGVBinDataArray : public PubLumora::LumArray, public Galvane3::CGVUnknown {
public:
    ~CSGVBinDataArray() override;
    GV_IMPLEMENT_IUNKNOWN()

    int GetCount() override { return static_cast<int>(m_items.size()); }
    // Referenced for the caller; null for an index out of range.
    IUnknown* GetItem(int index) override;
    CSGVBinDataItem* ItemAt(int index) const;

    // A new item for the path, appended; 0 for a null path.
    int AddItem(CSGVFileBin* bin, const wchar_t* path);
    // Detaches and releases every item.
    void ReleaseAll();
    // Empty beyond the count.
    CZelStringW GetItemPath(int index) const;

private:
    std::vector<CSGVBinDataItem*> m_items; // each referenced
};

class CSGVBinDataItemCustomize : public PubLumora::IDCDataItemUICustomize, public Galvane3::CGVUnknown {
public:
    explicit CSGVBinDataItemCustomize(CSGVFileBin* bin) : m_pBin(bin) {}
    GV_IMPLEMENT_IUNKNOWN()

    // The grid's three calls, forwarded to the named operations with the slot's validity.
    PubLumora::Element* CreateItemUI(IUnknown* item, int index, PubLumora::Element* container) override;
    int UpdateItemUI(IUnknown* item, int index, PubLumora::Element* container) override;
    PubLumora::Element* ReleaseItemUI(IUnknown* item, int index, PubLumora::Element* container) override;

    // Each does nothing when valid is 0 or the element is null.
    void UpdateItem(int valid, int index, PubLumora::Element* element);
    void AttachItem(int valid, int index, PubLumora::Element* element);
    void DetachItem(int valid, int index, PubLumora::Element* element);

private:
    CSGVBinDataArray* Array() const;
    CSGVFileBin* m_pBin; // not counted
};
