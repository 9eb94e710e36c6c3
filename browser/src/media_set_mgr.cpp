// The media-set manager: folder changes, the parse thread's steps and the notifications.
#include "browser/media_set_mgr.h"

#include <chrono>
#include <cstring>

#include "browser/db_file_op.h"
#include "browser/get_auto_group_set_thread.h"
#include "browser/my_db_mgr.h"
#include "browser/parse_photo_info_thread.h"
#include "browser/photo_browser_component.h"
#include "browser/same_path.h"
#include "browser/sgv_file_view.h"
#include "browser/thumb_loader.h"
#include "core/gv_exif_picker.h"
#include "core/gv_path.h"
#include "core/gv_photo_helper.h"
#include "core/gv_tracklog.h"
#include "win/files.h"
#include "win/system_info.h"

using namespace Galvane3;

namespace {

// m_csFolders is taken again by IsRequestCurrent and IsSameFolderList while a caller already holds
// it, so this lock has to allow re-entry on the same thread. Where locks nest, m_csGroups is taken
// before m_csFolders, and a set's own lock comes inside either. Keep that order, or the parse
// thread and a folder change can block each other.
typedef CGVAutoLock_<CGVLock> CAutoLock;

// A batch of listed photos reserves room for this many records.
const size_t kBatchReserve = MEDIASET_BATCH_SIZE;

// Counts from its construction, so it is declared at the top of the method it times. The steady
// clock keeps a change of the system time out of the result.
class CStopwatch {
public:
    int Elapsed() const
    {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
                .count());
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace

// Must run before the metadata reader fills the record. The clearing comes first because it would
// wipe the size and the 0xFFFF marks. Zero is a real Exif value for fields such as flash and white
// balance, so the marks let a field the reader left alone be told from a stored 0.
void MediaSetPrepareExifRecord(GVEXIF_INFO& exif)
{
    std::memset(&exif, 0, sizeof(exif));
    exif.dwSize = sizeof(GVEXIF_INFO);
    exif.wExposureProgram = 0xFFFF; // 11503
    exif.wMeteringMode = 0xFFFF;    // 11518
    exif.wFlash = 0xFFFF;           // 11520
    exif.wExposureMode = 0xFFFF;    // 11546
    exif.wWhiteBalance = 0xFFFF;    // 11547
    exif.wContrast = 0xFFFF;        // 11552
    exif.wSaturation = 0xFFFF;      // 11553
}

namespace {

// Both halves must be above zero as signed numbers: {1, 125} passes, while {0, 0}, {5, 0} and any
// half from 0x80000000 up fail.
bool IsPositiveRational(const DWORD value[2])
{
    return static_cast<LONG>(value[0]) > 0 && static_cast<LONG>(value[1]) > 0;
}

// The metadata cache's row holds what parsing would read from a file it was written for (same
// size and both halves of the modify time): a second start takes the fields from there. The
// cache is opened here if the thumbnail reader has not yet done so: waiting for the reader,
// which starts only once the grid has items, would parse the first photos from their files.
bool InfoFromCacheRow(CSGVFileView* view, CMediaInfo* item, tagPHOTO_INFO& info)
{
    CMyDBMgr* db = view ? view->UseDBMgr() : nullptr;
    Galvane3::IGVSQConnection* connection = db ? db->GetConnection() : nullptr;
    tagDB_FILE_INFO row;
    // Anything but a plain S_OK counts as a miss, and the caller then reads the file.
    if (!connection || CDBFileOP::GetFileInfo(connection, item->GetPath(), &row) != S_OK)
        return false;
    FILETIME modified{};
    item->GetModifyTime(&modified);
    // The row is tested against the size and modify time found when the folder was listed, so a
    // file changed since the row was written is parsed again. info is not touched until the row
    // has matched.
    if (!DBFileRowMatches(row, item->GetFileSize(), modified))
        return false;
    DBFileRowToPhotoInfo(row, info);
    return true;
}

} // namespace

// Gathers what the file yields and reports no error. An unreadable size becomes 0 by 0, and a
// failed metadata read still leaves the size in place. A null pExifInfo means there is no usable
// exposure data; the auto-group scan relies on that to leave such photos out.
void MediaSetReadPhotoInfo(const wchar_t* path, tagPHOTO_INFO& info)
{
    info.Reset();
    LONG size[2] = {0, 0};
    if (FAILED(CGVPhotoHelper::GetImageSize(path, size)))
        size[0] = size[1] = 0;
    info.nWidth = size[0];
    info.nHeight = size[1];

    GVEXIF_INFO exif;
    MediaSetPrepareExifRecord(exif);
    if (FAILED(CGVExifMetaDataPicker::GetExifMetaData(path, GVEXIF_ALL, &exif)))
        return;
    if (exif.ftShootingTime.dwLowDateTime || exif.ftShootingTime.dwHighDateTime) {
        info.bHasShootingTime = 1;
        info.ftShootingTime = exif.ftShootingTime;
    }
    // One usable value among ISO speed, exposure time and aperture is enough for a summary. With
    // none of them, maker and model are dropped too, but the shooting time set above stays.
    if (exif.dwISOSpeed == 0 && !IsPositiveRational(exif.ExposureTime) && !IsPositiveRational(exif.FNumber))
        return;
    auto* summary = new tagPHOTO_EXIF_INFO();
    summary->strMaker = exif.szMake;
    summary->strModel = exif.szModel;
    summary->strSoftware = exif.szSoftware;
    summary->nISOSpeed = exif.dwISOSpeed;
    auto copy = [](LONG out[2], const auto in[2]) {
        out[0] = static_cast<LONG>(in[0]);
        out[1] = static_cast<LONG>(in[1]);
    };
    copy(summary->ExposureTime, exif.ExposureTime);
    copy(summary->FNumber, exif.FNumber);
    copy(summary->MaxFNumber, exif.MaxAperture);
    copy(summary->ExposureBias, exif.ExposureBias);
    copy(summary->FocalLength, exif.FocalLength);
    info.pExifInfo = summary;
}

// Packs the width into the high 16 bits and the height into the low 16: 6000 by 4000 gives 6000 *
// 65536 + 4000 = 393220000. Swapped sides give another key, so portrait and landscape frames are
// kept apart. Sides beyond 65535 lose their upper bits, and photos whose size could not be read
// share key 0.
UINT MediaSetFrameSizeKey(int width, int height)
{
    // Unsigned: a width from 32768 up would overflow the signed product.
    return (static_cast<UINT>(width) & 0xFFFFu) * 65536u + (static_cast<UINT>(height) & 0xFFFFu);
}

CMediaSetMgr::CMediaSetMgr(CSGVFileView* view) : m_pView(view) {}

CMediaSetMgr::~CMediaSetMgr()
{
    ReleaseMediaInfoArray(m_selection);
    ReleaseMediaInfoArray(m_groupSelect);
    // UnInit empties this list, so references are left to drop only if it did not run or an
    // observer registered afterwards.
    for (const tagMEDIASET_OBSERVER& observer : m_observers)
        observer.pObject->Release();
}

HRESULT CMediaSetMgr::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaSetMgr || riid == IID_IUnknown)
        return GVAnswerInterface(static_cast<IMediaSetMgr*>(this), ppv);
    return E_FAIL;
}

int CMediaSetMgr::GetMediaCount()
{
    return m_pCurrentSet ? m_pCurrentSet->GetCount() : 0;
}

// Any kind other than AUTO_GROUP_KIND_GROUP_SELECT gives the selection thread. The result is null
// before Init and after UnInit.
CGetAutoGroupSetThread* CMediaSetMgr::GetAutoGroupThread(int kind) const
{
    return kind == AUTO_GROUP_KIND_GROUP_SELECT ? m_pGroupSelectThread.Get() : m_pAutoGroupThread.Get();
}

// Each part is made only if it is missing, so a second call leaves running workers alone. The set
// comes first because the workers use it as soon as they start.
int CMediaSetMgr::Init()
{
    CStopwatch watch;
    if (!m_pCurrentSet)
        m_pCurrentSet = new CMediaSetBase();
    if (!m_pParseThread) {
        m_pParseThread = new CParsePhotoInfoThread(m_pView, this);
        m_pParseThread->StartThread();
    }
    if (!m_pAutoGroupThread) {
        m_pAutoGroupThread = new CGetAutoGroupSetThread(m_pView, this, AUTO_GROUP_KIND_SELECTION);
        m_pAutoGroupThread->StartThread();
    }
    if (!m_pGroupSelectThread) {
        m_pGroupSelectThread = new CGetAutoGroupSetThread(m_pView, this, AUTO_GROUP_KIND_GROUP_SELECT);
        m_pGroupSelectThread->StartThread();
    }
    if (!m_pThumbLoader) {
        m_pThumbLoader = new CThumbLoader(m_pView, this);
        m_pThumbLoader->StartReadThread();
    }
    GV_PERFORMANCE_LOG(L"---->(TID:%d)CMediaSetMgr::Init(), time = %d \n", GetCurrentThreadId(),
                       watch.Elapsed());
    return 1;
}

// Clearing the folder list first makes a running parse request stale, so it gives up at its next
// test. The set and the view go last, because the workers reach both through this object until
// they have stopped.
void CMediaSetMgr::UnInit()
{
    {
        CAutoLock lock(m_csFolders);
        m_folders.clear();
    }
    std::vector<tagMEDIASET_OBSERVER> observers;
    // Swapped out before the releases, so a release that calls back into this object finds an
    // empty list and does not disturb the loop.
    observers.swap(m_observers);
    for (const tagMEDIASET_OBSERVER& observer : observers)
        observer.pObject->Release();

    // Every worker stops before anything it reads goes.
    if (m_pParseThread) {
        m_pParseThread->StopThread();
        m_pParseThread = nullptr;
    }
    if (m_pAutoGroupThread) {
        m_pAutoGroupThread->StopThread();
        m_pAutoGroupThread = nullptr;
    }
    if (m_pGroupSelectThread) {
        m_pGroupSelectThread->StopThread();
        m_pGroupSelectThread = nullptr;
    }
    if (m_pThumbLoader) {
        m_pThumbLoader->UnInit();
        m_pThumbLoader = nullptr;
    }
    ClearAll();
    m_pCurrentSet = nullptr;
    m_pView = nullptr;
}

HRESULT CMediaSetMgr::GetFramework(IAPPFramework** out)
{
    return m_pView ? m_pView->GetFramework(out) : E_FAIL;
}

// Succeeds only with a non-null service, so callers need to test just the result. After UnInit the
// view is gone and this fails.
HRESULT CMediaSetMgr::GetEventServ(IGVEventServ** out)
{
    if (!out)
        return E_FAIL;
    *out = nullptr;
    CGVAutoPtr<IAPPFramework> framework;
    if (FAILED(GetFramework(&framework)) || !framework)
        return E_FAIL;
    HRESULT hr = framework->GetEventServ(out);
    return SUCCEEDED(hr) && *out ? S_OK : E_FAIL;
}

int CMediaSetMgr::IsAppExiting()
{
    CGVAutoPtr<IAPPFramework> framework;
    return SUCCEEDED(GetFramework(&framework)) && framework && framework->IsAppExiting() ? 1 : 0;
}

// Replaces the folders shown: the old request is made stale, the observers are told, the old
// photos go, and the new request is posted to the parse thread. A list naming the same folders
// returns at once, so this cannot serve as a reload. An empty list clears everything and posts no
// request.
void CMediaSetMgr::ChangeFolder(const CFolderList& folders)
{
    CStopwatch watch;
    UINT serial = 0;
    if (IsSameFolderList(folders)) {
        GV_PERFORMANCE_LOG(L"---->(TID:%d)CMediaSetMgr::ChangeFolder Time = %d \n", GetCurrentThreadId(),
                           watch.Elapsed());
        return;
    }
    {
        // The parse thread tests its request and posts its progress under this lock, so once
        // the list is changed and the queued progress dropped, nothing of an older request
        // reaches the observers.
        CAutoLock lock(m_csFolders);
        m_folders = folders;
        // The serial tells apart two requests for the same folders. After A, B and A again the
        // serials are 1, 2 and 3: the first request's list matches the current one once more, but
        // its 1 does not match 3. The local copy is posted below, after the lock is released.
        serial = ++m_nRequestSerial;
        CGVAutoPtr<IGVEventServ> serv;
        if (SUCCEEDED(GetEventServ(&serv))) {
            const UINT stale[] = {EVT_MEDIASET_FOLDER_BEGIN, EVT_MEDIASET_ITEMS_ADDED,
                                  EVT_MEDIASET_ITEMS_PARSED, EVT_MEDIASET_GROUPED};
            serv->RemoveEvents(stale, 4);
        }
        // Requests still queued are stale too; they would only stop at their first test.
        if (m_pParseThread) {
            const UINT work[] = {EVT_THREAD_WORK};
            m_pParseThread->RemoveEvents(work, 1);
        }
    }
    // Observers are called while the old set is still filled and with m_csFolders released.
    Notify(MEDIASET_NOTIFY_FOLDER_CHANGING, nullptr);
    // Has to follow the change of the list. Cleared earlier, the set could still take a batch from
    // the old request, which would then show among the new folders' photos.
    ClearOldMediaSet();
    if (m_pThumbLoader)
        m_pThumbLoader->ClearAllTask();
    if (folders.empty())
        return;
    // Rows decoded for the folders left behind reach the cache before the new ones queue.
    if (m_pView && m_pView->IsDBMgrCreated() && m_pView->GetDBMgr())
        m_pView->GetDBMgr()->FlushNow();

    tagMEDIASET_NOTIFY_INFO request;
    request.folderList = folders;
    CGVAutoPtr<IGVEventParam> param = new CGVEventParam(request);
    // The serial travels with the folder list, and the parse thread hands both back to
    // IsRequestCurrent at each test.
    if (m_pParseThread)
        m_pParseThread->PostEvent(EVT_THREAD_WORK, serial, 0, param);
    GV_PERFORMANCE_LOG(L"---->(TID:%d)CMediaSetMgr::ChangeFolder Time = %d \n", GetCurrentThreadId(),
                       watch.Elapsed());
}

void CMediaSetMgr::ClearOldMediaSet()
{
    CStopwatch watch;
    {
        CAutoLock lock(m_csGroups);
        m_groups.clear();
    }
    if (m_pCurrentSet)
        m_pCurrentSet->Clear();
    GV_PERFORMANCE_LOG(L"---->(TID:%d)CMediaSetMgr::ClearOldMediaSet time %d \n", GetCurrentThreadId(),
                       watch.Elapsed());
}

// An entry without an object or callback is accepted with S_OK but not stored, and an entry
// already registered is not added again. Each stored entry therefore holds exactly one reference,
// which UnregisterObserver gives back.
HRESULT CMediaSetMgr::RegisterObserver(const tagMEDIASET_OBSERVER* observer)
{
    if (!observer)
        return E_FAIL;
    if (!observer->pObject || !observer->pfnCallback)
        return S_OK;
    for (const tagMEDIASET_OBSERVER& registered : m_observers)
        if (registered == *observer)
            return S_OK;
    observer->pObject->AddRef();
    m_observers.push_back(*observer);
    return S_OK;
}

HRESULT CMediaSetMgr::UnregisterObserver(const tagMEDIASET_OBSERVER* observer)
{
    if (!observer)
        return E_FAIL;
    for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
        if (*it == *observer) {
            // Saved because the erase invalidates the iterator. The release comes last, since it
            // may destroy the object, whose clean-up could call back into this list.
            IUnknown* object = it->pObject;
            m_observers.erase(it);
            object->Release();
            break;
        }
    }
    return S_OK;
}

// Calls the enabled observers of this code in the order they registered, until one sets handled.
// An observer removed during the round is still in the copy and may be called once more, so the
// extra references keep its object alive until the end. The result is S_OK even if nobody was
// called.
HRESULT CMediaSetMgr::Notify(int code, IGVEventParam* param)
{
    // A copy, so observers may register or unregister while they are called.
    std::vector<tagMEDIASET_OBSERVER> observers = m_observers;
    for (const tagMEDIASET_OBSERVER& observer : observers)
        observer.pObject->AddRef();
    int handled = 0;
    for (const tagMEDIASET_OBSERVER& observer : observers) {
        if (handled)
            break;
        if (observer.nCode != code || !observer.bEnabled || !observer.pObject)
            continue;
        (observer.pObject->*observer.pfnCallback)(static_cast<UINT>(code), 0, 0, param, 0, &handled);
    }
    for (const tagMEDIASET_OBSERVER& observer : observers)
        observer.pObject->Release();
    return S_OK;
}

int CMediaSetMgr::IsInCurrentFolders(const wchar_t* folder)
{
    if (!folder)
        return 0;
    CAutoLock lock(m_csFolders);
    for (const CZelStringW& shown : m_folders)
        if (SGVIsSamePath(shown, folder))
            return 1;
    return 0;
}

// Order does not matter: {B, A} equals {A, B}. With equal sizes, searching in one direction is
// enough as long as the given list names each folder once.
int CMediaSetMgr::IsSameFolderList(const CFolderList& folders)
{
    CAutoLock lock(m_csFolders);
    if (folders.size() != m_folders.size())
        return 0;
    for (const CZelStringW& folder : folders) {
        bool found = false;
        for (const CZelStringW& shown : m_folders)
            if (SGVIsSamePath(shown, folder)) {
                found = true;
                break;
            }
        if (!found)
            return 0;
    }
    return 1;
}

void CMediaSetMgr::GetFolderList(CFolderList& out)
{
    CAutoLock lock(m_csFolders);
    out = m_folders;
}

// The answer holds only while m_csFolders is held, since ChangeFolder can alter the list right
// after. Callers that post or add on the strength of it take the lock first and keep it until they
// are done. During application exit every request counts as stale, which ends the work early.
bool CMediaSetMgr::IsRequestCurrent(const CFolderList& request, UINT serial)
{
    CAutoLock lock(m_csFolders);
    return serial == m_nRequestSerial && !IsAppExiting() && IsSameFolderList(request);
}

HRESULT CMediaSetMgr::PostToUI(UINT eventType, LONG arg2, IGVEventParam* param)
{
    CGVAutoPtr<IGVEventServ> serv;
    if (FAILED(GetEventServ(&serv)))
        return E_FAIL;
    return serv->PostEvent(eventType, 0, arg2, param);
}

// The parse thread's whole job for one request: list every folder, read the photos' details, group
// them by frame size, then announce the grouping. The results of listing and parsing are not
// tested here. A folder that fails does not stop the others, and a stale request is caught by the
// tests between and inside the steps.
HRESULT CMediaSetMgr::OnParseFolders(IGVEventParam* param, UINT serial)
{
    CStopwatch watch;
    CGVAutoPtr<IGVEventServ> serv;
    if (FAILED(GetEventServ(&serv)))
        return E_FAIL;
    const tagMEDIASET_NOTIFY_INFO request = GVEventDataCast<tagMEDIASET_NOTIFY_INFO>(param);

    for (const CZelStringW& folder : request.folderList)
        EnumOneDir(folder, request.folderList, serial);

    HRESULT hr = E_FAIL;
    if (IsRequestCurrent(request.folderList, serial)) {
        // The snapshot holds its own references, so the records outlive a folder change that
        // clears the set during parsing.
        CMediaInfoArray snapshot;
        if (m_pCurrentSet)
            m_pCurrentSet->AppendTo(snapshot);
        ParseAllMedia(snapshot, request.folderList, serial);
        if (SUCCEEDED(GroupAndSortAllMedia(snapshot, request.folderList, serial))) {
            // Test and post share one lock, so a folder change comes either before the test, which
            // then fails, or after the post, where it removes the queued event.
            CAutoLock lock(m_csFolders);
            if (IsRequestCurrent(request.folderList, serial)) {
                CGVAutoPtr<IGVEventParam> grouped = new CGVEventParam(request);
                PostToUI(EVT_MEDIASET_GROUPED, 0, grouped);
                hr = S_OK;
            }
        }
        ReleaseMediaInfoArray(snapshot);
    }
    GV_PERFORMANCE_LOG(L"---->(TID:%d)CMediaSetMgr::Change folder and parse group  total time = %d,%ls\n",
                       GetCurrentThreadId(), watch.Elapsed(),
                       request.folderList.empty() ? L"" : static_cast<const wchar_t*>(request.folderList[0]));
    return hr;
}

// Lists one folder into the current set in batches, so the first photos can show before a large
// folder is finished. The folder-begin event is queued ahead of its batches. A result of S_OK does
// not mean the folder was readable: a refused listing is reported by its own event.
HRESULT CMediaSetMgr::EnumOneDir(const CZelStringW& folder, const CFolderList& request, UINT serial)
{
    CStopwatch watch;
    CGVAutoPtr<IAPPFramework> framework;
    CGVAutoPtr<IGVEventServ> serv;
    CGVAutoPtr<IAPPFileExtServ> extServ;
    CPhotoInfoCache* cache = m_pView ? m_pView->GetPhotoInfoCache() : nullptr;
    if (FAILED(GetFramework(&framework)) || FAILED(GetEventServ(&serv)) ||
        FAILED(framework->GetFileExtServ(&extServ)) || !extServ || !cache)
        return E_FAIL;

    {
        tagMEDIASET_NOTIFY_INFO begin;
        begin.strFolderPath = folder;
        CAutoLock lock(m_csFolders);
        if (!IsRequestCurrent(request, serial))
            return E_FAIL;
        CGVAutoPtr<IGVEventParam> param = new CGVEventParam(begin);
        serv->PostEvent(EVT_MEDIASET_FOLDER_BEGIN, 0, 0, param);
    }

    CMediaInfoArray batch;
    batch.reserve(kBatchReserve);
    // Adds the batch and reports it while the request is still the one shown; false when it
    // is not (the batch is then dropped).
    auto flush = [&]() -> bool {
        // The set is filled and the event queued under one lock, so a folder change cannot fall
        // between them. The batch must not be empty, because its first photo's path goes into the
        // event; both callers see to that.
        CAutoLock lock(m_csFolders);
        if (!IsRequestCurrent(request, serial) || !m_pCurrentSet)
            return false;
        m_pCurrentSet->AddRange(batch);
        tagMEDIASET_NOTIFY_INFO added;
        added.strFolderPath = folder;
        added.strFilePath = batch.front()->GetPath();
        added.nCount = static_cast<int>(batch.size());
        CGVAutoPtr<IGVEventParam> param = new CGVEventParam(added);
        serv->PostEvent(EVT_MEDIASET_ITEMS_ADDED, 0, 0, param);
        // The set took its own references in AddRange, so only the batch's are dropped here. After
        // a failed flush the release at the end of the method does this instead.
        ReleaseMediaInfoArray(batch);
        return true;
    };

    HRESULT hr = S_OK;
    WIN32_FIND_DATAW data;
    CZelStringW pattern = SGVJoinName(folder, L"*");
    HANDLE find = folder.IsEmpty() ? INVALID_HANDLE_VALUE : FindFirstFileW(pattern, &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // Only regular files are photos: a FIFO or device named like a picture would
            // block its reader for ever.
            if (data.dwFileAttributes &
                (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
                continue;
            CZelStringW path = SGVJoinName(folder, data.cFileName);
            if (!extServ->IsSupportedExtension(GVGetFileExtension(path)))
                continue;
            // The high half is widened before the shift, which would otherwise lose it: high 1 and
            // low 5 give 4294967301 bytes.
            ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) + data.nFileSizeLow;
            CMediaInfo* item = new CMediaInfo(path, size, data.ftLastWriteTime);
            // This is the batch's reference, given back when the batch is released.
            item->AddRef();
            tagPHOTO_INFO info;
            // A hit fills in the details at listing time, before the photo is reported; a miss
            // leaves them to ParseAllMedia.
            if (cache->Lookup(path, size, &data.ftLastWriteTime, &info))
                item->SetPhotoInfo(&info);
            batch.push_back(item);
            if (batch.size() >= MEDIASET_BATCH_SIZE && !flush()) {
                hr = E_FAIL;
                break;
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    } else if (!folder.IsEmpty()) {
        // Even an empty folder lists "." and "..": the folder itself cannot be read, which the
        // grid says instead of showing an empty folder.
        tagMEDIASET_NOTIFY_INFO refused;
        refused.strFolderPath = folder;
        // In this event nCount carries the system error code, not a number of photos.
        refused.nCount = static_cast<int>(GetLastError());
        TrackLogPrint(1, L"---->CMediaSetMgr::EnumOneDir: %s cannot be listed, error %d\n",
                      folder.GetString(), refused.nCount);
        CAutoLock lock(m_csFolders);
        if (IsRequestCurrent(request, serial)) {
            CGVAutoPtr<IGVEventParam> param = new CGVEventParam(refused);
            serv->PostEvent(EVT_MEDIASET_FOLDER_UNREADABLE, 0, 0, param);
        }
    }
    // Sends the last, partly filled batch. A folder without photos has none and so queues no items
    // event.
    if (SUCCEEDED(hr) && !batch.empty() && !flush())
        hr = E_FAIL;
    ReleaseMediaInfoArray(batch);
    GV_PERFORMANCE_LOG(L"---->(TID:%d)CMediaSetMgr::EnumOneDir :%ls ,time = %d\n", GetCurrentThreadId(),
                       static_cast<const wchar_t*>(folder), watch.Elapsed());
    return hr;
}

// Fills in the records that have no details yet and reports progress once per batch. Staleness is
// tested only in those reports, so after a folder change up to a batch of files may still be read
// before this stops.
HRESULT CMediaSetMgr::ParseAllMedia(const CMediaInfoArray& snapshot, const CFolderList& request, UINT serial)
{
    CStopwatch watch;
    CGVAutoPtr<IAPPFramework> framework;
    CGVAutoPtr<IGVEventServ> serv;
    CGVAutoPtr<IAPPFileExtServ> extServ;
    CPhotoInfoCache* cache = m_pView ? m_pView->GetPhotoInfoCache() : nullptr;
    if (FAILED(GetFramework(&framework)) || FAILED(GetEventServ(&serv)) ||
        FAILED(framework->GetFileExtServ(&extServ)) || !extServ || !cache)
        return E_FAIL;

    auto report = [&]() -> bool {
        CAutoLock lock(m_csFolders);
        if (!IsRequestCurrent(request, serial))
            return false;
        // The event carries no details; it only says that more records have been handled.
        CGVAutoPtr<IGVEventParam> param = new CGVEventParam(tagMEDIASET_NOTIFY_INFO());
        serv->PostEvent(EVT_MEDIASET_ITEMS_PARSED, 0, 0, param);
        return true;
    };

    int counted = 0;
    for (CMediaInfo* item : snapshot) {
        if (!item)
            break;
        // Claims the record by moving it from none to busy in one step, so a record already
        // claimed or filled is not read again.
        if (item->CompareExchangeInfoState(STATE_BUSY, STATE_NONE) == STATE_NONE) {
            tagPHOTO_INFO info;
            if (!InfoFromCacheRow(m_pView, item, info))
                MediaSetReadPhotoInfo(item->GetPath(), info);
            item->SetPhotoInfo(&info);
            FILETIME modified{};
            item->GetModifyTime(&modified);
            // Stored under the same path, size and modify time that EnumOneDir looks up, so
            // listing the folder again can skip the read.
            cache->Store(item->GetPath(), item->GetFileSize(), &modified, &info);
        }
        // Tested before the count goes up, so a full batch is reported when the next photo
        // arrives, or after the loop if none does. Twice the batch size gives two reports, with no
        // empty third one.
        if (counted >= MEDIASET_BATCH_SIZE) {
            if (!report())
                return E_FAIL;
            counted = 0;
        }
        ++counted;
    }
    if (counted > 0 && !report())
        return E_FAIL;
    GV_PERFORMANCE_LOG(L"---->(TID:%d)CMediaSetMgr::ParseAllMedia : ,time = %d\n", GetCurrentThreadId(),
                       watch.Elapsed());
    return S_OK;
}

// Puts each photo with finished details into the set for its frame size. Despite the name nothing
// is sorted: the groups keep the snapshot's order.
HRESULT CMediaSetMgr::GroupAndSortAllMedia(const CMediaInfoArray& snapshot, const CFolderList& request,
                                           UINT serial)
{
    CStopwatch watch;
    CGVAutoPtr<IAPPFramework> framework;
    CGVAutoPtr<IGVEventServ> serv;
    CGVAutoPtr<IAPPFileExtServ> extServ;
    if (FAILED(GetFramework(&framework)) || FAILED(GetEventServ(&serv)) ||
        FAILED(framework->GetFileExtServ(&extServ)) || !extServ)
        return E_FAIL;
    {
        // Held from the test to the last Add. If the folders change in between, ClearOldMediaSet
        // waits for this lock and then empties what was filled here.
        CAutoLock lock(m_csGroups);
        // A folder change empties the groups after it changed the list: a request found stale
        // here must not fill the new folders' groups.
        if (!IsRequestCurrent(request, serial))
            return E_FAIL;
        for (CMediaInfo* item : snapshot) {
            if (!item)
                break;
            // A record another thread is still filling has no dependable size yet, so it is left
            // out of the groups.
            if (item->GetInfoState() != STATE_READY)
                continue;
            tagPHOTO_INFO info;
            item->GetPhotoInfo(&info);
            CGVAutoPtr<CMediaSetBase>& group = m_groups[MediaSetFrameSizeKey(info.nWidth, info.nHeight)];
            // The map lookup creates an empty entry for a new size, and its set is made with the
            // first photo that needs it.
            if (!group)
                group = new CMediaSetBase();
            group->Add(item);
        }
    }
    GV_PERFORMANCE_LOG(L"---->(TID:%d)CMediaSetMgr::GroupAndSortAllMedia : ,time = %d\n",
                       GetCurrentThreadId(), watch.Elapsed());
    return S_OK;
}
