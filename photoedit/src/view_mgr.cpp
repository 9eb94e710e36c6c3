// The picture side of the edit window: compare viewer, view toolbar, crop buttons, labels,
// the view's keys and wheel, render results and the crop frame's coordinates.
#include "photoedit/view_mgr.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "photoedit/edit_processor_mgr.h"
#include "photoedit/retaska_mgr.h"
#include "win/desktop.h"
#include "photoedit/ui_main_frame.h"
#include "window/message_box.h"
// The edit manager and the crop panel are built apart; the build defines these once their
// headers exist (a header that only appears is noticed neither by the build's dependencies nor
// by a compiler cache, a compile definition is).
#ifdef RETASKA_HAS_EDIT_MGR
#include "photoedit/edit_mgr.h"
#endif
#ifdef RETASKA_HAS_CROP_EDIT_PANEL
#include "photoedit/crop_edit_panel.h"
#endif

using PubLumora::Element;
using PubLumora::EventArgs;
using PubLumora::PhotoViewer;

namespace {

// The order must match the VIEW_EL_ indices, because InitView stores the element found for name i
// in m_elements[i]. A name added or moved here needs the same change in that enumeration.
const char* const kViewElementNames[VIEW_EL_COUNT] = {
    "Grd_Viewer", "Can_Crop",    "pv_Ctrl_left",  "pv_Ctrl_right", "Chk_Compare",    "Chk_Zoom",
    "Btn_ZoomIn", "Btn_ZoomOut", "Pan_LineTools", "Btn_CropApply", "Btn_CropCancel", "Chk_Wait",
};

// The label timer's id on the assist window.
const UINT kLabelTimerId = 0;

// Gives null for a null element and for one that is not a check box, so callers test the result
// instead of the element.
PubLumora::CheckBox* AsViewCheck(Element* e)
{
    return dynamic_cast<PubLumora::CheckBox*>(e);
}

// Coordinates left of or above the origin move towards it: 12.9 becomes 12 and -3.7 becomes -3,
// where floor would give -4.
LONG Trunc(double v)
{
    return LONG(v); // toward zero
}

} // namespace

CViewMgr::CViewMgr(Element* root, CUIMainFrame* frame) : CUIComponentBase(root, frame)
{
    // The zoom must exist before InitView runs: StopAllZoom and OnZoomKeyUp use m_zoom without
    // testing it.
    InitZoom();
}

// After UnInit the elements and the viewer are already null, so these steps find nothing to do.
// They matter for a manager destroyed without it.
CViewMgr::~CViewMgr()
{
    ReleaseElements();
    if (m_pViewer) {
        m_pViewer->UnInit();
        m_pViewer = nullptr;
    }
    m_pWindow = nullptr;
}

// Gives back the references FindName handed out in InitView. Each entry is nulled, so a second
// call passes over it and InitView can fill the table again.
void CViewMgr::ReleaseElements()
{
    for (Element*& e : m_elements)
        if (e) {
            e->Release();
            e = nullptr;
        }
}

// Returns 1 when the view is ready and 0 otherwise. A 0 from the profile check comes after the
// listeners and click handlers are in place; UnInit is what takes them off again.
int CViewMgr::InitView(PubLumora::Window* window)
{
    if (!m_pFrame || !window)
        return 0;
    m_pWindow = nullptr;
    m_pWindow = window;
    // The lookup comes before the viewer is made, since the viewer is built on the grid element.
    // It stops at the first name not found and leaves the later entries null, which is why users
    // of m_elements test each entry.
    ReleaseElements();
    if (Element* root = GetRootElement())
        for (int i = 0; i < VIEW_EL_COUNT; ++i)
            if (!root->FindName(kViewElementNames[i], &m_elements[i]))
                break;
    if (m_pViewer) {
        m_pViewer->UnInit();
        m_pViewer = nullptr;
    }
    CGVAutoPtr<CComparePhotoViewer> viewer(new (std::nothrow) CComparePhotoViewer(m_elements[VIEW_EL_GRID]));
    if (!viewer || !viewer->Init())
        return 0;
    m_pViewer = viewer.Get();
    // Engine results draw into m_pViewer, so listening starts once it is set.
    ListenToEngine(true);
    m_pViewer->AddListener(MakeCompareViewerListener(this, &CViewMgr::OnViewerChanged, COMPARE_KEY_CHANGED));
    m_pViewer->AddListener(MakeCompareViewerListener(this, &CViewMgr::OnViewerLoaded, COMPARE_KEY_LOADED));
    if (GetRootElement())
        RegisterEventHandlers();
    // Nothing is read from the profile; a session without one is refused all the same.
    CRetaskaMgr* manager = m_pFrame->GetManager();
    IAPPProfile* profile = nullptr;
    if (!manager || FAILED(manager->GetProfile(&profile)) || !profile)
        return 0;
    // Only the profile's presence counts, so the reference is given back at once.
    profile->Release();
    if (auto* zoom = AsViewCheck(m_elements[VIEW_EL_ZOOM]))
        zoom->SetChecked(FALSE);
    // The tip is chosen from the check state and so has to follow SetChecked.
    RefreshZoomTip();
    SetElementVisible(VIEW_EL_CROP_APPLY, false);
    SetElementVisible(VIEW_EL_CROP_CANCEL, false);
    return 1;
}

void CViewMgr::RegisterEventHandlers()
{
    struct Binding {
        int index;
        int (CViewMgr::*fn)(Element*, EventArgs*);
    };
    // The handlers are bound for clicks only. The keys in OnViewKey call the compare and zoom
    // toggle handlers directly, with null arguments, so those two must not use their parameters.
    static const Binding kBindings[] = {
        {VIEW_EL_COMPARE, &CViewMgr::OnCompareClick},
        {VIEW_EL_ZOOM, &CViewMgr::OnZoomToggleClick},
        {VIEW_EL_ZOOM_IN, &CViewMgr::OnZoomInClick},
        {VIEW_EL_ZOOM_OUT, &CViewMgr::OnZoomOutClick},
        {VIEW_EL_CROP_APPLY, &CViewMgr::OnCropApplyClick},
        {VIEW_EL_CROP_CANCEL, &CViewMgr::OnCropCancelClick},
    };
    for (const Binding& b : kBindings)
        if (m_elements[b.index])
            BindElementHandler(m_elements[b.index], LUM_EVT_CLICK, b.fn);
}

// The order matters. Zooming stops while the viewer it drives still exists, ShowLabels needs the
// root element to find the labels and cancels their timer, and the listeners come off before the
// viewer is dropped. The root is therefore cleared near the end.
void CViewMgr::UnInit()
{
    StopAllZoom();
    UnregisterEventHandlers();
    ShowLabels(0);
    if (m_pViewer) {
        // Object, method and key must be the same as in InitView's AddListener calls, as the
        // listener is built anew here instead of being kept.
        m_pViewer->RemoveListener(
            MakeCompareViewerListener(this, &CViewMgr::OnViewerChanged, COMPARE_KEY_CHANGED));
        m_pViewer->RemoveListener(
            MakeCompareViewerListener(this, &CViewMgr::OnViewerLoaded, COMPARE_KEY_LOADED));
    }
    ListenToEngine(false);
    // Lets go of the task remembered by OnRenderDone for its out-of-memory message.
    m_pMemoryReported = nullptr;
    if (m_pViewer) {
        m_pViewer->UnInit();
        m_pViewer = nullptr;
    }
    ReleaseElements();
    SetRootElement(nullptr);
    m_pWindow = nullptr;
}

// Showing starts from a known state: no zoom running, the after picture alone, compare unchecked
// and labels hidden. m_nShown also gates OnRenderDone, which refuses results while the view is
// hidden.
void CViewMgr::ShowView(int visible)
{
    // Both sides are reduced to true or false, so a call with 5 while m_nShown is 1 counts as no
    // change.
    if ((visible != 0) == (m_nShown != 0))
        return;
    if (visible) {
        StopAllZoom();
        if (m_pViewer)
            m_pViewer->SetMode(COMPARE_MODE_AFTER);
        if (auto* compare = AsViewCheck(m_elements[VIEW_EL_COMPARE]))
            compare->SetChecked(FALSE);
        ShowLabels(0);
        UpdateZoomButtons();
    } else {
        StopAllZoom();
    }
    if (Element* root = GetRootElement())
        root->SetVisibility(visible ? PubLumora::LUM_VISIBLE : PubLumora::LUM_HIDDEN);
    m_nShown = visible ? 1 : 0;
}

void CViewMgr::SetElementVisible(int index, bool visible)
{
    if (Element* e = GetViewElement(index))
        e->SetVisibility(visible ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
}

// A mouse click has already flipped the box when its handler runs. The C and Z keys flip it here
// first, so the handler reads the same state either way.
bool CViewMgr::ToggleCheck(int index)
{
    auto* check = AsViewCheck(GetViewElement(index));
    if (!check)
        return false;
    check->SetChecked(!check->IsChecked());
    return true;
}

int CViewMgr::IsCropModeOn() const
{
    // The crop panel tells the view when it enters and leaves crop mode; its own state is asked
    // as well.
    if (m_nCropMode)
        return 1;
#ifdef RETASKA_HAS_EDIT_MGR
    // In a build without the edit manager, the flag set by SetCropMode decides alone.
    if (m_pFrame && m_pFrame->GetEditMgr())
        return m_pFrame->GetEditMgr()->IsCropModeOn() ? 1 : 0;
#endif
    return 0;
}

// The check box decides the mode: checked shows both halves, unchecked or missing shows the after
// half alone. SetCropMode relies on this by clearing the box and then calling here.
int CViewMgr::OnCompareClick(Element*, EventArgs*)
{
    auto* compare = AsViewCheck(m_elements[VIEW_EL_COMPARE]);
    int mode = compare && compare->IsChecked() ? COMPARE_MODE_BOTH : COMPARE_MODE_AFTER;
    // A running zoom ends before the halves change under it.
    StopAllZoom();
    if (m_pViewer)
        m_pViewer->SetMode(mode);
    if (compare)
        compare->SetChecked(mode == COMPARE_MODE_BOTH);
    ShowLabels(mode == COMPARE_MODE_BOTH);
    // The before picture is fetched only on entering compare mode, from the record the manager
    // holds at that moment.
    if (mode == COMPARE_MODE_BOTH && m_pFrame && m_pFrame->GetManager()) {
        CGVAutoPtr<CMediaInfo> record;
        if (m_pFrame->GetManager()->GetMediaInfo(&record))
            ShowBeforeImage(record);
    }
    UpdateZoomButtons();
    return 0;
}

// If the full image is not loaded yet, the before half keeps what it has and is still synced to
// the after half.
void CViewMgr::ShowBeforeImage(CMediaInfo* record)
{
    if (!m_pViewer || !record)
        return;
    CGVAutoPtr<CImageData> full;
    if (record->GetFullImageStatus() == MEDIA_SLOT_LOADED && record->GetFullImage(&full) && full) {
        // The unedited photo never changes: a before half that shows it already keeps its view.
        CImgDataProvider* shown = m_pViewer->GetProvider(COMPARE_HALF_BEFORE);
        if (!shown || !shown->GetDispLayer() || shown->GetDispLayer()->GetImage() != full.Get())
            m_pViewer->SetImage(COMPARE_HALF_BEFORE, full);
    }
    // Runs even when the image was kept, because the after half may have been zoomed or moved
    // since the halves were last shown together.
    m_pViewer->SyncBeforeToAfter();
}

// Shows or hides both labels and settles their timer. A show starts a timer of VIEW_LABEL_MS that
// ends in OnLabelTimer; a hide cancels it.
void CViewMgr::ShowLabels(int show)
{
    Element* root = GetRootElement();
    if (root) {
        const char* const names[2] = {"Pan_Before", "Pan_After"};
        for (const char* name : names) {
            CGVAutoPtr<Element> label;
            if (root->FindName(name, &label))
                label->SetVisibility(show ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
        }
    }
    CAppAssistWnd* assist =
        m_pFrame && m_pFrame->GetManager() ? m_pFrame->GetManager()->GetAssistWnd() : nullptr;
    // Without the assist window the labels still change, but nothing hides them later.
    if (!assist)
        return;
    AppTimerInfo key = MakeAppTimerInfo(this, &CViewMgr::OnLabelTimer, kLabelTimerId);
    // Removing the old timer first makes a repeated show count the full time again, instead of
    // ending on the earlier timer.
    assist->RemoveTimer(&key);
    m_labelTimerArmed = false;
    // AddTimer reports success as 0, so the flag is set only when the timer really runs.
    if (show)
        m_labelTimerArmed = assist->AddTimer(&key, VIEW_LABEL_MS) == 0;
}

void CViewMgr::OnLabelTimer(UINT, int* handled)
{
    if (handled)
        *handled = 1;
    // Going through ShowLabels also removes the timer, so it fires once for each show.
    ShowLabels(0);
}

// The tip offers what the next click will do: a checked box means actual size, so it offers the
// fit, and an unchecked box offers actual size.
void CViewMgr::RefreshZoomTip()
{
    auto* zoom = AsViewCheck(m_elements[VIEW_EL_ZOOM]);
    if (!zoom || !m_pFrame)
        return;
    CZelStringW tip = m_pFrame->GetString(zoom->IsChecked() ? "IDS_TIPS_ZOOM_FITIN" : "IDS_TIPS_ZOOM_11");
    zoom->SetToolTip(tip);
}

// Checked asks for actual size, unchecked for the fitted view; the state read here is the one
// after the flip.
int CViewMgr::OnZoomToggleClick(Element*, EventArgs*)
{
    auto* zoom = AsViewCheck(m_elements[VIEW_EL_ZOOM]);
    if (!zoom)
        return 0;
    // Both the zoom's own state and the frame's idle flag must agree before a new zoom starts. A
    // missing frame counts as busy.
    if (!IsViewIdle() || !m_pFrame || !m_pFrame->GetViewIdle()) {
        // A click during a zoom is undone.
        zoom->SetChecked(!zoom->IsChecked());
        RefreshZoomTip();
        return 0;
    }
    if (zoom->IsChecked())
        ZoomToActualSize();
    else
        ZoomToFit();
    return 0;
}

int CViewMgr::OnZoomInClick(Element*, EventArgs*)
{
    // The second argument is 0 because the pointer is on the button, not on the picture; the wheel
    // passes 1.
    RequestZoomStep(1, 0);
    UpdateZoomButtons();
    return 0;
}

int CViewMgr::OnZoomOutClick(Element*, EventArgs*)
{
    RequestZoomStep(0, 0);
    UpdateZoomButtons();
    return 0;
}

// The ordinary tools and the two crop buttons take turns: entering crop mode hides the first group
// and shows the second, leaving does the reverse.
void CViewMgr::SetCropMode(int on)
{
    m_nCropMode = on ? 1 : 0;
    const int toolbar[5] = {VIEW_EL_COMPARE, VIEW_EL_ZOOM, VIEW_EL_ZOOM_IN, VIEW_EL_ZOOM_OUT,
                            VIEW_EL_LINE_TOOLS};
    if (on) {
        StopAllZoom();
        // The box is cleared before OnCompareClick, which reads it; left checked, it would keep
        // both halves on screen during the crop.
        if (auto* compare = AsViewCheck(m_elements[VIEW_EL_COMPARE]))
            compare->SetChecked(FALSE);
        OnCompareClick(nullptr, nullptr);
        for (int index : toolbar)
            SetElementVisible(index, false);
        SetElementVisible(VIEW_EL_CROP_APPLY, true);
        SetElementVisible(VIEW_EL_CROP_CANCEL, true);
        return;
    }
    SetElementVisible(VIEW_EL_CROP_APPLY, false);
    SetElementVisible(VIEW_EL_CROP_CANCEL, false);
    for (int index : toolbar)
        SetElementVisible(index, true);
    // The toggle is worked out from the viewer instead of being remembered, since the crop may
    // have changed the view. A fitted view, or no viewer, gives unchecked.
    if (auto* zoom = AsViewCheck(m_elements[VIEW_EL_ZOOM]))
        zoom->SetChecked(m_pViewer && !m_pViewer->IsActiveFitMode());
    RefreshZoomTip();
    UpdateZoomButtons();
}

// Apply and cancel differ only in the first argument of EndCropMode. In a build without the edit
// manager or the crop panel the click does nothing.
int CViewMgr::OnCropApplyClick(Element*, EventArgs*)
{
#if defined(RETASKA_HAS_EDIT_MGR) && defined(RETASKA_HAS_CROP_EDIT_PANEL)
    if (m_pFrame && m_pFrame->GetEditMgr())
        if (CCropEditPanel* crop = m_pFrame->GetEditMgr()->GetCropPanel())
            crop->EndCropMode(1, 1);
#endif
    return 0;
}

int CViewMgr::OnCropCancelClick(Element*, EventArgs*)
{
#if defined(RETASKA_HAS_EDIT_MGR) && defined(RETASKA_HAS_CROP_EDIT_PANEL)
    if (m_pFrame && m_pFrame->GetEditMgr())
        if (CCropEditPanel* crop = m_pFrame->GetEditMgr()->GetCropPanel())
            crop->EndCropMode(0, 1);
#endif
    return 0;
}

// The values sent by OnViewKey are 0 for zoom out, 1 for zoom in, 2 for compare and 3 for the fit
// and actual-size toggle. Changing one changes what the recorded usage means.
void CViewMgr::ReportShortcut(BYTE value)
{
    if (m_pFrame && m_pFrame->GetManager())
        m_pFrame->GetManager()->ReportUsage(&value, USAGE_VIEW_SHORTCUT_KEY, 1);
}

// True means the key was taken as a view command. Key releases return false even when they end a
// zoom.
bool CViewMgr::OnViewKey(Element*, EventArgs* args)
{
    const MSG* msg = args ? LumGetEventMessage(args) : nullptr;
    if (!msg)
        return false;
    // GetKeyState sets the high bit while the key is down, which makes the signed result negative.
    bool control = GetKeyState(VK_CONTROL) < 0;
    bool crop = IsCropModeOn() != 0;
    // Releases are handled before the crop and typing tests, so a held zoom also ends when crop
    // mode or an edit box took over in the meantime.
    if (msg->message == WM_KEYUP) {
        // Every plus and minus key ends a held zoom, whichever began it.
        if (msg->wParam == VK_OEM_PLUS || msg->wParam == VK_OEM_MINUS || msg->wParam == VK_ADD ||
            msg->wParam == VK_SUBTRACT)
            OnZoomKeyUp();
        return false;
    }
    if (msg->message != WM_KEYDOWN)
        return false;
    // A letter typed into an edit box is text, not a view command.
    bool typing = m_pFrame && m_pFrame->IsEditBoxFocused();
    switch (msg->wParam) {
    case 'C':
        // With Control held, C and Z are left to others, such as copy and undo.
        if (crop || typing || control)
            return false;
        ToggleCheck(VIEW_EL_COMPARE);
        OnCompareClick(nullptr, nullptr);
        ReportShortcut(2);
        return true;
    case 'Z':
        if (crop || typing || control)
            return false;
        ToggleCheck(VIEW_EL_ZOOM);
        OnZoomToggleClick(nullptr, nullptr);
        ReportShortcut(3);
        return true;
    // Plus and minus zoom with or without Control, on the main keys and the keypad; typed
    // into an edit box (the angle box's "-5") they are text.
    case VK_OEM_PLUS:
    case VK_ADD:
        // Control makes it a command even in an edit box, as Control with plus types nothing.
        if (typing && !control)
            return false;
        // In crop mode the key is still taken and reported, but the picture keeps its scale.
        if (!crop)
            OnZoomKeyDown(1);
        ReportShortcut(1);
        return true;
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
        if (typing && !control)
            return false;
        if (!crop)
            OnZoomKeyDown(0);
        ReportShortcut(0);
        return true;
    default:
        return false;
    }
}

void CViewMgr::OnViewWheel(EventArgs* args)
{
    const MSG* msg = args ? LumGetEventMessage(args) : nullptr;
    if (!msg || msg->message != WM_MOUSEWHEEL || !WheelZoomAllowed())
        return;
    // The high word is a signed distance and needs the cast: one notch towards the user is -120,
    // which arrives as 65416 and would otherwise count as zooming in.
    short delta = short(HIWORD(msg->wParam));
    // Only the sign is used, so a message asks for one step however far the wheel turned.
    RequestZoomStep(delta > 0 ? 1 : 0, 1);
}

int CViewMgr::WheelZoomAllowed() const
{
    // The wheel over the edit column scrolls it; the picture zooms only under the pointer.
    return m_pFrame && !m_pFrame->HasOpenPopupMenu() && !IsCropModeOn() &&
                   !m_pFrame->IsPointerOverHoverElement()
               ? 1
               : 0;
}

// Handles two sorts of notice: one picks the cursor, the other keeps the picture from being
// smaller than its fitted size. Other events are ignored.
int CViewMgr::OnViewerChanged(PhotoViewer* sender, EventArgs* args, int*)
{
    if (!m_pViewer || !m_pWindow)
        return 0;
    UINT routed = LumGetRoutedEventId(args);
    if (routed == 0x22002) {
        // Kind 8 is the open hand, shown only while the pointer is over the sending half and the
        // picture can be panned.
        if (m_pFrame)
            m_pFrame->SetCursorKind(
                sender && sender->IsMouseOver() && m_pViewer->CanPan() ? 8 : EDIT_CURSOR_NORMAL);
        return 0;
    }
    if (routed == 0x22067 || routed == 0x22068) {
        int mode = m_pViewer->GetMode();
        // Only the after half is judged. With a fit scale of 0.5, an active scale of 0.3 is fitted
        // again, while 0.5 or more is left alone.
        if ((mode == COMPARE_MODE_AFTER || mode == COMPARE_MODE_BOTH) &&
            sender == m_pViewer->GetHalf(COMPARE_HALF_AFTER) &&
            m_pViewer->GetActiveScale() < m_pViewer->GetFitScale())
            FitVisibleHalves();
    }
    return 0;
}

// Applies the same lower limit when a picture has loaded: a view at scale 0.25 is fitted if the
// new picture's fit scale is 0.5.
int CViewMgr::OnViewerLoaded(PhotoViewer* sender, EventArgs*, int*)
{
    if (!m_pViewer)
        return 0;
    int mode = m_pViewer->GetMode();
    if ((mode == COMPARE_MODE_AFTER || mode == COMPARE_MODE_BOTH) &&
        sender == m_pViewer->GetHalf(COMPARE_HALF_AFTER) &&
        m_pViewer->GetActiveScale() < m_pViewer->GetFitScale())
        FitVisibleHalves();
    return 0;
}

void CViewMgr::FitVisibleHalves()
{
    if (!m_pViewer)
        return;
    m_pViewer->FitToView();
    // Follows the fit because the zoom-out button depends on fit mode.
    UpdateZoomButtons();
}

// Returns E_FAIL when the result is not used: view hidden, task missing, render failed or memory
// error reported. Otherwise it returns 0, even if ShowRenderResult finds nothing to draw.
HRESULT CViewMgr::OnRenderDone(UINT eventId, IUnknown* task, CMediaInfo* record, int channelKind,
                               int reportErrors, HRESULT result)
{
    if (!m_pFrame || !task || !m_nShown)
        return E_FAIL;
    // Tested apart from FAILED because it has its own message. Without reportErrors the code goes
    // on to the display step, where the record's slot status decides.
    if (result == GV_S_EDIT_OUT_OF_MEMORY) {
        if (reportErrors) {
            // Both channel threads hand each result over: the task's message shows once.
            if (task == m_pMemoryReported.Get())
                return E_FAIL;
            // Stored before the message box opens, so the same task handed over again while the
            // box is up is turned away.
            m_pMemoryReported = task;
            CRetaskaMgr* manager = m_pFrame->GetManager();
            wchar_t title[MAX_PATH + 1] = {};
            if (manager)
                manager->GetAppTitle(title);
            CZelStringW text = m_pFrame->GetString("IDS_MEMORY_ERROR");
            if (manager)
                manager->MessageBox(m_pFrame->GetRoot(), text, title, MB_BTN_OK, MB_ICON_ERROR, MB_BTN_OK);
            return E_FAIL;
        }
    } else if (FAILED(result)) {
        return E_FAIL;
    }
    // Only event 4135 with a record changes the picture. Channel kind 1 is the preview; other
    // kinds are read from the full result.
    if (eventId == 4135 && record)
        ShowRenderResult(record, channelKind == 1);
    return 0;
}

// Decides whether a result is the same picture with new pixels, which keeps the current zoom, or a
// new geometry, which starts fitted.
void CViewMgr::ShowRenderResult(CMediaInfo* record, int preview)
{
    if (!record || !m_pViewer)
        return;
    // In crop mode the view shows the turned, uncropped preview; a full-size crop result would
    // replace it.
    if (!preview && IsCropModeOn())
        return;
    CGVAutoPtr<CImageData> image;
    if (preview) {
        if (record->GetPreviewResultStatus() != MEDIA_SLOT_LOADED || !record->GetPreviewResult(&image))
            return;
    } else if (record->GetFullResultStatus() != MEDIA_SLOT_LOADED || !record->GetFullResult(&image)) {
        return;
    }
    int size[2] = {0, 0};
    if (!image || FAILED(image->GetDimensions(size)))
        return;
    // The tag scales a reduced image back to the size it stands for: 1500 by 1000 with tag 2
    // counts as 3000 by 2000. Zero or less counts as 1.
    int tag = image->GetTag() > 0 ? image->GetTag() : 1;
    SIZE scaled{LONG(size[0]) * tag, LONG(size[1]) * tag};
    // Without a provider this stays 0 by 0, so a first picture of ordinary size takes the path for
    // a new geometry.
    SIZE shown{0, 0};
    if (CImgDataProvider* provider = m_pViewer->GetProvider(COMPARE_HALF_AFTER))
        provider->GetSize(&shown);
    // The slack of 2 absorbs rounding from the reduction: 3000 by 2000 still matches a shown 3001
    // by 2001, while a turned 2000 by 3000 does not.
    if (std::labs(scaled.cx - shown.cx) <= 2 && std::labs(scaled.cy - shown.cy) <= 2) {
        m_pViewer->UpdateAfterImage(image, preview, &shown);
        return;
    }
    // Another geometry (a crop or a turn): the view starts fitted.
    if (preview)
        m_pViewer->SetAfterProvider(image, &scaled);
    else
        m_pViewer->SetImage(COMPARE_HALF_AFTER, image);
    m_pViewer->FitToView();
    if (m_elements[VIEW_EL_ZOOM_IN] && m_elements[VIEW_EL_ZOOM_OUT])
        UpdateZoomButtons();
}

// Unlike ShowRenderResult, this neither tests crop mode nor fits the view. If the full result is
// not loaded, the present picture stays.
void CViewMgr::ShowFullSizeResult(CMediaInfo* record)
{
    if (!record || !m_pViewer)
        return;
    // The full pixels, also for a picture reduced for the screen: the viewer draws from the rows
    // the record holds, without a copy, and its settled view is the whole picture resampled
    // once (the display copy, reduced once already, would be resampled a second time).
    CGVAutoPtr<CImageData> image;
    if (record->GetFullResultStatus() != MEDIA_SLOT_LOADED || !record->GetFullResult(&image) || !image)
        return;
    m_pViewer->SetImage(COMPARE_HALF_AFTER, image);
}

// Without a provider the size is 0 by 0 and an empty rectangle is mapped. Without a viewer or
// after half, the caller's rectangle is left unwritten, so it should be set beforehand.
void CViewMgr::GetImageRectInView(RECT* out)
{
    CImgDataProvider* provider = m_pViewer ? m_pViewer->GetProvider(COMPARE_HALF_AFTER) : nullptr;
    if (!out || !m_pViewer || !m_pViewer->GetHalf(COMPARE_HALF_AFTER))
        return;
    SIZE size{0, 0};
    if (provider)
        provider->GetSize(&size);
    RECT image{0, 0, size.cx, size.cy};
    ImageRectToView(&image, out);
}

// Goes through window coordinates: the after half maps the image to the window, then each corner
// is brought into the half's own coordinates.
void CViewMgr::ImageRectToView(const RECT* image, RECT* out)
{
    PhotoViewer* after = m_pViewer ? m_pViewer->GetHalf(COMPARE_HALF_AFTER) : nullptr;
    if (!after || !image || !out)
        return;
    RECT window{0, 0, 0, 0};
    after->ImageToWindowRect(image, &window, LUM_VIEW_WINDOW);
    PubLumora::LumPoint a = after->PointFromWindow({double(window.left), double(window.top)});
    PubLumora::LumPoint b = after->PointFromWindow({double(window.right), double(window.bottom)});
    *out = {Trunc(a.x), Trunc(a.y), Trunc(b.x), Trunc(b.y)};
}

// The reverse of ImageRectToView. Both cut fractions, so a round trip may not return the same
// numbers: at scale 0.25 one view pixel covers four image pixels.
void CViewMgr::ViewRectToImage(const RECT* view, RECT* out)
{
    PhotoViewer* after = m_pViewer ? m_pViewer->GetHalf(COMPARE_HALF_AFTER) : nullptr;
    if (!after || !view || !out)
        return;
    PubLumora::LumPoint a = after->PointToWindow({double(view->left), double(view->top)});
    PubLumora::LumPoint b = after->PointToWindow({double(view->right), double(view->bottom)});
    RECT window{Trunc(a.x), Trunc(a.y), Trunc(b.x), Trunc(b.y)};
    after->WindowToImageRect(&window, out, LUM_VIEW_WINDOW);
}

void CViewMgr::UpdateZoomButtons()
{
    Element* in = m_elements[VIEW_EL_ZOOM_IN];
    Element* out = m_elements[VIEW_EL_ZOOM_OUT];
    if (!m_pViewer || !in || !out)
        return;
    PhotoViewer* active = m_pViewer->GetActiveHalf();
    // With no active half there is no scale to judge by, so both buttons stay enabled.
    if (!active) {
        in->SetEnabled(TRUE);
        out->SetEnabled(TRUE);
        return;
    }
    // Scale 10 is the upper end: 9.9 still allows zooming in, 10.0 does not. Fit mode is the lower
    // end.
    in->SetEnabled(active->GetScale() < 10.0);
    out->SetEnabled(!active->IsFitMode());
}

// Adding and removing build the entry from the same object and method, so the two calls match.
// Without an engine there is nothing to join or leave.
void CViewMgr::ListenToEngine(bool listen)
{
    CRetaskaMgr* manager = m_pFrame ? m_pFrame->GetManager() : nullptr;
    CEditProcessorMgr* engine = manager ? manager->GetEditProcessor() : nullptr;
    if (!engine)
        return;
    EditListenerEntry entry = MakeEditListener(this, &CViewMgr::OnEditDone);
    if (listen)
        engine->AddEditListener(entry);
    else
        engine->RemoveEditListener(entry);
}

// Unpacks the task for OnRenderDone: its kind tells preview from full size, and only a task that
// is being waited for may raise the memory message.
HRESULT CViewMgr::OnEditDone(UINT eventId, CGVAutoPtr<CPhotoEditTask> task, HRESULT result)
{
    if (!task)
        return E_FAIL;
    return OnRenderDone(eventId, static_cast<IUnknown*>(task.Get()), task->GetMediaInfo(), task->GetKind(),
                        task->IsWaiting() ? 1 : 0, result);
}
