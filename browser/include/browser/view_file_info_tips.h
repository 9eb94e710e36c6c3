// CViewFileInfoTips: the photo tip of the thumbnail grid. When the pointer rests on a photo for
// a second, "Pan_PicTips" shows its name, frame size, shooting time (in the user's locale) and
// exposure time, f-number and ISO speed next to the pointer, inside "Canvas_PicTips". The grid
// items tell it which item the pointer is on. UI thread only.
#pragma once

#include <string>

#include "browser/view_grid_mgr.h"
#include "plugin/app_framework.h"
#include "window/app_logic_base.h"

class CSGVFileView;

// At most `most` characters: a longer text keeps its first (most - 3) / 2 characters, "..."
// and its last (most - 3) - (most - 3) / 2 characters.
std::wstring ShortenMiddle(const std::wstring& text, int most);

#define TIPS_DELAY_MS 1000
// Below the pointer by this much, unless it would leave the canvas at the bottom.
#define TIPS_POINTER_GAP 22

class CViewFileInfoTips : public CAppLogicBase {
public:
    CViewFileInfoTips(CViewGridMgr* manager, CSGVFileView* view);
    ~CViewFileInfoTips() override;

    // Finds the canvas (the pointer passes through it) and the hidden panel under `root`.
    void Init(PubLumora::Element* root);
    void UnInit();
    void RegisterEventHandlers() override;

    // The 1000 ms timer, acting once; Restart begins the wait again.
    void StartTimer();
    void StopTimer();
    void RestartTimer();
    void OnTimer(UINT timerId, int* handled);
    int OnPanelEvent(PubLumora::Element* sender, PubLumora::EventArgs* args);

    void FillTip();
    void PlaceTip();
    void ShowPanel(int shown);

    int GetCurrentIndex() const { return m_nCurrentIndex; }
    void SetCurrentIndex(int index) { m_nCurrentIndex = index; }
    PubLumora::Element* GetPanel() const { return m_pPanel; }
    PubLumora::Element* GetCanvas() const { return m_pCanvas; }
    int IsTimerRunning() const { return m_bTimerRunning; }

private:
    AppTimerInfo TimerKey();
    // Sets the text of the named element of the panel and shows it; null when it is missing.
    PubLumora::Element* PanelChild(const char* name);
    void ShowText(PubLumora::Element* element, const wchar_t* text);

    CSGVFileView* m_pView;
    CGVAutoPtr<CViewGridMgr> m_pManager;
    int m_nCurrentIndex = -1;
    CGVAutoPtr<PubLumora::Element> m_pCanvas;
    CGVAutoPtr<PubLumora::Element> m_pPanel;
    int m_bTimerRunning = 0;
};
