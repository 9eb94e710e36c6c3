// CEditImageThread: the worker of one edit channel. EVT_EDIT_PROCESS on its own queue renders
// the channel's newest task; it also handles EVT_EDIT_DONE on the plug-in's assist window (on
// the UI thread), handing the result to the engine's listeners.
#pragma once

#include "core/gv_object.h"
#include "core/gv_thread.h"
#include "win/types.h"

class CEditProcessorMgr;
class CRetaskaMgr;

class CEditImageThread : public Galvane3::CGVThread {
public:
    CEditImageThread(CEditProcessorMgr* engine, CRetaskaMgr* manager, int kind);

    void OnThreadStart() override;
    void OnThreadEnd() override;

    // Registers (or unregisters) EVT_EDIT_PROCESS on this thread and EVT_EDIT_DONE on the
    // manager's assist window; nothing without assist window.
    void RegisterHandlers(bool on);
    // RegisterHandlers (true), then Start.
    HRESULT StartThread();
    // RegisterHandlers (false), Stop (joins the worker), then drops the engine reference,
    // which breaks the engine - thread cycle.
    HRESULT StopThread();

    int GetKind() const { return m_nKind; }

private:
    LONG OnEditProcess(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    LONG OnEditDone(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);

    CGVAutoPtr<CEditProcessorMgr> m_pEngine;
    CGVAutoPtr<CRetaskaMgr> m_pManager;
    int m_nKind;
    bool m_bRegistered = false;
};
