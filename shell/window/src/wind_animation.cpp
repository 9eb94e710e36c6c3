// The show animation of a window: storyboard part and window move part.
#include "window/wind_animation.h"

#include "lumora/resources.h"
#include "win/timers.h"
#include "window/my_lum_window.h"

using PubLumora::Element;
using PubLumora::EventArgs;
using PubLumora::Object;
using PubLumora::StoryboardTemplate;

// Plays a window's show animation in two parts that run side by side: a storyboard looked up by
// key, and a timer-driven slide of the native window. Prepare tries the lookups, reads the
// duration and puts the window at its start point; Start then sets the parts going. Each part
// marks its own finished bit in m_flags and calls FinishCheck, which asks the window to end the
// animation once IsFinished agrees. Stop shuts down what still runs and lets the window go, so
// Prepare fails on this object afterwards.
CWindAnimationHelp::CWindAnimationHelp(CMyLumWindow* window) : m_window(window)
{
    if (window && window->GetNativeWindow())
        m_hwnd = window->GetHandle();
}

CWindAnimationHelp::~CWindAnimationHelp()
{
    DropStoryboard();
}

// On success the caller owns one reference to the target and one to the template and must release
// both. A target found without its template is released and nulled here, so the caller has nothing
// to give back in that case.
bool CWindAnimationHelp::FindTemplate(Object** target, StoryboardTemplate** storyboard) const
{
    *target = nullptr;
    *storyboard = nullptr;
    Element* root = m_window ? m_window->GetLayoutRoot() : nullptr;
    PubLumora::Resources* resources = m_window ? m_window->GetResources() : nullptr;
    if (!root || !resources || m_storyboardKey.IsEmpty() || m_targetName.IsEmpty())
        return false;
    if (!root->FindObject(m_targetName, target) || !*target)
        return false;
    if (PubLumora::LumValue* value = resources->FindResource(m_storyboardKey)) {
        *storyboard = value->GetStoryboardTemplate();
        // The template is taken out first, because the value may not outlive this release.
        value->Release();
    }
    if (*storyboard)
        return true;
    (*target)->Release();
    *target = nullptr;
    return false;
}

// A return of 0 comes before the window is moved or m_flags is changed, though the key and the
// name may already be stored.
int CWindAnimationHelp::Prepare(const POINT* start, const POINT* end, const char* storyboardKey,
                                const char* targetName)
{
    if (!LiveHandle() || !m_window || !m_window->GetLayoutRoot() || !m_window->GetResources())
        return 0;
    m_storyboardKey = storyboardKey;
    m_targetName = targetName;
    Object* target = nullptr;
    StoryboardTemplate* tmpl = nullptr;
    if (!FindTemplate(&target, &tmpl))
        return 0;
    // This storyboard is never played: it is made to read the duration of its first child, then
    // destroyed.
    PubLumora::Storyboard* probe = tmpl->CreateStoryboard(target);
    double seconds = 0;
    if (probe) {
        if (PubLumora::Timeline* first = probe->GetChild(0))
            seconds = first->GetDuration();
        probe->Destroy();
        probe->Release();
    }
    tmpl->Release();
    target->Release();
    if (!probe)
        return 0;
    // Seconds become milliseconds, so 0.25 gives 250. A duration of 0 leaves m_duration as it was.
    if (seconds != 0)
        m_duration = static_cast<DWORD>(seconds * 1000);
    GetWindowRect(m_hwnd, &m_rect);
    m_flags |= ANIM_MOVE_WANTED;
    const int width = m_rect.right - m_rect.left;
    const int height = m_rect.bottom - m_rect.top;
    if (end) {
        m_end = *end;
        // Both points are window centres, not corners. Without a start point the slide begins at
        // the present centre: edges at 100 and 500 give 300.
        m_start = start ? *start : POINT{(m_rect.left + m_rect.right) / 2, (m_rect.top + m_rect.bottom) / 2};
        // Half the size turns the centre into a corner: a 400 by 300 window centred at (600, 450)
        // has its top left at (400, 300).
        MoveWindow(m_hwnd, m_start.x - width / 2, m_start.y - height / 2, width, height, TRUE);
    } else {
        m_flags &= ~ANIM_MOVE_WANTED;
    }
    m_flags &= ~ANIM_STOPPED;
    return 1;
}

void CWindAnimationHelp::Start()
{
    CGVAutoPtr<CWindAnimationHelp> keep(this); // the finish check may let the window release us
    if (RunStoryboard(true))
        m_flags &= ~ANIM_STORYBOARD_FINISHED;
    if (LiveHandle() && (m_flags & ANIM_MOVE_WANTED)) {
        m_flags &= ~ANIM_MOVE_FINISHED;
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        // Progress is measured from this counter value rather than by counting ticks, so late
        // timer messages do not stretch the move.
        m_startCounter = now.QuadPart;
        SetTimer(m_hwnd, WND_ANIMATION_TIMER_ID, 0, nullptr);
        // A move of no length is over before the first tick: no ratio of 0 / 0.
        if (m_duration == 0)
            OnTimer();
    }
    FinishCheck();
}

void CWindAnimationHelp::DropStoryboard()
{
    if (!m_storyboard)
        return;
    m_storyboard->RemoveHandler(LUM_EVT_STORYBOARD_BEGIN, this, &CWindAnimationHelp::OnStoryboardBegin);
    m_storyboard->RemoveHandler(LUM_EVT_STORYBOARD_COMPLETED, this,
                                &CWindAnimationHelp::OnStoryboardCompleted);
    // The member is cleared before the release, so code that runs during the release finds no
    // storyboard here.
    PubLumora::Storyboard* storyboard = m_storyboard;
    m_storyboard = nullptr;
    storyboard->Release();
}

int CWindAnimationHelp::RunStoryboard(bool begin)
{
    Object* target = nullptr;
    StoryboardTemplate* tmpl = nullptr;
    Element* root = m_window ? m_window->GetLayoutRoot() : nullptr;
    if (!root || !m_window->GetResources() || m_storyboardKey.IsEmpty() || m_targetName.IsEmpty())
        return 0;
    // This lookup only shows that the target exists, and its reference goes back at once. A
    // missing target leaves the current storyboard in place.
    if (!root->FindObject(m_targetName, &target) || !target)
        return 0;
    target->Release();
    DropStoryboard();
    if (!FindTemplate(&target, &tmpl))
        return 1;
    m_storyboard = tmpl->CreateStoryboard(target);
    if (m_storyboard) {
        // The handlers go on before Begin below, so an event raised during that call is not
        // missed.
        m_storyboard->AddHandler(LUM_EVT_STORYBOARD_BEGIN, this, &CWindAnimationHelp::OnStoryboardBegin);
        m_storyboard->AddHandler(LUM_EVT_STORYBOARD_COMPLETED, this,
                                 &CWindAnimationHelp::OnStoryboardCompleted);
    }
    if (begin)
        tmpl->Begin(target);
    else
        tmpl->Stop(target);
    tmpl->Release();
    target->Release();
    return 1;
}

int CWindAnimationHelp::OnStoryboardBegin(Element*, EventArgs*)
{
    return 0;
}

int CWindAnimationHelp::OnStoryboardCompleted(Element*, EventArgs*)
{
    // The finish check lets the window release this object from inside this callback.
    CGVAutoPtr<CWindAnimationHelp> keep(this);
    m_flags |= ANIM_STORYBOARD_FINISHED;
    FinishCheck();
    return 0;
}

void CWindAnimationHelp::OnTimer()
{
    if (!LiveHandle() || (m_flags & ANIM_MOVE_FINISHED))
        return;
    CGVAutoPtr<CWindAnimationHelp> keep(this);
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Multiplying before dividing keeps the fraction of a second: 2,500,000 ticks at 10,000,000 a
    // second give 250, where dividing first would give 0.
    const LONGLONG elapsedMs =
        frequency.QuadPart ? (now.QuadPart - m_startCounter) * 1000 / frequency.QuadPart : 0;
    const DWORD elapsed = static_cast<DWORD>(elapsedMs);
    const bool done = elapsed >= m_duration;
    double ratio = done || m_duration == 0 ? 1.0 : static_cast<double>(elapsed) / m_duration;
    if (ratio > 1)
        ratio = 1;
    const int width = m_rect.right - m_rect.left;
    const int height = m_rect.bottom - m_rect.top;
    // With start 100, end 500 and a ratio of 0.25 this is 100 - (0.25 * -400) = 200. At ratio 1 it
    // lands exactly on the end point.
    const int cx = m_start.x - static_cast<int>(ratio * (m_start.x - m_end.x));
    const int cy = m_start.y - static_cast<int>(ratio * (m_start.y - m_end.y));
    MoveWindow(m_hwnd, cx - width / 2, cy - height / 2, width, height, TRUE);
    if (done) {
        m_flags |= ANIM_MOVE_FINISHED;
        KillTimer(m_hwnd, WND_ANIMATION_TIMER_ID);
        FinishCheck();
    }
}

// The local reference keeps the window alive through StopAnimation even if m_window is cleared
// during that call.
void CWindAnimationHelp::FinishCheck()
{
    if (!(m_flags & ANIM_STOPPED) && m_window && IsFinished()) {
        CGVAutoPtr<CMyLumWindow> window(m_window.Get());
        window->StopAnimation();
    }
}

int CWindAnimationHelp::Stop()
{
    CGVAutoPtr<CWindAnimationHelp> keep(this);
    // Set before anything is shut down: FinishCheck does nothing from here on, so a completed
    // event raised by the steps below cannot call StopAnimation again.
    m_flags |= ANIM_STOPPED;
    if (LiveHandle() && (m_flags & ANIM_MOVE_WANTED)) {
        if (!(m_flags & ANIM_MOVE_FINISHED)) {
            m_flags |= ANIM_MOVE_FINISHED;
            KillTimer(m_hwnd, WND_ANIMATION_TIMER_ID);
        }
    }
    m_hwnd = nullptr;
    if (m_storyboard) {
        if (!(m_flags & ANIM_STORYBOARD_FINISHED)) {
            m_flags |= ANIM_STORYBOARD_FINISHED;
            // Stopping the storyboard looks up the target and template through m_window, so it
            // must come before the window is let go.
            RunStoryboard(false);
        }
        DropStoryboard();
    }
    // The window is let go here: the animation and the window hold each other until now.
    m_window = nullptr;
    return 1;
}
