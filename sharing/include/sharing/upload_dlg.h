// CQLUpload2WebDlg: the modal dialog in which the user shares pictures to one service (1
// Facebook, 2 Twitter, 3 Flickr, 4 mixi), from the layout "WebShare.xml". It signs in with the
// stored account or through the sign-in dialog, shows the user's name, the album choice with
// its new-album mode, the privacy list and the message or description with its character
// count, and keeps one upload item per file. UI thread only.
#pragma once

#include <stdint.h>

#include <vector>

#include "core/gv_event_param.h"
#include "core/gv_object.h"
#include "core/zel_string.h"
#include "lumora/controls.h"
#include "sharing/share_payloads.h"
#include "sharing/upload_account_store.h"
#include "sharing/upload_file_list.h"
#include "sharing/upload_file_thread.h"
#include "sharing/upload_mgr.h"
#include "window/my_lum_dlg.h"

class CWebShareConnection;
class CUploadImageData;
class CUploadThumbMgr;

// State flags.
#define UPLOAD_FLAG_PENDING_MERGE 0x01
#define UPLOAD_FLAG_MULTI 0x02
#define UPLOAD_FLAG_NEW_ALBUM 0x04
#define UPLOAD_FLAG_SHOW_CANCELLED 0x08
#define UPLOAD_FLAG_SHOW_FINISHED 0x10
#define UPLOAD_FLAG_MESSAGE 0x20
#define UPLOAD_FLAG_RUNNING 0x40
#define UPLOAD_FLAG_SHARED 0x80

// Limits of the texts.
#define UPLOAD_ALBUM_NAME_MAX 50
#define UPLOAD_MESSAGE_LIMIT 118
#define UPLOAD_DESCRIPTION_LIMIT 255
#define UPLOAD_TEXT_CHARS 260
// The preview area's most height, and what it adds to the picture's height with its margins.
#define UPLOAD_PREVIEW_MAX_HEIGHT 130
#define UPLOAD_PREVIEW_EXTRA 9

// The window size of a set of flags.
SIZE UploadWindowSize(int flags);
// The privacy entries of a service in order: {text key, value}.
struct SharePrivacyEntry {
    const char* key;
    int value;
};
std::vector<SharePrivacyEntry> SharePrivacyEntries(int service);
// The text with its first "%s" replaced by `argument` (the only directive read from a
// translated text), cut to UPLOAD_TEXT_CHARS - 1 characters.
CZelStringW FormatShareText(const CZelStringW& text, const wchar_t* argument);
// Trimmed of white space at both ends.
CZelStringW TrimShareText(const wchar_t* text);

// The run's progress in percent while item `index` of `count` has sent `done` of `total` bytes:
// 100 x (index x total + done) / (count x total), truncated once, at most 100; done above total
// counts as total, and a total of 0 gives the item's start value (100 x index / count). The
// start of item i is (i, n, 0, 0), the end of it (i + 1, n, 0, 0).
int UploadProgressPercent(int index, int count, uint64_t done, uint64_t total);

// Runs the dialog for the upload manager (the manager's dialog runner).
int RunUploadDialog(CUploadMgr* manager, std::vector<ShareFileEntry>& entries, int service);

class CQLUpload2WebDlg : public CMyLumDlg, public IUploadStepOwner {
public:
    // The layout elements, in lookup order.
    enum ElementId {
        E_Dpl_Root,
        E_dp_top,
        E_Txt_UserName,
        E_Btn_Change,
        E_Pan_Line,
        E_Btn_AutoLoginFail,
        E_Txt_AutoLoginWait,
        E_Chk_AutoLoginWait,
        E_Btn_Cancel,
        E_Btn_OK,
        E_Btn_Share,
        E_Btn_Retry,
        E_Dpl_Wait,
        E_Txt_Error,
        E_Txt_Process,
        E_Chk_Wait,
        E_Dpl_Single,
        E_Edt_Info,
        E_Txt_Num,
        E_Txt_NumRed,
        E_Spn_Image,
        E_Chk_PicWait,
        E_Dpl_SEdtAlbum,
        E_Cmb_SEdtName,
        E_Btn_SAddAlbum,
        E_tb_Purv_S,
        E_Cmb_SPurview,
        E_tb_Desc_S,
        E_dp_SDesc,
        E_Edt_SDescription,
        E_Dpl_Mul,
        E_Tmg_SelPic,
        E_Dpl_MEdtAlbum,
        E_Cmb_MEdtName,
        E_Btn_MAddAlbum,
        E_Txt_MPurview,
        E_Cmb_MPurview,
        E_tb_Desc_M,
        E_dp_MDesc,
        E_Edt_MDescription,
        E_Dpl_Finished,
        E_Txt_Finish,
        E_Btn_Link,
        E_Dpl_Canceled,
        E_Txt_Cancel,
        E_Btn_Link_Cancel,
        E_Dpl_POPEdt,
        E_Edt_POPInfo,
        E_Dpl_MuiPOPEdt,
        E_Pan_BKLeft,
        E_Pan_BKCenter,
        E_Pan_BKRight,
        E_Edt_Title,
        E_Edt_Lable,
        E_Btn_Apply,
        E_Edt_Desc,
        E_COUNT
    };
    static const char* const kElementNames[E_COUNT];

    explicit CQLUpload2WebDlg(CUploadMgr* manager);
    ~CQLUpload2WebDlg() override;

    // Signs in when needed, then creates and runs the window; true when its modal result was 1
    // (the dialog itself always ends with 2).
    bool Run(std::vector<ShareFileEntry>& entries, int service);
    // The sign-in dialog's hand-over of a signed-in session; E_FAIL for a null connection.
    HRESULT TakeOverSignIn(CWebShareConnection* connection, const wchar_t* name, const wchar_t* userId,
                           const std::vector<ShareAlbumInfo>& albums);

    void RegisterEventHandlers() override;
    [[nodiscard]] bool OnKeyEvent(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    // "Btn_Colse", "Btn_OK" and WM_CLOSE: a running upload with items already sent is cancelled
    // and the dialog stays; otherwise it ends with DLG_RESULT_CLOSED.
    int RequestClose() override;
    void OnInitWindow() override;
    int CanClose() override { return 1; }
    void OnDestroyWindow() override;
    void BeginModal(int flag) override;
    void EndModal(int flag) override;

    // UI handlers.
    int OnCloseRequest(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnChangeAccount(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnInfoChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnAlbumTyped(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnAddAlbum(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnAlbumChosen(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnCursorFeedback(PubLumora::Element* sender, PubLumora::EventArgs* args);

    // Account events on the UI thread's event service.
    LONG OnUserName(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG OnAlbums(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    // The reports handed to the connection (worker threads): each posts to the manager's UI
    // event service, nothing without one.
    static void PostUserName(CUploadMgr* manager, LONG result, const wchar_t* name);
    static void PostAlbums(CUploadMgr* manager, LONG result, const std::vector<ShareAlbumInfo>& albums);

    // Albums, privacy and texts.
    void FillAlbumChoice(bool selectFirst);
    void FillPrivacyList();
    void SetAlbumInputMode(bool newAlbum);
    void UpdateCharCount();
    // The new album for every item (services 1 and 4; service 3 passes its first photo's id).
    void CreateItemsAlbum(const wchar_t* photoId);
    // Album id and privacy of every item before an upload.
    void AssignAlbum();
    // The single layout's message or description (and the application title) for every item.
    void ApplyItemTexts();

    // Items.
    int FindItem(const wchar_t* path) const;
    void SetItemTexts(int index, const wchar_t* description, const wchar_t* title, const wchar_t* extraText);
    const UploadFileInfo* GetItem(int index) const;
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    void SetItemsAlbumId(const wchar_t* id);
    void SetItemsPrivacy(int privacy);
    void ClearItemsAlbumId();
    CZelStringW AlbumIdAt(int index) const;

    // State, for the upload run and the tests.
    int GetService() const { return m_service; }
    int GetFlags() const { return m_flags; }
    CWebShareConnection* GetConnection() const { return m_connection; }
    const UploadAccountInfo& GetAccount() const { return m_account; }
    const std::vector<ShareAlbumInfo>& GetAlbums() const { return m_albums; }
    const CZelStringW& GetNewAlbumName() const { return m_newAlbumName; }
    PubLumora::Element* GetElement(ElementId id) const { return m_elements[id]; }
    // Whether the user-name and album events reach the dialog now.
    bool IsListeningForAccount() const { return m_accountEvents; }

    // --- file list, preview and item editors ---
    // The multi-file layout's list: the thumbnail reader started, the grid given its array and
    // customiser.
    void SetUpFileList();
    // The grid's visible range: the thumbnails around it are asked for.
    int OnVisibleRange(PubLumora::Element* sender, PubLumora::EventArgs* args);
    // EVT_SHARE_THUMB_READY: only the entry of that file is drawn again.
    LONG OnThumbReady(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    // The picture of the single layout or service 2 in "Img_Upload", the area's height after it.
    void ShowPreview(CUploadImageData* image);
    // The list's entry of an upload item (not referenced), null outside the list.
    CUpdateDataItem* GetListItem(int index) const;
    CUploadThumbMgr* GetThumbMgr() const { return m_thumbMgr; }
    CUploadDataItemCustomize* GetItemCustomize() const { return m_itemCustomize; }
    CUpdateDataArray* GetItemArray() const { return m_itemArray; }
    PubLumora::TemplateGrid* FileGrid() const;
    // Item editors (multi-file layout): the description (services 1 and 4) or title, tags and
    // description (service 3) of one item, opened under its edit button at x, y.
    void OpenItemEditor(int index, double x, double y);
    // With commit the item takes the editor's texts; the editor is hidden and the item's edit
    // button unchecked either way.
    void CloseItemEditor(bool commit);
    // Adds the words of `text` to the item's tags, each only when the item lacks it and the
    // tags stay within the editor's 259 characters.
    void MergeTags(int index, const wchar_t* text);
    bool IsEditorOpen() const { return m_editorOpen != 0; }
    int GetEditedItem() const { return m_editedItem; }
    int OnTagsChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnApplyTags(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int PreTranslateMessage(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    // --- end of file list, preview and item editors ---

private:
    void LookUpElements();
    void ReleaseElements();
    void UpdateView();
    void ShowWaiting();
    void ShowSignedIn();
    void ShowSignInFailed(const char* key);
    // A box over the dialog: the renewed account could not be kept for the next share.
    void ShowAccountNotKept();
    void FocusMessage();
    void StartStoredSignIn();
    void RestoreOrFail();
    void RegisterAccountEvents(int flag);
    void DropConnection();
    void SetShown(ElementId id, bool shown);
    void SetEnabled(ElementId id, bool enabled);
    // Checks or unchecks a check box (the busy marks are check boxes); other kinds are left.
    void SetChecked(ElementId id, bool checked);
    PubLumora::ComboBox* Combo(ElementId id) const;
    PubLumora::Edit2* Edit(ElementId id) const;
    PubLumora::ComboBox* AlbumBox() const;
    PubLumora::ComboBox* PrivacyBox() const;
    CZelStringW ReadTrimmed(ElementId id, size_t chars) const;
    CZelStringW Text(const char* key) const;

    PubLumora::Element* m_elements[E_COUNT] = {}; // each held
    PubLumora::Element* m_logo = nullptr;         // held
    CUploadMgr* m_manager;
    int m_service = 0;
    CGVAutoPtr<CWebShareConnection> m_connection;
    UploadAccountInfo m_account;
    int m_flags = 0;
    CZelStringW m_newAlbumName;
    std::vector<UploadFileInfo> m_items;
    int m_currentItem = 0;
    std::vector<ShareAlbumInfo> m_albums;
    int m_editorOpen = 0;
    int m_editedItem = -1;
    bool m_accountEvents = false;
    bool m_messageFocusPending = false;
    bool m_filling = false; // the dialog itself fills a combo: its events are not the user's

    // --- file list, preview and item editors ---
    void RegisterThumbEvents(int flag);
    void ShowPreviewSource();
    void TearDownFileList();
    // Escape and the wheel close an open editor without its texts (1 when one was open).
    bool DismissEditorByKey(PubLumora::EventArgs* args);
    PubLumora::Element* EditorPanel() const;
    CGVAutoPtr<CUploadDataItemCustomize> m_itemCustomize;
    CGVAutoPtr<CUpdateDataArray> m_itemArray;
    CUploadThumbMgr* m_thumbMgr = nullptr; // owned, multi-file layout only
    bool m_thumbEvents = false;
    // --- end of file list, preview and item editors ---

    // --- upload run (upload_run.cpp) ---
public:
    // Starts (or resumes) the run at item `first`. Nothing without connection; service 2 waits
    // for its merged picture first.
    void StartUpload(int first);
    // Hands the current item to the upload thread (made and started on the first item).
    void PostNextItem();
    // IUploadStepOwner, on the upload thread: the item's upload through the connection.
    LONG RunUploadStep(const UploadFileInfo& info) override;

    int OnShare(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnRetry(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnCancel(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnLink(PubLumora::Element* sender, PubLumora::EventArgs* args);
    // Run events on the UI thread's event service.
    LONG OnMergeDone(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG OnFileDone(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG OnProgress(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);

    int GetCurrentItem() const { return m_currentItem; }
    CQLUploadFileThread* GetUploadThread() const { return m_uploadThread; }
    // Items whose state is 1 (uploaded).
    int UploadedCount() const;
    // Whether a new album of service 3 missed a photo of this run (creation or album step).
    bool AlbumStepFailed() const { return m_albumFailed; }

private:
    void RegisterRunEvents(int flag);
    void BindRunHandlers();
    // A running upload is asked to stop: the next file-done report ends in the cancelled view.
    void StopRun();
    // Stops and lets go the upload thread; runs before the connection is released.
    void StopUploadThread();
    void ShowBusy();
    void ShowCancelled();
    void ShowFinished();
    // The run is over: the end view of UPLOAD_FLAG_SHOW_CANCELLED or _FINISHED, OK in place of
    // the run's buttons.
    void ShowRunEnd(int endFlag);
    void ShowFailureReport();
    void ShowProgress(int percent);
    void SetItemState(int index, int state);

    CGVAutoPtr<CQLUploadFileThread> m_uploadThread;
    bool m_runEvents = false;
    bool m_albumFailed = false;
    // --- end of upload run ---
};
