// The desktop's clipboard and bell behind the window model's hooks while the SDL presenter runs.
#pragma once

// Installs the window model's clipboard and bell hooks (after SDL's video is up).
void NrInstallDesktopServices();
// Gives the clipboard back to the process and silences the bell (before SDL's video goes).
void NrRemoveDesktopServices();

struct SDL_Window;
struct SDL_SysWMmsg;
// Makes an X11 window a dialog for the window manager (_NET_WM_WINDOW_TYPE_DIALOG); call it
// before the window is first shown. Other displays have no such type: nothing happens there.
void NrMarkAsDialog(SDL_Window* window);
// The file descriptor of the display connection an X11 window belongs to, or -1 (another
// display, or none): what the loop's display watcher waits on.
int NrDisplayConnection(SDL_Window* window);
// Whether a key (an SDL key code) is down on the display now: 1 or 0 on X11, -1 where it cannot
// be told (another display, a key this does not map). SDL lets every held key go when the
// keyboard focus leaves its window, for another window of the program too.
int NrKeyDownOnDisplay(SDL_Window* window, int sdlKey);
// Whether a display event SDL passes on (SDL_SYSWMEVENT) is key input or a change of the keyboard
// focus: what may have let a held key go.
bool NrTellsOfKeys(const SDL_SysWMmsg* message);
