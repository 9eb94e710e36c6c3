// CCropEditPanel: the crop panel of the edit window (key 2 of the edit manager). It edits the
// geometry group of the develop parameters, the crop rectangle and the straighten angle, in a
// crop mode: while it is on the picture is rendered turned but uncropped under the crop frame
// (CCropRectMgr), and every rectangle change and committed straighten step is a history entry
// of its own (flags 8 and 16); leaving crop mode either applies the rectangle as one entry of
// flags 4 or puts back the geometry that was in force.
#pragma once

#include <map>

#include "core/gv_object.h"
#include "lumora/element.h"
#include "lumora/events.h"
#include "photoedit/crop_panel_rules.h"
#include "photoedit/crop_rect_mgr.h"
#include "photoedit/edit_panel_base.h"

class CEditMgr;
class CEditOperation;
class CRawEditParam;
class CUIMainFrame;
struct EditApplyRequest;

// Usage codes of the crop panel (one-byte values).
#define USAGE_EDIT_CROP 2704
#ifndef USAGE_EDIT_SHORTCUT_KEY
#define USAGE_EDIT_SHORTCUT_KEY 3003
#endif

// State flags of the crop panel.
enum : UINT {
    CROP_STATE_MODE = 0x1,       // crop mode on
    CROP_STATE_RULERS = 0x2,     // the straighten ruler is on
    CROP_STATE_FREE = 0x4,       // the proportion is free (lock off)
    CROP_STATE_RATIO_LOST = 0x8, // the rectangle no longer has the chosen proportion
};

// The panel's elements, in their order.
enum : int {
    CROP_PANEL_DO_CROP,   // "Chk_DoCrop"
    CROP_PANEL_WORK,      // "Dpn_CropWork"
    CROP_PANEL_RULERS,    // "Btn_Rulers"
    CROP_PANEL_LOCK,      // "Chk_Lock"
    CROP_PANEL_WIDTH,     // "Txt_TWidth"
    CROP_PANEL_HEIGHT,    // "Txt_THeight"
    CROP_PANEL_OTHER,     // "Btn_Other"
    CROP_PANEL_RATIO,     // "Cmb_Proportion"
    CROP_PANEL_SLIDER,    // "Scr_Ru"
    CROP_PANEL_ANGLE_BOX, // "Edt_Ru"
    CROP_PANEL_ELEMENTS,
};

class CCropEditPanel : public CEditPanelBase, public ICropRectOwner {
public:
    CCropEditPanel(CEditMgr* manager, PubLumora::Element* root, CUIMainFrame* frame);
    ~CCropEditPanel() override;

    // Slots of the panel base.
    void RegisterEventHandlers() override;
    int Init() override;
    void UnInit() override;
    void ApplyChange(int groupOn, int commit, int wait) override;
    void UpdateControls() override;
    void LoadFromBlock(const RawEditParamBlock* block) override;
    int IsCropModeOn() override { return (m_nState & CROP_STATE_MODE) ? 1 : 0; }
    int ApplyGeometry(CRawEditParam* params, EditApplyRequest* request, int serial) override;
    [[nodiscard]] bool OnKeyEvent(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    void OnOperationPushed(CEditOperation* operation) override;
    void SetGroupOn(int on, int silent) override;
    // Its own two slots.
    virtual int BeginCropMode();
    int EndCropMode(int keepRectangle, int apply) override;

    // The crop frame's calls.
    void OnCropRectChanged() override;
    void SetStraightenAngle(float angle) override;
    int IsPointInCropArea(int x, int y);
    // Crop mode holds a frame or an angle other than those it began with: what leaving it would
    // apply, and what closing without it would lose.
    bool HasUnappliedChange() const;

    bool IsRulersOn() const override { return (m_nState & CROP_STATE_RULERS) != 0; }
    bool IsProportionFree() const override { return (m_nState & CROP_STATE_FREE) != 0; }
    UINT GetState() const { return m_nState; }
    const int* GetProportion() const { return m_proportion; }
    const CROP_GEOMETRY& GetGeometry() const { return m_geo; }
    size_t GetRecordedGeometryCount() const { return m_recorded.size(); }
    CCropRectMgr* GetCropRectMgr() const { return m_pCropRectMgr; }
    PubLumora::Element* GetPanelElement(int index) const
    {
        return index >= 0 && index < CROP_PANEL_ELEMENTS ? m_elements[index].Get() : nullptr;
    }

    void ToggleCropMode();
    // The angle box's text checked: the angle, or the previous one after the warning.
    float ValidateAngleEdit(const wchar_t* text, float previous, float low, float high);

    // Handlers.
    int OnDoCropClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnRulersClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnRulersRouted(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnLockClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnSliderChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnAngleCommit(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnProportionChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);

protected:
    // A double click on the slider's thumb straightens back to 0.
    void OnThumbReset(PubLumora::Element* slider) override;

private:
    void UpdateCropControls();
    void ShowCropSize(int width, int height, int ratioWidth, int ratioHeight);
    void ShowCropRect(const RECT& full, const RECT& preview);
    void PushGeometryToCropRect(const CROP_GEOMETRY& geometry);
    void ApplyStraighten(float angle, int commit, int wait);
    void ShowAngle(float angle);
    // Removes every crop and straighten entry from the history.
    void RemoveGeometryEntries();
    void PushOperation(LONG flags, const RawEditParamBlock& block);
    void SetControlsEnabled(bool enabled);
    void UpdateRulerCursor();
    void Report(int code, BYTE value);
    // The display copy's and the full picture's sizes (the session's pictures, unturned).
    bool GetPictureSizes(SIZE* display, SIZE* full);
    SIZE FullPictureSize();
    RawEditParamBlock* CurrentBlock();
    void SelectProportionRow(int row);
    void FillProportionCombo();
    void ShowInputWarning(int low, int high);

    CGVAutoPtr<PubLumora::Element> m_elements[CROP_PANEL_ELEMENTS];
    CGVAutoPtr<CCropRectMgr> m_pCropRectMgr;
    CROP_GEOMETRY m_geo;
    UINT m_nState = 0;
    int m_proportion[2] = {0, 0};
    int m_nComboGuard = 1;
    std::map<LONG, CROP_GEOMETRY> m_recorded;
    // The frame and angle crop mode began with.
    RECT m_startRect{0, 0, 0, 0};
    float m_startAngle = 0.0f;
};
