// The upload dialog's run: "Btn_Share" hands the items one after the other to the upload thread,
// the file-done and progress reports move the run on, the first failure stops it with a report
// and a retry, and it ends in the finished or cancelled panel. Service 2 waits for its merged
// picture; a new album of service 3 is made around the first photo and filled by the album step.
#include <string>

#include "sharing/merge_images.h"
#include "sharing/share_events.h"
#include "sharing/signin_thread.h"
#include "sharing/upload_dlg.h"
#include "sharing/upload_file_list.h"
#include "sharing/upload_mgr.h"
#include "sharing/web_share_connection.h"

using PubLumora::Element;
using PubLumora::EventArgs;

// Overall percentage, with all items weighted equally whatever their size. Item 1 of 4 with 50 of
// 200 bytes sent gives sent = 250 and all = 800, which is 31 after rounding down.
int UploadProgressPercent(int index, int count, uint64_t done, uint64_t total)
{
    if (count <= 0)
        return 0;
    if (index < 0)
        index = 0;
    if (done > total)
        done = total;
    // 128-bit products: a run of many large files cannot overflow.
    unsigned __int128 sent, all;
    // With no size known, only the finished items count: index 2 of 5 gives 40. This branch also
    // keeps the division below from having a zero divisor.
    if (total == 0) {
        sent = unsigned(index);
        all = unsigned(count);
    } else {
        sent = static_cast<unsigned __int128>(unsigned(index)) * total + done;
        all = static_cast<unsigned __int128>(unsigned(count)) * total;
    }
    unsigned __int128 percent = sent * 100 / all;
    return percent > 100 ? 100 : int(percent);
}

// --- events and handlers ---

void CQLUpload2WebDlg::RegisterRunEvents(int flag)
{
    Galvane3::IGVEventServ* events = m_manager ? m_manager->GetEventServ() : nullptr;
    if (!events || m_runEvents == (flag != 0))
        return;
    RegisterShareHandler(events, this, &CQLUpload2WebDlg::OnMergeDone, EVT_SHARE_MERGE_DONE, flag);
    RegisterShareHandler(events, this, &CQLUpload2WebDlg::OnFileDone, EVT_SHARE_FILE_DONE, flag);
    RegisterShareHandler(events, this, &CQLUpload2WebDlg::OnProgress, EVT_SHARE_PROGRESS, flag);
    m_runEvents = flag != 0;
}

void CQLUpload2WebDlg::BindRunHandlers()
{
    BindElementHandler("Btn_Share", LUM_EVT_CLICK, &CQLUpload2WebDlg::OnShare);
    BindElementHandler("Btn_Retry", LUM_EVT_CLICK, &CQLUpload2WebDlg::OnRetry);
    BindElementHandler("Btn_Cancel", LUM_EVT_CLICK, &CQLUpload2WebDlg::OnCancel);
    BindElementHandler("Btn_Link", LUM_EVT_CLICK, &CQLUpload2WebDlg::OnLink);
    BindElementHandler("Btn_Link_Cancel", LUM_EVT_CLICK, &CQLUpload2WebDlg::OnLink);
}

// --- the run ---

void CQLUpload2WebDlg::StartUpload(int first)
{
    if (!m_connection)
        return;
    // A cancel of an earlier run left the connection's abort raised.
    m_connection->ResetAbort();
    // Cleared first and set again below only if the picture is still missing, so a flag from an
    // earlier attempt cannot linger.
    m_flags &= ~UPLOAD_FLAG_PENDING_MERGE;
    if ((m_service == 2 || (m_flags & UPLOAD_FLAG_MESSAGE)) && !m_items.empty() &&
        m_items[0].path.IsEmpty()) {
        // The merged picture is not ready: the run starts when it arrives.
        m_flags |= UPLOAD_FLAG_PENDING_MERGE;
        ShowBusy();
        return;
    }
    if (!(m_flags & UPLOAD_FLAG_MULTI) || (m_flags & UPLOAD_FLAG_MESSAGE))
        ApplyItemTexts();
    // Only an empty album id asks for an assignment, so a retry keeps the album the items already
    // have.
    if (!(m_flags & UPLOAD_FLAG_MESSAGE) && !m_items.empty() && m_items[0].albumId.IsEmpty())
        AssignAlbum();
    // PostNextItem reads m_currentItem, so it has to be set before the call.
    m_currentItem = first;
    PostNextItem();
    ShowBusy();
}

// Sends item m_currentItem to the upload thread. The thread is created on first use and kept for
// the following items, while OnFileDone calls back here for each next one.
void CQLUpload2WebDlg::PostNextItem()
{
    if (!m_uploadThread) {
        CQLUploadFileThread* thread = new CQLUploadFileThread(this);
        m_uploadThread = thread;
        int started = 0;
        if (FAILED(m_uploadThread->RegisterHandlers(1)) || FAILED(m_uploadThread->Start(&started)) ||
            m_uploadThread->IsStopped()) {
            // A thread that failed to start is unhooked and dropped, so the next call tries again
            // with a new one.
            m_uploadThread->RegisterHandlers(0);
            m_uploadThread = nullptr;
        }
    }
    if (!m_uploadThread)
        return;
    if (m_connection) {
        // OnProgress and OnFileDone ignore reports unless this flag is set, so it must be raised
        // before the item is posted.
        m_flags |= UPLOAD_FLAG_RUNNING;
        ShowProgress(UploadProgressPercent(m_currentItem, GetItemCount(), 0, 0));
    }
    const UploadFileInfo* item = GetItem(m_currentItem);
    if (!item)
        return;
    // Waiting comes before clearing the stop request, so that a request left by StopRun is not
    // withdrawn from a step still in progress. The item is posted last, when the thread is ready
    // for it.
    m_uploadThread->WaitIdle();
    m_uploadThread->SetStopRequest(0);
    PostSharePayload(static_cast<Galvane3::IGVEventServ*>(m_uploadThread.Get()), EVT_WORKER_RUN, *item);
}

// Executes on the upload thread and uses only the item passed in and the connection. The 0
// returned says nothing about the upload: success or failure reaches the dialog through
// OnFileDone.
LONG CQLUpload2WebDlg::RunUploadStep(const UploadFileInfo& info)
{
    // The connection is let go only after this thread has been stopped and waited for.
    CWebShareConnection* connection = m_connection;
    if (connection)
        connection->UploadFile(info.albumId, info.path, info.description, info.title, info.extraText,
                               info.privacy);
    return 0;
}

int CQLUpload2WebDlg::OnShare(Element*, EventArgs*)
{
    m_flags &= ~UPLOAD_FLAG_RUNNING;
    m_flags |= UPLOAD_FLAG_SHARED;
    StartUpload(0);
    return 0;
}

int CQLUpload2WebDlg::OnRetry(Element*, EventArgs*)
{
    // A failure leaves m_currentItem on the item that failed. If the third of five photos fails,
    // the index is still 2, its mark is reset, and the run resumes there without sending the first
    // two again.
    SetItemState(m_currentItem, 0);
    StartUpload(m_currentItem);
    return 0;
}

// Three outcomes: with nothing uploaded the dialog closes, during a run the upload is asked to
// stop, and otherwise, as after a failure, the cancelled panel appears at once.
int CQLUpload2WebDlg::OnCancel(Element*, EventArgs*)
{
    if (UploadedCount() == 0) {
        // A running upload ends with the window.
        EndDialog(DLG_RESULT_CLOSED);
        return 0;
    }
    if (m_flags & UPLOAD_FLAG_RUNNING) {
        // This only asks for the stop. The cancelled panel follows from OnFileDone when the
        // current item's report arrives.
        StopRun();
        return 0;
    }
    ShowCancelled();
    return 0;
}

int CQLUpload2WebDlg::OnLink(Element*, EventArgs*)
{
    if (m_connection)
        m_connection->OpenServicePage();
    return 0;
}

void CQLUpload2WebDlg::StopRun()
{
    // The request is raised before the connection is cancelled, so that the failure report this
    // causes finds it set and OnFileDone shows the cancelled panel, not the error with its retry
    // button.
    if (m_uploadThread)
        m_uploadThread->SetStopRequest(1);
    if (m_connection)
        m_connection->Cancel(SHARE_CANCEL_UPLOAD);
}

// Ends the thread for good, unlike StopRun, which leaves it usable. The connection must still
// exist here, as the thread may be inside RunUploadStep.
void CQLUpload2WebDlg::StopUploadThread()
{
    if (!m_uploadThread)
        return;
    if (m_connection) {
        // Raises the abort and ends the upload the library still runs.
        m_connection->Cancel(SHARE_CANCEL_UPLOAD);
        CQLWeiboLoginThread* signin = m_connection->GetSignInThread();
        if (signin && signin->GetExitCtrl())
            signin->GetExitCtrl()->Raise();
    }
    // The abort above comes first so that WaitIdle does not sit through a whole upload. Handlers
    // are removed before the wait so no further item is taken up, and the thread is let go only
    // after Stop.
    m_uploadThread->RegisterHandlers(0);
    m_uploadThread->WaitIdle();
    m_uploadThread->Stop();
    m_uploadThread = nullptr;
}

// --- reports ---

LONG CQLUpload2WebDlg::OnMergeDone(UINT, LONG, Galvane3::IGVEventParam* param)
{
    PARAM_UPLOAD_MERGEIMGCALLBACK& merge = Galvane3::GVEventDataCast<PARAM_UPLOAD_MERGEIMGCALLBACK>(param);
    if (!LiveHandle())
        return 0;
    if (merge.result == MERGE_RESULT_PREVIEW_FAILED) {
        IUploadMgrHost* host = m_manager ? m_manager->GetHost() : nullptr;
        if (host) {
            CZelStringW folder;
            host->GetIconsFolder(&folder);
            std::wstring icon = std::wstring(folder.GetString()) + L"/IconNoThumb.png";
            CUploadImageData* image = nullptr;
            if (SUCCEEDED(host->LoadThumbnail(icon.c_str(), &image)) && image)
                ShowPreview(image);
            // LoadThumbnail left a reference with this function, so it is released here even if
            // the call reported failure but still filled the pointer.
            if (image)
                image->Release();
        }
        return E_FAIL;
    }
    if (merge.result == MERGE_RESULT_SHARE_FAILED) {
        // A waiting run will not start.
        m_flags &= ~UPLOAD_FLAG_PENDING_MERGE;
        return E_FAIL;
    }
    if (merge.preview) {
        ShowPreview(merge.preview);
        return 0;
    }
    if (m_items.empty())
        return 0;
    // StartUpload takes an empty path on item 0 as "not merged yet". If the user has not pressed
    // share, storing the path is all that is needed, and a later StartUpload goes ahead without
    // waiting.
    m_items[0].path = ShareTextCopy(merge.path);
    if (!(m_flags & UPLOAD_FLAG_PENDING_MERGE))
        return 0;
    // The parked run goes on only if the picture is really on disk. It then takes the same steps
    // as OnShare.
    if (ShareFileExists(m_items[0].path)) {
        m_flags &= ~UPLOAD_FLAG_RUNNING;
        m_flags |= UPLOAD_FLAG_SHARED;
        StartUpload(0);
    } else {
        m_flags &= ~UPLOAD_FLAG_PENDING_MERGE;
    }
    return 0;
}

LONG CQLUpload2WebDlg::OnProgress(UINT, LONG, Galvane3::IGVEventParam* param)
{
    PARAM_UPLOAD_ONEFILE_CALLBACK& progress = Galvane3::GVEventDataCast<PARAM_UPLOAD_ONEFILE_CALLBACK>(param);
    // Progress that arrives after the run has ended must not overwrite the text of the panel now
    // shown.
    if (!LiveHandle() || !(m_flags & UPLOAD_FLAG_RUNNING))
        return 0;
    ShowProgress(UploadProgressPercent(m_currentItem, GetItemCount(), progress.done, progress.total));
    return 0;
}

// Moves the run on by one item per report: it marks the item, then posts the next one or shows the
// closing panel. m_currentItem is the only link between a report and its item, so just one upload
// may be under way at a time.
LONG CQLUpload2WebDlg::OnFileDone(UINT, LONG, Galvane3::IGVEventParam* param)
{
    PARAM_UPLOAD_CALLBACK& done = Galvane3::GVEventDataCast<PARAM_UPLOAD_CALLBACK>(param);
    // A report with no run under way (or of an item no longer listed) moves nothing.
    if (!LiveHandle() || !(m_flags & UPLOAD_FLAG_RUNNING) || !GetItem(m_currentItem))
        return 0;
    // Read up front, because PostNextItem clears the request.
    bool stopping = m_uploadThread && m_uploadThread->GetStopRequest();
    if (done.result != SHARE_RESULT_OK) {
        SetItemState(m_currentItem, 2);
        if (stopping)
            ShowCancelled();
        else
            ShowFailureReport();
        return 0;
    }
    // Only the first photo can make the album, since creating it needs the id of an uploaded
    // photo. Each later photo is added by its own album step after its upload.
    if (m_service == 3 && (m_flags & UPLOAD_FLAG_NEW_ALBUM) && m_connection) {
        // The photo is uploaded whatever happens to the album: a miss is reported at the end.
        if (m_currentItem == 0) {
            CreateItemsAlbum(done.id);
            // An album id still empty after the attempt means the album was not made. The flag is
            // only ever raised here, so a later success does not hide an earlier miss.
            m_albumFailed = m_albumFailed || m_items[0].albumId.IsEmpty();
        } else if (FAILED(m_connection->FlickrAlbumStep(done.id, m_items[size_t(m_currentItem)].albumId))) {
            m_albumFailed = true;
        }
    }
    SetItemState(m_currentItem, 1);
    ++m_currentItem;
    // The index has already moved on, so the finished item counts in full: after the first of four
    // the text reads 25%, after the last 100%.
    ShowProgress(UploadProgressPercent(m_currentItem, GetItemCount(), 0, 0));
    // A stop request matters only while items remain. If the last one succeeded despite it,
    // everything is uploaded and the finished panel is shown.
    if (m_currentItem < GetItemCount()) {
        if (stopping)
            ShowCancelled();
        else
            PostNextItem();
        return 0;
    }
    ShowFinished();
    return 0;
}

// --- views ---

int CQLUpload2WebDlg::UploadedCount() const
{
    int uploaded = 0;
    // State 1 means uploaded, 2 failed and 0 not sent or reset for a retry. The comparison adds 1
    // for each match.
    for (const UploadFileInfo& item : m_items)
        uploaded += item.state == 1;
    return uploaded;
}

// Keeps the item and its list entry in step. An index outside the list is ignored, and an item
// without a list entry still gets its state, on which UploadedCount depends.
void CQLUpload2WebDlg::SetItemState(int index, int state)
{
    if (index < 0 || index >= GetItemCount())
        return;
    m_items[size_t(index)].state = state;
    if (CUpdateDataItem* entry = GetListItem(index))
        entry->SetMarks(state);
}

void CQLUpload2WebDlg::ShowProgress(int percent)
{
    if (m_elements[E_Txt_Process])
        m_elements[E_Txt_Process]->SetText((std::to_wstring(percent) + L"%").c_str());
}

void CQLUpload2WebDlg::ShowBusy()
{
    SetShown(E_Dpl_Wait, true);
    SetShown(E_Txt_Error, false);
    SetShown(E_Txt_Process, true);
    SetShown(E_Btn_Share, false);
    SetShown(E_Btn_Retry, false);
    SetShown(E_Btn_Cancel, true);
    SetShown(E_Chk_Wait, true);
    SetChecked(E_Chk_Wait, true);
    SetEnabled(E_Btn_Change, false);
    // The album and text fields are locked during the run, in whichever of the two layouts is in
    // use, since the item texts have already been taken over.
    SetEnabled(m_flags & UPLOAD_FLAG_MULTI ? E_Dpl_MEdtAlbum : E_Dpl_Single, false);
    for (int i = 0; i < GetItemCount(); ++i)
        if (CUpdateDataItem* entry = GetListItem(i))
            entry->HideEditButton();
}

// Shared ending of the finished and cancelled panels, with `endFlag` telling which. Clearing the
// running flag makes later reports fall through without effect.
void CQLUpload2WebDlg::ShowRunEnd(int endFlag)
{
    m_flags &= ~UPLOAD_FLAG_RUNNING;
    m_flags |= endFlag;
    UpdateView();
    // Set after UpdateView so that these calls decide what is visible: OK replaces the run's
    // buttons and the wait area.
    SetShown(E_Btn_OK, true);
    for (ElementId id : {E_Btn_Cancel, E_Btn_Share, E_Dpl_Wait})
        SetShown(id, false);
}

void CQLUpload2WebDlg::ShowCancelled()
{
    ShowRunEnd(UPLOAD_FLAG_SHOW_CANCELLED);
    if (m_elements[E_Txt_Cancel])
        m_elements[E_Txt_Cancel]->SetText(FormatShareCounts(Text("IDS_UPLOAD_REPORT_2"), {UploadedCount()}));
}

void CQLUpload2WebDlg::ShowFinished()
{
    ShowRunEnd(UPLOAD_FLAG_SHOW_FINISHED);
    // "Shared" would be untrue while photos of the new album are not in it.
    if (m_albumFailed && m_elements[E_Txt_Finish])
        m_elements[E_Txt_Finish]->SetText(Text("IDS_UPLOAD_ALBUM_FAILED"));
}

void CQLUpload2WebDlg::ShowFailureReport()
{
    // With the flag down, a press on cancel goes to the cancelled panel or closes the dialog, and
    // does not wait for a report that will not come.
    m_flags &= ~UPLOAD_FLAG_RUNNING;
    SetShown(E_Dpl_Wait, true);
    SetShown(E_Txt_Error, true);
    SetShown(E_Txt_Process, false);
    SetShown(E_Btn_Share, false);
    SetShown(E_Btn_Cancel, true);
    SetShown(E_Btn_Retry, true);
    SetShown(E_Chk_Wait, false);
    SetChecked(E_Chk_Wait, false);
    if (!m_elements[E_Txt_Error])
        return;
    int uploaded = UploadedCount();
    // A single item needs no numbers. Otherwise the second number covers the failed item and those
    // not yet sent: if the third of five fails, the text gets 2 and 3.
    CZelStringW report = GetItemCount() == 1 ? Text("IDS_UPLOAD_REPORT_3")
                                             : FormatShareCounts(Text("IDS_UPLOAD_REPORT_1"),
                                                                 {uploaded, GetItemCount() - uploaded});
    m_elements[E_Txt_Error]->SetText(report);
}
