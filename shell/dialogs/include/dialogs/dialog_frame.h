// What the program's small dialogs share: centring over the parent and the keys that close a
// dialog while it has the keyboard focus.
#pragma once

#include "lumora/events.h"
#include "window/my_lum_window.h"

// Over the parent's native window when that is a live window, else on the screen.
void CenterDialogOverParent(CMyLumWindow* dialog);
// A key-down of Enter or Space while `dialog` has the keyboard focus: the keys that close a box
// with nothing to choose (Escape closes every dialog in the dialog base).
bool IsDialogCloseKey(PubLumora::EventArgs* args, HWND dialog);
// The native message of an event, or null.
const MSG* DialogEventMessage(PubLumora::EventArgs* args);
