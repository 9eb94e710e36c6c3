// Which presenter the program runs with: a setting forces one, else the presence of a display
// decides.
#include <strings.h>

#include "present/presenter.h"

NR_PRESENTER_KIND NrChoosePresenter(const char* setting, const char* x11Display, const char* waylandDisplay)
{
    if (setting && strcasecmp(setting, "headless") == 0)
        return NR_PRESENTER_HEADLESS;
    if (setting && strcasecmp(setting, "sdl") == 0)
        return NR_PRESENTER_SDL;
    bool display = (x11Display && *x11Display) || (waylandDisplay && *waylandDisplay);
    return display ? NR_PRESENTER_SDL : NR_PRESENTER_HEADLESS;
}
