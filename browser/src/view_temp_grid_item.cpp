// The grid item of one photo, its click and hover rules, and its thumbnail provider.
#include "browser/view_temp_grid_item.h"

#include <algorithm>

#include "browser/media_set_mgr.h"
#include "browser/sgv_file_view.h"
#include "browser/shot_rules.h"
#include "browser/view_file_info_tips.h"
#include "browser/view_grid_mgr.h"
#include "core/gv_path.h"
#include "lumora/events.h"
#include "zel/zel_io.h"
#include "zel/zel_numbers.h"
#include "zel/zel_picture.h"

// Shows one photo in a grid cell and turns its clicks and hovers into requests to the media set
// manager. UpdateUI takes over a container and binds its elements, RefreshUI fills them, and
// ReleaseUI lets them go. Pixels reach the picture element through a provider: CGVImageThumb wraps
// a loaded thumbnail, CColorThumb a placeholder file it has decoded itself. Detach clears the
// links to manager, view and photo, so methods that need them test them first.
int CGVImageThumb::GetFormat()
{
    if (!m_pImage)
        return 2;
    switch (m_pImage->GetType()) {
    case 1:
        return 1;
    case 2:
        return 0;
    default:
        return 2;
    }
}

const void* CGVImageThumb::GetData()
{
    return m_pImage ? m_pImage->GetDIB24Bits() : nullptr;
}

int CGVImageThumb::GetDataSize()
{
    return m_pImage ? static_cast<int>(m_pImage->GetDIB24Size()) : 0;
}

void CGVImageThumb::GetSize(int* width, int* height)
{
    // Stays 0 by 0 without an image, and either output pointer may be null.
    LONG size[2] = {0, 0};
    if (m_pImage)
        m_pImage->GetSize(size);
    if (width)
        *width = size[0];
    if (height)
        *height = size[1];
}

// Decodes the file into one block: a BITMAPINFOHEADER followed by 32-bit bottom-up pixels with the
// layer's mask as fourth byte. If a step fails, m_bits gets no picture.
CColorThumb::CColorThumb(const wchar_t* path)
{
    ZELSTREAM* stream = path ? Zel0FSRCreateWithPath(path) : nullptr;
    if (!stream)
        return;
    ZELIMPORTOPTIONS request{};
    request.size = 68;
    request.openWord = 6;
    request.outputFlags = 512;
    request.importWord = 2;
    request.refuseMultiFrame = 1;
    ZELLAYER* layer = nullptr;
    LONG rc = zelImportToLayerRef(nullptr, stream, &request, &layer);
    // Released before the result is checked, so success and failure both free the stream.
    Zel0FSRRelease(stream);
    if (rc != ZEL_OK || !layer)
        return;
    RECT bounds{};
    zelGetLayerProp(layer, ZEL_LPROP_RECT, &bounds, sizeof bounds);
    const LONG w = bounds.right - bounds.left;
    const LONG h = bounds.bottom - bounds.top;
    const ZELLAYER* mask = zelLayerGetMask(layer);
    // A picture without a mask is not converted, since the fourth byte would have no source.
    if (w > 0 && h > 0 && mask) {
        // Rows are padded to a multiple of 4 bytes. For w = 5 the colour row needs 15 bytes and
        // gets 16, the mask row needs 5 and gets 8.
        const size_t colourPitch = ((static_cast<size_t>(w) * 24 + 31) / 32) * 4;
        const size_t maskPitch = ((static_cast<size_t>(w) * 8 + 31) / 32) * 4;
        std::vector<BYTE> colour(colourPitch * static_cast<size_t>(h));
        std::vector<BYTE> alpha(maskPitch * static_cast<size_t>(h));
        if (zelGetLayerBits(layer, &bounds, colour.data(), static_cast<LONG>(colourPitch)) == ZEL_OK &&
            zelGetLayerBits(mask, &bounds, alpha.data(), static_cast<LONG>(maskPitch)) == ZEL_OK) {
            // At 4 bytes a pixel the rows are aligned already, so out can run through the image
            // without skipping padding.
            const size_t imageSize = static_cast<size_t>(w) * 4 * static_cast<size_t>(h);
            m_bits.assign(sizeof(BITMAPINFOHEADER) + imageSize, 0);
            BITMAPINFOHEADER header{};
            header.biSize = sizeof(BITMAPINFOHEADER);
            header.biWidth = w;
            header.biHeight = h;
            header.biPlanes = 1;
            header.biBitCount = 32;
            header.biSizeImage = static_cast<DWORD>(imageSize);
            memcpy(m_bits.data(), &header, sizeof header);
            BYTE* out = m_bits.data() + sizeof header;
            for (LONG y = 0; y < h; ++y) {
                // The layer's rows run top-down; the DIB's bottom-up.
                const BYTE* c = colour.data() + colourPitch * static_cast<size_t>(h - 1 - y);
                const BYTE* a = alpha.data() + maskPitch * static_cast<size_t>(h - 1 - y);
                for (LONG x = 0; x < w; ++x, out += 4) {
                    out[0] = c[x * 3];
                    out[1] = c[x * 3 + 1];
                    out[2] = c[x * 3 + 2];
                    out[3] = a[x];
                }
            }
            // Set only here, once the pixels are in place.
            m_nWidth = w;
            m_nHeight = h;
        }
    }
    // Reached on each path after a successful import, including those that produced no pixels.
    zelDestroyLayer(layer);
}

void CColorThumb::GetSize(int* width, int* height)
{
    if (width)
        *width = m_nWidth;
    if (height)
        *height = m_nHeight;
}

// Tells whether two conditions describe the same photo in the same folders, so that HoverPreview
// can reuse a search. The modification time is not compared.
bool IsSameGroupCondition(const tagGroupCondition& a, const tagGroupCondition& b)
{
    if (wcscmp(a.strPath.GetString(), b.strPath.GetString()) != 0 ||
        a.folderList.size() != b.folderList.size())
        return false;
    // The order does not matter: {A, B} equals {B, A}. Searching one way is enough because the
    // lengths are equal, provided no folder is repeated.
    for (const CZelStringW& folder : a.folderList) {
        auto same = [&](const CZelStringW& other) {
            return wcscmp(folder.GetString(), other.GetString()) == 0;
        };
        if (std::none_of(b.folderList.begin(), b.folderList.end(), same))
            return false;
    }
    const tagPHOTO_INFO& x = a.info;
    const tagPHOTO_INFO& y = b.info;
    if (x.bHasShootingTime != y.bHasShootingTime ||
        x.ftShootingTime.dwLowDateTime != y.ftShootingTime.dwLowDateTime ||
        x.ftShootingTime.dwHighDateTime != y.ftShootingTime.dwHighDateTime || x.nWidth != y.nWidth ||
        x.nHeight != y.nHeight)
        return false;
    // Two photos without Exif data count as equal here, one with and one without do not.
    // IsSameShot is reached only with both records present.
    if (!x.pExifInfo || !y.pExifInfo)
        return !x.pExifInfo && !y.pExifInfo;
    return IsSameShot(x.pExifInfo, y.pExifInfo) != 0;
}

CViewTempGridItem::CViewTempGridItem(const wchar_t* path, CMediaInfo* photo, CSGVFileView* view,
                                     CViewGridMgr* manager)
    : m_pManager(manager), m_strPath(path ? path : L""), m_pPhoto(photo), m_pView(view)
{
}

// Removes the element's handler, which names this object, before the object goes.
CViewTempGridItem::~CViewTempGridItem()
{
    DropElements();
}

CMediaSetMgr* CViewTempGridItem::MediaSetMgr() const
{
    return m_pView ? m_pView->GetMediaSetMgr() : nullptr;
}

// Releases the elements first and then the links. Later calls to the click, hover and refresh
// methods find null and return.
void CViewTempGridItem::Detach()
{
    ReleaseUI(nullptr, -1, m_pElement);
    m_pManager = nullptr;
    m_pView = nullptr;
    m_pPhoto = nullptr;
}

void CViewTempGridItem::DropElements()
{
    // Must come first, because the handler is removed through m_pElement, which is cleared below.
    BindEvents(0);
    m_pName = nullptr;
    m_pPicture = nullptr;
    m_pRoll = nullptr;
    m_pPush = nullptr;
    m_pPrvSel = nullptr;
    m_pElement = nullptr;
    m_pProvider = nullptr;
    // Cleared together with the provider; if it stayed set, UpdateThumb would return early and
    // leave the picture empty.
    m_bHasThumb = 0;
}

PubLumora::Element* CViewTempGridItem::ReleaseUI(IUnknown*, int, PubLumora::Element*)
{
    DropElements();
    return nullptr;
}

int CViewTempGridItem::UpdateUI(IUnknown*, int, PubLumora::Element* container, int selected)
{
    if (!container)
        return 0;
    // The UI layer also updates a container it keeps, alone, when the template grid's own
    // selection changes; the marks are then the photo's again, not hidden.
    const bool refresh = container == m_pElement.Get();
    // Unbinds the old container before the new one is stored, otherwise its handler could no
    // longer be removed.
    DropElements();
    m_pElement = container;
    m_nState = selected;
    // Looks up a child, casts it to the holder's own element type and drops FindName's extra
    // reference. A missing child leaves the holder null, which ShowElement accepts.
    auto find = [&](const char* name, auto& holder) {
        PubLumora::Element* found = nullptr;
        if (container->FindName(name, &found) && found) {
            holder = static_cast<std::remove_reference_t<decltype(*holder.Get())>*>(found);
            found->Release();
        }
    };
    find("Txt_Name", m_pName);
    find("Img_Pic", m_pPicture);
    find("Itm_Roll", m_pRoll);
    find("Itm_Push", m_pPush);
    find("Itm_PrvSel", m_pPrvSel);
    // The template names its picture element "Img_Pic"; anything else is not a picture.
    if (m_pPicture && m_pPicture->GetType() != PubLumora::LUM_KIND_IMAGE)
        m_pPicture = nullptr;
    ShowElement(m_pName, 1);
    ShowElement(m_pPicture, 1);
    // A container new to this item starts with its marks hidden; RefreshUI sets them from the
    // photo's real state.
    ShowElement(m_pRoll, 0);
    ShowElement(m_pPush, 0);
    ShowElement(m_pPrvSel, 0);
    BindEvents(1);
    if (refresh && m_pView && m_pPhoto && m_pManager && m_pManager->GetGridCtrl())
        RefreshUI();
    return 1;
}

// Fills the container only if UpdateUI has already made it this item's element.
PubLumora::Element* CViewTempGridItem::CreateUI(IUnknown*, int, PubLumora::Element* container)
{
    if (container && container == m_pElement.Get() && m_pView && m_pPhoto && m_pManager &&
        m_pManager->GetGridCtrl())
        RefreshUI();
    return nullptr;
}

void CViewTempGridItem::ShowElement(PubLumora::Element* element, int shown)
{
    if (element)
        element->SetVisibility(shown ? PubLumora::LUM_VISIBLE : PubLumora::LUM_HIDDEN);
}

// An unknown name or a missing element gives 0.
int CViewTempGridItem::IsMarkShown(const char* name) const
{
    PubLumora::Element* element = nullptr;
    if (!strcmp(name, "Itm_Push"))
        element = m_pPush;
    else if (!strcmp(name, "Itm_PrvSel"))
        element = m_pPrvSel;
    else if (!strcmp(name, "Itm_Roll"))
        element = m_pRoll;
    return element && element->GetVisibility() == PubLumora::LUM_VISIBLE;
}

void CViewTempGridItem::RefreshUI()
{
    CMediaSetMgr* sets = MediaSetMgr();
    if (!m_pElement || !m_pPhoto || !sets || !m_pManager)
        return;
    if (m_pName) {
        m_pName->SetText(GVGetFileName(m_strPath.c_str()).GetString());
        ShowElement(m_pName, 1);
    }
    if (m_pPicture) {
        ShowElement(m_pPicture, 1);
        // Has to run before SetImageThumb, as it chooses the provider that is passed there.
        UpdateThumb();
        m_pPicture->SetImageThumb(m_pProvider);
        m_pPicture->Refresh();
    }
    ShowElement(m_pPush, sets->IsSelected(m_strPath.c_str()));
    // The group preview belongs to the photo under the pointer: an item refreshed later (its
    // thumbnail came) shows it only while one is there.
    ShowGroupMark(m_pManager->IsGroupMode() && m_pManager->HoveredItem());
}

void CViewTempGridItem::UpdateThumb()
{
    // Once the real thumbnail is in place it is kept until DropElements.
    if (m_bHasThumb || !m_pPhoto)
        return;
    if (m_pPhoto->GetThumbState() != STATE_READY) {
        // The placeholder does not set m_bHasThumb, so the next refresh tries for the real
        // thumbnail again.
        m_pProvider = m_pManager ? m_pManager->GetNoThumbImage() : nullptr;
        return;
    }
    CGVAutoPtr<Galvane3::IGVImage2> thumbnail;
    if (m_pPhoto->GetThumbnail(&thumbnail) && thumbnail) {
        m_pProvider = new CGVImageThumb(thumbnail);
        m_bHasThumb = 1;
    }
}

void CViewTempGridItem::UpdateMark()
{
    CMediaSetMgr* sets = MediaSetMgr();
    if (sets)
        ShowElement(m_pPush, sets->IsSelected(m_strPath.c_str()));
}

// Being asked is not enough: the mark shows only if the manager counts this photo in the current
// group.
void CViewTempGridItem::ShowGroupMark(int on)
{
    CMediaSetMgr* sets = MediaSetMgr();
    ShowElement(m_pPrvSel, on && sets && sets->IsInGroupSelect(m_strPath.c_str()));
}

void CViewTempGridItem::BindEvents(int on)
{
    // Binding twice or unbinding twice does nothing, so there is never more than one handler to
    // remove.
    if (!m_pElement || (on != 0) == (m_bEventsBound != 0))
        return;
    if (on)
        m_pElement->AddHandler(LUM_EVT_ROUTED, this, &CViewTempGridItem::OnElementEvent);
    else
        m_pElement->RemoveHandler(LUM_EVT_ROUTED, this, &CViewTempGridItem::OnElementEvent);
    m_bEventsBound = on;
}

int CViewTempGridItem::OnElementEvent(PubLumora::Element* sender, PubLumora::EventArgs* args)
{
    if (!args || !sender || LumGetRoutedEventId(args) != LUM_ROUTED_POINTER_OVER)
        return 0;
    CGVAutoPtr<CViewTempGridItem> self(this);
    const int over = sender->IsMouseOver() ? 1 : 0;
    ShowElement(m_pRoll, over);
    if (!m_pManager)
        return 0;
    // Holds the manager as well, since the calls below go through it after other code has run.
    CGVAutoPtr<CViewGridMgr> manager(m_pManager);
    CViewFileInfoTips* tips = manager->GetTips();
    if (over) {
        HoverPreview();
        CViewTempGridCtrl* control = manager->GetGridCtrl();
        PubLumora::TemplateGrid* grid = control ? control->GetGrid() : nullptr;
        const int index = grid && tips ? grid->GetItemIndex(sender) : -1;
        // Repeated events over the same photo neither hide its tip nor restart the delay.
        if (index != -1 && index != tips->GetCurrentIndex()) {
            tips->SetCurrentIndex(index);
            tips->ShowPanel(0);
            tips->RestartTimer();
        }
    } else {
        if (tips) {
            // A timer still running finds -1 and shows nothing.
            tips->SetCurrentIndex(-1);
            tips->ShowPanel(0);
        }
        manager->ShowGroupPreview(0);
    }
    return 0;
}

void CViewTempGridItem::OnItemNotifyA(PubLumora::Element*, PubLumora::EventArgs*, int)
{
    CGVAutoPtr<CViewTempGridItem> self(this);
    OnClick();
}

long long CViewTempGridItem::FramePixels()
{
    tagPHOTO_INFO info;
    if (m_pPhoto)
        m_pPhoto->GetPhotoInfo(&info);
    // Widened before multiplying: 65535 x 65535 is 4294836225, which a 32-bit int cannot hold.
    return static_cast<long long>(info.nWidth) * static_cast<long long>(info.nHeight);
}

void CViewTempGridItem::BuildCondition(tagGroupCondition& condition)
{
    CMediaSetMgr* sets = MediaSetMgr();
    // Clears what an earlier use left, so fields that are not filled below hold no old photo's
    // data.
    condition.Reset();
    if (sets)
        sets->GetFolderList(condition.folderList);
    condition.strPath = m_strPath.c_str();
    if (m_pPhoto) {
        m_pPhoto->GetModifyTime(&condition.ftModify);
        m_pPhoto->GetPhotoInfo(&condition.info);
    }
}

// Checks in order: frame too large, unreadable, already selected, group mode, single selection. A
// selected photo is only taken out again, so the limits on adding do not apply to it.
void CViewTempGridItem::OnClick()
{
    CMediaSetMgr* sets = MediaSetMgr();
    if (!m_pView || !m_pPhoto || !m_pManager || !sets)
        return;
    CViewGridMgr* manager = m_pManager;
    const int limit = m_pView->GetMaxMegapixels();
    // The limit is in pixels and is divided only for the message. At 50000000 a frame of 8000 x
    // 6000 passes, and the text for a larger one says 50.
    if (FramePixels() > limit) {
        manager->ShowMessage("IDS_PHOTOSIZEMAX", limit / 1000000, 1);
        return;
    }
    const wchar_t* path = m_strPath.c_str();
    // Parsed without a frame size: the picture cannot be read (damaged, or a header the reader
    // refuses, such as one claiming 65535 x 65535), so it could only sit in the bin as an empty
    // slot and never be merged. A photo not parsed yet still passes.
    if (FramePixels() == 0 && m_pPhoto->GetInfoState() == STATE_READY && !sets->IsSelected(path)) {
        manager->ShowMessage("IDS_VIEW_UNREADABLE", 0, 0);
        return;
    }
    CMediaInfoArray selection;
    if (sets->IsSelected(path)) {
        sets->Unselect(path);
        ShowElement(m_pPush, 0);
        sets->GetSelection(selection);
        m_pView->SetBinPhotos(selection);
        ReleaseMediaInfoArray(selection);
        // The photo is free again and still under the pointer, so its group preview can return.
        if (manager->IsGroupMode())
            HoverPreview();
        return;
    }
    tagGroupCondition condition;
    if (manager->IsGroupMode()) {
        BuildCondition(condition);
        // The bin is not filled here; OnMediaSetNotify does that when the group result arrives.
        // The mark on the clicked photo is shown at once.
        sets->SetSelectionCondition(1, &condition, 1);
        ShowElement(m_pPush, 1);
        return;
    }
    int valid = 0;
    tagGroupCondition current;
    sets->GetSelectionCondition(&current, &valid);
    // A valid condition means earlier photos have fixed the frame size for this selection.
    if (valid) {
        // Six is the most a selection may hold, so the seventh photo is refused.
        if (sets->GetSelectionCount() >= 6) {
            manager->ShowMessage("IDS_VIEW_OVERNUM", 0, 0);
            return;
        }
        tagPHOTO_INFO info;
        m_pPhoto->GetPhotoInfo(&info);
        // Width and height must both match: 3000 x 4000 does not join 4000 x 3000.
        if (info.nWidth != current.info.nWidth || info.nHeight != current.info.nHeight) {
            manager->ShowMessage("IDS_VIEW_SIZENOTMATCH", 0, 0);
            return;
        }
    } else {
        BuildCondition(condition);
        // The first photo sets the condition that later ones are measured against.
        sets->SetSelectionCondition(1, &condition, 0);
    }
    sets->Select(m_pPhoto);
    ShowElement(m_pPush, 1);
    sets->GetSelection(selection);
    m_pView->SetBinPhotos(selection);
    ReleaseMediaInfoArray(selection);
}

void CViewTempGridItem::HoverPreview()
{
    CMediaSetMgr* sets = MediaSetMgr();
    if (!m_pView || !m_pPhoto || !m_pManager || !sets)
        return;
    if (FramePixels() <= m_pView->GetMaxMegapixels() && !sets->IsSelected(m_strPath.c_str()) &&
        m_pManager->IsGroupMode()) {
        tagGroupCondition condition;
        BuildCondition(condition);
        tagGroupCondition current;
        // The search for this photo has already been requested, so its result is shown without
        // starting another. Otherwise the new condition is set, and the marks follow with the
        // MEDIASET_NOTIFY_AUTO_GROUP_SELECT notification.
        if (sets->GetGroupSelectCondition(&current) && IsSameGroupCondition(condition, current)) {
            m_pManager->ShowGroupPreview(1);
            return;
        }
        sets->SetGroupSelectCondition(&condition);
        return;
    }
    // Reached for a photo that is too large or already selected, or with group mode off; marks
    // from the photo hovered before must go.
    m_pManager->ShowGroupPreview(0);
}
