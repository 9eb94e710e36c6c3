// The assist window: events carried to the UI thread through its message queue, interval
// timers off one window timer, and the window other processes of the program post to.
#include "shell/assist_wnd.h"

#include <algorithm>

#include "win/timers.h"
#include "zel/zel_sync.h"

using Galvane3::IGVEventParam;

namespace {

const UINT kProgramListenerMessages[] = {0x8488, 0x8489, 0x8517, 0x8518, 0x8519, 0x851A};
const UINT kPluginListenerMessages[] = {0x8487, 0x8488};

constexpr UINT kIgnoredMessage = WM_APP + 0x481;

} // namespace

const AppAssistWndKind& AppAssistWndKind::Program()
{
    static const AppAssistWndKind kind = {L"32A2C6AE-F33C-4403-B040-53F1699C7C39", 410, true,
                                          kProgramListenerMessages, std::size(kProgramListenerMessages)};
    return kind;
}

const AppAssistWndKind& AppAssistWndKind::Plugin()
{
    static const AppAssistWndKind kind = {L"08EFE46E-010E-4b1f-9351-E06C40DF9FC7", 906, false,
                                          kPluginListenerMessages, std::size(kPluginListenerMessages)};
    return kind;
}

CAppAssistWnd::CAppAssistWnd(DWORD creatorThreadId, IAppHandle* owner, const AppAssistWndKind& kind)
    : m_kind(kind), m_pOwner(owner), m_creatorThreadId(creatorThreadId)
{
}

CAppAssistWnd::~CAppAssistWnd()
{
    if (m_hWnd) {
        StopTickTimer();
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
        UnregisterClassW(m_kind.pszClassName, m_hInstance);
    }
    // Entries left while the window never existed still hold their objects.
    ReleaseTimerEntries();
    ClearMsgListeners();
}

HRESULT CAppAssistWnd::SendEvent(UINT eventType, UINT arg1, LONG arg2, IGVEventParam* param)
{
    if (GetCurrentZelThreadID() != m_creatorThreadId)
        return E_NOTIMPL;
    return m_eventQueue.DispatchEvent(Galvane3::tagGVEVENT_ITEM(eventType, arg1, arg2, param));
}

HRESULT CAppAssistWnd::PostEvent(UINT eventType, UINT arg1, LONG arg2, IGVEventParam* param)
{
    // A dropped event gets no message: the message would dispatch an older event in its place
    // and the caller would believe its own event was on the way.
    if (!m_eventQueue.PushEvent(Galvane3::tagGVEVENT_ITEM(eventType, arg1, arg2, param)))
        return E_FAIL;
    if (m_hWnd)
        PostMessageW(m_hWnd, WM_APP_DISPATCH_EVENT, 0, 0);
    return S_OK;
}

HRESULT CAppAssistWnd::AddTimer(const AppTimerInfo* key, UINT intervalMs)
{
    if (!key)
        return E_FAIL;
    CGVAutoLock_<CGVLock> guard(m_timerLock);
    for (const TimerEntry& entry : m_timers) {
        if (entry.key == *key)
            return 1;
    }
    if (key->pObject)
        key->pObject->AddRef();
    LARGE_INTEGER reading = {};
    QueryPerformanceCounter(&reading);
    m_timers.push_back(TimerEntry{*key, intervalMs, reading.QuadPart});
    if (m_hWnd) {
        // Only the window's thread may set its timer; another thread asks it to. A running
        // tick may be set for a later time than the new entry wants, so it is set again.
        if (GetCurrentZelThreadID() == m_creatorThreadId)
            StartTickTimer();
        else
            PostMessageW(m_hWnd, WM_APP_START_TIMER, 0, 0);
    }
    return S_OK;
}

HRESULT CAppAssistWnd::RemoveTimer(const AppTimerInfo* key)
{
    if (!key)
        return 1;
    CGVAutoLock_<CGVLock> guard(m_timerLock);
    auto found = std::find_if(m_timers.begin(), m_timers.end(),
                              [key](const TimerEntry& entry) { return entry.key == *key; });
    if (found != m_timers.end()) {
        IUnknown* object = found->key.pObject;
        m_timers.erase(found);
        if (object)
            object->Release();
        if (m_timers.empty())
            StopTickTimer();
    }
    return S_OK;
}

size_t CAppAssistWnd::GetTimerCount()
{
    CGVAutoLock_<CGVLock> guard(m_timerLock);
    return m_timers.size();
}

void CAppAssistWnd::StartTickTimer()
{
    CGVAutoLock_<CGVLock> guard(m_timerLock);
    // Without a window SetTimer would make a thread timer nobody handles.
    if (!m_hWnd || m_timers.empty())
        return;
    // The tick comes when the earliest entry is due, not every APP_ASSIST_TICK_MS: a timer of
    // seconds must not wake the loop a hundred times a second in between.
    LARGE_INTEGER frequency = {}, reading = {};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&reading);
    LONGLONG soonest = -1;
    for (const TimerEntry& entry : m_timers) {
        // Whole milliseconds, rounded up: a tick a hair early would find nothing due.
        const LONGLONG left = static_cast<LONGLONG>(entry.intervalMs) * frequency.QuadPart -
                              (reading.QuadPart - entry.lastReading) * 1000;
        const LONGLONG ms = left <= 0 ? 0 : (left + frequency.QuadPart - 1) / frequency.QuadPart;
        if (soonest < 0 || ms < soonest)
            soonest = ms;
    }
    const UINT elapse =
        static_cast<UINT>(std::clamp<LONGLONG>(soonest, APP_ASSIST_TICK_MS, USER_TIMER_MAXIMUM));
    if (SetTimer(m_hWnd, m_kind.nTickTimerId, elapse, nullptr))
        m_bTickRunning = 1;
}

void CAppAssistWnd::StopTickTimer()
{
    CGVAutoLock_<CGVLock> guard(m_timerLock);
    if (!m_bTickRunning)
        return;
    KillTimer(m_hWnd, m_kind.nTickTimerId);
    m_bTickRunning = 0;
    ReleaseTimerEntries();
}

void CAppAssistWnd::ReleaseTimerEntries()
{
    CGVAutoLock_<CGVLock> guard(m_timerLock);
    std::vector<TimerEntry> entries;
    entries.swap(m_timers);
    for (const TimerEntry& entry : entries) {
        if (entry.key.pObject)
            entry.key.pObject->Release();
    }
}

void CAppAssistWnd::OnTick()
{
    std::vector<AppTimerInfo> due;
    {
        CGVAutoLock_<CGVLock> guard(m_timerLock);
        LARGE_INTEGER frequency = {};
        QueryPerformanceFrequency(&frequency);
        for (TimerEntry& entry : m_timers) {
            LARGE_INTEGER reading = {};
            QueryPerformanceCounter(&reading);
            // Compared in whole counter ticks: in floating point an interval that has just
            // passed can read as a hair short and fire one tick late.
            LONGLONG elapsed = reading.QuadPart - entry.lastReading;
            if (elapsed * 1000 >= static_cast<LONGLONG>(entry.intervalMs) * frequency.QuadPart) {
                // The copy keeps the object alive while its callback runs, even when a callback
                // removes the timer.
                if (entry.key.pObject)
                    entry.key.pObject->AddRef();
                due.push_back(entry.key);
                entry.lastReading = reading.QuadPart;
            }
        }
    }
    for (const AppTimerInfo& key : due) {
        int handled = 0;
        if (key.pObject && key.pfnCallback)
            (key.pObject->*key.pfnCallback)(key.nTimerId, &handled);
    }
    for (const AppTimerInfo& key : due) {
        if (key.pObject)
            key.pObject->Release();
    }
    // Set again for the entry due next (a callback may have stopped the tick already).
    if (m_bTickRunning)
        StartTickTimer();
}

HRESULT CAppAssistWnd::AddMsgListener(const WndMsgListenerInfo* listener)
{
    if (!listener || !listener->pObject || !listener->pfnCallback)
        return E_FAIL;
    for (const WndMsgListenerInfo& entry : m_listeners) {
        if (entry == *listener)
            return S_OK;
    }
    listener->pObject->AddRef();
    m_listeners.push_back(*listener);
    return S_OK;
}

LRESULT CAppAssistWnd::DispatchMsgListeners(UINT message, WPARAM wParam, LPARAM lParam, int* handled)
{
    // A referenced copy: a listener may change the list while the walk goes on.
    std::vector<WndMsgListenerInfo> listeners = m_listeners;
    for (const WndMsgListenerInfo& entry : listeners)
        entry.pObject->AddRef();
    for (const WndMsgListenerInfo& entry : listeners) {
        if (handled && *handled == 1)
            break;
        if (entry.nMessage == message)
            (entry.pObject->*entry.pfnCallback)(message, wParam, lParam, handled);
    }
    for (const WndMsgListenerInfo& entry : listeners)
        entry.pObject->Release();
    return 0;
}

void CAppAssistWnd::ClearMsgListeners()
{
    std::vector<WndMsgListenerInfo> listeners;
    listeners.swap(m_listeners);
    for (const WndMsgListenerInfo& entry : listeners)
        entry.pObject->Release();
}

void CAppAssistWnd::CreateAssistWindow(HINSTANCE instance)
{
    if (m_hWnd)
        return;
    m_hInstance = instance;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &CAppAssistWnd::WindowProc;
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    wc.lpszClassName = m_kind.pszClassName;
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, m_kind.pszClassName, L"", 0, 0, 0, 1, 1, GetDesktopWindow(), nullptr,
                                instance, nullptr);
    if (!hwnd)
        return;
    ShowWindow(hwnd, SW_HIDE);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_hWnd = hwnd;
}

void CAppAssistWnd::DestroyAssistWindow()
{
    if (!m_hWnd)
        return;
    ClearMsgListeners();
    StopTickTimer();
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    UnregisterClassW(m_kind.pszClassName, m_hInstance);
    if (!m_kind.bHandOver)
        m_pOwner = nullptr;
}

bool CAppAssistWnd::IsListenerMessage(UINT msg) const
{
    return std::find(m_kind.pListenerMessages, m_kind.pListenerMessages + m_kind.nListenerMessages, msg) !=
           m_kind.pListenerMessages + m_kind.nListenerMessages;
}

LRESULT CAppAssistWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    switch (msg) {
    case kIgnoredMessage:
        return 0;
    case WM_APP_DISPATCH_EVENT:
        m_eventQueue.PopAndDispatch();
        return 0;
    case WM_APP_START_TIMER:
        // A timer removed before the message came leaves no idle tick behind.
        if (GetTimerCount())
            StartTickTimer();
        return 0;
    case WM_APP_TAKE_CMDLINE:
        if (m_kind.bHandOver && m_pOwner)
            m_pOwner->TakeHandedOverCmdline(wParam, lParam);
        return 0;
    case WM_APP_ACTIVATE_MAIN:
        if (m_kind.bHandOver && m_pOwner)
            m_pOwner->ActivateMainWnd();
        return 0;
    case WM_APP_CLOSE_MAIN:
        if (m_kind.bHandOver && m_pOwner)
            m_pOwner->CloseMainWnd();
        return 0;
    case WM_APP_END_SESSION:
        if (m_kind.bHandOver && m_pOwner)
            m_pOwner->EndSession(static_cast<int>(wParam));
        return 0;
    case WM_TIMER:
        OnTick();
        return 0;
    default:
        break;
    }
    if (IsListenerMessage(msg)) {
        int listenerHandled = 0;
        return DispatchMsgListeners(msg, wParam, lParam, &listenerHandled);
    }
    *handled = false;
    return 0;
}

LRESULT CALLBACK CAppAssistWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CAppAssistWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    bool handled = false;
    LRESULT result = 0;
    if (self)
        result = self->OnMessage(msg, wParam, lParam, &handled);
    if (handled)
        return result;
    // The private messages are answered 0 also while no object is attached.
    if (!self && msg >= WM_APP && msg <= WM_APP + 0x51A && msg != WM_TIMER)
        return 0;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
