// The SDL2 presenter: one borderless native window per shown top-level window of the UI layer,
// kept in step with the window model (title, rectangle, owner, minimised state, activation),
// drawn from the renderer when something may have changed, and the source of the window
// messages for the display's input. Everything runs on the UI thread, from the loop's idle
// hook.
#pragma once

#include <SDL.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display_watch.h"
#include "frame_drag.h"
#include "lumora/application.h"
#include "lumora/controls.h"

class CSdlPresenter {
public:
    // Opens the display; null with the reason in `error` when SDL has no video here.
    static CSdlPresenter* Create(std::string* error);
    ~CSdlPresenter();
    CSdlPresenter(const CSdlPresenter&) = delete;
    CSdlPresenter& operator=(const CSdlPresenter&) = delete;

    // The loop's idle work: the display's input becomes messages, native windows follow the
    // model, changed windows are drawn. Answers how long the loop may wait before the next call.
    DWORD OnIdle();
    // Parts of OnIdle, for callers that drive the presenter by hand.
    void PumpInput();
    void SyncWindows();
    void DrawChanged();
    void HandleEvent(const SDL_Event& event);

    // The native window of a model window, or null while it is not shown.
    SDL_Window* NativeWindow(HWND hwnd) const;
    HWND ModelWindow(Uint32 sdlWindowId) const;
    size_t NativeCount() const { return m_natives.size(); }
    bool IsDragging() const { return m_drag.Active(); }
    // Draws the changed windows and makes the program's cursor current now, whatever the time
    // since the last pass (NrFlushDisplay: a handler about to block shows its changes first).
    void Flush();
    // Shows the program's cursor (GetCursor) at once when it changed while the pointer is over
    // a client area; pictures become colour cursors.
    void ApplyCursor();
    // The program's cursor the presenter last made current.
    HCURSOR AppliedCursor() const { return m_applied; }
    // The display's cursor made from a picture cursor of the model, or null (also where the
    // display has no cursors, as SDL's offscreen driver).
    SDL_Cursor* ImageCursor(HCURSOR cursor) const;
    // How many times a window was drawn from the renderer.
    int DrawCount(HWND hwnd) const;
    // The icon of the program's windows that have no owner (a decoded picture; empty: none).
    // Windows shown later get it, and so do those shown already.
    void SetIcon(const PubLumora::LumBitmap& icon);
    // What the native window was made as: whether it carries the icon, whether it is a dialog
    // (a window with an owner that is no menu or tool window).
    bool HasIcon(HWND hwnd) const;
    bool IsDialog(HWND hwnd) const;
    // Screen and work area from the display into the desktop facts.
    void UpdateDesktopFacts();
    // Where drags read the pointer's screen position: the display's own by default (tests, on
    // a display without a pointer, give one of their own; null puts the display's back).
    typedef POINT (*PointerSource)();
    void SetPointerSource(PointerSource source) { m_pointerSource = source; }
    // Where a key held across a change of the keyboard focus is looked up on the display (1 down,
    // 0 up, -1 unknown): NrKeyDownOnDisplay by default, a request to the X server each time;
    // tests give one of their own and count the looks (null puts the display's back).
    typedef int (*KeyStateSource)(SDL_Window* window, int sdlKey);
    void SetKeyStateSource(KeyStateSource source) { m_keyStateSource = source; }
    // Keys the display let go at a change of the keyboard focus that are down for the window model.
    size_t KeptDownCount() const { return m_keptDown.size(); }
    // Drawing passes that drew at least one window.
    int GetDrawPasses() const { return m_drawPasses; }
    // The performance counter when the last pass that drew ended.
    LONGLONG GetPassEnded() const { return m_passEnded; }

private:
    struct CNative {
        SDL_Window* sdl = nullptr;
        PubLumora::Window* window = nullptr; // not held; checked against the application each pass
        std::wstring title;
        RECT rect = {};       // last rectangle given to the native window
        HWND owner = nullptr; // owner made the native window's transient parent
        bool iconic = false;
        bool exposed = false;
        bool stale = true; // must be drawn again
        int draws = 0;
        bool icon = false;
        bool dialog = false;
        PubLumora::LumBitmap image;
    };

    CSdlPresenter() = default;
    CNative* Find(HWND hwnd);
    void Create(HWND hwnd, PubLumora::Window* window);
    void Destroy(HWND hwnd);
    void Follow(HWND hwnd, CNative& n);
    void Draw(HWND hwnd, CNative& n);
    void Present(CNative& n);
    void ApplyIcon(CNative& n);
    void Raise(HWND active);
    void OnButton(const SDL_MouseButtonEvent& e, bool down);
    void OnMotion(const SDL_MouseMotionEvent& e);
    void OnWheel(const SDL_MouseWheelEvent& e);
    void OnKey(const SDL_KeyboardEvent& e);
    void ReleaseKeysLetGo();
    int KeyDownOnDisplay(SDL_Window* window, SDL_Keycode key) const;
    // The display's own key events are heard while keys are kept down (SDL drops the release of
    // a key it let go already), and only then.
    void WatchDisplayKeys();
    SDL_Window* AnyNativeWindow() const;
    void OnText(const SDL_TextInputEvent& e);
    void OnWindowEvent(const SDL_WindowEvent& e);
    // The enabled window that holds the input while `hwnd` is disabled by it (a modal dialog
    // it owns), or null.
    HWND ModalFor(HWND hwnd) const;
    // A click or the focus on a window a modal dialog disabled: the dialog comes forward instead.
    void BringModalForward(HWND disabled);
    LRESULT HitTest(HWND hwnd, POINT screen);
    POINT ScreenPoint(HWND hwnd, int x, int y) const;
    void SetPointer(SDL_SystemCursor shape);
    // The cursor for what the pointer is over: the hit-test shape, or the program's cursor in a
    // client area.
    void PointAt(LRESULT hit);
    SDL_Cursor* MakeImageCursor(HCURSOR cursor);
    // Moves or sizes the dragged window to where the pointer is on the screen now.
    void TrackDrag();

    std::map<HWND, CNative> m_natives;
    // Keys SDL let go at a change of the keyboard focus while the display still had them down,
    // with the SDL window they were in: down for the window model until the display lets go.
    std::map<SDL_Keycode, Uint32> m_keptDown;
    // The display told of key input or of the keyboard focus since the kept keys were looked up.
    bool m_keysChanged = false;
    KeyStateSource m_keyStateSource = nullptr;
    SDL_Surface* m_icon = nullptr; // owned
    CFrameDrag m_drag;
    HWND m_dragWindow = nullptr;
    HWND m_pressWindow = nullptr; // the window a client press went to, for its release
    HWND m_ncWindow = nullptr;    // a caption button press waiting for its release
    LRESULT m_ncHit = HTNOWHERE;
    HWND m_active = nullptr;
    bool m_busy = false;
    // Nanoseconds on the window model's clock, the one its timers run on.
    ULONGLONG m_drawnAt = 0;   // when the last drawing pass began
    ULONGLONG m_eventAt = 0;   // the last display event
    ULONGLONG m_changedAt = 0; // the last pass that drew something
    int m_drawPasses = 0;      // passes that drew at least one window
    LONGLONG m_passEnded = 0;
    SDL_SystemCursor m_shape = SDL_SYSTEM_CURSOR_ARROW;
    std::map<SDL_SystemCursor, SDL_Cursor*> m_cursors;
    std::map<HCURSOR, SDL_Cursor*> m_imageCursors;
    HCURSOR m_applied = nullptr;                    // the program's cursor last shown
    LRESULT m_lastHit = HTNOWHERE;                  // where the pointer was at its last move
    PubLumora::ITextMeasurer* m_measurer = nullptr; // owned; lent to the application
    PointerSource m_pointerSource = nullptr;
    // Wakes the loop when the display has input, so that it sleeps long while nothing happens
    // (made with the first native window; without it the loop looks at the display often).
    std::unique_ptr<CDisplayWatch> m_watch;
};
