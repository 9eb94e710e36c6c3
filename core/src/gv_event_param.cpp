// The payload object's interface answers.
#include "core/gv_event_param.h"

namespace Galvane3 {

// Answers queries for IID_IGVEventParam and IID_IUnknown with the same object, any other with
// E_FAIL, and exposes the held value's address.
HRESULT CGVEventParam::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (IsEqualGUID(riid, IID_IGVEventParam) || IsEqualGUID(riid, IID_IUnknown))
        return GVAnswerInterface(static_cast<IGVEventParam*>(this), ppv);
    return E_FAIL;
}

void* CGVEventParam::GetData()
{
    return any::GetValuePtr();
}

} // namespace Galvane3
