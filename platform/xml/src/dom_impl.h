// Private to platform/xml: the objects behind the DOM interfaces and what they share.
//
// All nodes of a document live in one pugixml tree (the store). Elements made by createElement
// wait, until they are appended, below a hidden holder element at document level that no
// navigation, search or save ever shows. A node object keeps its store alive, so nodes stay
// valid after their document was released or loaded anew.
#pragma once

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include <pugixml.hpp>

#include "win/guarded_call.h"
#include "xml/dom.h"

namespace nrxml {

struct CDomStore {
    pugi::xml_document doc;
    pugi::xml_node holder; // parent of created, not yet appended elements; empty until needed

    // The first document-level child from `node` on that is not the holder.
    pugi::xml_node SkipHolder(pugi::xml_node node) const;
    pugi::xml_node DocumentElement() const;
};
using StorePtr = std::shared_ptr<CDomStore>;

// A BSTR copy of UTF-8 text; E_OUTOFMEMORY when it cannot be made.
HRESULT ToBstr(const char* utf8, BSTR* out);
std::string ToUtf8(const wchar_t* text);

// Reference counting shared by every object of the layer.
template <class I> class CRefCounted : public I {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~CRefCounted() = default;
    // QueryInterface of an object that hands out IUnknown and its one interface `own`.
    HRESULT AnswerQuery(REFIID riid, REFIID own, void** ppv)
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!(riid == IID_IUnknown || riid == own))
            return E_NOINTERFACE;
        *ppv = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{0};
};

// Wraps a tree node (any kind but attributes) in a new object with one reference for the
// caller. S_FALSE and null for an empty node.
HRESULT WrapNode(const StorePtr& store, pugi::xml_node node, IXMLDOMNode** out);
HRESULT WrapElement(const StorePtr& store, pugi::xml_node node, IXMLDOMElement** out);

// Creates a document object with one reference for the caller (used by CoCreateInstance).
HRESULT CreateDomDocument(REFIID riid, void** out);
// A document object over an existing tree: the owner document of the tree's nodes. S_FALSE
// and null when asked on behalf of the document node itself.
HRESULT OwnerDocument(const StorePtr& store, pugi::xml_node node, IXMLDOMDocument** out);

} // namespace nrxml
