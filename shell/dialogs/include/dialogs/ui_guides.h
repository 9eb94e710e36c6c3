// CUIGuiderMgr: the first-run guides of the main window. Each guide is a panel of the main
// layout drawn over the window; it is shown once (remembered in the user profile, section
// "AppUIGuider") or on request from the menu, and hidden again by the first click or key,
// which does nothing else.
// UI thread only.
#pragma once

#include <map>

#include "plugin/app_framework.h"
#include "window/my_lum_window.h"

// Swallowed on a guide so that it does not reach the elements below it.
#define GUIDE_EVT_SWALLOWED 0x20012u

class CUIGuiderMgr : public CAppLogicBase {
public:
    // `framework` (optional, referenced) answers whether the browser's folder pane is shown.
    explicit CUIGuiderMgr(IAPPProfile* profile, IAPPFramework* framework = nullptr);
    ~CUIGuiderMgr() override;

    void Init(CMyLumWindow* window, PubLumora::Element* root);
    void RegisterEventHandlers() override;
    void ShowGuide(int id, int force);
    void HideGuide();
    int OnGuideClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnGuideSwallow(PubLumora::Element* sender, PubLumora::EventArgs* args);
    // The main window's input while a guide is on screen: a button press or key hides it and is
    // used up there (a key's repeats, character and key-up reach nothing), so that it does not
    // act on what the guide covered. A modifier alone (Shift, Ctrl, Alt, the Windows keys, Caps
    // Lock) is half a chord: the guide stays for the key that completes it, so Shift+Tab closes
    // it and does nothing else. A Ctrl or Alt chord closes it and still runs (Ctrl+Q). Answers
    // whether it took the event (the caller's base marks it handled).
    [[nodiscard]] bool OnInputEvent(PubLumora::EventArgs* args);
    void UnInit();

    int GetGuideOnScreen() const { return m_nGuideOnScreen; }
    // The process-wide not-shown-yet flag of a guide; -1 for an unknown id.
    static int GetGuideFlag(int id);
    // Every guide not shown yet again (a new process's state).
    static void ResetGuideFlags();

private:
    struct GuideElements {
        PubLumora::Element* guide = nullptr;  // referenced
        PubLumora::Element* second = nullptr; // referenced or null
    };
    bool IsFolderPaneVisible();

    IAPPProfile* m_pProfile = nullptr;     // held
    IAPPFramework* m_pFramework = nullptr; // held
    CMyLumWindow* m_pWindow = nullptr;     // held
    std::map<int, GuideElements> m_mapGuides;
    int m_nGuideOnScreen = 0;
};
