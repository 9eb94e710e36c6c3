// The edit manager: panels, history buttons, the road of every change to the edit engine, and
// undo, redo and reset.
#include "photoedit/edit_mgr.h"

#include "core/gv_event_handler.h"
#include "core/gv_event_param.h"
#include "lumora/photo_viewer.h"
#include "win/desktop.h"
#include "photoedit/basic_edit_panel.h"
#include "photoedit/crop_edit_panel.h"
#include "photoedit/crop_geometry.h"
#include "photoedit/edit_panel_base.h"
#include "photoedit/edit_panel_rules.h"
#include "photoedit/image_size_funcs.h"
#include "photoedit/media_info.h"
#include "photoedit/negatron_processor.h"
#include "photoedit/photo_edit_task.h"
#include "photoedit/retaska_mgr.h"
#include "photoedit/tone_edit_panel.h"
#include "photoedit/compare_photo_viewer.h"
#include "photoedit/ui_main_frame.h"
#include "photoedit/view_mgr.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {

// Carries a panel's change to the edit engine and keeps the panels, the history buttons and the
// engine in step with one shared state. A committed change goes from ApplyChange into the history
// and then to the crop panel or the engine; undo and redo bring a stored target back through
// ReplayTarget. The current block in m_state is what the panels reload from and what the pointer
// mapping reads. Parameters resolved by an edit task come back as an event from the assist window.
// Init builds the panels that the other methods look up, and UnInit takes them down again.
const char kEditMgrNames[4][32] = {"Spn_Edit", "Btn_Reset", "Btn_Undo", "Btn_Redo"};
// The values index both kEditMgrNames and m_elements, so a new name needs its place in all three.
enum { kScroll = 0, kReset = 1, kUndo = 2, kRedo = 3 };

} // namespace

// nChannels starts at 0 and is left to the sender: ApplyChange works it out, while replay and
// reset set 2. The flags argument lands in nOpKind, which ApplyChange stores as the flags of the
// history entry on a commit.
EditApplyRequest MakeEditRequest(int wait, int commit, int panelKey, int flags)
{
    EditApplyRequest request{};
    request.nChannels = 0;
    request.nWait = wait;
    request.nCommit = commit;
    request.nPanelKey = panelKey;
    request.nCropMode = 0;
    request.nOpKind = flags;
    return request;
}

CEditMgr::CEditMgr(Element* root, CUIMainFrame* frame) : CUIComponentBase(root, frame) {}

CEditMgr::~CEditMgr() = default;

bool CEditMgr::SameAdjustments(const RawEditParamBlock& a, const RawEditParamBlock& b)
{
    return ::SameAdjustments(a, b);
}

CRetaskaMgr* CEditMgr::Manager() const
{
    CUIMainFrame* frame = GetFrame();
    return frame ? frame->GetManager() : nullptr;
}

CEditProcessorMgr* CEditMgr::Engine() const
{
    CRetaskaMgr* manager = Manager();
    return manager ? manager->GetEditProcessor() : nullptr;
}

void CEditMgr::RegisterEventHandlers()
{
    if (m_elements[kReset])
        BindElementHandler(m_elements[kReset].Get(), LUM_EVT_CLICK, &CEditMgr::OnResetClick);
    if (m_elements[kUndo])
        BindElementHandler(m_elements[kUndo].Get(), LUM_EVT_CLICK, &CEditMgr::Undo);
    if (m_elements[kRedo])
        BindElementHandler(m_elements[kRedo].Get(), LUM_EVT_CLICK, &CEditMgr::Redo);
}

int CEditMgr::Init()
{
    Element* root = GetRootElement();
    if (root) {
        for (int i = 0; i < 4; ++i) {
            Element* element = nullptr;
            if (root->FindName(kEditMgrNames[i], &element))
                m_elements[i].Attach(element);
        }
        if (m_elements[kScroll]) {
            Element* content = nullptr;
            if (m_elements[kScroll]->FindName("Spn_Content", &content))
                m_pContent.Attach(content);
        }
        RegisterEventHandlers();
    }
    m_state.Reset();
    if (m_pContent) {
        CGVAutoPtr<CEditPanelBase> basic(new CBasicEditPanel(this, m_pContent, GetFrame()));
        basic->Init();
        m_panels[EDIT_PANEL_BASIC] = basic;
        CGVAutoPtr<CEditPanelBase> tone(new CToneEditPanel(this, m_pContent, GetFrame()));
        tone->Init();
        m_panels[EDIT_PANEL_TONE] = tone;
        CGVAutoPtr<CEditPanelBase> crop(new CCropEditPanel(this, m_pContent, GetFrame()));
        crop->Init();
        m_panels[EDIT_PANEL_CROP] = crop;
    }
    ShowPanelsItem(-1);
    UpdateHistoryButtons();
    // m_hoverAdded keeps a second Init from adding the scroll element twice, and tells UnInit
    // whether there is one to remove.
    if (m_elements[kScroll] && GetFrame() && !m_hoverAdded) {
        GetFrame()->AddHoverElement(m_elements[kScroll]);
        m_hoverAdded = true;
    }
    RegisterResolvedHandler(true);
    return 1;
}

// Undoes Init in an order that matters: the resolved handler goes first so that no late result
// refreshes panels being taken down, and the elements are dropped last because the hover list and
// the event handlers still refer to them.
void CEditMgr::UnInit()
{
    RegisterResolvedHandler(false);
    for (auto& entry : m_panels)
        if (entry.second)
            entry.second->UnInit();
    m_panels.clear();
    if (m_hoverAdded && GetFrame())
        GetFrame()->RemoveHoverElement(m_elements[kScroll]);
    m_hoverAdded = false;
    UnregisterEventHandlers();
    for (auto& element : m_elements)
        element = nullptr;
    m_pContent = nullptr;
}

CEditPanelBase* CEditMgr::GetPanel(int key) const
{
    auto it = m_panels.find(key);
    return it == m_panels.end() ? nullptr : it->second.Get();
}

CCropEditPanel* CEditMgr::GetCropPanel() const
{
    return dynamic_cast<CCropEditPanel*>(GetPanel(EDIT_PANEL_CROP));
}

int CEditMgr::HasUnsavedChanges() const
{
    const CCropEditPanel* crop = GetCropPanel();
    return (m_state.HasUnsavedChanges() || (crop && crop->HasUnappliedChange())) ? 1 : 0;
}

int CEditMgr::IsCropModeOn() const
{
    CEditPanelBase* crop = GetPanel(EDIT_PANEL_CROP);
    return crop ? crop->IsCropModeOn() : 0;
}

// Loads the current block into the panels except skipKey, which lets a caller spare the crop panel
// while that works on its own geometry; -1 is passed to spare none.
void CEditMgr::RefreshPanels(int skipKey)
{
    for (auto& entry : m_panels) {
        if (entry.first == skipKey || !entry.second)
            continue;
        entry.second->LoadFromBlock(&m_state.Current());
        entry.second->UpdateControls();
    }
    UpdateHistoryButtons();
}

void CEditMgr::UpdateHistoryButtons()
{
    const BOOL undo = m_state.CanUndo(), redo = m_state.CanRedo();
    if (m_elements[kReset])
        m_elements[kReset]->SetEnabled(undo);
    if (m_elements[kUndo])
        m_elements[kUndo]->SetEnabled(undo);
    if (m_elements[kRedo])
        m_elements[kRedo]->SetEnabled(redo);
}

void CEditMgr::NotifyBeforeChange(int kind, int flag)
{
    for (auto& entry : m_panels)
        if (entry.second)
            entry.second->OnBeforeChange(kind, flag);
}

void CEditMgr::NotifyAfterChange(int kind, int flag)
{
    for (auto& entry : m_panels)
        if (entry.second)
            entry.second->OnAfterChange(kind, flag);
}

void CEditMgr::NotifyOperationPushed(CEditOperation* operation)
{
    for (auto& entry : m_panels)
        if (entry.second)
            entry.second->OnOperationPushed(operation);
}

void CEditMgr::PushOperation(CRawEditParam* param, LONG flags, LONG panelKey)
{
    CEditOperation* operation = m_state.Push(param, flags, panelKey);
    if (!operation)
        return;
    UpdateHistoryButtons();
    NotifyOperationPushed(operation);
}

// Returns the engine's answer, or 0 when nothing was sent to it: on a missing argument, frame or
// engine, or when the crop panel took the change over. So 0 does not by itself mean a failure.
int CEditMgr::ApplyChange(CRawEditParam* param, EditApplyRequest* request)
{
    if (!GetFrame() || !request || !param)
        return 0;
    CGVAutoPtr<CRawEditParam> copy(new CRawEditParam(param));
    CEditProcessorMgr* engine = Engine();
    // Tested before the push, so that a change with no engine to render it leaves no history
    // entry.
    if (!engine)
        return 0;
    if (request->nCommit == 1 && m_state.History()) {
        CEditOperation* operation = m_state.Push(copy, request->nOpKind, request->nPanelKey);
        NotifyOperationPushed(operation);
        UpdateHistoryButtons();
    }
    // In crop mode the crop panel has the first say: an answer of 1 means it has dealt with the
    // change, and the engine is not called here. The serial is -1 because this is a new change,
    // not a replayed one.
    if (IsCropModeOn()) {
        CEditPanelBase* crop = GetPanel(EDIT_PANEL_CROP);
        if (crop && crop->ApplyGeometry(copy, request, -1) == 1)
            return 0;
    }
    // The preview channel renders the display copy, which exists only when the picture was
    // reduced for the screen; a commit goes to the full-size channel alone.
    bool reduced = false;
    if (CRetaskaMgr* manager = Manager()) {
        CGVAutoPtr<CMediaInfo> info;
        if (manager->GetMediaInfo(&info) && info)
            reduced = info->GetDisplayScaleLevel() > 0;
    }
    // With a display scale level of 1, an interim change gets 3 and a commit gets 2, the full-size
    // channel alone. At level 0 both get 2, as there is no display copy to render.
    request->nChannels = (!reduced || request->nCommit == 1) ? 2 : 3;
    request->nCropMode = IsCropModeOn();
    return engine->Apply(copy, *request);
}

void CEditMgr::TakeResolvedParams(RawEditParamBlock* block)
{
    if (!block)
        return;
    m_state.TakeResolved(block);
    RefreshPanels(EDIT_PANEL_CROP);
}

LONG CEditMgr::OnParamResolved(UINT, LONG, Galvane3::IGVEventParam* param)
{
    EDIT_NOTIFY_INFO& info = Galvane3::GVEventDataCast<EDIT_NOTIFY_INFO>(param);
    if (info.pTask && info.pTask->GetParams()) {
        RawEditParamBlock block = *info.pTask->GetParams();
        TakeResolvedParams(&block);
    }
    return 0;
}

void CEditMgr::RegisterResolvedHandler(bool on)
{
    CRetaskaMgr* manager = Manager();
    CAppAssistWnd* assist = manager ? manager->GetAssistWnd() : nullptr;
    if (on) {
        if (!assist || m_pResolvedHandler)
            return;
        // The handler is kept because removal passes the same object, and a set pointer also marks
        // it as registered, which makes a second registration return early.
        m_pResolvedHandler =
            new Galvane3::CGVEvetnHandler(this, &CEditMgr::OnParamResolved, EVT_EDIT_PARAM_RESOLVED);
        assist->RegisterObserver(m_pResolvedHandler);
    } else if (m_pResolvedHandler) {
        if (assist)
            assist->UnregisterObserver(m_pResolvedHandler);
        m_pResolvedHandler = nullptr;
    }
}

int CEditMgr::Undo(Element*, EventArgs*)
{
    ReportUsage(USAGE_EDIT_HISTORY, 1);
    HistoryReplay(true);
    return 0;
}

int CEditMgr::Redo(Element*, EventArgs*)
{
    ReportUsage(USAGE_EDIT_HISTORY, 2);
    HistoryReplay(false);
    return 0;
}

// Moves the history by one step and replays the block it lands on. Returns false, with no replay,
// when there is no frame or engine or the history has no step that way.
bool CEditMgr::HistoryReplay(bool undo)
{
    if (!GetFrame() || !Engine())
        return false;
    tagEDIT_REPLAY replay;
    const bool ok = undo ? m_state.StepUndo(&replay) : m_state.StepRedo(&replay);
    // Done before the result is tested, so the buttons match the history even after a refused
    // step.
    UpdateHistoryButtons();
    if (!ok)
        return false;
    ReplayTarget(replay);
    return true;
}

// Brings the state, the panels and the engine to a history target. When crop mode is on and the
// target has geometry, the crop panel is tried first, and its answer of 1 ends the work there.
// Otherwise the whole target becomes the current block and goes to the engine.
void CEditMgr::ReplayTarget(tagEDIT_REPLAY& replay)
{
    CEditPanelBase* crop = GetPanel(EDIT_PANEL_CROP);
    const bool cropMode = IsCropModeOn() != 0;
    if (replay.target.nGeometryOn && cropMode && crop) {
        // Without an operation there are no flags to read, so the step is treated as one of the
        // crop panel as a whole.
        const LONG kind = replay.operation ? replay.nFlags : EDIT_OP_CROP_PANEL;
        // For a crop or straighten step only the basic and tone groups of the current block are
        // set here; the geometry is left to ApplyGeometry. A step of another kind replaces the
        // whole block at once.
        if (kind == EDIT_OP_CROP || kind == EDIT_OP_STRAIGHTEN) {
            CopyBasicGroup(&m_state.Current(), replay.target);
            CopyToneGroup(&m_state.Current(), replay.target);
        } else {
            m_state.Current() = replay.target;
        }
        CGVAutoPtr<CRawEditParam> param(new CRawEditParam(&replay.target));
        EditApplyRequest request =
            MakeEditRequest(1, 0, replay.operation ? replay.nPanelKey : EDIT_PANEL_CROP, kind);
        if (crop->ApplyGeometry(param, &request, replay.nSerial) == 1) {
            RefreshPanels(EDIT_PANEL_CROP);
            return;
        }
    } else if (!replay.target.nGeometryOn && cropMode && GetCropPanel()) {
        // The target has no geometry, so crop mode is left before the uncropped block is rendered.
        GetCropPanel()->EndCropMode(0, 1);
    }
    m_state.Current() = replay.target;
    CGVAutoPtr<CRawEditParam> param(new CRawEditParam(&replay.target));
    // nCommit is 1 here, yet no history entry results, because the request goes straight to the
    // engine; the push is in ApplyChange.
    EditApplyRequest request =
        MakeEditRequest(1, 1, replay.operation ? replay.nPanelKey : -1, replay.operation ? replay.nFlags : 0);
    request.nChannels = 2;
    if (CEditProcessorMgr* engine = Engine())
        engine->Apply(param, request);
    RefreshPanels(-1);
}

int CEditMgr::OnResetClick(Element*, EventArgs*)
{
    ReportUsage(USAGE_EDIT_HISTORY, 0);
    CEditProcessorMgr* engine = Engine();
    if (!GetFrame() || !engine)
        return 0;
    m_state.ResetToInitial();
    if (CCropEditPanel* crop = GetCropPanel())
        crop->EndCropMode(0, 0);
    CGVAutoPtr<CRawEditParam> param(new CRawEditParam(&m_state.Initial()));
    EditApplyRequest request = MakeEditRequest(1, 1, -1, 0);
    request.nChannels = 2;
    engine->Apply(param, request);
    RefreshPanels(-1);
    return 0;
}

// Panels see the key first, in key order from basic to crop, so the panel keys must form one
// unbroken range; the first panel to take it ends the search. What is left is Ctrl+Z for undo and
// Ctrl+Shift+Z for redo.
bool CEditMgr::OnKeyEvent(Element* sender, EventArgs* event)
{
    for (int key = EDIT_PANEL_BASIC; key <= EDIT_PANEL_CROP; ++key)
        if (CEditPanelBase* panel = GetPanel(key); panel && panel->OnKeyEvent(sender, event))
            return true;
    const MSG* msg = LumGetEventMessage(event);
    if (!msg || msg->message != WM_KEYDOWN || msg->wParam != 'Z' || !(GetKeyState(VK_CONTROL) & 0x8000))
        return false;
    if (GetKeyState(VK_SHIFT) & 0x8000) {
        if (m_state.CanRedo()) {
            // Undo and Redo report too, so a shortcut is counted under both usage codes.
            ReportUsage(USAGE_EDIT_SHORTCUT_KEY, 2);
            Redo();
        }
    } else if (m_state.CanUndo()) {
        ReportUsage(USAGE_EDIT_SHORTCUT_KEY, 1);
        Undo();
    }
    // The shortcut counts as taken even when there is no step to make.
    return true;
}

CZelStringW CEditMgr::GetString(const char* id) const
{
    CUIMainFrame* frame = GetFrame();
    return frame ? frame->GetString(id) : CZelStringW();
}

int CEditMgr::ShowMessage(const wchar_t* text, int buttons, int icon, int defaultButton)
{
    CRetaskaMgr* manager = Manager();
    if (!manager)
        return -1;
    wchar_t title[260] = {};
    manager->GetAppTitle(title);
    CUIMainFrame* frame = GetFrame();
    return manager->MessageBox(frame ? frame->GetRoot() : nullptr, text, title, buttons, icon, defaultButton);
}

HRESULT CEditMgr::ReportUsage(int code, int value)
{
    CRetaskaMgr* manager = Manager();
    if (!manager)
        return E_FAIL;
    // One byte is sent, so only the low eight bits of the value survive: 258 would arrive as 2.
    const BYTE data = static_cast<BYTE>(value);
    return manager->ReportUsage(&data, code, 1);
}

PubLumora::Application* CEditMgr::GetUIApplication() const
{
    CRetaskaMgr* manager = Manager();
    PubLumora::Application* application = nullptr;
    if (!manager || FAILED(manager->GetApplication(&application)) || !application)
        return nullptr;
    // The host keeps the application for the whole session.
    application->Release();
    return application;
}

int CEditMgr::GetCursorKind() const
{
    CUIMainFrame* frame = GetFrame();
    return frame ? frame->GetCursorKind() : 13;
}

void CEditMgr::SetCursorKind(int kind)
{
    if (CUIMainFrame* frame = GetFrame())
        frame->SetCursorKind(kind);
}

bool CEditMgr::IsEditBoxFocused() const
{
    PubLumora::Application* application = GetUIApplication();
    Element* focused = application ? application->GetFocusedElement() : nullptr;
    return focused && focused->GetType() == PubLumora::LUM_KIND_EDIT;
}

void CEditMgr::ShowPanelsItem(int index)
{
    if (m_elements[kScroll] && m_elements[kScroll]->GetType() == PubLumora::LUM_KIND_SCROLL_PANEL)
        static_cast<PubLumora::ScrollPanel*>(m_elements[kScroll].Get())->ShowItem(index);
}

// Turns a pointer position into a point of the full-size picture, going from the window to the
// viewer to the shown image and then back through any reduction, turn and crop. args may be null.
// False means a wrong element, an unreadable pointer or a failed mapping, so *picture is to be
// used only on true.
bool CEditMgr::MapPointerToPicture(Element* half, EventArgs* args, POINT* picture) const
{
    if (!half || !picture || half->GetType() != PubLumora::LUM_KIND_PHOTO_VIEWER)
        return false;
    auto* viewer = static_cast<PubLumora::PhotoViewer*>(half);
    POINT mouse;
    if (args) {
        mouse = LumGetMousePosition(args);
    } else {
        // Without an event the pointer is asked of the system, in the window's pixels.
        if (!GetCursorPos(&mouse) || !ScreenToClient(half->GetWindowHandle(), &mouse))
            return false;
    }
    const PubLumora::LumPoint local = half->PointFromWindow({double(mouse.x), double(mouse.y)});
    PubLumora::Window* window = half->GetWindow();
    // Divides out the layout scale: a viewer scale of 0.5 at a layout scale of 1.25 gives 0.4.
    const double unitsPerPixel = viewer->GetScale() / (window ? window->GetLayoutScale() : 1.0);
    double offset[2];
    viewer->GetOffset(offset);
    // The picture shown is the display copy's render (reduced by its tag) or a full-size one.
    int tag = 1;
    SIZE drawn{0, 0};
    // The tag stays 1 when no viewer, provider or layer is found, so the picture then counts as
    // full size.
    if (PubLumora::IVIViewer* v = viewer->GetViewer()) {
        if (PubLumora::IVIProvider* provider = v->GetProvider())
            if (PubLumora::IVILayer* layer = provider->GetLayer(1)) {
                tag = layer->GetScaleTag();
                layer->GetSize(&drawn);
                layer->Release();
            }
        v->Release();
    }
    SIZE full{0, 0}, display{0, 0};
    int displayTag = 1;
    if (CRetaskaMgr* manager = Manager()) {
        CGVAutoPtr<CMediaInfo> info;
        CGVAutoPtr<CImageData> image;
        int size[2] = {0, 0};
        if (manager->GetMediaInfo(&info) && info && info->GetFullImage(&image) && image &&
            SUCCEEDED(image->GetDimensions(size)))
            full = SIZE{size[0], size[1]};
        // The copy's size and scale, without making it: a pointer move must not.
        if (info) {
            display = info->GetDisplaySize();
            displayTag = ScaleDivisor(info->GetDisplayScaleLevel());
        }
    }
    const double x = local.x - half->GetCanvasLeft(), y = local.y - half->GetCanvasTop();
    if (CCropEditPanel* crop = GetCropPanel(); crop && crop->IsCropModeOn()) {
        // Crop mode shows the display copy turned by the straighten angle in its whole box
        // (tagged 1 so that the view takes the box as it is): the point is turned back onto
        // the display copy, then scaled by its reduction.
        const CROP_GEOMETRY& geometry = crop->GetGeometry();
        const float angle = static_cast<float>(geometry.nAngleDegrees) + geometry.fAngleFraction;
        return MapTurnedViewPointToPicture(x, y, offset, unitsPerPixel, viewer->GetImageSize(), angle,
                                           display, displayTag, full, picture);
    }
    // Otherwise it shows a render of the current block, of the display copy (tagged above 1) or
    // of the full picture, turned and cropped as the render processor does for that channel.
    const bool reduced = tag > 1;
    VIEW_RENDER_GEOMETRY view{};
    view.shown = viewer->GetImageSize();
    view.drawn = drawn;
    view.picture = reduced ? display : full;
    // The layer's tag only tells a reduced render from a full one; the divisor itself comes from
    // the media info's scale level.
    view.tag = reduced ? displayTag : 1;
    // Defaults for a picture neither turned nor cropped: the box and the crop both span all of it.
    view.box = view.picture;
    view.crop = RECT{0, 0, view.picture.cx, view.picture.cy};
    float angle = 0.0f;
    RECT crop{0, 0, 0, 0};
    if (GetPassGeometry(m_state.Current(), reduced ? EDIT_CHANNEL_PREVIEW : EDIT_CHANNEL_FULL, &angle,
                        &crop)) {
        // With geometry in the pass, the box is worked out anew from the picture size and the
        // angle; when that fails there is no mapping to give.
        const IspGeometryParam geometry{view.picture.cx, view.picture.cy, {0, 0, 0}, angle};
        if (!GetInnerImageRect(&geometry, &view.box, nullptr))
            return false;
        view.angle = angle;
        view.crop = crop;
    }
    return MapRenderedViewPointToPicture(x, y, offset, unitsPerPixel, view, full, picture);
}

void CEditMgr::OnPickerArmed(int armed)
{
    if (CCropEditPanel* crop = GetCropPanel())
        if (CCropRectMgr* frame = crop->GetCropRectMgr())
            frame->SetPointerThrough(armed != 0);
}

CComparePhotoViewer* CEditMgr::CompareViewer() const
{
    CUIMainFrame* frame = GetFrame();
    CViewMgr* view = frame ? frame->GetViewMgr() : nullptr;
    return view ? view->GetCompareViewer() : nullptr;
}

void CEditMgr::AddViewerListeners(CBasicEditPanel* panel)
{
    CComparePhotoViewer* viewer = CompareViewer();
    if (!viewer || !panel)
        return;
    viewer->AddListener(MakeCompareViewerListener(panel, &CBasicEditPanel::OnViewerPointer, LUM_EVT_ROUTED));
    viewer->AddListener(
        MakeCompareViewerListener(panel, &CBasicEditPanel::OnViewerPointer, LUM_EVT_HOVER_MOVE));
    viewer->AddListener(
        MakeCompareViewerListener(panel, &CBasicEditPanel::OnViewerPress, LUM_EVT_POINTER_PRESSED));
}

// Must name the same panel, method and event combinations as AddViewerListeners: the listeners are
// built anew here, so removal depends on their being equal, not on their being the same objects.
void CEditMgr::RemoveViewerListeners(CBasicEditPanel* panel)
{
    CComparePhotoViewer* viewer = CompareViewer();
    if (!viewer || !panel)
        return;
    viewer->RemoveListener(
        MakeCompareViewerListener(panel, &CBasicEditPanel::OnViewerPointer, LUM_EVT_ROUTED));
    viewer->RemoveListener(
        MakeCompareViewerListener(panel, &CBasicEditPanel::OnViewerPointer, LUM_EVT_HOVER_MOVE));
    viewer->RemoveListener(
        MakeCompareViewerListener(panel, &CBasicEditPanel::OnViewerPress, LUM_EVT_POINTER_PRESSED));
}

bool CEditMgr::IsPointerOverPicture() const
{
    CComparePhotoViewer* viewer = CompareViewer();
    PubLumora::PhotoViewer* after = viewer ? viewer->GetHalf(COMPARE_HALF_AFTER) : nullptr;
    if (!after || !after->IsVisible() || !after->IsMouseOver())
        return false;
    POINT picture;
    // Only whether the mapping succeeds matters; the point is thrown away. With no event at hand,
    // the null makes it read the system pointer.
    return MapPointerToPicture(after, nullptr, &picture);
}

int CEditMgr::IsPointInCropArea(double x, double y) const
{
    CCropEditPanel* crop = GetCropPanel();
    // The casts cut toward zero, so 10.9 is tested as 10 and -0.9 as 0.
    return crop ? crop->IsPointInCropArea(static_cast<int>(x), static_cast<int>(y)) : 0;
}
