// CToneEditPanel: key 1 of the edit manager; the tone group of the develop parameters
// (highlights, light, shadows, darks), each a slider whose position is the value and an integer
// edit box.
#pragma once

#include "photoedit/edit_panel_base.h"

#define TONE_CONTROL_COUNT 4

class CToneEditPanel : public CEditPanelBase {
public:
    CToneEditPanel(CEditMgr* manager, PubLumora::Element* root, CUIMainFrame* frame);
    ~CToneEditPanel() override;

    void RegisterEventHandlers() override;
    int Init() override;
    void UnInit() override;
    void ApplyChange(int groupOn, int commit, int wait) override;
    void UpdateControls() override;
    void LoadFromBlock(const RawEditParamBlock* block) override;

    // The panel's copy of the tone group: on, highlights, light, shadows, darks.
    const LONG* GetValues() const { return m_values; }
    LONG GetToneOn() const { return m_nToneOn; }

protected:
    void OnThumbReset(PubLumora::Element* slider) override;

private:
    int OnSliderChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnEditCommit(PubLumora::Element* sender, PubLumora::EventArgs* args);
    // The control a slider or box belongs to; -1 when none.
    int ControlOf(PubLumora::Element* element) const;

    // Scr_Highlights, Edt_Highlights, Scr_Light, Edt_Light, Scr_Shadows, Edt_Shadows, Scr_Darks,
    // Edt_Darks.
    CGVAutoPtr<PubLumora::Element> m_elements[2 * TONE_CONTROL_COUNT];
    LONG m_nToneOn = 1;
    LONG m_values[TONE_CONTROL_COUNT] = {};
    int m_busy[TONE_CONTROL_COUNT] = {};
};
