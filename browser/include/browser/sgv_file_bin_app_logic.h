// CSGVFileBinAppLogic: the photo bin's view over "Dpn_Bin": six slots in "Tmg_Pic" and the
// process button "Btn_Press", enabled from three photos on. UI thread only.
#pragma once

#include "browser/sgv_bin_data.h"
#include "lumora/controls.h"
#include "window/app_logic_base.h"

class CSGVFileBin;

class CSGVFileBinAppLogic : public CAppLogicBase {
public:
    // Slots the bin always shows, filled or empty.
    static constexpr int kSlotCount = 6;

    explicit CSGVFileBinAppLogic(CSGVFileBin* bin) : m_pBin(bin) {}
    ~CSGVFileBinAppLogic() override;

    // 1 when the pane was found and set up; 0 without bin, browser or "Dpn_Bin".
    int Init();
    void UnInit();
    // Rebuilds the six slots from the bin and enables the process button from three photos.
    void Refresh();
    void RegisterEventHandlers() override;
    int OnPressClick(PubLumora::Element* sender, PubLumora::EventArgs* args);

    void SetShown(int shown) { m_bShown = shown; }
    int IsShown() const { return m_bShown; }
    PubLumora::TemplateGrid* GetGrid() const { return m_pGrid; }
    PubLumora::Button* GetPressButton() const { return m_pPressButton; }
    CSGVBinDataArray* GetDataArray() const { return m_pDataArray; }

private:
    CSGVFileBin* m_pBin; // not counted
    int m_bShown = 0;
    CGVAutoPtr<PubLumora::Button> m_pPressButton;
    CGVAutoPtr<PubLumora::TemplateGrid> m_pGrid;
    CGVAutoPtr<CSGVBinDataItemCustomize> m_pCustomize;
    CGVAutoPtr<CSGVBinDataArray> m_pDataArray;
};
