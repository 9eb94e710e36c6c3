// Facts of the desktop the windows live on: screen size, work area, auto-hide bars, key state,
// pointer position and cursor. The headless model keeps them in one settable record; tests set
// them, and a display presenter fills them from the real display.
#pragma once

#include <string>

#include "win/winmodel_api.h"

// The record behind the desktop queries. Defaults: a 1920 x 1080 screen with a 40-pixel bar at
// the bottom (work area 0, 0, 1920, 1040), no auto-hide bar, pointer at (0, 0).
struct NR_DESKTOP_FACTS {
    LONG screenWidth;
    LONG screenHeight;
    RECT workArea;
    UINT autoHideEdges; // bit (1 << ABE_x) for each edge that holds an auto-hide bar
    POINT cursorPos;
};

NR_WINMODEL_API void NrGetDesktopFacts(NR_DESKTOP_FACTS* facts);
NR_WINMODEL_API void NrSetDesktopFacts(const NR_DESKTOP_FACTS* facts);
// Defaults again, every key up, no cursor, foreground left to this process's active window.
NR_WINMODEL_API void NrResetDesktopFacts();
// Records a key as down or up and toggled or not (VK_LSHIFT etc. count for VK_SHIFT etc.).
NR_WINMODEL_API void NrSetKeyState(int virtualKey, BOOL down, BOOL toggled);
// The desktop's foreground window as the presenter sees it: null for another program.
NR_WINMODEL_API void NrSetForegroundFact(HWND hwnd);
// The system cursor last made current (IDC_ARROW's number, IDC_WAIT's...), 0 when none or a
// cursor of our own.
NR_WINMODEL_API UINT NrGetCursorKind();

// Virtual keys the system's code tests.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_F4 0x73
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_PLUS 0xBB
#define VK_OEM_MINUS 0xBD

// Windows-shaped: 0xFF80 (negative) while down, low bit while toggled.
NR_WINMODEL_API SHORT GetKeyState(int virtualKey);
NR_WINMODEL_API SHORT GetAsyncKeyState(int virtualKey);

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CYCAPTION 4
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
// Windows have no system caption here, so the full-screen client height is the work area's.
NR_WINMODEL_API int GetSystemMetrics(int index);

#define SPI_SETWORKAREA 0x002F
#define SPI_GETWORKAREA 0x0030
#define SPI_GETFOREGROUNDLOCKTIMEOUT 0x2000
#define SPI_SETFOREGROUNDLOCKTIMEOUT 0x2001
#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDCHANGE 0x0002
// The work area (get and set) and the foreground lock time-out; other actions answer FALSE
// with ERROR_INVALID_PARAMETER.
NR_WINMODEL_API BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);

struct APPBARDATA {
    DWORD cbSize;
    HWND hWnd;
    UINT uCallbackMessage;
    UINT uEdge;
    RECT rc;
    LPARAM lParam;
};
#define ABM_GETSTATE 0x00000004
#define ABM_GETAUTOHIDEBAR 0x00000007
#define ABE_LEFT 0
#define ABE_TOP 1
#define ABE_RIGHT 2
#define ABE_BOTTOM 3
#define ABS_AUTOHIDE 0x0000001
// ABM_GETAUTOHIDEBAR answers a non-null bar handle for an edge that holds an auto-hide bar;
// ABM_GETSTATE answers ABS_AUTOHIDE when any edge does. Other messages answer 0.
NR_WINMODEL_API UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data);

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001
// One monitor: the screen of the facts record.
NR_WINMODEL_API HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
NR_WINMODEL_API BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

NR_WINMODEL_API BOOL GetCursorPos(POINT* point);
NR_WINMODEL_API BOOL SetCursorPos(int x, int y);

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
// System cursors only (a null instance and an IDC_ number); anything else answers null with
// ERROR_RESOURCE_NAME_NOT_FOUND.
NR_WINMODEL_API HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// Records the cursor and answers the previous one.
NR_WINMODEL_API HCURSOR SetCursor(HCURSOR cursor);
NR_WINMODEL_API HCURSOR GetCursor();
// A cursor of the program's own from a picture: `argb` holds width x height pixels, top row
// first, 0xAARRGGBB with straight alpha; the hot spot lies inside it. Null with
// ERROR_INVALID_PARAMETER for no pixels, a side of 0 or above 256, or a hot spot outside.
NR_WINMODEL_API HCURSOR NrCreateImageCursor(int width, int height, const DWORD* argb, int hotX, int hotY);
typedef struct NR_CURSOR_IMAGE {
    int width;
    int height;
    int hotX;
    int hotY;
} NR_CURSOR_IMAGE;
// Size and hot spot of a cursor made by NrCreateImageCursor, and its pixels copied into
// `argb` (width x height of them) unless null. FALSE for system cursors and unknown handles.
NR_WINMODEL_API BOOL NrGetCursorImage(HCURSOR cursor, NR_CURSOR_IMAGE* info, DWORD* argb);
// Frees a cursor made by NrCreateImageCursor (the current cursor stays recorded; what shows
// falls back to the arrow). System cursors are shared: TRUE and nothing happens.
NR_WINMODEL_API BOOL DestroyCursor(HCURSOR cursor);

// The desktop's bell. A presenter with a display rings it through its hook; headless nothing
// sounds, and the count of calls is kept for tests.
NR_WINMODEL_API BOOL MessageBeep(UINT type);
NR_WINMODEL_API void NrSetBeepHook(void (*ring)(UINT type));
NR_WINMODEL_API UINT NrGetBeepCount();

// The clipboard's text. A presenter with a display installs hooks to the desktop's clipboard;
// without them (or when a hook fails) the text lives in this process.
struct NR_CLIPBOARD_HOOKS {
    bool (*setText)(const std::wstring& text);
    bool (*getText)(std::wstring* text);
};
// Null hooks return the clipboard to the process.
NR_WINMODEL_API void NrSetClipboardHooks(const NR_CLIPBOARD_HOOKS* hooks);
NR_WINMODEL_API BOOL NrSetClipboardText(const std::wstring& text);
// Empty when the clipboard holds no text.
NR_WINMODEL_API std::wstring NrGetClipboardText();
