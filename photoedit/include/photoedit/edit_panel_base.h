// CEditPanelBase: the common base of the edit window's panels (basic, tone, crop): a collapsible
// frame with an on/off check box for the panel's parameter group, the protocol through which
// the edit manager drives the panels, and the rules that tie a slider, its edit box and a
// parameter together (the integer check with its warning, select-all on a press, the slider
// thumb's wheel and double-click).
#pragma once

#include <vector>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "lumora/controls.h"
#include "lumora/element.h"
#include "lumora/events.h"
#include "photoedit/edit_operation.h"
#include "photoedit/raw_edit_param.h"
#include "photoedit/ui_component_base.h"

class CEditMgr;
class CUIMainFrame;
struct EditApplyRequest;

// Kinds a panel passes to the manager's change notices and as its operations' flags.
enum : int {
    EDIT_PANEL_BASIC = 0,
    EDIT_PANEL_TONE = 1,
    EDIT_PANEL_CROP = 2,
};

// The frame elements of a panel, in the order the constructor takes them.
struct tagEDIT_PANEL_NAMES {
    const char* pszGroupCheck; // on/off check box
    const char* pszExpandToggle;
    const char* pszBody;
    const char* pszTitle;
};

class CEditPanelBase : public CUIComponentBase {
public:
    CEditPanelBase(CEditMgr* manager, PubLumora::Element* root, CUIMainFrame* frame,
                   const tagEDIT_PANEL_NAMES& names, int initiallyExpanded);
    ~CEditPanelBase() override;

    // Finds the frame elements, attaches their handlers, switches the group on and expands or
    // collapses; 0 without root element.
    int Init() override;
    void UnInit() override;

    // The panel's step after its values changed: writes its group into the manager's current
    // block and hands the change on.
    virtual void ApplyChange(int groupOn, int commit, int wait) {}
    virtual void UpdateControls() {}
    virtual void LoadFromBlock(const RawEditParamBlock* block) {}
    virtual int IsCropModeOn() { return 0; }
    virtual int ApplyGeometry(CRawEditParam* param, EditApplyRequest* request, int serial) { return 0; }
    // A key of the edit window: answers whether the panel used it.
    [[nodiscard]] virtual bool OnKeyEvent(PubLumora::Element* sender, PubLumora::EventArgs* event)
    {
        return false;
    }
    virtual void OnBeforeChange(int kind, int flag) {}
    virtual void OnAfterChange(int kind, int flag) {}
    virtual void OnOperationPushed(CEditOperation* operation) {}
    // The on/off check box and the body's enabled state follow `on`; unless silent the change is
    // applied and committed at once.
    virtual void SetGroupOn(int on, int silent);

    void SetExpanded(int expanded);
    int IsExpanded() const;
    int IsGroupOn() const { return m_nGroupOn; }
    CEditMgr* GetManager() const { return m_pManager; }

protected:
    // The integer check of an edit box: the value, or after the warning the previous one. The
    // box's busy flag is set while the warning is up, so that a commit the warning's focus
    // change raises again is not handled twice.
    int ValidateIntEdit(const wchar_t* text, int previous, int* busy);
    // The commit rule of a numeric box: whether a commit event is to be acted on (it carries an
    // argument, the box does not hold the focus, no warning of it is up), and the value read;
    // `refused` tells that the text was refused and `value` is the previous one.
    bool TakeEditCommit(PubLumora::Element* box, PubLumora::EventArgs* args, int previous, int* busy,
                        int* value, bool* refused = nullptr);
    // Writes a value into a box with "%d".
    static void SetEditInt(PubLumora::Element* box, int value);
    static void SetSliderPos(PubLumora::Element* slider, int position);
    static void SetRange(PubLumora::Element* slider);
    // The position of a value-change event, truncated.
    static int EventPosition(PubLumora::EventArgs* args);

    // The slider's "thumb": the wheel never scrolls the panels from it, and a double click
    // resets the slider (OnThumbReset).
    void AttachThumbHandlers(PubLumora::Element* slider);
    void DetachThumbHandlers();
    virtual void OnThumbReset(PubLumora::Element* slider) {}
    // Select-all when a box takes the focus by a press.
    int OnEditRouted(PubLumora::Element* sender, PubLumora::EventArgs* args);

    // Finds `name` under the panel's root, referenced; null when missing or, with a kind
    // given, of another kind (the control is then left out as a missing one is).
    PubLumora::Element* Find(const char* name, int kind = 0);

    CGVAutoPtr<CEditMgr> m_pManager;
    int m_nInitiallyExpanded;
    int m_nGroupOn = 0;
    char m_szNames[4][32] = {};
    CGVAutoPtr<PubLumora::Element> m_pBody;
    CGVAutoPtr<PubLumora::Element> m_pExpandToggle;
    CGVAutoPtr<PubLumora::Element> m_pGroupCheck;
    CGVAutoPtr<PubLumora::Element> m_pTitle;

private:
    int OnGroupCheckClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnExpandClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnTitlePressed(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnTitleWheel(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnThumbWheel(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnThumbDoubleClick(PubLumora::Element* sender, PubLumora::EventArgs* args);

    // Each thumb and the slider it belongs to, held while the handlers are attached.
    struct tagTHUMB {
        PubLumora::Element* pThumb;
        PubLumora::Element* pSlider;
    };
    std::vector<tagTHUMB> m_thumbs;
};

// Formats the text of "IDS_INPUT_WARNING" with the range: its first two "%d" take the two
// numbers, "%%" is one '%', and nothing else in the text is read as a directive. At most
// `capacity` - 1 characters.
CZelStringW FormatRangeWarning(const wchar_t* format, int minimum, int maximum, size_t capacity);
