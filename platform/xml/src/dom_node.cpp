// Tree nodes, elements, attributes and attribute lists of the XML document object model.
#include "dom_node.h"

#include <string.h>

namespace nrxml {

namespace {

class CDomElement : public CDomNodeT<IXMLDOMElement> {
public:
    CDomElement(StorePtr store, pugi::xml_node node) : CDomNodeT(std::move(store), node, IID_IXMLDOMElement)
    {
    }

    HRESULT setAttribute(LPCWSTR name, LPCWSTR value) override
    {
        if (!name || !value)
            return E_INVALIDARG;
        return NrGuardedCall([&] {
            std::string key = ToUtf8(name);
            if (!IsXmlName(key))
                return E_INVALIDARG;
            // Looking the name up first is what makes this a replacement: append_attribute alone
            // would add a second attribute with the same name.
            pugi::xml_attribute attr = m_node.attribute(key.c_str());
            if (!attr)
                attr = m_node.append_attribute(key.c_str());
            if (!attr || !attr.set_value(ToUtf8(value).c_str()))
                return E_OUTOFMEMORY;
            return S_OK;
        });
    }
};

// An attribute reached through an attribute list; it has no children and no siblings.
class CDomAttribute : public CRefCounted<IXMLDOMNode> {
public:
    CDomAttribute(StorePtr store, pugi::xml_attribute attr) : m_store(std::move(store)), m_attr(attr) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        return AnswerQuery(riid, IID_IXMLDOMNode, ppv);
    }
    HRESULT get_nodeName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        return NrGuardedCall([&] { return ToBstr(m_attr.name(), name); });
    }
    HRESULT get_nodeValue(BSTR* value) override
    {
        if (!value)
            return E_POINTER;
        return NrGuardedCall([&] { return ToBstr(m_attr.value(), value); });
    }
    HRESULT get_nodeType(DOMNodeType* type) override
    {
        if (!type)
            return E_POINTER;
        *type = NODE_ATTRIBUTE;
        return S_OK;
    }
    HRESULT get_firstChild(IXMLDOMNode** child) override { return Nothing(child); }
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override { return Nothing(sibling); }
    HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override { return Nothing(attributes); }
    HRESULT appendChild(IXMLDOMNode*, IXMLDOMNode** appended) override
    {
        if (appended)
            *appended = nullptr;
        return E_FAIL;
    }
    HRESULT get_ownerDocument(IXMLDOMDocument** owner) override
    {
        if (!owner)
            return E_POINTER;
        *owner = nullptr;
        // An attribute is no xml_node, so an empty node stands in for it. Its type is not
        // node_document, hence OwnerDocument takes the ordinary path and returns a document over
        // this store.
        return NrGuardedCall([&] { return OwnerDocument(m_store, pugi::xml_node(), owner); });
    }

private:
    template <class T> static HRESULT Nothing(T** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return S_FALSE;
    }

    StorePtr m_store; // keeps the tree the attribute lives in
    pugi::xml_attribute m_attr;
};

// A live view, not a snapshot: it holds the element and walks its attributes on each call, so one
// added later through setAttribute shows up in an existing list.
class CDomAttributeMap : public CRefCounted<IXMLDOMNamedNodeMap> {
public:
    CDomAttributeMap(StorePtr store, pugi::xml_node element) : m_store(std::move(store)), m_element(element)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        return AnswerQuery(riid, IID_IXMLDOMNamedNodeMap, ppv);
    }
    HRESULT get_item(LONG index, IXMLDOMNode** item) override
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        if (index < 0)
            return S_FALSE;
        return NrGuardedCall([&] {
            for (pugi::xml_attribute attr : m_element.attributes()) {
                // Counts down to the wanted position: index 2 passes two attributes and stops at
                // the third. An index past the end runs out of attributes and gives S_FALSE. Every
                // lookup starts from the first attribute, so its cost grows with the index.
                if (index-- == 0) {
                    *item = new CDomAttribute(m_store, attr);
                    (*item)->AddRef();
                    return S_OK;
                }
            }
            return S_FALSE;
        });
    }
    HRESULT get_length(LONG* length) override
    {
        if (!length)
            return E_POINTER;
        LONG count = 0;
        for (pugi::xml_attribute attr = m_element.first_attribute(); attr; attr = attr.next_attribute())
            ++count;
        *length = count;
        return S_OK;
    }

private:
    StorePtr m_store;
    pugi::xml_node m_element;
};

bool IsDeclaration(pugi::xml_node node)
{
    return node.type() == pugi::node_pi && strcmp(node.name(), "xml") == 0;
}

} // namespace

pugi::xml_node CDomStore::SkipHolder(pugi::xml_node node) const
{
    // The test for an empty node must stay: before the holder exists its handle is empty too, so
    // an empty `node` would equal it, and the sibling of an empty node is again empty, making the
    // loop endless.
    while (node && node == holder)
        node = node.next_sibling();
    return node;
}

pugi::xml_node CDomStore::DocumentElement() const
{
    // The holder is itself an element at document level, so the type alone would not tell it from
    // the real root.
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element && node != holder)
            return node;
    return pugi::xml_node();
}

// A null `utf8` is treated as empty text, so success always means a non-null string that the
// receiver has to free.
HRESULT ToBstr(const char* utf8, BSTR* out)
{
    *out = SysAllocString(pugi::as_wide(utf8 ? utf8 : "").c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::string ToUtf8(const wchar_t* text)
{
    return pugi::as_utf8(text ? text : L"");
}

// Checks byte by byte: "a1" passes, "1a" fails because digits, '-' and '.' may not come first.
// Bytes from 0x80 up belong to multi-byte UTF-8 characters and are accepted without telling those
// characters apart.
bool IsXmlName(const std::string& name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        // The cast matters: isalpha and isdigit are undefined for negative values, which a signed
        // char gives for non-ASCII bytes.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80 || isalpha(c) || c == '_' || c == ':')
            continue;
        if (i > 0 && (isdigit(c) || c == '-' || c == '.'))
            continue;
        return false;
    }
    return true;
}

const char* NodeName(pugi::xml_node node)
{
    switch (node.type()) {
    case pugi::node_element:
    case pugi::node_pi:
        return node.name();
    case pugi::node_pcdata:
        return "#text";
    case pugi::node_cdata:
        return "#cdata-section";
    case pugi::node_comment:
        return "#comment";
    case pugi::node_document:
        return "#document";
    default:
        return "";
    }
}

DOMNodeType NodeType(pugi::xml_node node)
{
    switch (node.type()) {
    case pugi::node_element:
        return NODE_ELEMENT;
    case pugi::node_pi:
        return NODE_PROCESSING_INSTRUCTION;
    case pugi::node_pcdata:
        return NODE_TEXT;
    case pugi::node_cdata:
        return NODE_CDATA_SECTION;
    case pugi::node_comment:
        return NODE_COMMENT;
    case pugi::node_document:
        return NODE_DOCUMENT;
    default:
        return NODE_INVALID;
    }
}

// For elements, the document and empty nodes `value` is not written, so the caller must clear it
// beforehand.
HRESULT NodeValue(pugi::xml_node node, BSTR* value)
{
    switch (node.type()) {
    case pugi::node_pi:
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
        return ToBstr(node.value(), value);
    default:
        return S_FALSE;
    }
}

pugi::xml_node FirstChild(const CDomStore& store, pugi::xml_node node)
{
    // Only the document level can contain the holder, so other parents need no skipping.
    if (node.type() == pugi::node_document)
        return store.SkipHolder(node.first_child());
    return node.type() == pugi::node_element ? node.first_child() : pugi::xml_node();
}

pugi::xml_node NextSibling(const CDomStore& store, pugi::xml_node node)
{
    pugi::xml_node parent = node.parent();
    // Created elements wait below the holder; they have no siblings until appended.
    if (!parent || parent == store.holder)
        return pugi::xml_node();
    // The holder can stand between two visible nodes, for instance when a comment is appended
    // after the root once an element has been created; the walk has to step over it.
    if (parent.type() == pugi::node_document)
        return store.SkipHolder(node.next_sibling());
    return node.next_sibling();
}

HRESULT Attributes(const StorePtr& store, pugi::xml_node node, IXMLDOMNamedNodeMap** out)
{
    // `out` stays untouched for other kinds, so the caller must have set it to null.
    if (node.type() != pugi::node_element)
        return S_FALSE;
    *out = new CDomAttributeMap(store, node);
    (*out)->AddRef();
    return S_OK;
}

HRESULT AppendChild(const StorePtr& store, pugi::xml_node parent, IXMLDOMNode* child, IXMLDOMNode** out)
{
    // The cast fails for null and for attribute objects, which don't derive from the node base.
    // Stores are compared by identity, so a node obtained before its document was loaded anew
    // can't be appended to the new tree.
    auto* impl = dynamic_cast<CDomNodeBase*>(child);
    if (!impl || impl->Store() != store)
        return E_INVALIDARG;
    pugi::xml_node moved = impl->Node();
    if (moved.type() == pugi::node_document)
        return E_INVALIDARG;
    if (parent.type() == pugi::node_document) {
        // One document element, and the declaration only in front of everything else.
        pugi::xml_node root = store->DocumentElement();
        // The present root may be appended again, which moves it behind its siblings; a second
        // element is refused.
        if (moved.type() == pugi::node_element && root && root != moved)
            return E_FAIL;
        // XML allows no character data outside the root element.
        if (moved.type() == pugi::node_pcdata || moved.type() == pugi::node_cdata)
            return E_FAIL;
        // The holder is skipped here because a declaration made by createProcessingInstruction
        // already waits below it; otherwise the holder would count as a node in front and an empty
        // document would refuse its declaration.
        pugi::xml_node first = store->SkipHolder(parent.first_child());
        if (IsDeclaration(moved) && first && first != moved)
            return E_FAIL;
    } else if (parent.type() != pugi::node_element || IsDeclaration(moved)) {
        return E_FAIL;
    }
    // pugixml refuses to move a node below itself and keeps every handle valid.
    pugi::xml_node placed = parent.append_move(moved);
    if (!placed)
        return E_FAIL;
    // The move is already done at this point; a caller that passes no `out` merely gets no object
    // for it.
    if (!out)
        return S_OK;
    // The result is a new object for the same tree node, not the `child` pointer, and carries its
    // own reference to release.
    return WrapNode(store, placed, out);
}

// Every call builds a new object, so two lookups of one node give different pointers. New objects
// start with a count of 0, and the AddRef at the end makes the caller's reference.
HRESULT WrapNode(const StorePtr& store, pugi::xml_node node, IXMLDOMNode** out)
{
    *out = nullptr;
    switch (node.type()) {
    case pugi::node_null:
        return S_FALSE;
    case pugi::node_element:
        *out = new CDomElement(store, node);
        break;
    case pugi::node_pi:
        *out = new CDomNodeT<IXMLDOMProcessingInstruction>(store, node, IID_IXMLDOMProcessingInstruction);
        break;
    // Text, CDATA and comments need no interface beyond the common one.
    default:
        *out = new CDomNodeT<IXMLDOMNode>(store, node, IID_IXMLDOMNode);
        break;
    }
    (*out)->AddRef();
    return S_OK;
}

HRESULT WrapElement(const StorePtr& store, pugi::xml_node node, IXMLDOMElement** out)
{
    *out = nullptr;
    // An empty node fails this test too, so a document without a root yields S_FALSE and null.
    if (node.type() != pugi::node_element)
        return S_FALSE;
    *out = new CDomElement(store, node);
    (*out)->AddRef();
    return S_OK;
}

} // namespace nrxml
