// The edit window: resources, window, buttons and keys, the close question, save and share.
#include "photoedit/ui_main_frame.h"

#include <atomic>
#include <new>

#include "core/gv_tracklog.h"
#include "lumora/storyboard.h"
#include "photoedit/dib_funcs.h"
#include "photoedit/photo_save_dlg.h"
#include "photoedit/photo_save_host.h"
#include "photoedit/retaska_mgr.h"
#include "photoedit/ui_cursor_set.h"
#include "plugin/plugin_base.h"
#include "win/desktop.h"
#include "win/files.h"
#include "win/shell_folders.h"
#include "window/message_box.h"
// The edit manager and the crop panel are built apart; the build defines these once their
// headers exist (a header that only appears is noticed neither by the build's dependencies nor
// by a compiler cache, a compile definition is).
#ifdef RETASKA_HAS_EDIT_MGR
#include "photoedit/edit_mgr.h"
#endif
#ifdef RETASKA_HAS_CROP_EDIT_PANEL
#include "photoedit/crop_edit_panel.h"
#endif

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {

// Runs an edit session in one modal window: it loads skin, strings and layout, builds the view and
// edit managers, passes keys and the wheel to them, and writes the result through a save dialog or
// a temporary share copy. DoModal goes through LoadResources and RunWindow, and OnDestroyWindow
// takes down in a fixed order what OnInitWindow and later clicks built. Saving and sharing both
// pass WaitFullResult first, so neither writes a picture before its full-size result is there.
// Both record success in m_nSessionResult, which DoModal returns.
std::atomic<PFN_CreateEditUploadHost> g_uploadHostFactory{nullptr};
std::atomic<PFN_DeleteShareCopies> g_shareCopiesCleanup{nullptr};

// Share menu rows: the root and the three services.
const char* const kShareMenuNames[4] = {"menu", "Itm_FaceBook", "Itm_Twitter", "Itm_Flickr"};

CZelStringW PluginUiFolder()
{
    return RetaskaModuleFolder() + L"/UI/";
}

// A folder of that name does not count as a file, nor does a path whose attributes cannot be read.
bool FileExists(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The full-size copy a share writes; empty without a temporary folder. The folder is taken
// whole: a folder that did not fit a buffer gave the bare name, which was written to (and
// deleted from) the folder the program was started in.
CZelStringW ShareCopyPath()
{
    std::wstring folder;
    if (!NrGetTempFolder(&folder))
        return CZelStringW();
    return CZelStringW((folder + EDIT_SHARE_TEMP_NAME).c_str());
}

// Does nothing when there is no temporary folder or no copy, so it can be called before, after and
// between shares.
void DeleteShareCopy()
{
    CZelStringW path = ShareCopyPath();
    if (!path.IsEmpty() && FileExists(path))
        DeleteFileW(path);
}

} // namespace

void RetaskaSetUploadHostFactory(PFN_CreateEditUploadHost factory)
{
    g_uploadHostFactory.store(factory);
}

PFN_CreateEditUploadHost RetaskaGetUploadHostFactory()
{
    return g_uploadHostFactory.load();
}

void RetaskaSetShareCopiesCleanup(PFN_DeleteShareCopies cleanup)
{
    g_shareCopiesCleanup.store(cleanup);
}

// Returns null when memory runs out, as the allocation does not throw; the caller has to check.
IEditFrame* CreateUIMainFrame(CRetaskaMgr* manager)
{
    return new (std::nothrow) CUIMainFrame(manager);
}

CUIMainFrame::CUIMainFrame(CRetaskaMgr* manager) : m_pManager(manager) {}

CUIMainFrame::~CUIMainFrame()
{
    // The menu and the save host are normally gone since OnDestroyWindow; this covers a frame
    // whose window was never made or destroyed. Both steps are harmless when repeated.
    DropShareMenu();
    delete m_pSaveHost;
    m_pSaveHost = nullptr;
}

CUIMainFrame* CUIMainFrame::FromEditFrame(IEditFrame* frame)
{
    return dynamic_cast<CUIMainFrame*>(frame);
}

HRESULT CUIMainFrame::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IEditEngineWindow)
        return Galvane3::GVAnswerInterface(static_cast<IEditEngineWindow*>(this), ppv);
    // The class has more than one interface base, so IUnknown is always answered through
    // IEditFrame: COM requires the same pointer for it on every query.
    if (riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IEditFrame*>(this), ppv);
    return CMyLumDlg::InternalQueryInterface(riid, ppv);
}

CEditProcessorMgr* CUIMainFrame::GetEditProcessor() const
{
    // Null once OnDestroyWindow has cleared the manager, so callers must test the result.
    return m_pManager ? m_pManager->GetEditProcessor() : nullptr;
}

void CUIMainFrame::TakeResolvedParams(RawEditParamBlock* block)
{
#ifdef RETASKA_HAS_EDIT_MGR
    // Without an edit manager the block stays as the caller filled it.
    if (m_pEditMgr && block)
        m_pEditMgr->TakeResolvedParams(block);
#else
    (void)block;
#endif
}

HRESULT CUIMainFrame::DoModal()
{
    // Holds the object through the modal loop, because the members are still read after the window
    // has gone.
    CGVAutoPtr<CUIMainFrame> keep(this);
    int result = LoadResources() ? RunWindow() : DLG_RESULT_CLOSED;
    GV_TRACE_LOG(L"---->CUIMainFrame::DoModal End :%d\n", result);
    // A window that could not be made is a failed launch, not a session that ended unsaved.
    return m_bWindowShown ? m_nSessionResult : E_FAIL;
}

bool CUIMainFrame::LoadResources()
{
    // Fails without a manager, an application, or a non-empty language and skin name. The resource
    // set and string file are each made once, so a second call keeps those already loaded.
    if (!m_pManager)
        return false;
    CGVAutoPtr<PubLumora::Application> application;
    if (FAILED(m_pManager->GetApplication(&application)) || !application)
        return false;
    wchar_t language[MAX_PATH + 1] = {}, skin[MAX_PATH + 1] = {};
    if (FAILED(m_pManager->GetCurrentLanguageName(language)) || !language[0] ||
        FAILED(m_pManager->GetCurrentSkinName(skin)) || !skin[0])
        return false;
    CZelStringW folder = PluginUiFolder();
    if (!m_pResourceSet) {
        m_pResourceSet.reset(new (std::nothrow) UiResourceSet(application));
        if (!m_pResourceSet)
            return false;
        // The root folder comes first, as the three loads that follow name only a skin or a
        // language.
        m_pResourceSet->SetAbsoluteRoot(folder);
        m_pResourceSet->LoadResource(UI_RESOURCE_SKIN, skin);
        m_pResourceSet->LoadResource(UI_RESOURCE_ANIMATION, skin);
        m_pResourceSet->LoadResource(UI_RESOURCE_LANGUAGE, language);
    }
    // Missing strings do not stop the window: GetString then returns empty texts.
    if (!m_pStringFile) {
        m_pStringFile.reset(new (std::nothrow) UiStringFile(application));
        if (m_pStringFile)
            m_pStringFile->Load(L"ResultEdit_String.xml", folder, language);
    }
    return true;
}

int CUIMainFrame::RunWindow()
{
    CGVAutoPtr<PubLumora::Application> application;
    CGVAutoPtr<PubLumora::Window> host;
    PubLumora::Resources* dictionary = m_pResourceSet ? m_pResourceSet->GetDictionary() : nullptr;
    if (!m_pManager || !dictionary || FAILED(m_pManager->GetApplication(&application)) || !application ||
        FAILED(m_pManager->GetHostWindow(&host)) || !host)
        return DLG_RESULT_CLOSED;
    CZelStringW layout = PluginUiFolder() + L"App_Edit.xml";
    // The position and size given here are only a start; OnInitWindow moves the window over its
    // owner when there is one.
    if (!Create(host, 0x80000, layout, L"RetaskaEditFrame", application, dictionary, 0, 0, EDIT_FRAME_WIDTH,
                EDIT_FRAME_HEIGHT)) {
        // DoModal of the base is not reached on this path, so a loop object left by the failed
        // creation is released here.
        if (m_pLoop) {
            m_pLoop->Release();
            m_pLoop = nullptr;
        }
        return DLG_RESULT_CLOSED;
    }
    // Set before the loop runs: from here on DoModal reports the session's result and no longer
    // E_FAIL.
    m_bWindowShown = true;
    return CMyLumDlg::DoModal();
}

// Order matters here: the root is set before anything is looked up by name, the busy elements are
// found before they are hidden, and the view manager is made before the edit manager. Click
// handlers are bound last, when everything they use exists.
void CUIMainFrame::OnInitWindow()
{
    CMyLumWindow::OnInitWindow();
    HWND hwnd = LiveHandle();
    if (!m_pWindow || !m_pRoot || !hwnd)
        return;
    // The window covers its owner.
    HWND owner = m_pParent ? m_pParent->GetHandle() : nullptr;
    RECT ownerRect{0, 0, 0, 0};
    // An owner at (100, 50) to (1100, 750) gives a window at (100, 50) of 1000 by 700. With flags
    // 0 and a null insert-after handle, which equals HWND_TOP, the window also comes to the top of
    // the z-order.
    if (owner && IsWindow(owner) && GetWindowRect(owner, &ownerRect))
        SetWindowPos(hwnd, nullptr, ownerRect.left, ownerRect.top, ownerRect.right - ownerRect.left,
                     ownerRect.bottom - ownerRect.top, 0);
    BindControl("Dpl_Title", WND_ROLE_CAPTION);
    BindControl("Btn_Colse", WND_ROLE_CLOSE);
    // It lies inside the caption: a press on it is the button's, not a window move.
    BindControl("Btn_Colse", WND_ROLE_NODRAG);
    SetRootElement(m_pRoot);
    // Each of these lookups leaves a reference in its member, given back in OnDestroyWindow. A
    // name the layout lacks leaves the member null, which the users of these members test for.
    m_pRoot->FindName("Btn_Save", &m_pSaveButton);
    m_pRoot->FindName("Btn_Share", &m_pShareButton);
    m_pRoot->FindName("Dpn_Disable", &m_pDisable);
    m_pRoot->FindName("Chk_WaitRight", &m_pWait);
    ShowBusyIndicator(false);
    m_pCursorSet.reset(new (std::nothrow) CUICursorSet());
    // Copies of a share a crash left behind.
    DeleteShareCopy();
    if (PFN_DeleteShareCopies cleanup = g_shareCopiesCleanup.load())
        cleanup();

    m_pViewMgr = new (std::nothrow) CViewMgr(m_pRoot, this);
    if (m_pViewMgr) {
        // The frame's own reference, matched by the Release in OnDestroyWindow.
        m_pViewMgr->AddRef();
        m_pViewMgr->InitView(m_pWindow);
        m_pViewMgr->ShowView(1);
        CGVAutoPtr<CMediaInfo> record;
        if (m_pManager && m_pManager->GetMediaInfo(&record))
            m_pViewMgr->ShowFullSizeResult(record);
    }
#ifdef RETASKA_HAS_EDIT_MGR
    m_pEditMgr = new (std::nothrow) CEditMgr(m_pRoot, this);
    if (m_pEditMgr) {
        m_pEditMgr->AddRef();
        m_pEditMgr->Init();
    }
#endif
    RegisterEventHandlers();
    // Asked after the window was placed: a maximised window shows its main panel without the
    // margin.
    if (IsZoomed(hwnd)) {
        CGVAutoPtr<Element> main;
        if (m_pRoot->FindName("Dpn_Main", &main))
            main->SetMargin(0, 0, 0, 0);
    }
}

void CUIMainFrame::RegisterEventHandlers()
{
    BindElementHandler("Btn_Save", LUM_EVT_CLICK, &CUIMainFrame::OnSaveClick);
    BindElementHandler("Btn_Share", LUM_EVT_CLICK, &CUIMainFrame::OnShareClick);
    BindElementHandler("Btn_ToolClose", LUM_EVT_CLICK, &CUIMainFrame::OnToolCloseClick);
}

// Takes the session down from its users to what they use: the save host goes before the cursor set
// and dictionary it was given, the managers before the elements and the root, and the resources
// last. m_nSessionResult and m_bWindowShown are left alone, since DoModal reads them after this.
void CUIMainFrame::OnDestroyWindow()
{
    // Letting the upload host go shuts web sharing down.
    m_pUploadHost.reset();
    DeleteShareCopy();
    delete m_pSaveHost;
    m_pSaveHost = nullptr;
    DropShareMenu();
    // Needed before m_pWait is released, since the storyboard was created on that element and
    // calls back into this object.
    StartWaitTurn(false);
    // Must come before the cursor set is dropped: SetCursorKind makes a new set when it finds
    // none.
    SetCursorKind(EDIT_CURSOR_NORMAL);
    m_pCursorSet.reset();
    m_hCursor = nullptr;
    m_nCursorKind = EDIT_CURSOR_NONE;
#ifdef RETASKA_HAS_EDIT_MGR
    if (m_pEditMgr) {
        // UnInit runs while the view manager, the root and the frame's other parts still exist;
        // the Release then gives back the frame's reference.
        m_pEditMgr->UnInit();
        m_pEditMgr->Release();
    }
#endif
    m_pEditMgr = nullptr;
    if (m_pViewMgr) {
        m_pViewMgr->UnInit();
        m_pViewMgr->Release();
        m_pViewMgr = nullptr;
    }
    for (Element** kept : {&m_pSaveButton, &m_pShareButton, &m_pDisable, &m_pWait})
        if (*kept) {
            (*kept)->Release();
            *kept = nullptr;
        }
    for (Element* e : m_hoverElements)
        e->Release();
    m_hoverElements.clear();
    // From here on GetEditProcessor gives null and ReportUsage does nothing, so late calls during
    // the rest of the teardown end quietly.
    m_pManager = nullptr;
    UnregisterEventHandlers();
    SetRootElement(nullptr);
    m_pResourceSet.reset();
    m_pStringFile.reset();
    CMyLumDlg::OnDestroyWindow();
}

CZelStringW CUIMainFrame::GetString(const char* key) const
{
    return m_pStringFile ? m_pStringFile->GetString(key) : CZelStringW();
}

// Returns null and keeps the present cursor for a kind outside 0 to UI_CURSOR_COUNT - 1. For a
// valid kind whose picture cannot be loaded, the null cursor is still passed on and remembered.
HCURSOR CUIMainFrame::SetCursorKind(int kind)
{
    if (!m_pCursorSet)
        m_pCursorSet.reset(new (std::nothrow) CUICursorSet());
    if (!m_pCursorSet || kind < 0 || kind >= UI_CURSOR_COUNT)
        return nullptr;
    HCURSOR cursor = m_pCursorSet->GetCursor(kind);
    if (m_pWindow)
        m_pWindow->SetCursor(cursor);
    m_hCursor = cursor;
    m_nCursorKind = kind;
    return cursor;
}

// The disabling panel, the wait mark and its animation are switched together. Each is optional, so
// it can be called before the elements are found and with a layout that lacks them.
void CUIMainFrame::ShowBusyIndicator(bool on)
{
    if (m_pDisable)
        m_pDisable->SetVisibility(on ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
    if (auto* wait = dynamic_cast<PubLumora::CheckBox*>(m_pWait)) {
        wait->SetChecked(on);
        wait->SetVisibility(on ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
    }
    StartWaitTurn(on);
    // Drawn now: the caller is about to block.
    if (on)
        NrFlushDisplay();
}

bool CUIMainFrame::IsBusyIndicatorShown() const
{
    return m_pDisable && m_pDisable->GetVisibility() == PubLumora::LUM_VISIBLE;
}

void CUIMainFrame::StartWaitTurn(bool on)
{
    // Set before Stop, so that a completion raised by stopping would not begin the turn again in
    // OnWaitTurnDone.
    m_bWaitOn = on;
    if (!on) {
        if (m_pWaitTurn) {
            // The handler is removed before the release, so no completion can reach this object
            // from a storyboard it has let go.
            m_pWaitTurn->RemoveHandler(LUM_EVT_STORYBOARD_COMPLETED, this, &CUIMainFrame::OnWaitTurnDone);
            m_pWaitTurn->Stop();
            m_pWaitTurn->Release();
            m_pWaitTurn = nullptr;
        }
        return;
    }
    // Created at the first wait and reused until the wait is switched off. When the element, the
    // dictionary or the resource is missing, the wait simply has no animation.
    if (!m_pWaitTurn && m_pWait && m_pResourceSet && m_pResourceSet->GetDictionary()) {
        PubLumora::LumValue* value = m_pResourceSet->GetDictionary()->FindResource("Ed_Sb_WaitTurn");
        PubLumora::StoryboardTemplate* tmpl = value ? value->GetStoryboardTemplate() : nullptr;
        if (tmpl) {
            m_pWaitTurn = tmpl->CreateStoryboard(m_pWait);
            if (m_pWaitTurn)
                m_pWaitTurn->AddHandler(LUM_EVT_STORYBOARD_COMPLETED, this, &CUIMainFrame::OnWaitTurnDone);
            tmpl->Release();
        }
        if (value)
            value->Release();
    }
    // A second call during a wait leaves a running turn alone, so it does not jump back to its
    // start.
    if (m_pWaitTurn && !m_pWaitTurn->IsRunning())
        m_pWaitTurn->Begin();
}

int CUIMainFrame::OnWaitTurnDone(Element*, EventArgs*)
{
    // The turn goes on while the wait lasts.
    if (m_bWaitOn && m_pWaitTurn)
        m_pWaitTurn->Begin();
    return 0;
}

void CUIMainFrame::ReportUsage(int code, BYTE value)
{
    // The value is passed by address with a length of 1, so one byte is reported.
    if (m_pManager)
        m_pManager->ReportUsage(&value, code, 1);
}

bool CUIMainFrame::IsEditBoxFocused() const
{
    Element* focused = m_pApplication ? m_pApplication->GetFocusedElement() : nullptr;
    return focused && focused->GetType() == PubLumora::LUM_KIND_EDIT;
}

// Returns 0 in every case; the wheel is only shown to the view here.
int CUIMainFrame::PreTranslateMessage(Element* sender, EventArgs* args)
{
    const MSG* msg = args ? LumGetEventMessage(args) : nullptr;
    // The wheel of this window only (not of a dialog or menu over it) reaches the view.
    if (msg && msg->message == WM_MOUSEWHEEL && m_pWindow && msg->hwnd == m_pWindow->GetHandle() &&
        m_pViewMgr)
        m_pViewMgr->OnViewWheel(args);
    return 0;
}

// A key is offered to the view, then the panels, then the window's shortcuts and last to the
// dialog base; the first to return true ends the chain. Enter outside an edit box, and Q or S
// without Ctrl, fall through to the base.
bool CUIMainFrame::OnKeyEvent(Element* sender, EventArgs* args)
{
    const MSG* msg = args ? LumGetEventMessage(args) : nullptr;
    if (!msg)
        return false;
    // The view's keys, then the panels': a key one of them used is done (Escape that ends a
    // straightening drag does not close the window).
    if (m_pViewMgr && m_pViewMgr->OnViewKey(sender, args))
        return true;
#ifdef RETASKA_HAS_EDIT_MGR
    if (m_pEditMgr && m_pEditMgr->OnKeyEvent(sender, args))
        return true;
#endif
    if (msg->message == WM_KEYDOWN) {
        switch (msg->wParam) {
        case VK_RETURN:
            // Enter commits an edit box's text by taking the focus from it.
            if (IsEditBoxFocused()) {
                m_pApplication->SetFocusedElement(nullptr);
                return true;
            }
            break;
        case 'Q':
            if (GetKeyState(VK_CONTROL) < 0) {
                // Closes the program as the main window's Ctrl+Q does, through this window's
                // own close first: a changed picture is asked about, and Cancel keeps both.
                HWND owner = m_pParent ? m_pParent->GetHandle() : nullptr;
                // The owner is fetched before EndDialog, as the window may be torn down by it. The
                // close message is posted only if this dialog agreed to end, so a Cancel leaves
                // both windows open.
                if (EndDialog(DLG_RESULT_CLOSED) && owner && IsWindow(owner))
                    PostMessageW(owner, WM_CLOSE, 0, 0); // handled once this loop has ended
                return true;
            }
            break;
        case 'S':
            if (GetKeyState(VK_CONTROL) < 0) {
                // The key follows the Save button: crop mode disables both, for what its view
                // shows is no result yet.
                if (!m_pSaveButton || m_pSaveButton->IsEnabled()) {
                    OnSave();
                    ReportUsage(USAGE_EDIT_SAVE_KEY, 2);
                }
                return true;
            }
            break;
        default:
            break;
        }
    }
    // Escape asks to close the window, as its close button does (the dialog base).
    return CMyLumDlg::OnKeyEvent(sender, args);
}

int CUIMainFrame::OnSaveClick(Element*, EventArgs*)
{
    OnSave();
    return 0;
}

void CUIMainFrame::OnSave()
{
    ReportUsage(USAGE_EDIT_SAVE_BUTTON, 1);
    SaveAs();
}

int CUIMainFrame::OnToolCloseClick(Element*, EventArgs*)
{
    EndDialog(DLG_RESULT_CLOSED);
    return 0;
}

// Shows the busy panel, waits, and hides it again whatever the outcome. m_waitFullResult, when
// set, replaces the engine's wait entirely; without either, the result has to be there already.
// The engine's own success is not enough: HasFullResult must find the pixels too.
bool CUIMainFrame::WaitFullResult()
{
    // The busy panel is on screen for the whole wait.
    ShowBusyIndicator(true);
    bool ready = false;
    if (m_waitFullResult)
        ready = m_waitFullResult();
    else if (CEditProcessorMgr* engine = GetEditProcessor())
        ready = engine->WaitFullResult() && HasFullResult();
    else
        ready = HasFullResult();
    ShowBusyIndicator(false);
    return ready;
}

// Requires the loaded status as well as an image with bits, so a slot still being filled does not
// count as ready.
bool CUIMainFrame::HasFullResult() const
{
    CGVAutoPtr<CMediaInfo> record;
    CGVAutoPtr<CImageData> result;
    return m_pManager && m_pManager->GetMediaInfo(&record) &&
           record->GetFullResultStatus() == MEDIA_SLOT_LOADED && record->GetFullResult(&result) && result &&
           result->GetBits();
}

// Returns true only when the dialog saved; QueryClose relies on that to keep the window open after
// a cancelled or failed save.
bool CUIMainFrame::SaveAs()
{
    if (!m_pManager)
        return false;
    if (!m_pSaveHost) {
        m_pSaveHost = new (std::nothrow) CPhotoSaveHost(m_pManager);
        if (!m_pSaveHost)
            return false;
        // The host is made once and keeps what it is given here, including a callback on this
        // frame, so it must be deleted before the frame's resources go.
        m_pSaveHost->SetEditWindow(
            m_pWindow, m_pResourceSet ? m_pResourceSet->GetDictionary() : nullptr,
            [this](const char* key) { return GetString(key); }, m_pCursorSet.get());
    }
    if (!WaitFullResult()) {
        // Nothing is written that is not the picture being edited.
        wchar_t title[MAX_PATH + 1] = {};
        m_pManager->GetAppTitle(title);
        m_pManager->MessageBox(m_pRoot, GetString("IDS_MEMORY_ERROR"), title, MB_BTN_OK, MB_ICON_ERROR,
                               MB_BTN_OK);
        return false;
    }
    bool saved = m_pSaveHost->ShowSaveDialog();
    if (saved) {
        m_nSessionResult = GV_S_PHOTO_SAVED;
#ifdef RETASKA_HAS_EDIT_MGR
        // Marked only after a successful save, so that QueryClose does not ask about the same
        // changes again.
        if (m_pEditMgr)
            m_pEditMgr->MarkSaved();
#endif
    }
    return saved;
}

// Returns 1 to let the window close and 0 to keep it. Yes closes only if SaveAs succeeds, No
// closes without saving, and any other answer keeps the window.
int CUIMainFrame::QueryClose()
{
#ifdef RETASKA_HAS_EDIT_MGR
    if (!m_pManager || !m_pEditMgr || !m_pEditMgr->HasUnsavedChanges())
        return 1;
    wchar_t title[MAX_PATH + 1] = {};
    m_pManager->GetAppTitle(title);
    int answer = m_pManager->MessageBox(m_pRoot, GetString("IDS_REMINSAVE"), title,
                                        MB_BTN_YES | MB_BTN_NO | MB_BTN_CANCEL, MB_ICON_QUESTION, MB_BTN_YES);
    if (answer == MB_ANSWER_YES) {
#ifdef RETASKA_HAS_CROP_EDIT_PANEL
        // Crop mode shows no result yet: the frame is applied, as leaving crop mode does, and
        // the saved picture is its render.
        if (CCropEditPanel* crop = m_pEditMgr->GetCropPanel(); crop && crop->IsCropModeOn())
            crop->EndCropMode(1, 1);
#endif
        return SaveAs() ? 1 : 0;
    }
    return answer == MB_ANSWER_NO ? 1 : 0;
#else
    return 1;
#endif
}

PubLumora::Element* CUIMainFrame::GetShareMenuRoot() const
{
    for (const ShareMenuItem& item : m_shareMenu)
        if (item.index == 0)
            return item.element;
    return nullptr;
}

int CUIMainFrame::OnShareClick(Element* sender, EventArgs*)
{
    ReportUsage(USAGE_EDIT_SHARE_BUTTON, 1);
    if (m_shareMenu.empty() && !LoadShareMenu())
        return 0;
    ShowShareMenu(sender ? sender : m_pShareButton);
    return 0;
}

// Loads the menu layout at the first share click and attaches the handlers. Rows missing from the
// layout are skipped, but without the root, row 0, the load counts as failed.
bool CUIMainFrame::LoadShareMenu()
{
    if (!m_pApplication)
        return false;
    CZelStringW path = PluginUiFolder() + L"Menu_Share.xml";
    Element* root = nullptr;
    PubLumora::Resources* dictionary = m_pResourceSet ? m_pResourceSet->GetDictionary() : nullptr;
    if (!m_pApplication->LoadLayoutFile(path, &root, dictionary) || !root)
        return false;
    for (int i = 0; i < 4; ++i) {
        Element* e = nullptr;
        if (!root->FindName(kShareMenuNames[i], &e) || !e)
            continue;
        if (i == 0)
            e->AddHandler(LUM_EVT_MENU_CLOSED, this, &CUIMainFrame::OnShareMenuClosed);
        else
            e->AddHandler(LUM_EVT_MENU_ITEM_CLICK, this, &CUIMainFrame::OnShareItem);
        // The reference from FindName moves into the list and is released by DropShareMenu. The
        // row number is kept because OnShareItem passes it to ShareTo as the service, so the order
        // of kShareMenuNames matters.
        m_shareMenu.push_back({e, i});
    }
    // The kept rows hold their own references, so the loader's reference to the root can go.
    root->Release();
    return GetShareMenuRoot() != nullptr;
}

void CUIMainFrame::ShowShareMenu(Element* button)
{
    Element* menu = GetShareMenuRoot();
    if (!menu || !m_pWindow)
        return;
    // Beside the button, never over it: below it, or above it at the bottom of the screen.
    POINT corner{0, 0}, far{0, 0};
    if (button) {
        PubLumora::LumRect r = button->GetActualRect();
        PubLumora::LumPoint a = button->PointToWindow({r.x, r.y});
        PubLumora::LumPoint b = button->PointToWindow({r.x + r.width, r.y + r.height});
        corner = {LONG(a.x), LONG(a.y)};
        far = {LONG(b.x), LONG(b.y)};
    }
    // Button coordinates are relative to the window and the menu needs screen ones. With the
    // client area at (100, 50) on screen, a button at (600, 500) to (680, 530) becomes (700, 550)
    // to (780, 580).
    if (HWND hwnd = GetHandle()) {
        ClientToScreen(hwnd, &corner);
        ClientToScreen(hwnd, &far);
    }
    m_bPopupOpen = LumShowPopupMenuBeside(menu, m_pWindow, RECT{corner.x, corner.y, far.x, far.y}) != 0;
}

// Handlers are removed with the same event each row was given in LoadShareMenu, then the reference
// is released. The emptied list makes the next share click load the menu afresh.
void CUIMainFrame::DropShareMenu()
{
    for (ShareMenuItem& item : m_shareMenu) {
        if (item.index == 0)
            item.element->RemoveHandler(LUM_EVT_MENU_CLOSED, this, &CUIMainFrame::OnShareMenuClosed);
        else
            item.element->RemoveHandler(LUM_EVT_MENU_ITEM_CLICK, this, &CUIMainFrame::OnShareItem);
        item.element->Release();
    }
    m_shareMenu.clear();
    m_bPopupOpen = false;
}

int CUIMainFrame::OnShareMenuClosed(Element*, EventArgs*)
{
    m_bPopupOpen = false;
    return 0;
}

int CUIMainFrame::OnShareItem(Element* sender, EventArgs*)
{
    m_bPopupOpen = false;
    for (const ShareMenuItem& item : m_shareMenu)
        if (item.element == sender && item.index >= SHARE_SERVICE_FACEBOOK &&
            item.index <= SHARE_SERVICE_FLICKR) {
            ShareTo(item.index);
            break;
        }
    return 0;
}

// Works on the finished result only, so ShareTo calls WaitFullResult first. The checks come before
// the busy cursor is set, so no early return leaves it on screen.
bool CUIMainFrame::WriteShareFile(const wchar_t* path)
{
    CGVAutoPtr<CMediaInfo> record;
    CGVAutoPtr<CImageData> result;
    if (!m_pManager || !m_pManager->GetMediaInfo(&record) || !record->GetFullResult(&result) || !result ||
        !result->GetBits())
        return false;
    wchar_t title[MAX_PATH + 1] = {};
    m_pManager->GetAppTitle(title);
    SetCursorKind(EDIT_CURSOR_BUSY);
    // JPEG of quality 100 with the source's metadata when it can be read (else the export's own
    // items), as a save writes it.
    bool written =
        WriteSavedPicture(result->GetBits(), m_pManager->GetSourcePath(), path, title, 0, 100, nullptr);
    SetCursorKind(EDIT_CURSOR_NORMAL);
    return written;
}

bool CUIMainFrame::ShareTo(int service)
{
    if (service < SHARE_SERVICE_FACEBOOK || service > SHARE_SERVICE_FLICKR || !m_pManager)
        return false;
    // The upload host is made at the first share and kept until OnDestroyWindow; with no factory
    // set it stays null.
    if (!m_pUploadHost)
        if (PFN_CreateEditUploadHost factory = RetaskaGetUploadHostFactory())
            m_pUploadHost.reset(factory(m_pManager));
    CZelStringW path = ShareCopyPath();
    if (path.IsEmpty())
        return false;
    // An old copy goes first, so the FileExists test after writing can only be met by the new
    // file.
    DeleteShareCopy();
    if (!WaitFullResult()) {
        wchar_t title[MAX_PATH + 1] = {};
        m_pManager->GetAppTitle(title);
        m_pManager->MessageBox(m_pRoot, GetString("IDS_MEMORY_ERROR"), title, MB_BTN_OK, MB_ICON_ERROR,
                               MB_BTN_OK);
        return false;
    }
    // Both the writer's answer and the file on disk are checked; a partly written copy is removed
    // before giving up.
    if (!WriteShareFile(path) || !FileExists(path)) {
        DeleteShareCopy();
        return false;
    }
    if (m_pUploadHost) {
        std::vector<CZelStringW> paths{path};
        m_pUploadHost->StartUpload(paths, service);
        m_nSessionResult = GV_S_PHOTO_SAVED;
    }
    // The upload dialog ran inside StartUpload: the share has ended.
    DeleteShareCopy();
    return true;
}

// In crop mode the crop panel decides alone. Otherwise x and y are compared with the active half's
// image size, edges included: for an 800 by 600 image (800, 600) is a hit and (801, 600) is not.
bool CUIMainFrame::HitTestPicture(double x, double y)
{
#if defined(RETASKA_HAS_EDIT_MGR) && defined(RETASKA_HAS_CROP_EDIT_PANEL)
    if (CCropEditPanel* crop = m_pEditMgr ? m_pEditMgr->GetCropPanel() : nullptr)
        if (crop->IsCropModeOn())
            return crop->IsPointInCropArea(int(x), int(y)) != 0;
#endif
    CComparePhotoViewer* viewer = m_pViewMgr ? m_pViewMgr->GetCompareViewer() : nullptr;
    PubLumora::PhotoViewer* half = viewer ? viewer->GetActiveHalf() : nullptr;
    if (!half)
        return false;
    SIZE size = half->GetImageSize();
    return x >= 0 && y >= 0 && x <= size.cx && y <= size.cy;
}

// Each element is listed once with one reference, so adding it twice still needs only one removal.
void CUIMainFrame::AddHoverElement(Element* element)
{
    if (!element)
        return;
    for (Element* e : m_hoverElements)
        if (e == element)
            return;
    element->AddRef();
    m_hoverElements.push_back(element);
}

void CUIMainFrame::RemoveHoverElement(Element* element)
{
    for (auto it = m_hoverElements.begin(); it != m_hoverElements.end(); ++it)
        if (*it == element) {
            (*it)->Release();
            // Erasing invalidates the iterator, so the loop must end here; no second entry can
            // exist.
            m_hoverElements.erase(it);
            return;
        }
}

bool CUIMainFrame::IsPointerOverHoverElement() const
{
    for (Element* e : m_hoverElements)
        if (e->IsMouseOver())
            return true;
    return false;
}

// The Save button's state also governs Ctrl+S in OnKeyEvent, so disabling it here turns off the
// shortcut as well.
void CUIMainFrame::EnableSaveAndShare(bool enable)
{
    if (m_pSaveButton)
        m_pSaveButton->SetEnabled(enable);
    if (m_pShareButton)
        m_pShareButton->SetEnabled(enable);
    if (m_pRoot)
        m_pRoot->UpdateLayout(1);
}
