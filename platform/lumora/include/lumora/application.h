// The UI application (one per process) and its loop objects, and the windows over the window
// model. The application owns focus, the resource dictionaries, the text measurer and the
// storyboards that run; each loop object has its own Run/Quit and key handlers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lumora/element.h"
#include "lumora/resources.h"

namespace PubLumora {

class Window;
class Storyboard;
struct CAppCore;

// Measures text for the layout engine: headless layouts use fixed metrics; the display
// presenter, and the UI test hook in a run without a display, install one over pango
// (LumCreatePangoMeasurer) so that what is drawn fits what was measured.
struct ITextMeasurer {
    // Size of the text at the font size; with `wrapWidth` > 0 lines break at spaces to fit.
    virtual LumSize Measure(const std::wstring& text, double fontSize, double wrapWidth) = 0;
    virtual ~ITextMeasurer() = default;
};

// Every character `charWidth` x font size wide, lines 1.25 x font size high.
class LUMORA_API CFixedTextMeasurer : public ITextMeasurer {
public:
    explicit CFixedTextMeasurer(double charWidth = 0.5) : m_charWidth(charWidth) {}
    LumSize Measure(const std::wstring& text, double fontSize, double wrapWidth) override;

private:
    double m_charWidth;
};

// Options of SetOption.
#define LUM_OPTION_LAYERED_WINDOWS 2
#define LUM_OPTION_DPI_AWARE 5

// Native message hook of a window: answers the message result and sets *handled to stop the
// layer's own processing.
typedef LRESULT (*LumWindowProc)(Window* window, UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);

class LUMORA_API Application : public Object {
public:
    // The process's application; null when one exists already.
    static Application* Create(HINSTANCE instance, int flags, int showCmd, HICON icon);
    // The application of the process, or null (not referenced).
    static Application* GetCurrent();

    void Destroy() override;

    int SetOption(int option, int value);
    int GetOption(int option) const;

    // Runs this loop object's message loop until Quit on it, and answers the code given to
    // Quit. A WM_QUIT ends it too (and is posted again for the loops outside). Answers -1
    // without running when the application is not running or this loop already runs.
    int Run();
    void Quit(int code);
    // 1 from Create until the application's own loop was quit or the application destroyed.
    int IsRunning() const;
    BOOL IsLooping() const { return m_looping; }
    // A further loop object for a modal loop (referenced).
    Application* CreateModalLoop();
    Application* GetApplication();

    // Preview handlers see every key and pointer message of the application's windows first;
    // key handlers of the innermost running loop see key messages next.
    int AddPreviewEventHandler(const LumDelegate& d);
    int RemovePreviewEventHandler(const LumDelegate& d);
    int AddKeyHandler(const LumDelegate& d);
    int RemoveKeyHandler(const LumDelegate& d);
    template <class O, class T> int AddKeyHandler(O* owner, int (T::*fn)(Element*, EventArgs*))
    {
        return AddKeyHandler(LumMakeDelegate(owner, fn));
    }
    template <class O, class T> int RemoveKeyHandler(O* owner, int (T::*fn)(Element*, EventArgs*))
    {
        return RemoveKeyHandler(LumMakeDelegate(owner, fn));
    }
    template <class O, class T> int AddPreviewEventHandler(O* owner, int (T::*fn)(Element*, EventArgs*))
    {
        return AddPreviewEventHandler(LumMakeDelegate(owner, fn));
    }
    template <class O, class T> int RemovePreviewEventHandler(O* owner, int (T::*fn)(Element*, EventArgs*))
    {
        return RemovePreviewEventHandler(LumMakeDelegate(owner, fn));
    }
    const std::vector<LumDelegate>& KeyHandlers() const;
    // Frame-tick handlers: called about every 15 ms of the loop clock with LUM_EVT_FRAME_TICK
    // (sender null) while at least one is bound.
    int AddTimerHandler(const LumDelegate& d);
    int RemoveTimerHandler(const LumDelegate& d);
    template <class O, class T> int AddTimerHandler(O* owner, int (T::*fn)(Element*, EventArgs*))
    {
        return AddTimerHandler(LumMakeDelegate(owner, fn));
    }
    template <class O, class T> int RemoveTimerHandler(O* owner, int (T::*fn)(Element*, EventArgs*))
    {
        return RemoveTimerHandler(LumMakeDelegate(owner, fn));
    }
    // How many frame-tick handlers are bound.
    int GetTimerHandlerCount() const;

    Element* GetFocusedElement() const;
    // Moves the focus (LUM_EVT_LOST_FOCUS then LUM_EVT_GOT_FOCUS); null clears it.
    BOOL SetFocusedElement(Element* element);
    // Moves the focus as Tab does, for a control the keys start on (a dialog's first control):
    // a tree or template grid shows its ring too, which a press's focus does not draw.
    BOOL SetFocusedElementForKeys(Element* element);
    // The element whose click is being raised (a press released over it, Enter or Space on it,
    // the default button's Enter), while its handlers run; else null. Not referenced.
    Element* GetClickedElement() const;
    // The control a window opened now is opened from, while a click's handlers run: the clicked
    // element, or for a row of a popup menu the element whose click opened the menu (the rows
    // go with the menu); else null. Not referenced. A dialog gives the keys back to it.
    Element* GetOpenerElement() const;

    // A window of the class (registered on first use) over the window model; referenced, null
    // on failure. The window is hidden until Show unless the style has WS_VISIBLE.
    Window* CreateWindow(DWORD exStyle, DWORD style, const wchar_t* className, int left, int top, int width,
                         int height, Window* parent);
    // Loads a layout relative to the program folder ("\UI\App_MainFrame.xml") or from an
    // absolute path. Answers 1 with a referenced root, else 0 with the reason in
    // LumGetLastErrorText. Styles and "{key}" texts are looked up in `resources`, then in the
    // application's dictionaries.
    int LoadLayout(const wchar_t* path, Element** root, Resources* resources);
    int LoadLayoutFile(const wchar_t* absolutePath, Element** root, Resources* resources);
    int LoadLayoutText(const char* xml, const std::wstring& baseFolder, Element** root, Resources* resources);

    // Not referenced; they live as long as the application.
    Resources* GetResources();
    Resources* GetSharedResources();

    // The folder relative paths resolve against: the running executable's by default.
    void SetProgramFolder(const std::wstring& folder);
    std::wstring GetProgramFolder() const;
    std::wstring ResolvePath(const wchar_t* path) const;

    // The measurer the layout engine uses (not owned; null restores the fixed metrics).
    void SetTextMeasurer(ITextMeasurer* measurer);
    ITextMeasurer* GetTextMeasurer() const;
    // Whether a measurer was set; without one the fixed metrics measure.
    bool HasTextMeasurer() const;

    // Windows of the application, oldest first (not referenced).
    std::vector<Window*> GetWindows() const;
    CAppCore* Core() const { return m_core; }

protected:
    explicit Application(CAppCore* core);
    ~Application() override;

private:
    friend struct CAppCore;
    friend class Window;
    CAppCore* m_core; // shared by the application and its loop objects
    bool m_isMain = false;
    bool m_looping = false;
    bool m_quit = false;
    int m_code = 0;
    std::vector<LumDelegate> m_keyHandlers;
};

class LUMORA_API Window : public Object {
public:
    HWND GetHandle() const { return m_hwnd; }
    void SetOwnerObject(void* owner) { m_owner = owner; }
    void* GetOwnerObject() const { return m_owner; }
    void SetWindowProc(LumWindowProc proc) { m_proc = proc; }
    // Makes the tree the window's content (the window holds it) and lays it out to the client
    // size. LUM_EVT_LOADED is raised once on each element of the tree from the window's
    // message loop.
    BOOL SetContent(Element* root, int flags);
    Element* GetContent() const { return m_content; }
    BOOL Show(int cmdShow);
    BOOL Enable(int enable);
    BOOL IsShown() const;
    // The cursor shown over the window (made current at once when the window is shown).
    void SetCursor(HCURSOR cursor);
    HCURSOR GetCursor() const { return m_cursor; }
    void SetLayoutScale(double scale);
    double GetLayoutScale() const { return m_scale; }
    // Lays the content out to the client size when something changed (or always with force).
    void UpdateLayout(bool force);
    void InvalidateLayout();
    bool IsLayoutValid() const { return m_layoutValid; }
    // Whether what the window shows may have changed since the mark was last taken: a change
    // of an element's look or layout, or a message other than a timer tick, marks it.
    void MarkDirty() { m_dirty = true; }
    bool TakeDirty()
    {
        bool dirty = m_dirty;
        m_dirty = false;
        return dirty;
    }
    // The button an Enter that nothing else took presses: the content's first shown, enabled
    // `IsDefault` button; null when none.
    Element* GetDefaultButton() const;
    // The first of the window's tab stops in reading order, where Tab starts; null when none
    // shows.
    Element* GetFirstTabStop() const;
    // The deepest visible, hit-test-visible element under a client point (pixels); null when
    // none. Disabled elements are found too: input to them is refused by the caller.
    Element* HitTest(int x, int y);
    // Whether the element is the one under the pointer or one of its ancestors, as the last
    // pointer move (or the layout pass after it) found them.
    BOOL IsPointerOver(const Element* e) const;
    // Destroys the native window and lets the content go; the object stays until released.
    void Destroy() override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void AttachHandle(HWND hwnd);

private:
    friend class Application;
    friend struct CAppCore;
    Window() = default;
    ~Window() override;
    void DispatchPointer(UINT msg, WPARAM wParam, LPARAM lParam);
    // The steps of DispatchPointer, one per kind of message; args carry the message and point.
    void FocusByPress(Element* target, const EventArgs& args);
    void DispatchPress(Element* target, EventArgs& args, bool twice);
    void DispatchRelease(Element* target, EventArgs& args);
    void DispatchMove(Element* target, EventArgs& args, WPARAM keys);
    void DispatchWheel(Element* target, EventArgs& args, int delta);
    void DispatchKey(UINT msg, WPARAM wParam, LPARAM lParam);
    // Tab that no handler or control took: to the next (or previous) tab stop of the window.
    void MoveFocusByTab(bool forward);
    void RaiseLoaded(Element* e);
    void ReportSizes(Element* e);
    // Makes `target` and its ancestors the elements under the pointer and raises the
    // pointer-over notices of those whose state changed.
    void UpdateHover(Element* target, const EventArgs& base);
    void ClearHover();

    CAppCore* m_core = nullptr; // cleared when the application goes
    HWND m_hwnd = nullptr;
    void* m_owner = nullptr;
    LumWindowProc m_proc = nullptr;
    LumPtr<Element> m_content;
    double m_scale = 1;
    HCURSOR m_cursor = nullptr;
    bool m_layoutValid = false;
    bool m_layoutPosted = false;
    bool m_dirty = true;
    LumPtr<Element> m_pressed;                 // while the button is down
    std::vector<LumPtr<Element>> m_hoverChain; // the element under the pointer first
    POINT m_lastPointer{};
    bool m_pointerKnown = false;
};

} // namespace PubLumora

// The tooltip popup while one shows (not referenced; its content holds a text block named
// "ToolTipText"), else null.
LUMORA_API PubLumora::Window* LumGetToolTipWindow();
// A cursor from a skin's file: a PNG, BMP or JPEG picture (1 to 256 pixels a side) with the hot
// spot at (hotX, hotY), freed with DestroyCursor; an animated cursor file (".ani") answers the
// desktop's wait cursor instead, which the display animates itself. Null with the reason in
// LumGetLastErrorText.
LUMORA_API HCURSOR LumLoadCursorFile(const wchar_t* path, int hotX, int hotY);
