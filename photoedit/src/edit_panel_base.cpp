// The panels' frame, their protocol with the edit manager and the shared slider and edit-box
// rules.
#include "photoedit/edit_panel_base.h"

#include <math.h>
#include <string.h>
#include <wchar.h>

#include "photoedit/edit_mgr.h"
#include "photoedit/edit_panel_rules.h"

using PubLumora::Element;
using PubLumora::EventArgs;

// Gives the edit panels a common frame and shared rules for sliders and edit boxes. Init looks up
// the title, body, group check and expand toggle by the names given at construction and binds
// their events; a user's group switch goes out through ApplyChange. Edit-box text passes through
// TakeEditCommit to ValidateIntEdit, which keeps the previous value and shows a range warning when
// the text is refused. Thumb handlers are tracked in a list of their own and are detached before
// their elements are let go.
CZelStringW FormatRangeWarning(const wchar_t* format, int minimum, int maximum, size_t capacity)
{
    std::wstring out;
    const int numbers[2] = {minimum, maximum};
    int used = 0;
    for (const wchar_t* p = format ? format : L""; *p; ++p) {
        // Only %% and the first two %d are replaced; a third %d or another sequence is copied as
        // it stands. "%d-%d" with 1 and 9 gives "1-9".
        if (p[0] == L'%' && p[1] == L'%') {
            out += L'%';
            ++p;
        } else if (p[0] == L'%' && p[1] == L'd' && used < 2) {
            out += std::to_wstring(numbers[used++]);
            ++p;
        } else {
            out += *p;
        }
    }
    // capacity counts the terminator, so 260 leaves 259 characters. A capacity of 0 sets no limit.
    if (capacity > 0 && out.size() > capacity - 1)
        out.resize(capacity - 1);
    return CZelStringW(out.c_str());
}

CEditPanelBase::CEditPanelBase(CEditMgr* manager, Element* root, CUIMainFrame* frame,
                               const tagEDIT_PANEL_NAMES& names, int initiallyExpanded)
    : CUIComponentBase(root, frame), m_pManager(manager), m_nInitiallyExpanded(initiallyExpanded)
{
    // Init relies on this order: 0 is the group check, 1 the toggle, 2 the body and 3 the title.
    const char* list[4] = {names.pszGroupCheck, names.pszExpandToggle, names.pszBody, names.pszTitle};
    for (int i = 0; i < 4; ++i)
        if (list[i])
            strncpy(m_szNames[i], list[i], sizeof m_szNames[i] - 1);
}

CEditPanelBase::~CEditPanelBase()
{
    // After UnInit this finds the list already empty.
    DetachThumbHandlers();
}

// Hands the caller a reference to attach or release. An element of the wrong kind is released and
// reported as null; kind 0 accepts any.
Element* CEditPanelBase::Find(const char* name, int kind)
{
    Element* root = GetRootElement();
    Element* element = nullptr;
    if (!root || !name || !name[0] || !root->FindName(name, &element) || !element)
        return nullptr;
    if (kind != 0 && element->GetType() != kind) {
        element->Release();
        return nullptr;
    }
    return element;
}

int CEditPanelBase::Init()
{
    if (!GetRootElement())
        return 0;
    m_pTitle.Attach(Find(m_szNames[3]));
    m_pBody.Attach(Find(m_szNames[2]));
    m_pGroupCheck.Attach(Find(m_szNames[0], PubLumora::LUM_KIND_CHECKBOX));
    m_pExpandToggle.Attach(Find(m_szNames[1], PubLumora::LUM_KIND_CHECKBOX));
    if (m_pGroupCheck)
        BindElementHandler(m_pGroupCheck.Get(), LUM_EVT_CLICK, &CEditPanelBase::OnGroupCheckClick);
    if (m_pExpandToggle)
        BindElementHandler(m_pExpandToggle.Get(), LUM_EVT_CLICK, &CEditPanelBase::OnExpandClick);
    if (m_pTitle) {
        m_pTitle->SetHitTestVisible(TRUE);
        m_pTitle->SetVisibility(PubLumora::LUM_VISIBLE);
        BindElementHandler(m_pTitle.Get(), LUM_EVT_POINTER_PRESSED, &CEditPanelBase::OnTitlePressed);
        BindElementHandler(m_pTitle.Get(), LUM_EVT_WHEEL_PREVIEW, &CEditPanelBase::OnTitleWheel);
    }
    // Silent, so that setting up the panel sends out no change.
    SetGroupOn(1, 1);
    SetExpanded(m_nInitiallyExpanded);
    return 1;
}

void CEditPanelBase::UnInit()
{
    DetachThumbHandlers();
    UnregisterEventHandlers();
    m_pTitle = nullptr;
    m_pBody = nullptr;
    m_pGroupCheck = nullptr;
    m_pExpandToggle = nullptr;
}

int CEditPanelBase::IsExpanded() const
{
    auto* toggle = static_cast<PubLumora::CheckBox*>(m_pExpandToggle.Get());
    return toggle && toggle->IsChecked() ? 1 : 0;
}

void CEditPanelBase::SetExpanded(int expanded)
{
    if (!m_pExpandToggle || !m_pBody)
        return;
    auto* toggle = static_cast<PubLumora::CheckBox*>(m_pExpandToggle.Get());
    if ((toggle->IsChecked() != 0) != (expanded != 0))
        toggle->SetChecked(expanded != 0);
    const int visibility = expanded ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED;
    if (m_pBody->GetVisibility() != visibility)
        m_pBody->SetVisibility(visibility);
    if (m_pManager)
        m_pManager->ShowPanelsItem(-1);
}

// Switches the group's check box and body together; with silent at 0 the new state also goes to
// ApplyChange. Without a check box or a body nothing changes, m_nGroupOn included.
void CEditPanelBase::SetGroupOn(int on, int silent)
{
    if (!m_pGroupCheck || !m_pBody)
        return;
    m_nGroupOn = on;
    auto* check = static_cast<PubLumora::CheckBox*>(m_pGroupCheck.Get());
    if ((check->IsChecked() != 0) != (on != 0))
        check->SetChecked(on != 0);
    if ((m_pBody->IsEnabled() != 0) != (on != 0))
        m_pBody->SetEnabled(on != 0);
    if (!silent)
        ApplyChange(on, 1, 1);
}

int CEditPanelBase::OnGroupCheckClick(Element* sender, EventArgs*)
{
    auto* check = static_cast<PubLumora::CheckBox*>(sender);
    SetGroupOn(check->IsChecked() ? 1 : 0, 0);
    return 0;
}

int CEditPanelBase::OnExpandClick(Element* sender, EventArgs*)
{
    SetExpanded(static_cast<PubLumora::CheckBox*>(sender)->IsChecked() ? 1 : 0);
    return 0;
}

int CEditPanelBase::OnTitlePressed(Element* sender, EventArgs* args)
{
    // A press on the toggle itself is the toggle's click; the rest of the title row toggles too.
    Element* source = LumGetEventSource(args);
    // The check boxes have click handlers of their own. Without these two tests a press on the
    // toggle would switch the panel twice, and one on the group check would fold or unfold it. The
    // ancestor test covers parts inside the box.
    if (m_pExpandToggle && source &&
        (source == m_pExpandToggle.Get() || m_pExpandToggle->IsAncestorOf(source)))
        return 0;
    if (m_pGroupCheck && source && (source == m_pGroupCheck.Get() || m_pGroupCheck->IsAncestorOf(source)))
        return 0;
    SetExpanded(IsExpanded() ? 0 : 1);
    return 0;
}

int CEditPanelBase::OnTitleWheel(Element*, EventArgs* args)
{
    LumSetEventHandled(args, TRUE);
    return 0;
}

// Returns the parsed value, or previous after a warning. On a refusal busy is still 1 on return,
// and TakeEditCommit takes nothing with that flag until it is 0 again.
int CEditPanelBase::ValidateIntEdit(const wchar_t* text, int previous, int* busy)
{
    if (busy)
        *busy = 0;
    int value = 0;
    if (ParseIntEditText(text, EDIT_SLIDER_MIN, EDIT_SLIDER_MAX, &value))
        return value;
    // Set before the focus is cleared and the message shown, so that an edit event arriving
    // meanwhile finds the flag up and is not taken as another commit.
    if (busy)
        *busy = 1;
    if (m_pManager) {
        if (PubLumora::Application* application = m_pManager->GetUIApplication())
            application->SetFocusedElement(nullptr);
        const CZelStringW format = m_pManager->GetString("IDS_INPUT_WARNING");
        const CZelStringW message = FormatRangeWarning(format, EDIT_SLIDER_MIN, EDIT_SLIDER_MAX, 260);
        m_pManager->ShowMessage(message, 1, 0, 1);
    }
    return previous;
}

bool CEditPanelBase::TakeEditCommit(Element* box, EventArgs* args, int previous, int* busy, int* value,
                                    bool* refused)
{
    if (!box || !args || !busy || *busy)
        return false;
    auto* edit = static_cast<PubLumora::Edit2*>(box);
    if (edit->GetModify())
        return false;
    wchar_t text[EDIT_BOX_TEXT_BUFFER] = {};
    edit->GetText(text, EDIT_BOX_TEXT_BUFFER);
    // Tested apart from ValidateIntEdit, whose result cannot tell a refused text from one that
    // equals the previous value.
    if (refused)
        *refused = !ParseIntEditText(text, EDIT_SLIDER_MIN, EDIT_SLIDER_MAX, nullptr);
    *value = ValidateIntEdit(text, previous, busy);
    return true;
}

void CEditPanelBase::SetEditInt(Element* box, int value)
{
    if (!box)
        return;
    // The longest int, -2147483648, takes 11 characters and the terminator.
    wchar_t text[16];
    swprintf(text, 16, L"%d", value);
    box->SetText(text);
}

void CEditPanelBase::SetSliderPos(Element* slider, int position)
{
    if (slider)
        static_cast<PubLumora::Slider*>(slider)->SetValue(position);
}

void CEditPanelBase::SetRange(Element* slider)
{
    if (!slider)
        return;
    auto* s = static_cast<PubLumora::Slider*>(slider);
    s->SetRange(EDIT_SLIDER_MIN, EDIT_SLIDER_MAX);
    s->SetSmallChange(1);
}

int CEditPanelBase::EventPosition(EventArgs* args)
{
    // trunc cuts toward zero: 12.9 gives 12 and -12.9 gives -12.
    return static_cast<int>(trunc(LumGetScrollNewValue(args)));
}

void CEditPanelBase::AttachThumbHandlers(Element* slider)
{
    if (!slider)
        return;
    Element* thumb = nullptr;
    if (slider->GetType() != PubLumora::LUM_KIND_SLIDER || !slider->FindName("thumb", &thumb) || !thumb)
        return;
    thumb->AddHandler(LUM_EVT_WHEEL_PREVIEW, this, &CEditPanelBase::OnThumbWheel);
    thumb->AddHandler(LUM_EVT_DOUBLE_CLICK, this, &CEditPanelBase::OnThumbDoubleClick);
    // The list owns one reference to each of the two, given back in DetachThumbHandlers.
    slider->AddRef();
    m_thumbs.push_back(tagTHUMB{thumb, slider}); // keeps the lookup's reference on the thumb
}

void CEditPanelBase::DetachThumbHandlers()
{
    for (tagTHUMB& entry : m_thumbs) {
        // Handlers are removed while the list's reference still keeps the thumb alive; after
        // Release it may be gone.
        entry.pThumb->RemoveHandler(LUM_EVT_WHEEL_PREVIEW, this, &CEditPanelBase::OnThumbWheel);
        entry.pThumb->RemoveHandler(LUM_EVT_DOUBLE_CLICK, this, &CEditPanelBase::OnThumbDoubleClick);
        entry.pThumb->Release();
        entry.pSlider->Release();
    }
    m_thumbs.clear();
}

int CEditPanelBase::OnThumbWheel(Element*, EventArgs* args)
{
    LumSetEventFlags(args, LumGetEventFlags(args) | LUM_EVENT_FLAG_HANDLED);
    LumSetEventHandled(args, TRUE);
    return 0;
}

int CEditPanelBase::OnThumbDoubleClick(Element* sender, EventArgs*)
{
    // The event names the thumb, but the reset works on the slider, so the pair is looked up.
    for (const tagTHUMB& entry : m_thumbs)
        if (entry.pThumb == sender) {
            OnThumbReset(entry.pSlider);
            break;
        }
    return 0;
}

int CEditPanelBase::OnEditRouted(Element* sender, EventArgs* args)
{
    if (LumGetRoutedEventId(args) != LUM_ROUTED_EDIT_FOCUSED_BY_PRESS || !sender)
        return 0;
    auto* edit = static_cast<PubLumora::Edit2*>(sender);
    if (edit->GetModify())
        edit->SetSel(0, static_cast<int>(wcslen(edit->GetText())));
    return 0;
}
