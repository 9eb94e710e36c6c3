// CUIComponentBase: the common base of every UI component of the edit window (the view
// manager, the edit manager and its panels, the crop rectangle manager). It holds the edit
// window for its whole life, the component's root element, and the shown state that Show
// records.
#pragma once

#include "lumora/element.h"
#include "window/app_logic_base.h"

class CUIMainFrame;

class CUIComponentBase : public CAppLogicBase {
public:
    // Holds the frame (a reference for the component's life) and the root element when given.
    CUIComponentBase(PubLumora::Element* root, CUIMainFrame* frame);
    ~CUIComponentBase() override;

    // Slots 3 and 4 come from CAppLogicBase (nothing; undo every recorded handler).
    // Slot 5: the base has nothing to set up and answers 0.
    virtual int Init() { return 0; }
    // Slot 6.
    virtual void UnInit() {}
    // Slot 7: the base ignores it; a component that overrides it stores both values
    // (StoreShown).
    virtual void Show(int /*visible*/, void* /*data*/) {}
    // Slot 8: reserved, no behaviour anywhere.
    virtual void Reserved8() {}
    // Slot 9.
    virtual int IsShown() { return m_nShown; }
    // Slot 10.
    virtual void* GetShowData() { return m_pShowData; }

    // The edit window (not referenced for the caller); null once released.
    CUIMainFrame* GetFrame() const { return m_pFrame; }

protected:
    void StoreShown(int visible, void* data)
    {
        m_nShown = visible;
        m_pShowData = data;
    }
    // Lets the frame go before the component does (teardown order of the window).
    void ReleaseFrame();

    CUIMainFrame* m_pFrame = nullptr; // held
    int m_nShown = 0;
    void* m_pShowData = nullptr;
};
