// The reference-counted base of every object.
#include "core/gv_object.h"

namespace Galvane3 {

ULONG CGVUnknown::AddRef()
{
    return static_cast<ULONG>(m_cRef.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG CGVUnknown::Release()
{
    // acq_rel: every write made through any reference happens before the deletion.
    LONG count = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT CGVUnknown::InternalQueryInterface(REFIID, void**)
{
    return E_FAIL;
}

} // namespace Galvane3
