// CUIMainFrame: the edit window of the photo-edit plug-in, a modal dialog loaded from
// "App_Edit.xml" in the plug-in's "UI" folder and run inside an edit session. It owns the view
// manager and the edit manager, the plug-in's own skin, animation and language resources with
// its string table, the cursor set, the save host and the share path. It handles its own
// buttons and keys, asks before closing with unsaved edits, saves through the save dialog and
// shares the edited picture; its session result tells the host whether a file was written.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "lumora/application.h"
#include "photoedit/edit_processor_mgr.h"
#include "photoedit/retaska_module.h"
#include "photoedit/view_mgr.h"
#include "window/my_lum_dlg.h"
#include "window/ui_resources.h"

class CEditMgr;
class CPhotoSaveHost;
class CRetaskaMgr;
class CUICursorSet;

#define EDIT_FRAME_WIDTH 1024
#define EDIT_FRAME_HEIGHT 768

// The arrow: the normal cursor of the engine's cursor kinds (EDIT_CURSOR_NORMAL, _BUSY, _NONE).
constexpr int EDIT_CURSOR_ARROW = EDIT_CURSOR_NORMAL;

// Usage codes of the frame (one-byte payloads).
#define USAGE_EDIT_SAVE_BUTTON 2804
#define USAGE_EDIT_SHARE_BUTTON 2805
#define USAGE_EDIT_SAVE_KEY 3004

// Share services: 1 Facebook, 2 Twitter, 3 Flickr.
#define SHARE_SERVICE_FACEBOOK 1
#define SHARE_SERVICE_TWITTER 2
#define SHARE_SERVICE_FLICKR 3

// The file a share writes in the temporary folder.
#define EDIT_SHARE_TEMP_NAME L"EditShareTmp.jpg"

// The upload host of web sharing, as the frame hands it a written picture: a list of paths and
// the service number. Made once per frame, on the first share, by the registered factory.
struct IEditUploadHost {
    virtual ~IEditUploadHost() = default;
    virtual HRESULT StartUpload(const std::vector<CZelStringW>& paths, int service) = 0;
};
typedef IEditUploadHost* (*PFN_CreateEditUploadHost)(CRetaskaMgr* manager);
// Registered by web sharing; without one a share stops after writing its file.
void RetaskaSetUploadHostFactory(PFN_CreateEditUploadHost factory);
PFN_CreateEditUploadHost RetaskaGetUploadHostFactory();
// Registered by web sharing: deletes the copies it leaves on disk while a share runs. The frame
// calls it at its start, where a crash may have left them.
typedef void (*PFN_DeleteShareCopies)();
void RetaskaSetShareCopiesCleanup(PFN_DeleteShareCopies cleanup);

class CUIMainFrame : public CMyLumDlg, public IEditFrame, public IEditEngineWindow {
public:
    explicit CUIMainFrame(CRetaskaMgr* manager);
    ~CUIMainFrame() override;

    GV_IMPLEMENT_IUNKNOWN()
    // IEditEngineWindow (for the engine) and IUnknown.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // The frame behind an edit-frame interface of a session, or null (another window).
    static CUIMainFrame* FromEditFrame(IEditFrame* frame);

    // IEditFrame: runs the window modally and answers the session result (0, or
    // GV_S_PHOTO_SAVED once a save or share wrote a file); E_FAIL when the window cannot be
    // made.
    HRESULT DoModal() override;
    // 1 when the window may close (nothing unsaved, or the user chose so).
    int QueryClose() override;

    // The window itself: 2 when it cannot be made, else the modal result.
    int RunWindow();

    // Window-layer slots.
    void RegisterEventHandlers() override;
    [[nodiscard]] bool OnKeyEvent(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    int PreTranslateMessage(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    void OnInitWindow() override;
    int CanClose() override { return QueryClose(); }
    void OnDestroyWindow() override;

    // Texts of the string table ("IDS_..."); empty when the table or the key is missing.
    CZelStringW GetString(const char* key) const;
    // Sets the kind's cursor (0 to 12) on the window (the set loaded on first use) and
    // remembers it; EDIT_CURSOR_NONE (13) answers that none was set.
    HCURSOR SetCursorKind(int kind) override;
    int GetCursorKind() override { return m_nCursorKind; }
    CUICursorSet* GetCursorSet() const { return m_pCursorSet.get(); }
    // "Dpn_Disable" and the turning "Chk_WaitRight" shown (drawn at once) or hidden.
    void ShowBusyIndicator(bool on) override;
    // A block a synchronous render changed goes to the edit manager.
    void TakeResolvedParams(RawEditParamBlock* block) override;
    bool IsBusyIndicatorShown() const;

    // Waits for the newest full-size render and runs the save dialog; true when it wrote a file.
    bool SaveAs();
    // Writes "EditShareTmp.jpg" and hands it to web sharing's upload host, made on the first
    // share by the registered factory (1 Facebook, 2 Twitter, 3 Flickr; 0 does nothing). True
    // when the file was written. The file goes once the share ended.
    bool ShareTo(int service);
    // The share menu's root once it has been loaded; not referenced.
    PubLumora::Element* GetShareMenuRoot() const;
    // Whether a picture point (element coordinates of the after half) lies in the picture shown
    // (in the crop area while the crop panel is in crop mode).
    bool HitTestPicture(double x, double y);

    // Elements over which the wheel does not zoom (the edit column).
    void AddHoverElement(PubLumora::Element* element);
    void RemoveHoverElement(PubLumora::Element* element);
    bool IsPointerOverHoverElement() const;
    int GetHoverElementCount() const { return int(m_hoverElements.size()); }

    // Set by the view manager after every change of its zoom state; the fit / actual-size
    // toggle acts only while it is 1.
    void SetViewIdle(int idle) { m_nViewIdle = idle; }
    int GetViewIdle() const { return m_nViewIdle; }
    // Whether a popup menu of this window is open (the wheel then does nothing to the view).
    bool HasOpenPopupMenu() const { return m_bPopupOpen; }
    // "Btn_Save" and "Btn_Share" enabled or not (off in crop mode); the layout is refreshed.
    void EnableSaveAndShare(bool enable);
    // Whether the element with the keyboard focus is an edit box.
    bool IsEditBoxFocused() const;

    CRetaskaMgr* GetManager() const { return m_pManager; }
    CViewMgr* GetViewMgr() const { return m_pViewMgr; }
    CEditMgr* GetEditMgr() const { return m_pEditMgr; }
    // The session's edit engine, or null (none, or not this plug-in's engine).
    CEditProcessorMgr* GetEditProcessor() const;
    int GetSessionResult() const { return m_nSessionResult; }
    // The root of the layout (not referenced).
    PubLumora::Element* GetRoot() const { return GetLayoutRoot(); }
    UiStringFile* GetStringFile() const { return m_pStringFile.get(); }

    // Handlers.
    int OnSaveClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnShareClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnToolCloseClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnShareItem(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnShareMenuClosed(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnWaitTurnDone(PubLumora::Element* sender, PubLumora::EventArgs* args);

    // Whether the session's full-size result is in place (loaded, with its pixels).
    bool HasFullResult() const;
    // Where the full-size result is made sure of before save and share: true when the session's
    // full-size result belongs to the newest edit. Tests replace it.
    std::function<bool()> m_waitFullResult;

private:
    void OnSave();
    bool LoadResources();
    void ShowShareMenu(PubLumora::Element* button);
    bool LoadShareMenu();
    void DropShareMenu();
    void StartWaitTurn(bool on);
    bool WaitFullResult();
    void ReportUsage(int code, BYTE value);
    // Writes the session's full-size result to `path` (quality 100, the source's metadata).
    bool WriteShareFile(const wchar_t* path);

    CRetaskaMgr* m_pManager;                      // not held: the manager owns the frame
    PubLumora::Element* m_pSaveButton = nullptr;  // held
    PubLumora::Element* m_pShareButton = nullptr; // held
    PubLumora::Element* m_pDisable = nullptr;     // held
    PubLumora::Element* m_pWait = nullptr;        // held
    struct ShareMenuItem {
        PubLumora::Element* element; // held
        int index;
    };
    std::vector<ShareMenuItem> m_shareMenu;
    std::vector<PubLumora::Element*> m_hoverElements; // each held
    CViewMgr* m_pViewMgr = nullptr;                   // held
    CEditMgr* m_pEditMgr = nullptr;                   // held
    std::unique_ptr<CUICursorSet> m_pCursorSet;
    HCURSOR m_hCursor = nullptr;
    int m_nCursorKind = EDIT_CURSOR_NONE;
    std::unique_ptr<UiResourceSet> m_pResourceSet;
    std::unique_ptr<UiStringFile> m_pStringFile;
    std::unique_ptr<IEditUploadHost> m_pUploadHost;
    CPhotoSaveHost* m_pSaveHost = nullptr;        // owned
    PubLumora::Storyboard* m_pWaitTurn = nullptr; // held
    int m_nSessionResult = 0;
    int m_nViewIdle = 1;
    bool m_bPopupOpen = false;
    bool m_bWaitOn = false;
    bool m_bWindowShown = false;
};

// The factory a session makes its edit window with.
IEditFrame* CreateUIMainFrame(CRetaskaMgr* manager);
