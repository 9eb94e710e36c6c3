// CCropEditPanel: crop mode, proportions, the lock, the straighten ruler, slider and box, and
// the history entries of a crop.
#include "photoedit/crop_edit_panel.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

#include "lumora/controls.h"
#include "photoedit/crop_rect_mgr.h"
#include "photoedit/crop_ruler.h"
#include "photoedit/edit_mgr.h"
#include "photoedit/edit_op_history.h"
#include "photoedit/edit_operation.h"
#include "photoedit/edit_processor_mgr.h"
#include "photoedit/image_size_funcs.h"
#include "photoedit/media_info.h"
#include "photoedit/raw_edit_param.h"
#include "photoedit/retaska_mgr.h"
#include "photoedit/ui_main_frame.h"
#include "photoedit/view_mgr.h"

namespace {

// Indexed by the CROP_PANEL_ constants: Init stores the element found for name i in m_elements[i],
// so both orders must change together. A name may have at most 31 characters.
const char kElementNames[CROP_PANEL_ELEMENTS][32] = {
    "Chk_DoCrop",  "Dpn_CropWork", "Btn_Rulers",     "Chk_Lock", "Txt_TWidth",
    "Txt_THeight", "Btn_Other",    "Cmb_Proportion", "Scr_Ru",   "Edt_Ru",
};
const tagEDIT_PANEL_NAMES kFrameNames = {"Chk_Crop", "Chk_CropSub", "Dpn_Crop", "Dpn_CropTitle"};

// One busy flag for the angle box: a commit that arrives while its warning is up is not taken
// twice.
int g_angleBoxBusy = 0;

int Width(const RECT& r)
{
    return static_cast<int>(r.right - r.left);
}

int Height(const RECT& r)
{
    return static_cast<int>(r.bottom - r.top);
}

// A null element or one that is not a check box counts as unchecked.
bool Checked(PubLumora::Element* e)
{
    auto* box = dynamic_cast<PubLumora::CheckBox*>(e);
    return box && box->IsChecked();
}

// Writes the state when it differs and otherwise leaves the box alone, so the frequent refreshes
// cause no needless changes.
void SetChecked(PubLumora::Element* e, bool checked)
{
    if (auto* box = dynamic_cast<PubLumora::CheckBox*>(e))
        if ((box->IsChecked() != 0) != checked)
            box->SetChecked(checked ? TRUE : FALSE);
}

void SetShown(PubLumora::Element* e, bool shown)
{
    if (e)
        e->SetVisibility(shown ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
}

void SetNumberText(PubLumora::Element* e, int value)
{
    if (!e)
        return;
    wchar_t buffer[32];
    std::swprintf(buffer, 32, L"%d", value);
    e->SetText(buffer);
}

// The geometry's angle: whole degrees and fraction, wrapped into [-180, 180).
float GeometryAngle(const CROP_GEOMETRY& g)
{
    // A quarter turn of 90 with a fraction of 3.5 gives 93.5, while 180 with 2 makes 182 and wraps
    // to -178.
    return WrapToRange(-180.0f, 180.0f, static_cast<float>(g.nAngleDegrees) + g.fAngleFraction);
}

} // namespace

CCropEditPanel::CCropEditPanel(CEditMgr* manager, PubLumora::Element* root, CUIMainFrame* frame)
    : CEditPanelBase(manager, root, frame, kFrameNames, 0)
{
    m_geo = EmptyCropGeometry();
}

CCropEditPanel::~CCropEditPanel() = default;

// Returns the address of the manager's own block, not a copy. ApplyChange writes through it; the
// crop mode methods work on copies, so the block keeps the geometry from before crop mode until a
// result is applied.
RawEditParamBlock* CCropEditPanel::CurrentBlock()
{
    CEditMgr* manager = GetManager();
    return manager ? &manager->GetCurrentBlock() : nullptr;
}

// Asks for the bounds at angle 0 to get the unturned picture's size, at preview level (1) and at
// full level (2). Both calls are made even if the first fails, so one usable size can still arrive
// with a false result.
bool CCropEditPanel::GetPictureSizes(SIZE* display, SIZE* full)
{
    CRetaskaMgr* manager = GetFrame() ? GetFrame()->GetManager() : nullptr;
    if (!manager)
        return false;
    RECT inner{};
    SIZE outer{};
    const bool haveDisplay = manager->GetRotatedImageBounds(&inner, 1, 0, 0.0f, display, &outer);
    const bool haveFull = manager->GetRotatedImageBounds(&inner, 2, 0, 0.0f, full, &outer);
    return haveDisplay && haveFull;
}

// The success flag is dropped on purpose: the size starts at 0 x 0, and callers take whatever was
// filled in.
SIZE CCropEditPanel::FullPictureSize()
{
    SIZE display{0, 0}, full{0, 0};
    GetPictureSizes(&display, &full);
    return full;
}

void CCropEditPanel::Report(int code, BYTE value)
{
    if (CEditMgr* manager = GetManager())
        manager->ReportUsage(code, value);
}

void CCropEditPanel::ShowInputWarning(int low, int high)
{
    CEditMgr* manager = GetManager();
    if (!manager)
        return;
    // Focus is taken away before the message appears. For the angle box this can raise a
    // lost-focus event, which OnAngleCommit ignores while g_angleBoxBusy is set.
    if (PubLumora::Application* application = manager->GetUIApplication())
        application->SetFocusedElement(nullptr);
    const CZelStringW format = manager->GetString("IDS_INPUT_WARNING");
    const CZelStringW text = FormatRangeWarning(format, low, high, 260);
    manager->ShowMessage(text, 1, 0, 1);
}

// Needs the elements to be looked up already, so Init calls it after the name loop.
void CCropEditPanel::RegisterEventHandlers()
{
    BindElementHandler(m_elements[CROP_PANEL_DO_CROP], LUM_EVT_CLICK, &CCropEditPanel::OnDoCropClick);
    BindElementHandler(m_elements[CROP_PANEL_RULERS], LUM_EVT_CLICK, &CCropEditPanel::OnRulersClick);
    BindElementHandler(m_elements[CROP_PANEL_RULERS], LUM_EVT_ROUTED, &CCropEditPanel::OnRulersRouted);
    BindElementHandler(m_elements[CROP_PANEL_LOCK], LUM_EVT_CLICK, &CCropEditPanel::OnLockClick);
    BindElementHandler(m_elements[CROP_PANEL_SLIDER], LUM_EVT_VALUE_CHANGED,
                       &CCropEditPanel::OnSliderChanged);
    BindElementHandler(m_elements[CROP_PANEL_ANGLE_BOX], LUM_EVT_LOST_FOCUS, &CCropEditPanel::OnAngleCommit);
    BindElementHandler(m_elements[CROP_PANEL_ANGLE_BOX], LUM_EVT_ROUTED, &CCropEditPanel::OnEditRouted);
    BindElementHandler(m_elements[CROP_PANEL_RATIO], LUM_EVT_COMBO_SELECTION_CHANGED,
                       &CCropEditPanel::OnProportionChanged);
}

// Builds the panel in dependent steps: elements, handlers, the crop rectangle manager, then the
// stored geometry and the first display. The panel ends up with its crop controls disabled, and
// BeginCropMode enables them.
int CCropEditPanel::Init()
{
    if (!CEditPanelBase::Init())
        return 0;
    PubLumora::Element* root = GetRootElement();
    for (int i = 0; i < CROP_PANEL_ELEMENTS; ++i)
        if (root && !m_elements[i])
            root->FindName(kElementNames[i], &m_elements[i]);
    RegisterEventHandlers();

    CUIMainFrame* frame = GetFrame();
    CViewMgr* view = frame ? frame->GetViewMgr() : nullptr;
    PubLumora::Element* overlay = view ? view->GetViewElement(VIEW_EL_CROP_CANVAS) : nullptr;
    CGVAutoPtr<CCropRectMgr> crop(new CCropRectMgr(overlay, frame, view, this));
    if (!crop)
        return 0;
    m_pCropRectMgr = crop;
    m_pCropRectMgr->Init();
    m_pCropRectMgr->Show(0, nullptr);

    if (const RawEditParamBlock* block = CurrentBlock())
        LoadFromBlock(block);
    FillProportionCombo();
    if (auto* slider = dynamic_cast<PubLumora::Slider*>(m_elements[CROP_PANEL_SLIDER].Get())) {
        // These limits match the range that OnAngleCommit accepts for typed angles, so slider and
        // box can show the same values.
        slider->SetRange(-45, 45);
        slider->SetSmallChange(0.01);
        slider->SetSnapToTick(TRUE);
        slider->SetValue(0);
    }
    ShowAngle(0.0f);
    UpdateCropControls();
    SIZE display{0, 0}, full{0, 0};
    GetPictureSizes(&display, &full);
    ShowCropSize(full.cx, full.cy, display.cx, display.cy);
    if (PubLumora::Element* other = m_elements[CROP_PANEL_OTHER]) {
        SetShown(other, false);
        other->SetHitTestVisible(FALSE);
    }
    SetControlsEnabled(false);
    AttachThumbHandlers(m_elements[CROP_PANEL_SLIDER]);
    return 1;
}

// Takes things down in reverse: the crop rectangle manager holds a pointer to this panel and goes
// first, and the handlers are removed while their elements are still referenced.
void CCropEditPanel::UnInit()
{
    if (m_pCropRectMgr) {
        m_pCropRectMgr->UnInit();
        m_pCropRectMgr = nullptr;
    }
    UnregisterEventHandlers();
    for (auto& e : m_elements)
        e = nullptr;
    CEditPanelBase::UnInit();
}

void CCropEditPanel::FillProportionCombo()
{
    auto* combo = dynamic_cast<PubLumora::ComboBox*>(m_elements[CROP_PANEL_RATIO].Get());
    if (!combo)
        return;
    combo->ClearItems();
    const CROP_PROPORTION_ROW* rows = GetCropProportionRows();
    for (int i = 0; i < CROP_PROPORTION_ROWS; ++i) {
        CZelStringW localized;
        if (rows[i].stringId[0] && GetFrame())
            localized = GetFrame()->GetString(rows[i].stringId);
        // A row without a string id, or whose id yields no text, shows the built-in text of the
        // table.
        combo->AddItem(localized.GetLength() ? static_cast<const wchar_t*>(localized) : rows[i].text);
    }
    SelectProportionRow(0);
}

// Selects a row for display. The guard is 0 during the call so that OnProportionChanged does not
// reshape the rectangle or add a history entry. That handler still resets the state flags and the
// proportion, so callers must set theirs afterwards.
void CCropEditPanel::SelectProportionRow(int row)
{
    auto* combo = dynamic_cast<PubLumora::ComboBox*>(m_elements[CROP_PANEL_RATIO].Get());
    if (!combo)
        return;
    m_nComboGuard = 0;
    combo->SetSelectedIndex(row);
    m_nComboGuard = 1;
}

void CCropEditPanel::SetControlsEnabled(bool enabled)
{
    // The crop and ruler buttons are left out because a click on either of them can start crop
    // mode.
    for (int i : {CROP_PANEL_RATIO, CROP_PANEL_LOCK, CROP_PANEL_SLIDER, CROP_PANEL_ANGLE_BOX})
        if (m_elements[i])
            m_elements[i]->SetEnabled(enabled ? TRUE : FALSE);
}

// Shows an angle in the box and on the slider without storing it; m_geo is the caller's business.
void CCropEditPanel::ShowAngle(float angle)
{
    if (PubLumora::Element* box = m_elements[CROP_PANEL_ANGLE_BOX])
        box->SetText(FormatStraightenAngle(angle).c_str());
    if (auto* slider = dynamic_cast<PubLumora::Slider*>(m_elements[CROP_PANEL_SLIDER].Get()))
        slider->SetValue(angle);
}

// Brings the check boxes and the rectangle's handles in line with the panel's state. Call it after
// changing m_nState. Handles are hidden while the ruler is on, and a running ruler ends once it is
// off.
void CCropEditPanel::UpdateCropControls()
{
    SetChecked(m_elements[CROP_PANEL_DO_CROP], IsCropModeOn() != 0);
    SetChecked(m_elements[CROP_PANEL_RULERS], IsRulersOn());
    SetChecked(m_elements[CROP_PANEL_LOCK], !IsProportionFree());
    if (!m_pCropRectMgr)
        return;
    m_pCropRectMgr->ShowHandles(!IsRulersOn());
    if (!IsRulersOn())
        m_pCropRectMgr->EndRuler();
}

// Shows the size in full-picture pixels but takes the ratio from the preview rectangle. It
// overwrites m_proportion, so a caller that needs the previous ratio must save it first, as
// OnCropRectChanged does.
void CCropEditPanel::ShowCropSize(int width, int height, int ratioWidth, int ratioHeight)
{
    SetNumberText(m_elements[CROP_PANEL_WIDTH], width);
    SetNumberText(m_elements[CROP_PANEL_HEIGHT], height);
    m_proportion[0] = ratioWidth;
    m_proportion[1] = ratioHeight;
    if (PubLumora::Element* other = m_elements[CROP_PANEL_OTHER])
        other->SetText(FormatCropRatioText(ratioWidth, ratioHeight, FullPictureSize()).c_str());
}

// Shows a rectangle's size and picks the matching proportion row. An empty full rectangle leaves
// the controls as they are.
void CCropEditPanel::ShowCropRect(const RECT& full, const RECT& preview)
{
    if (full.right <= full.left || full.bottom <= full.top)
        return;
    const int row = MatchProportion(Width(preview), Height(preview), FullPictureSize());
    // A negative row means that no listed proportion fits: the lock opens and the ratio is shown
    // as text. Otherwise the flag is cleared after the row is selected, so the final state does
    // not depend on what the combo's handler did.
    if (row < 0) {
        m_nState |= CROP_STATE_FREE;
        SetShown(m_elements[CROP_PANEL_OTHER], true);
    } else {
        SelectProportionRow(row);
        m_nState &= ~CROP_STATE_FREE;
        SetShown(m_elements[CROP_PANEL_OTHER], false);
    }
    ShowCropSize(Width(full), Height(full), Width(preview), Height(preview));
    UpdateCropControls();
}

void CCropEditPanel::PushGeometryToCropRect(const CROP_GEOMETRY& g)
{
    if (!m_pCropRectMgr)
        return;
    // This comes first because it fills m_proportion from the same preview rectangle, and the
    // proportion passed to SetupCropRect below is read from there. A ratio with a zero side is
    // passed as null.
    ShowCropRect(g.full, g.preview);
    const IspGeometryParam geometry{g.previewRef.cx, g.previewRef.cy, {0, 0, 0}, GeometryAngle(g)};
    RECT rotated = g.preview;
    const int* proportion = m_proportion[0] && m_proportion[1] ? m_proportion : nullptr;
    m_pCropRectMgr->SetupCropRect(g.preview, geometry, g.previewRef, g.fullRef, rotated, g.nAngleDegrees,
                                  g.fAngleFraction, proportion);
    m_pCropRectMgr->Show(1, nullptr);
}

void CCropEditPanel::LoadFromBlock(const RawEditParamBlock* block)
{
    if (block)
        m_geo = GetBlockGeometry(*block);
}

// Writes m_geo into the manager's block and has it rendered. The two notifications bracket the
// change, so the first must come before the block is touched. Without a manager neither is sent.
void CCropEditPanel::ApplyChange(int groupOn, int commit, int wait)
{
    CEditMgr* manager = GetManager();
    RawEditParamBlock* block = CurrentBlock();
    if (!manager || !block)
        return;
    manager->NotifyBeforeChange(4, 2);
    m_geo.nGeometryOn = groupOn;
    SetBlockGeometry(block, m_geo);
    CMediaInfo* record = nullptr;
    CRetaskaMgr* retaska = GetFrame() ? GetFrame()->GetManager() : nullptr;
    int separateDisplay = 0;
    // The media record arrives with a reference that is given back as soon as the display level
    // has been read.
    if (retaska && retaska->GetMediaInfo(&record) && record) {
        separateDisplay = record->GetDisplayScaleLevel() != 0;
        record->Release();
    }
    EditApplyRequest request{};
    // The preview is requested as well when the display has a level of its own and this is not a
    // commit. With a nonzero level, commit 0 sets both bits and commit 1 sets the full one alone.
    request.nChannels =
        (!separateDisplay || commit == 1) ? EDIT_APPLY_FULL : (EDIT_APPLY_PREVIEW | EDIT_APPLY_FULL);
    request.nWait = wait;
    request.nCommit = commit;
    request.nPanelKey = 2;
    request.nCropMode = IsCropModeOn();
    request.nOpKind = EDIT_OP_CROP_PANEL;
    CGVAutoPtr<CRawEditParam> params(new CRawEditParam(block));
    manager->ApplyChange(params, &request);
    manager->NotifyAfterChange(4, 2);
}

// Shows the stored geometry. The group switch is set silently, so this refresh renders nothing.
// Without a valid crop the whole picture is shown as the rectangle.
void CCropEditPanel::UpdateControls()
{
    SetGroupOn(m_geo.nGeometryOn, 1);
    ShowAngle(m_geo.fAngleFraction);
    if (CropRectsValid(m_geo) && m_pCropRectMgr) {
        ShowCropRect(m_geo.full, m_geo.preview);
    } else {
        SIZE display{0, 0}, full{0, 0};
        GetPictureSizes(&display, &full);
        ShowCropRect(RECT{0, 0, full.cx, full.cy}, RECT{0, 0, display.cx, display.cy});
    }
}

void CCropEditPanel::RemoveGeometryEntries()
{
    CEditMgr* manager = GetManager();
    CEditOPHistoryMgr* history = manager ? manager->GetHistory() : nullptr;
    if (!history)
        return;
    // Removing an entry shifts the ones behind it, so the search starts afresh each time. The
    // count check ends the loop when an entry was not removed, which would otherwise be found
    // again forever.
    for (int index = history->FindFirstGeometryOp(); index >= 0; index = history->FindFirstGeometryOp()) {
        const int before = history->GetCount();
        history->RemoveAt(index);
        if (history->GetCount() == before)
            break;
    }
    manager->UpdateHistoryButtons();
}

// With silent set, just the switch changes. Otherwise crop mode ends, the geometry steps leave the
// history and the stored geometry is rendered with the group on or off.
void CCropEditPanel::SetGroupOn(int on, int silent)
{
    CEditPanelBase::SetGroupOn(on, 1);
    if (silent)
        return;
    m_nState &= ~(CROP_STATE_MODE | CROP_STATE_RULERS);
    m_recorded.clear();
    RemoveGeometryEntries();
    if (GetFrame() && GetFrame()->GetViewMgr())
        GetFrame()->GetViewMgr()->SetCropMode(0);
    // Reading the block again drops a rectangle or angle that was tried in crop mode but not
    // applied.
    if (const RawEditParamBlock* block = CurrentBlock())
        m_geo = GetBlockGeometry(*block);
    m_geo.nGeometryOn = on;
    m_geo.nForceGeometry = 0;
    ApplyChange(on, 1, 1);
    SetControlsEnabled(false);
    if (m_pCropRectMgr) {
        m_pCropRectMgr->ResetCropRect();
        m_pCropRectMgr->Show(0, nullptr);
    }
    m_proportion[0] = m_proportion[1] = 0;
    if (CUIMainFrame* frame = GetFrame())
        frame->EnableSaveAndShare(true);
    UpdateCropControls();
    UpdateControls();
}

// Enters crop mode and renders the turned, uncropped picture under the crop rectangle. Returns 0
// and changes nothing when the frame, a manager or the block is missing.
int CCropEditPanel::BeginCropMode()
{
    CUIMainFrame* frame = GetFrame();
    CEditMgr* manager = GetManager();
    RawEditParamBlock* block = CurrentBlock();
    if (!frame || !frame->GetManager() || !manager || !block)
        return 0;
    manager->NotifyBeforeChange(4, 2);
    // Must be set before ApplyGeometry below, which does nothing outside crop mode.
    m_nState |= CROP_STATE_MODE;
    m_proportion[0] = m_proportion[1] = 0;
    m_recorded.clear();
    CGVAutoPtr<CRawEditParam> params(new CRawEditParam(block));
    // ApplyGeometry reads the wait, commit, panel key and operation fields from this request. It
    // supplies the channel and crop mode values itself, so the zeros in those two places have no
    // effect.
    EditApplyRequest request{0, 1, 0, 2, 0, EDIT_OP_CROP_PANEL};
    ApplyGeometry(params, &request, -1);
    // Taken after ApplyGeometry has placed the rectangle: HasUnappliedChange compares against
    // these values, and the frame's own starting position must not count as a change.
    m_startRect = m_pCropRectMgr ? m_pCropRectMgr->GetCropRect() : RECT{0, 0, 0, 0};
    m_startAngle = m_geo.fAngleFraction;
    SetControlsEnabled(true);
    // Saving and sharing stay off during crop mode. EndCropMode and SetGroupOn turn them on again.
    frame->EnableSaveAndShare(false);
    if (frame->GetViewMgr())
        frame->GetViewMgr()->SetCropMode(1);
    manager->NotifyAfterChange(4, 2);
    return 1;
}

// Leaves crop mode. With keepRectangle the current frame is committed as the crop; without it the
// block's earlier geometry comes back, and apply decides whether that is rendered again. The apply
// argument is not read when the rectangle is kept.
int CCropEditPanel::EndCropMode(int keepRectangle, int apply)
{
    // Cleared first, because ApplyChange copies the crop mode state into its request and this
    // render is meant to be an ordinary one.
    m_nState &= ~(CROP_STATE_MODE | CROP_STATE_RULERS);
    UpdateCropControls();
    CUIMainFrame* frame = GetFrame();
    if (frame && frame->GetCursorKind() == CROP_CURSOR_RULER)
        frame->SetCursorKind(CROP_CURSOR_ARROW);
    SetControlsEnabled(false);
    m_proportion[0] = m_proportion[1] = 0;
    // The view leaves crop mode before the crop is rendered, so that it takes the result.
    if (frame && frame->GetViewMgr())
        frame->GetViewMgr()->SetCropMode(0);
    if (!m_pCropRectMgr)
        return 0;
    m_recorded.clear();
    // The single crop and straighten steps leave the history before the final result is applied.
    RemoveGeometryEntries();
    if (keepRectangle) {
        const RECT preview = m_pCropRectMgr->GetCropRect();
        m_geo.preview = preview;
        // The user moves the preview rectangle; the full one is derived from it through the two
        // reference sizes, so both describe the same crop.
        m_geo.full = FullCropFromPreview(preview, m_geo.previewRef, m_geo.fullRef);
        // ApplyGeometry set this flag for the uncropped crop mode picture. It has to be 0 again
        // before the geometry is stored.
        m_geo.nForceGeometry = 0;
        ApplyChange(1, 1, 1);
    } else {
        if (const RawEditParamBlock* block = CurrentBlock())
            m_geo = GetBlockGeometry(*block);
        m_geo.nForceGeometry = 0;
        if (apply)
            ApplyChange(1, 0, 1);
        UpdateControls();
    }
    // Reset comes last, since the branch above still reads the rectangle from the manager.
    m_pCropRectMgr->ResetCropRect();
    m_pCropRectMgr->Show(0, nullptr);
    UpdateCropControls();
    if (frame)
        frame->EnableSaveAndShare(true);
    return 0;
}

void CCropEditPanel::ToggleCropMode()
{
    if (IsCropModeOn())
        EndCropMode(1, 1);
    else
        BeginCropMode();
    Report(USAGE_EDIT_CROP, 0);
}

// Renders an edit while crop mode is on, working on a copy of the block. The operation kind picks
// the source of the geometry: basic and tone changes get the one of their moment, crop and
// straighten changes bring their own, and the rest use the block's or a fresh frame. A serial of
// -1 means the change is happening now. Returns the processor's answer, or 0 when nothing was
// rendered.
int CCropEditPanel::ApplyGeometry(CRawEditParam* params, EditApplyRequest* request, int serial)
{
    if (!IsCropModeOn() || !m_pCropRectMgr || !params || !request)
        return 0;
    RawEditParamBlock L = params->Block();
    const LONG flags = request->nOpKind;
    bool stepThree = true;
    if (flags & (EDIT_OP_BASIC | EDIT_OP_TONE)) {
        // A basic or tone change keeps the geometry of its moment: the frame now, or what was
        // recorded when its entry was pushed.
        const CROP_GEOMETRY* source = nullptr;
        if (serial == -1) {
            source = &m_geo;
        } else {
            // A change with serial 7 gets the frame stored under 7 by OnOperationPushed. Without
            // such a record the geometry already in the parameters stays.
            auto it = m_recorded.find(serial);
            if (it != m_recorded.end())
                source = &it->second;
        }
        if (source && CropRectsValid(*source)) {
            CROP_GEOMETRY g = *source;
            g.nForceGeometry = 0;
            SetBlockGeometry(&L, g);
        }
    }
    if (flags & (EDIT_OP_CROP | EDIT_OP_STRAIGHTEN)) {
        stepThree = false;
        // The block of a crop or straighten step holds its complete geometry, so it replaces m_geo
        // as it is and no starting frame is computed.
        m_geo = GetBlockGeometry(L);
        ShowAngle(m_geo.fAngleFraction);
        PushGeometryToCropRect(m_geo);
    }
    if (stepThree) {
        const CROP_GEOMETRY blockGeometry = GetBlockGeometry(L);
        m_geo = EmptyCropGeometry();
        if (CropRectsValid(blockGeometry))
            m_geo = blockGeometry;
        if (!CropRectsValid(m_geo)) {
            // The frame starts on the largest upright rectangle of the turned picture.
            CRetaskaMgr* manager = GetFrame() ? GetFrame()->GetManager() : nullptr;
            if (!manager)
                return 0;
            // The turn is kept although the rectangles are unusable, because the starting frame
            // depends on it.
            m_geo.nAngleDegrees = blockGeometry.nAngleDegrees;
            m_geo.fAngleFraction = blockGeometry.fAngleFraction;
            SIZE outer{};
            // One call per level: 1 fills the preview rectangle and its reference size, 2 the full
            // ones. If either fails the method gives up, since the two must describe the same
            // frame.
            if (!manager->GetRotatedImageBounds(&m_geo.preview, 1, m_geo.nAngleDegrees, m_geo.fAngleFraction,
                                                &m_geo.previewRef, &outer) ||
                !manager->GetRotatedImageBounds(&m_geo.full, 2, m_geo.nAngleDegrees, m_geo.fAngleFraction,
                                                &m_geo.fullRef, &outer))
                return 0;
        }
        if (!CropRectsValid(m_geo))
            return 0;
        ShowAngle(m_geo.fAngleFraction);
        PushGeometryToCropRect(m_geo);
    }

    // Rendered turned but uncropped: the whole box, grey corners included.
    m_geo.nForceGeometry = 1;
    CROP_GEOMETRY render = m_geo;
    // The full-box rectangles go into this copy alone. m_geo keeps the user's frame, which
    // EndCropMode and the history entries need later.
    render.preview = RECT{0, 0, m_geo.previewRef.cx, m_geo.previewRef.cy};
    render.full = RECT{0, 0, m_geo.fullRef.cx, m_geo.fullRef.cy};
    SetBlockGeometry(&L, render);
    CEditProcessorMgr* processor = GetFrame() ? GetFrame()->GetEditProcessor() : nullptr;
    if (!processor)
        return 0;
    // Crop mode renders the preview channel alone, whatever channels the incoming request named.
    EditApplyRequest forward{
        EDIT_APPLY_PREVIEW, request->nWait, request->nCommit, request->nPanelKey, 1, flags};
    CGVAutoPtr<CRawEditParam> renderParams(new CRawEditParam(&L));
    return processor->Apply(renderParams, forward);
}

// Remembers the frame that was in place when a basic or tone entry was made, so that ApplyGeometry
// can find it again by serial. A serial that is already recorded keeps its first geometry.
void CCropEditPanel::OnOperationPushed(CEditOperation* operation)
{
    if (!IsCropModeOn() || !operation || !(operation->m_nFlags & (EDIT_OP_BASIC | EDIT_OP_TONE)))
        return;
    m_recorded.emplace(operation->GetSerial(), m_geo);
}

// Adds a history entry with its own parameter object built from the block. It renders nothing; the
// caller has done that or does not need it. Listeners are told after the push, when the entry is
// already in the history.
void CCropEditPanel::PushOperation(LONG flags, const RawEditParamBlock& block)
{
    CEditMgr* manager = GetManager();
    CEditOPHistoryMgr* history = manager ? manager->GetHistory() : nullptr;
    if (!history)
        return;
    CGVAutoPtr<CEditOperation> operation(new CEditOperation());
    operation->m_nFlags = flags;
    operation->m_nPanelKey = 2;
    CGVAutoPtr<CRawEditParam> params(new CRawEditParam(&block));
    operation->SetParam(params);
    history->Push(operation);
    manager->NotifyOperationPushed(operation);
    manager->UpdateHistoryButtons();
}

// Takes over a moved or resized rectangle and records it as a crop step. The manager's block stays
// unchanged; the new geometry goes into a copy for the history.
void CCropEditPanel::OnCropRectChanged()
{
    RawEditParamBlock* current = CurrentBlock();
    if (!IsCropModeOn() || !m_pCropRectMgr || !current)
        return;
    const RECT preview = m_pCropRectMgr->GetCropRect();
    const RECT full = FullCropFromPreview(preview, m_geo.previewRef, m_geo.fullRef);
    // Saved here because ShowCropSize replaces m_proportion with the new sides.
    const int old[2] = {m_proportion[0], m_proportion[1]};
    ShowCropSize(Width(full), Height(full), Width(preview), Height(preview));
    if (old[0] > 0 && old[1] > 0 && m_proportion[1] > 0) {
        const double before = static_cast<double>(old[0]) / old[1];
        const double now = static_cast<double>(m_proportion[0]) / m_proportion[1];
        // Small deviations from whole-pixel rounding are tolerated. From 300 x 200 (1.5) to 300 x
        // 201 (about 1.493) the ratio is kept; to 300 x 202 (about 1.485) it counts as lost.
        if (std::fabs(before - now) > 0.01)
            m_nState |= CROP_STATE_RATIO_LOST;
    }
    m_geo.preview = preview;
    m_geo.full = full;
    RawEditParamBlock block = *current;
    CROP_GEOMETRY g = m_geo;
    g.nForceGeometry = 0;
    SetBlockGeometry(&block, g);
    PushOperation(EDIT_OP_CROP, block);
}

// Renders a new angle with the current rectangle. The reference sizes come from m_geo and the
// rectangle from its manager, because the block still holds the state from before crop mode.
// ApplyGeometry then reads all of it back into m_geo.
void CCropEditPanel::ApplyStraighten(float angle, int commit, int wait)
{
    RawEditParamBlock* current = CurrentBlock();
    if (!current || !m_pCropRectMgr)
        return;
    RawEditParamBlock L = *current;
    CROP_GEOMETRY g = GetBlockGeometry(L);
    g.previewRef = m_geo.previewRef;
    g.fullRef = m_geo.fullRef;
    g.preview = m_pCropRectMgr->GetCropRect();
    g.full = FullCropFromPreview(g.preview, m_geo.previewRef, m_geo.fullRef);
    g.fAngleFraction = angle;
    SetBlockGeometry(&L, g);
    m_geo.nForceGeometry = 1;
    CGVAutoPtr<CRawEditParam> params(new CRawEditParam(&L));
    EditApplyRequest request{0, wait, commit, 2, 1, EDIT_OP_STRAIGHTEN};
    ApplyGeometry(params, &request, -1);
    // Uncommitted steps are rendered but not recorded, so a slider drag does not fill the history
    // with its intermediate angles.
    if (commit == 1)
        PushOperation(EDIT_OP_STRAIGHTEN, L);
}

// Sets an angle as one finished step and ends the ruler. Passing the stored angle just ends the
// ruler and restores the display, which is how OnKeyEvent cancels a ruler drag.
void CCropEditPanel::SetStraightenAngle(float angle)
{
    m_nState &= ~CROP_STATE_RULERS;
    if (m_pCropRectMgr)
        m_pCropRectMgr->EndRuler();
    if (angle == m_geo.fAngleFraction) {
        ShowAngle(angle);
    } else {
        // The manager gets the angle before ApplyStraighten, which reads the rectangle back from
        // it.
        if (m_pCropRectMgr)
            m_pCropRectMgr->SetStraightenAngle(angle);
        m_geo.fAngleFraction = angle;
        ShowAngle(angle);
        ApplyStraighten(angle, 1, 1);
        Report(USAGE_EDIT_CROP, 2);
    }
    UpdateCropControls();
}

// Compares with the angle and rectangle noted by BeginCropMode. A change that was taken back
// exactly counts as none, and outside crop mode the answer is false.
bool CCropEditPanel::HasUnappliedChange() const
{
    if (!(m_nState & CROP_STATE_MODE) || !m_pCropRectMgr)
        return false;
    const RECT& now = m_pCropRectMgr->GetCropRect();
    return m_geo.fAngleFraction != m_startAngle || now.left != m_startRect.left ||
           now.top != m_startRect.top || now.right != m_startRect.right || now.bottom != m_startRect.bottom;
}

int CCropEditPanel::IsPointInCropArea(int x, int y)
{
    if (!IsCropModeOn() || !m_pCropRectMgr || !CropRectsValid(m_geo))
        return 0;
    return m_pCropRectMgr->IsPointInImage(x, y);
}

// The ruler cursor shows while the tool is on and the pointer is over its button. Otherwise the
// arrow returns, but just in place of the ruler cursor, so a cursor set by someone else survives.
void CCropEditPanel::UpdateRulerCursor()
{
    CUIMainFrame* frame = GetFrame();
    if (!frame)
        return;
    PubLumora::Element* rulers = m_elements[CROP_PANEL_RULERS];
    if (IsRulersOn() && rulers && rulers->IsMouseOver())
        frame->SetCursorKind(CROP_CURSOR_RULER);
    else if (frame->GetCursorKind() == CROP_CURSOR_RULER)
        frame->SetCursorKind(CROP_CURSOR_ARROW);
}

int CCropEditPanel::OnDoCropClick(PubLumora::Element*, PubLumora::EventArgs*)
{
    ToggleCropMode();
    return 0;
}

int CCropEditPanel::OnRulersClick(PubLumora::Element* sender, PubLumora::EventArgs*)
{
    // Read before BeginCropMode, because entering crop mode refreshes the check boxes from a state
    // in which the ruler is still off and can clear this one.
    const bool on = Checked(sender);
    if (!IsCropModeOn())
        BeginCropMode();
    // Crop mode is tested again since BeginCropMode can fail, and the ruler must not be on without
    // it.
    if (on && IsCropModeOn())
        m_nState |= CROP_STATE_RULERS;
    else
        m_nState &= ~CROP_STATE_RULERS;
    UpdateRulerCursor();
    UpdateCropControls();
    Report(USAGE_EDIT_CROP, 1);
    return 0;
}

int CCropEditPanel::OnRulersRouted(PubLumora::Element*, PubLumora::EventArgs* args)
{
    if (LumGetRoutedEventId(args) == 0x22002 && IsRulersOn()) {
        UpdateRulerCursor();
        LumSetEventHandled(args, TRUE);
    }
    return 0;
}

int CCropEditPanel::OnLockClick(PubLumora::Element* sender, PubLumora::EventArgs*)
{
    if (Checked(sender))
        m_nState &= ~CROP_STATE_FREE;
    else
        m_nState |= CROP_STATE_FREE;
    UpdateCropControls();
    // A free proportion shows the ratio as text. Locking hides that text unless the rectangle has
    // drifted from its ratio, in which case the text stays visible.
    if (IsProportionFree())
        SetShown(m_elements[CROP_PANEL_OTHER], true);
    else if (!(m_nState & CROP_STATE_RATIO_LOST))
        SetShown(m_elements[CROP_PANEL_OTHER], false);
    if (m_pCropRectMgr)
        m_pCropRectMgr->ApplyProportion(m_proportion, IsProportionFree() ? 0 : 1);
    return 0;
}

int CCropEditPanel::OnProportionChanged(PubLumora::Element* sender, PubLumora::EventArgs*)
{
    // Choosing a proportion locks it, turns the ruler off and forgets an earlier loss of ratio.
    m_nState &= ~(CROP_STATE_RULERS | CROP_STATE_FREE | CROP_STATE_RATIO_LOST);
    UpdateCropControls();
    SetShown(m_elements[CROP_PANEL_OTHER], false);
    auto* combo = dynamic_cast<PubLumora::ComboBox*>(sender);
    if (!combo)
        return 0;
    ParseProportion(combo->GetSelectedIndex(), FullPictureSize(), &m_proportion[0], &m_proportion[1]);
    // The guard is 1 for a choice made by the user and 0 while SelectProportionRow runs. A real
    // choice reshapes the rectangle and records it as a crop step.
    if (m_nComboGuard == 1 && m_pCropRectMgr && IsCropModeOn()) {
        m_pCropRectMgr->ApplyProportion(m_proportion, IsProportionFree() ? 0 : 1);
        OnCropRectChanged();
    }
    return 0;
}

int CCropEditPanel::OnSliderChanged(PubLumora::Element*, PubLumora::EventArgs* args)
{
    const int type = LumGetScrollEventType(args);
    // The panel's own SetValue (type 0) only shows an angle.
    if (type != 4 && type != 5)
        return 0;
    const float angle = NormaliseStraightenAngle(static_cast<float>(LumGetScrollNewValue(args)));
    m_nState &= ~CROP_STATE_RULERS;
    if (m_pCropRectMgr)
        m_pCropRectMgr->SetStraightenAngle(angle);
    m_geo.fAngleFraction = angle;
    // Just the box is written: the slider already has the value, and ShowAngle would set it again
    // from within its own event.
    if (PubLumora::Element* box = m_elements[CROP_PANEL_ANGLE_BOX])
        box->SetText(FormatStraightenAngle(angle).c_str());
    // Type 4 renders a passing angle without commit or wait; type 5 commits it, waits for the
    // render and adds the history entry.
    ApplyStraighten(angle, type == 5, type == 5);
    if (type == 5)
        Report(USAGE_EDIT_CROP, 2);
    UpdateCropControls();
    return 0;
}

void CCropEditPanel::OnThumbReset(PubLumora::Element*)
{
    if (IsCropModeOn())
        SetStraightenAngle(0.0f);
}

// Takes the typed angle when the box loses focus. Outside crop mode, or when the text means the
// stored angle, the box simply returns to showing that angle.
int CCropEditPanel::OnAngleCommit(PubLumora::Element* sender, PubLumora::EventArgs* args)
{
    auto* box = dynamic_cast<PubLumora::Edit2*>(sender);
    if (!args || !box || box->GetModify() || g_angleBoxBusy)
        return 0;
    wchar_t text[10] = {};
    box->GetText(text, 10);
    const float angle =
        NormaliseStraightenAngle(ValidateAngleEdit(text, m_geo.fAngleFraction, -45.0f, 45.0f));
    // A box left showing the stored angle changes nothing: normalised, the untouched picture's
    // 0 reads back as 0.001, and a Tab through the box made a straighten entry.
    const bool same = FormatStraightenAngle(angle) == FormatStraightenAngle(m_geo.fAngleFraction);
    if (IsCropModeOn() && !same)
        SetStraightenAngle(angle);
    else
        ShowAngle(m_geo.fAngleFraction);
    // Lowers the flag that ValidateAngleEdit raised for refused text. Left set, it would block
    // every later commit.
    g_angleBoxBusy = 0;
    return 0;
}

// Returns the typed angle, or the previous one after a warning when the check refuses the text.
// The caller then sees no change and restores the old display.
float CCropEditPanel::ValidateAngleEdit(const wchar_t* text, float previous, float low, float high)
{
    g_angleBoxBusy = 0;
    const ANGLE_TEXT_CHECK check = CheckAngleText(text, low, high);
    if (check.valid)
        return check.angle;
    // Raised before the warning, because showing it takes the focus from the box and can bring a
    // second commit while the first is still running.
    g_angleBoxBusy = 1;
    ShowInputWarning(static_cast<int>(low), static_cast<int>(high));
    return previous;
}

// Returns true when the key was used. Escape is taken during a ruler drag alone and otherwise left
// to others.
bool CCropEditPanel::OnKeyEvent(PubLumora::Element*, PubLumora::EventArgs* args)
{
    const MSG* msg = LumGetEventMessage(args);
    if (!msg || msg->message != WM_KEYDOWN)
        return false;
    const bool rulerDrag = IsRulersOn() && m_pCropRectMgr && m_pCropRectMgr->IsRulerActive();
    if (msg->wParam == VK_ESCAPE) {
        if (!rulerDrag)
            return false;
        SetStraightenAngle(m_geo.fAngleFraction);
        return true;
    }
    // The message carries a virtual key code, so the key works with and without Shift.
    if (msg->wParam != 'R')
        return false;
    // An "r" typed into an edit box is text.
    if (GetManager() && GetManager()->IsEditBoxFocused())
        return false;
    Report(USAGE_EDIT_SHORTCUT_KEY, 3);
    // A drag in progress is dropped at the stored angle first, so that the toggle does not take
    // over a half-finished one.
    if (rulerDrag)
        SetStraightenAngle(m_geo.fAngleFraction);
    ToggleCropMode();
    return true;
}
