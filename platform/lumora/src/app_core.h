// State shared by the application and its loop objects, and what the rest of the layer asks
// of it (focus, measurer, running storyboards). Private to the library.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "lumora/application.h"
#include "lumora/controls.h"
#include "lumora/storyboard.h"
#include "keystroke.h"

namespace PubLumora {

// A menu row's text sits this far inside the row's padding; measured and drawn alike, so that a
// menu is as wide as its widest row with both paddings.
constexpr double kMenuTextIndent = 4;

// Posted to a window by a thread that finished something it shows (the photo viewer's worker):
// the window is marked for a redraw, whose drawing takes the result.
constexpr UINT WM_LUM_REDRAW = WM_USER + 0x3A3;

struct CAppCore {
    Application* app = nullptr;      // the application object (not held)
    std::vector<Application*> loops; // running loops, innermost last (not held)
    std::vector<LumDelegate> preview;
    std::vector<LumDelegate> frameHandlers;
    LumPtr<Element> focus;
    // The focus came by Tab: a tree or grid, which a press focuses as a matter of course, shows
    // its ring only then.
    bool focusByKeys = false;
    // The element whose click is being raised, while its handlers run, and the control it was
    // opened from (the same, or for a popup menu's row the menu's opener; not held: the raise
    // holds them).
    Element* clicked = nullptr;
    Element* opener = nullptr;
    LumPtr<Resources> resources;
    LumPtr<Resources> shared;
    std::vector<Window*> windows; // not held; a window leaves as it is destroyed
    std::wstring programFolder;
    ITextMeasurer* measurer = nullptr;
    CFixedTextMeasurer fixed;
    std::vector<LumPtr<Storyboard>> storyboards; // while running
    UINT_PTR animationTimer = 0;
    std::map<int, int> options;
    CKeystrokes keystrokes; // the keys in flight: a press that opened something goes nowhere else
    bool running = true;
    HINSTANCE instance = nullptr;

    ITextMeasurer* Measurer() { return measurer ? measurer : &fixed; }
    void StartStoryboard(Storyboard* sb);
    void StopStoryboard(Storyboard* sb);
    // Storyboards and frame handlers share one thread timer, running while either needs it.
    void Tick();
    void UpdateTimer();
    void ForgetWindow(Window* w);
    void ElementLeaving(Element* e);
};

// Whether the core's application has not been destroyed yet.
bool Alive(CAppCore* core);
// The application's core, or null when there is no application.
CAppCore* LumCore();
// The text measurer in use (fixed metrics without an application).
ITextMeasurer* LumMeasurer();
// Raises a click (or menu item click) on `e`, known as the clicked element while it runs, and
// `opener` as the control it was opened from.
void LumRaiseClick(Element* e, Element* opener, EventArgs* click);
// The one way an element is clicked, by the pointer's release, Enter or Space, or a menu's
// Enter (window.cpp): a check box toggles, a menu row closes its menu before its command runs,
// then the click is raised (LumRaiseClick). `cause` is the message that clicked it.
void LumClick(Element* e, const MSG& cause, POINT mouse);
// Records the reason of a failure for LumGetLastErrorText.
void LumSetLastError(const std::string& text);
// Calls a handler; an exception is reported on standard output and answers 0.
int LumInvokeSafely(const LumDelegate& d, Element* sender, EventArgs* args);

// The open combo list (combo_box.cpp): a press in another window closes it (true when the
// press was on the combo itself and is used up); Esc and Enter close it before any other key
// handler sees them.
bool LumComboListPress(Window* window, Element* target);
bool LumComboListKey(UINT msg, WPARAM key);

// Layout passes (layout_engine.cpp).
void LumMeasure(Element* e, LumSize available);
void LumArrange(Element* e, const LumRect& slot);

} // namespace PubLumora
