// The payload of an event: the value box `any` and the reference-counted payload object
// CGVEventParam behind IGVEventParam. A sender copies one value of any record type into a
// payload; the receiver reads it back as the type its event type implies, checked against the
// type actually held.
#pragma once

#include <new>
#include <typeinfo>

#include "core/gv_object.h"
#include "win/types.h"
#include "win/unknown.h"

// One value of any copyable type, held by value in a heap content the box owns. A box whose
// content could not be allocated holds nothing.
class any {
public:
    class placeholder {
    public:
        virtual ~placeholder() {}
        virtual const std::type_info& GetType() const = 0;
        // A new content with a copy of the value; null when out of memory.
        virtual placeholder* Clone() const = 0;
        virtual void* GetValuePtr() = 0;
    };

    template <class T> class holder : public placeholder {
    public:
        explicit holder(const T& value) : held(value) {}
        const std::type_info& GetType() const override { return typeid(T); }
        placeholder* Clone() const override { return new (std::nothrow) holder(held); }
        void* GetValuePtr() override { return &held; }

        T held;
    };

    any() : content(nullptr) {}
    template <class T> explicit any(const T& value) : content(new (std::nothrow) holder<T>(value)) {}
    any(const any& other) : content(other.content ? other.content->Clone() : nullptr) {}
    any& operator=(const any& other)
    {
        if (this != &other) {
            placeholder* copy = other.content ? other.content->Clone() : nullptr;
            delete content;
            content = copy;
        }
        return *this;
    }
    ~any() { delete content; }

    // Address of the held value; null when the box is empty.
    virtual void* GetValuePtr() { return content ? content->GetValuePtr() : nullptr; }
    // The held value when it is exactly of type T; null when empty or of another type.
    template <class T> T* GetValuePtrAs()
    {
        return content && content->GetType() == typeid(T) ? static_cast<T*>(content->GetValuePtr()) : nullptr;
    }

private:
    placeholder* content;
};

namespace Galvane3 {

// {4A8D2C6F-EF07-437B-90A1-5C37992CF6C0}
inline constexpr IID IID_IGVEventParam = {0x4A8D2C6F, 0xEF07, 0x437B, {0x90, 0xA1, 0x5C, 0x37, 0x99, 0x2C, 0xF6, 0xC0}};

struct IGVEventParam : public IUnknown {
    // Address of the carried value, null when there is none.
    virtual void* GetData() = 0;
};

// The payload object: made with `new` from one value (count 0), handed to PostEvent or
// SendEvent, which take their own reference.
class CGVEventParam : public IGVEventParam, public any, public CGVUnknown {
public:
    template <class T> explicit CGVEventParam(const T& value) : any(value) {}

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;
    void* GetData() override;
};

// The payload as T: null for a null param, an empty payload or a value of another type.
template <class T> T* GVGetEventData(IGVEventParam* param)
{
    any* box = param ? dynamic_cast<any*>(param) : nullptr;
    return box ? box->GetValuePtrAs<T>() : nullptr;
}

// How every handler reads its payload once it has refused a null param with E_FAIL: throws
// the wide text "Invalid cast!" when the payload is empty or holds another type. The event
// dispatcher catches it, so a wrong payload costs one handler's call, not the process.
template <class T> T& GVEventDataCast(IGVEventParam* param)
{
    T* value = GVGetEventData<T>(param);
    if (!value)
        throw L"Invalid cast!";
    return *value;
}

} // namespace Galvane3
