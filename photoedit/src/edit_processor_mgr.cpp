// The edit engine: two render channels, their queues, the synchronous requests and the
// listeners of rendered results.
#include "photoedit/edit_processor_mgr.h"

#include <new>

#include "core/gv_event_param.h"
#include "photoedit/edit_image_thread.h"
#include "photoedit/negatron_processor.h"
#include "photoedit/retaska_mgr.h"
#include "win/messages.h"

using namespace Galvane3;

namespace {

// Runs edit renders on two channels, preview and full size, each with its own queue, worker
// thread, processor and event. Apply records the wanted operation and Submit queues a task; a
// render pass then takes the newest task, develops it and stores the picture in the media record.
// A waiting request blocks while the display is still drawn, then picks up the outcome and calls
// the listeners itself; other outcomes are posted as events. Init must succeed before requests can
// be rendered, and Stop takes everything down in reverse order. Data shared between threads is
// guarded by separate locks for queue, outcome, current operation and listeners.
bool EventSignalled(ZELEVENT event)
{
    return event && ZelWaitEvent(event, 0) == ZEL_WAIT_OBJECT_0;
}

// Blocks the UI thread until `ready` answers true, keeping the display drawn (the busy panel
// and cursor stay on screen); input stays queued.
template <class Ready> void DrawingWait(Ready ready)
{
    NR_WAIT_ITEM item;
    // The lambda captures nothing, so it converts to a plain function pointer; the callable
    // travels through context. Pointing at the local parameter works because the wait ends before
    // this function returns.
    item.ready = [](void* context) -> BOOL { return (*static_cast<Ready*>(context))() ? TRUE : FALSE; };
    item.context = &ready;
    NrWaitDrawing(1, &item, INFINITE);
}

// A copy of the operation with a parameter block of its own: the development writes a measured
// or corrected white balance back into the block it is given, and the same operation may be
// developing on the other channel or read on the UI thread at that moment.
CGVAutoPtr<CEditOperation> PrivateCopy(CEditOperation* operation)
{
    CGVAutoPtr<CEditOperation> copy(new (std::nothrow) CEditOperation());
    if (!copy)
        return copy;
    *copy = *operation;
    // The assignment above does not guarantee a separate parameter block, so one is built here. If
    // that fails, an empty pointer comes back, as a render on the shared block could change it
    // under another reader.
    if (operation->GetParam()) {
        CGVAutoPtr<CRawEditParam> params(new (std::nothrow) CRawEditParam(operation->GetParam()));
        if (!params)
            return CGVAutoPtr<CEditOperation>();
        copy->SetParam(params);
    }
    return copy;
}

// The return value tells whether the event was posted. The render's own outcome travels inside the
// event as info.hr.
HRESULT PostNotify(CRetaskaMgr* manager, UINT eventId, CPhotoEditTask* task, HRESULT result)
{
    CAppAssistWnd* assist = manager ? manager->GetAssistWnd() : nullptr;
    if (!assist)
        return E_FAIL;
    EDIT_NOTIFY_INFO info;
    info.pTask = task;
    info.hr = result;
    CGVAutoPtr<IGVEventParam> param = new (std::nothrow) CGVEventParam(info);
    if (!param)
        return E_FAIL;
    return assist->PostEvent(eventId, 0, 0, param);
}

} // namespace

CEditProcessorMgr::CEditProcessorMgr(CRetaskaMgr* manager) : m_pManager(manager) {}

CEditProcessorMgr::~CEditProcessorMgr()
{
    // A session that never ran Stop (an Init that failed half-way does).
    for (Channel* channel : {&m_preview, &m_full}) {
        if (channel->event)
            ZelCloseEvent(channel->event);
        channel->event = nullptr;
    }
}

HRESULT CEditProcessorMgr::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_CEditProcessorMgr || riid == IID_IUnknown)
        return GVAnswerInterface(static_cast<IEditEngine*>(this), ppv);
    return E_FAIL;
}

// Answers null for an unknown kind, and the callers check for it.
CEditProcessorMgr::Channel* CEditProcessorMgr::ChannelOf(int kind)
{
    if (kind == EDIT_CHANNEL_FULL)
        return &m_full;
    if (kind == EDIT_CHANNEL_PREVIEW)
        return &m_preview;
    return nullptr;
}

CEditImageThread* CEditProcessorMgr::GetThread(int kind)
{
    Channel* channel = ChannelOf(kind);
    return channel ? channel->thread.Get() : nullptr;
}

CEditProcessorBase* CEditProcessorMgr::GetProcessor(int kind)
{
    Channel* channel = ChannelOf(kind);
    return channel ? channel->processor.Get() : nullptr;
}

// A channel that does not exist or has no event counts as idle, so nobody waits for a render that
// cannot come.
bool CEditProcessorMgr::IsChannelIdle(int kind)
{
    Channel* channel = ChannelOf(kind);
    return !channel || !channel->event || EventSignalled(channel->event);
}

// Both channels get the same kind of processor. The manager's closed flag goes along, so that a
// running development can notice the session closing.
CEditProcessorBase* CEditProcessorMgr::MakeProcessor(int)
{
    return new (std::nothrow) CNegatronProcessor(nullptr, m_pManager ? m_pManager->GetClosedFlag() : nullptr);
}

CGVAutoPtr<IEditEngineWindow> CEditProcessorMgr::GetEditWindow()
{
    CGVAutoPtr<IEditEngineWindow> window;
    IEditFrame* frame = m_pManager ? m_pManager->GetEditFrame() : nullptr;
    if (frame && FAILED(frame->QueryInterface(IID_IEditEngineWindow, reinterpret_cast<void**>(&window))))
        window = nullptr;
    return window;
}

// Builds events first, then processors, then threads, because a render pass uses both of the
// others as soon as its thread runs. Parts that already exist are kept. After a failure the parts
// made so far stay in place for Stop to take down.
HRESULT CEditProcessorMgr::Init()
{
    for (Channel* channel : {&m_full, &m_preview}) {
        if (!channel->event)
            channel->event = ZelCreateEvent(TRUE, TRUE);
        if (!channel->event)
            return E_FAIL;
    }
    for (Channel* channel : {&m_full, &m_preview}) {
        if (channel->processor)
            continue;
        CGVAutoPtr<CEditProcessorBase> processor(MakeProcessor(channel->kind));
        if (!processor || !processor->Start())
            return E_FAIL;
        channel->processor = processor.Get();
    }
    for (Channel* channel : {&m_full, &m_preview}) {
        if (channel->thread)
            continue;
        CGVAutoPtr<CEditImageThread> thread(new (std::nothrow)
                                                CEditImageThread(this, m_pManager, channel->kind));
        if (!thread)
            return E_FAIL;
        // Stored before it is started, so Stop still finds the thread when StartThread fails.
        channel->thread = thread.Get();
        if (FAILED(thread->StartThread()))
            return E_FAIL;
    }
    return S_OK;
}

// The order matters: listeners go first so that no further results reach them, then running work
// is told to abort and queued work is dropped. Threads stop before processors and events are
// released, since a pass in progress uses both.
HRESULT CEditProcessorMgr::Stop()
{
    ClearPendingAndLast(m_full);
    ClearPendingAndLast(m_preview);
    ClearEditListeners();
    // A running development ends at its next abort poll.
    for (Channel* channel : {&m_preview, &m_full})
        if (channel->processor)
            channel->processor->SetAbort();
    for (Channel* channel : {&m_preview, &m_full}) {
        CGVAutoLock_<CGVLock> guard(channel->queueLock);
        channel->queue.clear();
    }
    for (Channel* channel : {&m_preview, &m_full}) {
        if (channel->thread) {
            channel->thread->StopThread();
            channel->thread = nullptr;
        }
    }
    for (Channel* channel : {&m_preview, &m_full}) {
        if (channel->processor) {
            channel->processor->Finish();
            channel->processor = nullptr;
        }
    }
    for (Channel* channel : {&m_full, &m_preview}) {
        if (channel->event)
            ZelCloseEvent(channel->event);
        channel->event = nullptr;
    }
    // A null operation clears the full-size operation as well as the current one.
    SetCurrentOperation(nullptr);
    return S_OK;
}

void CEditProcessorMgr::ShowBusy()
{
    CGVAutoPtr<IEditEngineWindow> window = GetEditWindow();
    if (!window)
        return;
    window->ShowBusyIndicator(true);
    // The cursor is saved just once per busy period. A second call before HideBusy would otherwise
    // save the busy cursor as the one to restore.
    if (!m_bBusyShown) {
        int kind = window->GetCursorKind();
        // Neither of these is a cursor to come back to, so the normal one is saved in their place.
        if (kind == EDIT_CURSOR_NONE || kind == EDIT_CURSOR_BUSY) {
            window->SetCursorKind(EDIT_CURSOR_NORMAL);
            kind = EDIT_CURSOR_NORMAL;
        }
        m_nSavedCursor = kind;
    }
    window->SetCursorKind(EDIT_CURSOR_BUSY);
    m_bBusyShown = true;
    // What just changed is drawn before the thread blocks.
    NrFlushDisplay();
}

void CEditProcessorMgr::HideBusy()
{
    CGVAutoPtr<IEditEngineWindow> window = GetEditWindow();
    if (!window)
        return;
    window->ShowBusyIndicator(false);
    // Without a matching ShowBusy there is no saved cursor for this period, so the present one is
    // left alone.
    if (m_bBusyShown)
        window->SetCursorKind(m_nSavedCursor);
    m_bBusyShown = false;
}

// Answers 0 when there are no parameters, no media record or no memory. With both channels
// requested, the answer is that of the full-size one, which is submitted last.
int CEditProcessorMgr::Apply(CRawEditParam* params, const EditApplyRequest& request)
{
    CGVAutoPtr<CMediaInfo> record;
    if (!params || !m_pManager || !m_pManager->GetMediaInfo(&record) || !record)
        return 0;
    if (request.nWait)
        ShowBusy();
    CGVAutoPtr<CEditOperation> operation(new (std::nothrow) CEditOperation());
    if (!operation) {
        if (request.nWait)
            HideBusy();
        return 0;
    }
    operation->SetParam(params);
    operation->m_nFlags = request.nOpKind;
    operation->m_nPanelKey = request.nPanelKey;
    // Done before anything is queued, because IsStale compares each full-size task with the
    // current operation. The full-size operation is replaced only when this request renders that
    // size.
    SetCurrentOperation(operation, (request.nChannels & EDIT_APPLY_FULL) != 0);
    int result = 0;
    if (request.nChannels & EDIT_APPLY_PREVIEW)
        result = Submit(request.nWait, record, EDIT_CHANNEL_PREVIEW, operation, request.nCropMode);
    if (request.nChannels & EDIT_APPLY_FULL) {
        // The preview's dispatch took the busy state down; the full-size render is still ahead.
        if (request.nWait && (request.nChannels & EDIT_APPLY_PREVIEW))
            ShowBusy();
        result = Submit(request.nWait, record, EDIT_CHANNEL_FULL, operation, request.nCropMode);
    }
    // Also when no result came to take it down (a channel without thread, a closing session).
    if (request.nWait && m_bBusyShown)
        HideBusy();
    return result;
}

// Without wait it answers 1 as soon as the task was handed to QueueTask. With wait, 1 does not
// mean that the render succeeded: its HRESULT goes to the listeners, while 0 reports, among
// others, a session that ended first.
int CEditProcessorMgr::Submit(int wait, CMediaInfo* record, int kind, CEditOperation* operation, int cropMode)
{
    CGVAutoPtr<CPhotoEditTask> task(new (std::nothrow)
                                        CPhotoEditTask(operation, record, kind, wait, cropMode));
    if (!task)
        return 0;
    const int queued = QueueTask(task);
    if (!wait)
        return 1;
    Channel* channel = ChannelOf(kind);
    if (!channel)
        return 0;
    int result = 1;
    ZELEVENT session = m_pManager ? m_pManager->GetSessionEvent() : nullptr;
    if (channel->event) {
        if (!session) {
            result = 0;
        } else if (queued) {
            // The channel event alone could be set by a pass that found the queue empty just
            // before this task went in; the task's own mark says when it is done.
            ZELEVENT event = channel->event;
            // A plain pointer is enough here, since the task variable above holds its reference
            // for the whole wait.
            CPhotoEditTask* mine = task;
            DrawingWait([&]() {
                // The finished mark is tested together with the event because Render sets the mark
                // first and the event last. When both hold, the pass has already stored its
                // outcome for the code below.
                if (mine->IsFinished() && EventSignalled(event)) {
                    result = 1;
                    return true;
                }
                // Ends the wait when the session closes, as the render may then never finish.
                if (EventSignalled(session)) {
                    result = 0;
                    return true;
                }
                return false;
            });
        }
    }
    std::unique_ptr<RawEditParamBlock> pending;
    {
        // The block is moved out under the lock and handed to the window after it is released, so
        // the window's code never runs while the render thread could need this lock.
        CGVAutoLock_<CGVLock> guard(channel->pendingLock);
        pending = std::move(channel->pending);
    }
    if (pending) {
        CGVAutoPtr<IEditEngineWindow> window = GetEditWindow();
        if (window)
            window->TakeResolvedParams(pending.get());
    }
    EDIT_NOTIFY_INFO info;
    {
        CGVAutoLock_<CGVLock> guard(channel->lastLock);
        info.pTask = channel->lastTask.Get();
        info.hr = channel->lastResult;
        // Emptied while it is read, so a later wait cannot pick up the same outcome again.
        channel->lastTask = nullptr;
        channel->lastResult = E_FAIL;
    }
    if (info.pTask) {
        CGVAutoPtr<IGVEventParam> param = new (std::nothrow) CGVEventParam(info);
        // Called directly, so the listeners have run before Submit returns. They also run after
        // the window has received any corrected parameters from above.
        if (param)
            OnEditDone(param);
    }
    return result;
}

// Answers 0 for a null task, an unknown channel or one without a thread, and 1 once the task is
// queued.
int CEditProcessorMgr::QueueTask(CPhotoEditTask* task)
{
    Channel* channel = task ? ChannelOf(task->GetKind()) : nullptr;
    if (!channel || !channel->thread)
        return 0;
    {
        CGVAutoLock_<CGVLock> guard(channel->queueLock);
        // A new request replaces those still queued. Work that is already running is not stopped
        // here.
        channel->queue.clear();
    }
    if (task->IsWaiting()) {
        CEditImageThread* thread = channel->thread;
        // A waiting task lets the running pass end first. Clearing the stored outcome afterwards
        // keeps Submit from taking what that earlier pass left behind.
        DrawingWait([thread]() { return !thread->IsBusy() || thread->IsStopped(); });
        ClearPendingAndLast(*channel);
    }
    {
        CGVAutoLock_<CGVLock> guard(channel->queueLock);
        channel->queue.push_back(CGVAutoPtr<CPhotoEditTask>(task));
    }
    // Reset after the task is in the queue, so that a signal left from an earlier pass does not
    // count for this one.
    if (channel->event)
        ZelResetEvent(channel->event);
    // An abort flag still set from before would end the new development at its first poll.
    if (channel->processor)
        channel->processor->ClearAbort();
    // Posted last, when the queue, event and abort flag are ready for the pass it starts.
    channel->thread->PostEvent(EVT_EDIT_PROCESS, 0, 0, nullptr);
    return 1;
}

void CEditProcessorMgr::ClearPendingAndLast(Channel& channel)
{
    {
        // The two locks are taken one after the other and never held together, so no lock order
        // has to be kept between them. E_FAIL stands for no outcome yet.
        CGVAutoLock_<CGVLock> guard(channel.pendingLock);
        channel.pending.reset();
    }
    CGVAutoLock_<CGVLock> guard(channel.lastLock);
    channel.lastTask = nullptr;
    channel.lastResult = E_FAIL;
}

// Tells whether the user has since asked for something else. Parameters are compared by value
// because the current operation is stored as a separate object. With no current operation, nothing
// is stale.
bool CEditProcessorMgr::IsStale(CPhotoEditTask* task)
{
    CGVAutoPtr<CEditOperation> current;
    {
        CGVAutoLock_<CGVLock> guard(m_currentLock);
        // Takes a reference under the lock, so the comparison can run outside it even if the
        // current operation is replaced meanwhile.
        current = m_pCurrentOp.Get();
    }
    if (!current)
        return false;
    const RawEditParamBlock* mine = task->GetParams();
    const RawEditParamBlock* wanted = current->GetParam() ? &current->GetParam()->Block() : nullptr;
    // True when just one side has parameters. If neither has any, the last line answers false.
    if (!mine != !wanted)
        return true;
    return mine && !EditParamsEqual(*mine, *wanted);
}

HRESULT CEditProcessorMgr::RenderFull()
{
    return Render(m_full);
}

HRESULT CEditProcessorMgr::RenderPreview()
{
    return Render(m_preview);
}

// One pass of a channel: takes the newest task, renders it, stores the picture in the media record
// and reports the outcome. It does not take the queue lock during the render, so new requests can
// be queued meanwhile.
HRESULT CEditProcessorMgr::Render(Channel& channel)
{
    CGVAutoPtr<CPhotoEditTask> task;
    {
        CGVAutoLock_<CGVLock> guard(channel.queueLock);
        if (!channel.queue.empty()) {
            // Only the newest request counts.
            task = channel.queue.back().Get();
            channel.queue.clear();
        }
    }
    if (!task) {
        // Passes can outnumber tasks: three quick requests post three events, but if the first
        // pass starts after the third request it takes that task and the other two find nothing.
        // The event is set so that nobody keeps waiting.
        ZelSetEvent(channel.event);
        return E_FAIL;
    }
    const bool full = channel.kind == EDIT_CHANNEL_FULL;
    HRESULT hr = E_FAIL;
    // An outdated full-size task skips the costly development but still runs through the reporting
    // below with E_FAIL. Previews are rendered even when outdated.
    if (!(full && IsStale(task))) {
        // Reset again because an empty pass may have set the event after QueueTask reset it.
        ZelResetEvent(channel.event);
        CMediaInfo* record = task->GetMediaInfo();
        CGVAutoPtr<CImageData> source;
        if (task->GetKind() == channel.kind && channel.processor && record &&
            (full ? record->GetFullImageStatus() : record->GetDisplayImageStatus()) == MEDIA_SLOT_LOADED &&
            (full ? record->GetFullImage(&source) : record->GetDisplayImage(&source)) && source) {
            CEditOperation* operation = task->GetOperation();
            if (!operation) {
                // No edit: the source itself is the result.
                if (full) {
                    record->SetFullResult(source);
                    record->SetFullResultStatus(MEDIA_SLOT_LOADED);
                    // Marks the stored picture as the unedited source, which is what
                    // IsFullResultCurrent expects when there is no full-size operation.
                    m_nFullResultSerial.store(EDIT_RESULT_SERIAL_SOURCE);
                } else {
                    // Its own tag: the display copy is shared with the view and keeps it.
                    record->SetPreviewResult(source, source->GetTag());
                    record->SetPreviewResultStatus(MEDIA_SLOT_LOADED);
                }
            } else if (CGVAutoPtr<CEditOperation> work = PrivateCopy(operation)) {
                CGVAutoPtr<CImageData> output;
                int changed = 0;
                // Develops the private copy, so a white balance written back does not reach the
                // caller's operation. The changed flag reports such a write.
                hr = channel.processor->Process(source, work, &output, channel.kind, &changed, 0);
                if (hr >= 0) {
                    if (full) {
                        record->SetFullResult(output);
                        record->SetFullResultStatus(MEDIA_SLOT_LOADED);
                        // Records which operation the stored picture belongs to. A render that
                        // succeeds without a picture stores the no-result serial instead.
                        m_nFullResultSerial.store(output ? operation->GetSerial() : EDIT_RESULT_SERIAL_NONE);
                    } else {
                        record->SetPreviewResult(output, task->GetCropMode() ? 1 : source->GetTag());
                        record->SetPreviewResultStatus(MEDIA_SLOT_LOADED);
                    }
                }
                if (changed && work->GetParam()) {
                    // A waiting caller collects the corrected parameters from the channel, since
                    // it is blocked in Submit. Otherwise they are posted as a task of their own,
                    // built around the copy that holds them.
                    if (task->IsWaiting()) {
                        std::unique_ptr<RawEditParamBlock> block(
                            new (std::nothrow) RawEditParamBlock(work->GetParam()->Block()));
                        // The block is allocated before the lock is taken, which keeps the locked
                        // part short.
                        CGVAutoLock_<CGVLock> guard(channel.pendingLock);
                        channel.pending = std::move(block);
                    } else {
                        CGVAutoPtr<CPhotoEditTask> resolved(new (std::nothrow) CPhotoEditTask(
                            work, record, task->GetKind(), 0, task->GetCropMode()));
                        if (resolved)
                            PostNotify(m_pManager, EVT_EDIT_PARAM_RESOLVED, resolved, hr);
                    }
                }
            }
        }
    }
    // The outcome is stored here for a waiting caller and not posted, so its listeners are called
    // once, by Submit.
    if (task->IsWaiting()) {
        CGVAutoLock_<CGVLock> guard(channel.lastLock);
        channel.lastTask = task.Get();
        channel.lastResult = hr;
    } else {
        PostNotify(m_pManager, EVT_EDIT_DONE, task, hr);
    }
    // Must come after the outcome is stored and before the event is set. Submit goes on when it
    // sees both, and would miss the outcome in another order.
    task->MarkFinished();
    ZelSetEvent(channel.event);
    return hr;
}

// Reached directly from Submit for waiting tasks. It fails when the event or its task is missing.
LONG CEditProcessorMgr::OnEditDone(IGVEventParam* param)
{
    if (!param)
        return E_FAIL;
    EDIT_NOTIFY_INFO& info = GVEventDataCast<EDIT_NOTIFY_INFO>(param);
    CGVAutoPtr<CPhotoEditTask> task = info.pTask.Get();
    if (!task)
        return E_FAIL;
    // A full-size result that no longer matches what the user asked for last is not shown.
    if (!(task->GetKind() == EDIT_CHANNEL_FULL && IsStale(task)))
        DispatchEditDone(EVT_EDIT_DONE, task, info.hr);
    // Done even when the result was too old to show, as the wait is over either way.
    if (task->IsWaiting())
        HideBusy();
    return 0;
}

void CEditProcessorMgr::DispatchEditDone(UINT eventId, CPhotoEditTask* task, HRESULT result)
{
    // A listener may add or remove listeners while it is called.
    std::vector<EditListenerEntry> copy;
    {
        // Each entry gets a reference while the lock is held, so a listener removed during the
        // calls stays alive until the last loop. The calls run without the lock, which lets a
        // listener add or remove entries.
        CGVAutoLock_<CGVLock> guard(m_listenerLock);
        copy = m_listeners;
        for (const EditListenerEntry& entry : copy)
            entry.pObject->AddRef();
    }
    // Works on the copy: a listener removed by an earlier callback still gets this event, and one
    // added meanwhile does not.
    for (const EditListenerEntry& entry : copy)
        if (entry.nEventId == eventId)
            (entry.pObject->*entry.pfnCallback)(eventId, CGVAutoPtr<CPhotoEditTask>(task), result);
    for (const EditListenerEntry& entry : copy)
        entry.pObject->Release();
}

// The list holds one reference per entry. An entry without object or callback is ignored with
// S_OK, and adding a known entry again changes nothing, so one removal is enough to undo both.
HRESULT CEditProcessorMgr::AddEditListener(const EditListenerEntry* entry)
{
    if (!entry)
        return E_FAIL;
    if (!entry->pObject || !entry->pfnCallback)
        return S_OK;
    CGVAutoLock_<CGVLock> guard(m_listenerLock);
    for (const EditListenerEntry& known : m_listeners)
        if (known == *entry)
            return S_OK;
    entry->pObject->AddRef();
    m_listeners.push_back(*entry);
    return S_OK;
}

HRESULT CEditProcessorMgr::RemoveEditListener(const EditListenerEntry* entry)
{
    if (!entry)
        return E_FAIL;
    IUnknown* object = nullptr;
    {
        CGVAutoLock_<CGVLock> guard(m_listenerLock);
        for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
            if (*it == *entry) {
                // The list's reference passes to this pointer and is released after the lock,
                // because the last Release may run a destructor that calls back into this class.
                object = it->pObject;
                m_listeners.erase(it);
                break;
            }
        }
    }
    if (!object)
        return E_FAIL;
    object->Release();
    return S_OK;
}

void CEditProcessorMgr::ClearEditListeners()
{
    std::vector<EditListenerEntry> gone;
    {
        CGVAutoLock_<CGVLock> guard(m_listenerLock);
        // Swapping empties the list in one step under the lock; the releases then run outside it.
        gone.swap(m_listeners);
    }
    for (const EditListenerEntry& entry : gone)
        entry.pObject->Release();
}

size_t CEditProcessorMgr::GetEditListenerCount()
{
    CGVAutoLock_<CGVLock> guard(m_listenerLock);
    return m_listeners.size();
}

// Stores an object of its own, so later changes to the caller's operation fields do not alter what
// IsStale compares. If memory runs out, the slot is left empty.
void CEditProcessorMgr::SetCurrentOperation(CEditOperation* operation, bool fullSize)
{
    CGVAutoPtr<CEditOperation> copy;
    if (operation) {
        copy = new (std::nothrow) CEditOperation();
        if (copy)
            *copy = *operation;
    }
    // Declared before the guard, so they are destroyed after it: the old operations are released
    // once the lock is free.
    CGVAutoPtr<CEditOperation> old, oldFull;
    CGVAutoLock_<CGVLock> guard(m_currentLock);
    old = m_pCurrentOp.Get();
    m_pCurrentOp = nullptr;
    if (copy)
        m_pCurrentOp = copy.Get();
    // A preview-only request leaves the full-size operation alone, so an earlier full-size result
    // can still count as current.
    if (fullSize || !operation) {
        oldFull = m_pFullOp.Get();
        m_pFullOp = nullptr;
        if (copy)
            m_pFullOp = copy.Get();
    }
}

CGVAutoPtr<CEditOperation> CEditProcessorMgr::GetFullSizeOperation()
{
    CGVAutoLock_<CGVLock> guard(m_currentLock);
    return CGVAutoPtr<CEditOperation>(m_pFullOp.Get());
}

// The caller receives a reference of its own and has to release it. Without a current operation
// the call fails and *out is not written.
HRESULT CEditProcessorMgr::GetCurrentOperation(CEditOperation** out)
{
    if (!out)
        return E_FAIL;
    CGVAutoLock_<CGVLock> guard(m_currentLock);
    if (!m_pCurrentOp)
        return E_FAIL;
    *out = m_pCurrentOp;
    m_pCurrentOp->AddRef();
    return S_OK;
}

// A missing manager counts as closing, so callers that get false may use the manager without
// another check.
bool CEditProcessorMgr::IsSessionClosing()
{
    if (!m_pManager)
        return true;
    return m_pManager->IsClosed() != 0 || EventSignalled(m_pManager->GetSessionEvent());
}

// True when the stored picture belongs to the wanted full-size operation and is really there. This
// relies on an operation's copy keeping its serial, as Render stores the task's serial and
// SetCurrentOperation keeps a copy.
bool CEditProcessorMgr::IsFullResultCurrent()
{
    LONG expected = EDIT_RESULT_SERIAL_SOURCE;
    if (CGVAutoPtr<CEditOperation> full = GetFullSizeOperation())
        expected = full->GetSerial();
    if (m_nFullResultSerial.load() != expected)
        return false;
    CGVAutoPtr<CMediaInfo> record;
    if (!m_pManager || !m_pManager->GetMediaInfo(&record) || !record)
        return false;
    CGVAutoPtr<CImageData> result;
    return record->GetFullResult(&result) && result && record->GetFullResultStatus() == MEDIA_SLOT_LOADED;
}

// Makes sure that the full-size picture matches the last full-size operation before it is used. It
// waits for running work, renders a task still queued and, if the result is still not current,
// tries once more.
bool CEditProcessorMgr::WaitFullResult()
{
    ZELEVENT session = m_pManager ? m_pManager->GetSessionEvent() : nullptr;
    if (m_full.event && session) {
        NrFlushDisplay();
        const ZELEVENT events[2] = {m_full.event, session};
        // Either event ends the wait, so a closing session does not hold the caller.
        DrawingWait([&events]() { return ZelWaitEvents(2, events, 0) != ZEL_WAIT_TIMEOUT; });
    }
    // No new render is started once the session closes; what is already there is judged as it
    // stands.
    if (IsSessionClosing())
        return IsFullResultCurrent();
    CGVAutoPtr<CPhotoEditTask> task;
    {
        CGVAutoLock_<CGVLock> guard(m_full.queueLock);
        if (!m_full.queue.empty()) {
            // A task still queued is taken out here and its operation submitted again as a waiting
            // one, so this function knows when it is done.
            task = m_full.queue.back().Get();
            m_full.queue.clear();
        }
    }
    if (task) {
        ShowBusy();
        // Makes the task's operation the current one first; otherwise IsStale could find it
        // outdated and Render would skip it.
        SetCurrentOperation(task->GetOperation(), true);
        Submit(1, task->GetMediaInfo(), EDIT_CHANNEL_FULL, task->GetOperation(), task->GetCropMode());
        if (m_bBusyShown)
            HideBusy();
    }
    // A pass that failed keeps the result of an older operation in the slot, and one that ran
    // out of memory leaves it empty: one more synchronous render of the current operation.
    // A preview-only operation (crop mode's turned, uncropped box) is never rendered at full size.
    if (!IsFullResultCurrent() && !IsSessionClosing() && m_full.thread) {
        // May be empty, in which case Submit queues a task without an operation and Render stores
        // the source as the result.
        CGVAutoPtr<CEditOperation> current = GetFullSizeOperation();
        CGVAutoPtr<CMediaInfo> record;
        if (m_pManager->GetMediaInfo(&record) && record) {
            ShowBusy();
            Submit(1, record, EDIT_CHANNEL_FULL, current, 0);
            if (m_bBusyShown)
                HideBusy();
        }
    }
    // Asked afresh, because the extra render may have failed or been cut short by a closing
    // session.
    return IsFullResultCurrent();
}

// Answers null when memory runs out. The new object has no events, processors or threads until
// Init is called.
IEditEngine* CreateEditProcessorMgr(CRetaskaMgr* manager)
{
    return new (std::nothrow) CEditProcessorMgr(manager);
}
