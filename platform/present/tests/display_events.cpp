/*
 * Builds SDL system events around an X11 message that has only its version, subsystem and event
 * type filled in.
 */
#include "display_events.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace nrtest {

SDL_Event DisplayEvent(EDisplayEvent kind)
{
    // Static because the returned event only points at its message.
    static SDL_SysWMmsg messages[4];
    SDL_SysWMmsg& m = messages[static_cast<int>(kind)];
    m = SDL_SysWMmsg{};
    SDL_VERSION(&m.version);
    m.subsystem = SDL_SYSWM_X11;
    // In the order of EDisplayEvent.
    static const int kTypes[] = {KeyPress, KeyRelease, FocusIn, MotionNotify};
    m.msg.x11.event.type = kTypes[static_cast<int>(kind)];
    SDL_Event e{};
    e.type = SDL_SYSWMEVENT;
    e.syswm.msg = &m;
    return e;
}

} // namespace nrtest
