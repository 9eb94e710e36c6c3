// Routed events: the event ids the program binds to, the argument record handed to every
// handler, and the {owner, member callback} delegate that keys a handler.
#pragma once

#include "lumora/object.h"
#include "win/messages.h"

namespace PubLumora {

class Element;

// Element and input events. Pointer events bubble from the element under the pointer (the
// pressed one for moves during a press); key events from the focused element.
#define LUM_EVT_POINTER_PRESSED 0x20000u
#define LUM_EVT_POINTER_RELEASED 0x20001u
// To the pressed element until the release, wherever the pointer is; else to the element under
// the pointer.
#define LUM_EVT_POINTER_MOVE 0x20002u
// Before the control's own key handling; marking it handled keeps the control off the key.
#define LUM_EVT_KEY_DOWN 0x2000Du
#define LUM_EVT_KEY_UP 0x2000Eu
#define LUM_EVT_LOST_FOCUS 0x2000Fu
#define LUM_EVT_GOT_FOCUS 0x20010u
// One id for several routed cases; LumGetRoutedEventId tells which (LUM_ROUTED_*).
#define LUM_EVT_ROUTED 0x20011u
#define LUM_EVT_SIZE_CHANGED LUM_EVT_ROUTED
// Raised before the wheel scrolls anything; handled (or LUM_EVENT_FLAG_HANDLED in the flag
// word) keeps every element from scrolling.
#define LUM_EVT_WHEEL_PREVIEW 0x20012u
// After the press of the second click.
#define LUM_EVT_DOUBLE_CLICK 0x2001Bu
#define LUM_EVT_RIGHT_PRESSED 0x2001Eu
#define LUM_EVT_MOUSE_WHEEL 0x20020u
// Once per element after SetContent; a tree control raises it again when a layout pass it asked
// for (TreeControl::RequestLayoutPass) is done.
#define LUM_EVT_LOADED 0x20024u
// Every pointer move, from the element under the pointer.
#define LUM_EVT_HOVER_MOVE 0x2002Du
// Frame ticks of Application::AddTimerHandler (LumGetTimerCounter, LumGetTimerFrequency).
#define LUM_EVT_FRAME_TICK 0x20030u
#define LUM_EVT_CLICK 0x30000u
#define LUM_EVT_VALUE_CHANGED 0x170001u
#define LUM_EVT_SCROLL 0x170002u
#define LUM_EVT_COMBO_SELECTION_CHANGED 0x700003u
// The text of a combo box in edit mode changed by typing.
#define LUM_EVT_COMBO_TEXT_CHANGED 0x700004u
#define LUM_EVT_TEXT_CHANGED 0x750000u
#define LUM_EVT_MENU_CLOSED 0x650003u
#define LUM_EVT_MENU_ITEM_CLICK 0x690000u
// Storyboards (raised on the storyboard instance).
#define LUM_EVT_STORYBOARD_BEGIN 0x720000u
#define LUM_EVT_STORYBOARD_COMPLETED 0x720001u
// Template grid.
#define LUM_EVT_GRID_ITEM_SELECTED 0xD0000u
#define LUM_EVT_GRID_ITEM_UNSELECTED 0xD0001u
#define LUM_EVT_GRID_ITEM_CLICK 0xD0002u
#define LUM_EVT_GRID_ITEM_DOUBLE_CLICK 0xD0003u
// The first and last index in view changed: LumGetEventItemIndex and LumGetEventLastIndex
// (-1 and -1 for none).
#define LUM_EVT_GRID_VISIBLE_RANGE 0xD0004u
#define LUM_EVT_GRID_FOCUS_CHANGED 0xD0005u
#define LUM_EVT_GRID_SELECTION_BEGIN 0xD0009u
#define LUM_EVT_GRID_SELECTION_END 0xD000Au
#define LUM_EVT_GRID_SCROLLED 0xD0015u
#define LUM_EVT_GRID_ITEMS_REALIZED 0xD0016u

// Routed cases of LUM_EVT_ROUTED.
// Raised on each element whose pointer-over state changed, once IsMouseOver answers the new
// state: the ones left first (innermost first), then the ones entered (outermost first).
#define LUM_ROUTED_POINTER_OVER 0x22002u
// An edit box took the keyboard focus by a press.
#define LUM_ROUTED_EDIT_FOCUSED_BY_PRESS 0x22004u
// The keyboard focus entered or left a tree control (LumGetEventFlag 1 entered, 0 left).
#define LUM_ROUTED_FOCUS_WITHIN 0x22005u
// A tree control's vertical scroll bar was shown (flag 1) or hidden (flag 0).
#define LUM_ROUTED_SCROLLBAR_VISIBILITY 0x21015u
// Keys after LUM_EVT_KEY_DOWN / LUM_EVT_KEY_UP left them unhandled, and characters.
#define LUM_ROUTED_KEY_DOWN 0x22101u
#define LUM_ROUTED_KEY_UP 0x22102u
#define LUM_ROUTED_CHAR 0x22103u
#define LUM_ROUTED_SIZE_CHANGED 0x22068u

// The handled bit of an event's flag word (LumSetEventFlags).
#define LUM_EVENT_FLAG_HANDLED 0x100u

// Scroll event types (LumGetScrollEventType).
#define LUM_SCROLL_STEP 4
#define LUM_SCROLL_END 5

// The argument record of one raised event. Handlers read it through the Lum* functions.
struct EventArgs {
    UINT eventId = 0;
    UINT routedId = 0;
    Element* source = nullptr;   // where the event started
    MSG message{};               // the native message behind input events
    bool handled = false;
    POINT mouse{};               // pointer position in window pixels
    Element* item = nullptr;     // grid item container, when realized
    int itemIndex = -1;
    int lastIndex = -1; // visible range: the last index
    double newValue = 0;
    int scrollType = 0;
    int flag = 0;                // e.g. 1 on a selection end that came from the user
    UINT flags = 0;              // flag word; LUM_EVENT_FLAG_HANDLED marks it handled
    LONGLONG timerCounter = 0;   // frame ticks: performance counter and its frequency
    LONGLONG timerFrequency = 0;
    Object* treeItem = nullptr;  // tree events: the item
};

// Handlers are member callbacks of any owner class, called as (sender, arguments). The owner
// class is erased to this empty class; LumMakeDelegate does the cast. On g++ a member pointer is
// two words {function, this-adjustment}: delegates compare field by field, never bytewise.
class LumHandlerOwner {};
typedef int (LumHandlerOwner::*LumEventCallback)(Element* sender, EventArgs* args);

struct LumDelegate {
    void* owner = nullptr;
    LumEventCallback callback = nullptr;

    bool operator==(const LumDelegate& o) const { return owner == o.owner && callback == o.callback; }
    bool IsEmpty() const { return !owner || !callback; }
    int Invoke(Element* sender, EventArgs* args) const
    {
        return (static_cast<LumHandlerOwner*>(owner)->*callback)(sender, args);
    }
};

// The owner pointer is first converted to the class that declares the callback, so a callback
// of a base class is called with the right `this`.
template <class O, class T> LumDelegate LumMakeDelegate(O* owner, int (T::*fn)(Element*, EventArgs*))
{
    T* self = owner;
    return LumDelegate{static_cast<void*>(self), reinterpret_cast<LumEventCallback>(fn)};
}

}  // namespace PubLumora

// Event argument accessors (null arguments answer neutral values).
LUMORA_API UINT LumGetRoutedEventId(PubLumora::EventArgs* args);
LUMORA_API UINT LumGetEventId(PubLumora::EventArgs* args);
LUMORA_API PubLumora::Element* LumGetEventSource(PubLumora::EventArgs* args);
// The native message of an input event (WM_KEYDOWN with its key code in wParam, ...); null
// for events that carry none.
LUMORA_API const MSG* LumGetEventMessage(PubLumora::EventArgs* args);
// Stops the routing and, for input, the layer's own handling of the message.
LUMORA_API void LumSetEventHandled(PubLumora::EventArgs* args, BOOL handled);
LUMORA_API void LumSetMessageHandled(PubLumora::EventArgs* args, BOOL handled);
// For a key down: handled, and the rest of the key's press (its repeats while held, its
// character, its key-up) reaches nothing; for a key that closed or opened what the layer cannot
// see (an overlay inside the window), so that the held key does not act on what lay under it.
LUMORA_API void LumEndKeyPress(PubLumora::EventArgs* args);
LUMORA_API BOOL LumIsEventHandled(PubLumora::EventArgs* args);
LUMORA_API POINT LumGetMousePosition(PubLumora::EventArgs* args);
LUMORA_API PubLumora::Element* LumGetEventItem(PubLumora::EventArgs* args);
LUMORA_API int LumGetEventItemIndex(PubLumora::EventArgs* args);
// The last index of a visible-range event (its first is LumGetEventItemIndex), -1 otherwise.
LUMORA_API int LumGetEventLastIndex(PubLumora::EventArgs* args);
LUMORA_API double LumGetScrollNewValue(PubLumora::EventArgs* args);
LUMORA_API int LumGetScrollEventType(PubLumora::EventArgs* args);
LUMORA_API int LumGetEventFlag(PubLumora::EventArgs* args);
// The index of a template grid's item container (what LumGetEventItem answers), -1 otherwise.
LUMORA_API int LumGetEventItemIndex(PubLumora::Element* item);
// The flag word; setting LUM_EVENT_FLAG_HANDLED in it marks the event handled.
LUMORA_API UINT LumGetEventFlags(PubLumora::EventArgs* args);
LUMORA_API void LumSetEventFlags(PubLumora::EventArgs* args, UINT flags);
LUMORA_API LONGLONG LumGetTimerCounter(PubLumora::EventArgs* args);
LUMORA_API LONGLONG LumGetTimerFrequency(PubLumora::EventArgs* args);
