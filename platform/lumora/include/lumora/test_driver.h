// The test driver: finds windows and elements, clicks through the real hit-test path, types
// and presses keys, moves the window model's virtual clock, pumps until a condition holds and
// takes PNG snapshots. Every failing step answers false and keeps a reason (with a dump of the
// element trees where that helps) in LastError.
#pragma once

#include <functional>
#include <string>

#include "lumora/application.h"

namespace PubLumora {

#define LUM_MOD_SHIFT 1u
#define LUM_MOD_CTRL 2u
#define LUM_MOD_ALT 4u

class LUMORA_API CLumTestDriver {
public:
    // Finds a window of the application by class name or, when no class matches, by title (not
    // referenced).
    Window* FindWindow(const wchar_t* classOrTitle);
    // The element of the window's content with the name (not referenced), or null.
    Element* FindElement(Window* window, const char* name);
    // Presses and releases the left button at the element's centre. Fails for a missing,
    // hidden or disabled element, and for one that another element covers at that point.
    bool Click(Window* window, const char* name, UINT modifiers = 0);
    bool ClickAt(Window* window, int x, int y, UINT modifiers = 0);
    // Moves the pointer (cursor position and WM_MOUSEMOVE) to the element's centre.
    bool Hover(Window* window, const char* name);
    // Scrolls the item of the named template grid into view and clicks or hovers its container.
    bool ClickGridItem(Window* window, const char* grid, int index, UINT modifiers = 0);
    bool HoverGridItem(Window* window, const char* grid, int index);
    // Clicks the first shown row of the named tree control holding an element with the text,
    // scrolled into view first.
    bool ClickTreeRow(Window* window, const char* tree, const wchar_t* text);
    // A gesture in steps: the left button goes down at a point of the element (fractions of its
    // box, 0.5 0.5 the centre), moves with the button down to a point of another element or to
    // any client point (also outside the window), and comes up there.
    bool PressAt(Window* window, const char* name, double fx = 0.5, double fy = 0.5);
    bool DragTo(Window* window, const char* name, double fx = 0.5, double fy = 0.5);
    bool DragToPoint(Window* window, int x, int y);
    bool ReleaseAt(Window* window, const char* name, double fx = 0.5, double fy = 0.5);
    bool ReleaseAtPoint(Window* window, int x, int y);
    // Turns the wheel over the element's centre (120 a notch, positive away from the user).
    bool Wheel(Window* window, const char* name, int delta);
    // Gives the window the system focus and presses the key (down and up) with modifiers.
    bool Key(Window* window, UINT virtualKey, UINT modifiers = 0);
    // Sends the characters to the focused element of the window.
    bool Type(Window* window, const wchar_t* text);
    // Moves the virtual clock (installing it when the real one runs) and pumps.
    void Advance(ULONGLONG ms);
    // Dispatches what is queued for this thread; answers the messages dispatched.
    int Pump();
    // Pumps, moving the virtual clock by `stepMs` while the condition is false, for at most
    // `budgetMs` of virtual time; false with the element trees in LastError when it never holds.
    bool PumpUntil(const std::function<bool()>& condition, ULONGLONG budgetMs = 5000, ULONGLONG stepMs = 10);
    bool Snapshot(Window* window, const char* pngPath);
    // Every text the window draws fits the box it is drawn in; false with each cut text (its
    // element, text, needed and given size) in LastError.
    bool TextsFit(Window* window);
    // The element's state on one line, for a harness that acts through the display: "visible 1
    // enabled 1 focused 0 box X Y W H [checked 0] text "..."", the box being what shows of it (cut
    // by every ancestor that clips) in screen pixels, "focused" that it has the focus and its
    // window the keyboard, "checked" a check box's state, the text a drop-down box's chosen row.
    std::string Describe(Element* e);
    // The first visible element of the window whose text is `text`, or null (not referenced).
    Element* FindText(Window* window, const wchar_t* text);
    // The window that has the keyboard and its focused element: <class> "<title>" <name or kind>.
    std::string DescribeFocus();
    // Every shown window: <class> "<title>"[ disabled], "; " between them.
    std::string DescribeWindows();
    // One line per element: kind, name, box, state, text.
    std::string DumpTree(Window* window);
    std::string DumpAll();
    const std::string& LastError() const { return m_error; }

private:
    bool Fail(const std::string& why);
    // The element's centre in window pixels, checked to be visible, enabled and uncovered.
    bool Centre(Window* window, const char* name, POINT* at);
    // A point of the element (fractions of its box) in window pixels; checked to be visible.
    bool PointOf(Window* window, const char* name, double fx, double fy, POINT* at);
    bool CentreOf(Window* window, Element* e, const std::string& what, POINT* at);
    bool Move(Window* window, POINT at, WPARAM keys);
    std::string m_error;
};

} // namespace PubLumora
