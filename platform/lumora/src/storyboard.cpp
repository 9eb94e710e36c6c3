// Storyboard templates and their running instances. The application ticks running instances
// from one thread timer, so they follow the window model's clock (virtual in tests).
#include "lumora/storyboard.h"

#include <algorithm>

#include "app_core.h"
#include "win/timers.h"

namespace PubLumora {

namespace {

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

StoryboardTemplate::~StoryboardTemplate()
{
    for (Timeline* t : m_timelines)
        t->Release();
}

void StoryboardTemplate::AddTimeline(Timeline* timeline)
{
    if (timeline)
        m_timelines.push_back(timeline);
}

Storyboard* StoryboardTemplate::CreateStoryboard(Object* target)
{
    if (!target)
        return nullptr;
    auto* sb = new Storyboard();
    sb->m_template = LumAddRef(this);
    sb->m_target = LumAddRef(target);
    for (Timeline* t : m_timelines)
        sb->m_timelines.push_back(LumAddRef(t));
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
    for (auto it = m_instances.rbegin(); it != m_instances.rend(); ++it) {
        if ((*it)->m_target == target)
            return (*it)->Begin();
    }
    Storyboard* sb = CreateStoryboard(target);
    BOOL ok = sb->Begin();
    sb->Release();  // the application holds it while it runs
    return ok;
}

BOOL StoryboardTemplate::Stop(Object* target)
{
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
    if (m_template) {
        m_template->Forget(this);
        m_template->Release();
    }
    if (m_target)
        m_target->Release();
    for (Timeline* t : m_timelines)
        t->Release();
}

Timeline* Storyboard::GetChild(int index) const
{
    if (index < 0 || index >= GetTimelineCount())
        return nullptr;
    return m_timelines[static_cast<size_t>(index)];
}

double Storyboard::GetDuration() const
{
    double d = 0;
    for (Timeline* t : m_timelines)
        d = std::max(d, t->GetBeginTime() + t->GetDuration());
    return d;
}

namespace {
Element* TimelineTarget(Object* target, Timeline* t, Element** found)
{
    auto* e = dynamic_cast<Element*>(target);
    *found = nullptr;
    if (!e || t->GetTargetName().empty())
        return e;
    // A target may name a rotate transform: its element is animated (property Angle).
    Object* named = nullptr;
    e->FindObject(t->GetTargetName().c_str(), &named);
    if (auto* transform = dynamic_cast<LumRotateTransform*>(named)) {
        *found = LumAddRef(transform->GetOwner());
        named->Release();
    } else {
        *found = static_cast<Element*>(named);
    }
    return *found;
}
}  // namespace

BOOL Storyboard::Begin()
{
    CAppCore* core = LumCore();
    if (!core || !m_target)
        return FALSE;
    m_starts.clear();
    for (Timeline* t : m_timelines) {
        Element* held = nullptr;
        Element* e = TimelineTarget(m_target, t, &held);
        m_starts.push_back(std::isnan(t->GetFrom()) ? (e ? ReadProperty(e, t->GetProperty()) : 0) : t->GetFrom());
        if (held)
            held->Release();
    }
    m_startMs = GetTickCount64();
    if (!m_running) {
        m_running = true;
        core->StartStoryboard(this);
    }
    Apply(0);
    EventArgs args;
    args.eventId = LUM_EVT_STORYBOARD_BEGIN;
    RaiseEvent(&args, false);
    return TRUE;
}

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
    Stop();
    Element::Destroy();
}

void Storyboard::Apply(double seconds)
{
    for (size_t i = 0; i < m_timelines.size(); ++i) {
        Timeline* t = m_timelines[i];
        if (seconds < t->GetBeginTime())
            continue;
        double f = t->GetDuration() > 0 ? std::min(1.0, (seconds - t->GetBeginTime()) / t->GetDuration()) : 1.0;
        Element* held = nullptr;
        if (Element* e = TimelineTarget(m_target, t, &held))
            WriteProperty(e, t->GetProperty(), m_starts[i] + (t->GetTo() - m_starts[i]) * f);
        if (held)
            held->Release();
    }
}

bool Storyboard::Tick(ULONGLONG nowMs)
{
    if (!m_running)
        return false;
    double seconds = static_cast<double>(nowMs - m_startMs) / 1000.0;
    Apply(seconds);
    if (seconds < GetDuration())
        return true;
    m_running = false;
    AddRef();
    if (CAppCore* core = LumCore())
        core->StopStoryboard(this);
    EventArgs args;
    args.eventId = LUM_EVT_STORYBOARD_COMPLETED;
    RaiseEvent(&args, false);
    Release();
    return false;
}

}  // namespace PubLumora
