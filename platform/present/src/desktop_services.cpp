// The desktop's clipboard through SDL and its bell through the X server; on other displays the
// bell stays silent.
#include "desktop_services.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstring>
#include <mutex>

#include "win/desktop.h"
#include "win/text_convert.h"

namespace {

// Held wherever g_bellDisplay is used, so that NrRemoveDesktopServices cannot close the connection
// in the middle of a bell.
std::mutex g_bellLock;
Display* g_bellDisplay = nullptr; // opened at the first bell

bool SetText(const std::wstring& text)
{
    return SDL_SetClipboardText(NrWideToUtf8(text).c_str()) == 0;
}

// Answers false and leaves the text alone when SDL gives no buffer. An empty string counts as
// success.
bool GetText(std::wstring* text)
{
    char* utf8 = SDL_GetClipboardText();
    if (!utf8)
        return false;
    *text = NrUtf8ToWide(utf8);
    // SDL allocated the buffer and the caller owns it, so it goes back through SDL's own free.
    SDL_free(utf8);
    return true;
}

void Ring(UINT)
{
    // The name is null while no video driver is up. Without this test a Wayland session that also
    // offers an X server would get a connection opened there.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return;
    std::lock_guard<std::mutex> hold(g_bellLock);
    // A failed open leaves the pointer null, so the next bell tries again.
    if (!g_bellDisplay)
        g_bellDisplay = XOpenDisplay(nullptr);
    if (g_bellDisplay) {
        XBell(g_bellDisplay, 0);
        // XBell only queues the request; without the flush it could sit in this connection's
        // buffer, which nothing else here sends.
        XFlush(g_bellDisplay);
    }
}

} // namespace

void NrInstallDesktopServices()
{
    // Static, so that the address handed over stays valid after this function returns.
    static const NR_CLIPBOARD_HOOKS hooks{SetText, GetText};
    NrSetClipboardHooks(&hooks);
    NrSetBeepHook(Ring);
}

void NrRemoveDesktopServices()
{
    // The hooks go before the connection they lead to is closed.
    NrSetClipboardHooks(nullptr);
    NrSetBeepHook(nullptr);
    std::lock_guard<std::mutex> hold(g_bellLock);
    if (g_bellDisplay) {
        XCloseDisplay(g_bellDisplay);
        // Cleared so that a bell after a later install opens a new connection instead of using the
        // closed one.
        g_bellDisplay = nullptr;
    }
}

// Window managers place, decorate and group a window by its type; SDL2 has no dialog type of
// its own, so an X11 window gets it here, before it is first mapped.
void NrMarkAsDialog(SDL_Window* window)
{
    SDL_SysWMinfo info;
    // SDL reads the version from the caller's structure and refuses the query if it is not filled
    // in.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    Display* display = info.info.x11.display;
    Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    // Xlib takes format 32 data as an array of longs, even where a long has 64 bits; an Atom has
    // that size, so its address can be passed as it is.
    XChangeProperty(display, info.info.x11.window, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dialog), 1);
    XFlush(display);
}

int NrDisplayConnection(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return -1;
    return ConnectionNumber(info.info.x11.display);
}

// Goes from the SDL key to an X key symbol, from there to the keycode of the current layout, and
// looks that up in the server's key map.
int NrKeyDownOnDisplay(SDL_Window* window, int sdlKey)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return -1;
    KeySym symbol = NoSymbol;
    switch (sdlKey) {
    case SDLK_RETURN:
        symbol = XK_Return;
        break;
    case SDLK_KP_ENTER:
        symbol = XK_KP_Enter;
        break;
    case SDLK_ESCAPE:
        symbol = XK_Escape;
        break;
    case SDLK_TAB:
        symbol = XK_Tab;
        break;
    case SDLK_BACKSPACE:
        symbol = XK_BackSpace;
        break;
    case SDLK_DELETE:
        symbol = XK_Delete;
        break;
    default:
        // A printable key's SDL code is its character, as the Latin-1 key symbols are.
        if (sdlKey >= 0x20 && sdlKey < 0x7F)
            symbol = static_cast<KeySym>(sdlKey);
        break;
    }
    Display* display = info.info.x11.display;
    // XKeysymToKeycode answers 0 when no key carries the symbol, so both failures end in the -1
    // below.
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (!code)
        return -1;
    // One bit for each of 256 keycodes: keycode 36 is bit 4 of byte 4.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    return (keys[code / 8] >> (code % 8)) & 1;
}

bool NrTellsOfKeys(const SDL_SysWMmsg* message)
{
    if (!message || message->subsystem != SDL_SYSWM_X11)
        return false;
    // The focus events count because a key may have been let go while another window had the
    // keyboard.
    switch (message->msg.x11.event.type) {
    case KeyPress:
    case KeyRelease:
    case FocusIn:
    case KeymapNotify:
        return true;
    default:
        return false;
    }
}
