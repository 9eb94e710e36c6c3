// The upload dialog's list of files: its model, the customiser of its entries and the order of
// the thumbnail requests.
#include "sharing/upload_file_list.h"

#include <algorithm>
#include <new>
#include <string>

#include "lumora/controls.h"
#include "sharing/share_payloads.h"
#include "sharing/upload_dlg.h"
#include "sharing/upload_imge.h"
#include "sharing/upload_mgr_host.h"
#include "sharing/upload_thumb_mgr.h"
#include "upload_elements.h"

using PubLumora::Element;
using PubLumora::EventArgs;
using upload_elements::FindIn;
using upload_elements::SetShown;

namespace {

// The kind is tested before the cast, so an entry template whose element of that name is something
// other than a check box is left as it is. Null is accepted.
void Uncheck(Element* e)
{
    if (e && e->GetType() == PubLumora::LUM_KIND_CHECKBOX)
        static_cast<PubLumora::CheckBox*>(e)->SetChecked(FALSE);
}

// Done and failed marks of an upload state.
void ShowMarks(Element* container, int state)
{
    // FindIn returns elements with a reference, so both are released below. State 1 shows only the
    // done mark and state 2 only the fail mark. Any other value, such as the 0 that CreateItemUI
    // passes for an item without upload data, hides both.
    Element* done = FindIn(container, "Img_Done");
    Element* fail = FindIn(container, "Img_Fail");
    SetShown(done, state == 1);
    SetShown(fail, state == 2);
    if (done)
        done->Release();
    if (fail)
        fail->Release();
}

} // namespace

// Builds the order in which thumbnails are requested: the visible entries first to last, then the
// neighbours before them going backwards, then those after them going forwards, up to window
// entries in total. With count 20, first 5, last 8 and window 10 the order is 5 to 8, then 4, 3,
// 2, then 9, 10, 11.
std::vector<int> UploadThumbRequestOrder(int count, int first, int last, int window)
{
    std::vector<int> order;
    // An empty list or a visible range that makes no sense gives an empty order. A last beyond the
    // end is accepted and cut to the final index below.
    if (count <= 0 || first < 0 || first >= count || last < first)
        return order;
    last = std::min(last, count - 1);
    int shown = last - first + 1;
    for (int i = first; i <= last; ++i)
        order.push_back(i);
    // The visible entries are requested even when there are more of them than the window holds;
    // the window limits only the neighbours.
    if (shown >= window)
        return order;
    // An odd rest gives the extra place to the side after: window 9 with 4 shown leaves 5, so 2 go
    // before and 3 after.
    int before = (window - shown) / 2;
    int after = window - before - shown;
    int remaining = count - 1 - last;
    // Room the list lacks on one side goes to the other.
    if (first < before) {
        // Example: count 20, visible 1 to 4, window 10. Only entry 0 lies before, so before drops
        // from 3 to 1 and after grows from 3 to 5, which asks for 5 to 9.
        before = first;
        after = std::min(window - shown - first, remaining);
    } else if (after > remaining) {
        // Example: count 20, visible 15 to 18, window 10. Only entry 19 lies after, so after drops
        // from 3 to 1 and before grows to 5, which asks for 14 down to 10.
        before = std::min(window - remaining - shown, first);
        after = remaining;
    }
    for (int i = 1; i <= before; ++i)
        order.push_back(first - i);
    for (int i = 1; i <= after; ++i)
        order.push_back(last + i);
    return order;
}

// --- item ---

CUpdateDataItem::CUpdateDataItem(CQLUpload2WebDlg* owner, const wchar_t* path, int index)
    : m_owner(owner), m_path(path ? path : L""), m_index(index)
{
}

CZelStringW CUpdateDataItem::GetPath() const
{
    return ShareTextCopy(m_path);
}

// The element comes with a reference that the caller must release. The result is null when the
// dialog has no grid or the entry has no element of that name.
Element* CUpdateDataItem::FindInEntry(const char* name) const
{
    PubLumora::TemplateGrid* grid = m_owner ? m_owner->FileGrid() : nullptr;
    return grid ? FindIn(grid->GetItemElement(m_index), name) : nullptr;
}

int CUpdateDataItem::OnEditClick(Element* sender, EventArgs*)
{
    if (!m_owner || !sender)
        return 0;
    // The anchor given to the editor is the middle of the button's lower edge. A button at left
    // 100, top 50, 40 wide and 20 high gives (120, 70).
    m_owner->OpenItemEditor(m_index, sender->GetCanvasLeft() + sender->GetActualWidth() / 2,
                            sender->GetCanvasTop() + sender->GetActualHeight());
    return 0;
}

void CUpdateDataItem::SetEditChecked(int checked)
{
    Element* edit = FindInEntry("Chk_Edit");
    if (edit && edit->GetType() == PubLumora::LUM_KIND_CHECKBOX)
        static_cast<PubLumora::CheckBox*>(edit)->SetChecked(checked ? TRUE : FALSE);
    if (edit)
        edit->Release();
}

// This lasts until CreateItemUI fills the entry again, which sets the button's visibility anew
// from the dialog's flags.
void CUpdateDataItem::HideEditButton()
{
    Element* edit = FindInEntry("Chk_Edit");
    SetShown(edit, false);
    if (edit)
        edit->Release();
}

// Changes only what is on screen. CreateItemUI takes the marks from the dialog's own item data, so
// a lasting state has to be stored there too.
void CUpdateDataItem::SetMarks(int state)
{
    PubLumora::TemplateGrid* grid = m_owner ? m_owner->FileGrid() : nullptr;
    if (Element* entry = grid ? grid->GetItemElement(m_index) : nullptr)
        ShowMarks(entry, state);
}

// --- array ---

CUpdateDataArray::~CUpdateDataArray()
{
    Clear();
}

IUnknown* CUpdateDataArray::GetItem(int index)
{
    CUpdateDataItem* item = GetAt(index);
    if (!item)
        return nullptr;
    // The caller gets its own reference here, whereas GetAt returns a borrowed pointer that stays
    // good only while the array holds the item.
    item->AddRef();
    return item;
}

int CUpdateDataArray::Add(const wchar_t* path, CQLUpload2WebDlg* owner)
{
    if (!path)
        return 0;
    // The item's index is its position at the time of adding. It stays right because items are
    // only appended and are removed all together by Clear.
    CUpdateDataItem* item = new (std::nothrow) CUpdateDataItem(owner, path, static_cast<int>(m_items.size()));
    if (!item)
        return 0;
    // This is the array's own reference, which Clear gives back.
    item->AddRef();
    m_items.push_back(item);
    return 1;
}

void CUpdateDataArray::Clear()
{
    std::vector<CUpdateDataItem*> items;
    // The member is emptied before anything is released, so code that runs during a release finds
    // an empty array and not items that are already gone.
    items.swap(m_items);
    for (CUpdateDataItem* item : items)
        item->Release();
}

CUpdateDataItem* CUpdateDataArray::GetAt(int index) const
{
    return index >= 0 && index < static_cast<int>(m_items.size()) ? m_items[static_cast<size_t>(index)]
                                                                  : nullptr;
}

// --- customiser ---

HRESULT CUploadDataItemCustomize::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown || riid == IID_CUploadDataItemCustomize)
        return Galvane3::GVAnswerInterface(static_cast<PubLumora::IDCDataItemUICustomize*>(this), ppv);
    if (ppv)
        *ppv = nullptr;
    return E_FAIL;
}

void CUploadDataItemCustomize::ShowThumb(const CZelStringW& path, Element* container)
{
    Element* thumb = FindIn(container, "Img_Thumb");
    if (!thumb)
        return;
    if (thumb->GetType() == PubLumora::LUM_KIND_IMAGE) {
        auto* image = static_cast<PubLumora::Image*>(thumb);
        // Both sources are cleared first, so a container that showed another file, or the fallback
        // icon, keeps nothing of it.
        image->SetImageThumb(nullptr);
        image->SetSource(nullptr);
        CUploadImge* provider = nullptr;
        CUploadThumbMgr* thumbs = m_dialog ? m_dialog->GetThumbMgr() : nullptr;
        // FindThumb hands out a reference, which is released once the image has the provider.
        // Without a provider the icon stands in until the thumbnail arrives and UpdateItemUI calls
        // this method again.
        if (thumbs && thumbs->FindThumb(path, &provider) && provider) {
            image->SetImageThumb(provider);
            provider->Release();
        } else if (IUploadMgrHost* host = m_manager ? m_manager->GetHost() : nullptr) {
            CZelStringW folder;
            host->GetIconsFolder(&folder);
            image->SetSource((std::wstring(folder.GetString()) + L"/IconNoThumb.png").c_str());
        }
    }
    thumb->Release();
}

Element* CUploadDataItemCustomize::CreateItemUI(IUnknown* item, int index, Element* container)
{
    CUpdateDataArray* array = m_dialog ? m_dialog->GetItemArray() : nullptr;
    CUpdateDataItem* listed = array ? array->GetAt(index) : nullptr;
    if (!item || !container || !listed)
        return nullptr;
    // The extra reference keeps the item alive while the container is filled, even if the array
    // were cleared meanwhile.
    listed->AddRef();
    ShowThumb(listed->GetPath(), container);
    if (Element* edit = FindIn(container, "Chk_Edit")) {
        // A container may come with the check mark of an earlier use, and a button left checked
        // would be unchecked by its next click.
        Uncheck(edit);
        SetShown(edit, !(m_dialog->GetFlags() & UPLOAD_FLAG_SHARED));
        edit->Release();
    }
    const UploadFileInfo* upload = m_dialog->GetItem(index);
    ShowMarks(container, upload ? upload->state : 0);
    listed->Release();
    return container;
}

int CUploadDataItemCustomize::UpdateItemUI(IUnknown* item, int index, Element* container)
{
    CUpdateDataArray* array = m_dialog ? m_dialog->GetItemArray() : nullptr;
    CUpdateDataItem* listed = array ? array->GetAt(index) : nullptr;
    if (!item || !container || !listed)
        return 0;
    if (Element* edit = FindIn(container, "Chk_Edit")) {
        // The handler is bound to the listed item, so a click reaches OnEditClick with that item's
        // index. ReleaseItemUI removes it with the same event, item and method.
        edit->AddHandler(LUM_EVT_CLICK, listed, &CUpdateDataItem::OnEditClick);
        edit->Release();
    }
    // A fresh container shows nothing until CreateItemUI fills it; one that shows a picture or
    // the icon is being refreshed because its thumbnail arrived.
    Element* thumb = FindIn(container, "Img_Thumb");
    // The test reads what ShowThumb leaves behind, a bitmap or a non-empty source, so it must be
    // made before ShowThumb clears both.
    bool filled = false;
    if (thumb && thumb->GetType() == PubLumora::LUM_KIND_IMAGE) {
        auto* image = static_cast<PubLumora::Image*>(thumb);
        filled = image->GetBitmap() != nullptr || image->GetSource()[0] != 0;
    }
    if (thumb)
        thumb->Release();
    if (filled)
        ShowThumb(listed->GetPath(), container);
    return 1;
}

Element* CUploadDataItemCustomize::ReleaseItemUI(IUnknown* item, int index, Element* container)
{
    CUpdateDataArray* array = m_dialog ? m_dialog->GetItemArray() : nullptr;
    CUpdateDataItem* listed = array ? array->GetAt(index) : nullptr;
    if (!item || !container || !listed)
        return nullptr;
    if (Element* edit = FindIn(container, "Chk_Edit")) {
        edit->RemoveHandler(LUM_EVT_CLICK, listed, &CUpdateDataItem::OnEditClick);
        edit->Release();
    }
    return container;
}
