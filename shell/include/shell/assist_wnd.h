// CAppAssistWnd: the UI thread's event service and timer source. It owns a hidden window on
// the UI thread: other threads post events here and the window's message queue carries them
// over; every interval timer of the UI thread runs off one window timer, set each time for the
// entry due next (at least 10 ms ahead, so a quiet program sleeps); a second start
// of the program finds this window by its class and posts the hand-over messages to it. The
// program and the photo-edit plug-in each build one, differing in the points of
// AppAssistWndKind.
#pragma once

#include <vector>

#include "core/gv_event_serv.h"
#include "core/gv_object.h"
#include "plugin/app_framework.h"
#include "shell/app_handle.h"
#include "win/window.h"

// Private messages of the assist window (wParam and lParam carry nothing).
#define WM_APP_DISPATCH_EVENT (WM_APP + 0x482)
#define WM_APP_START_TIMER (WM_APP + 0x483)
#define WM_APP_TAKE_CMDLINE (WM_APP + 0x484)
#define WM_APP_ACTIVATE_MAIN (WM_APP + 0x485)
#define WM_APP_CLOSE_MAIN (WM_APP + 0x486)
// Posted by the platform's watch of the ending signals (wParam: the signal): the session ends.
#define WM_APP_END_SESSION (WM_APP + 0x48A)

// What tells the program's assist window from the plug-in's.
struct AppAssistWndKind {
    const wchar_t* pszClassName;
    UINT_PTR nTickTimerId;
    // The hand-over messages (take command line, activate, close) reach the owner.
    bool bHandOver;
    // The messages offered to the listener list.
    const UINT* pListenerMessages;
    size_t nListenerMessages;

    static const AppAssistWndKind& Program();
    static const AppAssistWndKind& Plugin();
};

// Shortest wait of the window timer that drives the interval timers.
#define APP_ASSIST_TICK_MS 10

class CAppAssistWnd : public Galvane3::CGVEventServBase {
public:
    // The creator thread is the one whose SendEvent calls dispatch; `owner` receives the
    // hand-over messages (null in the plug-in, which has none).
    CAppAssistWnd(DWORD creatorThreadId, IAppHandle* owner,
                  const AppAssistWndKind& kind = AppAssistWndKind::Program());
    ~CAppAssistWnd() override;

    // QueryInterface answers E_FAIL for every identifier: the object is handed out directly.
    GV_IMPLEMENT_IUNKNOWN()

    // On the creator thread: dispatches at once and answers the dispatch result; elsewhere
    // E_NOTIMPL and nothing happens.
    HRESULT SendEvent(UINT eventType, UINT arg1, LONG arg2, Galvane3::IGVEventParam* param) override;
    // Queues the event and posts WM_APP_DISPATCH_EVENT. E_FAIL, and no message, when the
    // queue is full and dropped the event.
    HRESULT PostEvent(UINT eventType, UINT arg1, LONG arg2, Galvane3::IGVEventParam* param) override;

    // 0 added, 1 an equal key is registered already (its interval unchanged), E_FAIL for null.
    // Any thread: the tick is set (again) for the entry due next, on another thread through
    // WM_APP_START_TIMER to the window's own thread.
    virtual HRESULT AddTimer(const AppTimerInfo* key, UINT intervalMs);
    // 0 whether or not an equal key was registered; 1 for null.
    virtual HRESULT RemoveTimer(const AppTimerInfo* key);

    // Registers the class with the instance handle, creates the hidden 1 x 1 window and keeps
    // this object in its user data. A failure leaves the object without window.
    void CreateAssistWindow(HINSTANCE instance);
    void DestroyAssistWindow();
    HWND GetWindowHandle() const { return m_hWnd; }

    // Sets the window timer for the entry due next (nothing without entries or window).
    void StartTickTimer();
    // Kills the tick and releases every timer entry.
    void StopTickTimer();
    bool IsTickRunning() const { return m_bTickRunning != 0; }
    size_t GetTimerCount();
    void OnTick();

    // Listeners of the private listener messages. Nothing in the program registers one yet;
    // the list is walked in order until a listener sets the handled flag.
    HRESULT AddMsgListener(const WndMsgListenerInfo* listener);
    LRESULT DispatchMsgListeners(UINT message, WPARAM wParam, LPARAM lParam, int* handled);
    void ClearMsgListeners();

private:
    struct TimerEntry {
        AppTimerInfo key;
        UINT intervalMs;
        LONGLONG lastReading;
    };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
    bool IsListenerMessage(UINT msg) const;
    void ReleaseTimerEntries();

    const AppAssistWndKind& m_kind;
    HWND m_hWnd = nullptr;
    IAppHandle* m_pOwner;
    DWORD m_creatorThreadId;
    HINSTANCE m_hInstance = nullptr;
    CGVLock m_timerLock;
    std::vector<TimerEntry> m_timers;
    int m_bTickRunning = 0;
    std::vector<WndMsgListenerInfo> m_listeners;
};
