// What the display's input means to the window model: SDL key codes as virtual keys, the
// typed characters the loop's TranslateMessage does not make itself, mouse key flags, and the
// pointer shape over each part of a window.
#pragma once

#include <SDL.h>

#include <string>

#include "win/desktop.h"
#include "win/messages.h"

#ifndef MK_LBUTTON
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#endif
#ifndef WHEEL_DELTA
#define WHEEL_DELTA 120
#endif

// The virtual key of an SDL key code, 0 for keys the system has no use for. A letter or digit
// key of a layout that gives other characters there (Cyrillic, Greek) goes by its place.
UINT NrVirtualKeyFromSdl(SDL_Keycode key);
// The characters of the display's typed text that become WM_CHAR (keys only make control
// characters, see NrInjectKeyTextApart).
std::wstring NrTypedChars(const char* utf8);
// MK_* flags of a mouse message from the pressed buttons and the modifier keys.
WPARAM NrMouseKeyFlags(Uint32 buttons, SDL_Keymod mod);
// The pointer shape for a hit-test answer; over the client area the shape the program made
// current (an IDC_ number from NrGetCursorKind, 0 for the arrow).
SDL_SystemCursor NrCursorFor(LRESULT hit, UINT cursorKind);
// Whether a hit-test answer is one of the sizing borders.
bool NrIsSizingHit(LRESULT hit);
