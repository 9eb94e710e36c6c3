// The test driver over the real input path: posted native messages go through the window's
// procedure and hit testing exactly as the window model delivers them.
#include "lumora/test_driver.h"

#include <algorithm>
#include <sstream>

#include "app_core.h"
#include "lumora/render.h"
#include "lumora/template_grid.h"
#include "lumora/tree_control.h"
#include "win/desktop.h"
#include "win/text_convert.h"
#include "win/timers.h"
#include "win/window.h"

namespace PubLumora {

namespace {
// The label of an element's kind in dumps, in the message that names a covering element, and in
// DescribeFocus for an element without a name. A kind with no case here prints as "?".
const char* KindName(int kind)
{
    switch (kind) {
    case LUM_KIND_ELEMENT:
        return "Element";
    case LUM_KIND_TEXT:
        return "Text";
    case LUM_KIND_BUTTON:
        return "Button";
    case LUM_KIND_CHECKBOX:
        return "CheckBox";
    case LUM_KIND_CANVAS:
        return "Canvas";
    case LUM_KIND_STACK_PANEL:
        return "StackPanel";
    case LUM_KIND_DOCK_PANEL:
        return "DockPanel";
    case LUM_KIND_GRID_PANEL:
        return "Grid";
    case LUM_KIND_BORDER:
        return "Border";
    case LUM_KIND_SLIDER:
        return "Slider";
    case LUM_KIND_IMAGE:
        return "Image";
    case LUM_KIND_SCROLL_PANEL:
        return "ScrollPanel";
    case LUM_KIND_TREE:
        return "TreeControl";
    case LUM_KIND_PHOTO_VIEWER:
        return "PhotoViewer";
    case LUM_KIND_EDIT:
        return "Edit";
    case LUM_KIND_COMBO:
        return "ComboBox";
    case LUM_KIND_GRID_ITEM:
        return "GridItem";
    case LUM_KIND_TEMPLATE_GRID:
        return "TemplateGrid";
    case LUM_KIND_BROWSER_HOST:
        return "BrowserHost";
    case LUM_KIND_MENU:
        return "Menu";
    case LUM_KIND_MENU_ITEM:
        return "MenuItem";
    default:
        return "?";
    }
}

// Writes one line per element, parent before children, indented two spaces per level. States
// appear only when they differ from the usual, so a plain enabled button reads as Button "ok"
// [10,20 80x24]. Hidden and collapsed elements are walked too, which lets a failure message show
// why something could not be pointed at.
void Dump(Element* e, int depth, std::ostringstream& out)
{
    LumRect r = e->GetActualRect();
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << KindName(e->GetType());
    if (*e->GetName())
        out << " \"" << e->GetName() << "\"";
    out << " [" << r.x << "," << r.y << " " << r.width << "x" << r.height << "]";
    if (e->GetVisibility() != LUM_VISIBLE)
        out << (e->GetVisibility() == LUM_HIDDEN ? " hidden" : " collapsed");
    if (!e->IsEnabled())
        out << " disabled";
    if (e->IsFocused())
        out << " focused";
    if (*e->GetText())
        out << " text=\"" << NrWideToUtf8(e->GetText()) << "\"";
    out << "\n";
    for (int i = 0; i < e->GetChildCount(); ++i)
        Dump(e->GetChild(i), depth + 1, out);
}

// Changes the key state directly and posts no key messages. Callers set it before they pump and
// lift it after, so handlers that read the key state during dispatch see the modifiers held.
void SetModifiers(UINT modifiers, BOOL down)
{
    if (modifiers & LUM_MOD_SHIFT)
        NrSetKeyState(VK_SHIFT, down, FALSE);
    if (modifiers & LUM_MOD_CTRL)
        NrSetKeyState(VK_CONTROL, down, FALSE);
    if (modifiers & LUM_MOD_ALT)
        NrSetKeyState(VK_MENU, down, FALSE);
}
} // namespace

// Returns false so that a caller can store the reason and leave in one statement. Success does not
// clear the text, so it is meaningful only after a call that returned false.
bool CLumTestDriver::Fail(const std::string& why)
{
    m_error = why;
    return false;
}

Window* CLumTestDriver::FindWindow(const wchar_t* classOrTitle)
{
    Application* app = Application::GetCurrent();
    if (!app || !classOrTitle)
        return nullptr;
    // A class names one kind of window: it goes before a title that another window happens to
    // share (a dialog classed by the program's title, beside the main window of that title).
    for (bool byClass : {true, false}) {
        // The class is compared without regard to case, the title exactly. Windows without a
        // handle are passed over, and among several matches the first in the application's list
        // wins. The buffer holds 255 characters, so a longer title is cut and cannot match.
        for (Window* w : app->GetWindows()) {
            HWND h = w->GetHandle();
            wchar_t buf[256];
            if (h && byClass && GetClassNameW(h, buf, 256) > 0 && wcscasecmp(buf, classOrTitle) == 0)
                return w;
            if (h && !byClass && GetWindowTextW(h, buf, 256) >= 0 && wcscmp(buf, classOrTitle) == 0)
                return w;
        }
    }
    return nullptr;
}

Element* CLumTestDriver::FindElement(Window* window, const char* name)
{
    if (!window || !window->GetContent())
        return nullptr;
    LumPtr<Element> e;
    window->GetContent()->FindName(name, e.Out());
    return e; // the tree keeps it alive
}

namespace {
// What shows of an element: its box cut by every ancestor that clips its children, where a user
// would point (a tree row wider than its scrolled pane shows only in the pane). False when
// nothing shows.
bool ShownBox(Element* e, double* left, double* top, double* right, double* bottom)
{
    *left = e->GetCanvasLeft();
    *top = e->GetCanvasTop();
    *right = *left + e->GetActualWidth();
    *bottom = *top + e->GetActualHeight();
    // Boxes of the element and its ancestors share one coordinate space, so each clip is a plain
    // intersection. A row spanning 0 to 300 in a pane spanning 0 to 120 ends as 0 to 120, and its
    // centre becomes 60 instead of 150.
    for (Element* p = e->GetParent(); p; p = p->GetParent()) {
        if (!p->ClipsChildren())
            continue;
        *left = std::max(*left, p->GetCanvasLeft());
        *top = std::max(*top, p->GetCanvasTop());
        *right = std::min(*right, p->GetCanvasLeft() + p->GetActualWidth());
        *bottom = std::min(*bottom, p->GetCanvasTop() + p->GetActualHeight());
    }
    // The comparison is strict, so an element with no width or no height counts as not showing, as
    // does one cut away so far that its edges cross.
    return *left < *right && *top < *bottom;
}

// The centre of what shows of an element.
LumPoint VisibleCentre(Element* e)
{
    double left = 0, top = 0, right = 0, bottom = 0;
    if (!ShownBox(e, &left, &top, &right, &bottom)) // the hit test says what covers it
        return {e->GetCanvasLeft() + e->GetActualWidth() / 2, e->GetCanvasTop() + e->GetActualHeight() / 2};
    return {(left + right) / 2, (top + bottom) / 2};
}

// Depth first, with an exact match on the whole text. An invisible element ends the search of its
// branch, and a parent carrying the text is returned before a child carrying the same text.
Element* FindTextUnder(Element* e, const wchar_t* text)
{
    if (!e->IsVisible())
        return nullptr;
    if (wcscmp(e->GetText(), text) == 0)
        return e;
    for (int i = 0; i < e->GetChildCount(); ++i)
        if (Element* found = FindTextUnder(e->GetChild(i), text))
            return found;
    return nullptr;
}

// Gives the class followed by the quoted title. Both buffers start empty, so a failed query still
// yields a printable name.
std::string WindowName(HWND h)
{
    wchar_t cls[256] = L"", title[256] = L"";
    GetClassNameW(h, cls, 256);
    GetWindowTextW(h, title, 256);
    return NrWideToUtf8(cls) + " \"" + NrWideToUtf8(title) + "\"";
}
} // namespace

bool CLumTestDriver::Centre(Window* window, const char* name, POINT* at)
{
    if (!window || !window->GetHandle())
        return Fail("no window to point in");
    // Layout runs before the lookup so that the point is computed from current boxes, not from
    // those of before the last change.
    window->UpdateLayout(false);
    Element* e = FindElement(window, name);
    if (!e)
        return Fail(std::string("no element \"") + name + "\"\n" + DumpTree(window));
    return CentreOf(window, e, std::string("element \"") + name + "\"", at);
}

bool CLumTestDriver::Click(Window* window, const char* name, UINT modifiers)
{
    POINT at{};
    // The click is sent only when Centre succeeded; otherwise the reason Centre stored stays as
    // the error.
    return Centre(window, name, &at) && ClickAt(window, at.x, at.y, modifiers);
}

bool CLumTestDriver::Hover(Window* window, const char* name)
{
    POINT at{};
    if (!Centre(window, name, &at))
        return false;
    // The message carries client coordinates while SetCursorPos takes screen ones, so a copy is
    // converted. Both are set to the same spot, so code that reads the cursor position agrees with
    // code that reads the message.
    POINT screen = at;
    ClientToScreen(window->GetHandle(), &screen);
    SetCursorPos(screen.x, screen.y);
    PostMessageW(window->GetHandle(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    Pump();
    return true;
}

// The shared check before pointing at an element by name, grid index or tree row: it must be
// visible, enabled and reachable at the centre of its shown part. On failure the point may already
// be filled in, so it is to be used only after true.
bool CLumTestDriver::CentreOf(Window* window, Element* e, const std::string& what, POINT* at)
{
    if (!e->IsVisible())
        return Fail(what + " is not visible\n" + DumpTree(window));
    if (!e->IsEnabled())
        return Fail(what + " is disabled");
    LumPoint c = e->PointToWindow(VisibleCentre(e));
    // Truncated to whole pixels before the hit test, so the pixel tested is the very one the
    // caller then posts: a centre at 60.5 is tested and clicked at 60.
    at->x = static_cast<int>(c.x);
    at->y = static_cast<int>(c.y);
    Element* hit = window->HitTest(at->x, at->y);
    // A hit on a descendant counts as a hit on the element, since a button's own content usually
    // lies on top at its centre.
    if (hit != e && !e->IsAncestorOf(hit)) {
        std::string by =
            hit ? std::string(KindName(hit->GetType())) + " \"" + hit->GetName() + "\"" : "nothing";
        return Fail(what + " is covered at its centre by " + by);
    }
    return true;
}

namespace {
// The container of a grid item, scrolled into view and laid out.
Element* GridItem(CLumTestDriver* driver, Window* window, const char* name, int index, std::string* why)
{
    // The cast of a null pointer gives null, so a missing name and an element of another type end
    // in the same message.
    auto* grid = dynamic_cast<TemplateGrid*>(driver->FindElement(window, name));
    if (!grid) {
        *why = std::string("no template grid \"") + name + "\"";
        return nullptr;
    }
    if (index < 0 || index >= grid->GetItemCount()) {
        *why = std::string("grid \"") + name + "\" has no item " + std::to_string(index) + " (it has " +
               std::to_string(grid->GetItemCount()) + ")";
        return nullptr;
    }
    // The order matters: scrolling changes which items show and where, layout settles their boxes,
    // and the pump runs whatever that posted. Only then is the container asked for, so the caller
    // points at its settled place.
    grid->ScrollIntoView(index);
    window->UpdateLayout(false);
    driver->Pump();
    Element* item = grid->GetItemElement(index);
    if (!item)
        *why = std::string("grid \"") + name + "\" made no container for item " + std::to_string(index);
    return item;
}

// Unlike FindTextUnder this ignores visibility, so a row can be matched by its text before
// ClickTreeRow brings it into view.
bool HasText(Element* e, const wchar_t* text)
{
    if (wcscmp(e->GetText(), text) == 0)
        return true;
    for (int i = 0; i < e->GetChildCount(); ++i) {
        if (HasText(e->GetChild(i), text))
            return true;
    }
    return false;
}

// Depth first over the rows. An item without an element cannot match itself, but its children are
// still searched if it is expanded, so a returned row has an element that ClickTreeRow can use.
TreeItem* FindRow(TreeItem* item, const wchar_t* text)
{
    if (item->GetElement() && HasText(item->GetElement(), text))
        return item;
    // Children of a collapsed item are not searched: a user could not click them without expanding
    // it first.
    for (int i = 0; item->IsExpanded() && i < item->GetChildCount(); ++i) {
        if (TreeItem* found = FindRow(item->GetChild(i), text))
            return found;
    }
    return nullptr;
}
} // namespace

bool CLumTestDriver::ClickGridItem(Window* window, const char* grid, int index, UINT modifiers)
{
    // Checked before GridItem, which uses the window without testing it.
    if (!window || !window->GetHandle())
        return Fail("no window to click in");
    std::string why;
    Element* item = GridItem(this, window, grid, index, &why);
    POINT at{};
    if (!item)
        return Fail(why);
    return CentreOf(window, item, "item " + std::to_string(index), &at) &&
           ClickAt(window, at.x, at.y, modifiers);
}

bool CLumTestDriver::HoverGridItem(Window* window, const char* grid, int index)
{
    if (!window || !window->GetHandle())
        return Fail("no window to point in");
    std::string why;
    Element* item = GridItem(this, window, grid, index, &why);
    POINT at{};
    if (!item)
        return Fail(why);
    if (!CentreOf(window, item, "item " + std::to_string(index), &at))
        return false;
    // No button flag is passed, so this is a plain hover and not a drag.
    return Move(window, at, 0);
}

bool CLumTestDriver::ClickTreeRow(Window* window, const char* name, const wchar_t* text)
{
    if (!window || !window->GetHandle())
        return Fail("no window to click in");
    auto* tree = dynamic_cast<TreeControl*>(FindElement(window, name));
    if (!tree)
        return Fail(std::string("no tree control \"") + name + "\"");
    window->UpdateLayout(false);
    TreeItem* row = nullptr;
    // Stops at the first match, so when several rows carry the same text the topmost in tree order
    // is clicked.
    for (int i = 0; !row && i < tree->GetRootCount(); ++i)
        row = FindRow(tree->GetRootItem(i), text);
    if (!row)
        return Fail(std::string("tree \"") + name + "\" shows no row \"" + NrWideToUtf8(text) + "\"\n" +
                    DumpTree(window));
    // EnsureVisible can scroll the tree, so layout runs again before CentreOf reads the row's
    // position; a point taken earlier could miss the row.
    tree->EnsureVisible(row);
    window->UpdateLayout(false);
    POINT at{};
    return CentreOf(window, row->GetElement(), "row \"" + NrWideToUtf8(text) + "\"", &at) &&
           ClickAt(window, at.x, at.y);
}

// Turns fractions of the element's full box into a window point: with a left edge of 10 and a
// width of 200, fx 0.25 gives 60 before PointToWindow. Fractions are not limited to 0 to 1, so a
// drag may end beyond the element. Unlike CentreOf it accepts disabled, clipped and covered
// elements, so a caller that cares must check for itself.
bool CLumTestDriver::PointOf(Window* window, const char* name, double fx, double fy, POINT* at)
{
    if (!window || !window->GetHandle())
        return Fail("no window to point in");
    window->UpdateLayout(false);
    Element* e = FindElement(window, name);
    if (!e)
        return Fail(std::string("no element \"") + name + "\"\n" + DumpTree(window));
    if (!e->IsVisible())
        return Fail(std::string("element \"") + name + "\" is not visible\n" + DumpTree(window));
    LumPoint p = e->PointToWindow(
        {e->GetCanvasLeft() + e->GetActualWidth() * fx, e->GetCanvasTop() + e->GetActualHeight() * fy});
    at->x = static_cast<int>(p.x);
    at->y = static_cast<int>(p.y);
    return true;
}

// Moves the real cursor and posts the matching move, then pumps, so the handlers have run by the
// time it returns. The window must have a handle; callers check that first.
bool CLumTestDriver::Move(Window* window, POINT at, WPARAM keys)
{
    POINT screen = at;
    ClientToScreen(window->GetHandle(), &screen);
    SetCursorPos(screen.x, screen.y);
    PostMessageW(window->GetHandle(), WM_MOUSEMOVE, keys, MAKELPARAM(at.x, at.y));
    Pump();
    return true;
}

// Leaves the button down. A drag continues with DragTo or DragToPoint and ends with ReleaseAt or
// ReleaseAtPoint.
bool CLumTestDriver::PressAt(Window* window, const char* name, double fx, double fy)
{
    POINT at{};
    if (!PointOf(window, name, fx, fy, &at))
        return false;
    Element* e = FindElement(window, name);
    Element* hit = window->HitTest(at.x, at.y);
    if (hit != e && !e->IsAncestorOf(hit))
        return Fail(std::string("element \"") + name + "\" is covered at that point");
    // A posted message reaches a disabled window all the same, while real mouse input would not,
    // so the window's state has to be asked for.
    if (!IsWindowEnabled(window->GetHandle()))
        return Fail("the window is disabled");
    // The pointer arrives and its messages are handled before the press, as with a real mouse, so
    // hover handling has finished by then.
    Move(window, at, 0);
    PostMessageW(window->GetHandle(), WM_LBUTTONDOWN, 0x0001, MAKELPARAM(at.x, at.y));
    Pump();
    return true;
}

bool CLumTestDriver::DragTo(Window* window, const char* name, double fx, double fy)
{
    POINT at{};
    return PointOf(window, name, fx, fy, &at) && DragToPoint(window, at.x, at.y);
}

bool CLumTestDriver::DragToPoint(Window* window, int x, int y)
{
    if (!window || !window->GetHandle())
        return Fail("no window to drag in");
    // Passes the same flag the press carried, so the move reads as part of a drag.
    return Move(window, POINT{x, y}, 0x0001);
}

bool CLumTestDriver::ReleaseAt(Window* window, const char* name, double fx, double fy)
{
    POINT at{};
    return PointOf(window, name, fx, fy, &at) && ReleaseAtPoint(window, at.x, at.y);
}

bool CLumTestDriver::ReleaseAtPoint(Window* window, int x, int y)
{
    if (!window || !window->GetHandle())
        return Fail("no window to release in");
    // The drag is brought to the release point first, so the last move and the release agree on
    // the position even if no DragTo went before.
    Move(window, POINT{x, y}, 0x0001);
    PostMessageW(window->GetHandle(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    Pump();
    return true;
}

// The pointer is first moved to the element's centre, then the wheel message follows. The delta
// travels as a signed 16-bit value in the high word, so it must fit a SHORT: -120 is sent as
// 0xFF88.
bool CLumTestDriver::Wheel(Window* window, const char* name, int delta)
{
    POINT at{};
    if (!PointOf(window, name, 0.5, 0.5, &at))
        return false;
    Move(window, at, 0);
    POINT screen = at;
    ClientToScreen(window->GetHandle(), &screen);
    // Wheel positions travel in screen coordinates, as the desktop sends them.
    PostMessageW(window->GetHandle(), WM_MOUSEWHEEL,
                 MAKEWPARAM(0, static_cast<WORD>(static_cast<SHORT>(delta))), MAKELPARAM(screen.x, screen.y));
    Pump();
    return true;
}

// Clicks a client point without any hit test, so whatever lies there receives it. The checks on
// the element belong to the callers that derive the point.
bool CLumTestDriver::ClickAt(Window* window, int x, int y, UINT modifiers)
{
    if (!window || !window->GetHandle())
        return Fail("no window to click in");
    HWND h = window->GetHandle();
    if (!IsWindowEnabled(h))
        return Fail("the window is disabled");
    // Posted messages are handled only inside Pump, so the modifiers must be down before it and
    // are lifted after it. Lifting them earlier would let the handlers see a plain click.
    SetModifiers(modifiers, TRUE);
    // Ctrl and Shift also travel in the mouse messages themselves: both together give 0x000C, and
    // the press adds 0x0001 to make 0x000D. Alt has no flag here and shows only in the key state.
    WPARAM keys = ((modifiers & LUM_MOD_CTRL) ? 0x0008 : 0) | ((modifiers & LUM_MOD_SHIFT) ? 0x0004 : 0);
    LPARAM pos = MAKELPARAM(x, y);
    POINT screen{x, y};
    ClientToScreen(h, &screen);
    SetCursorPos(screen.x, screen.y);
    PostMessageW(h, WM_MOUSEMOVE, keys, pos);
    PostMessageW(h, WM_LBUTTONDOWN, keys | 0x0001, pos);
    PostMessageW(h, WM_LBUTTONUP, keys, pos);
    Pump();
    SetModifiers(modifiers, FALSE);
    return true;
}

bool CLumTestDriver::Key(Window* window, UINT virtualKey, UINT modifiers)
{
    if (!window || !window->GetHandle())
        return Fail("no window for the key");
    HWND h = window->GetHandle();
    if (!IsWindowVisible(h) || !IsWindowEnabled(h))
        return Fail("the window is hidden or disabled");
    // Focus is moved only when it is elsewhere, so repeated keys to one window cause no extra
    // focus changes.
    if (GetFocus() != h)
        SetFocus(h);
    SetModifiers(modifiers, TRUE);
    // The release is injected only if the press was accepted. The pump and the lifting of the
    // modifiers run either way, so a refused key leaves no modifier held for the next call.
    bool ok = NrInjectKey(virtualKey, TRUE) && NrInjectKey(virtualKey, FALSE);
    Pump();
    SetModifiers(modifiers, FALSE);
    return ok ? true : Fail("the window did not take the keyboard focus");
}

bool CLumTestDriver::Type(Window* window, const wchar_t* text)
{
    if (!window || !window->GetHandle() || !text)
        return Fail("no window or text to type");
    // Each wchar_t goes as its own WM_CHAR with no key-down message, so this enters text but does
    // not exercise keys handled on key down; Key is for those. An empty text posts nothing and
    // succeeds.
    for (const wchar_t* p = text; *p; ++p)
        PostMessageW(window->GetHandle(), WM_CHAR, static_cast<WPARAM>(*p), 1);
    Pump();
    return true;
}

void CLumTestDriver::Advance(ULONGLONG ms)
{
    // The first call switches to the virtual clock, starting it at the current tick count so that
    // time runs on without a jump from moments already recorded.
    if (!NrIsVirtualClock())
        NrSetVirtualClock(GetTickCount64());
    NrAdvanceVirtualClock(ms);
    // Runs the handlers for whatever the new time made due before the caller looks at the result.
    Pump();
}

int CLumTestDriver::Pump()
{
    int n = 0;
    MSG msg;
    // Bounded: a window that keeps posting to itself must not hang a test.
    while (n < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Taking WM_QUIT off the queue would hide it from the program's own message loop, so
            // it is posted again with its exit code. The pump stops here, as it would otherwise
            // fetch the same message over and over; it is not counted in the result.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++n;
    }
    return n;
}

// Tests the condition after a first pump and after each step, and gives up only when a test fails
// with the budget spent. With a budget of 100 and a step of 30 it tests at 0, 30, 60, 90 and 120
// ms. The step must be above zero, since only it brings the loop to its limit.
bool CLumTestDriver::PumpUntil(const std::function<bool()>& condition, ULONGLONG budgetMs, ULONGLONG stepMs)
{
    ULONGLONG spent = 0;
    Pump();
    while (!condition()) {
        if (spent >= budgetMs)
            return Fail("condition not met within " + std::to_string(budgetMs) + " ms; windows:\n" +
                        DumpAll());
        Advance(stepMs);
        spent += stepMs;
    }
    return true;
}

bool CLumTestDriver::Snapshot(Window* window, const char* pngPath)
{
    // Pending messages are handled first so the picture shows their effect.
    Pump();
    std::string error;
    if (!LumRenderWindowToPng(window, pngPath, &error))
        return Fail(error);
    return true;
}

bool CLumTestDriver::TextsFit(Window* window)
{
    Pump();
    std::vector<LumCutText> cut;
    std::string error;
    // Two failures are told apart by their text: the check could not be made, or it was made and
    // found cut texts, which are then listed with the size needed and the size given.
    if (!LumFindCutTexts(window, &cut, &error))
        return Fail(error);
    if (cut.empty())
        return true;
    std::ostringstream out;
    out << cut.size() << " text(s) cut by their box:";
    for (const LumCutText& c : cut)
        out << "\n  " << (c.element.empty() ? "(unnamed)" : c.element) << " \"" << NrWideToUtf8(c.text)
            << "\" needs " << c.width << " x " << c.height << " in " << c.boxWidth << " x " << c.boxHeight;
    return Fail(out.str());
}

std::string CLumTestDriver::DumpTree(Window* window)
{
    std::ostringstream out;
    // A missing window yields a readable line, so failure messages can append the dump without
    // checking first.
    if (!window || !window->GetContent())
        return "(no content)\n";
    Dump(window->GetContent(), 0, out);
    return out.str();
}

std::string CLumTestDriver::Describe(Element* e)
{
    Window* window = e->GetWindow();
    std::ostringstream out;
    // Focused needs both halves: the element holds the focus within the application, and its
    // window holds the keyboard focus.
    out << "visible " << (e->IsVisible() ? 1 : 0) << " enabled " << (e->IsEnabled() ? 1 : 0) << " focused "
        << ((e->IsFocused() && window && GetFocus() == window->GetHandle()) ? 1 : 0);
    double left = 0, top = 0, right = 0, bottom = 0;
    // The box is the part that shows, not the full element, and its position is in screen
    // coordinates. An element without a native window, invisible or clipped away entirely reports
    // none.
    if (window && window->GetHandle() && e->IsVisible() && ShownBox(e, &left, &top, &right, &bottom)) {
        // Both corners are converted and the size is taken from their difference, so any scaling
        // done by PointToWindow is included in it.
        LumPoint a = e->PointToWindow({left, top}), b = e->PointToWindow({right, bottom});
        POINT screen{static_cast<LONG>(a.x), static_cast<LONG>(a.y)};
        ClientToScreen(window->GetHandle(), &screen);
        out << " box " << screen.x << " " << screen.y << " " << static_cast<int>(b.x - a.x) << " "
            << static_cast<int>(b.y - a.y);
    } else {
        out << " box none";
    }
    if (auto* check = dynamic_cast<CheckBox*>(e))
        out << " checked " << (check->IsChecked() ? 1 : 0);
    // A drop-down box shows its chosen row's text.
    const wchar_t* shown = e->GetText();
    auto* combo = dynamic_cast<ComboBox*>(e);
    // In edit mode the typed text stands. The null test covers a box whose selected index gives no
    // text, which then falls back to the element's own text.
    if (combo && !combo->GetEditMode() && combo->GetItemText(combo->GetSelectedIndex()))
        shown = combo->GetItemText(combo->GetSelectedIndex());
    std::string text;
    // Escapes line breaks, quotes and backslashes so the quoted text has a clear end: say "hi"
    // becomes say \"hi\". Going byte by byte is correct, as no byte of a multi-byte UTF-8
    // character equals one of these.
    for (char c : NrWideToUtf8(shown)) {
        if (c == '\n')
            text += "\\n";
        else if (c == '"' || c == '\\')
            text += std::string("\\") + c;
        else
            text += c;
    }
    out << " text \"" << text << "\"";
    return out.str();
}

Element* CLumTestDriver::FindText(Window* window, const wchar_t* text)
{
    return window && window->GetContent() ? FindTextUnder(window->GetContent(), text) : nullptr;
}

std::string CLumTestDriver::DescribeFocus()
{
    HWND h = GetFocus();
    if (!h)
        return "none";
    Application* app = Application::GetCurrent();
    Element* e = app ? app->GetFocusedElement() : nullptr;
    Window* w = e ? e->GetWindow() : nullptr;
    std::string element = "none";
    // The native focus and the application's focused element are asked for separately, so the
    // element is reported only when its window is the one with the focus. Otherwise the window is
    // named with "none" after it.
    if (w && w->GetHandle() == h)
        element = *e->GetName() ? e->GetName() : KindName(e->GetType());
    return WindowName(h) + " " + element;
}

std::string CLumTestDriver::DescribeWindows()
{
    std::string out;
    Application* app = Application::GetCurrent();
    // Without an application the loop runs over an empty list and the answer is "none". Disabled
    // windows stay listed and are marked, which shows a main window blocked behind a dialog.
    for (Window* w : app ? app->GetWindows() : std::vector<Window*>()) {
        HWND h = w->GetHandle();
        if (!h || !w->IsShown())
            continue;
        out += (out.empty() ? "" : "; ") + WindowName(h) + (IsWindowEnabled(h) ? "" : " disabled");
    }
    return out.empty() ? "none" : out;
}

// Unlike DescribeWindows this includes hidden windows and those without a handle, whose class
// prints empty, so the failure text of PumpUntil shows them as well.
std::string CLumTestDriver::DumpAll()
{
    std::ostringstream out;
    Application* app = Application::GetCurrent();
    if (!app)
        return "(no application)\n";
    for (Window* w : app->GetWindows()) {
        wchar_t cls[256] = L"";
        if (w->GetHandle())
            GetClassNameW(w->GetHandle(), cls, 256);
        out << "window " << NrWideToUtf8(cls) << (w->IsShown() ? "" : " (hidden)") << "\n" << DumpTree(w);
    }
    return out.str();
}

} // namespace PubLumora
