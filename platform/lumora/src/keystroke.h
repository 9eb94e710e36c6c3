// The keys in flight: which press a key message belongs to, and whether that press is used up.
// A press whose handling opened, showed or closed something is used up: its repeats, its
// character and its key-up reach nothing, wherever the focus went meanwhile (a dialog it opened,
// a panel it showed, the window behind what it closed). Private to the library.
#pragma once

#include <vector>

#include "lumora/element.h"

namespace PubLumora {

class Button;

class CKeystrokes {
public:
    // True when the message belongs to a used-up press: it is dropped unseen.
    bool Drops(UINT msg, WPARAM wParam, LPARAM lParam);
    // Around the dispatch of a key down in a window: what the press found there, so that the
    // dispatch can tell whether it opened or closed something.
    struct CPress {
        UINT vk = 0;
        UINT stroke = 0;
        UINT outerBusy = 0; // the press handled around this one (a dialog's loop runs inside it)
        HWND keyWindow = nullptr;
        LumPtr<Element> focus;
        LumPtr<Element> defaultButton;
        std::vector<LumPtr<Element>> stops;
    };
    void Begin(CPress& press, UINT vk, Element* focus, Element* content);
    // Whether the press has opened, shown or closed something so far (or a handler said so): the
    // window it began in lost the keyboard, the focus went to what was no tab stop there, or the
    // window's default button changed.
    bool Opened(const CPress& press, Element* focus, Element* content) const;
    void End(const CPress& press, bool opened);
    // A handler's word: the rest of this key's press goes nowhere.
    void UseUp(UINT vk);

private:
    // Presses are counted per key; 0 is none.
    struct CKey {
        UINT stroke = 0; // the press the key is in (a fresh key down starts the next)
        UINT busy = 0;   // the press whose key down is being handled
        UINT usedUp = 0; // the press used up
        UINT told = 0;   // the press a handler used up
        // The presses of its key downs whose characters may still come, oldest first: a
        // character is posted as its down is taken from the queue, so it may come after later
        // downs (a loop run inside a handler takes a held key's repeats first).
        UINT chars[8] = {};
        int charCount = 0;
    };
    static void PushChar(CKey& k);
    CKey m_keys[256];
};

// The first shown, enabled default button of the tree.
Button* LumFindDefaultButton(Element* e);
// The tree's tab stops in reading order (window.cpp).
void CollectTabStops(Element* e, std::vector<Element*>& stops);

} // namespace PubLumora
