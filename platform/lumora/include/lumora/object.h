// The reference-counted base of every object of the UI layer. Slots 1 and 2 are AddRef and
// Release, so the framework's CGVAutoPtr<T> holds these objects as it holds its own.
// An object is born with one reference, which its creator hands to the caller.
#pragma once

#include <atomic>

#include "win/types.h"
#include "win/unknown.h"

#define LUMORA_API __attribute__((visibility("default")))

namespace PubLumora {

class LUMORA_API Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Slot 0: IUnknown only (E_NOINTERFACE for anything else).
    virtual HRESULT QueryInterface(REFIID riid, void** ppv);
    virtual ULONG AddRef();
    virtual ULONG Release();
    // Detaches the object from whatever it belongs to (tree, window, application, running
    // storyboards) without freeing it: holders may release it later, even after the
    // application has gone.
    virtual void Destroy();

    LONG RefCount() const { return m_ref.load(std::memory_order_acquire); }

protected:
    Object() = default;
    virtual ~Object() = default;

private:
    std::atomic<LONG> m_ref{1};
};

// Takes a reference when the pointer is not null and answers it (for out-parameters).
template <class T> T* LumAddRef(T* p)
{
    if (p)
        p->AddRef();
    return p;
}

// Stores `p` in a holding slot: the new object is referenced, the old one released.
template <class T> void LumAssign(T*& slot, T* p)
{
    if (p)
        p->AddRef();
    if (slot)
        slot->Release();
    slot = p;
}

}  // namespace PubLumora
