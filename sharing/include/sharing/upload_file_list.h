// The upload dialog's list of files in its templated grid "Tmg_SelPic": the list model
// (CUpdateDataArray of CUpdateDataItem, one per upload item), the customiser that fills each
// entry (thumbnail or the no-thumbnail icon, edit button, done and failed marks) and the order
// in which the thumbnails around the visible entries are asked for. UI thread only.
#pragma once

#include <vector>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "lumora/template_grid.h"

class CQLUpload2WebDlg;
class CUploadMgr;

// {5D548E71-25ED-420F-A1B1-B54C15022262}: the grid customiser's interface.
inline constexpr IID IID_CUploadDataItemCustomize = {
    0x5D548E71, 0x25ED, 0x420F, {0xA1, 0xB1, 0xB5, 0x4C, 0x15, 0x02, 0x22, 0x62}};

// Files asked of the thumbnail reader per visible range.
#define UPLOAD_THUMB_REQUEST 80

// The item indices whose thumbnails are asked for when first..last are in view among `count`
// items: the visible ones in order, then up to `window` in all, those before nearest first,
// then those after in ascending order. Empty when the range is not one of the list.
std::vector<int> UploadThumbRequestOrder(int count, int first, int last, int window = UPLOAD_THUMB_REQUEST);

// One file of the list; its index is that of its upload item.
class CUpdateDataItem : public IUnknown, public Galvane3::CGVUnknown {
public:
    CUpdateDataItem(CQLUpload2WebDlg* owner, const wchar_t* path, int index);

    GV_IMPLEMENT_IUNKNOWN()

    // A copy of its own.
    CZelStringW GetPath() const;
    int GetIndex() const { return m_index; }
    // "Chk_Edit" clicked: the owner's item editor opens under the button.
    int OnEditClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    // The entry's "Chk_Edit" takes the state (0 unchecked).
    void SetEditChecked(int checked);
    // The entry shows no edit button.
    void HideEditButton();
    // "Img_Done" shows exactly for state 1, "Img_Fail" exactly for state 2.
    void SetMarks(int state);
    // The three above do nothing while the entry is not realised (scrolled out of view); the
    // customiser fills a realised entry from the owner's state.

private:
    // A referenced element of the entry, or null when the entry is not realised.
    PubLumora::Element* FindInEntry(const char* name) const;

    CQLUpload2WebDlg* m_owner; // not held: the dialog empties the list before it goes
    CZelStringW m_path;
    int m_index;
};

// The grid's data array.
class CUpdateDataArray : public PubLumora::LumArray, public Galvane3::CGVUnknown {
public:
    CUpdateDataArray() = default;
    ~CUpdateDataArray() override;

    GV_IMPLEMENT_IUNKNOWN()

    int GetCount() override { return static_cast<int>(m_items.size()); }
    // Referenced for the caller; null for an index outside the list.
    IUnknown* GetItem(int index) override;

    // 1 when appended (its index is the count before), 0 for a null path or without memory.
    int Add(const wchar_t* path, CQLUpload2WebDlg* owner);
    // Releases every item.
    void Clear();
    // The item at the index (not referenced), null outside the list.
    CUpdateDataItem* GetAt(int index) const;

private:
    std::vector<CUpdateDataItem*> m_items; // one reference each
};

// Fills the entries of the grid.
class CUploadDataItemCustomize : public PubLumora::IDCDataItemUICustomize, public Galvane3::CGVUnknown {
public:
    CUploadDataItemCustomize(CUploadMgr* manager, CQLUpload2WebDlg* dialog)
        : m_manager(manager), m_dialog(dialog)
    {
    }

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // An entry came into view: thumbnail (or the icon), edit button, marks.
    PubLumora::Element* CreateItemUI(IUnknown* item, int index, PubLumora::Element* container) override;
    // Binds the edit button's click to the item. The grid also calls it to refresh an entry in
    // view (TemplateGrid::InvalidateItem): an entry already filled takes its thumbnail again.
    int UpdateItemUI(IUnknown* item, int index, PubLumora::Element* container) override;
    // Unbinds the edit button.
    PubLumora::Element* ReleaseItemUI(IUnknown* item, int index, PubLumora::Element* container) override;

    // Thumbnail of the entry's file when the thumbnail reader has it, else the icon.
    void ShowThumb(const CZelStringW& path, PubLumora::Element* container);

private:
    CUploadMgr* m_manager;      // not held
    CQLUpload2WebDlg* m_dialog; // not held
};
