// The basic panel: white balance, brightness, contrast and saturation, and the grey-point
// picker.
#include "photoedit/basic_edit_panel.h"

#include <string.h>

#include "photoedit/edit_mgr.h"
#include "photoedit/edit_panel_rules.h"
#include "photoedit/ui_main_frame.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {

// The order carries meaning: entry 0 is the picker button, entry 1 the preset combo, and from 2 on
// each control has its slider at an even index and its box at the next odd one. Init picks the
// element kind from this parity. Control 2, brightness, therefore sits at 6 and 7.
const char kBasicNames[2 + 2 * BASIC_CONTROL_COUNT][32] = {
    "Btn_ColorSel", "Cmb_FileSize", "Scr_Temp",     "Edt_Temp",     "Scr_Tint", "Edt_Tint",
    "Scr_Bri",      "Edt_Bri",      "Scr_Contrast", "Edt_Contrast", "Scr_Sat",  "Edt_Sat",
};
const tagEDIT_PANEL_NAMES kBasicFrame = {"Chk_Basic", "Chk_BasicSub", "Dpn_Basic", "Dpn_BasicTitle"};

// These two controls are the ones whose stored parameter differs from the slider position; the
// conversion functions test for them by name.
enum { kTemperature = 0, kTint = 1 };
// Kept in parameter units, not slider positions, so OnThumbReset converts an entry before it shows
// it.
const int kDefaults[BASIC_CONTROL_COUNT] = {EDIT_TEMPERATURE_CENTRE, EDIT_TINT_CENTRE, 0, 0, 0};

#define USAGE_EDIT_WHITE_BALANCE 2701
#define USAGE_EDIT_BASIC_ADJUST 2702
#define USAGE_EDIT_SHORTCUT_KEY 3003

PubLumora::CheckBox* AsCheck(Element* e)
{
    return static_cast<PubLumora::CheckBox*>(e);
}

} // namespace

CBasicEditPanel::CBasicEditPanel(CEditMgr* manager, Element* root, CUIMainFrame* frame)
    : CEditPanelBase(manager, root, frame, kBasicFrame, 1)
{
    // The values stay zero until Init copies the manager's current block over them.
    memset(&m_basic, 0, sizeof m_basic);
    m_basic.nBasicOn = 1;
    m_basic.nWBMode = WB_MODE_CUSTOM;
}

CBasicEditPanel::~CBasicEditPanel() = default;

// Maps an event's sender back to its control number, whether it is the slider or the box. The null
// test matters: a control missing from the layout is null too, and a null sender would otherwise
// match it. The picker and the combo give -1.
int CBasicEditPanel::ControlOf(Element* element) const
{
    for (int c = 0; c < BASIC_CONTROL_COUNT; ++c)
        if (element && (element == SliderOf(c) || element == BoxOf(c)))
            return c;
    return -1;
}

// Returns a reference, so the handlers both read and store through it. The default branch is
// saturation but also catches an index out of range, so callers must rule out the -1 of ControlOf
// first.
LONG& CBasicEditPanel::Parameter(int control)
{
    switch (control) {
    case kTemperature:
        return m_basic.nTemperature;
    case kTint:
        return m_basic.nTint;
    case 2:
        return m_basic.nBrightness;
    case 3:
        return m_basic.nContrast;
    default:
        return m_basic.nSaturation;
    }
}

// Slider position to stored parameter. Temperature and tint are mapped around their centre value;
// for the other three the position is the parameter.
int CBasicEditPanel::ParameterFromPosition(int control, int position)
{
    if (control == kTemperature)
        return SliderToValue(position, EDIT_TEMPERATURE_MAX, EDIT_TEMPERATURE_CENTRE, EDIT_TEMPERATURE_MIN);
    if (control == kTint)
        return SliderToValue(position, EDIT_TINT_MAX, EDIT_TINT_CENTRE, EDIT_TINT_MIN);
    return position;
}

// The reverse mapping, which also gives the number shown in the box. Several parameters can share
// one position, so a trip there and back may not return the same value; OnEditCommit compares
// parameters, not positions, for that reason.
int CBasicEditPanel::PositionFromParameter(int control, int value)
{
    if (control == kTemperature)
        return ValueToSlider(value, EDIT_TEMPERATURE_MAX, EDIT_TEMPERATURE_CENTRE, EDIT_TEMPERATURE_MIN);
    if (control == kTint)
        return ValueToSlider(value, EDIT_TINT_MAX, EDIT_TINT_CENTRE, EDIT_TINT_MIN);
    return value;
}

// Elements that Init did not find are null and skipped, so a layout lacking one control still
// works with the others. The thumb handlers are not bound here; Init attaches them last.
void CBasicEditPanel::RegisterEventHandlers()
{
    if (Element* picker = m_elements[0]) {
        BindElementHandler(picker, LUM_EVT_CLICK, &CBasicEditPanel::OnPickerClick);
        BindElementHandler(picker, LUM_EVT_ROUTED, &CBasicEditPanel::OnPickerRouted);
    }
    if (Element* combo = m_elements[1])
        BindElementHandler(combo, LUM_EVT_COMBO_SELECTION_CHANGED, &CBasicEditPanel::OnPresetChanged);
    for (int c = 0; c < BASIC_CONTROL_COUNT; ++c) {
        if (Element* slider = SliderOf(c))
            BindElementHandler(slider, LUM_EVT_VALUE_CHANGED, &CBasicEditPanel::OnSliderChanged);
        if (Element* box = BoxOf(c)) {
            BindElementHandler(box, LUM_EVT_LOST_FOCUS, &CBasicEditPanel::OnEditCommit);
            BindElementHandler(box, LUM_EVT_ROUTED, &CBasicEditPanel::OnEditRouted);
        }
    }
}

// Only a failing base class makes this return 0. Elements must be attached before the handlers are
// bound, and the block loaded before UpdateControls shows it.
int CBasicEditPanel::Init()
{
    if (!CEditPanelBase::Init())
        return 0;
    for (int i = 0; i < 2 + 2 * BASIC_CONTROL_COUNT; ++i) {
        // From index 2 on, odd entries are boxes and even ones sliders, for example 3 is
        // "Edt_Temp" and 4 is "Scr_Tint".
        const int kind = i == 0   ? PubLumora::LUM_KIND_CHECKBOX
                         : i == 1 ? PubLumora::LUM_KIND_COMBO
                         : i % 2  ? PubLumora::LUM_KIND_EDIT
                                  : PubLumora::LUM_KIND_SLIDER;
        m_elements[i].Attach(Find(kBasicNames[i], kind));
    }
    if (m_pManager)
        m_pManager->AddViewerListeners(this);
    RegisterEventHandlers();
    if (Element* combo = m_elements[1]) {
        auto* box = static_cast<PubLumora::ComboBox*>(combo);
        box->ClearItems();
        // One item per g_wbPresets row, in table order, because the combo's index is later handed
        // to WBPresetModeForIndex. Without a manager the rows are still added, with empty text, so
        // the indices keep their meaning.
        for (const tagWB_PRESET& row : g_wbPresets)
            box->AddItem(m_pManager ? static_cast<const wchar_t*>(m_pManager->GetString(row.szStringId))
                                    : L"");
    }
    for (int c = 0; c < BASIC_CONTROL_COUNT; ++c)
        SetRange(SliderOf(c));
    if (m_pManager)
        LoadFromBlock(&m_pManager->GetCurrentBlock());
    UpdateControls();
    ShowPreset(WBPresetIndexForMode(m_basic.nWBMode));
    for (int c = 0; c < BASIC_CONTROL_COUNT; ++c)
        AttachThumbHandlers(SliderOf(c));
    return 1;
}

// Handlers and listeners go first, while the elements and the manager they refer to are still
// held; the base class is torn down last.
void CBasicEditPanel::UnInit()
{
    DetachThumbHandlers();
    if (m_pManager)
        m_pManager->RemoveViewerListeners(this);
    for (auto& element : m_elements)
        element = nullptr;
    CEditPanelBase::UnInit();
}

// Changes m_basic only; the controls follow when UpdateControls runs. A null block leaves the
// panel's values as they are.
void CBasicEditPanel::LoadFromBlock(const RawEditParamBlock* block)
{
    if (block)
        CopyBasicGroup(&m_basic, *block);
}

// Brings the switch, picker button, sliders and boxes in line with m_basic. The preset combo is
// left out on purpose: it may show a preset while the stored mode is already custom.
void CBasicEditPanel::UpdateControls()
{
    SetGroupOn(m_basic.nBasicOn, 1);
    if (m_elements[0])
        AsCheck(m_elements[0])->SetChecked(m_nPickerOn != 0);
    // Only the picker's own cursor is taken back; a cursor set for something else stays.
    if (!m_nPickerOn && m_pManager && m_pManager->GetCursorKind() == EDIT_CURSOR_PICKER)
        m_pManager->SetCursorKind(EDIT_CURSOR_NORMAL);
    for (int c = 0; c < BASIC_CONTROL_COUNT; ++c) {
        const int position = PositionFromParameter(c, Parameter(c));
        SetEditInt(BoxOf(c), position);
        SetSliderPos(SliderOf(c), position);
    }
}

// Writes the panel's group into the manager's current block, then renders it or only records it.
// The two notifications must enclose the change, and the early return without a manager comes
// before either of them.
void CBasicEditPanel::ApplyChange(int, int commit, int wait)
{
    CEditMgr* manager = m_pManager;
    if (!manager)
        return;
    manager->NotifyBeforeChange(1, 0);
    m_basic.nBasicOn = m_nGroupOn;
    // Switching the group off also disarms the picker.
    if (m_basic.nBasicOn == 0 && m_nPickerOn)
        SetPickerOn(0);
    RawEditParamBlock& current = manager->GetCurrentBlock();
    // The comparison has to come before the copy, since afterwards the two groups would always
    // match. A drag that ends at the value of its last step is equal here, while a typed or reset
    // value normally differs and takes the rendering branch.
    const bool equal = BasicGroupEqual(current, m_basic);
    CopyBasicGroup(&current, m_basic);
    CGVAutoPtr<CRawEditParam> param(new CRawEditParam(&current));
    if (equal && commit == 1) {
        // The gesture's last step rendered already: only the history entry is missing.
        manager->PushOperation(param, EDIT_OP_BASIC, EDIT_PANEL_BASIC);
    } else {
        EditApplyRequest request = MakeEditRequest(wait, commit, EDIT_PANEL_BASIC, EDIT_OP_BASIC);
        manager->ApplyChange(param, &request);
    }
    manager->NotifyAfterChange(1, 0);
}

// Both sides are reduced to true or false before comparing, so any nonzero checked state counts as
// on and the button is written only when it really differs. PickerChanged runs even if nothing
// changed.
void CBasicEditPanel::SetPickerOn(int on)
{
    m_nPickerOn = on ? 1 : 0;
    if (m_elements[0] && (AsCheck(m_elements[0])->IsChecked() != 0) != (m_nPickerOn != 0))
        AsCheck(m_elements[0])->SetChecked(m_nPickerOn != 0);
    PickerChanged();
}

// The common end of a click, the key and a programmatic switch. No viewer half is known here, so
// UpdateCursor is given null and asks the manager where the pointer is.
void CBasicEditPanel::PickerChanged()
{
    if (m_pManager)
        m_pManager->OnPickerArmed(m_nPickerOn);
    UpdateCursor(nullptr, nullptr);
}

// The index is stored before the combo is touched. In the other order OnPresetChanged would take
// the programmatic selection for a user's choice and apply it once more.
void CBasicEditPanel::ShowPreset(int index)
{
    m_nPresetIndex = index;
    if (Element* combo = m_elements[1]) {
        auto* box = static_cast<PubLumora::ComboBox*>(combo);
        if (box->GetSelectedIndex() != index)
            box->SetSelectedIndex(index); // raises the selection event, which now finds it applied
    }
}

// Expects the new value to be in m_basic already. A value set by hand ends any pick or preset, so
// the pick point is cleared and the mode becomes custom before the apply. The combo moves to
// custom only for temperature and tint; after a brightness change, for instance, it keeps its
// entry.
void CBasicEditPanel::CommitValueChange(int control, int commit, int wait)
{
    m_basic.nPickPoint = 0;
    m_basic.nWBMode = WB_MODE_CUSTOM;
    SetPickerOn(0);
    ApplyChange(1, commit, wait);
    if (control == kTemperature || control == kTint)
        ShowPreset(WBPresetIndexForMode(WB_MODE_CUSTOM));
}

// Follows a drag: the box is refreshed on every change, steps render without a history entry, and
// the end of the gesture commits and waits.
int CBasicEditPanel::OnSliderChanged(Element* sender, EventArgs* args)
{
    const int control = ControlOf(sender);
    if (control < 0 || sender != SliderOf(control))
        return 0;
    const int position = EventPosition(args);
    const int value = ParameterFromPosition(control, position);
    SetEditInt(BoxOf(control), PositionFromParameter(control, value));
    const int type = LumGetScrollEventType(args);
    // Other value changes stop here, with the box updated but nothing stored or rendered.
    if (type != LUM_SCROLL_STEP && type != LUM_SCROLL_END)
        return 0;
    Parameter(control) = value;
    CommitValueChange(control, type == LUM_SCROLL_END, type == LUM_SCROLL_END);
    if (type == LUM_SCROLL_END && m_pManager)
        m_pManager->ReportUsage(USAGE_EDIT_BASIC_ADJUST, control);
    return 0;
}

// Takes a typed number when the box is left or confirmed. The entry of m_busy is passed by address
// and cleared only after the change has been applied, so it covers the whole commit.
int CBasicEditPanel::OnEditCommit(Element* sender, EventArgs* args)
{
    const int control = ControlOf(sender);
    if (control < 0 || sender != BoxOf(control))
        return 0;
    const int shown = PositionFromParameter(control, Parameter(control));
    int position = 0;
    bool refused = false;
    if (!TakeEditCommit(sender, args, shown, &m_busy[control], &position, &refused))
        return 0;
    // A refused text keeps the stored value even where the shown position maps to another one
    // (a tint of 11 shows 0, and 0 would give 10).
    const int value = refused ? Parameter(control) : ParameterFromPosition(control, position);
    // An unchanged value only gets its text restored, which also replaces refused input; no render
    // and no history entry follow.
    if (value == Parameter(control)) {
        SetEditInt(sender, shown);
    } else {
        SetEditInt(sender, position);
        SetSliderPos(SliderOf(control), position);
        Parameter(control) = value;
        CommitValueChange(control, 1, 1);
        if (m_pManager)
            m_pManager->ReportUsage(USAGE_EDIT_BASIC_ADJUST, control);
    }
    m_busy[control] = 0;
    return 0;
}

// The slider and box are put back even when the parameter is already at its default, because the
// gesture may have moved them; only a real difference is stored and applied.
void CBasicEditPanel::OnThumbReset(Element* slider)
{
    const int control = ControlOf(slider);
    if (control < 0)
        return;
    const int position = PositionFromParameter(control, kDefaults[control]);
    SetSliderPos(SliderOf(control), position);
    SetEditInt(BoxOf(control), position);
    if (Parameter(control) == kDefaults[control])
        return;
    Parameter(control) = kDefaults[control];
    CommitValueChange(control, 1, 1);
    if (m_pManager)
        m_pManager->ReportUsage(USAGE_EDIT_BASIC_ADJUST, control);
}

// Returns early for the echo of ShowPreset and for an index without a mode. The index is stored
// before the apply, so a repeated event for the same entry does nothing.
int CBasicEditPanel::OnPresetChanged(Element* sender, EventArgs*)
{
    const int index = static_cast<PubLumora::ComboBox*>(sender)->GetSelectedIndex();
    const int mode = WBPresetModeForIndex(index);
    if (index == m_nPresetIndex || mode < 0)
        return 0;
    m_nPresetIndex = index;
    m_basic.nWBMode = mode;
    m_basic.nPickPoint = 0;
    SetPickerOn(0);
    // Temperature and tint stay: the render writes the effective pair back with mode custom,
    // the manager reloads this panel, and the combo keeps the chosen entry.
    ApplyChange(1, 1, 1);
    if (mode == WB_MODE_AUTO && m_pManager)
        m_pManager->ReportUsage(USAGE_EDIT_WHITE_BALANCE, 0);
    return 0;
}

// Reads the state the button has after the click instead of flipping m_nPickerOn, so the two
// cannot drift apart.
int CBasicEditPanel::OnPickerClick(Element* sender, EventArgs*)
{
    m_nPickerOn = AsCheck(sender)->IsChecked() ? 1 : 0;
    PickerChanged();
    return 0;
}

int CBasicEditPanel::OnPickerRouted(Element*, EventArgs* args)
{
    if (m_nPickerOn && LumGetRoutedEventId(args) == LUM_ROUTED_POINTER_OVER)
        UpdateCursor(nullptr, nullptr);
    return 0;
}

// W toggles the picker. The test is on the virtual key code, so Shift makes no difference. Without
// a button in the layout the flag alone is flipped; returning true marks the key as used.
bool CBasicEditPanel::OnKeyEvent(Element*, EventArgs* event)
{
    const MSG* msg = LumGetEventMessage(event);
    if (!msg || msg->message != WM_KEYDOWN || msg->wParam != 'W')
        return false;
    // A W typed into a box is a character, not the picker's key.
    if (m_pManager && m_pManager->IsEditBoxFocused())
        return false;
    if (m_pManager)
        m_pManager->ReportUsage(USAGE_EDIT_SHORTCUT_KEY, 0);
    if (m_elements[0]) {
        auto* check = AsCheck(m_elements[0]);
        check->SetChecked(!check->IsChecked());
        m_nPickerOn = check->IsChecked() ? 1 : 0;
    } else {
        m_nPickerOn = !m_nPickerOn;
    }
    PickerChanged();
    return true;
}

// A flag of 0 is ignored; otherwise the picker is disarmed and the last pick point dropped, so a
// later apply from this panel does not pick again.
void CBasicEditPanel::OnBeforeChange(int, int flag)
{
    if (flag == 0)
        return;
    SetPickerOn(0);
    m_basic.nPickPoint = 0;
}

bool CBasicEditPanel::PointerOverPicture(Element* half, EventArgs* args, POINT* picture)
{
    if (!m_pManager)
        return false;
    return m_pManager->MapPointerToPicture(half, args, picture);
}

// Decides between the picker cursor and the normal one. The button itself counts as a place for
// the picker cursor, then the given half if its picture is under the pointer, and with no half the
// manager's own answer. With the picker off, only a picker cursor left behind is reset.
void CBasicEditPanel::UpdateCursor(Element* half, EventArgs* args)
{
    CEditMgr* manager = m_pManager;
    if (!manager)
        return;
    bool over = false;
    if (m_nPickerOn) {
        if (m_elements[0] && m_elements[0]->IsMouseOver())
            over = true;
        else if (half) {
            POINT point;
            over = half->IsMouseOver() && PointerOverPicture(half, args, &point);
        } else {
            over = manager->IsPointerOverPicture();
        }
    }
    if (over)
        manager->SetCursorKind(EDIT_CURSOR_PICKER);
    else if (manager->GetCursorKind() == EDIT_CURSOR_PICKER)
        manager->SetCursorKind(EDIT_CURSOR_NORMAL);
}

// While the picker is armed the pointer event is claimed through handled, wherever in the half it
// falls.
int CBasicEditPanel::OnViewerPointer(PubLumora::PhotoViewer* half, EventArgs* args, int* handled)
{
    if (!m_nPickerOn)
        return 0;
    UpdateCursor(half, args);
    if (handled)
        *handled = 1;
    return 0;
}

// The press is claimed before the hit test, so a press beside the picture picks nothing but is
// still marked handled.
int CBasicEditPanel::OnViewerPress(PubLumora::PhotoViewer* half, EventArgs* args, int* handled)
{
    if (!m_nPickerOn)
        return 0;
    if (handled)
        *handled = 1;
    POINT point;
    if (!PointerOverPicture(half, args, &point))
        return 0;
    m_basic.nPickPoint = 1;
    m_basic.nPointX = point.x;
    m_basic.nPointY = point.y;
    m_basic.nWBMode = WB_MODE_CUSTOM;
    // ApplyChange is called directly because CommitValueChange would clear the pick point just
    // set.
    ApplyChange(1, 1, 1);
    ShowPreset(WBPresetIndexForMode(WB_MODE_CUSTOM));
    if (m_pManager)
        m_pManager->ReportUsage(USAGE_EDIT_WHITE_BALANCE, 1);
    return 0;
}
