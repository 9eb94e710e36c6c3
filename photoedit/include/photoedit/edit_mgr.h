// CEditMgr: the adjustment side of the edit window: the scrolling column of edit panels
// (basic, tone, crop), the parameters now shown and rendered, the undo history and its three
// buttons. Every panel change reaches the edit engine through ApplyChange, which also decides
// whether it becomes a history entry; undo, redo and reset replay history states.
#pragma once

#include <map>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "core/gv_event_handler.h"
#include "core/gv_event_param.h"
#include "lumora/application.h"
#include "lumora/controls.h"
#include "lumora/events.h"
#include "photoedit/edit_processor_mgr.h"
#include "photoedit/edit_state.h"
#include "photoedit/ui_component_base.h"

class CComparePhotoViewer;
class CEditPanelBase;
class CBasicEditPanel;
class CCropEditPanel;
class CUIMainFrame;
class CRetaskaMgr;

// A request as the panels fill it; the manager sets the channels and the crop-mode tag.
EditApplyRequest MakeEditRequest(int wait, int commit, int panelKey, int flags);

#define USAGE_EDIT_HISTORY 2705
#define USAGE_EDIT_SHORTCUT_KEY 3003

class CEditMgr : public CUIComponentBase {
public:
    CEditMgr(PubLumora::Element* root, CUIMainFrame* frame);
    ~CEditMgr() override;

    void RegisterEventHandlers() override;
    // A fresh editing state: blocks, history, panels; 1.
    int Init() override;
    void UnInit() override;

    // Panels other than `skipKey` load the current block and show it; then the history buttons.
    void RefreshPanels(int skipKey);
    // Every panel change: a history entry when it commits, then the render; the render's
    // result, 0 when nothing was asked.
    int ApplyChange(CRawEditParam* param, EditApplyRequest* request);
    // A block the development changed: its basic and tone groups become current.
    void TakeResolvedParams(RawEditParamBlock* block);

    CEditPanelBase* GetPanel(int key) const;
    CCropEditPanel* GetCropPanel() const;
    int IsCropModeOn() const;
    // Edits since the last save, an unapplied crop-mode frame or angle included.
    int HasUnsavedChanges() const;
    // The edit window after each successful save.
    void MarkSaved() { m_state.MarkSaved(); }

    int Undo(PubLumora::Element* sender = nullptr, PubLumora::EventArgs* args = nullptr);
    int Redo(PubLumora::Element* sender = nullptr, PubLumora::EventArgs* args = nullptr);
    int OnResetClick(PubLumora::Element* sender = nullptr, PubLumora::EventArgs* args = nullptr);
    // The panels' keys and Ctrl+Z / Ctrl+Shift+Z: answers whether one used the key.
    [[nodiscard]] bool OnKeyEvent(PubLumora::Element* sender, PubLumora::EventArgs* event);

    void NotifyBeforeChange(int kind, int flag);
    void NotifyAfterChange(int kind, int flag);
    void NotifyOperationPushed(CEditOperation* operation);
    void UpdateHistoryButtons();

    // A committed change whose last step rendered already: the entry, the buttons, the notice.
    void PushOperation(CRawEditParam* param, LONG flags, LONG panelKey);

    RawEditParamBlock& GetCurrentBlock() { return m_state.Current(); }
    const RawEditParamBlock& GetInitialBlock() const { return m_state.Initial(); }
    const RawEditParamBlock& GetSavedBlock() const { return m_state.Saved(); }
    CEditOPHistoryMgr* GetHistory() const { return m_state.History(); }
    static bool SameAdjustments(const RawEditParamBlock& a, const RawEditParamBlock& b);

    // The edit window's services the panels use.
    CZelStringW GetString(const char* id) const;
    int ShowMessage(const wchar_t* text, int buttons, int icon, int defaultButton);
    HRESULT ReportUsage(int code, int value);
    PubLumora::Application* GetUIApplication() const;
    int GetCursorKind() const;
    void SetCursorKind(int kind);
    // An edit box holds the keyboard focus (typed letters are no shortcuts then).
    bool IsEditBoxFocused() const;
    // "Spn_Edit"'s show-item operation.
    void ShowPanelsItem(int index);
    // The grey-point picker's listeners on the compare viewer.
    void AddViewerListeners(CBasicEditPanel* panel);
    void RemoveViewerListeners(CBasicEditPanel* panel);
    // The full picture's pixel under the pointer of an event on a half of the compare viewer
    // (in crop mode through the straighten turn of the shown box, else through the crop and turn
    // the shown render was developed with); false outside the picture.
    bool MapPointerToPicture(PubLumora::Element* half, PubLumora::EventArgs* args, POINT* picture) const;
    // The basic panel's picker was armed or disarmed: while armed, presses over the crop frame
    // are picks on the picture beneath.
    void OnPickerArmed(int armed);
    // The pointer is over a point of the picture in the after half.
    bool IsPointerOverPicture() const;
    // In crop mode: whether a point of the after half lies in the crop area.
    int IsPointInCropArea(double x, double y) const;

private:
    // EVT_EDIT_PARAM_RESOLVED on the plug-in's assist window.
    LONG OnParamResolved(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    void RegisterResolvedHandler(bool on);
    bool HistoryReplay(bool undo);
    void ReplayTarget(tagEDIT_REPLAY& replay);
    CEditProcessorMgr* Engine() const;
    CRetaskaMgr* Manager() const;
    CComparePhotoViewer* CompareViewer() const;

    // Spn_Edit, Btn_Reset, Btn_Undo, Btn_Redo.
    CGVAutoPtr<PubLumora::Element> m_elements[4];
    CGVAutoPtr<PubLumora::Element> m_pContent;
    std::map<int, CGVAutoPtr<CEditPanelBase>> m_panels;
    CEditState m_state;
    bool m_hoverAdded = false;
    CGVAutoPtr<Galvane3::CGVEvetnHandler> m_pResolvedHandler;
};
