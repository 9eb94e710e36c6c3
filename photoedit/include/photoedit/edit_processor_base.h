// CEditProcessorBase: what an edit channel asks of a render processor (start, develop one
// operation, dispose, finish) and the abort flag the channel's UI side sets while the
// processor's library polls it on the channel thread.
#pragma once

#include <atomic>

#include "core/gv_object.h"
#include "win/types.h"
#include "win/unknown.h"

class CImageData;
class CEditOperation;

// A render result without picture: memory for the developed picture ran out.
#define GV_S_EDIT_OUT_OF_MEMORY NR_HRESULT(0x00FF0000u)

class CEditProcessorBase : public IUnknown, public Galvane3::CGVUnknown {
public:
    // ownerClosed: the session's closed flag (the plug-in manager's), which also counts as an
    // abort; null when there is no owner.
    explicit CEditProcessorBase(std::atomic<LONG>* ownerClosed = nullptr) : m_pOwnerClosed(ownerClosed) {}

    GV_IMPLEMENT_IUNKNOWN()

    virtual bool Start() { return true; }
    virtual void Finish() {}
    virtual HRESULT Process(CImageData* source, CEditOperation* operation, CImageData** out, int kind,
                            int* changed, int reserved);
    virtual bool Dispose();
    virtual bool SetContext(int first, int second);
    // Set and cleared on the UI thread, read on the channel thread.
    virtual void SetAbort() { m_nAbort.exchange(1); }
    virtual void ClearAbort() { m_nAbort.exchange(0); }
    // The abort flag when set, else the owner's closed flag.
    virtual int AbortCallback();

    LONG GetContext(int index) const { return index == 0 ? m_nContext[0] : m_nContext[1]; }

private:
    LONG m_nContext[2] = {0, 0};
    std::atomic<LONG> m_nAbort{0};
    std::atomic<LONG>* m_pOwnerClosed;
};

// What the development library polls during a pass: the processor's AbortCallback, 0 for a
// null processor. `processor` is a CEditProcessorBase*.
int EditProcessorAbortTrampoline(void* processor);
