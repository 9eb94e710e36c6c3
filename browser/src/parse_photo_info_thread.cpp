// The parse thread: requests on its own queue, progress notifications on the UI thread.
#include "browser/parse_photo_info_thread.h"

#include "browser/sgv_file_view.h"
#include "xml/com.h"

using namespace Galvane3;

// Connects the media-set manager to two event queues. Work requests arrive on the thread's own
// queue and go to the manager's OnParseFolders, while progress events arrive through the
// framework's event service and are passed to its Notify with a matching code. StartThread and
// StopThread wrap the base thread's start and stop with the registration of these handlers.
CParsePhotoInfoThread::CParsePhotoInfoThread(CSGVFileView* view, CMediaSetMgr* manager)
    : m_pManager(manager), m_pView(view)
{
}

void CParsePhotoInfoThread::OnThreadStart()
{
    // COM is set up per thread, so this has to run on the worker itself, paired with
    // CoUninitialize in OnThreadEnd.
    CoInitialize(nullptr);
}

void CParsePhotoInfoThread::OnThreadEnd()
{
    CoUninitialize();
}

// The same list serves both directions, so an event added here is also removed on stop. Without a
// view, framework or event service nothing is registered, not even the work handler.
HRESULT CParsePhotoInfoThread::RegisterHandlers(int on)
{
    CGVAutoPtr<IAPPFramework> framework;
    CGVAutoPtr<IGVEventServ> serv;
    if (!m_pView || FAILED(m_pView->GetFramework(&framework)) || !framework ||
        FAILED(framework->GetEventServ(&serv)) || !serv)
        return E_FAIL;
    typedef LONG (CParsePhotoInfoThread::*Handler)(UINT, LONG, IGVEventParam*);
    auto apply = [on](IGVEventServ* target, Handler handler, UINT type, CParsePhotoInfoThread* self) {
        // A new entry is made for removal too, so it is the object, method and type that identify
        // a handler, not the entry's address.
        CGVAutoPtr<IGVEventHandler> entry = new CGVEvetnHandler(self, handler, type);
        if (on)
            target->RegisterObserver(entry);
        else
            target->UnregisterObserver(entry);
    };
    apply(this, &CParsePhotoInfoThread::OnWork, EVT_THREAD_WORK, this);
    apply(serv, &CParsePhotoInfoThread::OnFolderBegin, EVT_MEDIASET_FOLDER_BEGIN, this);
    apply(serv, &CParsePhotoInfoThread::OnItemsAdded, EVT_MEDIASET_ITEMS_ADDED, this);
    apply(serv, &CParsePhotoInfoThread::OnItemsParsed, EVT_MEDIASET_ITEMS_PARSED, this);
    apply(serv, &CParsePhotoInfoThread::OnGrouped, EVT_MEDIASET_GROUPED, this);
    apply(serv, &CParsePhotoInfoThread::OnFolderUnreadable, EVT_MEDIASET_FOLDER_UNREADABLE, this);
    return S_OK;
}

HRESULT CParsePhotoInfoThread::StartThread()
{
    // Handlers come before the start, so that the first request finds OnWork in place.
    RegisterHandlers(1);
    int started = 0;
    return Start(&started);
}

HRESULT CParsePhotoInfoThread::StopThread()
{
    RegisterHandlers(0);
    HRESULT hr = Stop();
    // Cleared after Stop, since a running OnWork still uses the manager. Later calls get E_FAIL.
    m_pManager = nullptr;
    return hr;
}

LONG CParsePhotoInfoThread::OnWork(UINT serial, LONG, IGVEventParam* param)
{
    // The event's first number is handed on as the serial of the parse request.
    return m_pManager ? m_pManager->OnParseFolders(param, serial) : E_FAIL;
}

LONG CParsePhotoInfoThread::NotifyManager(int code, IGVEventParam* param)
{
    // E_FAIL so that other handlers of the event still run.
    if (!param || !m_pManager)
        return E_FAIL;
    m_pManager->Notify(code, param);
    return S_OK;
}

LONG CParsePhotoInfoThread::OnFolderBegin(UINT, LONG, IGVEventParam* param)
{
    return NotifyManager(MEDIASET_NOTIFY_FOLDER_BEGIN, param);
}

LONG CParsePhotoInfoThread::OnItemsAdded(UINT, LONG, IGVEventParam* param)
{
    return NotifyManager(MEDIASET_NOTIFY_ITEMS_ADDED, param);
}

LONG CParsePhotoInfoThread::OnItemsParsed(UINT, LONG, IGVEventParam* param)
{
    return NotifyManager(MEDIASET_NOTIFY_ITEMS_PARSED, param);
}

LONG CParsePhotoInfoThread::OnGrouped(UINT, LONG, IGVEventParam* param)
{
    return NotifyManager(MEDIASET_NOTIFY_GROUPED, param);
}

LONG CParsePhotoInfoThread::OnFolderUnreadable(UINT, LONG, IGVEventParam* param)
{
    return NotifyManager(MEDIASET_NOTIFY_FOLDER_UNREADABLE, param);
}
