// The XML document layer the settings profiles are read and written with: a parser that loads
// a file and hands out its root, a node wrapper that walks and edits the tree, and a writer
// that builds a "Profile" document and saves it. The calling thread must have initialised COM.
// Every failure is a false result or an empty wrapper; nothing is thrown.
#pragma once

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "xml/dom.h"

namespace Galvane3 {

// One DOM node and the document new children of it are created through. A value: copies share
// the node. An empty wrapper (no node) answers empty wrappers, empty names and false.
class CGVXmlNode {
public:
    CGVXmlNode() = default;
    CGVXmlNode(IXMLDOMNode* node, IXMLDOMDocument* document);
    CGVXmlNode(const CGVXmlNode& other);
    CGVXmlNode& operator=(const CGVXmlNode& other);
    virtual ~CGVXmlNode();

    bool IsEmpty() const { return !m_node; }
    // Any node kind: elements, text, comments.
    CGVXmlNode GetFirstChild() const;
    CGVXmlNode GetNextSibling() const;
    // The tag of an element, "#text", "#comment" and the like for other kinds.
    CZelStringW GetName() const;
    // Exact, case-sensitive comparison with the node name.
    bool IsName(const wchar_t* name) const;
    // The first attribute whose name equals `name` ignoring case; `value` untouched when none.
    bool GetAttribute(const wchar_t* name, CZelStringW& value) const;
    bool SetAttribute(const wchar_t* name, const wchar_t* value);
    // A new element appended as the last child; an empty wrapper when it cannot be made.
    CGVXmlNode AppendChild(const wchar_t* name);

private:
    CGVAutoPtr<IXMLDOMNode> m_node;
    CGVAutoPtr<IXMLDOMDocument> m_document;
};

class CGVXmlParser {
public:
    CGVXmlParser();
    virtual ~CGVXmlParser();
    CGVXmlParser(const CGVXmlParser&) = delete;
    CGVXmlParser& operator=(const CGVXmlParser&) = delete;

    // True when the whole file was read and is a well-formed document.
    bool Load(const wchar_t* path);
    CGVXmlNode GetRoot() const;

private:
    CGVAutoPtr<IXMLDOMDocument> m_document;
};

class CGVXmlSave {
public:
    CGVXmlSave() = default;
    virtual ~CGVXmlSave();
    CGVXmlSave(const CGVXmlSave&) = delete;
    CGVXmlSave& operator=(const CGVXmlSave&) = delete;

    // Creates the document with its declaration (version 1.0, UTF-8); false when one exists.
    bool CreateDocument();
    // Appends the root element "Profile".
    CGVXmlNode CreateRoot();
    // Creates the missing folders of the path, then writes the file; the previous file stays
    // whole when the write fails. With ownerOnly the file and the folders made for it are
    // private to the user. `result` (when given) receives the write's answer: S_OK, or why
    // not (STG_E_MEDIUMFULL, E_ACCESSDENIED, STG_E_PATHNOTFOUND, ...).
    bool Save(const wchar_t* path, bool ownerOnly = false, HRESULT* result = nullptr);

private:
    CGVAutoPtr<IXMLDOMDocument> m_document;
};

} // namespace Galvane3
