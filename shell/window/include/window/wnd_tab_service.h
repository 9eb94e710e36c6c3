// Keyboard order of a window: CWndTabServiceHelp arranges named elements in groups; Tab and
// Shift+Tab move through a group and on to the next or previous group, the arrows move within
// a group, and Enter is reported to the window with the name of the element it is meant for
// (the focused button, else the window's default element) through ITabNotify.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "lumora/application.h"

// The window's side of the tab service. OnTabPreKey answering 0 stops the key.
struct ITabNotify : public IUnknown {
    virtual int OnTabEnter(PubLumora::EventArgs* keyEvent, const char* elementName) = 0;
    virtual int OnTabPreKey(PubLumora::EventArgs* keyEvent) = 0;
};

// One element of a tab group; holds the application and the element.
class CTabEleBase {
public:
    CTabEleBase(PubLumora::Application* application, PubLumora::Element* element);
    virtual ~CTabEleBase();
    CTabEleBase(const CTabEleBase&) = delete;
    CTabEleBase& operator=(const CTabEleBase&) = delete;

    // Exists, visible and enabled.
    virtual int IsFocusable();
    virtual int IsButton() { return 0; }
    virtual void ShowFocus(int /*shown*/) {}
    virtual void SetFocus();

    PubLumora::Element* GetElement() const { return m_element; }

private:
    CGVAutoPtr<PubLumora::Application> m_application;
    CGVAutoPtr<PubLumora::Element> m_element;
};

class CTab_Button : public CTabEleBase {
public:
    using CTabEleBase::CTabEleBase;
    int IsButton() override { return 1; }
};

// A group: its elements in tab order and the one Tab and the arrows start from.
class CTabGroup {
public:
    virtual ~CTabGroup() = default;
    std::vector<std::unique_ptr<CTabEleBase>> elements;
    int current = -1;

    CTabEleBase* Current() const { return current >= 0 ? elements[current].get() : nullptr; }
    // First focusable index from `from` stepping by `step` while inside the group; -1 none.
    int FindFocusable(int from, int step) const;
};

class CWndTabServiceHelp : public IUnknown, public Galvane3::CGVUnknown {
public:
    explicit CWndTabServiceHelp(ITabNotify* notifier);
    ~CWndTabServiceHelp() override;

    GV_IMPLEMENT_IUNKNOWN()

    // Holds the three (nothing without root or application) and waits for the root's
    // LUM_EVT_LOADED to give the first focus.
    void Attach(PubLumora::Element* root, PubLumora::Application* application, PubLumora::Window* window);
    // Removes every handler it added, deletes the groups and lets the three go.
    void Detach();
    // Appends one group of the names found under the root, in list order; answers 1 when a
    // group was added (at least one name found).
    int AddGroup(const std::vector<std::string>& names);
    void SetDefaultName(const char* name) { m_defaultName = name; }
    // A key event of the window; answers what the notifier answered for Enter, else 0.
    int OnKeyEvent(PubLumora::EventArgs* keyEvent);
    // WM_SETFOCUS shows the Enter target's focus, WM_KILLFOCUS hides it. Answers 0.
    int OnFocusMessage(UINT message);

    int GetGroupCount() const { return static_cast<int>(m_groups.size()); }
    // The names of a group in order (for tests and diagnostics).
    std::vector<std::string> GetGroupNames(int group) const;
    // The Enter target's name; empty when none.
    std::string GetEnterTargetName() const;
    int GetCurrentGroup() const { return m_current; }

    int OnRootLoaded(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnElementGotFocus(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnElementLostFocus(PubLumora::Element* sender, PubLumora::EventArgs* args);

private:
    bool FindByName(const char* name, int* group, int* element) const;
    void UpdateEnterTarget(int useDefault);
    bool WindowHasKeys() const;
    bool FocusInsideKinds(const int* kinds, int count) const;
    void Tab(bool forward);
    void Arrow(bool forward);

    CGVAutoPtr<ITabNotify> m_notifier;
    CGVAutoPtr<PubLumora::Element> m_root;
    CGVAutoPtr<PubLumora::Application> m_application;
    CGVAutoPtr<PubLumora::Window> m_window;
    std::vector<std::unique_ptr<CTabGroup>> m_groups;
    int m_current = -1;
    CTabEleBase* m_enterTarget = nullptr;
    CZelStringA m_defaultName;
    int m_firstFocusPending = 1;
    bool m_loadedBound = false;
};
