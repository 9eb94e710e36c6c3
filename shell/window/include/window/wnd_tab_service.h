// Arrow keys between named elements of a window: CWndTabServiceHelp arranges them in groups; the
// arrows move the focus within the group that has it, and the first group's first element takes
// the focus once the layout has loaded. Tab and Enter are the UI layer's (the layout's tab stops
// in tree order; the focused button, else the `IsDefault` one).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "lumora/application.h"

// The window's side of the tab service. OnTabPreKey answering 0 stops the key.
struct ITabNotify : public IUnknown {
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
    virtual void SetFocus();

    PubLumora::Element* GetElement() const { return m_element; }

private:
    CGVAutoPtr<PubLumora::Application> m_application;
    CGVAutoPtr<PubLumora::Element> m_element;
};

// A group: its elements in arrow order and the one the arrows start from.
class CTabGroup {
public:
    virtual ~CTabGroup() = default;
    std::vector<std::unique_ptr<CTabEleBase>> elements;
    int current = -1;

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
    // A key event of the window: answers whether it moved the focus by an arrow.
    [[nodiscard]] bool OnKeyEvent(PubLumora::EventArgs* keyEvent);

    int GetGroupCount() const { return static_cast<int>(m_groups.size()); }
    // The names of a group in order (for tests and diagnostics).
    std::vector<std::string> GetGroupNames(int group) const;
    int GetCurrentGroup() const { return m_current; }

    int OnRootLoaded(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnElementGotFocus(PubLumora::Element* sender, PubLumora::EventArgs* args);

private:
    bool FindByName(const char* name, int* group, int* element) const;
    bool WindowHasKeys() const;
    bool FocusInsideKinds(const int* kinds, int count) const;
    void Arrow(bool forward);

    CGVAutoPtr<ITabNotify> m_notifier;
    CGVAutoPtr<PubLumora::Element> m_root;
    CGVAutoPtr<PubLumora::Application> m_application;
    CGVAutoPtr<PubLumora::Window> m_window;
    std::vector<std::unique_ptr<CTabGroup>> m_groups;
    int m_current = -1;
    int m_firstFocusPending = 1;
    bool m_loadedBound = false;
};
