// CAppLogicBase: the base of every object that reacts to events of named layout elements.
// It subscribes member operations to element events through the UI layer and records each
// subscription so that one call undoes them all.
#pragma once

#include <vector>

#include "core/gv_object.h"
#include "lumora/element.h"

// One recorded subscription; the entry owns one reference on the element.
struct tagLOGIC_HANDLER_ENTRY {
    PubLumora::Element* pElement;
    PubLumora::LumDelegate delegate; // {owner, member callback}
    UINT nEventId;
};

class CAppLogicBase : public IUnknown, public Galvane3::CGVUnknown {
public:
    CAppLogicBase() = default;
    // Frees the list only: a derived class unsubscribes (UnregisterEventHandlers) before it goes.
    ~CAppLogicBase() override;

    GV_IMPLEMENT_IUNKNOWN()

    // Slot 3: the base subscribes nothing.
    virtual void RegisterEventHandlers() {}
    // Slot 4: undoes every recorded subscription, first to last; the list is empty afterwards.
    virtual void UnregisterEventHandlers();

    PubLumora::Element* GetRootElement() const { return m_pRootElement; }
    // Holds the element (the previous one released); null clears.
    void SetRootElement(PubLumora::Element* root);
    int GetHandlerCount() const { return static_cast<int>(m_handlers.size()); }
    const std::vector<tagLOGIC_HANDLER_ENTRY>& GetHandlers() const { return m_handlers; }

protected:
    // Looks `name` up under the root element and subscribes the callback; recorded only when
    // the UI layer accepts it. Answers 1 when subscribed.
    template <class T>
    int BindElementHandler(const char* name, UINT eventId,
                           int (T::*fn)(PubLumora::Element*, PubLumora::EventArgs*))
    {
        return BindDelegate(name, eventId, PubLumora::LumMakeDelegate(static_cast<T*>(this), fn));
    }
    // The same for an element the caller already has; the list takes its own reference.
    template <class T>
    int BindElementHandler(PubLumora::Element* element, UINT eventId,
                           int (T::*fn)(PubLumora::Element*, PubLumora::EventArgs*))
    {
        return BindDelegate(element, eventId, PubLumora::LumMakeDelegate(static_cast<T*>(this), fn));
    }
    int BindDelegate(const char* name, UINT eventId, const PubLumora::LumDelegate& d);
    int BindDelegate(PubLumora::Element* element, UINT eventId, const PubLumora::LumDelegate& d);
    // Appends an entry as it stands (a null element is kept and skipped when undoing).
    void RecordEntry(PubLumora::Element* element, UINT eventId, const PubLumora::LumDelegate& d);

    std::vector<tagLOGIC_HANDLER_ENTRY> m_handlers;
    PubLumora::Element* m_pRootElement = nullptr; // held
};
