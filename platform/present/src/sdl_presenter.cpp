// The SDL2 presenter. Native windows follow the model, never the other way round, except for
// what only the desktop decides: a window manager moving, sizing, minimising or closing a
// window, and which window has the keyboard.
#include "sdl_presenter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "desktop_services.h"
#include "input_map.h"
#include "lumora/render.h"
#include "win/desktop.h"
#include "win/system_info.h"
#include "win/text_convert.h"
#include "win/timers.h"
#include "win/window.h"

using PubLumora::Application;

namespace {

// What shows where a window's drawing is transparent or has not reached yet.
constexpr uint32_t kBackdrop = 0x1E1E1E;

constexpr ULONGLONG kNsPerMs = 1000000;

// The window model's clock (the performance counter counts 100 ns), which tests may install.
ULONGLONG ModelNow()
{
    LARGE_INTEGER counter = {};
    QueryPerformanceCounter(&counter);
    return static_cast<ULONGLONG>(counter.QuadPart) * 100;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::wstring TitleOf(HWND hwnd)
{
    int length = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(std::max(0, length)) + 1, L'\0');
    int n = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(std::max(0, n)));
    return text;
}

// Popups (menus, drop-down lists, tips): shown and pressed on without taking the activation or
// the keyboard from the window that owns them.
bool IsPopup(HWND hwnd)
{
    return (static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)) & WS_EX_NOACTIVATE) != 0;
}

LPARAM PointParam(POINT p)
{
    return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

// Premultiplied ARGB over the opaque backdrop.
uint32_t OverBackdrop(uint32_t p)
{
    uint32_t a = p >> 24;
    if (a == 255)
        return p & 0xFFFFFF;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t s = (p >> shift) & 0xFF, b = (kBackdrop >> shift) & 0xFF;
        out |= std::min<uint32_t>(255, s + b * (255 - a) / 255) << shift;
    }
    return out;
}

} // namespace

CSdlPresenter* CSdlPresenter::Create(std::string* error)
{
    // The program keeps its own handling of SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A click that activates a window also acts on what it hits, as on Windows.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Windows are drawn by our renderer and copied to the display's own surface. An accelerated
    // surface would make SDL replace the native window by a GL one right after it is shown (a
    // window that vanishes and comes back under another id) and keep a GL context per window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Only the display the environment names: SDL would otherwise try drivers of its own when
    // it cannot reach it (and print their complaints), and the program would run unseen.
    if (!getenv("SDL_VIDEODRIVER")) {
        const char* wayland = getenv("WAYLAND_DISPLAY");
        const char* x11 = getenv("DISPLAY");
        if (wayland && *wayland)
            SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && *x11 ? "wayland,x11" : "wayland");
        else if (x11 && *x11)
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error)
            *error = SDL_GetError();
        return nullptr;
    }
    auto* presenter = new CSdlPresenter();
    presenter->m_measurer = LumCreatePangoMeasurer();
    presenter->UpdateDesktopFacts();
    NrInstallDesktopServices();
    return presenter;
}

CSdlPresenter::~CSdlPresenter()
{
    m_watch.reset();
    while (!m_natives.empty())
        Destroy(m_natives.begin()->first);
    for (auto& [shape, cursor] : m_cursors)
        SDL_FreeCursor(cursor);
    for (auto& [handle, cursor] : m_imageCursors)
        SDL_FreeCursor(cursor);
    if (m_icon)
        SDL_FreeSurface(m_icon);
    if (Application* app = Application::GetCurrent()) {
        if (app->GetTextMeasurer() == m_measurer)
            app->SetTextMeasurer(nullptr);
    }
    delete m_measurer;
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    NrRemoveDesktopServices();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

DWORD CSdlPresenter::OnIdle()
{
    // Drawing may run handlers that start a nested loop, which calls us again: that inner loop
    // only waits.
    if (m_busy)
        return 10;
    m_busy = true;
    PumpInput();
    // Kept keys are looked up again only when the display had key input or moved the focus: a
    // held key costs nothing while nothing changes (looked up on every pass, each look was a
    // request to the X server whose reply woke the loop for the next: hundreds a second).
    if (m_keysChanged) {
        m_keysChanged = false;
        ReleaseKeysLetGo();
    }
    if (m_watch)
        m_watch->Drained();
    ApplyCursor();
    // The display drops pointer moves that leave the pointer where it was in the window, which
    // is what a dragged window does: the drag follows the pointer on every pass instead.
    if (m_drag.Active())
        TrackDrag();
    SyncWindows();
    // At most one drawing pass every 14 ms: a pointer moving over a window changes it on every
    // pass, and a pass draws whole windows. That is a little under the UI layer's 15 ms
    // animation tick, so a tick's frame is never put off for coming a fraction early; it is
    // counted on the clock the timers run on, to the nanosecond.
    constexpr ULONGLONG kPassSpacing = 14 * kNsPerMs;
    const ULONGLONG now = ModelNow();
    // Quiet for a while (no display event, nothing drawn): the loop sleeps longer between
    // looks at the display; the first event brings the short waits back.
    // With the display watcher the display's input wakes the loop itself: quiet, it only
    // looks now and then for input the display library read ahead while we drew.
    constexpr ULONGLONG kQuietAfter = 1000 * kNsPerMs;
    DWORD quiet = m_watch && m_watch->Running() ? 250 : 25;
    DWORD wait =
        m_drag.Active() ? 5 : (now - m_eventAt > kQuietAfter && now - m_changedAt > kQuietAfter ? quiet : 10);
    if (now - m_drawnAt >= kPassSpacing) {
        int before = m_drawPasses;
        DrawChanged();
        // Only a pass that drew holds the next one back: a frame marked just after an empty
        // pass (an animation's tick) is drawn on the next look, not a spacing later.
        if (m_drawPasses != before) {
            m_changedAt = now;
            m_drawnAt = now;
        }
    } else {
        // Back no later than the spacing's end, to the millisecond: what is held back (an
        // animation's next frame) is drawn then, not on a coarser grid of looks.
        ULONGLONG left = (kPassSpacing - (now - m_drawnAt) + kNsPerMs - 1) / kNsPerMs;
        wait = std::min<DWORD>(wait, static_cast<DWORD>(std::max<ULONGLONG>(1, left)));
    }
    m_busy = false;
    return wait;
}

void CSdlPresenter::PumpInput()
{
    // A key press ends the pass: the loop dispatches it (and the control character
    // TranslateMessage makes of it) before the typed text that follows.
    SDL_Event event;
    for (int n = 0; n < 1000 && SDL_PollEvent(&event); ++n) {
        m_eventAt = ModelNow();
        HandleEvent(event);
        if (event.type == SDL_KEYDOWN)
            break;
    }
}

CSdlPresenter::CNative* CSdlPresenter::Find(HWND hwnd)
{
    auto it = m_natives.find(hwnd);
    return it == m_natives.end() ? nullptr : &it->second;
}

SDL_Window* CSdlPresenter::NativeWindow(HWND hwnd) const
{
    auto it = m_natives.find(hwnd);
    return it == m_natives.end() ? nullptr : it->second.sdl;
}

HWND CSdlPresenter::ModelWindow(Uint32 sdlWindowId) const
{
    for (const auto& [hwnd, n] : m_natives)
        if (n.sdl && SDL_GetWindowID(n.sdl) == sdlWindowId)
            return hwnd;
    return nullptr;
}

int CSdlPresenter::DrawCount(HWND hwnd) const
{
    auto it = m_natives.find(hwnd);
    return it == m_natives.end() ? 0 : it->second.draws;
}

void CSdlPresenter::UpdateDesktopFacts()
{
    SDL_Rect bounds{}, usable{};
    if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
        return;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        usable = bounds;
    NR_DESKTOP_FACTS facts{};
    NrGetDesktopFacts(&facts);
    facts.screenWidth = bounds.w;
    facts.screenHeight = bounds.h;
    facts.workArea = RECT{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    NrSetDesktopFacts(&facts);
}

void CSdlPresenter::SyncWindows()
{
    std::map<HWND, PubLumora::Window*> shown;
    Application* app = Application::GetCurrent();
    if (app) {
        // Layouts are measured with the font they are drawn in. The application always answers
        // a measurer (its fixed fallback), so the presenter's is compared, not tested for null.
        if (app->GetTextMeasurer() != m_measurer)
            app->SetTextMeasurer(m_measurer);
        for (PubLumora::Window* w : app->GetWindows()) {
            HWND h = w->GetHandle();
            if (!h || !IsWindow(h) || (GetWindowLongW(h, GWL_STYLE) & WS_CHILD))
                continue;
            if (IsWindowVisible(h) && w->GetContent())
                shown[h] = w;
        }
    }
    std::vector<HWND> gone;
    for (const auto& [hwnd, n] : m_natives)
        if (!shown.count(hwnd))
            gone.push_back(hwnd);
    for (HWND h : gone)
        Destroy(h);
    for (const auto& [hwnd, w] : shown) {
        if (CNative* n = Find(hwnd)) {
            n->window = w;
            Follow(hwnd, *n);
        } else {
            Create(hwnd, w);
        }
    }
    HWND active = GetActiveWindow();
    if (active != m_active) {
        m_active = active;
        Raise(active);
    }
}

void CSdlPresenter::Create(HWND hwnd, PubLumora::Window* window)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    auto ex = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
    Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    const bool popup = IsPopup(hwnd);
    // Placed where the program puts it, never by a window manager, and never given the focus by one.
    if (popup)
        flags |= (ex & WS_EX_TOPMOST) ? SDL_WINDOW_TOOLTIP : SDL_WINDOW_POPUP_MENU;
    else if (ex & WS_EX_TOOLWINDOW)
        flags |= SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_UTILITY;
    if (ex & WS_EX_TOPMOST)
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    CNative& n = m_natives[hwnd];
    n.window = window;
    n.title = TitleOf(hwnd);
    n.rect = r;
    n.sdl = SDL_CreateWindow(NrWideToDisplayUtf8(n.title).c_str(), r.left, r.top,
                             std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top), flags);
    if (!n.sdl) {
        // Kept without a native window so that it is not tried again on every pass.
        fprintf(stderr, "presenter: cannot open a window: %s\n", SDL_GetError());
        return;
    }
    n.owner = GetWindow(hwnd, GW_OWNER);
    if (SDL_Window* owner = NativeWindow(n.owner))
        SDL_SetWindowModalFor(n.sdl, owner);
    n.dialog = n.owner && !popup && !(flags & SDL_WINDOW_UTILITY);
    if (n.dialog)
        NrMarkAsDialog(n.sdl);
    ApplyIcon(n);
    if (!m_watch) {
        int fd = NrDisplayConnection(n.sdl);
        if (fd >= 0)
            m_watch = std::make_unique<CDisplayWatch>(fd, GetCurrentThreadId());
    }
    SDL_ShowWindow(n.sdl);
    n.iconic = IsIconic(hwnd) != FALSE;
    if (n.iconic)
        SDL_MinimizeWindow(n.sdl);
    // A new window goes on top: the active one is raised again, and its windows above it. That
    // also gives it back the display's keyboard where a popup took it: SDL gives every window
    // it shows the focus on an X server without a window manager.
    m_active = nullptr;
}

void CSdlPresenter::SetIcon(const PubLumora::LumBitmap& icon)
{
    if (m_icon)
        SDL_FreeSurface(m_icon);
    m_icon = nullptr;
    if (icon.width > 0 && icon.height > 0 &&
        icon.pixels.size() == static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height)) {
        m_icon = SDL_CreateRGBSurfaceWithFormat(0, icon.width, icon.height, 32, SDL_PIXELFORMAT_ARGB8888);
        if (m_icon) {
            // The decoder's pixels are premultiplied; an icon is plain ARGB.
            for (int y = 0; y < icon.height; ++y) {
                auto* row =
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(m_icon->pixels) + y * m_icon->pitch);
                for (int x = 0; x < icon.width; ++x) {
                    uint32_t p = icon.pixels[static_cast<size_t>(y) * static_cast<size_t>(icon.width) +
                                             static_cast<size_t>(x)];
                    uint32_t a = p >> 24, out = p & 0xFF000000u;
                    for (int shift = 0; shift <= 16 && a; shift += 8)
                        out |= std::min<uint32_t>(255, ((p >> shift) & 0xFF) * 255 / a) << shift;
                    row[x] = out;
                }
            }
        }
    }
    for (auto& [hwnd, n] : m_natives)
        ApplyIcon(n);
}

void CSdlPresenter::ApplyIcon(CNative& n)
{
    // Owned windows (dialogs, menus) go with their owner's icon.
    if (!n.sdl || n.owner || !m_icon || n.icon)
        return;
    SDL_SetWindowIcon(n.sdl, m_icon);
    n.icon = true;
}

bool CSdlPresenter::HasIcon(HWND hwnd) const
{
    auto it = m_natives.find(hwnd);
    return it != m_natives.end() && it->second.icon;
}

bool CSdlPresenter::IsDialog(HWND hwnd) const
{
    auto it = m_natives.find(hwnd);
    return it != m_natives.end() && it->second.dialog;
}

void CSdlPresenter::Destroy(HWND hwnd)
{
    auto it = m_natives.find(hwnd);
    if (it == m_natives.end())
        return;
    if (m_dragWindow == hwnd) {
        m_drag.End();
        m_dragWindow = nullptr;
        SDL_CaptureMouse(SDL_FALSE);
    }
    if (m_pressWindow == hwnd)
        m_pressWindow = nullptr;
    if (m_ncWindow == hwnd)
        m_ncWindow = nullptr;
    bool hadKeys = it->second.sdl && SDL_GetKeyboardFocus() == it->second.sdl;
    if (it->second.sdl)
        SDL_DestroyWindow(it->second.sdl);
    m_natives.erase(it);
    // A native window that held the display's keyboard hands it back to the active window: a
    // bare X server would leave the keys with no window at all.
    if (hadKeys) {
        auto active = m_natives.find(GetActiveWindow());
        // Only a mapped window can take the X server's input focus.
        if (active != m_natives.end() && active->second.sdl &&
            (SDL_GetWindowFlags(active->second.sdl) & (SDL_WINDOW_SHOWN | SDL_WINDOW_MINIMIZED)) ==
                SDL_WINDOW_SHOWN)
            SDL_SetWindowInputFocus(active->second.sdl);
    }
}

void CSdlPresenter::Follow(HWND hwnd, CNative& n)
{
    if (!n.sdl)
        return;
    RECT r{};
    GetWindowRect(hwnd, &r);
    if (!SameRect(r, n.rect)) {
        if (r.left != n.rect.left || r.top != n.rect.top)
            SDL_SetWindowPosition(n.sdl, r.left, r.top);
        if (r.right - r.left != n.rect.right - n.rect.left ||
            r.bottom - r.top != n.rect.bottom - n.rect.top) {
            SDL_SetWindowSize(n.sdl, std::max<LONG>(1, r.right - r.left),
                              std::max<LONG>(1, r.bottom - r.top));
            n.stale = true;
        }
        n.rect = r;
    }
    std::wstring title = TitleOf(hwnd);
    if (title != n.title) {
        n.title = title;
        SDL_SetWindowTitle(n.sdl, NrWideToDisplayUtf8(title).c_str());
    }
    HWND owner = GetWindow(hwnd, GW_OWNER);
    if (owner != n.owner) {
        if (SDL_Window* native = NativeWindow(owner)) {
            SDL_SetWindowModalFor(n.sdl, native);
            n.owner = owner;
        }
    }
    bool iconic = IsIconic(hwnd) != FALSE;
    if (iconic != n.iconic) {
        n.iconic = iconic;
        if (iconic)
            SDL_MinimizeWindow(n.sdl);
        else
            SDL_RestoreWindow(n.sdl);
    }
}

void CSdlPresenter::Raise(HWND active)
{
    CNative* n = Find(active);
    if (!n || !n->sdl)
        return;
    SDL_RaiseWindow(n->sdl);
    if (n->exposed)
        SDL_SetWindowInputFocus(n->sdl);
    // Windows it owns stay in front of it.
    for (auto& [hwnd, other] : m_natives)
        if (other.sdl && other.owner == active)
            SDL_RaiseWindow(other.sdl);
}

void CSdlPresenter::DrawChanged()
{
    // A window is drawn when the UI layer marked it (an element's look or layout changed, or
    // it took input) or the display needs it again; a timer tick that changes nothing draws
    // nothing. What changes while we draw is caught on the next pass.
    Application* app = Application::GetCurrent();
    std::vector<PubLumora::Window*> live = app ? app->GetWindows() : std::vector<PubLumora::Window*>();
    std::vector<HWND> due;
    for (auto& [hwnd, n] : m_natives) {
        if (!n.sdl || n.iconic)
            continue;
        bool known = n.window && std::find(live.begin(), live.end(), n.window) != live.end();
        bool marked = known && n.window->TakeDirty();
        if (marked || n.stale)
            due.push_back(hwnd);
    }
    if (!due.empty())
        ++m_drawPasses;
    // Drawing runs layout handlers, which may close windows: each is looked up again.
    for (HWND h : due)
        if (CNative* n = Find(h))
            Draw(h, *n);
    if (!due.empty()) {
        LARGE_INTEGER ended = {};
        QueryPerformanceCounter(&ended);
        m_passEnded = ended.QuadPart;
    }
}

void CSdlPresenter::Draw(HWND, CNative& n)
{
    n.stale = false;
    Application* app = Application::GetCurrent();
    if (!n.window || !app)
        return;
    std::vector<PubLumora::Window*> windows = app->GetWindows();
    if (std::find(windows.begin(), windows.end(), n.window) == windows.end())
        return;
    // Drawn into the frame kept from the last time: at one size its memory is reused.
    std::string error;
    n.window->AddRef();
    bool drawn = LumRenderWindow(n.window, &n.image, &error);
    n.window->Release();
    if (!drawn)
        return;
    ++n.draws;
    Present(n);
}

void CSdlPresenter::Present(CNative& n)
{
    SDL_Surface* surface = n.sdl ? SDL_GetWindowSurface(n.sdl) : nullptr;
    if (!surface)
        return;
    const SDL_PixelFormat* format = surface->format;
    int w = std::min(surface->w, n.image.width), h = std::min(surface->h, n.image.height);
    // The backdrop only where the frame does not cover the surface.
    const Uint32 backdrop =
        SDL_MapRGB(format, (kBackdrop >> 16) & 0xFF, (kBackdrop >> 8) & 0xFF, kBackdrop & 0xFF);
    SDL_Rect right{w, 0, surface->w - w, surface->h}, below{0, h, w, surface->h - h};
    if (right.w > 0)
        SDL_FillRect(surface, &right, backdrop);
    if (below.h > 0)
        SDL_FillRect(surface, &below, backdrop);
    bool direct = format->BytesPerPixel == 4 && format->Rmask == 0xFF0000 && format->Gmask == 0xFF00 &&
                  format->Bmask == 0xFF;
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    for (int y = 0; y < h; ++y) {
        const uint32_t* src = &n.image.pixels[static_cast<size_t>(y) * static_cast<size_t>(n.image.width)];
        auto* row = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch;
        if (direct) {
            // Most rows are opaque: those are a plain copy the compiler vectorises, about a
            // millisecond less a pass for a 1024 x 768 window than blending every pixel.
            auto* out = reinterpret_cast<uint32_t*>(row);
            uint32_t opaque = 0xFF000000u;
            for (int x = 0; x < w; ++x)
                opaque &= src[x];
            if (opaque == 0xFF000000u) {
                for (int x = 0; x < w; ++x)
                    out[x] = src[x] & 0xFFFFFFu;
            } else {
                for (int x = 0; x < w; ++x)
                    out[x] = OverBackdrop(src[x]);
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            uint32_t rgb = OverBackdrop(src[x]);
            Uint32 pixel = SDL_MapRGB(format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
            SDL_memcpy(row + x * format->BytesPerPixel, &pixel, format->BytesPerPixel);
        }
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(n.sdl);
}

POINT CSdlPresenter::ScreenPoint(HWND hwnd, int x, int y) const
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    return POINT{r.left + x, r.top + y};
}

LRESULT CSdlPresenter::HitTest(HWND hwnd, POINT screen)
{
    return SendMessageW(hwnd, WM_NCHITTEST, 0, PointParam(screen));
}

HWND CSdlPresenter::ModalFor(HWND hwnd) const
{
    HWND found = nullptr;
    for (const auto& [candidate, n] : m_natives) {
        if (candidate == hwnd || !IsWindowEnabled(candidate) || IsPopup(candidate))
            continue;
        for (HWND o = GetWindow(candidate, GW_OWNER); o; o = GetWindow(o, GW_OWNER)) {
            if (o == hwnd) {
                if (!found || candidate == GetActiveWindow())
                    found = candidate;
                break;
            }
        }
    }
    return found;
}

void CSdlPresenter::TrackDrag()
{
    if (!IsWindow(m_dragWindow)) {
        m_drag.End();
        m_dragWindow = nullptr;
        SDL_CaptureMouse(SDL_FALSE);
        return;
    }
    POINT pointer{};
    if (m_pointerSource) {
        pointer = m_pointerSource();
    } else {
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        pointer = POINT{x, y};
    }
    SetCursorPos(pointer.x, pointer.y);
    RECT now{};
    GetWindowRect(m_dragWindow, &now);
    RECT r = m_drag.Track(pointer);
    if (!SameRect(now, r))
        SetWindowPos(m_dragWindow, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSdlPresenter::BringModalForward(HWND disabled)
{
    if (HWND modal = ModalFor(disabled)) {
        SetActiveWindow(modal);
        Raise(modal);
    }
}

void CSdlPresenter::SetPointer(SDL_SystemCursor shape)
{
    if (shape == m_shape)
        return;
    SDL_Cursor*& cursor = m_cursors[shape];
    if (!cursor)
        cursor = SDL_CreateSystemCursor(shape);
    if (cursor)
        SDL_SetCursor(cursor);
    m_shape = shape;
}

void CSdlPresenter::PointAt(LRESULT hit)
{
    m_lastHit = hit;
    HCURSOR program = GetCursor();
    m_applied = program;
    SDL_Cursor* image = hit == HTCLIENT ? MakeImageCursor(program) : nullptr;
    if (!image) {
        SetPointer(NrCursorFor(hit, NrGetCursorKind()));
        return;
    }
    SDL_SetCursor(image);
    m_shape = SDL_NUM_SYSTEM_CURSORS; // the next system shape is set again
}

SDL_Cursor* CSdlPresenter::MakeImageCursor(HCURSOR cursor)
{
    NR_CURSOR_IMAGE info{};
    if (!cursor || !NrGetCursorImage(cursor, &info, nullptr))
        return nullptr; // a system cursor, or one the program freed
    SDL_Cursor*& made = m_imageCursors[cursor];
    if (made)
        return made;
    std::vector<DWORD> pixels(static_cast<size_t>(info.width) * static_cast<size_t>(info.height));
    NrGetCursorImage(cursor, &info, pixels.data());
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), info.width, info.height, 32,
                                                              info.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface) {
        made = SDL_CreateColorCursor(surface, info.hotX, info.hotY);
        SDL_FreeSurface(surface);
    }
    return made;
}

SDL_Cursor* CSdlPresenter::ImageCursor(HCURSOR cursor) const
{
    auto it = m_imageCursors.find(cursor);
    return it == m_imageCursors.end() ? nullptr : it->second;
}

void CSdlPresenter::ApplyCursor()
{
    if (GetCursor() != m_applied && m_lastHit == HTCLIENT)
        PointAt(HTCLIENT);
}

void CSdlPresenter::Flush()
{
    ApplyCursor();
    if (m_busy)
        return; // called from a drawing pass: that pass draws
    m_busy = true;
    SyncWindows();
    DrawChanged();
    m_drawnAt = ModelNow();
    m_busy = false;
}

void CSdlPresenter::HandleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        OnButton(event.button, event.type == SDL_MOUSEBUTTONDOWN);
        break;
    case SDL_MOUSEMOTION:
        OnMotion(event.motion);
        break;
    case SDL_MOUSEWHEEL:
        OnWheel(event.wheel);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        OnKey(event.key);
        break;
    case SDL_TEXTINPUT:
        OnText(event.text);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            m_keysChanged = true;
        OnWindowEvent(event.window);
        break;
    case SDL_SYSWMEVENT:
        if (NrTellsOfKeys(event.syswm.msg))
            m_keysChanged = true;
        break;
    case SDL_DISPLAYEVENT:
        UpdateDesktopFacts();
        break;
    default:
        break;
    }
}

void CSdlPresenter::OnButton(const SDL_MouseButtonEvent& e, bool down)
{
    HWND h = ModelWindow(e.windowID);
    POINT screen{};
    if (h) {
        screen = ScreenPoint(h, e.x, e.y);
    } else {
        int gx = 0, gy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        screen = POINT{gx, gy};
    }
    SetCursorPos(screen.x, screen.y);
    const bool left = e.button == SDL_BUTTON_LEFT, right = e.button == SDL_BUTTON_RIGHT;
    if (!left && !right)
        return;
    WPARAM flags = NrMouseKeyFlags(SDL_GetMouseState(nullptr, nullptr), SDL_GetModState());
    if (!down) {
        if (left && m_drag.Active()) {
            TrackDrag();
            m_drag.End();
            m_dragWindow = nullptr;
            SDL_CaptureMouse(SDL_FALSE);
            return;
        }
        if (left && m_ncWindow) {
            HWND nc = m_ncWindow;
            LRESULT code = m_ncHit;
            m_ncWindow = nullptr;
            // A caption button acts only when the release is over the button it was pressed on.
            if (IsWindow(nc) && nc == h && HitTest(nc, screen) == code)
                PostMessageW(nc, WM_NCLBUTTONUP, static_cast<WPARAM>(code), PointParam(screen));
            return;
        }
        // The release goes where the press went, wherever the pointer is now.
        HWND target = m_pressWindow;
        if (left)
            m_pressWindow = nullptr;
        if (!target || !IsWindow(target))
            return;
        POINT client = screen;
        ScreenToClient(target, &client);
        PostMessageW(target, left ? WM_LBUTTONUP : WM_RBUTTONUP, flags, PointParam(client));
        return;
    }
    if (!h)
        return;
    if (!IsWindowEnabled(h)) {
        BringModalForward(h);
        return;
    }
    if (GetActiveWindow() != h && !IsPopup(h))
        SetActiveWindow(h);
    if (!IsWindow(h))
        return;
    LRESULT hit = HitTest(h, screen);
    POINT client = screen;
    ScreenToClient(h, &client);
    if (hit == HTCLIENT) {
        m_pressWindow = h;
        UINT msg = right ? WM_RBUTTONDOWN : (e.clicks >= 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
        PostMessageW(h, msg, flags, PointParam(client));
        return;
    }
    if (right) {
        PostMessageW(h, WM_NCRBUTTONDOWN, static_cast<WPARAM>(hit), PointParam(screen));
        return;
    }
    if (hit == HTCAPTION && e.clicks >= 2) {
        PostMessageW(h, WM_NCLBUTTONDBLCLK, HTCAPTION, PointParam(screen));
        return;
    }
    if (hit == HTCLOSE || hit == HTMINBUTTON || hit == HTMAXBUTTON) {
        m_ncWindow = h;
        m_ncHit = hit;
        PostMessageW(h, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), PointParam(screen));
        return;
    }
    if ((hit == HTCAPTION || NrIsSizingHit(hit)) && !IsZoomed(h)) {
        NR_DESKTOP_FACTS facts{};
        NrGetDesktopFacts(&facts);
        MINMAXINFO info{};
        info.ptMinTrackSize = POINT{1, 1};
        info.ptMaxTrackSize = POINT{facts.screenWidth * 2, facts.screenHeight * 2};
        SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        RECT r{};
        GetWindowRect(h, &r);
        if (m_drag.Begin(hit, screen, r, info.ptMinTrackSize, info.ptMaxTrackSize)) {
            m_dragWindow = h;
            SDL_CaptureMouse(SDL_TRUE);
        }
    }
}

void CSdlPresenter::OnMotion(const SDL_MouseMotionEvent& e)
{
    if (m_drag.Active()) {
        // The dragged window moves under the pointer: only the screen position is steady.
        TrackDrag();
        return;
    }
    HWND h = ModelWindow(e.windowID);
    if (!h)
        return;
    POINT screen = ScreenPoint(h, e.x, e.y);
    SetCursorPos(screen.x, screen.y);
    HWND target = (m_pressWindow && IsWindow(m_pressWindow)) ? m_pressWindow : h;
    if (!target || !IsWindowEnabled(target)) {
        m_lastHit = HTNOWHERE;
        SetPointer(SDL_SYSTEM_CURSOR_ARROW);
        return;
    }
    if (!m_pressWindow) {
        LRESULT hit = HitTest(target, screen);
        PointAt(hit);
        if (hit != HTCLIENT) {
            PostMessageW(target, WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), PointParam(screen));
            return;
        }
    }
    POINT client = screen;
    ScreenToClient(target, &client);
    PostMessageW(target, WM_MOUSEMOVE, NrMouseKeyFlags(e.state, SDL_GetModState()), PointParam(client));
}

void CSdlPresenter::OnWheel(const SDL_MouseWheelEvent& e)
{
    HWND h = ModelWindow(e.windowID);
    int steps = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.y : e.y;
    if (!h || !steps || !IsWindowEnabled(h))
        return;
    int x = 0, y = 0;
    Uint32 buttons = SDL_GetMouseState(&x, &y);
    POINT screen = ScreenPoint(h, x, y);
    auto delta = static_cast<WORD>(static_cast<SHORT>(std::clamp(steps * WHEEL_DELTA, -32768, 32767)));
    WPARAM wParam = MAKEWPARAM(static_cast<WORD>(NrMouseKeyFlags(buttons, SDL_GetModState())), delta);
    PostMessageW(h, WM_MOUSEWHEEL, wParam, PointParam(screen));
}

void CSdlPresenter::OnKey(const SDL_KeyboardEvent& e)
{
    const UINT vk = NrVirtualKeyFromSdl(e.keysym.sym);
    if (!vk)
        return;
    if (e.state == SDL_PRESSED) {
        if (m_keptDown.erase(e.keysym.sym))
            WatchDisplayKeys();
        NrInjectKeyTextApart(vk, TRUE);
        return;
    }
    // SDL lets every held key go when the keyboard focus leaves its window, also for a window of
    // ours the key opened (a dialog), and then sends the held key's next repeat as a fresh press,
    // which the dialog would act on. A key still down on the display stays down for the window
    // model, so that its presses from SDL are repeats of the press that opened the dialog; it is
    // let go once the display has it up (ReleaseKeysLetGo).
    SDL_Window* window = SDL_GetWindowFromID(e.windowID);
    if (KeyDownOnDisplay(window ? window : AnyNativeWindow(), e.keysym.sym) == 1) {
        m_keptDown[e.keysym.sym] = e.windowID;
        WatchDisplayKeys();
        return;
    }
    NrInjectKeyTextApart(vk, FALSE);
}

void CSdlPresenter::ReleaseKeysLetGo()
{
    for (auto it = m_keptDown.begin(); it != m_keptDown.end();) {
        SDL_Window* window = SDL_GetWindowFromID(it->second);
        if (KeyDownOnDisplay(window ? window : AnyNativeWindow(), it->first) == 1) {
            ++it;
            continue;
        }
        if (UINT vk = NrVirtualKeyFromSdl(it->first))
            NrInjectKeyTextApart(vk, FALSE);
        it = m_keptDown.erase(it);
    }
    WatchDisplayKeys();
}

int CSdlPresenter::KeyDownOnDisplay(SDL_Window* window, SDL_Keycode key) const
{
    return m_keyStateSource ? m_keyStateSource(window, key) : NrKeyDownOnDisplay(window, key);
}

void CSdlPresenter::WatchDisplayKeys()
{
    // A key let go is still heard of: it was down when it was looked up, so its release comes
    // after this, as an event read from the display from here on.
    SDL_EventState(SDL_SYSWMEVENT, m_keptDown.empty() ? SDL_DISABLE : SDL_ENABLE);
}

SDL_Window* CSdlPresenter::AnyNativeWindow() const
{
    for (const auto& entry : m_natives)
        if (entry.second.sdl)
            return entry.second.sdl;
    return nullptr;
}

void CSdlPresenter::OnText(const SDL_TextInputEvent& e)
{
    // What was typed, as the display composed it when the key went down: never rebuilt from the
    // key and the modifiers later. The display sends it right after that key's down, so it goes
    // with the newest press (a character of a press the UI layer dropped is dropped with it).
    for (wchar_t ch : NrTypedChars(e.text))
        if (!NrInjectTypedChar(ch))
            return;
}

void CSdlPresenter::OnWindowEvent(const SDL_WindowEvent& e)
{
    HWND h = ModelWindow(e.windowID);
    CNative* n = Find(h);
    if (!n)
        return;
    switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED: {
        bool first = !n->exposed;
        n->exposed = true;
        if (n->image.width > 0)
            Present(*n);
        else
            n->stale = true;
        if (first && h == GetActiveWindow())
            SDL_SetWindowInputFocus(n->sdl);
        break;
    }
    case SDL_WINDOWEVENT_MOVED:
        // A window manager placed the window elsewhere than asked: the model follows.
        if (!m_drag.Active() && (e.data1 != n->rect.left || e.data2 != n->rect.top)) {
            n->rect = RECT{e.data1, e.data2, e.data1 + (n->rect.right - n->rect.left),
                           e.data2 + (n->rect.bottom - n->rect.top)};
            SetWindowPos(h, nullptr, e.data1, e.data2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        n->stale = true;
        if (!m_drag.Active() &&
            (e.data1 != n->rect.right - n->rect.left || e.data2 != n->rect.bottom - n->rect.top)) {
            n->rect.right = n->rect.left + e.data1;
            n->rect.bottom = n->rect.top + e.data2;
            SetWindowPos(h, nullptr, 0, 0, e.data1, e.data2, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (IsPopup(h)) {
            // A popup never keeps the keyboard: it goes back to the window that has the keys.
            NrSetForegroundFact(GetActiveWindow());
            CNative* active = Find(GetActiveWindow());
            if (SDL_GetKeyboardFocus() == n->sdl && active && active->sdl && active->exposed)
                SDL_SetWindowInputFocus(active->sdl);
            break;
        }
        NrSetForegroundFact(h);
        if (!IsWindowEnabled(h))
            BringModalForward(h);
        else if (GetActiveWindow() != h)
            SetActiveWindow(h);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        NrSetForegroundFact(nullptr);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        if (!IsIconic(h)) {
            n->iconic = true;
            ShowWindow(h, SW_MINIMIZE);
        }
        break;
    case SDL_WINDOWEVENT_RESTORED:
        if (IsIconic(h)) {
            n->iconic = false;
            ShowWindow(h, SW_RESTORE);
        }
        break;
    case SDL_WINDOWEVENT_LEAVE:
        // The layer has no leave message: a move to a point outside every element ends the
        // hover of the last one.
        m_lastHit = HTNOWHERE;
        if (!m_pressWindow && !m_drag.Active() && IsWindowEnabled(h))
            PostMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(-1), static_cast<WORD>(-1)));
        break;
    default:
        break;
    }
}
