// Tab groups, Tab/Shift+Tab/arrow movement and the Enter target of one window.
#include "window/wnd_tab_service.h"

#include "win/desktop.h"
#include "win/window.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {
// Kinds whose descendants keep Enter, and those whose descendants keep the arrow keys.
const int kEnterKeepers[] = {PubLumora::LUM_KIND_EDIT};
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

void CTabEleBase::SetFocus()
{
    if (m_application && m_application->GetFocusedElement() != m_element.Get())
        m_application->SetFocusedElement(m_element);
}

int CTabGroup::FindFocusable(int from, int step) const
{
    for (int i = from; i >= 0 && i < static_cast<int>(elements.size()); i += step)
        if (elements[i]->IsFocusable())
            return i;
    return -1;
}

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
            e->RemoveHandler(LUM_EVT_LOST_FOCUS, this, &CWndTabServiceHelp::OnElementLostFocus);
        }
    m_groups.clear();
    if (m_root && m_loadedBound)
        m_root->RemoveHandler(LUM_EVT_LOADED, this, &CWndTabServiceHelp::OnRootLoaded);
    m_loadedBound = false;
    m_root = nullptr;
    m_window = nullptr;
    m_application = nullptr;
    m_enterTarget = nullptr;
    m_current = -1;
}

int CWndTabServiceHelp::AddGroup(const std::vector<std::string>& names)
{
    if (!m_root)
        return 0;
    auto group = std::make_unique<CTabGroup>();
    for (const std::string& name : names) {
        Element* found = nullptr;
        if (name.empty() || !m_root->FindName(name.c_str(), &found) || !found)
            continue;
        std::unique_ptr<CTabEleBase> element;
        if (found->GetType() == PubLumora::LUM_KIND_BUTTON)
            element = std::make_unique<CTab_Button>(m_application, found);
        else
            element = std::make_unique<CTabEleBase>(m_application, found);
        found->AddHandler(LUM_EVT_GOT_FOCUS, this, &CWndTabServiceHelp::OnElementGotFocus);
        found->AddHandler(LUM_EVT_LOST_FOCUS, this, &CWndTabServiceHelp::OnElementLostFocus);
        found->Release(); // the tab element holds its own reference
        group->elements.push_back(std::move(element));
    }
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

std::string CWndTabServiceHelp::GetEnterTargetName() const
{
    return m_enterTarget && m_enterTarget->GetElement() ? m_enterTarget->GetElement()->GetName() : "";
}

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

void CWndTabServiceHelp::UpdateEnterTarget(int useDefault)
{
    if (m_groups.empty())
        return;
    if (m_enterTarget)
        m_enterTarget->ShowFocus(0);
    m_enterTarget = nullptr;
    CTabEleBase* current = m_current >= 0 ? m_groups[m_current]->Current() : nullptr;
    if (!useDefault && current && current->IsButton()) {
        m_enterTarget = current;
    } else {
        int g = 0, e = 0;
        if (FindByName(m_defaultName, &g, &e))
            m_enterTarget = m_groups[g]->elements[e].get();
    }
    if (m_enterTarget && m_window && GetFocus() == m_window->GetHandle())
        m_enterTarget->ShowFocus(1);
}

int CWndTabServiceHelp::OnRootLoaded(Element*, EventArgs*)
{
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
    UpdateEnterTarget(0);
    return 0;
}

int CWndTabServiceHelp::OnElementGotFocus(Element* sender, EventArgs*)
{
    if (m_groups.empty() || !sender || !*sender->GetName())
        return 0;
    int g = 0, e = 0;
    if (FindByName(sender->GetName(), &g, &e)) {
        m_current = g;
        m_groups[g]->current = e;
        m_groups[g]->elements[e]->SetFocus();
        UpdateEnterTarget(0);
    } else {
        UpdateEnterTarget(1);
    }
    return 0;
}

int CWndTabServiceHelp::OnElementLostFocus(Element*, EventArgs*)
{
    if (!m_groups.empty())
        UpdateEnterTarget(1);
    return 0;
}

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
    for (Element* e = focused; e; e = e->GetParent())
        for (int i = 0; i < count; ++i)
            if (e->GetType() == kinds[i])
                return true;
    return false;
}

void CWndTabServiceHelp::Tab(bool forward)
{
    const int step = forward ? 1 : -1;
    CTabGroup* group = m_groups[m_current].get();
    int size = static_cast<int>(group->elements.size());
    int from = group->current >= 0 ? group->current + step : (forward ? 0 : size - 1);
    int next = group->FindFocusable(from, step);
    if (next >= 0) {
        group->current = next;
        group->elements[next]->SetFocus();
    } else {
        group->current = -1;
        const int groups = GetGroupCount();
        for (int i = 1; i <= groups; ++i) {
            int g = ((m_current + step * i) % groups + groups) % groups;
            CTabGroup* candidate = m_groups[g].get();
            int n = static_cast<int>(candidate->elements.size());
            int index = candidate->FindFocusable(forward ? 0 : n - 1, step);
            if (index < 0)
                continue;
            m_current = g;
            candidate->current = index;
            candidate->elements[index]->SetFocus();
            break;
        }
    }
    UpdateEnterTarget(0);
}

void CWndTabServiceHelp::Arrow(bool forward)
{
    CTabGroup* group = m_groups[m_current].get();
    const int size = static_cast<int>(group->elements.size());
    const int step = forward ? 1 : -1;
    for (int i = 1; i < size; ++i) {
        int index = ((group->current + step * i) % size + size) % size;
        if (group->elements[index]->IsFocusable()) {
            group->current = index;
            group->elements[index]->SetFocus();
            break;
        }
    }
    UpdateEnterTarget(0);
}

int CWndTabServiceHelp::OnKeyEvent(EventArgs* keyEvent)
{
    const MSG* msg = LumGetEventMessage(keyEvent);
    if (!msg || msg->message != WM_KEYDOWN || !WindowHasKeys())
        return 0;
    if (m_notifier && !m_notifier->OnTabPreKey(keyEvent))
        return 0;
    // A key the service acts on is marked handled: the UI layer's own Tab and Enter (and the
    // focused button's) stay out, so that one key does one thing.
    switch (msg->wParam) {
    case VK_RETURN:
        if (!FocusInsideKinds(kEnterKeepers, 1) && m_notifier && m_enterTarget &&
            m_enterTarget->IsFocusable()) {
            Element* e = m_enterTarget->GetElement();
            int answer = m_notifier->OnTabEnter(keyEvent, e ? e->GetName() : nullptr);
            if (!answer)
                LumSetEventHandled(keyEvent, TRUE);
            return answer;
        }
        break;
    case VK_TAB:
        if (m_current >= 0) {
            Tab(GetKeyState(VK_SHIFT) >= 0);
            LumSetEventHandled(keyEvent, TRUE);
        }
        break;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        if (m_current >= 0 && m_groups[m_current]->current >= 0 &&
            !FocusInsideKinds(kArrowKeepers, sizeof(kArrowKeepers) / sizeof(kArrowKeepers[0]))) {
            Arrow(msg->wParam == VK_RIGHT || msg->wParam == VK_DOWN);
            LumSetEventHandled(keyEvent, TRUE);
        }
        break;
    default:
        break;
    }
    return 0;
}

int CWndTabServiceHelp::OnFocusMessage(UINT message)
{
    if (m_enterTarget && message == WM_SETFOCUS)
        m_enterTarget->ShowFocus(1);
    else if (m_enterTarget && message == WM_KILLFOCUS)
        m_enterTarget->ShowFocus(0);
    return 0;
}
