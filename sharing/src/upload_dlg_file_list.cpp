// The upload dialog's file list and preview: the list's set-up and teardown, the thumbnail
// requests around the visible entries, the entry redrawn when its thumbnail arrives, and the
// single picture of the single layout and of service 2.
#include <algorithm>

#include "sharing/share_events.h"
#include "sharing/upload_dlg.h"
#include "sharing/upload_image_data.h"
#include "sharing/upload_imge.h"
#include "sharing/upload_thumb_mgr.h"
#include "upload_elements.h"

using PubLumora::Element;
using PubLumora::EventArgs;
using upload_elements::FindIn;

namespace {

// A null panel or another kind of element is silently skipped, so callers may pass
// m_elements[E_Spn_Image] without checking it; the message branch of ShowPreviewSource does.
void ShowItemOf(Element* panel, int index)
{
    if (panel && panel->GetType() == PubLumora::LUM_KIND_SCROLL_PANEL)
        static_cast<PubLumora::ScrollPanel*>(panel)->ShowItem(index);
}

} // namespace

// The kind is checked before the cast, so callers get null both when the element is absent and
// when it is not a template grid. Each caller has to test for that.
PubLumora::TemplateGrid* CQLUpload2WebDlg::FileGrid() const
{
    Element* e = m_elements[E_Tmg_SelPic];
    return e && e->GetType() == PubLumora::LUM_KIND_TEMPLATE_GRID ? static_cast<PubLumora::TemplateGrid*>(e)
                                                                  : nullptr;
}

CUpdateDataItem* CQLUpload2WebDlg::GetListItem(int index) const
{
    return m_itemArray ? m_itemArray->GetAt(index) : nullptr;
}

void CQLUpload2WebDlg::RegisterThumbEvents(int flag)
{
    Galvane3::IGVEventServ* events = m_manager ? m_manager->GetEventServ() : nullptr;
    // m_thumbEvents records whether the handler is registered, so a repeated call with the same
    // meaning does nothing: with it already true, flag 1 returns here. It changes only after the
    // event service was found, so a call made too early can be repeated later.
    if (!events || m_thumbEvents == (flag != 0))
        return;
    RegisterShareHandler(events, this, &CQLUpload2WebDlg::OnThumbReady, EVT_SHARE_THUMB_READY, flag);
    m_thumbEvents = flag != 0;
}

void CQLUpload2WebDlg::SetUpFileList()
{
    // The thumbnail manager is started even when the layout has no grid, and an existing one is
    // kept.
    if (!m_thumbMgr) {
        m_thumbMgr = new CUploadThumbMgr(m_manager);
        m_thumbMgr->Start();
    }
    PubLumora::TemplateGrid* grid = FileGrid();
    if (!grid)
        return;
    m_itemArray = new CUpdateDataArray;
    // Entries are added in the order of m_items, so a position in the grid is also an index into
    // m_items. OnVisibleRange and OnThumbReady depend on this.
    for (const UploadFileInfo& item : m_items)
        m_itemArray->Add(item.path, this);
    m_itemCustomize = new CUploadDataItemCustomize(m_manager, this);
    grid->SetItemCustomize(m_itemCustomize);
    grid->SetDataArray(m_itemArray);
    grid->Refresh();
}

void CQLUpload2WebDlg::TearDownFileList()
{
    // The manager is stopped before it is deleted, and the pointer is cleared so that
    // OnVisibleRange ignores any range reported afterwards.
    if (m_thumbMgr) {
        m_thumbMgr->Stop();
        delete m_thumbMgr;
        m_thumbMgr = nullptr;
    }
    // Detached before the array is emptied, so that every entry still finds its item to unbind.
    if (PubLumora::TemplateGrid* grid = FileGrid()) {
        grid->SetItemCustomize(nullptr);
        grid->SetDataArray(nullptr);
    }
    if (m_itemArray)
        m_itemArray->Clear();
    m_itemArray = nullptr;
    m_itemCustomize = nullptr;
}

int CQLUpload2WebDlg::OnVisibleRange(Element*, EventArgs* args)
{
    int first = LumGetEventItemIndex(args);
    int last = LumGetEventLastIndex(args);
    // An index of -1 at either end means there is no usable range, and no request is made.
    if (!m_thumbMgr || first == -1 || last == -1)
        return 0;
    std::vector<CZelStringW> paths;
    // The indexes go into m_items unchecked, so UploadThumbRequestOrder must keep them below the
    // item count passed to it. The paths keep the order it returns.
    for (int index : UploadThumbRequestOrder(GetItemCount(), first, last))
        paths.push_back(m_items[static_cast<size_t>(index)].path);
    if (!paths.empty())
        m_thumbMgr->SetFiles(paths);
    return 0;
}

LONG CQLUpload2WebDlg::OnThumbReady(UINT, LONG, Galvane3::IGVEventParam* param)
{
    CZelStringW& path = Galvane3::GVEventDataCast<CZelStringW>(param);
    if (!LiveHandle() || path.IsEmpty())
        return 0;
    // The event carries a path rather than an index, so the entry is looked up again. A negative
    // result means the file is not in the list and nothing is redrawn.
    int index = FindItem(path);
    if (PubLumora::TemplateGrid* grid = FileGrid(); grid && index >= 0)
        grid->InvalidateItem(index);
    return 0;
}

// Replaces the waiting mark with the picture and fits the area to it. The caller keeps its own
// reference to the image and releases it itself, as ShowPreviewSource does.
void CQLUpload2WebDlg::ShowPreview(CUploadImageData* image)
{
    Element* area = m_elements[E_Spn_Image];
    if (!image || !area || !m_elements[E_Chk_PicWait])
        return;
    SetShown(E_Chk_PicWait, false);
    SetChecked(E_Chk_PicWait, false);
    if (Element* content = FindIn(area, "Con_Enhance")) {
        Element* picture = FindIn(content, "Img_Upload");
        if (picture && picture->GetType() == PubLumora::LUM_KIND_IMAGE) {
            picture->SetVisibility(PubLumora::LUM_VISIBLE);
            CGVAutoPtr<CUploadImge> provider = new CUploadImge;
            provider->SetImage(image, nullptr);
            static_cast<PubLumora::Image*>(picture)->SetImageThumb(provider);
            int size[2] = {0, 0};
            // The width test guards the division below; without usable dimensions the picture is
            // still set, but both heights stay as they were.
            if (SUCCEEDED(image->GetDimensions(size)) && size[0] > 0) {
                // Keeps the proportions at the element's current width: an 800 by 600 image in an
                // element 400 wide gets a height of 400 * 600 / 800 = 300.
                double height = picture->GetWidth() * size[1] / size[0];
                picture->SetHeight(height);
                PubLumora::LumThickness margin = area->GetMargin();
                // Only the area is capped at the maximum; the picture keeps its full height and
                // may be taller than the area.
                area->SetHeight(std::min<double>(UPLOAD_PREVIEW_MAX_HEIGHT,
                                                 margin.top + margin.bottom + UPLOAD_PREVIEW_EXTRA + height));
            }
        }
        if (picture)
            picture->Release();
        content->Release();
    }
    ShowItemOf(area, -1);
}

// What the window shows of its files when it opens.
void CQLUpload2WebDlg::ShowPreviewSource()
{
    // The list flag is tested first, so it wins when the message flag is set as well.
    if (m_flags & UPLOAD_FLAG_MULTI) {
        SetUpFileList();
        return;
    }
    Element* area = m_elements[E_Spn_Image];
    if (m_flags & UPLOAD_FLAG_MESSAGE) {
        // The merged picture comes later; the area waits for it.
        SetShown(E_Chk_PicWait, true);
        SetChecked(E_Chk_PicWait, true);
        if (Element* content = FindIn(area, "Con_Enhance")) {
            if (Element* picture = FindIn(content, "Img_Upload")) {
                picture->SetVisibility(PubLumora::LUM_COLLAPSED);
                picture->Release();
            }
            content->Release();
        }
        ShowItemOf(area, -1);
        return;
    }
    IUploadMgrHost* host = m_manager ? m_manager->GetHost() : nullptr;
    if (!host || m_items.empty())
        return;
    CUploadImageData* image = nullptr;
    // Success alone is not enough, since the pointer may still be null. The release below is
    // separate from this test, so an image handed back with a failure code is released too.
    if (SUCCEEDED(host->LoadThumbnail(m_items[0].path, &image)) && image)
        ShowPreview(image);
    if (image)
        image->Release();
}
