// CBasicEditPanel: key 0 of the edit manager; the basic group of the develop parameters: white
// balance (a preset, a grey point picked in the after half, or temperature and tint),
// brightness, contrast and saturation. The edit boxes hold slider positions, never Kelvin or
// tint values.
#pragma once

#include "lumora/photo_viewer.h"
#include "photoedit/edit_panel_base.h"

#define BASIC_CONTROL_COUNT 5
// Cursor kinds of the edit window the picker uses.
#define EDIT_CURSOR_PICKER 9

class CBasicEditPanel : public CEditPanelBase {
public:
    CBasicEditPanel(CEditMgr* manager, PubLumora::Element* root, CUIMainFrame* frame);
    ~CBasicEditPanel() override;

    void RegisterEventHandlers() override;
    int Init() override;
    void UnInit() override;
    void ApplyChange(int groupOn, int commit, int wait) override;
    void UpdateControls() override;
    void LoadFromBlock(const RawEditParamBlock* block) override;
    [[nodiscard]] bool OnKeyEvent(PubLumora::Element* sender, PubLumora::EventArgs* event) override;
    void OnBeforeChange(int kind, int flag) override;

    // The panel's copy of the basic group (the first ten fields of the block).
    const RawEditParamBlock& GetValues() const { return m_basic; }
    int IsPickerOn() const { return m_nPickerOn; }
    int GetPresetIndex() const { return m_nPresetIndex; }

    // The compare viewer's events from a half (registered through the edit manager): pointer
    // over and moves update the cursor, a press picks a grey point.
    int OnViewerPointer(PubLumora::PhotoViewer* half, PubLumora::EventArgs* args, int* handled);
    int OnViewerPress(PubLumora::PhotoViewer* half, PubLumora::EventArgs* args, int* handled);

protected:
    void OnThumbReset(PubLumora::Element* slider) override;

private:
    int OnPickerClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnPickerRouted(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnPresetChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnSliderChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnEditCommit(PubLumora::Element* sender, PubLumora::EventArgs* args);

    // Control 0 temperature, 1 tint, 2 brightness, 3 contrast, 4 saturation; -1 when none.
    int ControlOf(PubLumora::Element* element) const;
    PubLumora::Element* SliderOf(int control) const { return m_elements[2 + 2 * control]; }
    PubLumora::Element* BoxOf(int control) const { return m_elements[3 + 2 * control]; }
    LONG& Parameter(int control);
    static int ParameterFromPosition(int control, int position);
    static int PositionFromParameter(int control, int value);
    // What every user change of a value does besides storing it: no picked point, mode custom,
    // picker off, applied; temperature and tint show the custom preset.
    void CommitValueChange(int control, int commit, int wait);
    void SetPickerOn(int on);
    // After the picker was armed or disarmed: the crop frame and the cursor follow.
    void PickerChanged();
    // The combo shows `index` without applying it again.
    void ShowPreset(int index);
    // Kind 9 while armed and over the picker button or a point of the picture; else kind 9
    // becomes the arrow.
    void UpdateCursor(PubLumora::Element* half, PubLumora::EventArgs* args);
    bool PointerOverPicture(PubLumora::Element* half, PubLumora::EventArgs* args, POINT* picture);

    // Btn_ColorSel, Cmb_FileSize, then slider and box of each control.
    CGVAutoPtr<PubLumora::Element> m_elements[2 + 2 * BASIC_CONTROL_COUNT];
    RawEditParamBlock m_basic;
    int m_nPickerOn = 0;
    int m_nPresetIndex = 0;
    int m_busy[BASIC_CONTROL_COUNT] = {};
};
