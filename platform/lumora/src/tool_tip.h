// The tooltip popup: the pointer resting on an element with a tooltip for half a second shows
// its text below the pointer; moving to another element, a press or an emptied text hide it.
#pragma once

#include "lumora/application.h"

namespace PubLumora {

// The rest before a tip shows, in milliseconds of the window model's clock.
constexpr UINT kToolTipDelayMs = 500;

// A pointer move in a window over `hovered` (null over nothing) at a client point.
void LumToolTipPointerMoved(Window* window, Element* hovered, POINT client);
// Presses, a window or the application going: the tip goes and the rest starts over.
void LumToolTipHide();
void LumToolTipTextChanged(Element* e);
// The element leaves its tree or is destroyed.
void LumToolTipElementLeaving(Element* e);

} // namespace PubLumora
