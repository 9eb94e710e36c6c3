// The photo bin's slots: items, the grid's data source and the slot customiser.
#include "browser/sgv_bin_data.h"

#include "browser/image_load_tools.h"
#include "browser/sgv_file_bin.h"
#include "browser/sgv_file_bin_app_logic.h"
#include "browser/sgv_file_view.h"
#include "browser/sgv_usage.h"
#include "browser/view_temp_grid_item.h"
#include "lumora/controls.h"
#include "lumora/events.h"

namespace {
// Ties the photo bin's items to the slots that a template grid draws. The array holds one counted
// item per slot, each with a path that is empty for a free slot. The grid calls the customiser
// with an index, and the customiser finds the item in the current array and attaches, draws or
// detaches it. While attached, an item listens to its slot for the pointer and the remove button.
// Removing a photo refreshes the grid and replaces the items, so code that runs through a removal
// must hold its own references and copies.
PubLumora::Element* FindIn(PubLumora::Element* element, const char* name)
{
    PubLumora::Element* found = nullptr;
    if (!element || !element->FindName(name, &found) || !found)
        return nullptr;
    found->Release(); // the tree keeps it while the slot exists
    return found;
}
} // namespace

CSGVBinDataItem::CSGVBinDataItem(CSGVFileBin* bin, const wchar_t* path) : m_pBin(bin), m_strPath(path) {}

CSGVBinDataItem::~CSGVBinDataItem()
{
    Detach();
}

void CSGVBinDataItem::Attach(PubLumora::Element* element)
{
    // The earlier slot is let go first, so that an item moved to another slot, or attached twice
    // to one, never has its handlers registered twice.
    Detach();
    if (!element)
        return;
    m_pElement = element;
    m_pRemoveButton = FindIn(element, "Btn_Remove");
    if (m_pRemoveButton)
        m_pRemoveButton->AddHandler(LUM_EVT_CLICK, this, &CSGVBinDataItem::OnRemoveClick);
    element->AddHandler(LUM_EVT_ROUTED, this, &CSGVBinDataItem::OnRoutedEvent);
}

// Can be called at any time and more than once: both pointers are null after the first call. The
// event, object and method match those in Attach, which is what lets the handlers be found and
// removed.
void CSGVBinDataItem::Detach()
{
    if (m_pRemoveButton)
        m_pRemoveButton->RemoveHandler(LUM_EVT_CLICK, this, &CSGVBinDataItem::OnRemoveClick);
    if (m_pElement)
        m_pElement->RemoveHandler(LUM_EVT_ROUTED, this, &CSGVBinDataItem::OnRoutedEvent);
    m_pRemoveButton = nullptr;
    m_pElement = nullptr;
}

void CSGVBinDataItem::UpdateRemoveButton()
{
    if (!m_pElement)
        return;
    // The button shows only while the pointer is over a slot that holds a photo. The pointer state
    // is read anew, so the same call serves for showing and hiding.
    if (PubLumora::Element* button = FindIn(m_pElement, "Btn_Remove"))
        button->SetVisibility(m_pElement->IsMouseOver() && !m_strPath.IsEmpty() ? PubLumora::LUM_VISIBLE
                                                                                : PubLumora::LUM_HIDDEN);
}

int CSGVBinDataItem::OnRemoveClick(PubLumora::Element*, PubLumora::EventArgs*)
{
    CSGVFileBinAppLogic* logic = m_pBin ? m_pBin->GetAppLogic() : nullptr;
    PubLumora::TemplateGrid* grid = logic ? logic->GetGrid() : nullptr;
    CSGVBinDataArray* array = logic ? logic->GetDataArray() : nullptr;
    if (!grid || !array || !m_pElement)
        return 0;
    // The slot's place in the grid gives the index into the array, as grid and array share one
    // order. -1 means the grid does not know this element.
    int index = grid->GetItemIndex(m_pElement);
    if (index == -1)
        return 0;
    // A copy of the path is needed, because the removal below releases the array's items.
    CZelStringW path = array->GetItemPath(index);
    if (path.IsEmpty())
        return 0;
    // Removing refreshes the grid, which detaches this item: keep it alive until we return.
    CGVAutoPtr<CSGVBinDataItem> self(this);
    CSGVFileBin* bin = m_pBin;
    bin->RemovePhoto(path);
    const unsigned char value = 1;
    bin->ReportUsage(&value, USAGE_BIN_REMOVE);
    return 0;
}

int CSGVBinDataItem::OnRoutedEvent(PubLumora::Element*, PubLumora::EventArgs* args)
{
    if (LumGetRoutedEventId(args) == LUM_ROUTED_POINTER_OVER)
        UpdateRemoveButton();
    return 0;
}

CSGVBinDataArray::~CSGVBinDataArray()
{
    ReleaseAll();
}

// Hands out a counted reference that the caller releases, unlike ItemAt, whose pointer is only
// borrowed from the array.
IUnknown* CSGVBinDataArray::GetItem(int index)
{
    CSGVBinDataItem* item = ItemAt(index);
    if (item)
        item->AddRef();
    return item;
}

CSGVBinDataItem* CSGVBinDataArray::ItemAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[index];
}

int CSGVBinDataArray::AddItem(CSGVFileBin* bin, const wchar_t* path)
{
    // Only a null path is refused. An empty one makes an item as well, which is how the bin's free
    // slots come about.
    if (!path)
        return 0;
    auto* item = new CSGVBinDataItem(bin, path);
    // This is the array's own reference, and ReleaseAll drops it.
    item->AddRef();
    m_items.push_back(item);
    return 1;
}

void CSGVBinDataArray::ReleaseAll()
{
    // An item still bound to a slot is unbound first: the slot's handlers name the item.
    std::vector<CSGVBinDataItem*> items;
    // The swap empties the array before the first item is touched, so a lookup made while items
    // are being unbound finds nothing instead of a released item.
    items.swap(m_items);
    for (CSGVBinDataItem* item : items) {
        item->Detach();
        item->Release();
    }
}

CZelStringW CSGVBinDataArray::GetItemPath(int index) const
{
    CSGVBinDataItem* item = ItemAt(index);
    return item ? item->GetPath() : CZelStringW();
}

// The array is looked up on each call and not kept, since the bin's view logic makes it and drops
// it. Null means that logic is absent or has no array.
CSGVBinDataArray* CSGVBinDataItemCustomize::Array() const
{
    CSGVFileBinAppLogic* logic = m_pBin ? m_pBin->GetAppLogic() : nullptr;
    return logic ? logic->GetDataArray() : nullptr;
}

PubLumora::Element* CSGVBinDataItemCustomize::CreateItemUI(IUnknown* item, int index,
                                                           PubLumora::Element* container)
{
    // Nothing is created: the grid's own container is used as the slot. The item only shows that
    // the slot is valid; the one to attach is found by index.
    AttachItem(item ? 1 : 0, index, container);
    return container;
}

int CSGVBinDataItemCustomize::UpdateItemUI(IUnknown* item, int index, PubLumora::Element* container)
{
    UpdateItem(item ? 1 : 0, index, container);
    return 1;
}

PubLumora::Element* CSGVBinDataItemCustomize::ReleaseItemUI(IUnknown* item, int index,
                                                            PubLumora::Element* container)
{
    DetachItem(item ? 1 : 0, index, container);
    return container;
}

// Draws one slot. The picture is hidden first and comes back only if the bin still has a photo for
// the path, so a slot that has become free shows none.
void CSGVBinDataItemCustomize::UpdateItem(int valid, int index, PubLumora::Element* element)
{
    if (!valid || !element)
        return;
    CSGVBinDataArray* array = Array();
    CZelStringW path = array ? array->GetItemPath(index) : CZelStringW();
    PubLumora::Element* picture = FindIn(element, "Img_Pic");
    if (picture)
        picture->SetVisibility(PubLumora::LUM_HIDDEN);

    CGVAutoPtr<CMediaInfo> photo;
    if (!path.IsEmpty() && m_pBin && SUCCEEDED(m_pBin->FindPhoto(path, &photo)) && photo && picture) {
        picture->SetVisibility(PubLumora::LUM_VISIBLE);
        CGVAutoPtr<Galvane3::IGVImage2> image;
        // The thumbnail kept on the bin's copy is used if there is one. Otherwise one is loaded
        // from the file with 160 by 120 as the wanted size and stored on that copy, and the ready
        // state is set only when storing succeeded.
        if (!photo->GetThumbnail(&image) || !image) {
            image = nullptr;
            CSGVFileView* view = m_pBin->GetFileView();
            const CImageLoadTools* tools = view ? view->GetLoadTools() : nullptr;
            const SIZE wanted{160, 120};
            if (tools && SUCCEEDED(tools->LoadThumbnail(path, &image, nullptr, nullptr, &wanted)) && image)
                if (photo->SetThumbnail(image)) // the bin's own copy keeps it for the next drawing
                    photo->SetThumbState(STATE_READY);
        }
        if (image && picture->GetType() == PubLumora::LUM_KIND_IMAGE)
            static_cast<PubLumora::Image*>(picture)->SetImageThumb(new CGVImageThumb(image));
    }

    // The same rule as in UpdateRemoveButton, applied here because a redraw can change the slot's
    // path while the pointer rests on it.
    if (PubLumora::Element* button = FindIn(element, "Btn_Remove"))
        button->SetVisibility(element->IsMouseOver() && !path.IsEmpty() ? PubLumora::LUM_VISIBLE
                                                                        : PubLumora::LUM_HIDDEN);
}

void CSGVBinDataItemCustomize::AttachItem(int valid, int index, PubLumora::Element* element)
{
    if (!valid || !element)
        return;
    CSGVBinDataArray* array = Array();
    if (CSGVBinDataItem* item = array ? array->ItemAt(index) : nullptr)
        item->Attach(element);
}

void CSGVBinDataItemCustomize::DetachItem(int valid, int index, PubLumora::Element* element)
{
    if (!valid || !element)
        return;
    CSGVBinDataArray* array = Array();
    CSGVBinDataItem* item = array ? array->ItemAt(index) : nullptr;
    // The item at this index may not be the one that was bound to the element. On a refresh the
    // array is refilled before the grid releases its slots, so the index leads to a new item with
    // no element, which must be left alone.
    if (item && item->GetElement() == element)
        item->Detach();
}
