// Private to platform/xml: the node object shared by elements, the other tree nodes and the
// document, which differ only in the interface they hand out.
#pragma once

#include "dom_impl.h"

namespace nrxml {

// The tree position of a node object; appendChild finds it with dynamic_cast, so a node of
// another implementation is refused instead of misread.
class CDomNodeBase {
public:
    const StorePtr& Store() const { return m_store; }
    pugi::xml_node Node() const { return m_node; }

protected:
    CDomNodeBase(StorePtr store, pugi::xml_node node) : m_store(std::move(store)), m_node(node) {}
    virtual ~CDomNodeBase() = default;

    StorePtr m_store;
    pugi::xml_node m_node;
};

const char* NodeName(pugi::xml_node node);
DOMNodeType NodeType(pugi::xml_node node);
HRESULT NodeValue(pugi::xml_node node, BSTR* value);
pugi::xml_node FirstChild(const CDomStore& store, pugi::xml_node node);
pugi::xml_node NextSibling(const CDomStore& store, pugi::xml_node node);
HRESULT Attributes(const StorePtr& store, pugi::xml_node node, IXMLDOMNamedNodeMap** out);
HRESULT AppendChild(const StorePtr& store, pugi::xml_node parent, IXMLDOMNode* child, IXMLDOMNode** out);
// An XML name as the writer may emit it: no markup characters, no white space, not starting
// with a digit, '-' or '.'.
bool IsXmlName(const std::string& name);

template <class I> class CDomNodeT : public CRefCounted<I>, public CDomNodeBase {
public:
    CDomNodeT(StorePtr store, pugi::xml_node node, REFIID own)
        : CDomNodeBase(std::move(store), node), m_own(own)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IXMLDOMNode || riid == m_own) {
            *ppv = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    HRESULT get_nodeName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = nullptr;
        return NrGuardedCall([&] { return ToBstr(NodeName(m_node), name); });
    }
    HRESULT get_nodeValue(BSTR* value) override
    {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        return NrGuardedCall([&] { return NodeValue(m_node, value); });
    }
    HRESULT get_nodeType(DOMNodeType* type) override
    {
        if (!type)
            return E_POINTER;
        *type = NodeType(m_node);
        return S_OK;
    }
    HRESULT get_firstChild(IXMLDOMNode** child) override
    {
        if (!child)
            return E_POINTER;
        *child = nullptr;
        return NrGuardedCall([&] { return WrapNode(m_store, FirstChild(*m_store, m_node), child); });
    }
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override
    {
        if (!sibling)
            return E_POINTER;
        *sibling = nullptr;
        return NrGuardedCall([&] { return WrapNode(m_store, NextSibling(*m_store, m_node), sibling); });
    }
    HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override
    {
        if (!attributes)
            return E_POINTER;
        *attributes = nullptr;
        return NrGuardedCall([&] { return Attributes(m_store, m_node, attributes); });
    }
    HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** appended) override
    {
        if (appended)
            *appended = nullptr;
        return NrGuardedCall([&] { return AppendChild(m_store, m_node, child, appended); });
    }
    HRESULT get_ownerDocument(IXMLDOMDocument** owner) override
    {
        if (!owner)
            return E_POINTER;
        *owner = nullptr;
        return NrGuardedCall([&] { return OwnerDocument(m_store, m_node, owner); });
    }

private:
    IID m_own; // the interface of the node's kind, besides IXMLDOMNode
};

} // namespace nrxml
