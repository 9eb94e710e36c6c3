// The display presenter: shows the window model's top-level windows as real windows on the
// desktop (SDL2 over X11 or Wayland), draws them with the UI layer's renderer and turns the
// display's mouse, wheel and keyboard input into window messages. It runs inside the UI
// thread's message loop, through the loop's idle hook. Without a display the program stays
// headless, as it is in every test.
#pragma once

#include "win/types.h"

enum NR_PRESENTER_KIND {
    NR_PRESENTER_HEADLESS = 0,
    NR_PRESENTER_SDL = 1,
};

// The choice: `setting` "headless" or "sdl" forces it (case ignored); anything else, null
// included, chooses SDL when a display is named (`x11Display` or `waylandDisplay` not empty).
NR_PRESENTER_KIND NrChoosePresenter(const char* setting, const char* x11Display, const char* waylandDisplay);

// Chooses from NOCTERRA_PRESENTER, DISPLAY and WAYLAND_DISPLAY and starts presenting on the
// calling thread, which must be the thread that runs the UI loops. Answers the kind in force:
// headless when SDL cannot start (the reason goes to standard error). Starting twice answers
// the running kind.
NR_PRESENTER_KIND NrStartPresenter();
// Closes the native windows and the display connection; the window model goes on headless.
void NrStopPresenter();
NR_PRESENTER_KIND NrGetPresenterKind();
// Drawing passes that drew at least one window since the presenter started (0 while headless):
// what the desktop was shown, for frame-rate measurements.
int NrGetPresenterDrawPasses();
// The performance counter (QueryPerformanceCounter) when the last of those passes ended; 0
// before the first: each frame's time on the desktop, for the same measurements.
LONGLONG NrGetPresenterPassEnded();
// Gives the program's windows that have no owner this icon (a PNG file), now and when they are
// shown later. Answers 0 with the reason on standard error when the picture cannot be read, 1
// otherwise (also while headless: a presenter started later uses it).
int NrSetPresenterIcon(const wchar_t* pngPath);
