// The upload dialog: its frame, view states and sizes, the sign-in with the stored account or
// through the sign-in dialog, the account results, and the album, privacy and text inputs.
#include "sharing/upload_dlg.h"

#include <wctype.h>

#include <string>

#include "lumora/application.h"
#include "sharing/share_events.h"
#include "sharing/merge_photo_thread.h"
#include "sharing/share_request_rules.h"
#include "sharing/signin_thread.h"
#include "sharing/upload_login_dlg.h"
#include "sharing/web_share_connection.h"
#include "sharing/web_share_library.h"
#include "upload_elements.h"
#include "win/desktop.h"
#include "win/system_time.h"
#include "win/text.h"
#include "win/window.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {

// Drives one upload dialog from choosing the account to filling in the items. Run settles the
// account first, by copying the stored record or by running the sign-in dialog, with
// TakeOverSignIn accepting a live connection, name and albums; then it builds the items and opens
// the window modally. OnInitWindow derives the view flags from the service and the item count, and
// UpdateView, AlbumBox and PrivacyBox pick the single, multi or message controls by them. A stored
// account is checked while the window waits: OnUserName and OnAlbums receive the answers as
// events. AssignAlbum and ApplyItemTexts write the inputs into the items.
const int kUploadCreateWidth = 470;
const int kUploadCreateHeight = 280;
const DWORD kDialogStyle = 0x80000;

// Ignores case, unlike the exact comparison CollectShareAlbums makes for the same id.
bool IsWallAlbum(const CZelStringW& id)
{
    return lstrcmpiW(id, SHARE_WALL_ALBUM_ID) == 0;
}

} // namespace

// The order must match ElementId: LookUpElements stores the element found for name i in
// m_elements[i], and the E_ constants index that array. A name added or moved here needs the same
// change in the enumeration.
const char* const CQLUpload2WebDlg::kElementNames[E_COUNT] = {"Dpl_Root",          "dp_top",
                                                              "Txt_UserName",      "Btn_Change",
                                                              "Pan_Line",          "Btn_AutoLoginFail",
                                                              "Txt_AutoLoginWait", "Chk_AutoLoginWait",
                                                              "Btn_Cancel",        "Btn_OK",
                                                              "Btn_Share",         "Btn_Retry",
                                                              "Dpl_Wait",          "Txt_Error",
                                                              "Txt_Process",       "Chk_Wait",
                                                              "Dpl_Single",        "Edt_Info",
                                                              "Txt_Num",           "Txt_NumRed",
                                                              "Spn_Image",         "Chk_PicWait",
                                                              "Dpl_SEdtAlbum",     "Cmb_SEdtName",
                                                              "Btn_SAddAlbum",     "tb_Purv_S",
                                                              "Cmb_SPurview",      "tb_Desc_S",
                                                              "dp_SDesc",          "Edt_SDescription",
                                                              "Dpl_Mul",           "Tmg_SelPic",
                                                              "Dpl_MEdtAlbum",     "Cmb_MEdtName",
                                                              "Btn_MAddAlbum",     "Txt_MPurview",
                                                              "Cmb_MPurview",      "tb_Desc_M",
                                                              "dp_MDesc",          "Edt_MDescription",
                                                              "Dpl_Finished",      "Txt_Finish",
                                                              "Btn_Link",          "Dpl_Canceled",
                                                              "Txt_Cancel",        "Btn_Link_Cancel",
                                                              "Dpl_POPEdt",        "Edt_POPInfo",
                                                              "Dpl_MuiPOPEdt",     "Pan_BKLeft",
                                                              "Pan_BKCenter",      "Pan_BKRight",
                                                              "Edt_Title",         "Edt_Lable",
                                                              "Btn_Apply",         "Edt_Desc"};

// The message flag wins over the others and has one fixed size. Otherwise the multi flag sets the
// width and the new-album flag adds height for the extra rows: 64 in the multi view (406 to 470)
// and 96 in the single one (294 to 390).
SIZE UploadWindowSize(int flags)
{
    if (flags & UPLOAD_FLAG_MESSAGE)
        return SIZE{470, 258};
    bool multi = flags & UPLOAD_FLAG_MULTI;
    bool newAlbum = flags & UPLOAD_FLAG_NEW_ALBUM;
    if (multi)
        return SIZE{670, newAlbum ? 470 : 406};
    return SIZE{470, newAlbum ? 390 : 294};
}

// The order is that of the list shown, and FillPrivacyList selects the first entry. The numbers
// travel as item data into CreateAlbum and the items' privacy, so they must be the values meant
// for that service. Service 2 and unknown services get an empty list.
std::vector<SharePrivacyEntry> SharePrivacyEntries(int service)
{
    switch (service) {
    case 1:
        return {{"IDS_FACEBOOK_P_E", 4}, {"IDS_FACEBOOK_P_FOF", 3}, {"IDS_FACEBOOK_P_F", 2}};
    case 3:
        return {{"IDS_FLICKR_P_A", 1},
                {"IDS_FLICKR_P_YFrd", 2},
                {"IDS_FLICKR_P_YFly", 4},
                {"IDS_FLICKR_P_OY", 0}};
    case 4:
        return {{"IDS_MIXI_P_E", 1},
                {"IDS_MIXI_P_F", 2},
                {"IDS_MIXI_P_FOF", 3},
                {"IDS_MIXI_P_TF", 4},
                {"IDS_MIXI_P_OWNER", 5}};
    default:
        return {};
    }
}

// Replaces only the first %s, as plain text and not as a printf format, so other percent signs in
// the text or the argument stay as they are. A null argument removes the marker, and the result is
// cut to UPLOAD_TEXT_CHARS - 1 characters.
CZelStringW FormatShareText(const CZelStringW& text, const wchar_t* argument)
{
    std::wstring out = text.GetString();
    size_t at = out.find(L"%s");
    if (at != std::wstring::npos)
        out.replace(at, 2, argument ? argument : L"");
    if (out.size() > UPLOAD_TEXT_CHARS - 1)
        out.resize(UPLOAD_TEXT_CHARS - 1);
    return CZelStringW(out.c_str());
}

// Narrows a range from both ends: " ab " gives first 1 and last 3, hence "ab". For text made only
// of blanks first reaches the end, the second loop does not run, and the result is empty, as it is
// for null.
CZelStringW TrimShareText(const wchar_t* text)
{
    std::wstring t = text ? text : L"";
    size_t first = 0;
    while (first < t.size() && iswspace(t[first]))
        ++first;
    size_t last = t.size();
    while (last > first && iswspace(t[last - 1]))
        --last;
    return CZelStringW(t.substr(first, last - first).c_str());
}

// The reference taken here keeps the dialog alive until Run has returned. The return value is 1
// whatever Run answered, so it does not tell whether anything was shared.
int RunUploadDialog(CUploadMgr* manager, std::vector<ShareFileEntry>& entries, int service)
{
    CQLUpload2WebDlg* dialog = new CQLUpload2WebDlg(manager);
    dialog->AddRef();
    dialog->Run(entries, service);
    dialog->Release();
    return 1;
}

CQLUpload2WebDlg::CQLUpload2WebDlg(CUploadMgr* manager) : m_manager(manager) {}

// Repeats teardown done in OnDestroyWindow for a dialog that never got a window, as when Run
// returns before Create. ReleaseElements and DropConnection do nothing the second time, since they
// clear their pointers.
CQLUpload2WebDlg::~CQLUpload2WebDlg()
{
    ReleaseElements();
    StopUploadThread();
    TearDownFileList();
    DropConnection();
}

CZelStringW CQLUpload2WebDlg::Text(const char* key) const
{
    CZelStringW text;
    if (m_manager)
        m_manager->GetString(&text, key);
    return text;
}

void CQLUpload2WebDlg::DropConnection()
{
    if (!m_connection)
        return;
    // Giving up the reference alone would not disconnect a connection that someone else still
    // holds.
    m_connection->Disconnect();
    m_connection = nullptr;
}

// --- running ---

bool CQLUpload2WebDlg::Run(std::vector<ShareFileEntry>& entries, int service)
{
    m_service = service;
    int index = AccountIndexOfService(service);
    UploadAccountInfo* stored = nullptr;
    // The record found belongs to the store, so its texts are copied below rather than kept by
    // pointer.
    if (m_manager && m_manager->GetAccountStore() && index >= 0)
        stored = m_manager->GetAccountStore()->FindAccount(index);
    m_account.Reset();
    // A record counts only when it is marked valid and has both AT and UI; anything less leads to
    // the sign-in dialog.
    if (stored && stored->valid && !stored->AT.IsEmpty() && !stored->UI.IsEmpty()) {
        m_account.AT = ShareTextCopy(stored->AT);
        m_account.TS = ShareTextCopy(stored->TS);
        m_account.N = ShareTextCopy(stored->N);
        m_account.UI = ShareTextCopy(stored->UI);
        m_account.RAT = ShareTextCopy(stored->RAT);
        // Here 1 means that a stored session still has to be checked: OnInitWindow then opens in
        // the waiting state, and with 0 in the signed-in state.
        m_account.AutoLogin = 1;
    } else {
        m_account.AutoLogin = 0;
        CUploadLoginDlg* login = new CUploadLoginDlg(m_manager, this, service);
        login->AddRef();
        int signedIn = login->ShowSignIn(nullptr);
        login->Release();
        // Nothing has been created yet, so leaving the sign-in dialog without success ends the run
        // with no upload window.
        if (signedIn != SIGNIN_RESULT_DONE)
            return false;
    }

    PubLumora::Application* application = m_manager ? m_manager->GetApplication() : nullptr;
    PubLumora::Window* main = m_manager ? m_manager->GetMainWindow() : nullptr;
    PubLumora::Resources* resources = m_manager ? m_manager->GetResources() : nullptr;
    if (!application || !main || !resources)
        return false;
    m_items.clear();
    // One blank item stands for the merged picture. The other services get one item per file, and
    // that count later decides on the multi view.
    if (service == 2) {
        m_items.emplace_back();
    } else {
        for (const ShareFileEntry& entry : entries) {
            UploadFileInfo item;
            item.path = ShareTextCopy(entry.path);
            m_items.push_back(item);
        }
    }
    ClearItemsAlbumId();
    CZelStringW layout;
    m_manager->GetHost()->GetWebShareLayoutPath(&layout);
    // Holds the object through the modal loop and the cleanup after it; the Release near the end
    // gives this reference back.
    AddRef();
    int result = DLG_RESULT_CLOSED;
    if (Create(main, kDialogStyle, layout, L"DLG_UPLOAD", application, resources, 0, 0, kUploadCreateWidth,
               kUploadCreateHeight)) {
        // Service 2 shares one picture merged from all of them, prepared while the window shows.
        if (service == 2 && m_manager->GetLibrary()) {
            m_manager->GetLibrary()->QueueMerge(entries);
            m_manager->GetLibrary()->StartMerge(m_manager);
        }
        result = DoModal();
    } else if (m_pLoop) {
        // DoModal is skipped when Create fails, so a loop object left behind is released here.
        m_pLoop->Release();
        m_pLoop = nullptr;
    }
    DropConnection();
    Release();
    return result == 1;
}

HRESULT CQLUpload2WebDlg::TakeOverSignIn(CWebShareConnection* connection, const wchar_t* name,
                                         const wchar_t* userId, const std::vector<ShareAlbumInfo>& albums)
{
    if (!connection)
        return E_FAIL;
    // The connection already in use may be handed in again and must not be disconnected then.
    if (connection != m_connection)
        DropConnection();
    m_connection = connection;
    // Only the name and id are taken over; the credentials in m_account are not touched.
    m_account.N = name ? name : L"";
    m_account.UI = userId ? userId : L"";
    m_albums = albums;
    if (m_manager)
        CUploadMgr::ReportShareUsage(m_manager, m_service, m_account.N);
    return S_OK;
}

// --- window ---

void CQLUpload2WebDlg::LookUpElements()
{
    // Lets go of the elements of an earlier lookup, whose references would be lost when the
    // pointers are overwritten.
    ReleaseElements();
    // A name the layout lacks ends the lookup: without Btn_OK, at index 9, the entries after it
    // are not looked up. Code that uses m_elements therefore has to test for null.
    for (int i = 0; i < E_COUNT; ++i)
        if (!m_pRoot->FindName(kElementNames[i], &m_elements[i]) || !m_elements[i])
            break; // the later ones stay empty
    // Looked up apart from the list, so a gap there does not cost the logo.
    m_pRoot->FindName("Img_Logo", &m_logo);
}

void CQLUpload2WebDlg::ReleaseElements()
{
    for (Element*& e : m_elements)
        if (e) {
            e->Release();
            // Clearing each pointer makes repeated calls harmless; the destructor, LookUpElements
            // and OnDestroyWindow all come here.
            e = nullptr;
        }
    if (m_logo) {
        m_logo->Release();
        m_logo = nullptr;
    }
}

void CQLUpload2WebDlg::SetShown(ElementId id, bool shown)
{
    upload_elements::SetShown(m_elements[id], shown);
}

void CQLUpload2WebDlg::SetEnabled(ElementId id, bool enabled)
{
    if (m_elements[id])
        m_elements[id]->SetEnabled(enabled);
}

void CQLUpload2WebDlg::SetChecked(ElementId id, bool checked)
{
    Element* e = m_elements[id];
    // The kind is tested before the static_cast, because the name alone does not prove the
    // element's type; a mismatch is ignored.
    if (e && e->GetType() == PubLumora::LUM_KIND_CHECKBOX)
        static_cast<PubLumora::CheckBox*>(e)->SetChecked(checked ? TRUE : FALSE);
}

// Null for a missing element or one of another kind. The pointer is borrowed from m_elements and
// ends with ReleaseElements, so callers do not release it.
PubLumora::ComboBox* CQLUpload2WebDlg::Combo(ElementId id) const
{
    Element* e = m_elements[id];
    return e && e->GetType() == PubLumora::LUM_KIND_COMBO ? static_cast<PubLumora::ComboBox*>(e) : nullptr;
}

PubLumora::Edit2* CQLUpload2WebDlg::Edit(ElementId id) const
{
    Element* e = m_elements[id];
    return e && e->GetType() == PubLumora::LUM_KIND_EDIT ? static_cast<PubLumora::Edit2*>(e) : nullptr;
}

// Each view has its own name box, so the multi flag must be settled before the list is filled or
// read.
PubLumora::ComboBox* CQLUpload2WebDlg::AlbumBox() const
{
    return Combo(m_flags & UPLOAD_FLAG_MULTI ? E_Cmb_MEdtName : E_Cmb_SEdtName);
}

PubLumora::ComboBox* CQLUpload2WebDlg::PrivacyBox() const
{
    return Combo(m_flags & UPLOAD_FLAG_MULTI ? E_Cmb_MPurview : E_Cmb_SPurview);
}

// chars counts the terminator, so it must be at least 1 and at most chars - 1 characters are kept.
// The cut comes before the trim, so leading blanks use up the allowance: with chars 5, two blanks
// and "abcd" are cut to two blanks and "ab", which gives "ab".
CZelStringW CQLUpload2WebDlg::ReadTrimmed(ElementId id, size_t chars) const
{
    if (!m_elements[id])
        return CZelStringW();
    std::wstring text = m_elements[id]->GetText();
    if (text.size() > chars - 1)
        text.resize(chars - 1);
    return TrimShareText(text.c_str());
}

void CQLUpload2WebDlg::OnInitWindow()
{
    CMyLumDlg::OnInitWindow();
    if (!m_pWindow || !m_pRoot)
        return;
    // The account events must be on before StartStoredSignIn further down, or its answer would
    // find no handler.
    RegisterAccountEvents(1);
    RegisterThumbEvents(1);
    RegisterRunEvents(1);
    m_styleFlags &= ~(WND_STYLE_RESIZABLE | WND_STYLE_MAXIMIZEBOX | WND_STYLE_MINIMIZEBOX);
    ApplyWindowStyle();
    BindControl("dp_top", WND_ROLE_CAPTION);
    for (const char* name : {"Btn_Change", "Btn_Colse", "Btn_AutoLoginFail"})
        BindControl(name, WND_ROLE_NODRAG);
    // Everything below reaches the controls through m_elements, so the lookup has to come first.
    LookUpElements();

    static const wchar_t* const kLogos[] = {L"facebook.png", L"twitter.png", L"flickr.png", L"mixi.png"};
    // The table is indexed by service minus one, so service 3 takes kLogos[2], flickr.png; the
    // range test keeps other numbers out of it.
    if (m_logo && m_logo->GetType() == PubLumora::LUM_KIND_IMAGE && m_service >= 1 && m_service <= 4) {
        CZelStringW folder;
        m_manager->GetHost()->GetIconsFolder(&folder);
        std::wstring path = std::wstring(folder.GetString()) + L"/" + kLogos[m_service - 1];
        static_cast<PubLumora::Image*>(m_logo)->SetSource(path.c_str());
    }
    // Service 3 starts with a new album even for one file, services 1 and 4 only for several. Two
    // files for service 1 thus set both MULTI and NEW_ALBUM, and one file sets neither.
    bool several = m_items.size() > 1;
    if (m_service == 2)
        m_flags |= UPLOAD_FLAG_MESSAGE;
    else if (m_service == 3)
        m_flags |= UPLOAD_FLAG_NEW_ALBUM | (several ? UPLOAD_FLAG_MULTI : 0);
    else if (several)
        m_flags |= UPLOAD_FLAG_MULTI | UPLOAD_FLAG_NEW_ALBUM;

    // Gives the window its final size, which the centring after it depends on.
    UpdateView();
    HWND parent = m_pParent ? m_pParent->GetHandle() : nullptr;
    if (parent && IsWindow(parent))
        CenterOverWindow(m_pParent);
    else
        CenterWindow(1, nullptr);

    FillPrivacyList();
    if (m_service != 2)
        SetAlbumInputMode(m_flags & UPLOAD_FLAG_NEW_ALBUM);
    if (!(m_flags & UPLOAD_FLAG_MULTI))
        UpdateCharCount();

    // A stored account is checked first, and the answer comes later through OnUserName. In the
    // other case the sign-in is already done and m_albums can be shown at once.
    if (m_account.AutoLogin) {
        ShowWaiting();
        StartStoredSignIn();
    } else {
        ShowSignedIn();
        if (!(m_flags & UPLOAD_FLAG_MESSAGE)) {
            // The first album is selected only when an existing one is to be used; in new-album
            // mode the box holds a typed name instead.
            FillAlbumChoice(!(m_flags & UPLOAD_FLAG_NEW_ALBUM));
            // Runs after the fill, so the proposed album name is the last text put into the box.
            SetAlbumInputMode(m_flags & UPLOAD_FLAG_NEW_ALBUM);
        }
    }

    if (m_flags & UPLOAD_FLAG_MESSAGE) {
        PubLumora::Edit2* info = Edit(E_Edt_Info);
        if (info && m_elements[E_Spn_Image] && m_elements[E_Chk_PicWait]) {
            info->SetText((std::wstring(Text("IDS_UPLOAD_TW_DESC").GetString()) + L" ").c_str());
            FocusMessage();
            UpdateCharCount();
        }
    } else if (!(m_flags & UPLOAD_FLAG_MULTI)) {
        if (PubLumora::Edit2* info = Edit(E_Edt_Info))
            info->SetHintText(Text("IDS_UPLOAD_DESC_TIPS"));
    }
    ShowPreviewSource();
    SetRootElement(m_pRoot);
    // Bound after the first texts and selections are set, so these do not reach the handlers.
    RegisterEventHandlers();
}

// The single and multi boxes share their handlers, which find the box in use through AlbumBox. The
// names must match the layout letter for letter, and OnDestroyWindow undoes the bindings.
void CQLUpload2WebDlg::RegisterEventHandlers()
{
    BindElementHandler("Btn_Colse", LUM_EVT_CLICK, &CQLUpload2WebDlg::OnCloseRequest);
    BindElementHandler("Btn_OK", LUM_EVT_CLICK, &CQLUpload2WebDlg::OnCloseRequest);
    BindElementHandler("Btn_Change", LUM_EVT_CLICK, &CQLUpload2WebDlg::OnChangeAccount);
    BindElementHandler("Btn_AutoLoginFail", LUM_EVT_CLICK, &CQLUpload2WebDlg::OnChangeAccount);
    BindElementHandler("Edt_Info", LUM_EVT_TEXT_CHANGED, &CQLUpload2WebDlg::OnInfoChanged);
    BindElementHandler("Cmb_SEdtName", LUM_EVT_COMBO_TEXT_CHANGED, &CQLUpload2WebDlg::OnAlbumTyped);
    BindElementHandler("Cmb_MEdtName", LUM_EVT_COMBO_TEXT_CHANGED, &CQLUpload2WebDlg::OnAlbumTyped);
    BindElementHandler("Btn_SAddAlbum", LUM_EVT_CLICK, &CQLUpload2WebDlg::OnAddAlbum);
    BindElementHandler("Btn_MAddAlbum", LUM_EVT_CLICK, &CQLUpload2WebDlg::OnAddAlbum);
    BindElementHandler("Cmb_SEdtName", LUM_EVT_COMBO_SELECTION_CHANGED, &CQLUpload2WebDlg::OnAlbumChosen);
    BindElementHandler("Cmb_MEdtName", LUM_EVT_COMBO_SELECTION_CHANGED, &CQLUpload2WebDlg::OnAlbumChosen);
    for (const char* name : {"Btn_Change", "Btn_Link", "Btn_Link_Cancel"})
        BindElementHandler(name, LUM_EVT_ROUTED, &CQLUpload2WebDlg::OnCursorFeedback);
    BindElementHandler("Btn_Apply", LUM_EVT_CLICK, &CQLUpload2WebDlg::OnApplyTags);
    BindElementHandler("Edt_Lable", LUM_EVT_TEXT_CHANGED, &CQLUpload2WebDlg::OnTagsChanged);
    BindElementHandler("Tmg_SelPic", LUM_EVT_GRID_VISIBLE_RANGE, &CQLUpload2WebDlg::OnVisibleRange);
    BindRunHandlers();
}

void CQLUpload2WebDlg::UpdateView()
{
    // Cancelled and finished are one-time requests: their flags are cleared after the panels are
    // switched, so the next call returns to the layout of the remaining flags. The window keeps
    // its size in these two states.
    if (m_flags & (UPLOAD_FLAG_SHOW_CANCELLED | UPLOAD_FLAG_SHOW_FINISHED)) {
        SetShown(E_Dpl_Finished, m_flags & UPLOAD_FLAG_SHOW_FINISHED);
        SetShown(E_Dpl_Canceled, m_flags & UPLOAD_FLAG_SHOW_CANCELLED);
        for (ElementId id : {E_Dpl_Mul, E_Dpl_Single, E_Dpl_POPEdt, E_Dpl_MuiPOPEdt, E_Txt_UserName,
                             E_Btn_Change, E_Pan_Line})
            SetShown(id, false);
        m_flags &= ~(UPLOAD_FLAG_SHOW_CANCELLED | UPLOAD_FLAG_SHOW_FINISHED);
        return;
    }
    // Tested before the multi flag, in the same order as in UploadWindowSize, so that panels and
    // size agree.
    if (m_flags & UPLOAD_FLAG_MESSAGE) {
        for (ElementId id :
             {E_Dpl_Mul, E_Dpl_SEdtAlbum, E_Dpl_Finished, E_Dpl_Canceled, E_Dpl_POPEdt, E_Dpl_MuiPOPEdt})
            SetShown(id, false);
        SetShown(E_Dpl_Single, true);
    } else if (m_flags & UPLOAD_FLAG_MULTI) {
        for (ElementId id : {E_Dpl_Single, E_Dpl_POPEdt, E_Dpl_MuiPOPEdt, E_Dpl_Finished, E_Dpl_Canceled})
            SetShown(id, false);
        SetShown(E_Dpl_Mul, true);
        SetShown(E_Dpl_MEdtAlbum, true);
    } else {
        for (ElementId id : {E_Dpl_Mul, E_Dpl_Finished, E_Dpl_Canceled, E_Dpl_POPEdt, E_Dpl_MuiPOPEdt})
            SetShown(id, false);
        SetShown(E_Dpl_Single, true);
        SetShown(E_Dpl_SEdtAlbum, true);
    }
    SIZE size = UploadWindowSize(m_flags);
    // The root, its panel and the native window all get the same size, so that content and frame
    // fit together.
    for (Element* e : {m_pRoot, m_elements[E_Dpl_Root]})
        if (e) {
            e->SetWidth(size.cx);
            e->SetHeight(size.cy);
        }
    if (HWND hwnd = LiveHandle())
        SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Also the base of ShowSignedIn and ShowSignInFailed, which call it and then undo the parts that
// differ. An element hidden or disabled here stays so in those states unless they turn it on
// again.
void CQLUpload2WebDlg::ShowWaiting()
{
    SetShown(E_Txt_UserName, false);
    SetShown(E_Btn_Change, false);
    SetEnabled(E_Btn_Change, false);
    SetShown(E_Pan_Line, false);
    SetShown(E_Btn_AutoLoginFail, false);
    SetShown(E_Txt_AutoLoginWait, true);
    SetShown(E_Chk_AutoLoginWait, true);
    SetChecked(E_Chk_AutoLoginWait, true);
    for (ElementId id : {E_Dpl_Wait, E_Txt_Error, E_Txt_Process, E_Btn_Retry, E_Btn_Cancel, E_Chk_Wait})
        SetShown(id, false);
    SetChecked(E_Chk_Wait, false);
    SetShown(E_Btn_Share, true);
    SetEnabled(E_Btn_Share, false);
    // Only the album panel is disabled in the multi view, while the single view loses its whole
    // panel, message box included.
    SetEnabled(m_flags & UPLOAD_FLAG_MULTI ? E_Dpl_MEdtAlbum : E_Dpl_Single, false);
}

void CQLUpload2WebDlg::ShowSignedIn()
{
    ShowWaiting();
    SetShown(E_Txt_AutoLoginWait, false);
    SetShown(E_Chk_AutoLoginWait, false);
    SetChecked(E_Chk_AutoLoginWait, false);
    if (m_elements[E_Txt_UserName])
        m_elements[E_Txt_UserName]->SetText(FormatShareText(Text("IDS_SINAWEIBO_NICKNAME"), m_account.N));
    SetShown(E_Txt_UserName, true);
    SetShown(E_Btn_Change, true);
    SetEnabled(E_Btn_Change, true);
    SetShown(E_Pan_Line, true);
    SetEnabled(E_Btn_Share, true);
    SetEnabled(m_flags & UPLOAD_FLAG_MULTI ? E_Dpl_MEdtAlbum : E_Dpl_Single, true);
    if (!(m_flags & UPLOAD_FLAG_MULTI))
        UpdateCharCount();
    // Has to follow the enabling of the panel above, or FocusMessage would find the box disabled
    // and put the request off again.
    if (m_messageFocusPending)
        FocusMessage();
}

// The message takes the focus with its text selected; while the sign-in waits the box is
// disabled and cannot, so it takes it once the user is signed in.
void CQLUpload2WebDlg::FocusMessage()
{
    PubLumora::Edit2* info = Edit(E_Edt_Info);
    // Cleared at the start, so only a disabled box leaves a request open; a missing box or
    // application drops it.
    m_messageFocusPending = false;
    if (!info || !m_pApplication)
        return;
    if (!info->IsEnabled()) {
        m_messageFocusPending = true;
        return;
    }
    m_pApplication->SetFocusedElement(info);
    // The range 0 to -1 selects the whole text, so typing replaces it.
    info->SetSel(0, -1);
}

void CQLUpload2WebDlg::ShowSignInFailed(const char* key)
{
    ShowWaiting();
    SetShown(E_Txt_AutoLoginWait, false);
    SetShown(E_Chk_AutoLoginWait, false);
    SetChecked(E_Chk_AutoLoginWait, false);
    if (Element* fail = m_elements[E_Btn_AutoLoginFail]) {
        CZelStringW text = Text(key);
        fail->SetText(text);
        fail->SetToolTip(text);
    }
    // The button shown here is bound to OnChangeAccount, so a click on the failure text opens the
    // sign-in dialog. Sharing stays disabled from ShowWaiting.
    SetShown(E_Btn_AutoLoginFail, true);
}

void CQLUpload2WebDlg::ShowAccountNotKept()
{
    IUploadMgrHost* host = m_manager ? m_manager->GetHost() : nullptr;
    if (host && m_pRoot)
        host->MessageBox(m_pRoot, Text("IDS_UPLOAD_ACCOUNT_NOT_KEPT"), 1 /* OK */, 0, 1);
}

// --- sign-in ---

void CQLUpload2WebDlg::RegisterAccountEvents(int flag)
{
    Galvane3::IGVEventServ* events = m_manager ? m_manager->GetEventServ() : nullptr;
    // m_accountEvents remembers the current state, so a second registration or removal does
    // nothing. OnChangeAccount and OnDestroyWindow rely on that.
    if (!events || m_accountEvents == (flag != 0))
        return;
    RegisterShareHandler(events, this, &CQLUpload2WebDlg::OnUserName, EVT_SHARE_NICKNAME, flag);
    RegisterShareHandler(events, this, &CQLUpload2WebDlg::OnAlbums, EVT_SHARE_ALBUMS, flag);
    m_accountEvents = flag != 0;
}

// Works on the manager and needs no dialog: the answer travels as an event payload, and OnUserName
// gets it only while the dialog is registered. A null name is sent as empty text.
void CQLUpload2WebDlg::PostUserName(CUploadMgr* manager, LONG result, const wchar_t* name)
{
    if (manager)
        PostSharePayload(manager->GetEventServ(), EVT_SHARE_NICKNAME,
                         PARAM_UPLOAD_GETNICKNAMECALLBACK(CZelStringW(name ? name : L""), result));
}

void CQLUpload2WebDlg::PostAlbums(CUploadMgr* manager, LONG result, const std::vector<ShareAlbumInfo>& albums)
{
    if (manager)
        PostSharePayload(manager->GetEventServ(), EVT_SHARE_ALBUMS,
                         PARAM_UPLOAD_ALBUMCALLBACK(result, albums));
}

void CQLUpload2WebDlg::StartStoredSignIn()
{
    if (!m_manager || !m_manager->GetLibrary())
        return;
    // An earlier connection is disconnected first, so only one is held at a time.
    DropConnection();
    CWebShareConnection* connection = nullptr;
    if (FAILED(m_manager->GetLibrary()->CreateConnection(&connection, m_service)) || !connection)
        return; // the waiting state stays until the user closes
    // Attach takes over the reference CreateConnection handed out, so no Release follows.
    m_connection.Attach(connection);
    m_connection->Connect(m_manager);
    RestoreOrFail();
}

// Hands the record's session to the connection and asks for the user's name; a session the
// connection cannot take is reported as a failed user-name request.
void CQLUpload2WebDlg::RestoreOrFail()
{
    if (FAILED(m_connection->RestoreSignIn(m_account.UI, m_account.AT, m_account.TS))) {
        // Sent as an event, so this failure goes through OnUserName like an answer from the
        // service.
        PostUserName(m_manager, SHARE_RESULT_FAILED, nullptr);
        return;
    }
    m_connection->RequestUserName(m_account.UI, &CQLUpload2WebDlg::PostUserName);
}

LONG CQLUpload2WebDlg::OnUserName(UINT, LONG, Galvane3::IGVEventParam* param)
{
    PARAM_UPLOAD_GETNICKNAMECALLBACK& info =
        Galvane3::GVEventDataCast<PARAM_UPLOAD_GETNICKNAMECALLBACK>(param);
    // An answer can arrive when the window is already gone, and there is nothing left to update
    // then.
    if (!LiveHandle())
        return 0;
    if (info.result == SHARE_RESULT_OK) {
        m_account.N = ShareTextCopy(info.name);
        // The message view has no album list, so the name completes the sign-in; the other
        // services go on to ask for their albums.
        if (m_service == 2 || (m_flags & UPLOAD_FLAG_MESSAGE))
            ShowSignedIn();
        else if (m_connection)
            m_connection->RequestAlbums(&CQLUpload2WebDlg::PostAlbums, m_account.UI);
        return 0;
    }
    // A renewal is tried only when service 4 itself refused the session and a renewal text is at
    // hand; a network error goes straight to the failure view.
    if (info.result == SHARE_RESULT_SERVICE_ERROR && m_service == 4 && !m_account.RAT.IsEmpty() &&
        m_connection && m_connection->GetSignInThread()) {
        CZelStringW renewal = m_account.RAT;
        // Cleared before the attempt, so a second refusal after RestoreOrFail finds no renewal
        // text and ends in the failure view instead of renewing again and again.
        m_account.RAT = L"";
        CZelStringW token;
        if (SUCCEEDED(m_connection->GetSignInThread()->RenewMixiSession(renewal, &token)) &&
            !token.IsEmpty()) {
            m_account.AT = token;
            int index = AccountIndexOfService(m_service);
            UploadAccountStore* store = m_manager->GetAccountStore();
            // The service may have spent the old renewal text: a renewed account that is not
            // kept is said (a disk that refuses the save is said by the host's profile service).
            if (!store ||
                store->SaveAccount(index, m_account.AT, m_account.TS, m_account.N, m_account.UI,
                                   m_connection->GetSignInThread()->GetRenewal()) == UPLOAD_ACCOUNT_NOT_KEPT)
                ShowAccountNotKept();
            // Starts the check over with the new AT; its answer comes back to this handler.
            RestoreOrFail();
            return 0;
        }
    }
    // Drops only the dialog's own copy of the credentials; the record in the account store is not
    // changed here.
    m_account.Reset();
    ShowSignInFailed(info.result == SHARE_RESULT_NETWORK_ERROR ? "IDS_SINAWEIBO_NETERROR"
                                                               : "IDS_SINAWEIBO_LOGINFAIL");
    return 0;
}

LONG CQLUpload2WebDlg::OnAlbums(UINT, LONG, Galvane3::IGVEventParam* param)
{
    PARAM_UPLOAD_ALBUMCALLBACK& info = Galvane3::GVEventDataCast<PARAM_UPLOAD_ALBUMCALLBACK>(param);
    if (!LiveHandle())
        return 0;
    if (info.result == SHARE_RESULT_OK) {
        // ShowSignedIn reads m_account.N for the user name, so the Reset must come after it.
        ShowSignedIn();
        for (const ShareAlbumInfo& album : info.albums)
            m_albums.push_back(album);
        FillAlbumChoice(!(m_flags & UPLOAD_FLAG_NEW_ALBUM));
        SetAlbumInputMode(m_flags & UPLOAD_FLAG_NEW_ALBUM);
        m_account.Reset(); // signed in: no credentials are kept
        return 0;
    }
    m_account.Reset();
    ShowSignInFailed("IDS_SINAWEIBO_LOGINFAIL");
    return 0;
}

int CQLUpload2WebDlg::OnChangeAccount(Element*, EventArgs*)
{
    // Off while the sign-in dialog is open, so a late answer for the old account does not change
    // this dialog. They are turned on again below if the window still exists.
    RegisterAccountEvents(0);
    CUploadLoginDlg* login = new CUploadLoginDlg(m_manager, this, m_service);
    login->AddRef();
    int result = login->ShowSignIn(m_pWindow);
    login->Release();
    // The window may have been closed while the modal sign-in was running, so a successful result
    // alone is not enough.
    if (result == SIGNIN_RESULT_DONE && LiveHandle()) {
        // Returns to the new-album start that OnInitWindow chose for these cases, which picking an
        // existing album may have switched off.
        if (m_service == 3 || ((m_service == 1 || m_service == 4) && m_items.size() > 1))
            m_flags |= UPLOAD_FLAG_NEW_ALBUM;
        UpdateView();
        ShowSignedIn();
        if (!(m_service == 2 && (m_flags & UPLOAD_FLAG_MESSAGE))) {
            FillAlbumChoice(!(m_flags & UPLOAD_FLAG_NEW_ALBUM));
            SetAlbumInputMode(m_flags & UPLOAD_FLAG_NEW_ALBUM);
        }
        // Album ids belong to the account they were listed for, so none may stay on the items
        // after a change.
        ClearItemsAlbumId();
    }
    if (LiveHandle())
        RegisterAccountEvents(1);
    return 0;
}

// --- closing, keys, cursor ---

int CQLUpload2WebDlg::RequestClose()
{
    bool uploaded = false;
    for (const UploadFileInfo& item : m_items)
        uploaded = uploaded || item.state == 1;
    // While a run is going and at least one item has state 1, a close request stops the run and
    // leaves the window open. In every other case the dialog ends at once.
    if ((m_flags & UPLOAD_FLAG_RUNNING) && uploaded) {
        StopRun();
        return 0;
    }
    return EndDialog(DLG_RESULT_CLOSED);
}

int CQLUpload2WebDlg::OnCloseRequest(Element*, EventArgs*)
{
    RequestClose();
    return 0;
}

bool CQLUpload2WebDlg::OnKeyEvent(Element* sender, EventArgs* args)
{
    // Comes before the Escape test, so the key still reaches an open editor although it goes no
    // further.
    DismissEditorByKey(args);
    // Escape only ever closes an item editor: the upload ends by its own buttons.
    const MSG* msg = args ? LumGetEventMessage(args) : nullptr;
    // Returning here keeps Escape from the base class's key handling.
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE)
        return true;
    return CMyLumDlg::OnKeyEvent(sender, args);
}

int CQLUpload2WebDlg::OnCursorFeedback(Element* sender, EventArgs* args)
{
    // The buttons are bound to routed events in general, and only the pointer moving over them
    // matters here.
    if (LumGetRoutedEventId(args) != LUM_ROUTED_POINTER_OVER || !m_pWindow || !sender)
        return 0;
    IUploadMgrHost* host = m_manager ? m_manager->GetHost() : nullptr;
    if (!host) {
        m_pWindow->SetCursor(nullptr);
        return 0;
    }
    // A disabled button keeps the arrow, as it does when the pointer is no longer over it.
    bool hand = sender->IsMouseOver() && sender->IsEnabled();
    m_pWindow->SetCursor(host->GetCursor(hand ? UPLOAD_HOST_CURSOR_HAND : UPLOAD_HOST_CURSOR_ARROW));
    return 0;
}

void CQLUpload2WebDlg::OnDestroyWindow()
{
    // The events go off first, so no answer reaches a dialog being taken apart. The upload thread
    // is stopped before the elements and the connection are given up, and the base class comes
    // last because m_pWindow is still used just above it.
    RegisterAccountEvents(0);
    RegisterThumbEvents(0);
    RegisterRunEvents(0);
    m_flags &= ~UPLOAD_FLAG_SHARED;
    StopUploadThread();
    TearDownFileList();
    ReleaseElements();
    UnregisterEventHandlers();
    SetRootElement(nullptr);
    DropConnection();
    WebShareLibrary* library = m_manager ? m_manager->GetLibrary() : nullptr;
    // Only service 2 prepares a merged picture, so only its dialog stops the merge thread and
    // clears its work.
    if (m_service == 2 && (m_flags & UPLOAD_FLAG_MESSAGE) && library && library->mergeThread)
        library->mergeThread->StopAndClear();
    IUploadMgrHost* host = m_manager ? m_manager->GetHost() : nullptr;
    if (m_pWindow && host)
        m_pWindow->SetCursor(host->GetCursor(UPLOAD_HOST_CURSOR_ARROW));
    CMyLumDlg::OnDestroyWindow();
}

void CQLUpload2WebDlg::BeginModal(int flag)
{
    IUploadMgrHost* host = m_manager ? m_manager->GetHost() : nullptr;
    // The host is told before the base class starts the modal state, and EndModal likewise tells
    // it before the base class ends it. A zero flag is not announced.
    if (flag && host)
        host->NotifyModal(1);
    CMyLumDlg::BeginModal(flag);
}

void CQLUpload2WebDlg::EndModal(int flag)
{
    IUploadMgrHost* host = m_manager ? m_manager->GetHost() : nullptr;
    if (flag && host)
        host->NotifyModal(0);
    CMyLumDlg::EndModal(flag);
}

// --- albums, privacy and texts ---

void CQLUpload2WebDlg::FillAlbumChoice(bool selectFirst)
{
    PubLumora::ComboBox* box = AlbumBox();
    if (!box)
        return;
    // Tells OnAlbumChosen that selection changes come from the fill and not from the user, so they
    // do not switch off new-album mode.
    m_filling = true;
    box->ClearItems();
    for (size_t i = 0; i < m_albums.size(); ++i) {
        CZelStringW text = m_albums[i].name;
        if (m_service == 1 && IsWallAlbum(m_albums[i].id)) {
            // The wall is offered only for a single file.
            if (m_items.size() > 1)
                continue;
            text = Text("IDS_ALBUM_WALLPOST");
        }
        int entry = box->AddItem(text);
        // Rows and m_albums can differ, so the index is stored with the row: with the wall at
        // index 0 and several files, row 0 carries 1.
        box->SetItemData(entry, static_cast<INT_PTR>(i));
    }
    if (selectFirst)
        box->SetSelectedIndex(0);
    m_filling = false;
}

void CQLUpload2WebDlg::FillPrivacyList()
{
    // Service 2 has neither albums nor privacy choices, so both album panels are hidden and no
    // list is filled.
    if (m_service == 2) {
        SetShown(E_Dpl_SEdtAlbum, false);
        SetShown(E_Dpl_MEdtAlbum, false);
        return;
    }
    PubLumora::ComboBox* box = PrivacyBox();
    if (!box)
        return;
    m_filling = true;
    box->ClearItems();
    for (const SharePrivacyEntry& entry : SharePrivacyEntries(m_service)) {
        int at = box->AddItem(Text(entry.key));
        // The service's own value is kept with the row, and CreateItemsAlbum and AssignAlbum read
        // it back from there.
        box->SetItemData(at, entry.value);
    }
    box->SetSelectedIndex(0);
    m_filling = false;
}

void CQLUpload2WebDlg::SetAlbumInputMode(bool newAlbum)
{
    bool multi = m_flags & UPLOAD_FLAG_MULTI;
    SetShown(multi ? E_Btn_MAddAlbum : E_Btn_SAddAlbum, !newAlbum);
    static const ElementId kMulti[] = {E_Txt_MPurview, E_Cmb_MPurview, E_tb_Desc_M, E_dp_MDesc};
    static const ElementId kSingle[] = {E_tb_Purv_S, E_Cmb_SPurview, E_tb_Desc_S, E_dp_SDesc};
    // Privacy and description are asked for a new album only; an existing one brings its own
    // value, which AssignAlbum copies to the items.
    for (ElementId id : multi ? kMulti : kSingle)
        SetShown(id, newAlbum);
    PubLumora::ComboBox* box = AlbumBox();
    if (box)
        box->SetEditMode(newAlbum);
    if (!newAlbum) {
        m_newAlbumName = L"";
        return;
    }
    SYSTEMTIME now{};
    GetSystemTime(&now);
    // GetSystemTime gives UTC, so near midnight the proposed day can differ from the local one.
    // The numbers are not padded: month 3 appears as 3, not 03.
    std::wstring name =
        std::to_wstring(now.wYear) + L"-" + std::to_wstring(now.wMonth) + L"-" + std::to_wstring(now.wDay);
    m_newAlbumName = name.c_str();
    if (box) {
        box->SetText(m_newAlbumName);
        // The proposed name is selected, so typing replaces it.
        box->SetSel(0, -1);
    }
}

int CQLUpload2WebDlg::OnAddAlbum(Element*, EventArgs*)
{
    m_flags |= UPLOAD_FLAG_NEW_ALBUM;
    // Makes the window taller before the extra rows of a new album are shown.
    UpdateView();
    SetAlbumInputMode(true);
    return 0;
}

int CQLUpload2WebDlg::OnAlbumChosen(Element*, EventArgs*)
{
    // Leaves out selections made while the list is filled, and those made when an existing album
    // is already in use and nothing has to change.
    if (m_filling || !(m_flags & UPLOAD_FLAG_NEW_ALBUM))
        return 0;
    m_flags &= ~UPLOAD_FLAG_NEW_ALBUM;
    UpdateView();
    SetAlbumInputMode(false);
    // OnAlbumTyped may have disabled the button because of an empty new name, which no longer
    // matters.
    SetEnabled(E_Btn_Share, true);
    return 0;
}

int CQLUpload2WebDlg::OnAlbumTyped(Element* sender, EventArgs*)
{
    PubLumora::ComboBox* box = AlbumBox();
    // Both name boxes are bound to this handler, and only the one of the current view counts.
    if (!box || sender != box)
        return 0;
    std::wstring raw = box->GetText();
    if (raw.size() > UPLOAD_TEXT_CHARS - 1)
        raw.resize(UPLOAD_TEXT_CHARS - 1);
    CZelStringW name = TrimShareText(raw.c_str());
    // m_newAlbumName holds the last accepted name. A trimmed text of exactly UPLOAD_ALBUM_NAME_MAX
    // characters still passes; a longer one is replaced by that last name with a beep.
    if (name.GetLength() <= UPLOAD_ALBUM_NAME_MAX) {
        m_newAlbumName = name;
    } else {
        box->SetText(m_newAlbumName);
        MessageBeep(0);
    }
    SetEnabled(E_Btn_Share, !m_newAlbumName.IsEmpty());
    return 0;
}

void CQLUpload2WebDlg::UpdateCharCount()
{
    PubLumora::Edit2* info = Edit(E_Edt_Info);
    if (!info || !m_elements[E_Txt_Num] || !m_elements[E_Txt_NumRed])
        return;
    int limit = m_service == 2 ? UPLOAD_MESSAGE_LIMIT : UPLOAD_DESCRIPTION_LIMIT;
    info->SetMaxLength(limit);
    // The trimmed length is counted, so blanks at either end do not show in the counter, although
    // SetMaxLength limits the raw text.
    int length = ReadTrimmed(E_Edt_Info, UPLOAD_TEXT_CHARS - 1).GetLength();
    std::wstring count = std::to_wstring(length) + L"/" + std::to_wstring(limit);
    m_elements[E_Txt_Num]->SetText(count.c_str());
    m_elements[E_Txt_NumRed]->SetText(count.c_str());
    // The two conditions are opposites, so one counter shows at a time. If the limit were 100, 89
    // characters would show the plain one and 90 the red one.
    SetShown(E_Txt_Num, length < limit - 10);
    SetShown(E_Txt_NumRed, length >= limit - 10);
}

int CQLUpload2WebDlg::OnInfoChanged(Element*, EventArgs*)
{
    UpdateCharCount();
    return 0;
}

void CQLUpload2WebDlg::ApplyItemTexts()
{
    // The multi view does not use the shared message box, so its items keep the texts they have.
    if (!m_elements[E_Edt_Info] || ((m_flags & UPLOAD_FLAG_MULTI) && !(m_flags & UPLOAD_FLAG_MESSAGE)))
        return;
    CZelStringW description = ReadTrimmed(E_Edt_Info, UPLOAD_TEXT_CHARS);
    if (m_service == 2) {
        CZelStringW standard = Text("IDS_UPLOAD_TW_DESC");
        // The input is already trimmed, so the standard text is trimmed for the comparison too;
        // otherwise blanks at its ends would make an untouched text look edited.
        if (description.IsEmpty() || lstrcmpW(description, TrimShareText(standard)) == 0)
            description = standard;
    } else if (description.IsEmpty()) {
        // An empty box gives the items the hint text as their description.
        description = Text("IDS_UPLOAD_DESC_TIPS");
    }
    CZelStringW title;
    if (m_manager)
        m_manager->GetAppTitle(&title);
    for (size_t i = 0; i < m_items.size(); ++i)
        SetItemTexts(static_cast<int>(i), description, title, nullptr);
}

void CQLUpload2WebDlg::CreateItemsAlbum(const wchar_t* photoId)
{
    bool multi = m_flags & UPLOAD_FLAG_MULTI;
    Element* descriptionBox = m_elements[multi ? E_Edt_MDescription : E_Edt_SDescription];
    PubLumora::ComboBox* nameBox = Combo(multi ? E_Cmb_MEdtName : E_Cmb_SEdtName);
    PubLumora::ComboBox* privacyBox = Combo(multi ? E_Cmb_MPurview : E_Cmb_SPurview);
    // All three controls are needed, and without them no album is requested.
    if (!descriptionBox || !nameBox || !privacyBox)
        return;
    // The item data is the service's own privacy value, not the row number.
    int privacy = static_cast<int>(privacyBox->GetItemData(privacyBox->GetSelectedIndex()));
    CZelStringW description = ReadTrimmed(multi ? E_Edt_MDescription : E_Edt_SDescription, UPLOAD_TEXT_CHARS);
    // Service 4 gets a description built from the application title when the user left it empty.
    if (m_service == 4 && description.IsEmpty()) {
        CZelStringW title;
        m_manager->GetAppTitle(&title);
        description = FormatShareText(Text("IDS_UPLOAD_MIXI_ALBUM"), title);
    }
    CZelStringW name = ReadTrimmed(multi ? E_Cmb_MEdtName : E_Cmb_SEdtName, UPLOAD_TEXT_CHARS);
    if (!m_connection)
        return;
    CZelStringW id;
    // Success without an id does not count. On failure the items keep their album id and privacy,
    // so ids cleared earlier stay empty.
    if (SUCCEEDED(m_connection->CreateAlbum(description, name, privacy, photoId, &id)) && !id.IsEmpty()) {
        SetItemsAlbumId(id);
        SetItemsPrivacy(privacy);
    }
}

void CQLUpload2WebDlg::AssignAlbum()
{
    if (m_flags & UPLOAD_FLAG_NEW_ALBUM) {
        // Only the privacy is set for service 3 at this point, while services 1 and 4 create the
        // album right away.
        if (m_service == 3) {
            if (PubLumora::ComboBox* privacy = PrivacyBox())
                SetItemsPrivacy(static_cast<int>(privacy->GetItemData(privacy->GetSelectedIndex())));
        } else if (m_service == 1 || m_service == 4) {
            CreateItemsAlbum(nullptr);
        }
        return;
    }
    PubLumora::ComboBox* box = AlbumBox();
    int index = box ? static_cast<int>(box->GetItemData(box->GetSelectedIndex())) : -1;
    // Without a selected row the item data means nothing, so the index becomes -1; the items then
    // get an empty album id and privacy 0.
    if (box && box->GetSelectedIndex() < 0)
        index = -1;
    bool inList = index >= 0 && index < static_cast<int>(m_albums.size());
    SetItemsAlbumId(AlbumIdAt(index));
    SetItemsPrivacy(inList ? m_albums[static_cast<size_t>(index)].value : 0);
}

// --- items ---

int CQLUpload2WebDlg::FindItem(const wchar_t* path) const
{
    // The path test sits in the loop condition, so null matches nothing. Case is ignored, and the
    // first of several equal paths is returned.
    for (size_t i = 0; path && i < m_items.size(); ++i)
        if (lstrcmpiW(m_items[i].path, path) == 0)
            return static_cast<int>(i);
    return -1;
}

// A null text leaves that field as it is, while an empty one clears it. ApplyItemTexts uses this
// to keep extraText, and an index out of range changes nothing.
void CQLUpload2WebDlg::SetItemTexts(int index, const wchar_t* description, const wchar_t* title,
                                    const wchar_t* extraText)
{
    if (index < 0 || index >= GetItemCount())
        return;
    UploadFileInfo& item = m_items[static_cast<size_t>(index)];
    if (description)
        item.description = description;
    if (title)
        item.title = title;
    if (extraText)
        item.extraText = extraText;
}

// The pointer goes into m_items and becomes invalid when the vector is cleared or grows, so it is
// not for keeping.
const UploadFileInfo* CQLUpload2WebDlg::GetItem(int index) const
{
    return index >= 0 && index < GetItemCount() ? &m_items[static_cast<size_t>(index)] : nullptr;
}

void CQLUpload2WebDlg::SetItemsAlbumId(const wchar_t* id)
{
    for (UploadFileInfo& item : m_items)
        item.albumId = id ? id : L"";
}

void CQLUpload2WebDlg::SetItemsPrivacy(int privacy)
{
    for (UploadFileInfo& item : m_items)
        item.privacy = privacy;
}

void CQLUpload2WebDlg::ClearItemsAlbumId()
{
    SetItemsAlbumId(L"");
}

// Takes an m_albums index, not a row of the box. An index out of range, such as the -1 AssignAlbum
// uses for no selection, gives an empty id.
CZelStringW CQLUpload2WebDlg::AlbumIdAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_albums.size()))
        return CZelStringW();
    return m_albums[static_cast<size_t>(index)].id;
}
