// Edit operations and their process-wide serial counter.
#include "photoedit/edit_operation.h"

#include <atomic>

namespace {

// Operations are made on the UI thread and on the edit threads alike.
std::atomic<LONG> g_serialCounter{-1};

LONG NextSerial()
{
    LONG current = g_serialCounter.load();
    LONG next;
    // The stored value wraps to -1 at the last serial, so the one after it is 0 again.
    do {
        next = current + 1;
    } while (!g_serialCounter.compare_exchange_weak(current, next >= EDIT_OP_SERIAL_MAX ? -1 : next));
    return next;
}

} // namespace

void SetEditOperationSerialCounter(LONG value)
{
    g_serialCounter.store(value);
}

LONG GetEditOperationSerialCounter()
{
    return g_serialCounter.load();
}

CEditOperation::CEditOperation() : m_nSerial(NextSerial()) {}

CEditOperation& CEditOperation::operator=(const CEditOperation& other)
{
    if (&other == this)
        return *this;
    m_nFlags = other.m_nFlags;
    m_nReserved = other.m_nReserved;
    m_nPanelKey = other.m_nPanelKey;
    m_nSerial = other.m_nSerial;
    if (other.m_pParam)
        m_pParam = other.m_pParam.Get();
    return *this;
}

HRESULT CEditOperation::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IUnknown*>(this), ppv);
    return E_FAIL;
}

void CEditOperation::SetParam(CRawEditParam* param)
{
    m_pParam = param;
}
