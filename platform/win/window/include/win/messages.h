// Window messages and the per-thread message queues: posting from any thread, sending on the
// window's own thread, and the GetMessage/PeekMessage/DispatchMessage loop with nesting.
#pragma once

#include "win/winmodel_api.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_GETMINMAXINFO 0x0024
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020E
#define WM_USER 0x0400
#define WM_APP 0x8000
// The private message range that another process may post to a window of this one.
#define NR_WM_APP_LAST 0xBFFF

// WM_ACTIVATE
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SIZE
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_SYSCOMMAND
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// WM_NCHITTEST answers
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTGROWBOX 4
#define HTSIZE HTGROWBOX
#define HTMENU 5
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
#define HTCLOSE 20

// PeekMessage
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<INT_PTR>(0xFFFF)))

// Posts to the queue of the thread that owns `hwnd` (any thread may call); a null `hwnd` posts
// a thread message to the caller's own queue. A window of another process found by FindWindowW
// receives only the WM_APP range. FALSE with ERROR_INVALID_WINDOW_HANDLE for a dead window and
// ERROR_NOT_ENOUGH_QUOTA when the queue already holds 10000 messages.
NR_WINMODEL_API BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once. Only the window's own thread may send: from another
// thread the call answers 0 with ERROR_WINDOW_OF_OTHER_THREAD (nothing in the system sends
// across threads; events cross threads by posting).
NR_WINMODEL_API LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Waits for a message of the caller's queue: posted messages in posting order, then WM_QUIT,
// then due timers. Answers 0 for WM_QUIT, -1 for a dead filter window, else nonzero.
NR_WINMODEL_API BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
NR_WINMODEL_API BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
// Posts WM_CHAR for a WM_KEYDOWN of a key that types a character.
NR_WINMODEL_API BOOL TranslateMessage(const MSG* msg);
NR_WINMODEL_API LRESULT DispatchMessageW(const MSG* msg);
NR_WINMODEL_API void PostQuitMessage(int exitCode);
// Blocks until the caller's queue has something to retrieve.
NR_WINMODEL_API BOOL WaitMessage();
NR_WINMODEL_API LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Answers the default processing the system's windows rely on: WM_CLOSE destroys the window,
// WM_NCHITTEST answers HTCLIENT, WM_ACTIVATE gives the window the focus, WM_SYSCOMMAND and
// the non-client button messages minimise, maximise, restore and close, WM_GETTEXT and
// WM_SETTEXT read and write the title.
NR_WINMODEL_API LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A hook the calling thread's loop runs whenever its queue has nothing to retrieve: GetMessageW
// and WaitMessage call it (without any lock held) before each wait and wait at most the
// milliseconds it answers before calling it again; a GetMessageW that finds messages waiting
// still runs it when it last ran more than 50 ms ago. The display presenter pumps the display's
// input and draws there. One hook per thread; a null hook removes it.
typedef DWORD (*NR_LOOP_IDLE_HOOK)(void* context);
NR_WINMODEL_API void NrSetLoopIdleHook(NR_LOOP_IDLE_HOOK hook, void* context);
// Any thread: the loop of thread `threadId` runs its idle hook again now instead of at the end
// of its wait (a wake that comes while the hook runs is kept for the next wait). The presenter's
// display watcher wakes the UI thread this way when the display has input, so that a quiet
// loop can wait long. FALSE when the thread has no queue.
NR_WINMODEL_API BOOL NrWakeLoop(DWORD threadId);
// A hook that draws the changed windows and makes the program's cursor current now, set by the
// display presenter on the UI thread. NrFlushDisplay calls the calling thread's hook (nothing
// without one): a handler about to block the thread shows what it just changed first.
typedef void (*NR_DISPLAY_FLUSH_HOOK)(void* context);
NR_WINMODEL_API void NrSetDisplayFlushHook(NR_DISPLAY_FLUSH_HOOK hook, void* context);
NR_WINMODEL_API void NrFlushDisplay();

// Blocking work on the UI thread that still keeps the display drawn: waits until the first of
// the items answers ready, running the thread's loop idle hook (so the display goes on being
// pumped and drawn) but dispatching no message: input that arrives meanwhile stays queued.
// Items are asked in order at least every 10 ms. Answers WAIT_OBJECT_0 + the index of the
// first ready item, WAIT_TIMEOUT when `timeoutMs` (real milliseconds; INFINITE for none)
// passed, WAIT_FAILED for bad arguments.
typedef BOOL (*NR_WAIT_READY)(void* context);
typedef struct NR_WAIT_ITEM {
    NR_WAIT_READY ready;
    void* context;
} NR_WAIT_ITEM;
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
NR_WINMODEL_API DWORD NrWaitDrawing(DWORD count, const NR_WAIT_ITEM* items, DWORD timeoutMs);

// How many window procedure and timer callback calls the process has made: what the windows
// show can only have changed when this moved.
NR_WINMODEL_API ULONGLONG NrGetDeliveryCount();

// Input the display presenter (or a test) feeds in: records the key as down or up in the key
// state and posts WM_KEYDOWN/WM_KEYUP (WM_SYSKEY* while Alt is down) to the focus window.
// FALSE when no window of this process has the focus.
NR_WINMODEL_API BOOL NrInjectKey(UINT virtualKey, BOOL down);
// NrInjectKey for a display that delivers the typed text on its own: TranslateMessage makes only
// the control characters of these keys (Enter, Backspace, Tab, Escape, Ctrl+letter), and the
// text comes as WM_CHAR from the display. The key data carries NR_KEYDATA_TEXT_APART, and
// NR_KEYDATA_CONTROL when Ctrl was down as the key went in (what TranslateMessage reads then).
#define NR_KEYDATA_TEXT_APART (1u << 25)
#define NR_KEYDATA_CONTROL (1u << 26)
NR_WINMODEL_API BOOL NrInjectKeyTextApart(UINT virtualKey, BOOL down);
// Each press of a key is numbered as the key goes down; its repeats, its key-up and the
// characters TranslateMessage makes of it carry the number in the key data's upper half
// (0: a message of no known press, as one posted by hand). A press is one key's, from its
// down to its up.
static_assert(sizeof(LPARAM) >= 8, "the press number rides above the 32 bits of key data");
#define NR_KEYDATA_PRESS(lParam) (static_cast<UINT>(static_cast<ULONG_PTR>(lParam) >> 32))
#define NR_KEYDATA_WITH_PRESS(press) (static_cast<LPARAM>(static_cast<ULONG_PTR>(press) << 32))
// The display's typed text: posts WM_CHAR to the focus window with the key data of the newest
// key down (its press), the key the display typed it for, while that key is still down; with
// no press otherwise (text of a key that went in as no virtual key, or composed after its keys
// went up). FALSE when no window has the focus.
NR_WINMODEL_API BOOL NrInjectTypedChar(wchar_t ch);
