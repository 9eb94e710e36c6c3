// Storyboard templates and their running instances. The application ticks running instances
// from one thread timer, so they follow the window model's clock (virtual in tests).
#include "lumora/storyboard.h"

#include <algorithm>

#include "app_core.h"
#include "win/timers.h"

namespace PubLumora {

namespace {

// Unknown names read as 0 here and are ignored by WriteProperty, so a timeline with such a name
// runs its time without changing anything.
double ReadProperty(Element* e, const std::string& p)
{
    if (p == "Opacity")
        return e->GetOpacity();
    if (p == "Width")
        return e->GetWidth();
    if (p == "Height")
        return e->GetHeight();
    if (p == "Left")
        return e->GetLeft();
    if (p == "Top")
        return e->GetTop();
    if (p == "Angle")
        return e->GetRenderTransform() ? e->GetRenderTransform()->GetAngle() : 0;
    return 0;
}

void WriteProperty(Element* e, const std::string& p, double v)
{
    if (p == "Opacity")
        e->SetOpacity(v);
    else if (p == "Width")
        e->SetWidth(v);
    else if (p == "Height")
        e->SetHeight(v);
    else if (p == "Left")
        e->SetCanvasPosition(v, e->GetTop());
    else if (p == "Top")
        e->SetCanvasPosition(e->GetLeft(), v);
    else if (p == "Angle" && e->GetRenderTransform())
        e->GetRenderTransform()->SetAngle(v);
}

}  // namespace

// A NaN start value means "from the current value" and is resolved in Storyboard::Begin. Negative
// times become 0.
Timeline* Timeline::Create(const std::string& targetName, const std::string& property, double from, double to,
                           double durationSeconds, double beginSeconds)
{
    auto* t = new Timeline();
    t->m_target = targetName;
    t->m_property = property;
    t->m_from = from;
    t->m_to = to;
    t->m_duration = std::max(0.0, durationSeconds);
    t->m_begin = std::max(0.0, beginSeconds);
    return t;
}

StoryboardTemplate* StoryboardTemplate::Create()
{
    return new StoryboardTemplate();
}

// Takes over the caller's reference to the timeline.
void StoryboardTemplate::AddTimeline(Timeline* timeline)
{
    if (timeline)
        m_timelines.push_back(LumPtr<Timeline>::Adopt(timeline));
}

// The instance refers back to its template, while the template keeps only a plain pointer that the
// instance's destructor removes through Forget. The caller owns the returned reference.
Storyboard* StoryboardTemplate::CreateStoryboard(Object* target)
{
    if (!target)
        return nullptr;
    auto* sb = new Storyboard();
    sb->m_template.Reset(this);
    sb->m_target.Reset(target);
    // The list is copied, so timelines added to the template later do not reach this instance.
    sb->m_timelines = m_timelines;
    m_instances.push_back(sb);
    return sb;
}

void StoryboardTemplate::Forget(Storyboard* instance)
{
    m_instances.erase(std::remove(m_instances.begin(), m_instances.end(), instance), m_instances.end());
}

BOOL StoryboardTemplate::Begin(Object* target)
{
    if (!target)
        return FALSE;
    // The newest instance for the target is reused, so beginning again restarts it instead of
    // running a second one over the same properties.
    for (auto it = m_instances.rbegin(); it != m_instances.rend(); ++it) {
        if ((*it)->m_target == target)
            return (*it)->Begin();
    }
    // The application holds it while it runs.
    auto sb = LumPtr<Storyboard>::Adopt(CreateStoryboard(target));
    return sb->Begin();
}

BOOL StoryboardTemplate::Stop(Object* target)
{
    // Collected first because Stop can drop an instance's last reference, and its destructor then
    // erases from m_instances, which would break a loop over that list.
    std::vector<Storyboard*> mine;
    for (Storyboard* sb : m_instances) {
        if (sb->m_target == target)
            mine.push_back(sb);
    }
    for (Storyboard* sb : mine)
        sb->Stop();
    return !mine.empty();
}

Storyboard::~Storyboard()
{
    if (m_template)
        m_template->Forget(this);
}

Timeline* Storyboard::GetChild(int index) const
{
    if (index < 0 || index >= GetTimelineCount())
        return nullptr;
    return m_timelines[static_cast<size_t>(index)];
}

// The latest end of all timelines: one that begins at 1 s and lasts 2 s gives at least 3 s.
// Without timelines it is 0, so the first tick completes the storyboard.
double Storyboard::GetDuration() const
{
    double d = 0;
    for (Timeline* t : m_timelines)
        d = std::max(d, t->GetBeginTime() + t->GetDuration());
    return d;
}

namespace {
// The element a timeline animates: the target, or the element (or rotate transform, whose
// element turns) that the timeline names inside it.
LumPtr<Element> TimelineTarget(Object* target, Timeline* t)
{
    auto* e = dynamic_cast<Element*>(target);
    if (!e || t->GetTargetName().empty())
        return LumPtr<Element>(e);
    LumPtr<Object> named;
    e->FindObject(t->GetTargetName().c_str(), named.Out());
    if (auto* transform = dynamic_cast<LumRotateTransform*>(named.Get()))
        return LumPtr<Element>(transform->GetOwner());
    return LumPtr<Element>(static_cast<Element*>(named.Get()));
}
}  // namespace

BOOL Storyboard::Begin()
{
    CAppCore* core = LumCore();
    if (!core || !m_target)
        return FALSE;
    // Start values are read once for all timelines, before Apply writes anything. A delayed
    // timeline with a NaN start therefore begins from the value seen here, not from the value at
    // its own begin time. Apply indexes m_starts in step with m_timelines.
    m_starts.clear();
    for (Timeline* t : m_timelines) {
        LumPtr<Element> e = TimelineTarget(m_target, t);
        m_starts.push_back(std::isnan(t->GetFrom()) ? (e ? ReadProperty(e, t->GetProperty()) : 0)
                                                    : t->GetFrom());
    }
    m_startMs = GetTickCount64();
    // A running instance is already registered with the application; beginning it again only
    // resets its clock and start values.
    if (!m_running) {
        m_running = true;
        core->StartStoryboard(this);
    }
    // Puts timelines without a delay on their start values at once, without waiting for the first
    // tick.
    Apply(0);
    EventArgs args;
    args.eventId = LUM_EVT_STORYBOARD_BEGIN;
    RaiseEvent(&args, false);
    return TRUE;
}

// Properties keep the values last written, and no completed event is raised.
BOOL Storyboard::Stop()
{
    if (!m_running)
        return FALSE;
    m_running = false;
    if (CAppCore* core = LumCore())
        core->StopStoryboard(this);
    return TRUE;
}

void Storyboard::Destroy()
{
    // The application must stop ticking this instance before the element is torn down.
    Stop();
    Element::Destroy();
}

void Storyboard::Apply(double seconds)
{
    for (size_t i = 0; i < m_timelines.size(); ++i) {
        Timeline* t = m_timelines[i];
        // Before its begin time a timeline leaves the property alone, so an earlier timeline can
        // still drive it.
        if (seconds < t->GetBeginTime())
            continue;
        // From 10 to 30, begin 1 s, duration 2 s: at 2 s f is 0.5 and the value 20. From 3 s on f
        // stays 1 and holds 30. A zero duration jumps straight to the end and avoids dividing by
        // 0.
        double f = t->GetDuration() > 0 ? std::min(1.0, (seconds - t->GetBeginTime()) / t->GetDuration()) : 1.0;
        if (LumPtr<Element> e = TimelineTarget(m_target, t))
            WriteProperty(e, t->GetProperty(), m_starts[i] + (t->GetTo() - m_starts[i]) * f);
    }
}

bool Storyboard::Tick(ULONGLONG nowMs)
{
    if (!m_running)
        return false;
    double seconds = static_cast<double>(nowMs - m_startMs) / 1000.0;
    // Applied before the end check, so the final values are written even when the last tick comes
    // late.
    Apply(seconds);
    if (seconds < GetDuration())
        return true;
    // Cleared before the event, so a handler can begin the storyboard again.
    m_running = false;
    LumPtr<Storyboard> keep(this); // the application lets it go here
    if (CAppCore* core = LumCore())
        core->StopStoryboard(this);
    EventArgs args;
    args.eventId = LUM_EVT_STORYBOARD_COMPLETED;
    RaiseEvent(&args, false);
    return false;
}

}  // namespace PubLumora
