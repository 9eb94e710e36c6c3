// A render request of the edit engine.
#include "photoedit/photo_edit_task.h"

// Carries one render request: an operation, its media record and three choices, all set at
// construction.
CPhotoEditTask::CPhotoEditTask(CEditOperation* operation, CMediaInfo* record, int kind, int wait,
                               int cropMode)
    : m_pOperation(operation), m_pMediaInfo(record), m_nKind(kind), m_nWait(wait), m_nCropMode(cropMode)
{
}

HRESULT CPhotoEditTask::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IUnknown*>(this), ppv);
    return E_FAIL;
}

// Points into the operation's own block, so it must not outlive that operation; null when there is
// no operation or parameter.
const RawEditParamBlock* CPhotoEditTask::GetParams() const
{
    if (!m_pOperation || !m_pOperation->GetParam())
        return nullptr;
    return &m_pOperation->GetParam()->Block();
}
