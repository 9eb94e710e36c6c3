// The object model every class of the framework, the shell and the plug-ins is built on:
// the reference-counted base CGVUnknown, the one-pointer holder CGVAutoPtr<T>, and the lock
// CGVLock with its scoped guard.
#pragma once

#include <atomic>

#include "win/types.h"
#include "win/unknown.h"
#include "zel/zel_sync.h"

namespace Galvane3 {

// The reference-count part of every object. Interface parts come first in a class's base
// list and forward their IUnknown slots here (GV_IMPLEMENT_IUNKNOWN), so all interfaces of one
// object share this one count. An object starts at 0: its first holder takes the first
// reference.
class CGVUnknown {
public:
    CGVUnknown() = default;
    CGVUnknown(const CGVUnknown&) = delete;
    CGVUnknown& operator=(const CGVUnknown&) = delete;
    virtual ~CGVUnknown() = default;

    // Answer the new count; Release deletes the object when the count reaches 0.
    virtual ULONG AddRef();
    virtual ULONG Release();
    // The base hands out nothing: E_FAIL for every IID. Classes with interface parts override
    // it, testing their IIDs in a fixed order and answering through GVAnswerInterface.
    virtual HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    // The current count, for diagnostics and tests; another thread may change it at once.
    LONG RefCount() const { return m_cRef.load(std::memory_order_acquire); }

private:
    std::atomic<LONG> m_cRef{0};
};
static_assert(sizeof(std::atomic<LONG>) == 4, "the count is a 32-bit word");

// Hands out one interface part: E_FAIL when the part or the out-pointer is null (*ppv left
// as it was), otherwise stores the part, takes a reference through it and answers S_OK.
template <class Part> HRESULT GVAnswerInterface(Part* part, void** ppv)
{
    if (!part || !ppv)
        return E_FAIL;
    *ppv = part;
    part->AddRef();
    return S_OK;
}

} // namespace Galvane3

// Forwards the IUnknown slots of every interface part of a class to its CGVUnknown part.
// Place it in the public section of the most derived class that adds interface parts.
#define GV_IMPLEMENT_IUNKNOWN()                                                                              \
    HRESULT QueryInterface(REFIID riid, void** ppv) override                                                 \
    {                                                                                                        \
        return InternalQueryInterface(riid, ppv);                                                            \
    }                                                                                                        \
    ULONG AddRef() override                                                                                  \
    {                                                                                                        \
        return Galvane3::CGVUnknown::AddRef();                                                               \
    }                                                                                                        \
    ULONG Release() override                                                                                 \
    {                                                                                                        \
        return Galvane3::CGVUnknown::Release();                                                              \
    }

// Holder of one reference to an interface or object with AddRef and Release. Not
// synchronised: one thread uses a holder at a time.
template <class T> class CGVAutoPtr {
public:
    CGVAutoPtr() = default;
    // Takes a reference of its own.
    CGVAutoPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CGVAutoPtr(const CGVAutoPtr& other) : CGVAutoPtr(other.m_p) {}
    virtual ~CGVAutoPtr()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }

    // Null releases and clears; the pointer already held changes nothing; otherwise the old
    // object is released and the new one referenced.
    CGVAutoPtr& operator=(T* p)
    {
        if (p == m_p)
            return *this;
        T* old = m_p;
        m_p = p;
        if (m_p)
            m_p->AddRef();
        if (old)
            old->Release();
        return *this;
    }
    // An empty source, or one holding the same object, leaves this holder as it is.
    CGVAutoPtr& operator=(const CGVAutoPtr& other)
    {
        if (!other.m_p || other.m_p == m_p)
            return *this;
        return *this = other.m_p;
    }

    T* operator->() const { return m_p; }
    operator T*() const { return m_p; }
    T* Get() const { return m_p; }
    // The address of the held pointer, for out-parameters that store a referenced interface
    // there. Callers pass an empty holder: a held object would be overwritten, not released.
    T** operator&() { return &m_p; }

    // Takes over a reference the caller already owns, releasing the one held.
    void Attach(T* p)
    {
        T* old = m_p;
        m_p = p;
        if (old && old != p)
            old->Release();
    }
    // Gives the reference to the caller and empties the holder.
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T* m_p = nullptr;
};

// A recursive critical section of the imaging platform library, embedded by value. It lives as
// long as its owner; every user of the lock has ended before the owner goes.
class CGVLock {
public:
    CGVLock() { ZelInitCriticalSection(&m_cs); }
    ~CGVLock() { ZelDeleteCriticalSection(&m_cs); }
    CGVLock(const CGVLock&) = delete;
    CGVLock& operator=(const CGVLock&) = delete;

    // For code that enters and leaves the record directly.
    operator ZEL_CRITICAL_SECTION*() { return &m_cs; }
    // BasicLockable, so standard guards work too.
    void lock() { ZelEnterCriticalSection(&m_cs); }
    void unlock() { ZelLeaveCriticalSection(&m_cs); }

private:
    ZEL_CRITICAL_SECTION m_cs;
};
static_assert(sizeof(CGVLock) == 24, "a CGVLock is the 24-byte critical-section record");

// Enters the lock in its constructor and leaves it in its destructor, also when the scope is
// left by an exception.
template <class L> class CGVAutoLock_ {
public:
    explicit CGVAutoLock_(L& lock) : m_pcs(lock) { ZelEnterCriticalSection(m_pcs); }
    // A null lock guards nothing.
    explicit CGVAutoLock_(L* lock) : m_pcs(lock ? static_cast<ZEL_CRITICAL_SECTION*>(*lock) : nullptr)
    {
        if (m_pcs)
            ZelEnterCriticalSection(m_pcs);
    }
    virtual ~CGVAutoLock_()
    {
        if (m_pcs)
            ZelLeaveCriticalSection(m_pcs);
    }
    CGVAutoLock_(const CGVAutoLock_&) = delete;
    CGVAutoLock_& operator=(const CGVAutoLock_&) = delete;

private:
    ZEL_CRITICAL_SECTION* m_pcs;
};
