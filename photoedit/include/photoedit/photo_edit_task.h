// One render request of the edit engine (CPhotoEditTask), the payload its results travel in
// (EDIT_NOTIFY_INFO) and the event ids of the edit channels.
#pragma once

#include <atomic>

#include "core/gv_object.h"
#include "photoedit/edit_operation.h"
#include "photoedit/media_info.h"
#include "win/types.h"
#include "win/unknown.h"

// On a channel's own thread: render the newest queued task of the channel (no payload).
#define EVT_EDIT_PROCESS 4134u
// On the plug-in's assist window: a task has been rendered or skipped (EDIT_NOTIFY_INFO).
#define EVT_EDIT_DONE 4135u
// On the plug-in's assist window: the development changed the task's parameter block (a
// measured or corrected white balance); the task's operation carries the changed block.
#define EVT_EDIT_PARAM_RESOLVED 33929u

// Channel kinds.
enum : int {
    EDIT_CHANNEL_PREVIEW = 1, // the display copy into the preview result
    EDIT_CHANNEL_FULL = 2,    // the full photo into the full-size result
};

class CPhotoEditTask : public IUnknown, public Galvane3::CGVUnknown {
public:
    // operation may be null (no edit: the source itself is the result).
    CPhotoEditTask(CEditOperation* operation, CMediaInfo* record, int kind, int wait, int cropMode);

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    CEditOperation* GetOperation() const { return m_pOperation; }
    // The operation's parameter block, null without operation or parameters.
    const RawEditParamBlock* GetParams() const;
    CMediaInfo* GetMediaInfo() const { return m_pMediaInfo; }
    int GetKind() const { return m_nKind; }
    int GetState() const { return m_nState; }
    bool IsWaiting() const { return m_nWait != 0; }
    int GetCropMode() const { return m_nCropMode; }

    // Set by the channel thread once it has finished with the task (rendered, skipped as
    // stale, or found nothing to render from); read by the waiting submitter.
    void MarkFinished() { m_nFinished.store(1); }
    bool IsFinished() const { return m_nFinished.load() != 0; }

private:
    CGVAutoPtr<CEditOperation> m_pOperation;
    CGVAutoPtr<CMediaInfo> m_pMediaInfo;
    int m_nKind;
    int m_nState = 0;
    int m_nWait;
    int m_nCropMode;
    std::atomic<LONG> m_nFinished{0};
};

// The payload of EVT_EDIT_DONE and EVT_EDIT_PARAM_RESOLVED: the task and the render's result
// (0, negative for failure, GV_S_EDIT_OUT_OF_MEMORY when the developed picture had no memory).
struct EDIT_NOTIFY_INFO {
    CGVAutoPtr<CPhotoEditTask> pTask;
    HRESULT hr = E_FAIL;
};
