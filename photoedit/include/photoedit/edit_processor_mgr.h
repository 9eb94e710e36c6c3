// CEditProcessorMgr, the edit engine: two render channels (preview: the display copy into the
// preview result; full size: the full photo into the full-size result), each with its own
// worker thread and raw-development processor. Only the newest request of a channel is
// rendered. Results reach the UI thread as EVT_EDIT_DONE on the plug-in's assist window and
// go from there to the registered listeners; a synchronous request waits, keeping the display
// drawn, and has its result dispatched before it returns.
//
// What the other parts of the edit window use:
// - the view manager: AddEditListener(MakeEditListener(this, &CViewMgr::OnEditDone)) and
//   RemoveEditListener with an equal entry; listeners are called on the UI thread, once per
//   channel thread for a posted result (both threads handle EVT_EDIT_DONE).
// - the edit manager and panels: Apply (parameters, EditApplyRequest); EVT_EDIT_PARAM_RESOLVED
//   on the assist window for background renders that changed the block.
// - the edit window: implements IEditEngineWindow (busy indicator, cursor, resolved block of
//   a synchronous render) and answers it from QueryInterface; before Save or Share it calls
//   WaitFullResult, whose answer tells whether the full-size result is the current edit.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "core/gv_event_param.h"
#include "core/gv_object.h"
#include "photoedit/edit_image_thread.h"
#include "photoedit/edit_operation.h"
#include "photoedit/edit_processor_base.h"
#include "photoedit/media_info.h"
#include "photoedit/photo_edit_task.h"
#include "photoedit/raw_edit_param.h"
#include "photoedit/retaska_module.h"
#include "win/types.h"
#include "win/unknown.h"
#include "win/winmodel_api.h"
#include "zel/zel_sync.h"

class CRetaskaMgr;

// {3F0E4C52-7A1D-4B8E-9C21-5D6A0B7E4F13}: answered by the engine with itself.
inline constexpr IID IID_CEditProcessorMgr = {
    0x3F0E4C52, 0x7A1D, 0x4B8E, {0x9C, 0x21, 0x5D, 0x6A, 0x0B, 0x7E, 0x4F, 0x13}};
// {8B47D1E0-2C5F-4E96-A1B3-6F0D9C2E7A58}: what the edit window answers for the engine.
inline constexpr IID IID_IEditEngineWindow = {
    0x8B47D1E0, 0x2C5F, 0x4E96, {0xA1, 0xB3, 0x6F, 0x0D, 0x9C, 0x2E, 0x7A, 0x58}};

// Cursor kinds the engine sets on the edit window.
enum : int {
    EDIT_CURSOR_NORMAL = 1,
    EDIT_CURSOR_BUSY = 12,
    EDIT_CURSOR_NONE = 13, // GetCursorKind when no cursor has been set
};

// What the engine asks of the edit window while a synchronous request runs. The edit window
// implements it and answers IID_IEditEngineWindow from QueryInterface.
struct IEditEngineWindow : public IUnknown {
    // "Dpn_Disable" shown and "Chk_WaitRight" checked and shown, or both hidden again.
    virtual void ShowBusyIndicator(bool on) = 0;
    // The kind of the cursor last set, EDIT_CURSOR_NONE when none.
    virtual int GetCursorKind() = 0;
    virtual HCURSOR SetCursorKind(int kind) = 0;
    // The block a synchronous render changed (measured or corrected white balance): the edit
    // manager takes its basic and tone groups.
    virtual void TakeResolvedParams(RawEditParamBlock* block) = 0;
};

// What a caller of Apply fills in.
struct EditApplyRequest {
    LONG nChannels; // bit 0x1 preview, bit 0x2 full size
    LONG nWait;     // non-zero: show the busy state and render synchronously
    LONG nCommit;   // read only by the edit manager
    LONG nPanelKey; // copied into the new operation
    LONG nCropMode; // copied into the tasks: the preview result is tagged 1
    LONG nOpKind;   // copied into the new operation's flags
};

// Channel bits of EditApplyRequest::nChannels.
enum : LONG {
    EDIT_APPLY_PREVIEW = 0x1,
    EDIT_APPLY_FULL = 0x2,
};

// A listener of rendered results: a member function of an IUnknown-based object. Entries are
// equal when object, callback and event id are; build them with MakeEditListener.
typedef HRESULT (IUnknown::*EditListenerCallback)(UINT eventId, CGVAutoPtr<CPhotoEditTask> task,
                                                  HRESULT result);
struct EditListenerEntry {
    IUnknown* pObject;
    EditListenerCallback pfnCallback;
    UINT nEventId;

    bool operator==(const EditListenerEntry& other) const
    {
        return pObject == other.pObject && pfnCallback == other.pfnCallback && nEventId == other.nEventId;
    }
};

// C must have exactly one IUnknown base (not virtual): the object is kept as that base and the
// member function is called through it.
template <class C>
EditListenerEntry MakeEditListener(C* object, HRESULT (C::*method)(UINT, CGVAutoPtr<CPhotoEditTask>, HRESULT),
                                   UINT eventId = EVT_EDIT_DONE)
{
    EditListenerEntry entry;
    entry.pObject = static_cast<IUnknown*>(object);
    entry.pfnCallback = static_cast<EditListenerCallback>(method);
    entry.nEventId = eventId;
    return entry;
}

// The serial recorded for the full-size result: the unedited photo, or no picture at all.
#define EDIT_RESULT_SERIAL_SOURCE (-1)
#define EDIT_RESULT_SERIAL_NONE (-2)

class CEditProcessorMgr : public IEditEngine, public Galvane3::CGVUnknown {
public:
    // Bound to the manager (referenced): its session event, assist window, edit window, image
    // record and closed flag.
    explicit CEditProcessorMgr(CRetaskaMgr* manager);
    ~CEditProcessorMgr() override;

    GV_IMPLEMENT_IUNKNOWN()
    // IEditEngine, IID_CEditProcessorMgr and IUnknown.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // Channel events (signalled: idle), processors (started) and channel threads, each only
    // when missing. E_FAIL when a processor does not start or a thread or event cannot be made.
    HRESULT Init() override;
    // Aborts running passes, stops and joins both threads, finishes the processors, drops every
    // queued task, pending block, last result, listener and the current operation.
    HRESULT Stop() override;

    // UI thread. A new operation (next serial, the parameters, the request's kind and panel
    // key) becomes the current operation and is submitted to each asked channel, preview first;
    // answers the last Submit's result (0 when no channel is asked or without parameters or
    // image record). A waiting request shows the busy state until its result is dispatched.
    int Apply(CRawEditParam* params, const EditApplyRequest& request);
    // UI thread. Queues a task of the operation for the channel. Not waiting: 1. Waiting: waits
    // (drawing) until the channel has finished the task (1) or the session closes (0), hands a
    // changed block to the edit window and dispatches the result before returning.
    int Submit(int wait, CMediaInfo* record, int kind, CEditOperation* operation, int cropMode);
    // Drops the channel's queued tasks, queues this one and wakes the channel thread: 1; 0 for
    // no task or a channel without thread.
    int QueueTask(CPhotoEditTask* task);
    // UI thread, before Save and Share: waits until the full-size channel is idle, renders its
    // newest queued task synchronously, and when the full-size result still is not the current
    // operation's (a failed or out-of-memory pass), renders the full-size operation once more.
    // True when the full-size result now holds the full-size operation's render.
    bool WaitFullResult();
    // Whether the full-size result slot holds the render of the full-size operation (the
    // unedited photo when none has been applied). No wait.
    bool IsFullResultCurrent();
    // The serial of the operation whose render the full-size slot holds.
    LONG GetFullResultSerial() const { return m_nFullResultSerial.load(); }

    // E_FAIL for null; an entry equal to a registered one, or with a null object or callback,
    // is not added (0 all the same).
    HRESULT AddEditListener(const EditListenerEntry* entry);
    HRESULT AddEditListener(const EditListenerEntry& entry) { return AddEditListener(&entry); }
    // E_FAIL when no equal entry is registered.
    HRESULT RemoveEditListener(const EditListenerEntry* entry);
    HRESULT RemoveEditListener(const EditListenerEntry& entry) { return RemoveEditListener(&entry); }
    void ClearEditListeners();
    size_t GetEditListenerCount();

    // A private copy of the operation (same parameters object, flags, panel key and serial);
    // null drops it. With fullSize it is also the full-size operation: the one the full-size
    // result must hold (an operation applied to the preview channel alone never is).
    void SetCurrentOperation(CEditOperation* operation, bool fullSize = true);
    // The copy, referenced; E_FAIL when none.
    HRESULT GetCurrentOperation(CEditOperation** out);
    // The full-size operation, referenced; null when none.
    CGVAutoPtr<CEditOperation> GetFullSizeOperation();

    // Channel threads, on EVT_EDIT_PROCESS.
    HRESULT RenderFull();
    HRESULT RenderPreview();
    // UI thread: handler of EVT_EDIT_DONE (and called by Submit). Throws "Invalid cast!" for a
    // payload that is not EDIT_NOTIFY_INFO.
    LONG OnEditDone(Galvane3::IGVEventParam* param);

    // True while the channel is not rendering (its event signalled).
    bool IsChannelIdle(int kind);
    CRetaskaMgr* GetManager() const { return m_pManager; }
    CEditImageThread* GetThread(int kind);
    CEditProcessorBase* GetProcessor(int kind);

protected:
    // The processor of a channel, not yet started; a test gives its own.
    virtual CEditProcessorBase* MakeProcessor(int kind);
    // The edit window's engine side, referenced; null without edit window.
    virtual CGVAutoPtr<IEditEngineWindow> GetEditWindow();

private:
    struct Channel {
        explicit Channel(int channelKind) : kind(channelKind) {}
        const int kind;
        CGVAutoPtr<CEditImageThread> thread;
        CGVAutoPtr<CEditProcessorBase> processor;
        CGVLock queueLock;
        std::deque<CGVAutoPtr<CPhotoEditTask>> queue;
        ZELEVENT event = nullptr; // manual reset; signalled while not rendering
        CGVLock pendingLock;
        std::unique_ptr<RawEditParamBlock> pending;
        CGVLock lastLock;
        CGVAutoPtr<CPhotoEditTask> lastTask;
        HRESULT lastResult = E_FAIL;
    };

    Channel* ChannelOf(int kind);
    HRESULT Render(Channel& channel);
    // Whether a full-size task's parameters no longer match the current operation's.
    bool IsStale(CPhotoEditTask* task);
    void ClearPendingAndLast(Channel& channel);
    void ShowBusy();
    void HideBusy();
    void DispatchEditDone(UINT eventId, CPhotoEditTask* task, HRESULT result);
    bool IsSessionClosing();

    Channel m_full{EDIT_CHANNEL_FULL};
    Channel m_preview{EDIT_CHANNEL_PREVIEW};
    CGVLock m_listenerLock;
    std::vector<EditListenerEntry> m_listeners;
    CGVLock m_currentLock;
    CGVAutoPtr<CEditOperation> m_pCurrentOp;
    // The newest operation asked of the full-size channel; under m_currentLock.
    CGVAutoPtr<CEditOperation> m_pFullOp;
    CGVAutoPtr<CRetaskaMgr> m_pManager;
    // The cursor kind before the busy cursor; 0 while the busy state is not shown.
    int m_nSavedCursor = 0;
    bool m_bBusyShown = false;
    std::atomic<LONG> m_nFullResultSerial{EDIT_RESULT_SERIAL_SOURCE};
};

// The engine the plug-in's sessions use, registered with RetaskaSetEditEngineFactory.
IEditEngine* CreateEditProcessorMgr(CRetaskaMgr* manager);
