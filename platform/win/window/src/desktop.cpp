// The desktop facts record and the queries answered from it: screen metrics, work area,
// auto-hide bars, monitor, key state, pointer and cursor.
#include <map>
#include <mutex>
#include <vector>

#include "model.h"
#include "win/desktop.h"

namespace {

// Holds one desktop state per process behind one lock and answers the queries from it. Injected
// keys first update the key table, then go as messages to the focus window; typed characters
// borrow the key data of the newest press while that key is down. Messages are posted after the
// lock is released. The bell and the clipboard keep their own state and lock, and their hooks are
// also called unlocked.
constexpr NR_DESKTOP_FACTS kDefaultFacts = {1920, 1080, {0, 0, 1920, 1040}, 0, {0, 0}};
// The handle SHAppBarMessage answers for an auto-hide bar: the bars belong to the desktop,
// not to this process, so it is a token and never a window of the table.
constexpr UINT_PTR kAutoHideBarToken = 0xAB00;
constexpr UINT_PTR kCursorBase = 0x20000;
// The bases keep the two kinds of cursor apart: system cursors end at 0x20000 + 0xFFFF = 0x2FFFF,
// below the first image handle.
constexpr UINT_PTR kImageCursorBase = 0x40000;
// The model has one monitor, and GetMonitorInfoW refuses a handle other than this one.
constexpr UINT_PTR kPrimaryMonitor = 0x10001;

// The functions below hold the lock while they touch these fields. It is not recursive, so a
// function holding it must not call another one that takes it, such as GetKeyState.
struct CDesktop {
    std::mutex lock;
    NR_DESKTOP_FACTS facts = kDefaultFacts;
    BYTE keys[256] = {}; // bit 0x80 down, bit 0x01 toggled
    // Each key's press: numbered as the key goes down, carried by its repeats, characters and
    // key-up (NR_KEYDATA_PRESS). 0 is none.
    UINT presses[256] = {};
    UINT lastPress = 0;
    // The newest key down and its key data: the display's typed text belongs to it while the
    // key is still down.
    UINT lastDownKey = 0;
    // Zero until the first key goes down; recorded key data has a repeat count of 1 and so is
    // never zero.
    LPARAM lastDown = 0;
    HCURSOR cursor = nullptr;
    // Cursors of the program's own, by handle.
    std::map<UINT_PTR, std::pair<NR_CURSOR_IMAGE, std::vector<DWORD>>> images;
    // Counts up and is not wound back when a cursor is destroyed, so an old handle does not come
    // to name a newer image.
    UINT_PTR nextImage = kImageCursorBase;
    UINT foregroundLockTimeout = 200000;
};

CDesktop& Desktop()
{
    // Allocated once and never deleted, so code that runs during process exit can still use it.
    static CDesktop* desktop = new CDesktop;
    return *desktop;
}

bool Down(const BYTE* keys, int vk)
{
    return (keys[vk] & 0x80) != 0;
}

} // namespace

void NrGetDesktopFacts(NR_DESKTOP_FACTS* facts)
{
    if (!facts)
        return;
    auto& d = Desktop();
    std::lock_guard<std::mutex> guard(d.lock);
    *facts = d.facts;
}

void NrSetDesktopFacts(const NR_DESKTOP_FACTS* facts)
{
    if (!facts)
        return;
    auto& d = Desktop();
    std::lock_guard<std::mutex> guard(d.lock);
    d.facts = *facts;
}

void NrResetDesktopFacts()
{
    {
        // Clearing the keys also ends the link to the last press, because NrInjectTypedChar checks
        // that the key is still down. Press numbers and image cursors carry on.
        auto& d = Desktop();
        std::lock_guard<std::mutex> guard(d.lock);
        d.facts = kDefaultFacts;
        for (auto& k : d.keys)
            k = 0;
        d.cursor = nullptr;
        d.foregroundLockTimeout = 200000;
    }
    // Called after the scope above has released the desktop lock.
    NrSetForegroundFact(GetActiveWindow());
}

void NrSetKeyState(int virtualKey, BOOL down, BOOL toggled)
{
    if (virtualKey < 0 || virtualKey > 255)
        return;
    auto& d = Desktop();
    std::lock_guard<std::mutex> guard(d.lock);
    // Replaces both bits and posts no message; it also starts no new press number, unlike
    // InjectKey.
    d.keys[virtualKey] = static_cast<BYTE>((down ? 0x80 : 0) | (toggled ? 0x01 : 0));
}

SHORT GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    auto& d = Desktop();
    std::lock_guard<std::mutex> guard(d.lock);
    bool down = Down(d.keys, virtualKey);
    // The generic modifier keys are down while either of their left and right keys is.
    if (virtualKey == VK_SHIFT)
        down = down || Down(d.keys, VK_LSHIFT) || Down(d.keys, VK_RSHIFT);
    else if (virtualKey == VK_CONTROL)
        down = down || Down(d.keys, VK_LCONTROL) || Down(d.keys, VK_RCONTROL);
    else if (virtualKey == VK_MENU)
        down = down || Down(d.keys, VK_LMENU) || Down(d.keys, VK_RMENU);
    // 0xFF80 sets the sign bit, so callers can test for a negative value. A key down and toggled
    // gives 0xFF81, which is -127. The toggle bit is that of the requested key, even for the
    // generic modifiers.
    return static_cast<SHORT>((down ? 0xFF80 : 0) | (d.keys[virtualKey] & 0x01));
}

SHORT GetAsyncKeyState(int virtualKey)
{
    // Keeps the down bit and drops the toggle: 0xFF81 becomes 0x8000.
    return static_cast<SHORT>(GetKeyState(virtualKey) & 0x8000);
}

int GetSystemMetrics(int index)
{
    // Works on a copy taken under the lock, so the subtractions below use edges of the same
    // moment.
    NR_DESKTOP_FACTS f;
    NrGetDesktopFacts(&f);
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
        return f.screenWidth;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
        return f.screenHeight;
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED:
        // A width, not a right edge: a work area from 100 to 1920 answers 1820.
        return f.workArea.right - f.workArea.left;
    case SM_CYFULLSCREEN:
    case SM_CYMAXIMIZED:
        return f.workArea.bottom - f.workArea.top;
    case SM_CMONITORS:
        return 1;
    }
    // An index without a case answers 0 and sets no error.
    return 0;
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT)
{
    auto& d = Desktop();
    std::lock_guard<std::mutex> guard(d.lock);
    switch (action) {
    case SPI_GETWORKAREA:
        // Leaving the switch leads to ERROR_INVALID_PARAMETER below, the same end as an unknown
        // action.
        if (!pvParam)
            break;
        *static_cast<RECT*>(pvParam) = d.facts.workArea;
        return TRUE;
    case SPI_SETWORKAREA:
        // Null puts the work area back to the whole screen.
        d.facts.workArea = pvParam ? *static_cast<const RECT*>(pvParam)
                                   : RECT{0, 0, d.facts.screenWidth, d.facts.screenHeight};
        return TRUE;
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
        if (!pvParam)
            break;
        *static_cast<DWORD*>(pvParam) = d.foregroundLockTimeout;
        return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
        // The value travels in the pointer argument, as on Windows.
        d.foregroundLockTimeout = static_cast<UINT>(reinterpret_cast<UINT_PTR>(pvParam));
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data)
{
    NR_DESKTOP_FACTS f;
    NrGetDesktopFacts(&f);
    switch (message) {
    case ABM_GETSTATE:
        return f.autoHideEdges ? ABS_AUTOHIDE : 0;
    case ABM_GETAUTOHIDEBAR:
        // The range check comes before the shift. Edge 3 (bottom) tests bit 8 of autoHideEdges
        // and, when set, answers 0xAB03.
        if (!data || data->uEdge > ABE_BOTTOM || !(f.autoHideEdges & (1u << data->uEdge)))
            return 0;
        return kAutoHideBarToken + data->uEdge;
    }
    return 0;
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags)
{
    // With a single monitor, null is left for one case: no valid window and a caller that asked
    // for null.
    if (!IsWindow(hwnd) && flags == MONITOR_DEFAULTTONULL)
        return nullptr;
    return reinterpret_cast<HMONITOR>(kPrimaryMonitor);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info)
{
    // The caller must fill in cbSize before the call; a smaller size is refused and nothing is
    // written.
    if (monitor != reinterpret_cast<HMONITOR>(kPrimaryMonitor) || !info ||
        info->cbSize < sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    NR_DESKTOP_FACTS f;
    NrGetDesktopFacts(&f);
    info->rcMonitor = {0, 0, f.screenWidth, f.screenHeight};
    info->rcWork = f.workArea;
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& d = Desktop();
    std::lock_guard<std::mutex> guard(d.lock);
    *point = d.facts.cursorPos;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    auto& d = Desktop();
    std::lock_guard<std::mutex> guard(d.lock);
    // Moves the recorded pointer only; no mouse message is made here.
    d.facts.cursorPos = {x, y};
    return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    auto id = reinterpret_cast<UINT_PTR>(name);
    // Accepts a null instance with a numeric name in one of the three id ranges; names given as
    // text and cursors of a module fail.
    bool system =
        !instance && IS_INTRESOURCE(name) &&
        ((id >= 32512 && id <= 32515) || (id >= 32642 && id <= 32646) || (id >= 32648 && id <= 32650));
    if (!system) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The id stays readable in the handle: 32512 (0x7F00) becomes 0x27F00, and NrGetCursorKind
    // subtracts the base again.
    return reinterpret_cast<HCURSOR>(kCursorBase + id);
}

HCURSOR SetCursor(HCURSOR cursor)
{
    auto& d = Desktop();
    std::lock_guard<std::mutex> guard(d.lock);
    HCURSOR old = d.cursor;
    d.cursor = cursor;
    return old;
}

HCURSOR GetCursor()
{
    auto& d = Desktop();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.cursor;
}

HCURSOR NrCreateImageCursor(int width, int height, const DWORD* argb, int hotX, int hotY)
{
    // The hot spot must lie inside the image, so a 32 wide cursor takes hotX 0 to 31. The size
    // limit keeps an image to 65536 pixels.
    if (!argb || width <= 0 || height <= 0 || width > 256 || height > 256 || hotX < 0 || hotY < 0 ||
        hotX >= width || hotY >= height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& d = Desktop();
    std::lock_guard<std::mutex> guard(d.lock);
    UINT_PTR handle = d.nextImage++;
    auto& entry = d.images[handle];
    entry.first = NR_CURSOR_IMAGE{width, height, hotX, hotY};
    // The pixels are copied, row after row without padding, so the caller may free its array.
    entry.second.assign(argb, argb + static_cast<size_t>(width) * static_cast<size_t>(height));
    return reinterpret_cast<HCURSOR>(handle);
}

BOOL NrGetCursorImage(HCURSOR cursor, NR_CURSOR_IMAGE* info, DWORD* argb)
{
    auto& d = Desktop();
    std::lock_guard<std::mutex> guard(d.lock);
    auto it = d.images.find(reinterpret_cast<UINT_PTR>(cursor));
    if (it == d.images.end())
        return FALSE;
    // Both outputs are optional: ask for the size first, then pass an array with room for width *
    // height values, as no length is checked.
    if (info)
        *info = it->second.first;
    if (argb)
        std::copy(it->second.second.begin(), it->second.second.end(), argb);
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor)
{
    auto& d = Desktop();
    std::lock_guard<std::mutex> guard(d.lock);
    auto value = reinterpret_cast<UINT_PTR>(cursor);
    // A system cursor owns no image here, so there is nothing to free and the call succeeds. Null
    // lies outside the range and fails below.
    if (value > kCursorBase && value <= kCursorBase + 0xFFFF)
        return TRUE;
    if (d.images.erase(value) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

UINT NrGetCursorKind()
{
    auto value = reinterpret_cast<UINT_PTR>(GetCursor());
    // Null and image cursors answer 0.
    return value > kCursorBase && value <= kCursorBase + 0xFFFF ? static_cast<UINT>(value - kCursorBase) : 0;
}

static BOOL InjectKey(UINT virtualKey, BOOL down, DWORD extra)
{
    if (virtualKey > 255)
        return FALSE;
    HWND focus = GetFocus();
    bool alt = false;
    LPARAM data = 0;
    {
        auto& d = Desktop();
        std::lock_guard<std::mutex> guard(d.lock);
        // The state before this event tells a fresh press from a repeat: a repeat finds 0x80 set
        // and keeps its toggle and press number.
        BYTE before = d.keys[virtualKey];
        BYTE toggled = before & 0x01;
        if (down && !(before & 0x80)) {
            toggled ^= 0x01; // a fresh press flips the toggle, as Caps Lock shows
            // Wraps from 0x7FFFFFFF to 1, passing over 0, which stands for no press.
            d.lastPress = d.lastPress >= 0x7FFFFFFFu ? 1 : d.lastPress + 1;
            d.presses[virtualKey] = d.lastPress;
        }
        d.keys[virtualKey] = static_cast<BYTE>((down ? 0x80 : 0) | toggled);
        // Read after the table is updated, so pressing Alt itself already counts as Alt down and
        // goes out as WM_SYSKEYDOWN.
        alt = Down(d.keys, VK_MENU) || Down(d.keys, VK_LMENU) || Down(d.keys, VK_RMENU);
        // Repeat count 1; bit 29 with Alt; bit 30 the previous state; bit 31 set on release.
        DWORD flags =
            1u | (alt ? (1u << 29) : 0) | ((before & 0x80) ? (1u << 30) : 0) | (down ? 0 : (1u << 31));
        // Without Alt, the flags are 0x00000001 for a first press, 0x40000001 for a repeat and
        // 0xC0000001 for the release of a held key. The press number is added on top.
        data = static_cast<LPARAM>(flags | extra) | NR_KEYDATA_WITH_PRESS(d.presses[virtualKey]);
        if (down) {
            d.lastDownKey = virtualKey;
            d.lastDown = data;
        }
    }
    // The key table has been updated by now, so GetKeyState stays right even when no window takes
    // the message.
    if (!focus)
        return FALSE;
    UINT msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    return PostMessageW(focus, msg, virtualKey, data);
}

BOOL NrInjectKey(UINT virtualKey, BOOL down)
{
    return InjectKey(virtualKey, down, 0);
}

BOOL NrInjectKeyTextApart(UINT virtualKey, BOOL down)
{
    DWORD extra = NR_KEYDATA_TEXT_APART;
    // A negative state means down. Asked before InjectKey takes the lock, and not for the Control
    // key itself.
    if (virtualKey != VK_CONTROL && GetKeyState(VK_CONTROL) < 0)
        extra |= NR_KEYDATA_CONTROL;
    return InjectKey(virtualKey, down, extra);
}

BOOL NrInjectTypedChar(wchar_t ch)
{
    HWND focus = GetFocus();
    if (!focus)
        return FALSE;
    // Text of no key that went in (a key the display names no virtual key for, a composed
    // text after its keys went up) belongs to no press.
    LPARAM data = 1;
    {
        auto& d = Desktop();
        std::lock_guard<std::mutex> guard(d.lock);
        // Once the newest key is up, the character keeps the plain data 1: repeat count 1 and no
        // press.
        if (d.lastDown && Down(d.keys, static_cast<int>(d.lastDownKey)))
            data = d.lastDown;
    }
    return PostMessageW(focus, WM_CHAR, static_cast<WPARAM>(ch), data);
}

namespace {
// Has a lock of its own, so beeps and clipboard calls do not wait for the desktop state.
struct CBellAndClipboard {
    std::mutex lock;
    void (*ring)(UINT) = nullptr;
    UINT beeps = 0;
    NR_CLIPBOARD_HOOKS hooks{};
    std::wstring text; // the process clipboard
};

CBellAndClipboard& Shared()
{
    static CBellAndClipboard* shared = new CBellAndClipboard;
    return *shared;
}
} // namespace

BOOL MessageBeep(UINT type)
{
    void (*ring)(UINT) = nullptr;
    {
        std::lock_guard<std::mutex> hold(Shared().lock);
        ++Shared().beeps;
        // The hook is copied under the lock and called after it, so it may itself call
        // NrGetBeepCount without a deadlock. The beep is counted with or without a hook.
        ring = Shared().ring;
    }
    if (ring)
        ring(type);
    return TRUE;
}

void NrSetBeepHook(void (*ring)(UINT type))
{
    std::lock_guard<std::mutex> hold(Shared().lock);
    Shared().ring = ring;
}

UINT NrGetBeepCount()
{
    std::lock_guard<std::mutex> hold(Shared().lock);
    return Shared().beeps;
}

void NrSetClipboardHooks(const NR_CLIPBOARD_HOOKS* hooks)
{
    std::lock_guard<std::mutex> hold(Shared().lock);
    // Null removes the hooks, leaving the process clipboard alone in use.
    Shared().hooks = hooks ? *hooks : NR_CLIPBOARD_HOOKS{};
}

BOOL NrSetClipboardText(const std::wstring& text)
{
    NR_CLIPBOARD_HOOKS hooks;
    {
        std::lock_guard<std::mutex> hold(Shared().lock);
        // Stored even when a hook passes the text on, so NrGetClipboardText has something to fall
        // back on.
        Shared().text = text;
        hooks = Shared().hooks;
    }
    if (hooks.setText)
        hooks.setText(text);
    return TRUE;
}

std::wstring NrGetClipboardText()
{
    NR_CLIPBOARD_HOOKS hooks;
    {
        std::lock_guard<std::mutex> hold(Shared().lock);
        hooks = Shared().hooks;
    }
    std::wstring text;
    // The hook's text wins when it reports success, even if empty; without a hook, or when it
    // fails, the stored text is answered.
    if (hooks.getText && hooks.getText(&text))
        return text;
    std::lock_guard<std::mutex> hold(Shared().lock);
    return Shared().text;
}
