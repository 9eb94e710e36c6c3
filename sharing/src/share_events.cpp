// ShareResult and the sharing events' posting helpers.
#include "sharing/share_events.h"

#include "sharing/share_payloads.h"

// Turns library codes into the share results that reports carry, posts an event after removing
// queued ones of its type, and copies texts.
LONG MapShareResult(HRESULT hr)
{
    if (hr == S_OK)
        return SHARE_RESULT_OK;
    if (hr == SHARE_HR_SERVICE_ERROR)
        return SHARE_RESULT_SERVICE_ERROR;
    if (hr == SHARE_HR_NETWORK_ERROR)
        return SHARE_RESULT_NETWORK_ERROR;
    if (hr == E_ABORT)
        return SHARE_RESULT_CANCELLED;
    // Other success codes such as S_FALSE end here too, since only S_OK counts as success.
    return SHARE_RESULT_FAILED;
}

HRESULT PostShareEventOnce(Galvane3::IGVEventServ* serv, UINT eventType)
{
    if (!serv)
        return E_FAIL;
    const UINT types[1] = {eventType};
    serv->RemoveEvents(types, 1);
    return serv->PostEvent(eventType, 0, 0, nullptr);
}

CZelStringW ShareTextCopy(const CZelStringW& text)
{
    if (text.IsEmpty())
        return CZelStringW();
    return CZelStringW(text.GetString(), text.GetLength());
}
