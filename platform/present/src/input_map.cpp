// Tables from the display's input to the window model's keys, flags and pointer shapes.
#include "input_map.h"

#include "win/text_convert.h"

UINT NrVirtualKeyFromSdl(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return static_cast<UINT>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return static_cast<UINT>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return static_cast<UINT>(0x70 + (key - SDLK_F1));
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return static_cast<UINT>(0x61 + (key - SDLK_KP_1));
    switch (key) {
    case SDLK_KP_0:
        return 0x60;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_INSERT:
        return 0x2D;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_CAPSLOCK:
        return VK_CAPITAL;
    // Windows reports either side as the generic key in the message.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    // The main keyboard's plus key is '=' on a US layout and '+' on others: both are
    // VK_OEM_PLUS. The keypad's keys are keys of their own (VK_ADD, VK_SUBTRACT).
    case SDLK_EQUALS:
    case SDLK_PLUS:
        return 0xBB;
    case SDLK_MINUS:
        return 0xBD;
    case SDLK_KP_PLUS:
        return 0x6B;
    case SDLK_KP_MINUS:
        return 0x6D;
    default:
        break;
    }
    // A layout whose letter and digit keys give other characters (the G key's 'п' on a Russian
    // one): the key goes by its place, as the system names it, so that its shortcuts work.
    const SDL_Scancode place = SDL_GetScancodeFromKey(key);
    if (place >= SDL_SCANCODE_A && place <= SDL_SCANCODE_Z)
        return static_cast<UINT>('A' + (place - SDL_SCANCODE_A));
    if (place >= SDL_SCANCODE_1 && place <= SDL_SCANCODE_9)
        return static_cast<UINT>('1' + (place - SDL_SCANCODE_1));
    return place == SDL_SCANCODE_0 ? '0' : 0;
}

std::wstring NrTypedChars(const char* utf8)
{
    // Control characters come from their keys (Enter, Backspace, Tab, Escape, Ctrl+letter).
    std::wstring chars;
    for (wchar_t ch : NrUtf8ToWide(utf8 ? utf8 : ""))
        if (ch >= 0x20 && ch != 0x7F)
            chars.push_back(ch);
    return chars;
}

WPARAM NrMouseKeyFlags(Uint32 buttons, SDL_Keymod mod)
{
    WPARAM flags = 0;
    if (buttons & SDL_BUTTON_LMASK)
        flags |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK)
        flags |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK)
        flags |= MK_MBUTTON;
    if (mod & KMOD_SHIFT)
        flags |= MK_SHIFT;
    if (mod & KMOD_CTRL)
        flags |= MK_CONTROL;
    return flags;
}

bool NrIsSizingHit(LRESULT hit)
{
    return hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
}

SDL_SystemCursor NrCursorFor(LRESULT hit, UINT cursorKind)
{
    switch (hit) {
    case HTLEFT:
    case HTRIGHT:
        return SDL_SYSTEM_CURSOR_SIZEWE;
    case HTTOP:
    case HTBOTTOM:
        return SDL_SYSTEM_CURSOR_SIZENS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        return SDL_SYSTEM_CURSOR_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        return SDL_SYSTEM_CURSOR_SIZENESW;
    case HTCLIENT:
        break;
    default:
        return SDL_SYSTEM_CURSOR_ARROW;
    }
    switch (cursorKind) {
    case 32513:
        return SDL_SYSTEM_CURSOR_IBEAM;
    case 32514:
        return SDL_SYSTEM_CURSOR_WAIT;
    case 32515:
        return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 32642:
        return SDL_SYSTEM_CURSOR_SIZENWSE;
    case 32643:
        return SDL_SYSTEM_CURSOR_SIZENESW;
    case 32644:
        return SDL_SYSTEM_CURSOR_SIZEWE;
    case 32645:
        return SDL_SYSTEM_CURSOR_SIZENS;
    case 32646:
        return SDL_SYSTEM_CURSOR_SIZEALL;
    case 32648:
        return SDL_SYSTEM_CURSOR_NO;
    case 32649:
        return SDL_SYSTEM_CURSOR_HAND;
    case 32650:
        return SDL_SYSTEM_CURSOR_WAITARROW;
    default:
        return SDL_SYSTEM_CURSOR_ARROW;
    }
}
