// Event handlers: IGVEventHandler and CGVEvetnHandler (the class name is spelled so), which
// call one member function of one object for one event type through a small functor
// (`invoker`, `mem_functor`). Two handlers are "the same" when their functors are of the same
// class and bound to the same object, whatever member function they call: that is how an owner
// unregisters by building an equal handler.
#pragma once

#include <new>

#include "core/gv_event_param.h"
#include "core/gv_object.h"
#include "win/types.h"
#include "win/unknown.h"

namespace Galvane3 {

// Has no IID of its own: QueryInterface on a handler always answers E_FAIL.
struct IGVEventHandler : public IUnknown {
    virtual HRESULT GetEventType(UINT* type) = 0;
    // 1 when the handler has a callable.
    virtual HRESULT IsValid(BOOL* valid) = 0;
    virtual HRESULT IsStaticFunction(BOOL* isStatic) = 0;
    virtual LONG Invoke(UINT arg1, LONG arg2, IGVEventParam* param) = 0;
    virtual HRESULT IsSame(IGVEventHandler* other, BOOL* same) = 0;
};

template <class A1, class A2, class A3> class invoker {
public:
    virtual ~invoker() {}
    virtual LONG Invoke(A1 arg1, A2 arg2, A3 arg3) = 0;
    virtual bool IsStaticFunction() const = 0;
    virtual bool IsSame(const invoker& other) const = 0;
};

// A member function bound to an object the functor does not keep alive: the owner unregisters
// its handlers before it goes.
template <class C, class A1, class A2, class A3> class mem_functor : public invoker<A1, A2, A3> {
public:
    typedef LONG (C::*Method)(A1, A2, A3);

    mem_functor(C* object, Method method) : m_method(method), m_object(object) {}

    LONG Invoke(A1 arg1, A2 arg2, A3 arg3) override { return (m_object->*m_method)(arg1, arg2, arg3); }
    bool IsStaticFunction() const override { return false; }
    // Same class C (run-time type) and same object; the member function is not compared.
    bool IsSame(const invoker<A1, A2, A3>& other) const override
    {
        if (other.IsStaticFunction())
            return false;
        const mem_functor* same = dynamic_cast<const mem_functor*>(&other);
        return same && same->m_object == m_object;
    }

private:
    Method m_method;
    C* m_object;
};

typedef invoker<UINT, LONG, IGVEventParam*> CGVEventInvoker;

class CGVEvetnHandler : public IGVEventHandler, public CGVUnknown {
public:
    // Handlers are member functions LONG C::OnEvent(UINT arg1, LONG arg2, IGVEventParam* param).
    template <class C>
    CGVEvetnHandler(C* object, LONG (C::*method)(UINT, LONG, IGVEventParam*), UINT eventType)
        : m_pInvoker(new (std::nothrow) mem_functor<C, UINT, LONG, IGVEventParam*>(object, method)),
          m_eventType(eventType)
    {
    }
    ~CGVEvetnHandler() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT GetEventType(UINT* type) override;
    HRESULT IsValid(BOOL* valid) override;
    HRESULT IsStaticFunction(BOOL* isStatic) override;
    LONG Invoke(UINT arg1, LONG arg2, IGVEventParam* param) override;
    HRESULT IsSame(IGVEventHandler* other, BOOL* same) override;

private:
    CGVEventInvoker* m_pInvoker;  // null only when its allocation failed
    UINT m_eventType;
};

} // namespace Galvane3
