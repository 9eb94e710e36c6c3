// Who each key press belongs to. The window model numbers a press as its key goes down
// (NR_KEYDATA_PRESS); the press's owner is the element that has the focus then (none: the
// window it went to). Its repeats, its characters and its key-up go to that owner or nowhere:
// once the keyboard focus has moved (to another element or window, also away and back) or the
// owner's window has lost the keyboard, the rest of the press is dropped. A held key acts on
// every repeat only where it moves or steps (`LumKeyRepeats`); any other acts once a press.
// Private to the library.
#pragma once

#include "lumora/element.h"

namespace PubLumora {

class Button;

class CKeystrokes {
public:
    // Called first for each key message a window dispatches; true: the message goes nowhere.
    // A fresh key down makes `focus` (in `window`) the owner of its press.
    bool Drops(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, Element* focus);
    // The keyboard focus moved: every press in flight has lost its owner.
    void FocusMoved();
    // A handler's word: the rest of the press this message belongs to goes nowhere.
    void EndPress(LPARAM lParam);

private:
    struct CPress {
        UINT id = 0; // the window model's number; 0: the slot is free
        HWND window = nullptr;
        LumPtr<Element> owner;
        bool live = false;
    };
    CPress* Find(UINT id);
    // The newest presses: a press is one key's, so a few cover every key held at once.
    CPress m_presses[16];
    int m_next = 0;
};

// Whether a held key acts again on each repeat: the keys that move or step (arrows, Page Up and
// Down, Home, End, Backspace, Delete, plus and minus). A button, a toggle or a command acts once.
bool LumKeyRepeats(UINT vk);
// The first shown, enabled default button of the tree.
Button* LumFindDefaultButton(Element* e);

} // namespace PubLumora
