// Reference counting of the layer's objects.
#include "lumora/object.h"

namespace PubLumora {

// Keeps one atomic count per object: QueryInterface answers only IUnknown and adds a reference,
// and the Release that reaches zero deletes the object.
HRESULT Object::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown)) {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG Object::AddRef()
{
    return static_cast<ULONG>(m_ref.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG Object::Release()
{
    LONG left = m_ref.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    // The local copy is returned because the object may be gone.
    return static_cast<ULONG>(left);
}

void Object::Destroy() {}

}  // namespace PubLumora
