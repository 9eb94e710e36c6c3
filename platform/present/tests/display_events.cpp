#include "display_events.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace nrtest {

SDL_Event DisplayEvent(EDisplayEvent kind)
{
    static SDL_SysWMmsg messages[4];
    SDL_SysWMmsg& m = messages[static_cast<int>(kind)];
    m = SDL_SysWMmsg{};
    SDL_VERSION(&m.version);
    m.subsystem = SDL_SYSWM_X11;
    switch (kind) {
    case EDisplayEvent::KeyDown:
        m.msg.x11.event.type = KeyPress;
        break;
    case EDisplayEvent::KeyUp:
        m.msg.x11.event.type = KeyRelease;
        break;
    case EDisplayEvent::FocusCame:
        m.msg.x11.event.type = FocusIn;
        break;
    case EDisplayEvent::PointerMoved:
        m.msg.x11.event.type = MotionNotify;
        break;
    }
    SDL_Event e{};
    e.type = SDL_SYSWMEVENT;
    e.syswm.msg = &m;
    return e;
}

} // namespace nrtest
