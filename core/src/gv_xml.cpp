// The XML document layer over the platform's document object model.
#include "core/gv_xml.h"

#include "core/gv_path.h"
#include "win/text.h"

namespace Galvane3 {

namespace {

// A new document: created by class, put into its running state, then asked for the document
// interface. Null when any step fails (no COM on this thread, for one).
CGVAutoPtr<IXMLDOMDocument> CreateXmlDocument()
{
    CGVAutoPtr<IXMLDOMDocument> document;
    CGVAutoPtr<IUnknown> unknown;
    if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&unknown))))
        return document;
    // If either step fails, document stays null, which is what callers test for.
    if (SUCCEEDED(OleRun(unknown)))
        unknown->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document));
    return document;
}

// Takes over a BSTR the DOM handed out.
CZelStringW TakeText(BSTR text)
{
    // The text is copied before the BSTR is freed; a null BSTR is harmless to SysFreeString.
    CZelStringW value(text);
    SysFreeString(text);
    return value;
}

// Wraps a node of `document` that the DOM handed out with a reference of its own.
template <class T> CGVXmlNode AdoptNode(T* node, IXMLDOMDocument* document)
{
    // The wrapper must hold its own reference before the release below, or the node's last one
    // could go first.
    CGVXmlNode wrapper(node, document);
    if (node)
        node->Release();
    return wrapper;
}

} // namespace

CGVXmlNode::CGVXmlNode(IXMLDOMNode* node, IXMLDOMDocument* document) : m_node(node), m_document(document) {}

// A copy refers to the same DOM node, so an attribute set through one is seen through the other.
CGVXmlNode::CGVXmlNode(const CGVXmlNode& other)
    : m_node(other.m_node.Get()), m_document(other.m_document.Get())
{
}

CGVXmlNode& CGVXmlNode::operator=(const CGVXmlNode& other)
{
    // Through the raw pointers: an empty source empties this wrapper too.
    m_node = other.m_node.Get();
    m_document = other.m_document.Get();
    return *this;
}

CGVXmlNode::~CGVXmlNode()
{
    m_document = nullptr;
    m_node = nullptr;
}

// Answers an empty wrapper both when this one is empty and when there is no child, so a loop over
// GetFirstChild and GetNextSibling can end on IsEmpty.
CGVXmlNode CGVXmlNode::GetFirstChild() const
{
    IXMLDOMNode* child = nullptr;
    if (m_node)
        m_node->get_firstChild(&child);
    return AdoptNode(child, m_document);
}

CGVXmlNode CGVXmlNode::GetNextSibling() const
{
    IXMLDOMNode* sibling = nullptr;
    if (m_node)
        m_node->get_nextSibling(&sibling);
    return AdoptNode(sibling, m_document);
}

CZelStringW CGVXmlNode::GetName() const
{
    BSTR name = nullptr;
    if (m_node)
        m_node->get_nodeName(&name);
    return TakeText(name);
}

// Compares with case, so an element "profile" does not match L"Profile"; GetAttribute ignores
// case.
bool CGVXmlNode::IsName(const wchar_t* name) const
{
    return m_node && name && lstrcmpW(GetName(), name) == 0;
}

// Walks the attributes in order and takes the first whose name matches without case, so name="a"
// answers a request for L"Name". On false, value is left untouched.
bool CGVXmlNode::GetAttribute(const wchar_t* name, CZelStringW& value) const
{
    if (!m_node || !name)
        return false;
    CGVAutoPtr<IXMLDOMNamedNodeMap> attributes;
    // S_FALSE counts as success but comes without a map, as for a text node, so the test is
    // against S_OK.
    if (m_node->get_attributes(&attributes) != S_OK || !attributes)
        return false;
    LONG length = 0;
    attributes->get_length(&length);
    for (LONG i = 0; i < length; ++i) {
        CGVAutoPtr<IXMLDOMNode> attribute;
        if (attributes->get_item(i, &attribute) != S_OK || !attribute)
            return false;
        BSTR attributeName = nullptr;
        attribute->get_nodeName(&attributeName);
        bool match = attributeName && lstrcmpiW(attributeName, name) == 0;
        SysFreeString(attributeName);
        if (match) {
            BSTR text = nullptr;
            if (FAILED(attribute->get_nodeValue(&text)))
                return false;
            value = TakeText(text);
            return true;
        }
    }
    return false;
}

bool CGVXmlNode::SetAttribute(const wchar_t* name, const wchar_t* value)
{
    if (!m_node || !name || !value)
        return false;
    CGVAutoPtr<IXMLDOMElement> element;
    // Only elements offer this interface, so a document or text node is refused here.
    if (FAILED(m_node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))))
        return false;
    return SUCCEEDED(element->setAttribute(name, value));
}

CGVXmlNode CGVXmlNode::AppendChild(const wchar_t* name)
{
    if (!m_node || !m_document || !name)
        return CGVXmlNode();
    CGVAutoPtr<IXMLDOMElement> element;
    IXMLDOMNode* appended = nullptr;
    // createElement makes a loose element; appendChild puts it in the tree. If either fails,
    // appended stays null and the caller gets an empty wrapper.
    if (SUCCEEDED(m_document->createElement(name, &element)))
        m_node->appendChild(element, &appended);
    return AdoptNode(appended, m_document);
}

// Creation may fail without an exception; the document is then null, Load answers false and
// GetRoot an empty wrapper.
CGVXmlParser::CGVXmlParser() : m_document(CreateXmlDocument()) {}

CGVXmlParser::~CGVXmlParser() = default;

bool CGVXmlParser::Load(const wchar_t* path)
{
    VARIANT_BOOL ok = VARIANT_FALSE;
    // A file that does not parse can still return S_FALSE, which SUCCEEDED accepts, so ok must be
    // tested too.
    return path && m_document && SUCCEEDED(m_document->load(path, &ok)) && ok == VARIANT_TRUE;
}

CGVXmlNode CGVXmlParser::GetRoot() const
{
    IXMLDOMElement* root = nullptr;
    if (m_document)
        m_document->get_documentElement(&root);
    return AdoptNode(root, m_document);
}

CGVXmlSave::~CGVXmlSave() = default;

bool CGVXmlSave::CreateDocument()
{
    // One document per object: a second call is refused and the tree built so far stays.
    if (m_document)
        return false;
    CGVAutoPtr<IXMLDOMDocument> document = CreateXmlDocument();
    CGVAutoPtr<IXMLDOMProcessingInstruction> declaration;
    if (!document ||
        FAILED(document->createProcessingInstruction(L"xml", L"version=\"1.0\" encoding=\"UTF-8\"",
                                                     &declaration)) ||
        FAILED(document->appendChild(declaration, nullptr)))
        return false;
    // Stored only once the XML declaration is in place, so a failed call leaves the object unset
    // and may be repeated.
    m_document = document.Get();
    return true;
}

CGVXmlNode CGVXmlSave::CreateRoot()
{
    if (!m_document)
        return CGVXmlNode();
    // Wrapping the document as its own node lets AppendChild hang the root element directly under
    // it. A document holds one root element, so a second call yields an empty wrapper.
    CGVXmlNode document(m_document, m_document);
    return document.AppendChild(L"Profile");
}

bool CGVXmlSave::Save(const wchar_t* path, bool ownerOnly, HRESULT* result)
{
    // Stays the result when path is null or CreateDocument has not succeeded.
    HRESULT hr = E_INVALIDARG;
    if (path && m_document) {
        // Both results are left to the save: it fails when the folder is still missing.
        CZelStringW folder(path);
        if (GVPathRemoveFileSpec(folder))
            GVCreateFolderChain(folder, ownerOnly);
        hr = ownerOnly ? m_document->saveOwnerOnly(path) : m_document->save(path);
    }
    // Filled on success as well as failure, so the caller can tell a full disk from a refused
    // write.
    if (result)
        *result = hr;
    return SUCCEEDED(hr);
}

} // namespace Galvane3
