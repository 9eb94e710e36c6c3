// Native windows of the headless window model: registered classes with their window
// procedures, the window table (style, rectangles, owner and parent, show state, visibility,
// enabled state, user data), keyboard focus and activation. Windows draw no frame of their
// own here (the layouts draw it), so the client area is the whole window rectangle.
#pragma once

#include "win/messages.h"

struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};

// WM_NCCALCSIZE with wParam TRUE: the proposed window rectangle first.
struct NCCALCSIZE_PARAMS {
    RECT rgrc[3];
    WINDOWPOS* lppos;
};

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

// Styles
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW                                                                                  \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L
// A popup (a menu, a drop-down list, a tip): never the active window nor the focus window.
#define WS_EX_NOACTIVATE 0x08000000L

#define CW_USEDEFAULT (static_cast<int>(0x80000000u))
#define HWND_DESKTOP (static_cast<HWND>(nullptr))
#define HWND_TOP (static_cast<HWND>(nullptr))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<INT_PTR>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<INT_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<INT_PTR>(-2)))

// ShowWindow
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

// SetWindowPos
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200

// Get/SetWindowLongPtr indexes (0 and above address the extra window bytes)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

// GetWindow
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// GetAncestor
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// WINDOWPLACEMENT flags
#define WPF_SETMINPOSITION 0x0001
#define WPF_RESTORETOMAXIMIZED 0x0002

NR_WINMODEL_API ATOM RegisterClassExW(const WNDCLASSEXW* wc);
// Fails with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
NR_WINMODEL_API BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
NR_WINMODEL_API BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc);
NR_WINMODEL_API int GetClassNameW(HWND hwnd, LPWSTR buffer, int cchBuffer);

// Sends WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE and WM_CREATE, then WM_SIZE and WM_MOVE,
// and shows the window when the style has WS_VISIBLE. Without WS_CHILD the parent becomes the
// owner (its top-level window); the desktop window as parent means no owner. The window
// belongs to the calling thread. A top-level window makes its class reachable from other
// processes through FindWindowW.
NR_WINMODEL_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                     int y, int width, int height, HWND parent, HMENU menu,
                                     HINSTANCE instance, LPVOID param);
// Destroys the owned windows first, sends WM_DESTROY (parent before children) and
// WM_NCDESTROY, kills the window's timers. Only the owning thread may destroy a window.
NR_WINMODEL_API BOOL DestroyWindow(HWND hwnd);
NR_WINMODEL_API BOOL IsWindow(HWND hwnd);
// The screen-sized desktop window: never destroyed, never found by FindWindowW.
NR_WINMODEL_API HWND GetDesktopWindow();
// Top-level windows of this process first (most recently activated first), then a window of
// that class registered by another process of this user. Class names compare ignoring case;
// a window of another process is found by class only (`windowName` null).
NR_WINMODEL_API HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// The thread and process of a window; for a window of another process the thread id is 0.
NR_WINMODEL_API DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

NR_WINMODEL_API LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
NR_WINMODEL_API LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
NR_WINMODEL_API LONG GetWindowLongW(HWND hwnd, int index);
NR_WINMODEL_API LONG SetWindowLongW(HWND hwnd, int index, LONG value);
NR_WINMODEL_API BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
NR_WINMODEL_API int GetWindowTextW(HWND hwnd, LPWSTR buffer, int cchBuffer);
NR_WINMODEL_API int GetWindowTextLengthW(HWND hwnd);

// Parent for a child window, owner for a top-level one.
NR_WINMODEL_API HWND GetParent(HWND hwnd);
NR_WINMODEL_API HWND GetWindow(HWND hwnd, UINT cmd);
NR_WINMODEL_API HWND GetAncestor(HWND hwnd, UINT flags);
NR_WINMODEL_API BOOL IsChild(HWND parent, HWND hwnd);

// Geometry. A top-level window's rectangle is in screen coordinates; a child's position is
// given relative to its parent's client area, and GetWindowRect answers screen coordinates.
NR_WINMODEL_API BOOL GetWindowRect(HWND hwnd, RECT* rect);
NR_WINMODEL_API BOOL GetClientRect(HWND hwnd, RECT* rect);
NR_WINMODEL_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
NR_WINMODEL_API BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
NR_WINMODEL_API BOOL ScreenToClient(HWND hwnd, POINT* point);
NR_WINMODEL_API BOOL ClientToScreen(HWND hwnd, POINT* point);
NR_WINMODEL_API BOOL BringWindowToTop(HWND hwnd);

// Show state. Maximising sends WM_GETMINMAXINFO (filled with the work area) and takes the
// window to ptMaxPosition/ptMaxSize within the track sizes; minimising keeps the rectangle and
// gives up activation and focus (to the owner).
// Changes of size or state send WM_SIZE, changes of visibility WM_SHOWWINDOW.
NR_WINMODEL_API BOOL ShowWindow(HWND hwnd, int cmdShow);
NR_WINMODEL_API BOOL IsWindowVisible(HWND hwnd);
NR_WINMODEL_API BOOL IsIconic(HWND hwnd);
NR_WINMODEL_API BOOL IsZoomed(HWND hwnd);
// The restored rectangle is in screen coordinates.
NR_WINMODEL_API BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
NR_WINMODEL_API BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
// Answers whether the window was disabled before. Disabling the focus window (or its parent)
// takes the focus away.
NR_WINMODEL_API BOOL EnableWindow(HWND hwnd, BOOL enable);
NR_WINMODEL_API BOOL IsWindowEnabled(HWND hwnd);

// Focus is one per process: WM_KILLFOCUS goes to the window losing it, then WM_SETFOCUS to the
// window gaining it. Answers the window that had the focus. A window inside a WS_EX_NOACTIVATE
// window does not take it: null, and the focus stays where it was.
NR_WINMODEL_API HWND SetFocus(HWND hwnd);
NR_WINMODEL_API HWND GetFocus();
// Activation of a top-level window: WM_NCACTIVATE and WM_ACTIVATE to the window losing and
// then to the window gaining it; the default WM_ACTIVATE handling gives the focus. A
// WS_EX_NOACTIVATE window is never activated (also not by ShowWindow or SetForegroundWindow):
// its owner stays active under it.
NR_WINMODEL_API HWND SetActiveWindow(HWND hwnd);
NR_WINMODEL_API HWND GetActiveWindow();
// Activates the window and records it as the desktop's foreground window.
NR_WINMODEL_API BOOL SetForegroundWindow(HWND hwnd);
// The foreground window as the desktop reports it: null while another program is in front.
NR_WINMODEL_API HWND GetForegroundWindow();
// Threads of this process share one input state (one focus, one active window), so attaching
// one to another changes nothing and succeeds.
NR_WINMODEL_API BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);
#define ASFW_ANY (static_cast<DWORD>(-1))
// Whether the foreground may move is the display's decision; the request is accepted.
NR_WINMODEL_API BOOL AllowSetForegroundWindow(DWORD processId);
