// CSGVAppLogic: the browser's layout logic. It loads "\UI\App_Browser.xml" into the main
// layout's browser panel, keeps the three panes, the split check box and the spacer shown
// while the folder pane is hidden, toggles the folder pane with the check box or the Tab
// key, lets the folder pane be resized by a drag of its edge (its width kept in the profile),
// and offers every key message to the components. UI thread only.
#pragma once

#include "core/gv_object.h"
#include "lumora/controls.h"
#include "plugin/app_framework.h"
#include "window/app_logic_base.h"

class CSimpleGalvane;

class CSGVAppLogic : public CAppLogicBase {
public:
    explicit CSGVAppLogic(CSimpleGalvane* owner) : m_pOwner(owner) {}
    ~CSGVAppLogic() override;

    // Always 0; a layout that cannot load leaves the logic without elements.
    int Init();
    void UnInit();
    void Show(int shown);
    void RegisterEventHandlers() override;

    int OnSplitClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    // The folder pane's edge ("Pan_FSSizer"): a press starts a resize, moves follow the pointer.
    int OnSizerPress(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnSizerMove(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnSizerRelease(PubLumora::Element* sender, PubLumora::EventArgs* args);
    // Called by the UI layer for each key message while installed.
    // The browser's program-wide keys: marks handled what BrowserKey used.
    int OnKeyHook(PubLumora::Element* sender, PubLumora::EventArgs* args);
    [[nodiscard]] bool BrowserKey(PubLumora::Element* sender, PubLumora::EventArgs* args);

    int IsShown() const { return m_nShown; }
    int IsKeyHooked() const { return m_nKeyHooked; }
    PubLumora::Element* GetLayoutRoot() const { return m_pLayoutRoot; }
    PubLumora::Element* GetFileSourcePane() const { return m_pFileSource.Get(); }
    PubLumora::Element* GetPicsListPane() const { return m_pPicsList.Get(); }
    PubLumora::Element* GetBinPane() const { return m_pBin.Get(); }
    PubLumora::CheckBox* GetSplitCheck() const { return m_pSplit.Get(); }
    PubLumora::Element* GetOffsetPane() const { return m_pOffset.Get(); }
    PubLumora::Element* GetSizer() const { return m_pSizer.Get(); }
    // The folder pane's width is kept between these limits (layout units).
    static constexpr double kMinPaneWidth = 160;
    static constexpr double kMaxPaneWidth = 640;

private:
    void UpdateSplitTip();
    IAPPProfile* Profile(CGVAutoPtr<IAPPProfile>& holder) const;

    CSimpleGalvane* m_pOwner; // not counted
    int m_nShown = 0;
    PubLumora::Element* m_pLayoutRoot = nullptr; // held from the load until UnInit
    CGVAutoPtr<PubLumora::Element> m_pFileSource;
    CGVAutoPtr<PubLumora::Element> m_pPicsList;
    CGVAutoPtr<PubLumora::Element> m_pBin;
    CGVAutoPtr<PubLumora::CheckBox> m_pSplit;
    CGVAutoPtr<PubLumora::Element> m_pOffset;
    CGVAutoPtr<PubLumora::Element> m_pSizer;
    int m_nKeyHooked = 0;
    bool m_bSizing = false;
    double m_dSizeStartX = 0; // the pointer at the press, window pixels
    double m_dSizeStartWidth = 0;
};
