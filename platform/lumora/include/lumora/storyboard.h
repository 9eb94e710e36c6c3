// Storyboards: a template from a resource dictionary makes instances that animate properties
// of a target element (opacity, width, height, canvas left and top) on the application's
// loop clock. An instance raises LUM_EVT_STORYBOARD_BEGIN when it starts and
// LUM_EVT_STORYBOARD_COMPLETED when its last timeline ends.
#pragma once

#include <string>
#include <vector>

#include "lumora/element.h"

namespace PubLumora {

class StoryboardTemplate;

// One animated property: from -> to over the duration, starting after the begin time.
// A missing "from" starts at the property's value when the storyboard begins.
class LUMORA_API Timeline : public Object {
public:
    static Timeline* Create(const std::string& targetName, const std::string& property, double from, double to,
                            double durationSeconds, double beginSeconds);
    double GetDuration() const { return m_duration; }
    double GetBeginTime() const { return m_begin; }
    const std::string& GetProperty() const { return m_property; }
    const std::string& GetTargetName() const { return m_target; }
    double GetFrom() const { return m_from; }
    double GetTo() const { return m_to; }

private:
    Timeline() = default;
    std::string m_target;
    std::string m_property;
    double m_from = NAN;
    double m_to = 0;
    double m_duration = 0;
    double m_begin = 0;
};

// An element of kind LUM_KIND_STORYBOARD so that handlers bind to it like to any element; it
// never joins a tree.
class LUMORA_API Storyboard : public Element {
public:
    // The timeline at the index (not referenced), null outside the range.
    Timeline* GetChild(int index) const;
    int GetTimelineCount() const { return static_cast<int>(m_timelines.size()); }
    Object* GetTarget() const { return m_target; }
    BOOL IsRunning() const { return m_running; }
    // Total length: the latest end of its timelines, in seconds.
    double GetDuration() const;
    BOOL Begin();
    BOOL Stop();
    void Destroy() override;
    // Moves the animation to the loop clock's present; answers false once it has completed.
    bool Tick(ULONGLONG nowMs);

private:
    friend class StoryboardTemplate;
    Storyboard() : Element(LUM_KIND_STORYBOARD) {}
    ~Storyboard() override;
    void Apply(double seconds);

    LumPtr<StoryboardTemplate> m_template;
    LumPtr<Object> m_target;
    std::vector<LumPtr<Timeline>> m_timelines; // shared with the template
    std::vector<double> m_starts;              // "from" values captured at Begin
    bool m_running = false;
    ULONGLONG m_startMs = 0;
};

class LUMORA_API StoryboardTemplate : public Object {
public:
    static StoryboardTemplate* Create();
    // Takes over the caller's reference.
    void AddTimeline(Timeline* timeline);
    // A new instance for the target (an element), referenced; null without a target.
    Storyboard* CreateStoryboard(Object* target);
    // Begins the newest instance made for the target, making one when there is none.
    BOOL Begin(Object* target);
    // Stops every running instance of the target; no completion event is raised.
    BOOL Stop(Object* target);
    const std::vector<LumPtr<Timeline>>& Timelines() const { return m_timelines; }

private:
    friend class Storyboard;
    StoryboardTemplate() = default;
    ~StoryboardTemplate() override = default;
    void Forget(Storyboard* instance);
    std::vector<LumPtr<Timeline>> m_timelines;
    std::vector<Storyboard*> m_instances;  // not held; an instance removes itself as it goes
};

}  // namespace PubLumora
