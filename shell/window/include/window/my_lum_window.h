// CMyLumWindow: the base of every top-level window (main window, dialogs, message box, the
// plug-ins' windows). The UI layer draws no frame, so the window supplies frame behaviour
// itself: resize bands and size grip, dragging by caption elements, close / minimise /
// maximise bound by element name, maximising against auto-hide bars, focus memory across
// activation, the tab service and the optional show animation.
#pragma once

#include <string>
#include <vector>

#include "core/zel_string.h"
#include "lumora/application.h"
#include "win/window.h"
#include "window/app_logic_base.h"
#include "window/wnd_tab_service.h"

class CWindAnimationHelp;

// Frame roles of BindControl.
#define WND_ROLE_CLOSE 1
#define WND_ROLE_MINIMIZE 2
#define WND_ROLE_MAXIMIZE 4
#define WND_ROLE_CAPTION 8
#define WND_ROLE_NODRAG 32

// Style flags of the window layer.
#define WND_STYLE_RESIZABLE 1
#define WND_STYLE_MAXIMIZEBOX 8
#define WND_STYLE_MINIMIZEBOX 16
#define WND_STYLE_DEFAULT 0x19

// Width of the resize bands on each side of the frame, and half the size grip.
#define WND_BORDER_BAND 5
#define WND_GRIP_HALF 10

class CMyLumWindow : public CAppLogicBase {
public:
    // Receives application-wide input before the UI layer routes it: preview events of the
    // application and key events of the key target (the window's loop object).
    class CMyWindowPreEventLogic : public CAppLogicBase {
    public:
        CMyWindowPreEventLogic(CMyLumWindow* window, PubLumora::Application* keyTarget,
                               PubLumora::Application* previewTarget);
        void RegisterEventHandlers() override {}
        int Install();
        int Uninstall();
        int OnPreviewEvent(PubLumora::Element* sender, PubLumora::EventArgs* args);
        int OnKeyHook(PubLumora::Element* sender, PubLumora::EventArgs* args);
        void ForgetWindow() { m_window = nullptr; }

    private:
        CMyLumWindow* m_window; // not held: the window owns this logic
        PubLumora::Application* m_previewTarget;
        PubLumora::Application* m_keyTarget;
    };

    // Passes the tab service's keys back to the window.
    class CTabNotify : public ITabNotify, public Galvane3::CGVUnknown {
    public:
        explicit CTabNotify(CMyLumWindow* window) : m_window(window) {}
        GV_IMPLEMENT_IUNKNOWN()
        int OnTabPreKey(PubLumora::EventArgs* keyEvent) override;
        void ForgetWindow() { m_window = nullptr; }

    private:
        CMyLumWindow* m_window; // not held
    };

    CMyLumWindow();
    ~CMyLumWindow() override;

    // Slots 5 to 27.
    virtual int PreTranslateMessage(PubLumora::Element* sender, PubLumora::EventArgs* args);
    // A key from the window's loop (while the window is shown and enabled): answers whether the
    // window used it. The base marks a used key handled, so that no control, Tab or default
    // button acts on it too; it leaves the arrows to the tab service's groups. An override
    // answers for what it takes and passes the rest on to its base.
    [[nodiscard]] virtual bool OnKeyEvent(PubLumora::Element* sender, PubLumora::EventArgs* args);
    virtual LRESULT OnWindowMessage(PubLumora::Window* window, UINT message, WPARAM wParam, LPARAM lParam,
                                    BOOL* handled);
    virtual void OnEnableWindow(int /*enabled*/) {}
    virtual void RestoreFocus();
    virtual void SaveFocus();
    // Kept for the slot order; Enter is the UI layer's (the focused button, else the default one).
    virtual int OnTabEnter(PubLumora::EventArgs* /*keyEvent*/, const char* /*elementName*/) { return 1; }
    virtual int OnTabPreKey(PubLumora::EventArgs* /*keyEvent*/) { return 1; }
    virtual int OnFrameChanged() { return 0; }
    virtual void Close();
    virtual void ShowWindow(int showCommand);
    virtual void AnimateWindow(const POINT* from, const POINT* to, const char* storyboardKey,
                               const char* targetName);
    virtual void StopAnimation();
    virtual void OnLoadResources() {}
    virtual void OnInitWindow();
    virtual int CanClose() { return 1; }
    virtual void OnDestroyWindow();
    virtual void GetWorkArea(RECT* area);
    virtual void OnMaximizeChanged(int /*showCommand*/) {}
    virtual void UpdateMaximizeButton();
    virtual int UpdateWindowRegion() { return 0; }
    virtual void InitTabOrder() {}
    virtual int ReservedSlot27(int /*argument*/) { return 0; }
    // Beyond the numbered slots: the close the user asks for (close button, WM_CLOSE), which
    // the window may refuse. A plain window destroys itself; the dialog and the main window end
    // their loops. 1 when the window goes.
    virtual int RequestClose();
    // The control the window's keys start on when nothing of its own says where: its default
    // button, else its first tab stop in reading order; null when none shows. A dialog opens
    // there, and a window whose remembered focus no longer shows gets the keys back there.
    virtual PubLumora::Element* FirstControl() const;

    // 1 on success; on failure no native window is left. In the plug-in's build `style` is the
    // extended style and the style is always WS_POPUP | WS_CLIPCHILDREN.
    int CreateFromLayout(PubLumora::Application* application, PubLumora::Resources* resources, DWORD style,
                         const wchar_t* layoutPath, const wchar_t* className, PubLumora::Window* parent,
                         int left, int top, int right, int bottom);
    int DestroyWindow();
    int BindControl(const char* name, int role);
    void ApplyWindowStyle();
    void CenterWindow(int kind, CMyLumWindow* other);
    void CenterOverWindow(PubLumora::Window* target);
    LRESULT HitTest(LPARAM lParam, BOOL* handled);
    void OnGetMinMaxInfo(MINMAXINFO* info);

    int OnCloseButton(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnMinimizeButton(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnMaximizeButton(PubLumora::Element* sender, PubLumora::EventArgs* args);

    static LRESULT WindowProcHook(PubLumora::Window* window, UINT message, WPARAM wParam, LPARAM lParam,
                                  BOOL* handled);

    // --- state ---
    PubLumora::Application* GetApplication() const { return m_pApplication; }
    PubLumora::Window* GetNativeWindow() const { return m_pWindow; }
    HWND GetHandle() const { return m_pWindow ? m_pWindow->GetHandle() : nullptr; }
    PubLumora::Window* GetParentWindow() const { return m_pParent; }
    PubLumora::Resources* GetResources() const { return m_pResources; }
    PubLumora::Element* GetLayoutRoot() const { return m_pRoot; }
    CWndTabServiceHelp* GetTabService() const { return m_tabService; }
    CWindAnimationHelp* GetAnimation() const { return m_animation; }
    PubLumora::Element* GetSavedFocus() const { return m_savedFocus; }
    // The element the focus goes back to when the window has the keys again (a dialog's
    // opener); ignored unless it lies in this window's layout. The window also remembers each
    // element of its own that takes the focus, so that one the focus was taken from (hidden or
    // disabled under it) is still known.
    void RememberFocus(PubLumora::Element* element);
    int GetBoundRoles() const { return m_boundRoles; }
    int GetStyleFlags() const { return m_styleFlags; }
    void SetStyleFlags(int flags) { m_styleFlags = flags; }
    void SetMinTrackSize(int width, int height)
    {
        m_minWidth = width;
        m_minHeight = height;
    }
    bool IsDialog() const { return m_kind == KIND_DIALOG; }
    bool IsMainWindow() const { return m_kind == KIND_MAIN; }

protected:
    enum WindowKind { KIND_PLAIN, KIND_DIALOG, KIND_MAIN };
    // The loop object keys go through: a dialog's or main window's own loop.
    virtual PubLumora::Application* GetKeyTarget() const { return m_pApplication; }
    // The live native handle, or null.
    HWND LiveHandle() const;
    // Step 3 of the destroy path: everything the window holds goes, the native window too.
    void TearDown();
    void DropPreEventLogic(bool uninstall);
    void DropBoundButtons();
    // Releases the layout root and detaches and destroys the native window.
    void DropNativeWindow();
    // Gives the keys to a shown, enabled control of this window and keeps it as the focus to
    // come back to; a text box is taken whole, to be typed over, and the focus shows as Tab
    // shows it (a tree's ring too). False when it cannot.
    bool FocusControl(PubLumora::Element* element);
    // Whether the element lies in this window's layout and is shown and enabled there.
    bool Shows(PubLumora::Element* element) const;
    // LUM_EVT_GOT_FOCUS bubbling to the root: the element is the focus to come back to.
    int OnFocusArrived(PubLumora::Element* sender, PubLumora::EventArgs* args);
    // Element lookup under the layout root; referenced or null.
    PubLumora::Element* FindElement(const char* name) const;
    bool ElementWindowRect(const char* name, RECT* rect) const;
    bool PointInNamedElements(const std::vector<CZelStringA>& names, POINT client) const;
    // An enabled control (button, check box, menu item, slider, edit or combo box) or an
    // element bound as no-drag lies under the client point.
    bool PressTakenAt(POINT client) const;

    WindowKind m_kind = KIND_PLAIN;
    PubLumora::Application* m_pApplication = nullptr; // not held
    PubLumora::Window* m_pWindow = nullptr;           // held
    PubLumora::Window* m_pParent = nullptr;           // not held
    PubLumora::Resources* m_pResources = nullptr;     // not held
    CGVAutoPtr<CMyWindowPreEventLogic> m_preEventLogic;
    PubLumora::Element* m_pRoot = nullptr; // held
    int m_minWidth = 0;
    int m_minHeight = 0;
    int m_boundRoles = 0;
    std::vector<CZelStringA> m_captionNames;
    std::vector<CZelStringA> m_noDragNames;
    CZelStringA m_maximizeBoxName;
    int m_styleFlags = WND_STYLE_DEFAULT;
    CGVAutoPtr<CWndTabServiceHelp> m_tabService;
    CGVAutoPtr<CTabNotify> m_tabNotify;
    CGVAutoPtr<PubLumora::Element> m_savedFocus;
    bool m_focusTracked = false; // OnFocusArrived is bound on the root
    CGVAutoPtr<CWindAnimationHelp> m_animation;
    // Frame-button handlers bound by BindControl, undone by the destroy path.
    struct BoundButton {
        PubLumora::Element* element; // held
        PubLumora::LumDelegate delegate;
    };
    std::vector<BoundButton> m_boundButtons;
};
