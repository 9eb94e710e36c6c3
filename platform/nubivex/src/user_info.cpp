// The user-information object: the id and name a service gave for one user.
#include "user_info.h"

#include "text_buffer.h"

namespace nubivex {

// Serves a reference-counted pair of texts: a granted QueryInterface adds a reference, and the
// Release that brings the count to zero deletes the object.
HRESULT CNubivexUserInfo::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_FAIL;
    if (riid == IID_IUnknown || riid == IID_IVtrNubivexUserInfo) {
        *ppv = static_cast<IVtrNubivexUserInfo*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_FAIL;
}

ULONG CNubivexUserInfo::Release()
{
    // Kept in a local because m_ref is gone after the delete.
    ULONG left = --m_ref;
    if (left == 0)
        delete this;
    return left;
}

int CNubivexUserInfo::GetId(wchar_t* buffer, int* capacity)
{
    // An empty id returns 0 before PutText runs, leaving *capacity as it was.
    return !m_id.empty() && PutText(m_id, buffer, capacity) ? 1 : 0;
}

int CNubivexUserInfo::GetName(wchar_t* buffer, int* capacity)
{
    return !m_name.empty() && PutText(m_name, buffer, capacity) ? 1 : 0;
}

} // namespace nubivex
