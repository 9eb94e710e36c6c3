// The tone panel: four sliders with their boxes over the tone group.
#include "photoedit/tone_edit_panel.h"

#include "photoedit/edit_mgr.h"
#include "photoedit/edit_panel_rules.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {

// Turns slider moves, committed box text and thumb resets for four tone values into edits of the
// manager's current parameter block. Init binds the controls, loads m_values from the block and
// shows them; after that, accepted changes update m_values and go through ApplyChange, which
// writes the tone group back and either requests a render or only records history. One control
// index, 0 to 3, selects the slider and box pair, the value and the busy flag, so this table,
// LoadFromBlock and ApplyChange must keep the same order.
const char kToneNames[2 * TONE_CONTROL_COUNT][32] = {
    "Scr_Highlights", "Edt_Highlights", "Scr_Light", "Edt_Light",
    "Scr_Shadows",    "Edt_Shadows",    "Scr_Darks", "Edt_Darks",
};
const tagEDIT_PANEL_NAMES kToneFrame = {"Chk_Tone", "Chk_ToneSub", "Dpn_Tone", "Dpn_ToneTitle"};
const int kDarks = 3;
#define USAGE_EDIT_TONE_ADJUST 2703

} // namespace

CToneEditPanel::CToneEditPanel(CEditMgr* manager, Element* root, CUIMainFrame* frame)
    : CEditPanelBase(manager, root, frame, kToneFrame, 0)
{
}

CToneEditPanel::~CToneEditPanel() = default;

// Slider and box sit side by side in m_elements, so halving the index gives the control:
// Edt_Shadows is at 5, and 5 / 2 is 2. Gives -1 for a null or foreign element.
int CToneEditPanel::ControlOf(Element* element) const
{
    for (int i = 0; i < 2 * TONE_CONTROL_COUNT; ++i)
        if (element && m_elements[i].Get() == element)
            return i / 2;
    return -1;
}

void CToneEditPanel::RegisterEventHandlers()
{
    for (int i = 0; i < TONE_CONTROL_COUNT; ++i) {
        if (Element* slider = m_elements[2 * i])
            BindElementHandler(slider, LUM_EVT_VALUE_CHANGED, &CToneEditPanel::OnSliderChanged);
        if (Element* box = m_elements[2 * i + 1]) {
            BindElementHandler(box, LUM_EVT_LOST_FOCUS, &CToneEditPanel::OnEditCommit);
            BindElementHandler(box, LUM_EVT_ROUTED, &CToneEditPanel::OnEditRouted);
        }
    }
}

int CToneEditPanel::Init()
{
    if (!CEditPanelBase::Init())
        return 0;
    // Even indexes are sliders and odd ones boxes, as in kToneNames; a wrong parity would look for
    // the wrong kind of control.
    for (int i = 0; i < 2 * TONE_CONTROL_COUNT; ++i)
        m_elements[i].Attach(
            Find(kToneNames[i], i % 2 ? PubLumora::LUM_KIND_EDIT : PubLumora::LUM_KIND_SLIDER));
    RegisterEventHandlers();
    // Ranges are set before the values are loaded, so a position stored by the darks handler
    // meanwhile is overwritten by the block's value.
    for (int i = 0; i < TONE_CONTROL_COUNT; ++i)
        SetRange(m_elements[2 * i]);
    if (m_pManager)
        LoadFromBlock(&m_pManager->GetCurrentBlock());
    UpdateControls();
    for (int i = 0; i < TONE_CONTROL_COUNT; ++i)
        AttachThumbHandlers(m_elements[2 * i]);
    return 1;
}

void CToneEditPanel::UnInit()
{
    // The thumb handlers go while the slider references are still held; the base is taken down
    // last.
    DetachThumbHandlers();
    for (auto& element : m_elements)
        element = nullptr;
    CEditPanelBase::UnInit();
}

void CToneEditPanel::LoadFromBlock(const RawEditParamBlock* block)
{
    if (!block)
        return;
    m_nToneOn = block->nToneOn;
    m_values[0] = block->nHighlights;
    m_values[1] = block->nLight;
    m_values[2] = block->nShadows;
    m_values[3] = block->nDarks;
}

void CToneEditPanel::UpdateControls()
{
    SetGroupOn(m_nToneOn, 1);
    for (int i = 0; i < TONE_CONTROL_COUNT; ++i) {
        SetEditInt(m_elements[2 * i + 1], m_values[i]);
        SetSliderPos(m_elements[2 * i], m_values[i]);
    }
}

void CToneEditPanel::ApplyChange(int, int commit, int wait)
{
    CEditMgr* manager = m_pManager;
    if (!manager)
        return;
    // Paired with NotifyAfterChange below; both branches in between reach it.
    manager->NotifyBeforeChange(2, 1);
    m_nToneOn = m_nGroupOn;
    RawEditParamBlock& current = manager->GetCurrentBlock();
    RawEditParamBlock mine = current;
    mine.nToneOn = m_nToneOn;
    mine.nHighlights = m_values[0];
    mine.nLight = m_values[1];
    mine.nShadows = m_values[2];
    mine.nDarks = m_values[3];
    // Compared before the copy, since afterwards the two blocks would be equal whatever had
    // changed.
    const bool equal = ToneGroupEqual(mine, current);
    CopyToneGroup(&current, mine);
    CGVAutoPtr<CRawEditParam> param(new CRawEditParam(&current));
    // Example: a drag's last step renders 25, then the end event brings 25 again with commit 1.
    // The blocks are equal, so only the operation is pushed.
    if (equal && commit == 1) {
        // The gesture's last step rendered already: only the history entry is missing.
        manager->PushOperation(param, EDIT_OP_TONE, EDIT_PANEL_TONE);
    } else {
        EditApplyRequest request = MakeEditRequest(wait, commit, EDIT_PANEL_TONE, EDIT_OP_TONE);
        manager->ApplyChange(param, &request);
    }
    manager->NotifyAfterChange(2, 1);
}

int CToneEditPanel::OnSliderChanged(Element* sender, EventArgs* args)
{
    const int control = ControlOf(sender);
    if (control < 0 || sender != m_elements[2 * control].Get())
        return 0;
    const int position = EventPosition(args);
    SetEditInt(m_elements[2 * control + 1], position);
    // A darks move is kept whatever its kind; the next tone change renders it.
    if (control == kDarks)
        m_values[control] = position;
    // Other event kinds update the box alone, apart from darks, and do not render.
    const int type = LumGetScrollEventType(args);
    if (type != LUM_SCROLL_STEP && type != LUM_SCROLL_END)
        return 0;
    m_values[control] = position;
    // A step renders without a commit; the end of the drag commits and waits, so one drag leaves
    // one usage report.
    ApplyChange(1, type == LUM_SCROLL_END, type == LUM_SCROLL_END);
    if (type == LUM_SCROLL_END && m_pManager)
        m_pManager->ReportUsage(USAGE_EDIT_TONE_ADJUST, control);
    return 0;
}

int CToneEditPanel::OnEditCommit(Element* sender, EventArgs* args)
{
    const int control = ControlOf(sender);
    if (control < 0 || sender != m_elements[2 * control + 1].Get())
        return 0;
    int value = 0;
    if (!TakeEditCommit(sender, args, m_values[control], &m_busy[control], &value))
        return 0;
    // An unchanged value is still written back, so the box shows the number taken, not the raw
    // text; nothing is rendered or reported.
    if (value == m_values[control]) {
        SetEditInt(sender, value);
    } else {
        SetEditInt(sender, value);
        SetSliderPos(m_elements[2 * control], value);
        m_values[control] = value;
        ApplyChange(1, 1, 1);
        if (m_pManager)
            m_pManager->ReportUsage(USAGE_EDIT_TONE_ADJUST, control);
    }
    // Cleared only after the change is applied, so the flag handed to TakeEditCommit covers the
    // whole commit.
    m_busy[control] = 0;
    return 0;
}

void CToneEditPanel::OnThumbReset(Element* slider)
{
    const int control = ControlOf(slider);
    if (control < 0)
        return;
    // Decided before the slider moves: the darks slider stores every position it is given, so
    // asking afterwards would find 0 and leave the reset unrendered.
    const bool changed = m_values[control] != 0;
    SetSliderPos(m_elements[2 * control], 0);
    SetEditInt(m_elements[2 * control + 1], 0);
    if (!changed)
        return;
    m_values[control] = 0;
    ApplyChange(1, 1, 1);
    if (m_pManager)
        m_pManager->ReportUsage(USAGE_EDIT_TONE_ADJUST, control);
}
