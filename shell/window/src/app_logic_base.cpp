// Recording and undoing element subscriptions of a logic object.
#include "window/app_logic_base.h"

using PubLumora::Element;
using PubLumora::LumDelegate;

CAppLogicBase::~CAppLogicBase()
{
    // The references of entries still listed are the derived class's to give back; the
    // root is released by whoever set it.
    m_handlers.clear();
}

void CAppLogicBase::SetRootElement(Element* root)
{
    if (root)
        root->AddRef();
    if (m_pRootElement)
        m_pRootElement->Release();
    m_pRootElement = root;
}

int CAppLogicBase::BindDelegate(const char* name, UINT eventId, const LumDelegate& d)
{
    if (!m_pRootElement || !name)
        return 0;
    Element* element = nullptr;
    if (!m_pRootElement->FindName(name, &element) || !element)
        return 0;
    if (!element->AddHandler(eventId, d)) {
        element->Release();
        return 0;
    }
    RecordEntry(element, eventId, d); // the entry keeps the lookup's reference
    return 1;
}

int CAppLogicBase::BindDelegate(Element* element, UINT eventId, const LumDelegate& d)
{
    if (!element || !element->AddHandler(eventId, d))
        return 0;
    element->AddRef();
    RecordEntry(element, eventId, d);
    return 1;
}

void CAppLogicBase::RecordEntry(Element* element, UINT eventId, const LumDelegate& d)
{
    m_handlers.push_back(tagLOGIC_HANDLER_ENTRY{element, d, eventId});
}

void CAppLogicBase::UnregisterEventHandlers()
{
    for (tagLOGIC_HANDLER_ENTRY& entry : m_handlers) {
        if (!entry.pElement)
            continue;
        entry.pElement->RemoveHandler(entry.nEventId, entry.delegate);
        entry.pElement->Release();
        entry.pElement = nullptr;
    }
    m_handlers.clear(); // capacity stays for later use
}
