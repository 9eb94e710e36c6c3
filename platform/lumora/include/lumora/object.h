// The reference-counted base of every object of the UI layer and LumPtr<T>, the holder the
// layer keeps its references in. Slots 1 and 2 are AddRef and Release, so the framework's
// CGVAutoPtr<T> holds these objects as it holds its own. An object is born with one
// reference, which its creator hands to the caller.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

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

// Holds one reference to anything with AddRef and Release (the layer's objects and the
// program's interfaces) and releases it when it goes, on every path out of a scope.
//   LumPtr<Element> e(raw);             takes a reference of its own: the caller keeps its one
//   auto e = LumPtr<Element>::Adopt(p); takes over the reference `p` came with (Create*, Find*)
//   e.Reset(q) / e = nullptr;           holds `q` (or nothing), then releases the old object
//   Element* p = e.Detach();            hands the reference on to the caller
//   root->FindName("x", e.Out());       an out-parameter that stores a referenced object
// The old object is released only after the holder already answers the new one, so a
// destructor that runs from that release sees the holder in its final state. Not
// synchronised: one thread uses a holder at a time.
template <class T> class LumPtr {
public:
    LumPtr() = default;
    LumPtr(std::nullptr_t) {}
    explicit LumPtr(T* p) : m_p(LumAddRef(p)) {}
    LumPtr(const LumPtr& other) : LumPtr(other.m_p) {}
    LumPtr(LumPtr&& other) noexcept : m_p(other.Detach()) {}
    template <class U> LumPtr(const LumPtr<U>& other) : LumPtr(other.Get()) {}
    template <class U> LumPtr(LumPtr<U>&& other) noexcept : m_p(other.Detach()) {}
    ~LumPtr() { Reset(); }

    static LumPtr Adopt(T* p)
    {
        LumPtr h;
        h.m_p = p;
        return h;
    }

    LumPtr& operator=(const LumPtr& other)
    {
        Reset(other.m_p);
        return *this;
    }
    LumPtr& operator=(LumPtr&& other) noexcept
    {
        if (this != &other)
            Attach(other.Detach());
        return *this;
    }
    LumPtr& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    // `p` may be the object already held, or one that only the held object keeps alive.
    void Reset(T* p = nullptr) { Attach(LumAddRef(p)); }
    // Takes over a reference the caller owns and releases the one held.
    void Attach(T* p)
    {
        T* old = std::exchange(m_p, p);
        if (old)
            old->Release();
    }
    T* Detach() { return std::exchange(m_p, nullptr); }
    T** Out()
    {
        Reset();
        return &m_p;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    operator T*() const { return m_p; }

private:
    T* m_p = nullptr;
};

}  // namespace PubLumora
