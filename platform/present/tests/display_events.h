// Display events as SDL passes them on (SDL_SYSWMEVENT), made without a display: the X11 types
// stay in their own file, apart from the UI layer's Window.
#pragma once

#include <SDL.h>

namespace nrtest {

enum class EDisplayEvent { KeyDown, KeyUp, FocusCame, PointerMoved };

// The event points at a message kept until the next call for the same kind.
SDL_Event DisplayEvent(EDisplayEvent kind);

} // namespace nrtest
