// Groups of named elements and the arrows between them, in one window.
#include "window/wnd_tab_service.h"

#include "win/desktop.h"
#include "win/window.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {
// Kinds whose descendants keep the arrow keys.
const int kArrowKeepers[] = {PubLumora::LUM_KIND_EDIT,          PubLumora::LUM_KIND_COMBO,
                             PubLumora::LUM_KIND_SCROLL_PANEL,  PubLumora::LUM_KIND_SLIDER,
                             PubLumora::LUM_KIND_TEMPLATE_GRID, PubLumora::LUM_KIND_TREE,
                             PubLumora::LUM_KIND_PHOTO_VIEWER};
} // namespace

CTabEleBase::CTabEleBase(PubLumora::Application* application, Element* element)
    : m_application(application), m_element(element)
{
}

CTabEleBase::~CTabEleBase() = default;

int CTabEleBase::IsFocusable()
{
    return m_element && m_element->IsVisible() && m_element->IsEnabled() ? 1 : 0;
}

// Skipping an element that already has the focus ends the circle with OnElementGotFocus, which
// calls this method again for the element that was just focused.
void CTabEleBase::SetFocus()
{
    if (m_application && m_application->GetFocusedElement() != m_element.Get())
        m_application->SetFocusedElement(m_element);
}

// Scans from the given index in the direction of step, without wrapping round, and returns the
// first focusable index or -1. A start outside the list gives -1 at once, and step must not be 0.
int CTabGroup::FindFocusable(int from, int step) const
{
    for (int i = from; i >= 0 && i < static_cast<int>(elements.size()); i += step)
        if (elements[i]->IsFocusable())
            return i;
    return -1;
}

// Attach has to come before AddGroup, which looks its names up under the root. Focus events then
// keep m_current and the group's own current index in line with the real focus, and OnKeyEvent
// moves from that position.
CWndTabServiceHelp::CWndTabServiceHelp(ITabNotify* notifier) : m_notifier(notifier) {}

CWndTabServiceHelp::~CWndTabServiceHelp()
{
    Detach();
}

void CWndTabServiceHelp::Attach(Element* root, PubLumora::Application* application, PubLumora::Window* window)
{
    if (!root || !application)
        return;
    m_root = root;
    m_application = application;
    m_window = window;
    // Remembered so that Detach takes the handler off only if it really went on.
    m_loadedBound = root->AddHandler(LUM_EVT_LOADED, this, &CWndTabServiceHelp::OnRootLoaded) != 0;
}

void CWndTabServiceHelp::Detach()
{
    // The handlers come off the elements the groups hold: a name looked up again could find
    // another element, or none, and leave a handler pointing at this object.
    for (auto& group : m_groups)
        for (auto& element : group->elements) {
            Element* e = element->GetElement();
            e->RemoveHandler(LUM_EVT_GOT_FOCUS, this, &CWndTabServiceHelp::OnElementGotFocus);
        }
    // The groups hold the element references, so they are cleared after the handlers have come
    // off.
    m_groups.clear();
    if (m_root && m_loadedBound)
        m_root->RemoveHandler(LUM_EVT_LOADED, this, &CWndTabServiceHelp::OnRootLoaded);
    m_loadedBound = false;
    m_root = nullptr;
    m_window = nullptr;
    m_application = nullptr;
    m_current = -1;
}

int CWndTabServiceHelp::AddGroup(const std::vector<std::string>& names)
{
    if (!m_root)
        return 0;
    auto group = std::make_unique<CTabGroup>();
    for (const std::string& name : names) {
        Element* found = nullptr;
        // A name that is empty or not found is passed over, so positions in the group count found
        // elements and can differ from positions in the list of names.
        if (name.empty() || !m_root->FindName(name.c_str(), &found) || !found)
            continue;
        auto element = std::make_unique<CTabEleBase>(m_application, found);
        found->AddHandler(LUM_EVT_GOT_FOCUS, this, &CWndTabServiceHelp::OnElementGotFocus);
        found->Release(); // the tab element holds its own reference
        group->elements.push_back(std::move(element));
    }
    // A group in which no name was found is dropped, so m_groups gains no empty group and its
    // indexes do not shift.
    if (group->elements.empty())
        return 0;
    m_groups.push_back(std::move(group));
    return 1;
}

std::vector<std::string> CWndTabServiceHelp::GetGroupNames(int group) const
{
    std::vector<std::string> names;
    if (group >= 0 && group < GetGroupCount())
        for (auto& element : m_groups[group]->elements)
            names.emplace_back(element->GetElement()->GetName());
    return names;
}

// The first match in group order wins when a name occurs twice. On false the two outputs keep
// their old values.
bool CWndTabServiceHelp::FindByName(const char* name, int* group, int* element) const
{
    if (!name || !*name)
        return false;
    for (int g = 0; g < GetGroupCount(); ++g)
        for (int e = 0; e < static_cast<int>(m_groups[g]->elements.size()); ++e)
            if (!strcmp(m_groups[g]->elements[e]->GetElement()->GetName(), name)) {
                *group = g;
                *element = e;
                return true;
            }
    return false;
}

int CWndTabServiceHelp::OnRootLoaded(Element*, EventArgs*)
{
    // The bit makes this work once. While there are no groups it stays set, so a later loaded
    // event can still place the first focus.
    if (!(m_firstFocusPending & 1) || m_groups.empty())
        return 0;
    m_firstFocusPending &= ~1;
    CTabGroup* first = m_groups.front().get();
    int index = first->FindFocusable(0, 1);
    if (index >= 0) {
        first->current = index;
        first->elements[index]->SetFocus();
    }
    m_current = 0;
    return 0;
}

// Focus can also move by mouse or by code, so the position is taken from the element that reports
// it. The next arrow key then starts from there.
int CWndTabServiceHelp::OnElementGotFocus(Element* sender, EventArgs*)
{
    if (m_groups.empty() || !sender || !*sender->GetName())
        return 0;
    int g = 0, e = 0;
    if (FindByName(sender->GetName(), &g, &e)) {
        m_current = g;
        m_groups[g]->current = e;
        m_groups[g]->elements[e]->SetFocus();
    }
    return 0;
}

// The native window must have the system focus, and the UI layer's focus must be empty, on the
// root or below it. Focus elsewhere in the application leaves the arrows alone.
bool CWndTabServiceHelp::WindowHasKeys() const
{
    if (!m_window || !m_application)
        return false;
    HWND hwnd = m_window->GetHandle();
    if (!hwnd || !IsWindow(hwnd) || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd) || GetFocus() != hwnd)
        return false;
    Element* focused = m_application->GetFocusedElement();
    return !focused || focused == m_root.Get() || (m_root && m_root->IsAncestorOf(focused));
}

bool CWndTabServiceHelp::FocusInsideKinds(const int* kinds, int count) const
{
    Element* focused = m_application ? m_application->GetFocusedElement() : nullptr;
    // The walk starts at the focused element itself and climbs to the top, so both an edit box and
    // an element nested deep in a tree count as inside.
    for (Element* e = focused; e; e = e->GetParent())
        for (int i = 0; i < count; ++i)
            if (e->GetType() == kinds[i])
                return true;
    return false;
}

// Needs a valid m_current and a group position of 0 or more, which OnKeyEvent checks first. A
// group of one element stays as it is, since the loop never returns to the current one.
void CWndTabServiceHelp::Arrow(bool forward)
{
    CTabGroup* group = m_groups[m_current].get();
    const int size = static_cast<int>(group->elements.size());
    const int step = forward ? 1 : -1;
    for (int i = 1; i < size; ++i) {
        // Adding size keeps the index positive when stepping back past the start: with 3 elements,
        // current 0 and step -1, it is (-1 + 3) % 3 = 2.
        int index = ((group->current + step * i) % size + size) % size;
        if (group->elements[index]->IsFocusable()) {
            group->current = index;
            group->elements[index]->SetFocus();
            break;
        }
    }
}

bool CWndTabServiceHelp::OnKeyEvent(EventArgs* keyEvent)
{
    const MSG* msg = LumGetEventMessage(keyEvent);
    if (!msg || msg->message != WM_KEYDOWN || !WindowHasKeys())
        return false;
    const bool arrow =
        msg->wParam == VK_LEFT || msg->wParam == VK_UP || msg->wParam == VK_RIGHT || msg->wParam == VK_DOWN;
    if (!arrow || m_current < 0 || m_groups[m_current]->current < 0 ||
        FocusInsideKinds(kArrowKeepers, sizeof(kArrowKeepers) / sizeof(kArrowKeepers[0])))
        return false;
    // The notifier is asked last, when the arrow would otherwise be acted on, and an answer of 0
    // leaves the key unhandled.
    if (m_notifier && !m_notifier->OnTabPreKey(keyEvent))
        return false;
    Arrow(msg->wParam == VK_RIGHT || msg->wParam == VK_DOWN);
    // The key counts as handled even when no other element in the group could take the focus.
    return true;
}
