// The render processor's base behaviour and the abort trampoline the library polls.
#include "photoedit/edit_processor_base.h"

HRESULT CEditProcessorBase::Process(CImageData*, CEditOperation*, CImageData**, int, int*, int)
{
    return S_OK;
}

bool CEditProcessorBase::Dispose()
{
    m_nContext[0] = 0;
    m_nContext[1] = 0;
    return true;
}

bool CEditProcessorBase::SetContext(int first, int second)
{
    m_nContext[0] = first;
    m_nContext[1] = second;
    return true;
}

int CEditProcessorBase::AbortCallback()
{
    // Read-modify-write reads: the flag's writer is another thread.
    LONG abort = m_nAbort.fetch_add(0);
    if (abort != 0)
        return abort;
    if (!m_pOwnerClosed)
        return 0;
    return m_pOwnerClosed->fetch_add(0);
}

int EditProcessorAbortTrampoline(void* processor)
{
    if (!processor)
        return 0;
    return static_cast<CEditProcessorBase*>(processor)->AbortCallback();
}
