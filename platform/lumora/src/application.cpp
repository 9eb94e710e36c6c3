// The UI application: one per process, its loop objects with nested Run/Quit, focus, the
// resource dictionaries, layout loading and the storyboards that run on the loop clock.
#include "lumora/application.h"

#include <stdio.h>

#include <algorithm>

#include "app_core.h"
#include "tool_tip.h"
#include "layout_loader.h"
#include "path_resolve.h"
#include "win/text_convert.h"
#include "win/timers.h"
#include "win/window.h"

namespace PubLumora {

namespace {
// Keeps one core per process behind g_core and hands out Application objects that share it: the
// main one from Create and nested loop objects from CreateModalLoop. Calls that need the core
// check Alive first, so after Destroy they answer with a neutral value. Run pumps messages until
// Quit sets its flag or WM_QUIT arrives, and timer messages pumped there lead to Tick, which
// serves frame handlers and then storyboards. Destroy empties the core and marks it dead; its
// memory goes with the last Application that counts on it.
CAppCore* g_core = nullptr;
// Loop objects may outlive the application (plug-ins release late): they keep the core's
// memory alive through this count and check `alive` before touching it.
std::map<CAppCore*, int> g_coreUsers;
// Turns false in Destroy while the core's memory may still be held; the entry goes when the core
// is deleted.
std::map<CAppCore*, bool> g_coreAlive;

void CALLBACK AnimationTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    // KillTimer does not take back a WM_TIMER already in the queue, so a tick can still arrive
    // after the application has ended.
    if (g_core)
        g_core->Tick();
}
} // namespace

// Looks the core up by address and never reads through the pointer, so it can be asked about a
// core that has already been deleted. LumRaiseClick depends on that.
bool Alive(CAppCore* core)
{
    auto it = g_coreAlive.find(core);
    return it != g_coreAlive.end() && it->second;
}

CAppCore* LumCore()
{
    return g_core;
}

ITextMeasurer* LumMeasurer()
{
    // Layout code gets a usable measurer before Create and after Destroy too.
    static CFixedTextMeasurer fallback;
    return g_core ? g_core->Measurer() : &fallback;
}

// Exceptions end here, so one failing handler neither stops the handlers after it in Tick nor
// unwinds through the window system's dispatch. A handler that throws counts as having returned 0.
int LumInvokeSafely(const LumDelegate& d, Element* sender, EventArgs* args)
{
    try {
        return d.Invoke(sender, args);
    } catch (const std::exception& ex) {
        printf("PubLumora: handler of event 0x%X threw: %s\n", args ? args->eventId : 0u, ex.what());
    } catch (...) {
        printf("PubLumora: handler of event 0x%X threw\n", args ? args->eventId : 0u);
    }
    return 0;
}

void CAppCore::StartStoryboard(Storyboard* sb)
{
    // A storyboard is listed once at most; otherwise it would be advanced twice on each tick.
    if (std::find(storyboards.begin(), storyboards.end(), sb) != storyboards.end())
        return;
    storyboards.emplace_back(sb);
    UpdateTimer();
}

// One timer serves both lists and runs only while either has an entry. Call this after each change
// to storyboards or frameHandlers.
void CAppCore::UpdateTimer()
{
    bool wanted = !storyboards.empty() || !frameHandlers.empty();
    // Without a window the system picks the timer id, so the returned value must be kept for
    // KillTimer.
    if (wanted && !animationTimer)
        animationTimer = SetTimer(nullptr, 0, 15, AnimationTimerProc);
    else if (!wanted && animationTimer) {
        KillTimer(nullptr, animationTimer);
        animationTimer = 0;
    }
}

void CAppCore::StopStoryboard(Storyboard* sb)
{
    auto it = std::find(storyboards.begin(), storyboards.end(), sb);
    if (it == storyboards.end())
        return;
    LumPtr<Storyboard> held = std::move(*it); // `sb` may be the caller's only way to it
    storyboards.erase(it);
    UpdateTimer();
}

void CAppCore::Tick()
{
    if (!frameHandlers.empty()) {
        EventArgs args;
        args.eventId = LUM_EVT_FRAME_TICK;
        LARGE_INTEGER counter{}, frequency{};
        QueryPerformanceCounter(&counter);
        QueryPerformanceFrequency(&frequency);
        args.timerCounter = counter.QuadPart;
        args.timerFrequency = frequency.QuadPart;
        // Handlers may add or remove handlers, which would break iterators into the live list. One
        // added now first runs on the next tick.
        std::vector<LumDelegate> handlers = frameHandlers;
        for (const LumDelegate& d : handlers) {
            // Skips a handler that an earlier one removed during this same tick.
            if (std::find(frameHandlers.begin(), frameHandlers.end(), d) != frameHandlers.end())
                LumInvokeSafely(d, nullptr, &args);
            if (!g_core)
                return; // a handler destroyed the application
        }
    }
    // The copy also holds a reference to each storyboard, so one that is stopped during the pass
    // stays valid until the loop ends.
    std::vector<LumPtr<Storyboard>> running = storyboards;
    // Read once, so all storyboards advance to the same moment.
    ULONGLONG now = GetTickCount64();
    for (Storyboard* sb : running)
        sb->Tick(now);
}

void CAppCore::ForgetWindow(Window* w)
{
    windows.erase(std::remove(windows.begin(), windows.end(), w), windows.end());
}

void CAppCore::ElementLeaving(Element* e)
{
    LumToolTipElementLeaving(e);
    // The focus is lost when it sits on the leaving element or anywhere below it.
    if (focus && (focus == e || e->IsAncestorOf(focus))) {
        keystrokes.FocusMoved();
        // The focus is emptied before the element is told, so code run from OnFocusChanged finds
        // no focus; `old` keeps the element alive for the call. No LUM_EVT_LOST_FOCUS is raised on
        // this path.
        LumPtr<Element> old = std::move(focus);
        old->OnFocusChanged(false);
    }
}

Application::Application(CAppCore* core) : m_core(core)
{
    ++g_coreUsers[core];
}

Application::~Application()
{
    // The main object ends the application for everyone, even while nested loop objects still
    // exist.
    if (m_isMain)
        Destroy();
    // Whichever Application goes last frees the core, and that need not be the main one.
    if (--g_coreUsers[m_core] == 0) {
        g_coreUsers.erase(m_core);
        g_coreAlive.erase(m_core);
        delete m_core;
    }
}

Application* Application::Create(HINSTANCE instance, int flags, int showCmd, HICON icon)
{
    if (g_core)
        return nullptr;
    auto* core = new CAppCore();
    core->instance = instance;
    core->resources = LumPtr<Resources>::Adopt(Resources::Create());
    core->shared = LumPtr<Resources>::Adopt(Resources::Create());
    core->programFolder = LumExecutableFolder();
    auto* app = new Application(core);
    app->m_isMain = true;
    core->app = app;
    // Published last, so LumCore never returns a core without its resources and main object.
    g_coreAlive[core] = true;
    g_core = core;
    return app;
}

Application* Application::GetCurrent()
{
    return g_core ? g_core->app : nullptr;
}

void Application::Destroy()
{
    // A second call, or a call on a nested loop object, does nothing. The destructor relies on
    // this after an explicit Destroy.
    if (!m_isMain || !Alive(m_core))
        return;
    CAppCore* core = m_core;
    core->running = false;
    LumClosePopupMenu();
    LumToolTipHide();
    core->frameHandlers.clear();
    // StopStoryboard takes the entry out of the list, which is what ends this loop.
    while (!core->storyboards.empty())
        core->StopStoryboard(core->storyboards.back());
    // Still needed when no storyboard was running: the timer may have been on for the frame
    // handlers alone.
    core->UpdateTimer();
    // Iterates over a copy because ForgetWindow may shorten the list while windows are being
    // destroyed.
    std::vector<Window*> windows = core->windows;
    for (Window* w : windows) {
        LumPtr<Window> keep(w);
        w->Destroy();
        // A window that someone else still holds must not reach the core afterwards.
        w->m_core = nullptr;
    }
    core->windows.clear();
    core->focus = nullptr;
    core->preview.clear();
    core->resources = nullptr;
    core->shared = nullptr;
    g_coreAlive[core] = false;
    if (g_core == core)
        g_core = nullptr;
}

int Application::SetOption(int option, int value)
{
    if (!Alive(m_core))
        return 0;
    m_core->options[option] = value;
    return 1;
}

// An option never set reads as 0, the same as one set to 0 or an application that has ended.
int Application::GetOption(int option) const
{
    if (!Alive(m_core))
        return 0;
    auto it = m_core->options.find(option);
    return it == m_core->options.end() ? 0 : it->second;
}

int Application::IsRunning() const
{
    return Alive(m_core) && m_core->running;
}

// The new object shares the core but has its own quit flag, exit code and key handlers.
Application* Application::CreateModalLoop()
{
    if (!Alive(m_core))
        return nullptr;
    return new Application(m_core);
}

Application* Application::GetApplication()
{
    return Alive(m_core) ? m_core->app : nullptr;
}

// Answers -1 when the application no longer runs or this object is already looping; a nested loop
// needs its own object from CreateModalLoop.
int Application::Run()
{
    if (!IsRunning() || m_looping)
        return -1;
    LumPtr<Application> keep(this); // a dialog's handlers may let its loop object go
    CAppCore* core = m_core;
    m_looping = true;
    // Reset so that the object can be run again; a Quit made before Run therefore has no effect on
    // the loop.
    m_quit = false;
    m_code = 0;
    core->loops.push_back(this);
    MSG msg{};
    while (!m_quit) {
        BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        if (r == 0) {
            // WM_QUIT ends every loop: pass it on to the loop outside this one.
            m_code = static_cast<int>(msg.wParam);
            // With three loops nested, the inner two each post the message again and the
            // outermost, finding only itself in the list, does not, so no stray WM_QUIT is left
            // behind.
            if (core->loops.size() > 1)
                PostQuitMessage(m_code);
            if (m_isMain)
                core->running = false;
            break;
        }
        if (r == -1)
            break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // A handler may have destroyed the application while the loop ran.
    if (Alive(core))
        core->loops.erase(std::remove(core->loops.begin(), core->loops.end(), this), core->loops.end());
    m_looping = false;
    return m_code;
}

// Call it on the loop's own thread, since a message posted without a window goes to the caller's
// queue. Quitting an outer loop takes effect only once the loops inside it have returned.
void Application::Quit(int code)
{
    m_quit = true;
    m_code = code;
    if (m_isMain && Alive(m_core))
        m_core->running = false;
    PostMessageW(nullptr, WM_NULL, 0, 0); // wakes the loop so that it sees the flag
}

namespace {
// Answers 1 only when the list changed: empty delegates and duplicates are refused.
// AddTimerHandler uses this to decide whether to look at the timer.
int AddDelegate(std::vector<LumDelegate>& list, const LumDelegate& d)
{
    if (d.IsEmpty() || std::find(list.begin(), list.end(), d) != list.end())
        return 0;
    list.push_back(d);
    return 1;
}

int RemoveDelegate(std::vector<LumDelegate>& list, const LumDelegate& d)
{
    auto it = std::find(list.begin(), list.end(), d);
    if (it == list.end())
        return 0;
    list.erase(it);
    return 1;
}
} // namespace

int Application::AddPreviewEventHandler(const LumDelegate& d)
{
    return Alive(m_core) ? AddDelegate(m_core->preview, d) : 0;
}

int Application::RemovePreviewEventHandler(const LumDelegate& d)
{
    return Alive(m_core) ? RemoveDelegate(m_core->preview, d) : 0;
}

// Key handlers belong to this loop object and not to the core, so no Alive check is needed.
int Application::AddKeyHandler(const LumDelegate& d)
{
    return AddDelegate(m_keyHandlers, d);
}

int Application::RemoveKeyHandler(const LumDelegate& d)
{
    return RemoveDelegate(m_keyHandlers, d);
}

int Application::AddTimerHandler(const LumDelegate& d)
{
    if (!Alive(m_core) || !AddDelegate(m_core->frameHandlers, d))
        return 0;
    m_core->UpdateTimer();
    return 1;
}

int Application::RemoveTimerHandler(const LumDelegate& d)
{
    if (!Alive(m_core) || !RemoveDelegate(m_core->frameHandlers, d))
        return 0;
    m_core->UpdateTimer();
    return 1;
}

int Application::GetTimerHandlerCount() const
{
    return Alive(m_core) ? static_cast<int>(m_core->frameHandlers.size()) : 0;
}

// This is the live list: adding or removing a handler can invalidate iterators into it.
const std::vector<LumDelegate>& Application::KeyHandlers() const
{
    return m_keyHandlers;
}

Element* Application::GetFocusedElement() const
{
    return Alive(m_core) ? m_core->focus.Get() : nullptr;
}

Element* Application::GetClickedElement() const
{
    return Alive(m_core) ? m_core->clicked : nullptr;
}

Element* Application::GetOpenerElement() const
{
    return Alive(m_core) ? m_core->opener : nullptr;
}

// Clicks can nest: if a handler of A's click raises one on B, clicked goes A, B and back to A.
void LumRaiseClick(Element* e, Element* opener, EventArgs* click)
{
    CAppCore* core = LumCore();
    Element* outer = core ? std::exchange(core->clicked, e) : nullptr;
    Element* outerOpener = core ? std::exchange(core->opener, opener) : nullptr;
    e->RaiseEvent(click, true);
    // A handler may have ended the application.
    if (core && Alive(core)) {
        core->clicked = outer;
        core->opener = outerOpener;
    }
}

// Null clears the focus. The order is look of both elements, lost event, got event, then tree
// notices; TRUE comes back even if a handler moved the focus on.
BOOL Application::SetFocusedElement(Element* element)
{
    if (!Alive(m_core))
        return FALSE;
    if (m_core->focus == element)
        return TRUE;
    m_core->focusByKeys = false;
    m_core->keystrokes.FocusMoved();
    // Switched before anyone is told, so handlers already see the new focus, while `old` keeps the
    // previous element alive.
    LumPtr<Element> old = std::exchange(m_core->focus, LumPtr<Element>(element));
    // The focus shows on both.
    if (old) {
        old->OnFocusChanged(false);
        old->InvalidateLook();
    }
    if (element && m_core->focus == element) {
        element->OnFocusChanged(true);
        element->InvalidateLook();
    }
    if (old) {
        EventArgs args;
        args.eventId = LUM_EVT_LOST_FOCUS;
        old->RaiseEvent(&args, true);
    }
    // Checked again because a lost-focus handler may have put the focus elsewhere; the nested call
    // has then sent its own events.
    if (element && m_core->focus == element) {
        EventArgs args;
        args.eventId = LUM_EVT_GOT_FOCUS;
        element->RaiseEvent(&args, true);
    }
    // Tree controls tell when the focus comes into or leaves them and their rows.
    auto trees = [](Element* e) {
        std::vector<Element*> out;
        for (; e; e = e->GetParent()) {
            if (e->GetType() == LUM_KIND_TREE)
                out.push_back(e);
        }
        return out;
    };
    // Moving between two rows of one tree puts it in both lists and sends nothing; moving from a
    // row to a button outside leaves it only in `before`, so it gets flag 0.
    std::vector<Element*> before = trees(old), after = trees(m_core->focus);
    // Collected with references first, because a handler may rearrange the elements.
    std::vector<std::pair<LumPtr<Element>, int>> notices;
    for (Element* t : before) {
        if (std::find(after.begin(), after.end(), t) == after.end())
            notices.emplace_back(LumPtr<Element>(t), 0);
    }
    for (Element* t : after) {
        if (std::find(before.begin(), before.end(), t) == before.end())
            notices.emplace_back(LumPtr<Element>(t), 1);
    }
    for (auto& [tree, entered] : notices) {
        EventArgs args;
        args.eventId = LUM_EVT_ROUTED;
        args.routedId = LUM_ROUTED_FOCUS_WITHIN;
        args.flag = entered;
        tree->RaiseEvent(&args, false);
    }
    return TRUE;
}

BOOL Application::SetFocusedElementForKeys(Element* element)
{
    if (!SetFocusedElement(element))
        return FALSE;
    // Must follow SetFocusedElement, which clears focusByKeys, and applies only if the focus
    // stayed here.
    if (element && element->IsFocused()) {
        m_core->focusByKeys = true;
        element->InvalidateLook();
    }
    return TRUE;
}

int Application::LoadLayout(const wchar_t* path, Element** root, Resources* resources)
{
    if (!root || !path || !*path || !Alive(m_core)) {
        LumSetLastError("LoadLayout needs a path, an out-pointer and a live application");
        return 0;
    }
    return LoadLayoutFile(ResolvePath(path).c_str(), root, resources);
}

// Works without a live application too; the loader then gets a null core.
int Application::LoadLayoutFile(const wchar_t* absolutePath, Element** root, Resources* resources)
{
    if (!root || !absolutePath || !*absolutePath) {
        LumSetLastError("LoadLayoutFile needs a path and an out-pointer");
        return 0;
    }
    *root = nullptr;
    std::wstring path = LumResolvePath(L"", absolutePath);
    std::string text, error;
    if (!LumReadTextFile(path, &text, &error)) {
        LumSetLastError(error);
        return 0;
    }
    // "C:/app/ui/main.xml" gives "C:/app/ui"; a path without a slash gives an empty folder.
    std::wstring folder =
        path.substr(0, path.find_last_of(L'/') == std::wstring::npos ? 0 : path.find_last_of(L'/'));
    if (!LumLoadLayoutText(text.c_str(), folder, root, resources, Alive(m_core) ? m_core : nullptr, &error)) {
        LumSetLastError(NrWideToUtf8(path) + ": " + error);
        return 0;
    }
    return 1;
}

int Application::LoadLayoutText(const char* xml, const std::wstring& baseFolder, Element** root,
                                Resources* resources)
{
    if (!root) {
        LumSetLastError("no out-pointer for the root");
        return 0;
    }
    *root = nullptr;
    std::string error;
    if (!LumLoadLayoutText(xml, baseFolder, root, resources, Alive(m_core) ? m_core : nullptr, &error)) {
        LumSetLastError(error);
        return 0;
    }
    return 1;
}

Resources* Application::GetResources()
{
    return Alive(m_core) ? m_core->resources.Get() : nullptr;
}

Resources* Application::GetSharedResources()
{
    return Alive(m_core) ? m_core->shared.Get() : nullptr;
}

void Application::SetProgramFolder(const std::wstring& folder)
{
    if (Alive(m_core))
        m_core->programFolder = folder;
}

std::wstring Application::GetProgramFolder() const
{
    return Alive(m_core) ? m_core->programFolder : std::wstring();
}

// Null counts as an empty path.
std::wstring Application::ResolvePath(const wchar_t* path) const
{
    return LumResolvePath(GetProgramFolder(), path ? path : L"");
}

void Application::SetTextMeasurer(ITextMeasurer* measurer)
{
    if (!Alive(m_core))
        return;
    m_core->measurer = measurer;
    // Existing layouts hold sizes taken with the previous measurer.
    for (Window* w : m_core->windows)
        w->InvalidateLayout();
}

ITextMeasurer* Application::GetTextMeasurer() const
{
    return Alive(m_core) ? m_core->Measurer() : LumMeasurer();
}

bool Application::HasTextMeasurer() const
{
    return Alive(m_core) && m_core->measurer;
}

// A copy, so the caller can destroy windows while walking it; the pointers hold no references.
std::vector<Window*> Application::GetWindows() const
{
    return Alive(m_core) ? m_core->windows : std::vector<Window*>();
}

} // namespace PubLumora
